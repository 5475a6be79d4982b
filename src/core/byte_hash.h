#pragma once
// A fast 64-bit hash of a stream of bytes (four lanes, one multiply per 8 bytes), fed in
// pieces of any size: it tells whether a file's bytes are still those a derived file was
// made from, at memory speed. Not a defence against someone forging a collision.

#include <cstddef>
#include <cstdint>

class ByteHash {
public:
    void Add(const void* data, size_t size);
    uint64_t Value() const;
    uint64_t Bytes() const { return total; }

private:
    static constexpr size_t kStripe = 32;
    void Stripe(const uint8_t* bytes);

    uint64_t lanes[4] = {0x60EA27EEADC0B5D6u, 0xC2B2AE3D27D4EB4Fu, 0, 0x61C8864E7A143579u};
    uint8_t pending[kStripe] = {};
    size_t pendingSize = 0;
    uint64_t total = 0;
};
