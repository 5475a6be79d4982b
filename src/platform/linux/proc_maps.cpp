#include "platform/linux/proc_maps.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "platform/linux/mapped_images.h"
#include "platform/linux/wine_loader.h"

namespace platform::linux_maps {
namespace {

uint32_t ProtectionOf(const Mapping& m) {
    if (!m.read && !m.write && !m.execute) return kPageNoAccess;
    if (m.execute) {
        if (m.write) return kPageExecuteReadWrite;
        return m.read ? kPageExecuteRead : kPageExecute;
    }
    return m.write ? kPageReadWrite : kPageReadOnly;
}

// Wine shows the writable pages of a PE image as copy-on-write, written to or not.
uint32_t ImageProtection(const Mapping& m, const MappedImage& image) {
    const uint32_t protect = ProtectionOf(m);
    if (image.format != ImageFormat::Pe) return protect;
    if (protect == kPageReadWrite) return kPageWriteCopy;
    return protect == kPageExecuteReadWrite ? kPageExecuteWriteCopy : protect;
}

// Windows places every view and allocation on this grid, and Wine does as Windows does.
constexpr uint64_t kAllocationGranularity = 0x10000;

// The kernel's own areas ([heap], [stack], [vdso]); named anonymous memory ("[anon:...]")
// may be anybody's.
bool IsKernelArea(const Mapping& m) { return !m.path.empty() && m.path[0] == '[' && !m.path.starts_with("[anon:"); }

// The regions of the mappings, made in address order.
class RegionWalk {
public:
    explicit RegionWalk(const std::vector<MappedImage>& found) : images(found), wine(HasPeImage(found)) {}

    void Add(const Mapping& m) {
        if (m.start < cursor || m.start >= kUserSpaceEnd) return;
        uint64_t start = m.start;
        const uint64_t end = std::min(m.end, kUserSpaceEnd);
        if (const MappedImage* image = ImageHolding(images, m)) {
            // The kernel may merge the image's last anonymous pages with memory after it.
            const uint64_t imageEnd = std::min(end, image->End());
            if (!wine || image->format == ImageFormat::Pe) AddImagePart(m, start, imageEnd, *image);
            start = imageEnd;
            if (start == end) return;
        }
        if (!wine || IsWindowsSide(m, start)) AddPlain(m, start, end);
    }

    std::vector<RegionInfo> Finish() {
        FreeUpTo(kUserSpaceEnd);
        return std::move(regions);
    }

private:
    // Under Wine, what Wine's own region queries show as free is left out: its Linux side,
    // the kernel's areas and the files it maps off the allocation grid (locale files and
    // caches of the C library). Wine's anonymous memory cannot be told from the game's and
    // stays; a view of a file starts on the grid or continues one that does.
    bool IsWindowsSide(const Mapping& m, uint64_t start) const {
        if (IsKernelArea(m)) return false;
        if (!m.IsFile() || start % kAllocationGranularity == 0) return true;
        return ContinuesPlainRun(m, start);
    }

    bool ContinuesPlainRun(const Mapping& m, uint64_t start) const { return plainEnd == start && plainPath == m.path; }

    void FreeUpTo(uint64_t address) {
        if (address > cursor) regions.push_back({cursor, 0, address - cursor, kMemFree, kPageNoAccess, 0});
        cursor = std::max(cursor, address);
    }

    // One region per run of equal protection in an image, whatever backs its pages.
    void AddImagePart(const Mapping& m, uint64_t start, uint64_t end, const MappedImage& image) {
        FreeUpTo(start);
        const uint32_t protect = ImageProtection(m, image);
        RegionInfo* last = regions.empty() ? nullptr : &regions.back();
        if (last && last->type == kMemImage && last->allocationBase == image.base && last->protect == protect &&
            last->baseAddress + last->regionSize == start)
            last->regionSize = end - last->baseAddress;
        else
            regions.push_back({start, image.base, end - start, kMemCommit, protect, kMemImage});
        cursor = end;
        plainEnd = 0;
    }

    void AddPlain(const Mapping& m, uint64_t start, uint64_t end) {
        FreeUpTo(start);
        if (!ContinuesPlainRun(m, start)) runBase = start;
        RegionInfo region{0, runBase, 0, kMemCommit, ProtectionOf(m), m.IsFile() ? kMemMapped : kMemPrivate};
        const uint64_t piece = m.IsFile() ? end - start : kMaxAnonymousRegion;
        for (uint64_t base = start; base < end; base += piece) {
            region.baseAddress = base;
            region.regionSize = std::min(piece, end - base);
            regions.push_back(region);
        }
        cursor = end;
        plainEnd = end;
        plainPath = m.path;
    }

    const std::vector<MappedImage>& images;
    const bool wine;
    std::vector<RegionInfo> regions;
    uint64_t cursor = 0;    // where the regions made so far end
    uint64_t runBase = 0;   // the allocation base of the last run of plain memory
    uint64_t plainEnd = 0;  // the end and file of the last plain memory (0 after an image)
    std::string plainPath;
};

// A field of hexadecimal digits and nothing else (the kernel writes them so).
bool WholeHex(std::string_view text, uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::vector<Mapping> ParseMaps(const std::string& text) {
    std::vector<Mapping> mappings;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode;
        if (!(fields >> range >> perms >> offset >> device >> inode)) continue;
        const size_t dash = range.find('-');
        if (dash == std::string::npos || perms.size() < 4) continue;
        Mapping m;
        if (!WholeHex(std::string_view(range).substr(0, dash), m.start) ||
            !WholeHex(std::string_view(range).substr(dash + 1), m.end) || m.end <= m.start ||
            !WholeHex(offset, m.offset))
            continue;
        m.read = perms[0] == 'r';
        m.write = perms[1] == 'w';
        m.execute = perms[2] == 'x';
        m.shared = perms[3] == 's';
        std::getline(fields, m.path);
        m.path.erase(0, m.path.find_first_not_of(' '));
        const std::string deleted = " (deleted)";
        if (m.path.size() > deleted.size() && m.path.ends_with(deleted)) m.path.resize(m.path.size() - deleted.size());
        mappings.push_back(std::move(m));
    }
    return mappings;
}

std::vector<RegionInfo> RegionsFromMappings(const std::vector<Mapping>& mappings, const MemoryPeek& peek) {
    const std::vector<MappedImage> images = FindImages(mappings, peek);
    RegionWalk walk(images);
    for (const Mapping& m : mappings) walk.Add(m);
    return walk.Finish();
}

std::vector<ModuleInfo> ModulesFromMappings(const std::vector<Mapping>& mappings, const MemoryPeek& peek) {
    std::vector<MappedImage> images = FindImages(mappings, peek);
    std::vector<ModuleInfo> modules;
    const bool wine = HasPeImage(images);
    if (wine && ReadLoaderModules(images, mappings, peek, modules)) return modules;
    // Without the loader's list: the program first, as the loader lists it.
    const ImageFormat format = wine ? ImageFormat::Pe : ImageFormat::Elf;
    std::stable_partition(images.begin(), images.end(), [](const MappedImage& image) { return !image.library; });
    for (const MappedImage& image : images)
        if (image.format == format) modules.push_back({ImageName(image), image.base, image.size, image.path});
    return modules;
}

}  // namespace platform::linux_maps
