#pragma once
// The headers of a small PE32+ x86-64 executable, for the tests of the PE header reader,
// the build fingerprint and `map`.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

constexpr uint32_t kLfanew = 0x40;
constexpr uint32_t kOptionalSize = 240;
constexpr uint32_t kSectionTable = kLfanew + 24 + kOptionalSize;

struct Section {
    const char* name;
    uint32_t rva, virtualSize, rawSize, rawPointer, flags;
};

// Two sections as a linker lays them out: code, then read-only data.
inline const std::vector<Section> kTwoSections = {
    {".text", 0x1000, 0x1234, 0x1400, 0x400, 0x60000020},
    {".rdata", 0x3000, 0x800, 0x800, 0x1800, 0x40000040},
};

// Stores the low `size` bytes of `value` at `at`, little-endian.
inline void PutLe(std::vector<uint8_t>& file, size_t at, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A PE32+ x86-64 image header: DOS header, COFF header, optional header, section table.
inline std::vector<uint8_t> BuildPe(const std::vector<Section>& sections, uint32_t stamp = 0x65A1B2C3) {
    std::vector<uint8_t> file(kSectionTable + 40 * sections.size());
    PutLe(file, 0, 0x5A4D, 2);
    PutLe(file, 60, kLfanew, 4);
    PutLe(file, kLfanew, 0x00004550, 4);
    PutLe(file, kLfanew + 4, 0x8664, 2);
    PutLe(file, kLfanew + 6, sections.size(), 2);
    PutLe(file, kLfanew + 8, stamp, 4);
    PutLe(file, kLfanew + 20, kOptionalSize, 2);
    const size_t opt = kLfanew + 24;
    PutLe(file, opt, 0x20B, 2);
    PutLe(file, opt + 56, 0x2000000, 4);  // SizeOfImage
    PutLe(file, opt + 60, 0x400, 4);      // SizeOfHeaders
    for (size_t i = 0; i < sections.size(); ++i) {
        const size_t at = kSectionTable + 40 * i;
        std::memcpy(&file[at], sections[i].name, std::min<size_t>(8, std::strlen(sections[i].name)));
        PutLe(file, at + 8, sections[i].virtualSize, 4);
        PutLe(file, at + 12, sections[i].rva, 4);
        PutLe(file, at + 16, sections[i].rawSize, 4);
        PutLe(file, at + 20, sections[i].rawPointer, 4);
        PutLe(file, at + 36, sections[i].flags, 4);
    }
    return file;
}

// Appends one symbol and a COFF string table holding `names` (each with its own NULs) and
// points the COFF header at them, as MinGW lays out its long section names: "/4" names the
// first string.
inline void AppendStringTable(std::vector<uint8_t>& file, const std::string& names) {
    PutLe(file, kLfanew + 12, file.size(), 4);  // PointerToSymbolTable
    PutLe(file, kLfanew + 16, 1, 4);            // NumberOfSymbols
    file.resize(file.size() + 18 + 4);
    PutLe(file, file.size() - 4, 4 + names.size(), 4);
    file.insert(file.end(), names.begin(), names.end());
}

// Writes `bytes` as the whole file at `path`; the path as text, for the readers taking one.
inline std::string WriteImageFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}
