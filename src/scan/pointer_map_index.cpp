#include "scan/pointer_map_index.h"

#include <algorithm>
#include <atomic>

#include "support/cpu_threads.h"

namespace {

// Parts of a level's pass, handed out to the cores from a counter: more than cores, so that a
// core that ends early takes another.
constexpr size_t kPartsPerCore = 16;
// Fewer cells than this are not worth a thread.
constexpr size_t kCellsPerPart = size_t{1} << 15;
// The most cells of a further map kept as leading to its target in one link (32 MiB).
constexpr size_t kMostNearTarget = size_t{1} << 22;

uint8_t LoadDepth(const uint8_t& depth) {
    return std::atomic_ref<const uint8_t>(depth).load(std::memory_order_relaxed);
}

}  // namespace

bool FirstMap::Start(const PointerMapInfo& read, uint64_t pointers, std::string& error) {
    if (pointers > kMostPointers) return (error = "qua nhieu con tro", false);
    info = read;
    lookup = RegionLookup(info.regions);
    regionPages.assign(1, 0);
    for (const MapRegion& region : info.regions)
        regionPages.push_back(regionPages.back() + (region.size >> kPageShift));
    const uint64_t pages = regionPages.back();
    pageRegion.resize(pages);
    for (size_t r = 0; r < info.regions.size(); ++r)
        std::fill(pageRegion.begin() + static_cast<ptrdiff_t>(regionPages[r]),
                  pageRegion.begin() + static_cast<ptrdiff_t>(regionPages[r + 1]), static_cast<uint32_t>(r));
    pageFirst.assign(pages + 1, 0);
    slots.resize(pointers);
    valueLow.resize(pointers);
    valueHigh.clear();
    if ((pages << kPageShift) > (uint64_t{1} << 32)) valueHigh.resize(pointers);
    depth.resize(pointers);
    return true;
}

bool FirstMap::TakeBlock(const MapBlockRead& block) {
    const std::vector<MapRegion>& regions = info.regions;
    const uint32_t count = block.header->count;
    size_t r = lookup.Find(block.cells[0]);
    uint64_t runPage = 0, run = 0;
    const auto countRun = [&] {
        if (run != 0)
            std::atomic_ref<uint32_t>(pageFirst[runPage + 1])
                .fetch_add(static_cast<uint32_t>(run), std::memory_order_relaxed);
    };
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t cell = block.cells[k];
        if (cell >= regions[r].End()) r = lookup.Find(cell);
        const uint64_t inRegion = cell - regions[r].base;
        const uint64_t page = regionPages[r] + (inRegion >> kPageShift);
        if (page != runPage) {
            countRun();
            runPage = page;
            run = 0;
        }
        ++run;
        const size_t i = block.firstPointer + k;
        slots[i] = static_cast<uint16_t>((inRegion & ((1u << kPageShift) - 1)) >> 3);
        const uint32_t vr = block.valueRegions[k];
        const uint64_t compact = (regionPages[vr] << kPageShift) + (block.values[k] - regions[vr].base);
        valueLow[i] = static_cast<uint32_t>(compact);
        if (!valueHigh.empty()) valueHigh[i] = static_cast<uint8_t>(compact >> 32);
        depth[i] = rule.Leads(block.values[k], info.target) ? 1 : kUnreached;
    }
    countRun();
    return true;
}

bool FirstMap::Load(MapBytes& bytes, const LinkRule& linkRule, size_t maxDepth, std::string& error, bool checkSums) {
    rule = linkRule;
    const MapReadSteps steps{
        [this](const PointerMapInfo& read, uint64_t pointers, std::string& e) { return Start(read, pointers, e); },
        [this](const MapBlockRead& block, std::string&) { return TakeBlock(block); }};
    if (!ReadMapBlocks(bytes, steps, error, checkSums)) return false;
    for (size_t page = 1; page < pageFirst.size(); ++page) pageFirst[page] += pageFirst[page - 1];
    Reach(std::min(maxDepth, kMostDepth));
    return true;
}

uint64_t FirstMap::Cell(size_t i) const {
    const size_t page =
        static_cast<size_t>(std::upper_bound(pageFirst.begin(), pageFirst.end(), i) - pageFirst.begin()) - 1;
    const uint32_t r = pageRegion[page];
    return info.regions[r].base + ((page - regionPages[r]) << kPageShift) + (uint64_t{slots[i]} << 3);
}

size_t FirstMap::FindCell(uint64_t address) const {
    const size_t r = lookup.Find(address);
    if (r == RegionLookup::kNone || address % 8 != 0) return kNone;
    const uint64_t inRegion = address - info.regions[r].base;
    const uint64_t page = regionPages[r] + (inRegion >> kPageShift);
    const auto slot = static_cast<uint16_t>((inRegion & ((1u << kPageShift) - 1)) >> 3);
    const auto first = slots.begin() + pageFirst[page], last = slots.begin() + pageFirst[page + 1];
    const auto at = std::lower_bound(first, last, slot);
    return at != last && *at == slot ? static_cast<size_t>(at - slots.begin()) : kNone;
}

bool FirstMap::AnyMarkedCell(uint64_t a, uint64_t b, uint8_t level) const {
    const uint64_t page = a / kSlotsPerPage;
    const auto first = slots.begin() + pageFirst[page], last = slots.begin() + pageFirst[page + 1];
    for (auto at = std::lower_bound(first, last, static_cast<uint16_t>(a % kSlotsPerPage));
         at != last && *at <= b % kSlotsPerPage; ++at)
        if (LoadDepth(depth[static_cast<size_t>(at - slots.begin())]) < level) return true;
    return false;
}

namespace {

// Whether any of the bits g1..g2 (inclusive) is set.
bool AnyBitBetween(const std::vector<uint8_t>& marked, uint64_t g1, uint64_t g2) {
    const uint64_t byte1 = g1 >> 3, byte2 = g2 >> 3;
    const unsigned from = g1 & 7, to = g2 & 7;
    if (byte1 == byte2) return ((marked[byte1] >> from) & ((2u << (to - from)) - 1)) != 0;
    if (marked[byte1] >> from) return true;
    for (uint64_t byte = byte1 + 1; byte < byte2; ++byte)
        if (marked[byte]) return true;
    return (marked[byte2] & ((2u << to) - 1)) != 0;
}

}  // namespace

bool FirstMap::AnyMarkedIn(uint64_t a, uint64_t b, uint8_t level, const LevelBits& bits) const {
    if (a > b) return false;
    const uint64_t ga = a >> kGranuleSlotsShift, gb = b >> kGranuleSlotsShift;
    const auto bit = [&](uint64_t g) { return (bits.marked[g >> 3] >> (g & 7)) & 1; };
    if (ga == gb) return bit(ga) && AnyMarkedCell(a, b, level);
    // The granules the window covers whole decide most tests from the bits alone.
    if (ga + 1 < gb && AnyBitBetween(bits.marked, ga + 1, gb - 1)) return true;
    // The granules at either end: by the highest place marked in the first, the lowest in the last.
    const uint64_t slotMask = (uint64_t{1} << kGranuleSlotsShift) - 1;
    return (bit(ga) && (bits.ranges[ga] >> 8) >= (a & slotMask)) ||
           (bit(gb) && (bits.ranges[gb] & 0xFF) <= (b & slotMask));
}

void FirstMap::AddToRanges(size_t page, uint8_t level, LevelBits& bits) const {
    for (size_t i = pageFirst[page]; i < pageFirst[page + 1]; ++i) {
        if (depth[i] != level) continue;
        const uint64_t granule = page * 8 + (slots[i] >> kGranuleSlotsShift);
        const uint32_t place = slots[i] & ((1u << kGranuleSlotsShift) - 1), had = bits.ranges[granule];
        bits.ranges[granule] = static_cast<uint16_t>(std::min(had & 0xFF, place) | std::max(had >> 8, place) << 8);
    }
}

bool FirstMap::LeadsToMarked(uint64_t compact, uint8_t level, const LevelBits& bits) const {
    const uint64_t reach = rule.maxOffset, pages = pageFirst.size() - 1;
    if (reach <= kMostPlacedReach) {
        const uint64_t lo = !rule.negative ? compact : compact >= reach ? compact - reach : ~uint64_t{0};
        const uint64_t hi = compact + reach;
        const uint64_t pageLo = lo >> kPageShift, pageHi = hi >> kPageShift;
        // Inside one region, places and addresses go together.
        bool oneRegion = lo != ~uint64_t{0} && pageHi < pages;
        for (uint64_t page = pageLo + 1; oneRegion && page <= pageHi; ++page)
            oneRegion = !((bits.regionStarts[page >> 6] >> (page & 63)) & 1);
        if (oneRegion) return AnyMarkedIn((lo + 7) >> kSlotShift, hi >> kSlotShift, level, bits);
    }
    const auto [lo, hi] = rule.LedTo(Address(compact));
    const std::vector<MapRegion>& regions = info.regions;
    for (size_t n = lookup.FirstEndingAbove(lo); n < regions.size() && regions[n].base <= hi; ++n) {
        const uint64_t from = std::max(lo, regions[n].base), to = std::min(hi, regions[n].End() - 1);
        const uint64_t start = regionPages[n] << kPageShift;
        if (AnyMarkedIn((start + (from - regions[n].base) + 7) >> kSlotShift,
                        (start + (to - regions[n].base)) >> kSlotShift, level, bits))
            return true;
    }
    return false;
}

uint64_t FirstMap::MarkLevel(uint8_t level, LevelBits& bits) const {
    const size_t pages = pageFirst.size() - 1;
    const size_t parts = std::clamp<size_t>(size() / kCellsPerPart, 1, CpuThreads() * kPartsPerCore);
    // Parts of about as many cells each, cut between pages: a page's cells are one part's.
    std::vector<size_t> cuts = {0};
    for (size_t part = 1; part < parts; ++part) {
        const auto at = std::lower_bound(pageFirst.begin(), pageFirst.end() - 1, size() * part / parts);
        cuts.push_back(std::max(cuts.back(), static_cast<size_t>(at - pageFirst.begin())));
    }
    cuts.push_back(pages);
    std::atomic<size_t> nextPart{0};
    std::atomic<uint64_t> marked{0};
    RunOnCpuThreads(parts, [&] {
        uint64_t mine = 0;
        for (size_t part; (part = nextPart.fetch_add(1)) < parts;)
            for (size_t page = cuts[part]; page < cuts[part + 1]; ++page) {
                uint8_t granules = 0;
                for (size_t i = pageFirst[page]; i < pageFirst[page + 1]; ++i) {
                    if (LoadDepth(depth[i]) != kUnreached || !LeadsToMarked(CompactValue(i), level, bits)) continue;
                    std::atomic_ref<uint8_t>(depth[i]).store(level, std::memory_order_relaxed);
                    granules |= static_cast<uint8_t>(1u << (slots[i] >> kGranuleSlotsShift));
                    ++mine;
                }
                bits.fresh[page] = granules;
            }
        marked += mine;
    });
    // The level's cells join the bits once the pass is over, part by part as before.
    nextPart = 0;
    RunOnCpuThreads(parts, [&] {
        for (size_t part; (part = nextPart.fetch_add(1)) < parts;)
            for (size_t page = cuts[part]; page < cuts[part + 1]; ++page)
                if (bits.fresh[page] != 0) {
                    bits.marked[page] |= bits.fresh[page];
                    AddToRanges(page, level, bits);
                }
    });
    return marked;
}

void FirstMap::Reach(size_t maxDepth) {
    perDepth.assign(maxDepth + 1, 0);
    if (maxDepth == 0) return;
    const size_t pages = pageFirst.size() - 1;
    LevelBits bits;
    bits.marked.assign(pages, 0);
    bits.fresh.assign(pages, 0);
    bits.ranges.assign(pages * 8, 0x00FF);
    bits.regionStarts.assign(pages / 64 + 1, 0);
    for (size_t r = 0; r < info.regions.size(); ++r)
        bits.regionStarts[regionPages[r] >> 6] |= uint64_t{1} << (regionPages[r] & 63);
    for (size_t page = 0; page < pages; ++page)
        for (size_t i = pageFirst[page]; i < pageFirst[page + 1]; ++i)
            if (depth[i] == 1) {
                bits.marked[page] |= static_cast<uint8_t>(1u << (slots[i] >> kGranuleSlotsShift));
                ++perDepth[1];
            }
    for (size_t page = 0; page < pages; ++page)
        if (bits.marked[page] != 0) AddToRanges(page, 1, bits);
    for (size_t level = 2; level <= maxDepth && perDepth[level - 1] != 0; ++level)
        perDepth[level] = MarkLevel(static_cast<uint8_t>(level), bits);
}

bool FurtherMap::TakeBlock(const MapBlockRead& block) {
    const uint32_t count = block.header->count;
    const size_t n = MapStretches(count);
    std::vector<Stretch> mine(n);
    for (size_t k = 0; k < n; ++k) {
        const MapStretchStart& start = block.stretches[k];
        Stretch& s = mine[k];
        s.cell = start.cell;
        s.value = start.value;
        s.bit = block.payloadAt * 8 + start.bit;
        s.end = k + 1 < n ? (block.payloadAt * 8 + block.stretches[k + 1].bit + 7) / 8
                          : block.payloadAt + block.header->payloadBytes;
        s.count = std::min<uint32_t>(kMapStretch, count - static_cast<uint32_t>(k) * kMapStretch);
        s.block = static_cast<uint32_t>(block.block);
    }
    std::vector<uint64_t> near;
    for (uint32_t k = 0; k < count; ++k)
        if (rule.Leads(block.values[k], info.target)) near.push_back(block.cells[k]);
    const std::lock_guard<std::mutex> lock(taking);
    if (headers.size() <= block.block) headers.resize(block.block + 1);
    headers[block.block] = *block.header;
    stretches.insert(stretches.end(), mine.begin(), mine.end());
    nearTargetCount += near.size();
    if (nearTargetKept && nearTarget.size() + near.size() > kMostNearTarget) {
        nearTargetKept = false;
        nearTarget = {};
    }
    if (nearTargetKept) nearTarget.insert(nearTarget.end(), near.begin(), near.end());
    return true;
}

bool FurtherMap::Load(std::unique_ptr<MapBytes> source, const LinkRule& linkRule, std::string& error, bool checkSums) {
    rule = linkRule;
    bytes = std::move(source);
    const MapReadSteps steps{[this](const PointerMapInfo& read, uint64_t count, std::string&) {
                                 info = read;
                                 pointers = count;
                                 return true;
                             },
                             [this](const MapBlockRead& block, std::string&) { return TakeBlock(block); }};
    if (!ReadMapBlocks(*bytes, steps, error, checkSums)) return false;
    std::sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) { return a.cell < b.cell; });
    std::sort(nearTarget.begin(), nearTarget.end());
    return true;
}

bool FurtherMap::DecodeStretch(size_t s, CachedStretch& into) const {
    const Stretch& stretch = stretches[s];
    const uint64_t from = stretch.bit / 8;
    std::vector<uint8_t> buffer(static_cast<size_t>(stretch.end - from) + kMapPayloadPadding, 0);
    std::string error;
    if (!bytes->Read(from, buffer.data(), buffer.size() - kMapPayloadPadding)) {
        failure = "khong doc lai duoc file";
        return false;
    }
    if (!DecodeMapStretch(headers[stretch.block], {stretch.cell, stretch.value, stretch.bit}, buffer.data(),
                          buffer.size() - kMapPayloadPadding, stretch.count, into.cells, into.values, error)) {
        failure = "khoi " + std::to_string(stretch.block + 1) + " doc lai khac luc dau: " + error;
        return false;
    }
    into.count = stretch.count;
    into.stretch = s;
    return true;
}

bool FurtherMap::Find(uint64_t address, uint64_t& value) const {
    const auto after = std::upper_bound(stretches.begin(), stretches.end(), address,
                                        [](uint64_t a, const Stretch& s) { return a < s.cell; });
    if (after == stretches.begin()) return false;
    const auto s = static_cast<size_t>(after - stretches.begin()) - 1;
    const std::lock_guard<std::mutex> lock(reading);
    if (!failure.empty()) return false;
    if (cache.empty()) cache.resize(kCachedStretches);
    CachedStretch& cached = cache[s % kCachedStretches];
    if (cached.stretch != s && !DecodeStretch(s, cached)) {
        cached.stretch = ~size_t{0};
        return false;
    }
    const uint64_t* at = std::lower_bound(cached.cells, cached.cells + cached.count, address);
    if (at == cached.cells + cached.count || *at != address) return false;
    value = cached.values[at - cached.cells];
    return true;
}

bool FurtherMap::MayReach(uint64_t value, size_t links) const {
    if (links >= 3 || rule.Leads(value, info.target)) return true;
    if (links < 2) return false;
    if (!nearTargetKept) return true;
    const auto [lo, hi] = rule.LedTo(value);
    const auto at = std::lower_bound(nearTarget.begin(), nearTarget.end(), lo);
    return at != nearTarget.end() && *at <= hi;
}

bool FurtherMap::Failed(std::string& why) const {
    const std::lock_guard<std::mutex> lock(reading);
    why = failure;
    return !failure.empty();
}
