#include "labels/pe_fingerprint.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/files.h"
#include "core/hex.h"
#include "core/little_endian.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kDosMagic = 0x5A4D;
constexpr uint32_t kPeSignature = 0x00004550;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint16_t kMaxSections = 96;
constexpr uint64_t kCoffSize = 24;  // signature and file header
constexpr size_t kSectionHeaderSize = 40;

// Reads up to `size` bytes at `offset`; the count actually read.
size_t ReadAt(std::ifstream& file, uint64_t offset, void* buffer, size_t size) {
    file.clear();
    if (!file.seekg(static_cast<std::streamoff>(offset))) return 0;
    file.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
    return static_cast<size_t>(file.gcount());
}

bool Fail(PeInfo& info, std::string& error, const std::string& message) {
    info.valid = false;
    error = message;
    return false;
}

}  // namespace

bool LocateGameExecutable(uint32_t pid, std::string& path) {
    for (const char* windowsPath : kGameInstallPaths) {
        for (const std::filesystem::path& candidate : platform::HostPathsFor(pid, windowsPath)) {
            std::error_code error;
            const auto status = std::filesystem::status(candidate, error);
            if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
                continue;
            const std::u8string text = candidate.u8string();
            path.assign(text.begin(), text.end());
            return true;
        }
    }
    return false;
}

bool ParsePeHeaders(const std::string& path, PeInfo& info, std::string& error) {
    info = PeInfo{};
    error.clear();
    std::ifstream file(PathFromUtf8(path), std::ios::binary);
    if (!file) return Fail(info, error, "Khong mo duoc tep: " + path);
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    info.fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
    info.path = path;

    uint8_t dos[64];
    if (ReadAt(file, 0, dos, sizeof dos) < sizeof dos || LoadLittleEndian<uint16_t>(dos, 0) != kDosMagic)
        return Fail(info, error, "DOS header khong hop le (magic != 'MZ')");
    const uint64_t lfanew = LoadLittleEndian<uint32_t>(dos, 60);
    if (lfanew == 0 || lfanew + kCoffSize > info.fileSize)
        return Fail(info, error, "e_lfanew tro ra ngoai pham vi tep");

    uint8_t coff[kCoffSize];
    if (ReadAt(file, lfanew, coff, sizeof coff) < sizeof coff)
        return Fail(info, error, "Khong doc du COFF header");
    if (LoadLittleEndian<uint32_t>(coff, 0) != kPeSignature) return Fail(info, error, "PE signature khong hop le");
    const uint16_t machine = LoadLittleEndian<uint16_t>(coff, 4);
    const uint16_t sectionCount = LoadLittleEndian<uint16_t>(coff, 6);
    const uint32_t timeDateStamp = LoadLittleEndian<uint32_t>(coff, 8);
    const uint16_t optionalSize = LoadLittleEndian<uint16_t>(coff, 20);
    if (machine != kMachineAmd64)
        return Fail(info, error, "Machine khong phai AMD64 (POE2 la tien trinh x64)");
    if (sectionCount == 0 || sectionCount > kMaxSections)
        return Fail(info, error, "So luong section bat thuong");
    if (optionalSize < 2) return Fail(info, error, "sizeOfOptionalHeader qua nho");
    info.machine = machine;
    info.numberOfSections = sectionCount;
    info.timeDateStamp = timeDateStamp;

    const uint64_t opt = lfanew + kCoffSize;
    uint8_t magicBytes[2] = {};
    if (ReadAt(file, opt, magicBytes, 2) < 2) std::memset(magicBytes, 0, sizeof magicBytes);
    if (LoadLittleEndian<uint16_t>(magicBytes, 0) != kPe32PlusMagic)
        return Fail(info, error, "Optional header khong phai PE32+ (magic != 0x20B)");
    if (opt + 64 > info.fileSize) return Fail(info, error, "Optional header tro ra ngoai pham vi tep");
    uint8_t sizes[8];
    if (ReadAt(file, opt + 56, sizes, sizeof sizes) == sizeof sizes) {
        info.sizeOfImage = LoadLittleEndian<uint32_t>(sizes, 0);
        info.sizeOfHeaders = LoadLittleEndian<uint32_t>(sizes, 4);
    }

    const uint64_t table = opt + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        uint8_t header[kSectionHeaderSize];
        if (ReadAt(file, table + uint64_t{i} * kSectionHeaderSize, header, sizeof header) < sizeof header)
            return Fail(info, error, "Bang section bi cat ngan (thieu section #" + std::to_string(i) + ")");
        SectionInfo section;
        const char* name = reinterpret_cast<const char*>(header);
        section.name.assign(name, std::find(name, name + 8, '\0'));
        section.virtualSize = LoadLittleEndian<uint32_t>(header, 8);
        section.virtualAddress = LoadLittleEndian<uint32_t>(header, 12);
        section.sizeOfRawData = LoadLittleEndian<uint32_t>(header, 16);
        section.pointerToRawData = LoadLittleEndian<uint32_t>(header, 20);
        section.characteristics = LoadLittleEndian<uint32_t>(header, 36);
        info.sections.push_back(section);
    }
    info.valid = true;
    return true;
}

std::string BuildId(const PeInfo& info) { return HexPadded(info.timeDateStamp, 8); }

uint64_t SectionLayoutHash(const PeInfo& info) {
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto feed = [&hash](const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= 0x100000001b3ull;
        }
    };
    const auto feedLe = [&feed](uint64_t value, size_t size) {
        uint8_t bytes[8];
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        feed(bytes, size);
    };
    feedLe(info.numberOfSections, 2);
    feedLe(info.sizeOfImage, 4);
    for (const SectionInfo& s : info.sections) {
        feed(s.name.data(), s.name.size());
        feedLe(s.virtualAddress, 4);
        feedLe(s.virtualSize, 4);
        feedLe(s.sizeOfRawData, 4);
        feedLe(s.characteristics, 4);
    }
    return hash;
}
