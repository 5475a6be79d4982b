#include "vitals/memory_scans.h"

#include <algorithm>

#include "core/little_endian.h"
#include "scan/word_search.h"
#include "vitals/life_match.h"
#include "vitals/nearby_memory.h"

namespace vitals_fingerprint {

namespace {

constexpr uint64_t kChunk = 0x100000;
constexpr uint64_t kPiece = 0x1000;

void Count(ScanStats* stats, uint64_t ScanStats::*counter) {
    if (stats) ++(stats->*counter);
}

// The region walk both sweeps share: chunks of 1 MiB overlapping by `overlap` bytes, read
// into one reused buffer; a chunk that fails is covered again in 4 KiB pieces.
// scan(address, data, length) looks at what was read; full() ends the walk.
template <typename Scan, typename Full>
void SweepReadable(IMemoryReader& reader, uint64_t overlap, ScanStats* stats, Scan&& scan, Full&& full) {
    std::vector<uint8_t> buf(kChunk);
    uint8_t small[kPiece];
    reader.ForEachReadableRegion([&](uint64_t base, uint64_t size) {
        if (full()) return false;
        Count(stats, &ScanStats::regions);
        for (uint64_t c = 0; c + overlap <= size; c += kChunk - overlap) {
            const uint64_t n = std::min(kChunk, size - c);
            if (reader.Read(base + c, buf.data(), static_cast<size_t>(n))) {
                Count(stats, &ScanStats::chunkOk);
                scan(base + c, buf.data(), static_cast<size_t>(n));
            } else {
                Count(stats, &ScanStats::chunkFail);
                for (uint64_t p = 0; p < n; p += kPiece) {
                    const uint64_t m = std::min(kPiece, n - p);
                    if (!reader.Read(base + c + p, small, static_cast<size_t>(m))) continue;
                    Count(stats, &ScanStats::chunkOk);
                    scan(base + c + p, small, static_cast<size_t>(m));
                    if (full()) return false;
                }
            }
            if (full()) return false;
        }
        return true;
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

}  // namespace

std::vector<LifeMatch> ScanHeap(IMemoryReader& reader, const Expected& expected, uint64_t maxHits,
                                ScanStats* stats) {
    std::vector<LifeMatch> hits;
    if (!expected.HasAnyPool() || expected.maxEs == 0) return hits;
    // The whole of memory is looked at and the best maxHits matches kept: the first maxHits
    // found would be those at the lowest addresses, whatever their score.
    const auto none = [&] { return maxHits == 0; };
    const auto keep = [&](const LifeMatch& match) {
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
    };
    NearbyMemory memory(reader);
    const uint32_t wanted = expected.maxEs;
    const WordSearch& search = BestWordSearch();

    const auto scan = [&](uint64_t b, const uint8_t* data, size_t n) {
        memory.Know(b, data, n);
        ForEachMatch(n, [&](size_t from, MatchBatch& batch) { return search.equalWords(data, n, from, wanted, batch); },
                     [&](size_t i) {
            Count(stats, &ScanStats::wordHits);
            const uint64_t x = b + i;
            const uint64_t starts[3] = {x < 16 ? 0 : x - 16, x < 12 ? 0 : x - 12, x};
            for (uint64_t start : starts) {
                if (start == 0) continue;
                Count(stats, &ScanStats::candidates);
                LifeMatch match;
                if (MatchLifeAt(memory, start, expected, match) && !Listed(hits, match.address)) keep(match);
            }
        });
    };
    SweepReadable(reader, 16, stats, scan, none);

    std::stable_sort(hits.begin(), hits.end(),
                     [](const LifeMatch& a, const LifeMatch& b) { return a.score > b.score; });
    return hits;
}

std::vector<PairHit> ScanCurMaxPair(IMemoryReader& reader, uint32_t cur, uint32_t max,
                                    uint64_t maxHits, ScanStats* stats) {
    std::vector<PairHit> hits;
    if (max == 0) return hits;
    const bool anyCur = cur == 0xFFFFFFFF;
    const uint32_t limit = static_cast<uint32_t>(max * 2u);
    const auto full = [&] { return hits.size() >= maxHits; };

    const WordSearch& search = BestWordSearch();
    const auto scan = [&](uint64_t b, const uint8_t* data, size_t n) {
        if (n < 8 || full()) return;
        // Pairs at i with the maximum at i + 4: the words equal to it from the second on.
        const uint8_t* maxima = data + 4;
        MatchBatch batch;
        for (size_t at = 0; at < n - 4;) {
            batch.count = 0;
            at = search.equalWords(maxima, n - 4, at, max, batch);
            for (size_t k = 0; k < batch.count; ++k) {
                if (full()) return;
                const size_t i = batch.offsets[k];
                Count(stats, &ScanStats::wordHits);
                const uint32_t c = LoadLittleEndian<uint32_t>(data, i);
                if (anyCur ? c > limit : c != cur) continue;
                if (Listed(hits, b + i)) continue;
                hits.push_back({b + i, c, max});
            }
        }
    };
    SweepReadable(reader, 8, stats, scan, full);
    return hits;
}

}  // namespace vitals_fingerprint
