/*
 * Finds the executable images in a process's mappings by reading the headers at their start.
 * FindImages walks the mappings in the order given and passes only private, readable mappings of a
 * file from offset 0 to the header readers. It tries PE first, then 64-bit little-endian ELF, and
 * skips any mapping that the last image found already holds. ImageHolding depends on the images
 * ascending by base, which they do when the mappings come in address order, as /proc/PID/maps
 * lists them.
 */
#include "platform/linux/mapped_images.h"

#include <algorithm>
#include <cstring>

namespace platform::linux_maps {
namespace {

constexpr uint64_t kPage = 0x1000;
// Headers further in than this, and images larger than this, are not believed.
constexpr uint64_t kMaxHeaderOffset = 0x10000;
// 2^40 bytes, one terabyte; ReadElfImage also lets a segment's address reach 2^48.
constexpr uint64_t kMaxImageSize = uint64_t{1} << 40;

// memcpy reads from any alignment and gives the value in host byte order.
template <typename T>
T Field(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

std::string LastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The DOS header's magic and e_lfanew, then the NT headers: the signature, the file header's
// Characteristics and the optional header's magic (PE32 or PE32+) and SizeOfImage.
bool ReadPeImage(uint64_t base, const MemoryPeek& peek, MappedImage& image) {
    uint8_t dos[0x40];
    // 0x40 bytes is the whole DOS header, with e_lfanew at 0x3C.
    if (!peek(base, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const uint32_t lfanew = Field<uint32_t>(dos, 0x3C);
    if (lfanew > kMaxHeaderOffset) return false;
    constexpr size_t kSignature = 4, kFileHeader = 20;
    // 84 bytes: the signature, the file header and enough of the optional header to reach
    // SizeOfImage, which ends at byte 60 of it in both PE32 and PE32+.
    uint8_t nt[kSignature + kFileHeader + 60];
    if (!peek(base + lfanew, nt, sizeof nt) || std::memcmp(nt, "PE\0\0", 4) != 0) return false;
    const auto characteristics = Field<uint16_t>(nt, kSignature + 18);
    const auto magic = Field<uint16_t>(nt, kSignature + kFileHeader);
    const auto sizeOfImage = Field<uint32_t>(nt, kSignature + kFileHeader + 56);
    // 0x10B is PE32 and 0x20B is PE32+.
    if ((magic != 0x10B && magic != 0x20B) || sizeOfImage == 0) return false;
    constexpr uint16_t kImageFileDll = 0x2000;
    image.format = ImageFormat::Pe;
    image.size = sizeOfImage;
    image.library = (characteristics & kImageFileDll) != 0;
    return true;
}

// A 64-bit little-endian ELF file's header and program headers: the image spans its
// loadable segments, from the page of the lowest to the page end of the highest.
bool ReadElfImage(uint64_t base, const MemoryPeek& peek, MappedImage& image) {
    uint8_t header[64];
    if (!peek(base, header, sizeof header) || std::memcmp(header,
                                                          "\x7F"
                                                          "ELF",
                                                          4) != 0)
        return false;
    constexpr uint8_t kClass64 = 2, kLittleEndian = 1;
    if (header[4] != kClass64 || header[5] != kLittleEndian) return false;
    const auto phoff = Field<uint64_t>(header, 32);
    const auto phentsize = Field<uint16_t>(header, 54);
    const auto phnum = Field<uint16_t>(header, 56);
    constexpr uint16_t kPhdrSize = 56, kMaxPhdrs = 256;
    // With at most 256 headers of 56 bytes, the buffer stays under 15 KB.
    if (phoff > kMaxHeaderOffset || phentsize != kPhdrSize || phnum == 0 || phnum > kMaxPhdrs) return false;
    std::vector<uint8_t> phdrs(size_t{phnum} * kPhdrSize);
    if (!peek(base + phoff, phdrs.data(), phdrs.size())) return false;
    constexpr uint32_t kLoad = 1;
    uint64_t low = ~uint64_t{0}, high = 0;
    for (size_t i = 0; i < phnum; ++i) {
        const uint8_t* phdr = phdrs.data() + i * kPhdrSize;
        if (Field<uint32_t>(phdr, 0) != kLoad) continue;
        const auto vaddr = Field<uint64_t>(phdr, 16);
        const auto memsz = Field<uint64_t>(phdr, 40);
        // These bounds keep vaddr + memsz + kPage - 1 from overflowing below.
        if (vaddr > kMaxImageSize * 0x100 || memsz > kMaxImageSize) return false;
        // For example, vaddr 0x1234 and memsz 0x100 give low 0x1000 and high 0x2000, so the size
        // is 0x1000.
        low = std::min(low, vaddr & ~(kPage - 1));
        high = std::max(high, (vaddr + memsz + kPage - 1) & ~(kPage - 1));
    }
    // With no loadable segment, low stays at its maximum and high at 0, so the image is rejected.
    if (high <= low || high - low > kMaxImageSize) return false;
    image.format = ImageFormat::Elf;
    image.size = high - low;
    image.library = false;
    return true;
}

}  // namespace

std::vector<MappedImage> FindImages(const std::vector<Mapping>& mappings, const MemoryPeek& peek) {
    std::vector<MappedImage> images;
    for (const Mapping& m : mappings) {
        // Only a mapping from a file's first byte holds its headers; shared mappings are data
        // views.
        if (!m.IsFile() || m.shared || m.offset != 0 || !m.read) continue;
        // A later mapping of the same file inside the last image, such as its data segment, is
        // taken as part of it and not read again.
        if (!images.empty() && images.back().Holds(m)) continue;
        MappedImage image;
        if (!ReadPeImage(m.start, peek, image) && !ReadElfImage(m.start, peek, image)) continue;
        image.base = m.start;
        image.path = m.path;
        images.push_back(std::move(image));
    }
    return images;
}

const MappedImage* ImageHolding(const std::vector<MappedImage>& images, const Mapping& m) {
    // upper_bound finds the first image based above the mapping's start, so the one before it is
    // the only image that can contain it.
    auto it = std::upper_bound(images.begin(), images.end(), m.start,
                               [](uint64_t start, const MappedImage& image) { return start < image.base; });
    if (it == images.begin()) return nullptr;
    --it;
    return it->Holds(m) ? &*it : nullptr;
}

bool HasPeImage(const std::vector<MappedImage>& images) {
    return std::any_of(images.begin(), images.end(), [](const MappedImage& i) { return i.format == ImageFormat::Pe; });
}

std::string ImageName(const MappedImage& image) { return LastComponent(image.path); }

}  // namespace platform::linux_maps
