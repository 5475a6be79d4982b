#include "platform/linux/proc_maps.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>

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

// The text after the last '/' or '\'.
std::string LastComponent(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint64_t PeSizeOfImage(uint64_t base, const MemoryPeek& peek) {
    char magic[2] = {};
    if (!peek(base, magic, 2) || magic[0] != 'M' || magic[1] != 'Z') return 0;
    uint32_t lfanew = 0, signature = 0, sizeOfImage = 0;
    if (!peek(base + 0x3C, &lfanew, 4) || !peek(base + lfanew, &signature, 4)) return 0;
    if (signature != 0x00004550) return 0;
    if (!peek(base + lfanew + 24 + 56, &sizeOfImage, 4)) return 0;
    return sizeOfImage;
}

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
        if (dash == std::string::npos || perms.size() < 3) continue;
        Mapping m;
        if (!WholeHex(std::string_view(range).substr(0, dash), m.start) ||
            !WholeHex(std::string_view(range).substr(dash + 1), m.end) || m.end <= m.start)
            continue;
        m.read = perms[0] == 'r';
        m.write = perms[1] == 'w';
        m.execute = perms[2] == 'x';
        std::getline(fields, m.path);
        m.path.erase(0, m.path.find_first_not_of(' '));
        const std::string deleted = " (deleted)";
        if (m.path.size() > deleted.size() && m.path.ends_with(deleted)) m.path.resize(m.path.size() - deleted.size());
        mappings.push_back(std::move(m));
    }
    return mappings;
}

std::vector<RegionInfo> RegionsFromMappings(const std::vector<Mapping>& mappings) {
    // Files whose mappings include code are images; other files are mapped views.
    std::map<std::string, bool> fileHasCode;
    for (const Mapping& m : mappings)
        if (m.IsFile()) fileHasCode[m.path] = fileHasCode[m.path] || m.execute;

    std::vector<RegionInfo> regions;
    uint64_t cursor = 0;
    uint64_t runBase = 0;
    const Mapping* previous = nullptr;
    for (const Mapping& m : mappings) {
        if (m.start < cursor || m.start >= kUserSpaceEnd) continue;
        if (m.start > cursor) regions.push_back({cursor, 0, m.start - cursor, kMemFree, kPageNoAccess, 0});
        const bool continuesRun = previous && previous->end == m.start && previous->path == m.path;
        if (!continuesRun) runBase = m.start;
        RegionInfo region;
        region.allocationBase = runBase;
        region.state = kMemCommit;
        region.protect = ProtectionOf(m);
        region.type = m.IsFile() ? (fileHasCode[m.path] ? kMemImage : kMemMapped) : kMemPrivate;
        const uint64_t end = std::min(m.end, kUserSpaceEnd);
        const uint64_t piece = m.IsFile() ? end - m.start : kMaxAnonymousRegion;
        for (uint64_t base = m.start; base < end; base += piece) {
            region.baseAddress = base;
            region.regionSize = std::min(piece, end - base);
            regions.push_back(region);
        }
        cursor = end;
        previous = &m;
    }
    if (cursor < kUserSpaceEnd) regions.push_back({cursor, 0, kUserSpaceEnd - cursor, kMemFree, kPageNoAccess, 0});
    return regions;
}

std::vector<ModuleInfo> ModulesFromMappings(const std::vector<Mapping>& mappings, const MemoryPeek& peek) {
    struct Extent {
        uint64_t base = ~uint64_t{0};
        uint64_t end = 0;
    };
    std::map<std::string, Extent> files;
    for (const Mapping& m : mappings) {
        if (!m.IsFile()) continue;
        Extent& e = files[m.path];
        e.base = std::min(e.base, m.start);
        e.end = std::max(e.end, m.end);
    }
    std::vector<ModuleInfo> modules;
    for (const auto& [path, extent] : files) {
        ModuleInfo module;
        module.path = path;
        module.name = LastComponent(path);
        module.base = extent.base;
        module.size = PeSizeOfImage(extent.base, peek);
        if (module.size == 0) {
            // An ELF's zero-initialised data follows its file mappings as anonymous memory.
            uint64_t end = extent.end;
            for (const Mapping& m : mappings) {
                if (m.start == end && m.path.empty()) {
                    end = m.end;
                    break;
                }
            }
            module.size = end - extent.base;
        }
        modules.push_back(std::move(module));
    }
    std::sort(modules.begin(), modules.end(), [](const ModuleInfo& a, const ModuleInfo& b) { return a.base < b.base; });
    return modules;
}

}  // namespace platform::linux_maps
