/*
 * Finds the executable installed for a game process and checks its PE headers.
 * LocateGameExecutable tries kGameInstallPaths as the platform layer maps them, and ParsePeHeaders
 * reads the file's bytes and runs Complaint over the parsed headers. BuildId and SectionLayoutHash
 * derive the two identities that offsets files are compared against. IdentifyInstalledBuild chains
 * location and parsing, and sets the id only when both succeed.
 */
#include "labels/pe_fingerprint.h"

#include <system_error>

#include "core/files.h"
#include "core/hex.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint16_t kMaxSections = 96;

// The first reason, in the order the headers are read, why these are not the headers of a
// PE32+ x86-64 file; "" when they are.
std::string Complaint(const PeHeaders& headers) {
    // Faults recorded while reading are reported first; field values are checked only when reading
    // got through, in header order.
    switch (headers.fault) {
        case PeFault::DosHeader: return "DOS header khong hop le (magic != 'MZ')";
        case PeFault::NtHeadersOutside: return "e_lfanew tro ra ngoai pham vi tep";
        case PeFault::CoffUnreadable: return "Khong doc du COFF header";
        case PeFault::Signature: return "PE signature khong hop le";
        case PeFault::None: break;
    }
    if (headers.machine != kMachineAmd64) return "Machine khong phai AMD64 (POE2 la tien trinh x64)";
    if (headers.sectionCount == 0 || headers.sectionCount > kMaxSections) return "So luong section bat thuong";
    if (headers.optionalHeaderSize < 2) return "sizeOfOptionalHeader qua nho";
    if (headers.optionalMagic != kPe32PlusMagic) return "Optional header khong phai PE32+ (magic != 0x20B)";
    if (!headers.imageSizesRead) return "Optional header tro ra ngoai pham vi tep";
    // Fewer sections were read than the header declares. The message gives the index of the first
    // missing section, which equals the count that was read.
    if (headers.sections.size() < headers.sectionCount)
        return "Bang section bi cat ngan (thieu section #" + std::to_string(headers.sections.size()) + ")";
    return "";
}

}  // namespace

bool LocateGameExecutable(uint32_t pid, std::string& path) {
    for (const char* windowsPath : kGameInstallPaths) {
        for (const std::filesystem::path& candidate : platform::HostPathsFor(pid, windowsPath)) {
            std::error_code error;
            const auto status = std::filesystem::status(candidate, error);
            // A status error, a missing path or a directory each moves on to the next candidate
            // instead of failing.
            if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) continue;
            // Copying the u8string bytewise keeps the UTF-8 text that PathFromUtf8 turns back into
            // a path in ParsePeHeaders.
            const std::u8string text = candidate.u8string();
            path.assign(text.begin(), text.end());
            return true;
        }
    }
    return false;
}

bool ParsePeHeaders(const std::string& path, PeInfo& info, std::string& error) {
    // `info` is reset first, so after any failure it is invalid; it keeps an empty path when the
    // file could not be read.
    info = PeInfo{};
    const PeBytes file = FileBytes(PathFromUtf8(path));
    if (!file.read) {
        error = "Khong mo duoc tep: " + path;
        return false;
    }
    info.fileSize = file.size;
    info.path = path;
    info.headers = ReadPeHeaders(file);
    error = Complaint(info.headers);
    info.valid = error.empty();
    return info.valid;
}

std::string BuildId(const PeInfo& info) { return HexPadded(info.headers.timeDateStamp, 8); }

uint64_t SectionLayoutHash(const PeInfo& info) {
    // These are the FNV-1a 64-bit offset basis and prime; each byte is XORed in before the
    // multiply.
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto feed = [&hash](const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= 0x100000001b3ull;
        }
    };
    // Fields are fed as fixed-width little-endian bytes (2 for the section count, 4 for the
    // others), so the hash does not depend on host byte order or on the fields' C++ types.
    const auto feedLe = [&feed](uint64_t value, size_t size) {
        uint8_t bytes[8];
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        feed(bytes, size);
    };
    feedLe(info.headers.sectionCount, 2);
    feedLe(info.headers.sizeOfImage, 4);
    for (const PeSection& s : info.headers.sections) {
        // The name is fed with no length or terminator, directly followed by the 4-byte virtual
        // address.
        const std::string name = ShortName(s);
        feed(name.data(), name.size());
        feedLe(s.virtualAddress, 4);
        feedLe(s.virtualSize, 4);
        feedLe(s.sizeOfRawData, 4);
        feedLe(s.characteristics, 4);
    }
    return hash;
}

InstalledBuildFault IdentifyInstalledBuild(uint32_t pid, InstalledBuild& out, std::string& error) {
    // On NotLocated, out.info and `error` are left untouched. On BadHeaders, out.id keeps its
    // previous value.
    if (!LocateGameExecutable(pid, out.exePath)) return InstalledBuildFault::NotLocated;
    if (!ParsePeHeaders(out.exePath, out.info, error)) return InstalledBuildFault::BadHeaders;
    out.id = BuildId(out.info);
    return InstalledBuildFault::None;
}
