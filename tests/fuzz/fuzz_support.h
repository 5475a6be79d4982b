#pragma once
// What the fuzz targets share: a private directory standing for the tool's own, file
// helpers, a small fake game on the fake machine, and a failed check that aborts (so
// libFuzzer keeps the input and the plain build exits nonzero).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fake/fake_process.h"
#include "fake/text_lines.h"

// Stops the run: the input broke a property the target checks.
[[noreturn]] void FuzzFailure(const std::string& what);
inline void Check(bool holds, const std::string& what) {
    if (!holds) FuzzFailure(what);
}

// Reads a fuzz input piece by piece; past its end every piece is zero or empty.
class InputBytes {
public:
    InputBytes(const uint8_t* data, size_t size) : at(data), end(data + size) {}
    uint8_t Byte() { return at < end ? *at++ : 0; }
    template <typename T>
    T Number() {
        T value = 0;
        for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>(static_cast<uint64_t>(value) << 8 | Byte());
        return value;
    }
    // A string of up to `longest` bytes, its length taken from the input.
    std::string Text(size_t longest) {
        const size_t wanted = Byte() % (longest + 1);
        const size_t length = std::min<size_t>(wanted, static_cast<size_t>(end - at));
        std::string text(reinterpret_cast<const char*>(at), length);
        at += length;
        return text;
    }
    std::string Rest() {
        std::string text(reinterpret_cast<const char*>(at), static_cast<size_t>(end - at));
        at = end;
        return text;
    }

private:
    const uint8_t* at;
    const uint8_t* end;
};

// A fresh fake machine whose executable directory is this process's own empty folder.
std::filesystem::path FreshToolDirectory();

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
// The whole file as stored (binary), "" when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
// The whole file read in text mode (CR LF folded on Windows).
std::string ReadFileText(const std::filesystem::path& path);
std::string UpperHex(uint64_t value);
// strtoul as it is with a 32-bit unsigned long (Windows), built on strtoull: too large
// (either sign) gives all ones, a minus negates modulo 2^32.
uint32_t StrToU32(const char* text, int base);

// Standard output and error caught for the life of the object.
class ConsoleCatch {
public:
    ConsoleCatch();
    ~ConsoleCatch();
    ConsoleCatch(const ConsoleCatch&) = delete;
    ConsoleCatch& operator=(const ConsoleCatch&) = delete;
    std::string Out() const { return out.str(); }

private:
    std::ostringstream out, err;
    std::streambuf* oldOut;
    std::streambuf* oldErr;
};

// The game the command targets run against: PathOfExile.exe with a small module (0xCC
// around a load of the in-game state pointer) and two heap regions whose bytes follow
// ByteAt, the second with an unreadable stretch.
struct SmallGame {
    static constexpr uint32_t kPid = 4242;
    static constexpr uint64_t kModuleBase = 0x140000000;
    static constexpr uint64_t kModuleSize = 0x20000;
    static constexpr uint64_t kHeapBase = 0x10000;
    static constexpr uint64_t kHeapSize = 0x8000;
    static constexpr uint64_t kSecondBase = 0x7FF000000000;
    static constexpr uint64_t kSecondSize = 0x4000;
    static constexpr uint64_t kUnreadableBase = kSecondBase + 0x2000;
    static constexpr uint64_t kUnreadableSize = 0x1000;

    FakeProcess* process = nullptr;

    // Builds the game on the current fake machine.
    void Build();
    // The byte the heap regions hold at `address`.
    static uint8_t ByteAt(uint64_t address);
    // The 32-bit word at `address` as the game's memory holds it, read past the tool;
    // false where it cannot be read.
    bool Word(uint64_t address, uint32_t& word) const;
};
