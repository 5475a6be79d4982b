#pragma once
// struct: an object's bytes one 8-byte slot a line, each with what it seems to hold (its
// class through the vtable, pointers to classed objects, text, floats, integers); beside a
// second object with the slots that differ marked, or read several times with how each slot
// changed; or written as a C++ struct for the companion program to include.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/game_target.h"
#include "support/command_words.h"

inline constexpr uint64_t kDefaultStructSize = 0x400;
inline constexpr uint64_t kMaxStructSize = 0x10000;
inline constexpr uint64_t kMinStructSamples = 2;
inline constexpr uint64_t kMaxStructSamples = 1000;
inline constexpr uint64_t kMaxStructEveryMs = 60000;

struct StructOptions {
    std::vector<std::string> where;    // a hexadecimal address, or the words of a chain
    std::vector<std::string> compare;  // the same for the second object; empty: none
    uint64_t size = kDefaultStructSize;
    uint32_t samples = 0;  // 0: read once
    uint32_t everyMs = 0;
    std::string exportName;  // nonempty: write struct_<name>.h
};

// The words after "struct", strictly: <where> [--size <hex>] [--compare <where>]
// [--samples <n> --every <ms>] [--export <Name>], where <where> is one hexadecimal word or a
// chain's words (`PathOfExile.exe+0x45CCA28 +0x10 +0x0`); --compare takes the words up to
// the next option. False with `error` naming what is wrong.
bool ReadStructWords(const Arguments& args, StructOptions& out, std::string& error);

// The exit code: 0 done; 1 when an object cannot be found or read, the game goes away while
// it is read, the object stops reading between --samples (freed, or the game gone: the
// sample is named), or the header is not written.
int ShowStruct(const GameTarget& game, const StructOptions& options);
