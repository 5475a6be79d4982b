/*
 * Gives each test a fresh fake machine whose tool directory is an empty temporary folder, and lets
 * the test read and write files there. SetUp sets exeDir, so the file helpers are only meaningful
 * after it has run. ConsoleCapture sends std::cout and std::cerr into its own string streams for
 * as long as it lives.
 */
#include "fake/test_support.h"

#include <fstream>
#include <iostream>
#include <iterator>

void FakeMachineTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterized test names contain '/', so the slashes become '_' to keep one folder. For
    // example, suite "Inst/Foo" and test "Bar/0" give ostrake_test_Inst_Foo_Bar_0.
    std::string name = "ostrake_test_" + std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    exeDir = std::filesystem::temp_directory_path() / name;
    // Clears whatever an earlier aborted run of the same test left behind before the folder is
    // recreated.
    std::filesystem::remove_all(exeDir);
    std::filesystem::create_directories(exeDir);
    ResetFake(exeDir);
}

void FakeMachineTest::TearDown() { std::filesystem::remove_all(exeDir); }

std::vector<std::string> FakeMachineTest::ReportLines() const { return SplitLines(ReadExeFile("ostrake_report.txt")); }

std::string FakeMachineTest::ReadExeFile(const std::string& name) const {
    std::ifstream file(exeDir / name);  // text mode: CR LF reads as a newline
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string FakeMachineTest::ReadBinaryExeFile(const std::string& name) const {
    std::ifstream file(exeDir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void FakeMachineTest::WriteExeFile(const std::string& name, const std::string& content) const {
    // Text mode means each '\n' is written as CR LF on Windows, which ReadExeFile folds back.
    std::ofstream(exeDir / name) << content;
}

// out and err are declared before oldOut and oldErr, so the streams already exist when their
// buffers are handed to std::cout and std::cerr.
ConsoleCapture::ConsoleCapture() : oldOut(std::cout.rdbuf(out.rdbuf())), oldErr(std::cerr.rdbuf(err.rdbuf())) {}

ConsoleCapture::~ConsoleCapture() {
    // Restores the buffers saved at construction, so nested captures must be destroyed innermost
    // first.
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
}

std::vector<std::string> ConsoleCapture::OutLines() const { return SplitLines(Out()); }
std::vector<std::string> ConsoleCapture::ErrLines() const { return SplitLines(Err()); }

std::vector<std::string> ConsoleCapture::ShownErrLines() const {
    std::vector<std::string> shown;
    for (const std::string& line : ErrLines()) {
        // For example, "50%\r100%\rDone" gives "Done", while "50%\r" gives "" and is dropped.
        const size_t lastReturn = line.rfind('\r');
        std::string text = lastReturn == std::string::npos ? line : line.substr(lastReturn + 1);
        if (!text.empty()) shown.push_back(text);
    }
    return shown;
}
