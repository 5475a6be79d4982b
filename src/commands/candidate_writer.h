#pragma once
// Candidate files are written through as the scans find their entries: lines are
// formatted into one block that goes to the file whenever it fills, so a scan with
// hundreds of millions of hits holds no list and makes few stdio calls.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/replacing_file.h"

class CandidateWriter {
public:
    // `file` null: entries are only counted (the output could not be opened).
    explicit CandidateWriter(std::FILE* output) : file(output) {}
    CandidateWriter(const CandidateWriter&) = delete;
    CandidateWriter& operator=(const CandidateWriter&) = delete;
    ~CandidateWriter() { Flush(); }

    // "%llX\n"
    void AddAddress(uint64_t address) {
        ++count;
        if (!file) return;
        MakeRoom();
        used += WriteHex(block + used, address);
        block[used++] = '\n';
    }
    // "%llX %08X\n": an address and the 32 bits of its value.
    void AddAddressAndBits(uint64_t address, uint32_t bits) {
        ++count;
        if (!file) return;
        MakeRoom();
        used += WriteHex(block + used, address);
        block[used++] = ' ';
        const uint64_t digits = HexDigits(bits);
        std::memcpy(block + used, &digits, sizeof digits);
        used += sizeof digits;
        block[used++] = '\n';
    }
    // Hands the block to the file's stream.
    void Flush() {
        if (file && used) std::fwrite(block, 1, used, file);
        used = 0;
    }
    uint64_t Count() const { return count; }

private:
    static constexpr size_t kBlock = 1 << 16;
    // The longest line, plus the spare bytes WriteHex stores past a short number.
    static constexpr size_t kLongestLine = 16 + 1 + 8 + 1 + 16;

    void MakeRoom() {
        if (used + kLongestLine > kBlock) Flush();
    }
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
    // Writes the digits of `value` without leading zeros ("0" for 0) and returns their
    // count; up to 16 bytes at `out` are overwritten.
    static size_t WriteHex(char* out, uint64_t value) {
        const size_t n = value == 0 ? 1 : static_cast<size_t>(67 - __builtin_clzll(value)) / 4;
        char digits[32] = {};
        const uint64_t high = HexDigits(static_cast<uint32_t>(value >> 32));
        const uint64_t low = HexDigits(static_cast<uint32_t>(value));
        std::memcpy(digits, &high, sizeof high);
        std::memcpy(digits + 8, &low, sizeof low);
        std::memcpy(out, digits + 16 - n, 16);
        return n;
    }

    std::FILE* file;
    uint64_t count = 0;
    size_t used = 0;
    char block[kBlock];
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
