#pragma once
// The headers of a PE image (the game's executable), read from its file or from the
// image the loader mapped into the game: the one reader behind `map`, the build
// fingerprint and anything else that looks at them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/memory_reader.h"

// Where the bytes of an image come from. The headers are only ever asked for bytes that lie
// wholly below `size`; `read` fills `count` bytes at `offset` from the image's start, all
// or nothing.
struct PeBytes {
    uint64_t size = 0;
    // A loaded image: offsets are relative to the module base and the COFF string table,
    // which the loader does not map, cannot be read.
    bool loaded = false;
    std::function<bool(uint64_t offset, void* buffer, size_t count)> read;
};

// The file at `path`, read with ReadFileAt: offsets past 2 GiB cannot be read. A file that
// cannot be opened gives a source without `read`.
PeBytes FileBytes(const std::filesystem::path& path);
// The image the module at `base` of `size` bytes holds, read through `reader` (which must
// outlive the source).
PeBytes ImageBytes(IMemoryReader& reader, uint64_t base, uint64_t size);

// The first header that could not be read; None once the COFF header was.
enum class PeFault {
    None,
    DosHeader,         // fewer than 64 bytes, or no "MZ"
    NtHeadersOutside,  // e_lfanew is 0, or the signature and COFF header end past the image
    CoffUnreadable,    // they lie inside the image but could not be read
    Signature,         // no "PE\0\0"
};

struct PeSection {
    std::array<char, 8> rawName{};  // the name field as stored, unused bytes NUL
    std::string name;               // as tools show it: a MinGW "/<n>" name read in full
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t sizeOfRawData = 0;
    uint32_t pointerToRawData = 0;
    uint32_t characteristics = 0;
};

// What could be read. Past the COFF header the reading goes on whatever its values say, so
// each user judges them itself: a field that could not be read stays 0.
struct PeHeaders {
    PeFault fault = PeFault::DosHeader;
    uint16_t machine = 0;
    uint16_t sectionCount = 0;
    uint32_t timeDateStamp = 0;
    uint16_t optionalHeaderSize = 0;
    uint16_t optionalMagic = 0;   // 0x20B for PE32+
    bool imageSizesRead = false;  // SizeOfImage and SizeOfHeaders were inside the image
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfHeaders = 0;
    // The section table in order, up to its first entry that could not be read.
    std::vector<PeSection> sections;
};

PeHeaders ReadPeHeaders(const PeBytes& bytes);

// The name field up to its first NUL (all eight bytes when there is none).
std::string ShortName(const PeSection& section);
