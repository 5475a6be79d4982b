#include "core/pe_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "core/byte_load.h"
#include "core/files.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kDosMagic = 0x5A4D;         // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr size_t kDosHeaderBytes = 64;
constexpr size_t kNtHeadBytes = 24;     // the signature and the COFF file header
constexpr uint64_t kImageSizesAt = 56;  // SizeOfImage, then SizeOfHeaders (PE32 and PE32+)
constexpr uint64_t kSectionHeaderBytes = 40;
constexpr uint64_t kSymbolBytes = 18;
constexpr size_t kLongestSectionName = 255;
constexpr uint64_t kLargestFileOffset = 0x7FFFFFFF;

// Every offset and size is a 64-bit sum of 32-bit fields, so nothing here wraps.
bool ReadAt(const PeBytes& bytes, uint64_t offset, void* buffer, size_t count) {
    return offset <= bytes.size && count <= bytes.size - offset && bytes.read(offset, buffer, count);
}

// MinGW writes section names longer than 8 characters as "/<offset>" into the COFF string
// table after the symbol table (.debug_info shows as "/19"); the full name is what every PE
// tool shows. A loaded image has no string table, and any name that cannot be resolved
// stays as written.
std::string SectionName(const PeBytes& bytes, const uint8_t* nt, const std::string& shortName) {
    if (bytes.loaded || shortName.size() < 2 || shortName[0] != '/') return shortName;
    uint64_t offset = 0;
    for (size_t i = 1; i < shortName.size(); ++i) {
        if (shortName[i] < '0' || shortName[i] > '9') return shortName;
        offset = offset * 10 + static_cast<uint64_t>(shortName[i] - '0');
    }
    const uint64_t symbols = LoadAt<uint32_t>(nt, 12);
    const uint64_t symbolCount = LoadAt<uint32_t>(nt, 16);
    const uint64_t at = symbols + symbolCount * kSymbolBytes + offset;
    if (symbols == 0 || at >= bytes.size) return shortName;
    // A name runs to its NUL or to the file's end; one longer than 255 is no name.
    char text[kLongestSectionName + 1];
    const size_t count = static_cast<size_t>(std::min<uint64_t>(sizeof text, bytes.size - at));
    if (!ReadAt(bytes, at, text, count)) return shortName;
    const size_t length = static_cast<size_t>(std::find(text, text + count, '\0') - text);
    if (length == 0 || length > kLongestSectionName) return shortName;
    return std::string(text, length);
}

// The fields sit at fixed offsets from the optional header's start and are read whatever
// size the COFF header gives it.
void ReadOptionalHeader(const PeBytes& bytes, uint64_t at, PeHeaders& headers) {
    uint8_t magic[2];
    if (ReadAt(bytes, at, magic, sizeof magic)) headers.optionalMagic = LoadAt<uint16_t>(magic, 0);
    uint8_t sizes[8];
    if (!ReadAt(bytes, at + kImageSizesAt, sizes, sizeof sizes)) return;
    headers.imageSizesRead = true;
    headers.sizeOfImage = LoadAt<uint32_t>(sizes, 0);
    headers.sizeOfHeaders = LoadAt<uint32_t>(sizes, 4);
}

void ReadSectionTable(const PeBytes& bytes, const uint8_t* nt, uint64_t table, PeHeaders& headers) {
    for (uint64_t index = 0; index < headers.sectionCount; ++index) {
        uint8_t entry[kSectionHeaderBytes];
        if (!ReadAt(bytes, table + index * kSectionHeaderBytes, entry, sizeof entry)) return;
        PeSection section;
        std::memcpy(section.rawName.data(), entry, section.rawName.size());
        section.name = SectionName(bytes, nt, ShortName(section));
        section.virtualSize = LoadAt<uint32_t>(entry, 8);
        section.virtualAddress = LoadAt<uint32_t>(entry, 12);
        section.sizeOfRawData = LoadAt<uint32_t>(entry, 16);
        section.pointerToRawData = LoadAt<uint32_t>(entry, 20);
        section.characteristics = LoadAt<uint32_t>(entry, 36);
        headers.sections.push_back(std::move(section));
    }
}

}  // namespace

PeBytes FileBytes(const std::filesystem::path& path) {
    std::shared_ptr<std::FILE> file(platform::OpenFile(path, "rb"), [](std::FILE* f) {
        if (f) std::fclose(f);
    });
    if (!file) return {};
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    PeBytes bytes;
    bytes.size = error ? 0 : size;
    bytes.read = [file](uint64_t offset, void* buffer, size_t count) {
        return offset <= kLargestFileOffset && count <= UINT32_MAX &&
               ReadFileAt(file.get(), buffer, static_cast<uint32_t>(count), static_cast<int32_t>(offset));
    };
    return bytes;
}

PeBytes ImageBytes(IMemoryReader& reader, uint64_t base, uint64_t size) {
    PeBytes bytes;
    bytes.size = std::min(size, UINT64_MAX - base);  // no address past the top
    bytes.loaded = true;
    bytes.read = [&reader, base](uint64_t offset, void* buffer, size_t count) {
        return reader.Read(base + offset, buffer, count);
    };
    return bytes;
}

PeHeaders ReadPeHeaders(const PeBytes& bytes) {
    PeHeaders headers;
    uint8_t dos[kDosHeaderBytes];
    if (!bytes.read || !ReadAt(bytes, 0, dos, sizeof dos) || LoadAt<uint16_t>(dos, 0) != kDosMagic) return headers;
    const uint64_t lfanew = LoadAt<uint32_t>(dos, 0x3C);
    uint8_t nt[kNtHeadBytes];
    if (lfanew == 0 || lfanew + kNtHeadBytes > bytes.size)
        headers.fault = PeFault::NtHeadersOutside;
    else if (!ReadAt(bytes, lfanew, nt, sizeof nt))
        headers.fault = PeFault::CoffUnreadable;
    else if (LoadAt<uint32_t>(nt, 0) != kPeSignature)
        headers.fault = PeFault::Signature;
    else
        headers.fault = PeFault::None;
    if (headers.fault != PeFault::None) return headers;

    headers.machine = LoadAt<uint16_t>(nt, 4);
    headers.sectionCount = LoadAt<uint16_t>(nt, 6);
    headers.timeDateStamp = LoadAt<uint32_t>(nt, 8);
    headers.optionalHeaderSize = LoadAt<uint16_t>(nt, 20);
    const uint64_t optionalHeader = lfanew + kNtHeadBytes;
    ReadOptionalHeader(bytes, optionalHeader, headers);
    ReadSectionTable(bytes, nt, optionalHeader + headers.optionalHeaderSize, headers);
    return headers;
}

std::string ShortName(const PeSection& section) {
    const auto& raw = section.rawName;
    return std::string(raw.begin(), std::find(raw.begin(), raw.end(), '\0'));
}
