#pragma once
// Candidate files are written through as the scans find their entries: lines are
// formatted into one block that goes to the file whenever it fills, so a scan with
// hundreds of millions of hits holds no list and makes few stdio calls.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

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
        Store(out + n, HexDigits(bits));
        lines.Wrote(n + 8);
        lines.EndLine();
    }
    // Hands what is written so far to the file's stream.
    void Flush() { lines.Flush(); }
    uint64_t Count() const { return count; }

private:
    // The longest line's text (WriteHex stores at most 8 bytes for a number of fewer digits).
    static constexpr size_t kLongestLine = 16 + 1 + 8;
    // The eight upper-case hex digits of `value`, most significant first in memory order.
    static uint64_t HexDigits(uint32_t value) {
        uint64_t n = value;  // nibble k of value into byte k
        n = (n | (n << 16)) & 0x0000FFFF0000FFFFull;
        n = (n | (n << 8)) & 0x00FF00FF00FF00FFull;
        n = (n | (n << 4)) & 0x0F0F0F0F0F0F0F0Full;
        // '0' + n, and 7 more for n >= 10 (bit 4 of n + 6), byte by byte without carries.
        const uint64_t letters = ((n + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
        return __builtin_bswap64(n + 0x3030303030303030ull + letters * 7);
    }
    static void Store(char* out, uint64_t eightChars) { std::memcpy(out, &eightChars, sizeof eightChars); }
    // The number of hex digits of a nonzero value.
    static size_t DigitCount(uint64_t value) { return static_cast<size_t>(67 - __builtin_clzll(value)) / 4; }
    // Writes the digits of `value` without leading zeros ("0" for 0) and returns their
    // count; up to 16 bytes at `out` are overwritten. The digits of the upper half are kept
    // from the last call: a scan's addresses share it for long stretches.
    size_t WriteHex(char* out, uint64_t value) {
        const auto high = static_cast<uint32_t>(value >> 32);
        const uint64_t low = HexDigits(static_cast<uint32_t>(value));
        if (high == 0) {
            const size_t n = value == 0 ? 1 : DigitCount(value);
            Store(out, low >> (8 * (8 - n)));  // the last n of the eight digits
            return n;
        }
        if (high != lastHigh) {
            lastHigh = high;
            lastHighDigits = DigitCount(high);
            lastHighText = HexDigits(high) >> (8 * (8 - lastHighDigits));
        }
        Store(out, lastHighText);
        Store(out + lastHighDigits, low);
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
