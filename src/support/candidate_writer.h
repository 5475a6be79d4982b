#pragma once
// Candidate files are written through as the scans find their entries: lines are
// formatted into one block that goes to the file whenever it fills, so a scan with
// hundreds of millions of hits holds no list and makes few stdio calls.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/hex.h"
#include "support/line_block.h"
#include "support/replacing_file.h"

class CandidateWriter {
public:
    // `file` null: entries are only counted (the output could not be opened).
    explicit CandidateWriter(std::FILE* output) : lines(output) {}

    // "%llX\n"
    void AddAddress(uint64_t address) {
        ++count;
        if (!lines.Writing()) return;
        lines.Wrote(WriteHex(lines.Room(kLongestLine), address));
        lines.EndLine();
    }
    // "%llX %08X\n": an address and the 32 bits of its value.
    void AddAddressAndBits(uint64_t address, uint32_t bits) {
        ++count;
        if (!lines.Writing()) return;
        char* out = lines.Room(kLongestLine);
        size_t n = WriteHex(out, address);
        out[n++] = ' ';
        StoreEightChars(out + n, EightHexDigits(bits));
        lines.Wrote(n + 8);
        lines.EndLine();
    }
    // AddAddress for base + 4 * (64 * w + k) of every bit k of mask[w], w < words, in order.
    void AddMaskedAddresses(uint64_t base, const uint64_t* mask, size_t words) {
        for (size_t w = 0; w < words; ++w) {
            uint64_t bits = mask[w];
            if (!lines.Writing()) count += static_cast<uint64_t>(__builtin_popcountll(bits)), bits = 0;
            for (; bits; bits &= bits - 1) {
                ++count;
                lines.Wrote(WriteHex(lines.Room(kLongestLine),
                                     base + 4 * (64 * w + static_cast<size_t>(__builtin_ctzll(bits)))));
                lines.EndLine();
            }
        }
    }
    // Hands what is written so far to the file's stream.
    void Flush() { lines.Flush(); }
    uint64_t Count() const { return count; }

private:
    // The longest line's text (WriteHex stores at most 8 bytes for a number of fewer digits).
    static constexpr size_t kLongestLine = 16 + 1 + 8;
    // Writes the digits of `value` without leading zeros ("0" for 0) and returns their
    // count; up to 16 bytes at `out` are overwritten. The digits of the upper half are kept
    // from the last call: a scan's addresses share it for long stretches.
    size_t WriteHex(char* out, uint64_t value) {
        const auto high = static_cast<uint32_t>(value >> 32);
        if (high == 0) return WriteHexU64(out, value);
        if (high != lastHigh) {
            lastHigh = high;
            lastHighDigits = HexDigitCount(high);
            lastHighText = EightHexDigits(high) >> (8 * (8 - lastHighDigits));
        }
        StoreEightChars(out, lastHighText);
        StoreEightChars(out + lastHighDigits, EightHexDigits(static_cast<uint32_t>(value)));
        return lastHighDigits + 8;
    }

    LineBlock lines;
    uint32_t lastHigh = 0;  // 0: nothing kept
    size_t lastHighDigits = 0;
    uint64_t lastHighText = 0;
    uint64_t count = 0;
};

// A candidate file being rewritten: opened before the scan so that entries go straight to
// it; the target is replaced only by Commit, so a run that ends early keeps the old list.
class CandidateOutput {
public:
    explicit CandidateOutput(const std::filesystem::path& target);

    CandidateWriter& Writer() { return writer; }
    // Writes what is left and puts the file in place. False when the file could not be
    // opened or replaced; `error` is then the operating system's code.
    bool Commit(uint32_t& error);

private:
    ReplacingFile file;
    uint32_t openError = 0;  // set while `opened` is initialised: keep it declared first
    bool opened;
    CandidateWriter writer;
};
