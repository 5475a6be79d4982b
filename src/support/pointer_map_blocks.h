#pragma once
// The body of a pointer map: blocks of pointers in cell order, each coded on its own (so that
// the reading threads of the sweep code their chunks side by side, and a reader decodes
// blocks side by side) and carrying its own checksum.
//
// A block is a 40-byte header and a bit stream. The header holds the first cell and value;
// each further pointer is the gap to the previous cell (in 8-byte steps, Rice-coded with the
// block's parameter) and the difference to the previous value (shifted right by the bits
// every difference of the block has clear, zigzag-coded, then either in the block's fixed
// width or as a 7-bit length and the bits below the top one, whichever is shorter).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kMapBlockHeaderSize = 40;
// The most pointers a block holds: the cells of one sweep chunk.
inline constexpr uint32_t kMaxBlockPointers = 1u << 17;
// Bytes a decoder may read past a payload's end (they must be there, and zero).
inline constexpr size_t kMapPayloadPadding = 16;

struct MapBlockHeader {
    uint64_t firstCell = 0;
    uint64_t firstValue = 0;
    uint32_t count = 0;         // pointers, 1 to kMaxBlockPointers
    uint32_t payloadBytes = 0;  // of the bit stream after the header
    uint8_t cellParameter = 0;  // Rice parameter of the cell gaps
    uint8_t valueMode = 0;      // 0: fixed width; 1: length and bits
    uint8_t valueShift = 0;
    uint8_t valueWidth = 0;
    uint64_t checksum = 0;  // BlockChecksum: of the fields above and the payload
};

// A 64-bit checksum of `size` bytes, chained from `seed`; several thousand megabytes a second.
uint64_t MapChecksum(const uint8_t* data, size_t size, uint64_t seed = 0);

// The checksum of a block: of its header's fields before the checksum, then of its payload.
uint64_t BlockChecksum(const MapBlockHeader& header, const uint8_t* payload);

// Appends the block of cells[0, count) (ascending, 8-byte-aligned) and their values to `out`:
// header, then payload. 1 <= count <= kMaxBlockPointers.
void EncodeMapBlock(const uint64_t* cells, const uint64_t* values, size_t count, std::vector<uint8_t>& out);

void StoreBlockHeader(const MapBlockHeader& header, uint8_t* bytes);
// The header at `bytes`; false with `error` when its fields cannot be those of a block.
bool LoadBlockHeader(const uint8_t* bytes, MapBlockHeader& header, std::string& error);

// Pointers a stretch holds: a block is decoded again a stretch at a time, from the place its
// first pointer's bits end, so that one pointer of a block is found without decoding it all.
inline constexpr uint32_t kMapStretch = 256;

// Where stretch k of a block starts: its first pointer (the block's pointer k * kMapStretch)
// and the bit of the payload after it.
struct MapStretchStart {
    uint64_t cell = 0;
    uint64_t value = 0;
    uint64_t bit = 0;
};

// The stretches of a block of `count` pointers.
inline size_t MapStretches(uint32_t count) { return (count + kMapStretch - 1) / kMapStretch; }

// Decodes a block whose header was loaded into cells[0, count) and values[0, count);
// `payload` holds header.payloadBytes bytes and kMapPayloadPadding zero bytes after them.
// False with `error` when the stream does not decode to exactly `count` ascending cells or
// its checksum is wrong (when asked to check it). With `stretches`, the start of each stretch
// (MapStretches(count) of them) goes there.
bool DecodeMapBlock(const MapBlockHeader& header, const uint8_t* payload, bool checkSum, uint64_t* cells,
                    uint64_t* values, std::string& error, MapStretchStart* stretches = nullptr);

// Decodes the `count` pointers of a stretch that starts at `start`, from `bytes`: the payload
// from byte start.bit / 8 on, `size` bytes of it and kMapPayloadPadding zero bytes after them.
// False with `error` when they do not decode to ascending cells.
bool DecodeMapStretch(const MapBlockHeader& header, const MapStretchStart& start, const uint8_t* bytes, size_t size,
                      uint32_t count, uint64_t* cells, uint64_t* values, std::string& error);
