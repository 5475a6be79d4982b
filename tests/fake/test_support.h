#pragma once
// Shared fixtures: a fresh fake machine with the tool's directory in a temporary folder,
// and capture of what a command writes to the console and the report log.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fake/fake_process.h"
#include "fake/text_lines.h"

// Each test gets a fresh fake machine and an empty executable directory.
class FakeMachineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path exeDir;

    // The report log's lines so far.
    std::vector<std::string> ReportLines() const;
    // A file of the executable's directory, whole ("" when missing), read in text mode.
    std::string ReadExeFile(const std::string& name) const;
    // The same, byte for byte.
    std::string ReadBinaryExeFile(const std::string& name) const;
    // Writes a file of the executable's directory in text mode.
    void WriteExeFile(const std::string& name, const std::string& content) const;
};

// Captures standard output and standard error while alive.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    std::string Out() const { return out.str(); }
    std::string Err() const { return err.str(); }
    std::vector<std::string> OutLines() const;
    std::vector<std::string> ErrLines() const;
    // Standard error's lines as a terminal leaves them: of each line the text after its last
    // carriage return (a progress line drawn and erased before it leaves nothing), lines
    // left empty dropped.
    std::vector<std::string> ShownErrLines() const;

private:
    std::ostringstream out, err;
    std::streambuf* oldOut;
    std::streambuf* oldErr;
};
