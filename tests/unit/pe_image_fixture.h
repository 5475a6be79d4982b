#pragma once
// The headers of a small PE32+ x86-64 executable, for the build fingerprint's tests.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

constexpr uint32_t kLfanew = 0x40;
constexpr uint32_t kOptionalSize = 240;
constexpr uint32_t kSectionTable = kLfanew + 24 + kOptionalSize;

struct Section {
    const char* name;
    uint32_t rva, virtualSize, rawSize, rawPointer, flags;
};

// A PE32+ x86-64 image header: DOS header, COFF header, optional header, section table.
inline std::vector<uint8_t> BuildPe(const std::vector<Section>& sections, uint32_t stamp = 0x65A1B2C3) {
    std::vector<uint8_t> file(kSectionTable + 40 * sections.size());
    const auto put = [&file](size_t at, uint64_t value, size_t size) {
        for (size_t i = 0; i < size; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(0, 0x5A4D, 2);
    put(60, kLfanew, 4);
    put(kLfanew, 0x00004550, 4);
    put(kLfanew + 4, 0x8664, 2);
    put(kLfanew + 6, sections.size(), 2);
    put(kLfanew + 8, stamp, 4);
    put(kLfanew + 20, kOptionalSize, 2);
    const size_t opt = kLfanew + 24;
    put(opt, 0x20B, 2);
    put(opt + 56, 0x2000000, 4);  // SizeOfImage
    put(opt + 60, 0x400, 4);      // SizeOfHeaders
    for (size_t i = 0; i < sections.size(); ++i) {
        const size_t at = kSectionTable + 40 * i;
        std::memcpy(&file[at], sections[i].name, std::min<size_t>(8, std::strlen(sections[i].name)));
        put(at + 8, sections[i].virtualSize, 4);
        put(at + 12, sections[i].rva, 4);
        put(at + 16, sections[i].rawSize, 4);
        put(at + 20, sections[i].rawPointer, 4);
        put(at + 36, sections[i].flags, 4);
    }
    return file;
}

