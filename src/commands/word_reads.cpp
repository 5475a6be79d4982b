/*
 * Reads many 4-byte words from the game's memory with few reads. ReadWords sorts word indices by
 * address, cuts them into runs that one read can cover, and reads the runs in parallel on the
 * reading threads. When a run's read fails, each of its words is read alone.
 */
#include "commands/word_reads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "commands/reading_threads.h"

namespace {

// One read covers at most this span; a gap wider than kMaxGap is cheaper as a second read.
constexpr uint64_t kMaxSpan = 0x100000;
constexpr uint64_t kMaxGap = 0x10000;

void ReadAlone(IMemoryReader& reader, WordRead& word) { word.ok = reader.ReadValue(word.address, word.value); }

}  // namespace

void ReadWords(IMemoryReader& reader, std::vector<WordRead>& words) {
    std::vector<uint32_t> order(words.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return words[a].address < words[b].address; });
    // Runs of sorted addresses that one read covers: [starts[r], starts[r + 1]).
    std::vector<size_t> starts;
    // Keeps address + 4 from overflowing: a word above this limit never extends a run.
    constexpr uint64_t kLastStart = std::numeric_limits<uint64_t>::max() - 4;
    for (size_t first = 0; first < order.size();) {
        starts.push_back(first);
        const uint64_t start = words[order[first]].address;
        size_t last = first + 1;
        while (last < order.size() && start <= kLastStart) {
            const uint64_t next = words[order[last]].address;
            // A run ends on a gap over kMaxGap or a span over kMaxSpan: words at 0x1000, 0x9000
            // and 0x30000 give runs {0x1000, 0x9000} and {0x30000}, since 0x30000 - 0x9000 =
            // 0x27000.
            if (next > kLastStart || next - start + 4 > kMaxSpan || next - words[order[last - 1]].address > kMaxGap)
                break;
            ++last;
        }
        first = last;
    }
    starts.push_back(order.size());

    // Each run is read on one of the reading threads; every entry is written by one only.
    std::atomic<size_t> nextRun{0};
    // Threads take run indices from the atomic counter, so each run is read by one thread.
    RunOnReadingThreads(starts.size() - 1, [&] {
        std::vector<uint8_t> span;
        for (size_t r; (r = nextRun++) + 1 < starts.size();) {
            const size_t first = starts[r], last = starts[r + 1];
            if (last - first == 1) {
                ReadAlone(reader, words[order[first]]);
                continue;
            }
            const uint64_t start = words[order[first]].address;
            // The span runs from the first word's start to the last word's end, at most kMaxSpan
            // bytes.
            span.resize(static_cast<size_t>(words[order[last - 1]].address + 4 - start));
            if (reader.Read(start, span.data(), span.size())) {
                for (size_t k = first; k < last; ++k) {
                    WordRead& word = words[order[k]];
                    std::memcpy(&word.value, span.data() + (word.address - start), sizeof word.value);
                    word.ok = true;
                }
            } else {
                // Reading each word alone lets readable words succeed when another part of the
                // span cannot be read.
                for (size_t k = first; k < last; ++k) ReadAlone(reader, words[order[k]]);
            }
        }
    });
}
