#include "labels/code_references.h"

#include <algorithm>

#include "core/byte_load.h"
#include "core/byte_pattern.h"

namespace {

constexpr uint32_t kExecutableSection = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE
constexpr uint32_t kCodeSection = 0x20;              // IMAGE_SCN_CNT_CODE
constexpr uint8_t kSubsetOpcodes[] = {0x8B, 0x89, 0x8D, 0x3B, 0x39};

bool IsRipModRm(uint8_t modrm) { return (modrm & 0xC7) == 0x05; }
bool IsRexW(uint8_t byte) { return (byte & 0xF8) == 0x48; }
bool IsSubsetOpcode(uint8_t byte) {
    return std::find(std::begin(kSubsetOpcodes), std::end(kSubsetOpcodes), byte) != std::end(kSubsetOpcodes);
}

}  // namespace

ModuleImage ReadModuleImage(IMemoryReader& reader, const ModuleInfo& module) {
    ModuleImage image;
    image.base = module.base;
    image.bytes.assign(static_cast<size_t>(module.size), 0);
    for (uint64_t offset = 0; offset < module.size; offset += kModuleScanChunk) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kModuleScanChunk, module.size - offset));
        if (!reader.Read(module.base + offset, image.bytes.data() + offset, n))
            std::fill_n(image.bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, uint8_t{0});
    }
    return image;
}

std::vector<std::pair<uint64_t, uint64_t>> ExecutableRanges(const PeHeaders& headers, uint64_t moduleSize) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const PeSection& section : headers.sections) {
        if ((section.characteristics & (kExecutableSection | kCodeSection)) == 0) continue;
        const uint64_t begin = std::min<uint64_t>(section.virtualAddress, moduleSize);
        const uint64_t end = std::min<uint64_t>(begin + section.virtualSize, moduleSize);
        if (begin < end) ranges.emplace_back(begin, end);
    }
    return ranges;
}

size_t SubsetDisplacementAt(const uint8_t* bytes, size_t available) {
    if (available >= 7 && IsRexW(bytes[0]) && IsSubsetOpcode(bytes[1]) && IsRipModRm(bytes[2])) return 3;
    if (available >= 6 && IsSubsetOpcode(bytes[0]) && IsRipModRm(bytes[1])) return 2;
    return 0;
}

std::vector<CellReference> FindCellReferences(const ModuleImage& image,
                                              const std::vector<std::pair<uint64_t, uint64_t>>& ranges,
                                              const std::vector<uint64_t>& cells) {
    std::vector<uint64_t> sorted = cells;
    std::sort(sorted.begin(), sorted.end());
    std::vector<CellReference> found;
    const uint8_t* bytes = image.bytes.data();
    for (const auto& [begin, end] : ranges) {
        for (uint64_t at = std::max<uint64_t>(begin, 1); at + 4 <= end; ++at) {
            if (!IsRipModRm(bytes[at - 1])) continue;
            const auto displacement = static_cast<int64_t>(LoadAt<int32_t>(bytes, at));
            const uint64_t cell = image.base + at + 4 + static_cast<uint64_t>(displacement);
            if (!std::binary_search(sorted.begin(), sorted.end(), cell)) continue;
            CellReference reference;
            reference.displacement = image.base + at;
            reference.cell = cell;
            // The opcode sits right before the ModRM; a REX.W before it belongs to it. Two
            // bytes before the ModRM stand for a form outside the subset.
            const uint64_t start = at >= 3 && IsRexW(bytes[at - 3]) ? at - 3 : at - std::min<uint64_t>(at, 2);
            reference.instruction = image.base + start;
            reference.supported = at >= 2 && SubsetDisplacementAt(bytes + start, end - start) == at - start;
            found.push_back(reference);
        }
    }
    return found;
}
