#include "scan/word_reads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include "scan/reading_threads.h"

namespace {

// One read covers at most this span; a gap wider than kMaxGap is cheaper as a second read.
constexpr uint64_t kMaxSpan = 0x100000;
constexpr uint64_t kMaxGap = 0x10000;
constexpr uint64_t kPage = 0x1000;

template <typename T>
void ReadAlone(IMemoryReader& reader, ValueRead<T>& word) {
    word.ok = reader.ReadValue(word.address, word.value);
}

// The bytes of one run's read, kept from run to run and never cleared: only what was read is
// looked at.
struct SpanBytes {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0, room = 0;

    uint8_t* Resize(size_t n) {
        if (n > room) {
            bytes = std::make_unique_for_overwrite<uint8_t[]>(n);
            room = n;
        }
        size = n;
        return bytes.get();
    }
};

template <typename T>
void TakeFromSpan(ValueRead<T>& word, uint64_t start, const uint8_t* span) {
    std::memcpy(&word.value, span + (word.address - start), sizeof word.value);
    word.ok = true;
}

// Entries in address order as they are (candidate lists and chain blocks are written in
// address order: most need no sort).
struct ListedOrder {
    uint32_t operator[](size_t k) const { return static_cast<uint32_t>(k); }
};

// The entries' indexes in address order, for entries that are not in it.
template <typename T>
std::vector<uint32_t> SortedOrder(std::span<const ValueRead<T>> words) {
    std::vector<uint32_t> order(words.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return words[a].address < words[b].address; });
    return order;
}

// Runs of sorted addresses that one read covers: run r is [starts[r], starts[r + 1]).
template <typename T, typename Order>
std::vector<size_t> RunStarts(std::span<const ValueRead<T>> words, const Order& order) {
    constexpr uint64_t kSize = sizeof(T);
    constexpr uint64_t kLastStart = std::numeric_limits<uint64_t>::max() - kSize;
    std::vector<size_t> starts;
    for (size_t first = 0; first < words.size();) {
        starts.push_back(first);
        const uint64_t start = words[order[first]].address;
        // The last address whose value still fits in the span and below the top of memory.
        const uint64_t lastInSpan = start > kLastStart - (kMaxSpan - kSize) ? kLastStart : start + (kMaxSpan - kSize);
        size_t last = first + 1;
        for (uint64_t before = start; last < words.size() && start <= kLastStart; ++last) {
            const uint64_t next = words[order[last]].address;
            if (next > lastInSpan || next - before > kMaxGap) break;
            before = next;
        }
        first = last;
    }
    starts.push_back(words.size());
    return starts;
}

// The entries order[first, last) from the span read at `start` page by page, after the span
// as a whole could not be read: an address on a page that cannot be read, or across two
// pages, is read alone.
template <typename T, typename Order>
void ReadRunByPages(IMemoryReader& reader, std::span<ValueRead<T>> words, const Order& order, size_t first, size_t last,
                    uint64_t start, SpanBytes& span) {
    constexpr uint64_t kSize = sizeof(T);
    for (size_t k = first; k < last;) {
        const uint64_t page = words[order[k]].address & ~(kPage - 1);
        const uint64_t pageEnd = page + kPage < page ? UINT64_MAX : page + kPage;  // the top page
        const uint64_t from = std::max(page, start);
        const uint64_t to = std::min(pageEnd, start + span.size);
        const bool pageRead = reader.Read(from, span.bytes.get() + (from - start), static_cast<size_t>(to - from));
        for (; k < last && words[order[k]].address < to; ++k) {
            ValueRead<T>& word = words[order[k]];
            if (pageRead && word.address + kSize <= to)
                TakeFromSpan(word, start, span.bytes.get());
            else
                ReadAlone(reader, word);
        }
    }
}

template <typename T, typename Order>
void ReadValuesInOrder(IMemoryReader& reader, std::span<ValueRead<T>> words, const Order& order) {
    constexpr uint64_t kSize = sizeof(T);
    const std::vector<size_t> starts = RunStarts<T>(words, order);
    // Each run is read on one of the reading threads; every entry is written by one only.
    std::atomic<size_t> nextRun{0};
    RunOnReadingThreads(starts.size() - 1, [&] {
        SpanBytes span;
        for (size_t r; (r = nextRun++) + 1 < starts.size();) {
            const size_t first = starts[r], last = starts[r + 1];
            if (last - first == 1) {
                ReadAlone(reader, words[order[first]]);
                continue;
            }
            const uint64_t start = words[order[first]].address;
            const uint8_t* bytes = span.Resize(static_cast<size_t>(words[order[last - 1]].address + kSize - start));
            if (reader.Read(start, span.bytes.get(), span.size)) {
                for (size_t k = first; k < last; ++k) TakeFromSpan(words[order[k]], start, bytes);
            } else {
                ReadRunByPages(reader, words, order, first, last, start, span);
            }
        }
    });
}

template <typename T>
void ReadValues(IMemoryReader& reader, std::span<ValueRead<T>> words) {
    const auto byAddress = [](const ValueRead<T>& a, const ValueRead<T>& b) { return a.address < b.address; };
    if (std::is_sorted(words.begin(), words.end(), byAddress))
        ReadValuesInOrder(reader, words, ListedOrder{});
    else
        ReadValuesInOrder(reader, words, SortedOrder<T>(words));
}

}  // namespace

void ReadWords(IMemoryReader& reader, std::span<WordRead> words) { ReadValues<uint32_t>(reader, words); }

void ReadQwords(IMemoryReader& reader, std::span<QwordRead> qwords) { ReadValues<uint64_t>(reader, qwords); }
