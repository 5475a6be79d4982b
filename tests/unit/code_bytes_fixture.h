#pragma once
// Machine code written as hex text for the signature tests, with its RIP-relative
// displacements filled in for where it is placed.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The bytes of `text` placed at `address`: two-digit hex bytes between blanks, and "D" or
// "O" for a 32-bit displacement naming `cell` or `other`, relative to the end of its four
// bytes (as when it ends its instruction).
inline std::vector<uint8_t> CodeBytes(const std::string& text, uint64_t address, uint64_t cell, uint64_t other = 0) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
        } else if (text[i] == 'D' || text[i] == 'O') {
            const uint64_t end = address + bytes.size() + 4;
            const auto d = static_cast<int32_t>(static_cast<int64_t>((text[i] == 'D' ? cell : other) - end));
            bytes.resize(bytes.size() + 4);
            std::memcpy(bytes.data() + bytes.size() - 4, &d, 4);
            ++i;
        } else {
            bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
            i += 2;
        }
    }
    return bytes;
}
