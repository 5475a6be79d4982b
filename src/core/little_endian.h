#pragma once
// Little-endian values inside a byte buffer that was read from the game or from a file.

#include <cstddef>
#include <cstdint>
#include <cstring>

// The T stored at bytes[offset]; the caller keeps offset + sizeof(T) within the buffer.
template <typename T>
T LoadLittleEndian(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}
