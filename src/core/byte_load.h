#pragma once
// A value inside a byte buffer read from the game or from a file, copied out whole (the
// game and the tool both run little-endian x86-64: the bytes are the value).

#include <cstddef>
#include <cstdint>
#include <cstring>

// The T stored at bytes[offset]; the caller keeps offset + sizeof(T) within the buffer.
template <typename T>
T LoadAt(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}
