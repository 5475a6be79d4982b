#include "core/byte_hash.h"

#include <cstring>

#include "core/byte_load.h"

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9u;

constexpr uint64_t RotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

uint64_t Round(uint64_t lane, uint64_t word) { return RotateLeft(lane + word * kPrime2, 31) * kPrime1; }

// A lane's step over one 8-byte word, one multiply: a bijection of the lane for each word and
// of the word for each lane, so one changed word always changes the lane; the rotation
// carries high bits down, where the next multiply spreads them.
uint64_t Step(uint64_t lane, uint64_t word) { return RotateLeft(lane + word, 31) * kPrime1; }

}  // namespace

void ByteHash::Stripe(const uint8_t* bytes) {
    for (size_t l = 0; l < 4; ++l) lanes[l] = Step(lanes[l], LoadAt<uint64_t>(bytes, 8 * l));
}

void ByteHash::Add(const void* data, size_t size) {
    if (size == 0) return;  // `data` may be the null data of an empty buffer
    const auto* bytes = static_cast<const uint8_t*>(data);
    total += size;
    if (pendingSize != 0) {
        const size_t taken = size < kStripe - pendingSize ? size : kStripe - pendingSize;
        std::memcpy(pending + pendingSize, bytes, taken);
        pendingSize += taken;
        bytes += taken;
        size -= taken;
        if (pendingSize < kStripe) return;
        Stripe(pending);
        pendingSize = 0;
    }
    for (; size >= kStripe; bytes += kStripe, size -= kStripe) Stripe(bytes);
    std::memcpy(pending, bytes, size);
    pendingSize = size;
}

uint64_t ByteHash::Value() const {
    uint64_t hash =
        RotateLeft(lanes[0], 1) + RotateLeft(lanes[1], 7) + RotateLeft(lanes[2], 12) + RotateLeft(lanes[3], 18);
    for (const uint64_t lane : lanes) hash = (hash ^ Round(0, lane)) * kPrime1 + kPrime3;
    hash += total;
    size_t at = 0;
    for (; at + 8 <= pendingSize; at += 8)
        hash = RotateLeft(hash ^ Round(0, LoadAt<uint64_t>(pending, at)), 27) * kPrime1;
    for (; at < pendingSize; ++at) hash = RotateLeft(hash ^ (pending[at] * kPrime3), 11) * kPrime1;
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    return hash ^ (hash >> 32);
}
