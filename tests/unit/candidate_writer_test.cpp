/*
 * Checks that CandidateOutput's writer formats lines exactly as printf would: uppercase hex
 * addresses without leading zeros, optionally followed by eight-digit bits. It also checks that
 * Commit puts the lines into the file and that Count equals the number of lines added. The
 * expected text is built alongside with snprintf from the same values.
 */
#include "support/candidate_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "fake/test_support.h"

namespace {

class CandidateWriterTest : public FakeMachineTest {};

// Lines as printf writes them, for addresses whose upper half changes from line to line,
// stays for a stretch, or is zero, and for every digit count.
TEST_F(CandidateWriterTest, LinesAsPrintfWritesThem) {
    std::vector<uint64_t> addresses = {0,
                                       1,
                                       0xF,
                                       0x10,
                                       0xFFFF,
                                       0x10000,
                                       0xFFFFFFFF,
                                       0x100000000,
                                       0x7FFB21938B08,
                                       0x7FFB21938B0C,
                                       0x1A2B3C40,
                                       0xFFFFFFFFFFFFFFFF,
                                       0x8000000000000000,
                                       5};
    for (int shift = 0; shift < 64; ++shift) addresses.push_back(uint64_t{1} << shift);
    std::mt19937_64 rng(5);
    for (int i = 0; i < 3000; ++i)
        addresses.push_back(i % 3 ? rng() >> (rng() % 64) : 0x7FFB00000000 + (rng() & 0xFFFFFFF));
    CandidateOutput output(exeDir / "list.txt");
    std::string expected;
    char line[64];
    for (size_t i = 0; i < addresses.size(); ++i) {
        const auto bits = static_cast<uint32_t>(rng() >> (i % 33));
        // Odd indices write a bare address and even ones an address with bits, so the two line
        // forms alternate throughout the file.
        if (i % 2) {
            output.Writer().AddAddress(addresses[i]);
            std::snprintf(line, sizeof line, "%llX\n", static_cast<unsigned long long>(addresses[i]));
        } else {
            output.Writer().AddAddressAndBits(addresses[i], bits);
            std::snprintf(line, sizeof line, "%llX %08X\n", static_cast<unsigned long long>(addresses[i]), bits);
        }
        expected += line;
    }
    uint32_t error = 0;
    ASSERT_TRUE(output.Commit(error));
    EXPECT_EQ(output.Writer().Count(), addresses.size());
    EXPECT_EQ(ReadExeFile("list.txt"), expected);
}

// The addresses of a word mask, as many one by one would write them: empty words, full
// ones, a base whose upper half changes within the mask.
TEST_F(CandidateWriterTest, MaskedAddressesAsPrintfWritesThem) {
    std::mt19937_64 rng(9);
    // Zero words, a full word (64 addresses), and the lowest and highest single bits cover the
    // edges. rng() & rng() sets each bit with probability one quarter.
    std::vector<uint64_t> mask = {0, ~0ull, 1, 0x8000000000000000ull, 0};
    for (int i = 0; i < 300; ++i) mask.push_back(rng() & rng());
    const uint64_t bases[] = {0, 0x7FFB21930000, 0xFFFFF000};
    CandidateOutput output(exeDir / "list.txt");
    std::string expected;
    char line[64];
    for (const uint64_t base : bases) {
        output.Writer().AddMaskedAddresses(base, mask.data(), mask.size());
        for (size_t w = 0; w < mask.size(); ++w)
            for (size_t k = 0; k < 64; ++k)
                if (mask[w] >> k & 1) {
                    // Bit k of word w stands for base + 4 * (64w + k); for base 0x7FFB21930000,
                    // word 1 bit 0 is 0x7FFB21930100. The 305 words span 78080 bytes, so base
                    // 0xFFFFF000 runs past 0x100000000 and its upper half changes.
                    std::snprintf(line, sizeof line, "%llX\n",
                                  static_cast<unsigned long long>(base + 4 * (64 * w + k)));
                    expected += line;
                }
    }
    uint32_t error = 0;
    ASSERT_TRUE(output.Commit(error));
    EXPECT_EQ(ReadExeFile("list.txt"), expected);
    EXPECT_EQ(output.Writer().Count(), static_cast<uint64_t>(std::count(expected.begin(), expected.end(), '\n')));
}

}  // namespace
