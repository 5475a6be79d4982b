// The input is a game executable. ParsePeHeaders either fails with one of its messages or
// gives a valid fingerprint whose section list matches the header's count; `map`'s own
// reading of the section table (long names from the string table included) prints its
// heading and whatever sections it can read.

#include <cstdint>
#include <string>

#include "commands/module_map.h"
#include "fuzz/fuzz_support.h"
#include "labels/pe_fingerprint.h"

namespace {

bool KnownMessage(const std::string& error, const std::string& path) {
    const std::string fixed[] = {"Khong mo duoc tep: " + path,
                                 "DOS header khong hop le (magic != 'MZ')",
                                 "e_lfanew tro ra ngoai pham vi tep",
                                 "Khong doc du COFF header",
                                 "PE signature khong hop le",
                                 "Machine khong phai AMD64 (POE2 la tien trinh x64)",
                                 "So luong section bat thuong",
                                 "sizeOfOptionalHeader qua nho",
                                 "Optional header khong phai PE32+ (magic != 0x20B)",
                                 "Optional header tro ra ngoai pham vi tep"};
    for (const std::string& message : fixed)
        if (error == message) return true;
    const std::string cut = "Bang section bi cat ngan (thieu section #";
    return error.rfind(cut, 0) == 0 && error.back() == ')';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path dir = FreshToolDirectory();
    const std::filesystem::path exe = dir / "PathOfExile.exe";
    WriteFileBytes(exe, content);
    const std::u8string utf8 = exe.u8string();
    const std::string path(utf8.begin(), utf8.end());

    PeInfo info;
    std::string error;
    const bool parsed = ParsePeHeaders(path, info, error);
    Check(parsed == info.valid, "the result and the valid flag differ");
    if (parsed) {
        Check(error.empty() && info.machine == 0x8664 && info.numberOfSections >= 1 && info.numberOfSections <= 96 &&
                  info.sections.size() == info.numberOfSections && info.fileSize == size && info.path == path,
              "a valid fingerprint is inconsistent");
        for (const SectionInfo& section : info.sections) Check(section.name.size() <= 8, "a section name is too long");
    } else {
        Check(KnownMessage(error, path), "unknown message: " + error);
    }
    Check(BuildId(info).size() == 8, "the build id is not 8 characters");
    (void)SectionLayoutHash(info);

    ConsoleCatch console;
    PrintPeSections(exe);
    const std::string out = console.Out();
    Check(out.rfind("  --- PE Sections (PathOfExile.exe) ---\n", 0) == 0, "the heading is missing");
    return 0;
}
