#include "commands/word_reads.h"

#include <algorithm>
#include <cstring>
#include <limits>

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
    std::vector<uint8_t> span;
    constexpr uint64_t kLastStart = std::numeric_limits<uint64_t>::max() - 4;
    for (size_t first = 0; first < order.size();) {
        const uint64_t start = words[order[first]].address;
        size_t last = first + 1;
        while (last < order.size()) {
            const uint64_t next = words[order[last]].address;
            if (next > kLastStart || next - start + 4 > kMaxSpan || next - words[order[last - 1]].address > kMaxGap)
                break;
            ++last;
        }
        if (last - first == 1 || start > kLastStart) {
            ReadAlone(reader, words[order[first]]);
            first = last;
            continue;
        }
        const uint64_t length = words[order[last - 1]].address + 4 - start;
        span.resize(static_cast<size_t>(length));
        if (reader.Read(start, span.data(), span.size())) {
            for (size_t k = first; k < last; ++k) {
                WordRead& word = words[order[k]];
                std::memcpy(&word.value, span.data() + (word.address - start), sizeof word.value);
                word.ok = true;
            }
        } else {
            for (size_t k = first; k < last; ++k) ReadAlone(reader, words[order[k]]);
        }
        first = last;
    }
}
