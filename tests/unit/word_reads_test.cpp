/*
 * Checks that the batched ReadWords and ReadQwords fill every entry exactly as one ReadValue at
 * that address would. The fake process has holes: an unreadable page, 16 unreadable bytes inside a
 * page, the ends of regions and the top of the address space. For each of 30 seeds the template
 * draws up to 2999 addresses, each entry preset to a stale value marked as read. It runs the
 * batched read, then compares each entry's ok flag, and its value where the read succeeded.
 */
#include "scan/word_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fake/fake_process.h"

namespace {

// Batched reads answer exactly as one read per address: batches that cannot be read whole
// (an unreadable page, a few unreadable bytes, the end of a region, the top of the address
// space) fall back.
template <typename T, typename ReadAll>
void ExpectSameAnswersAsOneReadPerAddress(ReadAll readAll) {
    FakeProcess game;
    game.pid = 7;
    game.AddRegion(0x10000, 0x3000);
    game.MakeUnreadable(0x11000, 0x1000);
    // Sixteen unreadable bytes in the middle of a page: a batch that spans them cannot be read
    // whole, although most words around them still read.
    game.MakeUnreadable(0x12808, 0x10);
    game.AddRegion(0x100000, 0x300000);
    game.AddRegion(0x7FFFFFFF0000, 0x10000);
    std::mt19937_64 rng(3);
    for (uint64_t a = 0x10000; a < 0x13000; a += 4) game.Write<uint32_t>(a, static_cast<uint32_t>(rng()));
    for (uint64_t a = 0x100000; a < 0x400000; a += 0x40) game.Write<uint32_t>(a + 0x10, static_cast<uint32_t>(rng()));
    FakeReader reader(game);

    // Addresses where a 4- or 8-byte word straddles a region end or the start of unreadable bytes,
    // plus zero and addresses whose word would run past 2^64.
    const std::vector<uint64_t> edges = {0x10FFC, 0x10FFE,  0x11000,   0x12000,   0x12FFC,        0x12FFE,
                                         0x13000, 0x100000, 0x3FFFFC,  0x3FFFFE,  0x400000,       0xFFFF,
                                         0,       ~0ull,    ~0ull - 3, ~0ull - 4, 0x7FFFFFFFFFFC, 0x7FFFFFFF0002};
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 pick(seed);
        std::vector<ValueRead<T>> words;
        for (int i = 0, n = int(pick() % 3000); i < n; ++i) {
            uint64_t address = 0;
            switch (pick() % 4) {
                case 0: address = edges[pick() % edges.size()]; break;
                case 1: address = 0x10000 + pick() % 0x3010; break;
                // Odd seeds spread over the whole large region and just past its end; even seeds
                // crowd into its first 0x4000 bytes, so many addresses share a batch.
                default: address = 0x100000 + pick() % (seed % 2 ? 0x300010 : 0x4000); break;
            }
            words.push_back({address, 0x5A, true});  // what an entry kept from an earlier batch holds
        }
        // Every third seed sorts the addresses, so both sorted and scattered input are checked.
        if (seed % 3 == 0)
            std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
        readAll(reader, words);
        for (const ValueRead<T>& word : words) {
            T value = 0;
            const bool ok = reader.ReadValue(word.address, value);
            ASSERT_EQ(word.ok, ok) << std::hex << word.address;
            ASSERT_TRUE(!ok || word.value == value) << std::hex << word.address;
        }
    }
}

TEST(ReadWords, SameAnswersAsOneReadPerAddress) { ExpectSameAnswersAsOneReadPerAddress<uint32_t>(ReadWords); }

TEST(ReadQwords, SameAnswersAsOneReadPerAddress) { ExpectSameAnswersAsOneReadPerAddress<uint64_t>(ReadQwords); }

}  // namespace
