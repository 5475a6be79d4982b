#include "scan/class_census.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/byte_load.h"
#include "core/regions.h"
#include "scan/memory_sweep.h"
#include "scan/pointer_pass.h"
#include "scan/window_table.h"
#include "scan/word_search.h"

namespace {

constexpr uint64_t kCellSize = 8;
// Image chunks overlap by a locator, so that each lies whole in one of them.
constexpr ChunkLayout kImageChunks{kSweepChunk, kLocatorSize, kCellSize};
// A chunk with a page that does not read is read again page by page: an object on a page
// that reads is never left out.
constexpr ChunkReading kCoverFailedChunks{ChunkFallback::Pages, false};

// The modules' images as address spans, ascending; images that overlap are merged, images
// side by side are not (each is read in chunks of its own).
std::vector<AddressWindow> ImageSpans(const std::vector<ModuleInfo>& modules) {
    std::vector<AddressWindow> spans;
    for (const ModuleInfo& m : modules)
        if (m.size != 0) spans.push_back({m.base, m.base + m.size});
    std::sort(spans.begin(), spans.end(), [](const AddressWindow& a, const AddressWindow& b) { return a.lo < b.lo; });
    std::vector<AddressWindow> merged;
    for (const AddressWindow& s : spans) {
        if (!merged.empty() && s.lo < merged.back().hi)
            merged.back().hi = std::max(merged.back().hi, s.hi);
        else
            merged.push_back(s);
    }
    return merged;
}

// The sweep's regions cut at the images' edges: onPart(base, size) for the parts inside an
// image (`inside`) or for those outside every image.
void ForEachPart(IMemoryReader& reader, const std::vector<AddressWindow>& images, bool inside,
                 const std::function<bool(uint64_t base, uint64_t size)>& onPart) {
    ForEachSweepRegion(reader, [&](const RegionInfo& region) {
        uint64_t at = region.baseAddress;
        const uint64_t end = region.baseAddress + region.regionSize;
        auto image = std::upper_bound(images.begin(), images.end(), at,
                                      [](uint64_t a, const AddressWindow& w) { return a < w.hi; });
        while (at < end) {
            const bool inImage = image != images.end() && image->lo <= at;
            const uint64_t partEnd =
                inImage ? std::min(end, image->hi) : (image != images.end() ? std::min(end, image->lo) : end);
            if (inImage == inside && !onPart(at, partEnd - at)) return false;
            at = partEnd;
            if (inImage) ++image;
        }
        return true;
    });
}

// What an image chunk holds: the locators that hold together, and (as the chunk's offsets
// and values) the cells pointing into an image.
struct ImageFinds {
    std::vector<uint64_t> locators;
};

// Locators of the chunk at `address`, each checked against the image that holds it.
void FindLocators(const WordSearch& search, const RttiDecoder& decoder, uint64_t address, const uint8_t* data,
                  size_t length, std::vector<uint64_t>& mask, std::vector<uint64_t>& out) {
    out.clear();
    mask.resize(WordMaskSize(length));
    if (!search.equalWordMask(data, length, kLocatorSignature, mask.data())) return;
    for (size_t w = 0; w < mask.size(); ++w)
        for (uint64_t bits = mask[w]; bits; bits &= bits - 1) {
            const size_t at = 4 * (64 * w + static_cast<size_t>(__builtin_ctzll(bits)));
            const ModuleInfo* module = decoder.ModuleHolding(address + at);
            if (at + kLocatorSize > length || !module) continue;
            const uint64_t rva = address + at - module->base;
            if (module->size - rva >= kLocatorSize &&
                LocatorHoldsTogether(LocatorFromBytes(data + at), rva, module->size))
                out.push_back(address + at);
        }
}

// Appends `value` in ascending order, leaving out those already at the end (a seam's overlap
// shows them twice).
void AppendAscending(std::vector<uint64_t>& list, uint64_t value) {
    if (list.empty() || value > list.back()) list.push_back(value);
}

struct ImageSurvey {
    std::vector<uint64_t> locators;
    std::vector<PointerHit> cells;  // ascending by cell
};

ImageSurvey SurveyImages(IMemoryReader& reader, const RttiDecoder& decoder, const std::vector<AddressWindow>& images) {
    const WordSearch& search = BestWordSearch();
    const WindowTable inImage(MakeWindowSet(images));
    ImageSurvey survey;
    SweepPipeline::Run(
        [&](SweepPipeline::ChunkLister& lister) {
            ForEachPart(reader, images, true,
                        [&](uint64_t base, uint64_t size) { return lister.Region(reader, base, size, kImageChunks); });
        },
        [&](uint64_t address, const uint8_t* data, size_t length, ChunkMatches& out) {
            ImageFinds& finds = out.Records<ImageFinds>();
            FindLocators(search, decoder, address, data, length, out.mask, finds.locators);
            out.Reserve(length / kCellSize);
            out.count = CellsInside(search, inImage, data, length, out);
            return out.count != 0 || !finds.locators.empty();
        },
        [&](const ChunkMatches* part, const RegionInfo&) {
            if (!part) return true;
            for (uint64_t locator : part->Records<ImageFinds>().locators) AppendAscending(survey.locators, locator);
            for (size_t k = 0; k < part->count; ++k) {
                const PointerHit hit{part->address + part->offsets[k], part->values[k]};
                if (survey.cells.empty() || hit.cell > survey.cells.back().cell) survey.cells.push_back(hit);
            }
            return true;
        },
        kCoverFailedChunks);
    return survey;
}

bool Listed(const std::vector<uint64_t>& sorted, uint64_t value) {
    return std::binary_search(sorted.begin(), sorted.end(), value);
}

// The vtables of objects (offset 0 in their object) and their classes, sorted.
struct KnownVtables {
    std::vector<uint64_t> sorted;
    std::unordered_map<uint64_t, const VtableClass*> classOf;
};

// A vtable lies just past a cell of its own image pointing at one of its locators.
KnownVtables VtablesOfSurvey(const ImageSurvey& survey, RttiDecoder& decoder) {
    KnownVtables known;
    for (const PointerHit& hit : survey.cells) {
        if (!Listed(survey.locators, hit.value) || decoder.ModuleHolding(hit.cell) != decoder.ModuleHolding(hit.value))
            continue;
        const VtableClass* cls = decoder.ClassOf(hit.cell + kCellSize);
        if (!cls || cls->offset != 0) continue;
        known.sorted.push_back(cls->vtable);
        known.classOf.emplace(cls->vtable, cls);
    }
    std::sort(known.sorted.begin(), known.sorted.end());
    known.sorted.erase(std::unique(known.sorted.begin(), known.sorted.end()), known.sorted.end());
    return known;
}

// One window per module around its vtables: the bound test rejects nearly every value.
std::vector<AddressWindow> VtableSpans(const std::vector<uint64_t>& vtables, RttiDecoder& decoder) {
    std::vector<AddressWindow> spans;
    for (uint64_t v : vtables) {
        const ModuleInfo* m = decoder.ModuleHolding(v);
        if (!spans.empty() && decoder.ModuleHolding(spans.back().lo) == m)
            spans.back().hi = v + 1;
        else
            spans.push_back({v, v + 1});
    }
    return spans;
}

// The cells outside the images that hold a known vtable, a chunk at a time in address order.
void SweepOutsideImages(IMemoryReader& reader, const std::vector<AddressWindow>& images, RttiDecoder& decoder,
                        const KnownVtables& known, const std::function<void(const ChunkMatches&)>& onMatches) {
    const WindowTable vtableWindows(MakeWindowSet(VtableSpans(known.sorted, decoder)));
    const WordSearch& search = BestWordSearch();
    SweepPipeline::Run(
        [&](SweepPipeline::ChunkLister& lister) {
            ForEachPart(reader, images, false,
                        [&](uint64_t base, uint64_t size) { return lister.Region(reader, base, size, kCellSize); });
        },
        [&](uint64_t, const uint8_t* data, size_t length, ChunkMatches& out) {
            out.Reserve(length / kCellSize);
            const size_t near = CellsInside(search, vtableWindows, data, length, out);
            size_t kept = 0;
            for (size_t k = 0; k < near; ++k)
                if (Listed(known.sorted, out.values[k])) {
                    out.offsets[kept] = out.offsets[k];
                    out.values[kept++] = out.values[k];
                }
            out.count = kept;
            return kept != 0;
        },
        [&](const ChunkMatches* part, const RegionInfo&) {
            if (part) onMatches(*part);
            return true;
        },
        kCoverFailedChunks);
}

}  // namespace

CensusFigures FindClassedObjects(IMemoryReader& reader, RttiDecoder& decoder,
                                 const std::function<void(uint64_t, const VtableClass&)>& onObject) {
    const std::vector<AddressWindow> images = ImageSpans(decoder.Modules());
    uint64_t found = 0;
    const ProgressLine progress = SweepProgress(reader, [&] { return found; });
    ImageSurvey survey = SurveyImages(reader, decoder, images);
    const KnownVtables known = VtablesOfSurvey(survey, decoder);
    CensusFigures figures;
    figures.locators = survey.locators.size();
    figures.vtables = known.sorted.size();

    // The objects inside the images are known already; the rest of memory is swept for the
    // vtables' values, the cells of both handed on in address order.
    std::vector<PointerHit> imageObjects;
    for (const PointerHit& hit : survey.cells)
        if (Listed(known.sorted, hit.value)) imageObjects.push_back(hit);
    survey = ImageSurvey{};
    size_t nextImageObject = 0;
    const auto emitImageObjectsBelow = [&](uint64_t address) {
        for (; nextImageObject < imageObjects.size() && imageObjects[nextImageObject].cell < address;
             ++nextImageObject) {
            ++found;
            onObject(imageObjects[nextImageObject].cell, *known.classOf.at(imageObjects[nextImageObject].value));
        }
    };
    if (!known.sorted.empty())
        SweepOutsideImages(reader, images, decoder, known, [&](const ChunkMatches& part) {
            emitImageObjectsBelow(part.address);
            for (size_t k = 0; k < part.count; ++k) {
                ++found;
                onObject(part.address + part.offsets[k], *known.classOf.at(part.values[k]));
            }
        });
    emitImageObjectsBelow(UINT64_MAX);
    return figures;
}
