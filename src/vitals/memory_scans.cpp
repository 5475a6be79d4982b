#include "vitals/memory_scans.h"

#include <algorithm>

#include "core/byte_load.h"
#include "scan/memory_sweep.h"
#include "scan/word_search.h"
#include "vitals/life_match.h"
#include "vitals/nearby_memory.h"

namespace vitals_fingerprint {

namespace {

// Chunks overlap by the most any match needs: a life component by 16 bytes (a word of the
// ES maximum gives starts up to 16 bytes below it), a pair by 8. A chunk that fails is
// covered again in 4 KiB pieces, each looked at on its own.
constexpr ChunkLayout kHeapChunks{kSweepChunk, 16, 16};
constexpr ChunkLayout kPairChunks{kSweepChunk, 8, 8};

void Add(ScanStats* stats, uint64_t ScanStats::*counter, uint64_t n = 1) {
    if (stats) stats->*counter += n;
}

// The sweep both scans run, counting in sweep order the regions, the chunks and pieces read
// and the chunks that failed. onBytes(part) sees what the filter found in each chunk or
// piece read; false ends the sweep.
template <typename OnBytes>
void CountedSweep(IMemoryReader& reader, const ChunkLayout& layout, const SweepPipeline::Filter& filter,
                  ScanStats* stats, OnBytes&& onBytes) {
    SweepEveryRead(
        reader, layout, ChunkFallback::Pieces, filter,
        [&](const RegionInfo&) {
            Add(stats, &ScanStats::regions);
            return true;
        },
        [&](const ChunkMatches& part) {
            const bool read = part.read != ChunkRead::Failed;
            Add(stats, read ? &ScanStats::chunkOk : &ScanStats::chunkFail);
            return !read || onBytes(part);
        });
}

// Hits arrive in address order give or take a few bytes (chunks overlap by 16 bytes, a
// word yields starts up to 16 bytes below it), so a repeat sits near the end of the list
// and the search from the back stops once the addresses are well below.
constexpr uint64_t kOrderSlack = 64;

template <typename Hit>
bool Listed(const std::vector<Hit>& hits, uint64_t address) {
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        if (it->address == address) return true;
        if (it->address + kOrderSlack < address) return false;
    }
    return false;
}

// What the reading thread of ScanHeap found in one chunk or piece: its word hits, the
// candidate starts tried and the life components matched, in the order found.
struct HeapFinds {
    uint64_t wordHits = 0;
    uint64_t candidates = 0;
    std::vector<LifeMatch> matches;
};

// The best maxHits matches so far; a better one found later takes the place of the worst.
void Keep(std::vector<LifeMatch>& hits, uint64_t maxHits, const LifeMatch& match) {
    if (hits.size() < maxHits) {
        hits.push_back(match);
        return;
    }
    size_t worst = hits.size() - 1;  // the latest found of the lowest score goes first
    for (size_t i = hits.size(); i-- > 0;)
        if (hits[i].score < hits[worst].score) worst = i;
    if (match.score <= hits[worst].score) return;
    hits.erase(hits.begin() + static_cast<std::ptrdiff_t>(worst));
    hits.push_back(match);
}

}  // namespace

std::vector<LifeMatch> ScanHeap(IMemoryReader& reader, const Expected& expected, uint64_t maxHits, ScanStats* stats) {
    std::vector<LifeMatch> hits;
    if (!expected.HasAnyPool() || expected.maxEs == 0 || maxHits == 0) return hits;
    const uint32_t wanted = expected.maxEs;
    const WordSearch& search = BestWordSearch();
    // The matcher runs on the reading threads, its reads served from the bytes in hand; each
    // chunk or piece gets a view of its own.
    const auto match = [&](uint64_t address, const uint8_t* data, size_t n, ChunkMatches& out) {
        HeapFinds& finds = out.Records<HeapFinds>();
        finds.wordHits = finds.candidates = 0;
        finds.matches.clear();
        NearbyMemory memory(reader);
        memory.Know(address, data, n);
        ForEachMatch(
            n, [&](size_t from, MatchBatch& batch) { return search.equalWords(data, n, from, wanted, batch); },
            [&](size_t i) {
                ++finds.wordHits;
                const uint64_t x = address + i;
                const uint64_t starts[3] = {x < 16 ? 0 : x - 16, x < 12 ? 0 : x - 12, x};
                for (uint64_t start : starts) {
                    if (start == 0) continue;
                    ++finds.candidates;
                    LifeMatch found;
                    if (MatchLifeAt(memory, start, expected, found)) finds.matches.push_back(found);
                }
            });
        return finds.wordHits != 0;
    };
    // The whole of memory is looked at and the best maxHits matches kept: the first maxHits
    // found would be those at the lowest addresses, whatever their score.
    const ProgressLine progress = SweepProgress(reader, [&] { return hits.size(); });
    CountedSweep(reader, kHeapChunks, match, stats, [&](const ChunkMatches& part) {
        const HeapFinds& finds = part.Records<HeapFinds>();
        Add(stats, &ScanStats::wordHits, finds.wordHits);
        Add(stats, &ScanStats::candidates, finds.candidates);
        for (const LifeMatch& found : finds.matches)
            if (!Listed(hits, found.address)) Keep(hits, maxHits, found);
        return true;
    });

    std::stable_sort(hits.begin(), hits.end(),
                     [](const LifeMatch& a, const LifeMatch& b) { return a.score > b.score; });
    return hits;
}

std::vector<PairHit> ScanCurMaxPair(IMemoryReader& reader, uint32_t cur, uint32_t max, uint64_t maxHits,
                                    ScanStats* stats) {
    std::vector<PairHit> hits;
    if (max == 0 || maxHits == 0) return hits;
    const bool anyCur = cur == 0xFFFFFFFF;
    const uint32_t limit = static_cast<uint32_t>(max * 2u);
    const auto full = [&] { return hits.size() >= maxHits; };

    const WordSearch& search = BestWordSearch();
    // On the reading threads: every pair whose maximum equals `max` (the words equal to it
    // from the second on, the pair starting 4 bytes below), with its current value.
    const auto findPairs = [&](uint64_t, const uint8_t* data, size_t n, ChunkMatches& out) {
        if (n < 8) return false;
        out.Reserve(n / 4);
        ForEachMatch(
            n - 4, [&](size_t from, MatchBatch& batch) { return search.equalWords(data + 4, n - 4, from, max, batch); },
            [&](size_t i) { out.Add(i, LoadAt<uint32_t>(data, i)); });
        return out.count != 0;
    };
    // In sweep order: the current rule, the repeats in the overlap, and the stop once the
    // list is full, counting nothing after the pair that filled it.
    const ProgressLine progress = SweepProgress(reader, [&] { return hits.size(); });
    CountedSweep(reader, kPairChunks, findPairs, stats, [&](const ChunkMatches& part) {
        for (size_t k = 0; k < part.count; ++k) {
            if (full()) return false;
            Add(stats, &ScanStats::wordHits);
            const uint32_t c = static_cast<uint32_t>(part.values[k]);
            const uint64_t address = part.address + part.offsets[k];
            if ((anyCur ? c > limit : c != cur) || Listed(hits, address)) continue;
            hits.push_back({address, c, max});
        }
        return !full();
    });
    return hits;
}

}  // namespace vitals_fingerprint
