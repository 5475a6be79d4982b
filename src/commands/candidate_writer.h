#pragma once
// Candidate files are written through as the scans find their entries: lines are
// formatted into one block that goes to the file whenever it fills, so a scan with
// hundreds of millions of hits holds no list and makes few stdio calls.

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
        for (int shift = 28; shift >= 0; shift -= 4) block[used++] = kDigits[(bits >> shift) & 0xF];
        block[used++] = '\n';
    }
    // Hands the block to the file's stream.
    void Flush() {
        if (file && used) std::fwrite(block, 1, used, file);
        used = 0;
    }
    uint64_t Count() const { return count; }

private:
    static constexpr const char* kDigits = "0123456789ABCDEF";
    static constexpr size_t kBlock = 1 << 16;
    static constexpr size_t kLongestLine = 16 + 1 + 8 + 1;

    void MakeRoom() {
        if (used + kLongestLine > kBlock) Flush();
    }
    static size_t WriteHex(char* out, uint64_t value) {
        char digits[16];
        size_t n = 0;
        do {
            digits[n++] = kDigits[value & 0xF];
            value >>= 4;
        } while (value != 0);
        for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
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
