/*
 * Finds the Windows loader's module list inside a Wine process without a PEB by scanning
 * ntdll.dll's writable mappings for a block whose first word is the 64-bit loader-data length and
 * whose next byte is 1. For each such candidate it walks the circular load-order list that starts
 * 0x10 bytes in. All reads go through the caller's `peek`. Every entry must name a PE image of
 * `images` at its base, and it yields one ModuleInfo with its UTF-16 name converted to UTF-8. A
 * candidate whose walk fails is skipped, and the first walk that comes back to its head with at
 * least one module is the answer.
 */
#include "platform/linux/wine_loader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace platform::linux_maps {
namespace {

// PEB_LDR_DATA (64-bit): Length, Initialized, SsHandle, then the load-order list's head.
constexpr uint32_t kLdrDataLength = 0x58;
// Length and Initialized fill the first 8 bytes and SsHandle the next 8, so the head's forward
// link is at 0x10.
constexpr uint64_t kLoadOrderHead = 0x10;
// LDR_DATA_TABLE_ENTRY (64-bit): the load-order links first, then these.
constexpr size_t kEntryDllBase = 0x30;
constexpr size_t kEntrySizeOfImage = 0x40;
constexpr size_t kEntryBaseNameLength = 0x58;
constexpr size_t kEntryBaseNameBuffer = 0x60;
// Ends just past the 8-byte name pointer at 0x60, so a single peek of an entry covers every field
// read from it.
constexpr size_t kEntrySize = 0x68;

// Bounds on what the game's memory may claim: the list's length, a name's bytes, and how
// much of ntdll.dll's data is searched for the head.
constexpr size_t kMaxModules = 4096;
// Caps at 0x1000 bytes, which is 2048 UTF-16 units.
constexpr uint16_t kMaxNameBytes = 0x1000;
// Caps the search at 1 MiB per mapping.
constexpr uint64_t kMaxDataSearched = 0x100000;

template <typename T>
T Field(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

bool IsNtdll(const MappedImage& image) {
    std::string name = ImageName(image);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The name is compared in lower case, so "NTDLL.DLL" matches too, and it must be a PE image.
    return image.format == ImageFormat::Pe && name == "ntdll.dll";
}

// Encodes one code point. For example, 0xE9 gives 0xC0|3 = 0xC3 and then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// UTF-16 as Windows stores names; a surrogate without its pair becomes U+FFFD.
std::string Utf8FromUtf16(const std::vector<uint16_t>& units) {
    std::string text;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t unit = units[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // A high and low surrogate pair combines into one code point: 0xD83D, 0xDE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            // A lone high or low surrogate, such as one at the end of the name, becomes U+FFFD.
            AppendUtf8(text, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
    }
    return text;
}

const MappedImage* PeImageAt(const std::vector<MappedImage>& images, uint64_t base) {
    for (const MappedImage& image : images)
        if (image.base == base && image.format == ImageFormat::Pe) return &image;
    return nullptr;
}

// The entries from the head round to it again, each a PE image of `images` with a name.
bool WalkLoadOrder(uint64_t head, const std::vector<MappedImage>& images, const MemoryPeek& peek,
                   std::vector<ModuleInfo>& out) {
    out.clear();
    uint64_t link = 0;
    // The head's first word is its forward link; a head that links to itself gives an empty list.
    if (!peek(head, &link, sizeof link)) return false;
    while (link != head) {
        // Stops a list that loops without ever coming back to the head.
        if (out.size() == kMaxModules) return false;
        uint8_t entry[kEntrySize];
        if (!peek(link, entry, sizeof entry)) return false;
        const auto base = Field<uint64_t>(entry, kEntryDllBase);
        const auto nameBytes = Field<uint16_t>(entry, kEntryBaseNameLength);
        const MappedImage* image = PeImageAt(images, base);
        // An entry whose base is not a mapped PE image, or whose name length is empty, odd or too
        // long, ends the walk as a failure.
        if (!image || nameBytes == 0 || nameBytes % 2 != 0 || nameBytes > kMaxNameBytes) return false;
        std::vector<uint16_t> name(nameBytes / 2);
        if (!peek(Field<uint64_t>(entry, kEntryBaseNameBuffer), name.data(), nameBytes)) return false;
        ModuleInfo module;
        module.name = Utf8FromUtf16(name);
        module.base = base;
        module.size = Field<uint32_t>(entry, kEntrySizeOfImage);
        module.path = image->path;
        out.push_back(std::move(module));
        // Follows the entry's forward link, which is at offset 0.
        link = Field<uint64_t>(entry, 0);
    }
    // An empty list also fails, so the caller goes on to the next candidate; on any failure `out`
    // may hold the entries read so far.
    return !out.empty();
}

}  // namespace

bool ReadLoaderModules(const std::vector<MappedImage>& images, const std::vector<Mapping>& mappings,
                       const MemoryPeek& peek, std::vector<ModuleInfo>& out) {
    // Only the first image that passes IsNtdll is searched.
    const auto ntdll = std::find_if(images.begin(), images.end(), IsNtdll);
    if (ntdll == images.end()) return false;
    std::vector<uint8_t> data;
    for (const Mapping& m : mappings) {
        // Only writable mappings that belong to ntdll.dll's image are searched.
        if (!m.write || !ntdll->Holds(m)) continue;
        // For example, a 0x200000-byte mapping is read only over its first 0x100000 bytes; a
        // failed read skips the whole mapping.
        data.resize(static_cast<size_t>(std::min(m.end - m.start, kMaxDataSearched)));
        if (!peek(m.start, data.data(), data.size())) continue;
        // The scan goes in 8-byte steps and stops where the head's forward link would pass the end
        // of the bytes read.
        for (size_t at = 0; at + kLoadOrderHead + 8 <= data.size(); at += 8) {
            if (Field<uint32_t>(data.data(), at) != kLdrDataLength || data[at + 4] != 1) continue;
            if (WalkLoadOrder(m.start + at + kLoadOrderHead, images, peek, out)) return true;
        }
    }
    // Drops any entries a failed walk left behind.
    out.clear();
    return false;
}

}  // namespace platform::linux_maps
