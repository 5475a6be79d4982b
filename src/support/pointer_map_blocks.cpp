#include "support/pointer_map_blocks.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/byte_load.h"

namespace {

// Rice quotients of this many zeros or more are written as this many zeros, a one and the
// whole gap in 64 bits: a cell far from the one before costs a few bytes, never a long run.
constexpr unsigned kUnaryEscape = 48;
constexpr unsigned kLengthBits = 7;  // a value's bit length, 0 to 64
constexpr unsigned kMaxCellParameter = 40;
// Where the header's checksum lies: the bytes before it are checksummed with the payload.
constexpr size_t kBlockChecksumField = 32;

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;

uint64_t Mix(uint64_t lane, uint64_t word) { return std::rotl(lane + word * kPrime2, 31) * kPrime1; }

uint64_t ZigZag(uint64_t difference, unsigned shift) {
    const auto s = static_cast<int64_t>(difference) >> shift;
    return (static_cast<uint64_t>(s) << 1) ^ static_cast<uint64_t>(s >> 63);
}
uint64_t UnZigZag(uint64_t z, unsigned shift) {
    const uint64_t s = (z >> 1) ^ (0 - (z & 1));
    return s << shift;
}
uint64_t LowBits(unsigned n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// Writes bits into room the caller made: at most the bytes a block's pointers can take.
class BitWriter {
public:
    explicit BitWriter(uint8_t* room) : out(room) {}
    // The low n bits of `bits` (n <= 64; the bits above n must be clear).
    void Put(uint64_t bits, unsigned n) {
        if (n == 0) return;
        word |= bits << used;
        if (used + n < 64) {
            used += n;
            return;
        }
        std::memcpy(out + written, &word, 8);
        written += 8;
        word = used == 0 ? 0 : bits >> (64 - used);
        used = used + n - 64;
    }
    // The bytes written, the last word's used ones included.
    size_t Finish() {
        for (unsigned b = 0; b < used; b += 8) out[written++] = static_cast<uint8_t>(word >> b);
        return written;
    }

private:
    uint8_t* out;
    size_t written = 0;
    uint64_t word = 0;
    unsigned used = 0;
};

// Reads the stream a writer wrote; every read past the stream's last bit fails.
class BitReader {
public:
    BitReader(const uint8_t* payload, size_t bytes, unsigned firstBit = 0)
        : data(payload), bits(uint64_t{bytes} * 8), position(firstBit) {}
    uint64_t Position() const { return position; }
    // n <= 57 bits.
    bool Get(unsigned n, uint64_t& out) {
        if (bits - position < n) return false;
        out = (Peek() >> (position & 7)) & LowBits(n);
        position += n;
        return true;
    }
    bool GetWide(unsigned n, uint64_t& out) {
        if (n <= 57) return Get(n, out);
        uint64_t low = 0, high = 0;
        if (!Get(32, low) || !Get(n - 32, high)) return false;
        out = low | high << 32;
        return true;
    }
    // The zeros before the next one bit (consumed with it); false past kUnaryEscape zeros.
    bool Zeros(unsigned& zeros) {
        const uint64_t window = (Peek() >> (position & 7)) & LowBits(kUnaryEscape + 1);
        if (window == 0) return false;
        zeros = static_cast<unsigned>(std::countr_zero(window));
        if (bits - position < zeros + 1) return false;
        position += zeros + 1;
        return true;
    }
    // Whether the stream ends here: its last byte full or padded with zero bits.
    bool AtEnd() const {
        if ((bits - position) >= 8) return false;
        return (position & 7) == 0 || (data[position >> 3] >> (position & 7)) == 0;
    }

private:
    uint64_t Peek() const { return LoadAt<uint64_t>(data, position >> 3); }
    const uint8_t* data;
    uint64_t bits;
    uint64_t position;
};

unsigned RiceParameter(const uint64_t* cells, size_t count) {
    if (count < 2) return 0;
    const uint64_t span = (cells[count - 1] - cells[0]) / 8;
    const uint64_t mean = (span - (count - 1)) / (count - 1);
    return mean == 0 ? 0 : std::min<unsigned>(static_cast<unsigned>(std::bit_width(mean)) - 1, kMaxCellParameter);
}

// The gap and the coded value difference of the next pointer; false when the stream ends
// before them.
bool NextPointer(BitReader& bits, const MapBlockHeader& header, uint64_t& gap, uint64_t& z) {
    unsigned zeros = 0;
    if (!bits.Zeros(zeros)) return false;
    if (zeros == kUnaryEscape) {
        if (!bits.GetWide(64, gap)) return false;
    } else {
        uint64_t rest = 0;
        if (!bits.Get(header.cellParameter, rest)) return false;
        gap = uint64_t{zeros} << header.cellParameter | rest;
    }
    if (header.valueMode == 0) return bits.GetWide(header.valueWidth, z);
    uint64_t length = 0;
    if (!bits.Get(kLengthBits, length) || length > 64) return false;
    z = 0;
    if (length > 1 && !bits.GetWide(static_cast<unsigned>(length) - 1, z)) return false;
    if (length > 0) z |= uint64_t{1} << (length - 1);
    return true;
}

}  // namespace

uint64_t MapChecksum(const uint8_t* data, size_t size, uint64_t seed) {
    size_t at = 0;
    uint64_t h;
    if (size >= 32) {
        uint64_t lanes[4] = {seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1};
        for (; at + 32 <= size; at += 32)
            for (int i = 0; i < 4; ++i) lanes[i] = Mix(lanes[i], LoadAt<uint64_t>(data, at + 8 * i));
        h = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18);
        for (uint64_t lane : lanes) h = (h ^ Mix(0, lane)) * kPrime1 + kPrime4;
    } else {
        h = seed + kPrime3;
    }
    h += size;
    for (; at + 8 <= size; at += 8) h = std::rotl(h ^ Mix(0, LoadAt<uint64_t>(data, at)), 27) * kPrime1 + kPrime4;
    for (; at < size; ++at) h = std::rotl(h ^ (data[at] * kPrime3), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    return h ^ (h >> 32);
}

uint64_t BlockChecksum(const MapBlockHeader& header, const uint8_t* payload) {
    uint8_t fields[kMapBlockHeaderSize];
    StoreBlockHeader(header, fields);
    return MapChecksum(payload, header.payloadBytes, MapChecksum(fields, kBlockChecksumField));
}

void EncodeMapBlock(const uint64_t* cells, const uint64_t* values, size_t count, std::vector<uint8_t>& out) {
    MapBlockHeader header;
    header.firstCell = cells[0];
    header.firstValue = values[0];
    header.count = static_cast<uint32_t>(count);
    header.cellParameter = static_cast<uint8_t>(RiceParameter(cells, count));
    uint64_t differences = 0;
    for (size_t i = 1; i < count; ++i) differences |= values[i] - values[i - 1];
    const unsigned shift = differences == 0 ? 0 : static_cast<unsigned>(std::countr_zero(differences));
    const unsigned k = header.cellParameter;
    unsigned width = 0;
    uint64_t lengthBits = 0, gapBits = 0;
    for (size_t i = 1; i < count; ++i) {
        const auto length = static_cast<unsigned>(std::bit_width(ZigZag(values[i] - values[i - 1], shift)));
        width = std::max(width, length);
        lengthBits += kLengthBits + (length == 0 ? 0 : length - 1);
        const uint64_t quotient = ((cells[i] - cells[i - 1]) / 8 - 1) >> k;
        gapBits += quotient >= kUnaryEscape ? kUnaryEscape + 1 + 64 : quotient + 1 + k;
    }
    header.valueShift = static_cast<uint8_t>(shift);
    header.valueMode = lengthBits < uint64_t{width} * (count - 1) ? 1 : 0;
    header.valueWidth = static_cast<uint8_t>(header.valueMode == 0 ? width : 0);
    const uint64_t valueBits = header.valueMode == 1 ? lengthBits : uint64_t{width} * (count - 1);

    // Room for the payload's words: the whole of the last one.
    const size_t start = out.size();
    out.resize(start + kMapBlockHeaderSize + static_cast<size_t>((gapBits + valueBits + 63) / 64 * 8));
    BitWriter bits(out.data() + start + kMapBlockHeaderSize);
    for (size_t i = 1; i < count; ++i) {
        const uint64_t gap = (cells[i] - cells[i - 1]) / 8 - 1;
        const uint64_t quotient = gap >> k;
        if (quotient >= kUnaryEscape) {
            bits.Put(0, kUnaryEscape);
            bits.Put(1, 1);
            bits.Put(gap, 64);
        } else {
            bits.Put(uint64_t{1} << quotient, static_cast<unsigned>(quotient) + 1);
            bits.Put(gap & LowBits(k), k);
        }
        const uint64_t z = ZigZag(values[i] - values[i - 1], shift);
        if (header.valueMode == 0) {
            bits.Put(z, width);
        } else {
            const auto length = static_cast<unsigned>(std::bit_width(z));
            bits.Put(length, kLengthBits);
            if (length > 1) bits.Put(z & LowBits(length - 1), length - 1);
        }
    }
    header.payloadBytes = static_cast<uint32_t>(bits.Finish());
    out.resize(start + kMapBlockHeaderSize + header.payloadBytes);
    StoreBlockHeader(header, out.data() + start);
    header.checksum = BlockChecksum(header, out.data() + start + kMapBlockHeaderSize);
    StoreBlockHeader(header, out.data() + start);
}

void StoreBlockHeader(const MapBlockHeader& h, uint8_t* bytes) {
    std::memcpy(bytes, &h.firstCell, 8);
    std::memcpy(bytes + 8, &h.firstValue, 8);
    std::memcpy(bytes + 16, &h.count, 4);
    std::memcpy(bytes + 20, &h.payloadBytes, 4);
    bytes[24] = h.cellParameter;
    bytes[25] = h.valueMode;
    bytes[26] = h.valueShift;
    bytes[27] = h.valueWidth;
    std::memset(bytes + 28, 0, 4);
    std::memcpy(bytes + 32, &h.checksum, 8);
}

bool LoadBlockHeader(const uint8_t* bytes, MapBlockHeader& h, std::string& error) {
    h.firstCell = LoadAt<uint64_t>(bytes, 0);
    h.firstValue = LoadAt<uint64_t>(bytes, 8);
    h.count = LoadAt<uint32_t>(bytes, 16);
    h.payloadBytes = LoadAt<uint32_t>(bytes, 20);
    h.cellParameter = bytes[24];
    h.valueMode = bytes[25];
    h.valueShift = bytes[26];
    h.valueWidth = bytes[27];
    h.checksum = LoadAt<uint64_t>(bytes, 32);
    // The most a pointer can take: an escaped gap and a 64-bit value with its length.
    constexpr uint64_t kMostBitsEach = kUnaryEscape + 1 + 64 + kLengthBits + 64;
    if (h.count == 0 || h.count > kMaxBlockPointers)
        error = "khoi co " + std::to_string(h.count) + " con tro";
    else if (h.firstCell % 8 != 0)
        error = "o nho dau khoi khong chia het cho 8";
    else if (h.cellParameter > kMaxCellParameter || h.valueMode > 1 || h.valueShift > 63 || h.valueWidth > 64 ||
             (h.valueMode == 1 && h.valueWidth != 0) || LoadAt<uint32_t>(bytes, 28) != 0)
        error = "tham so ma hoa cua khoi khong hop le";
    else if (h.payloadBytes > (uint64_t{h.count} * kMostBitsEach + 7) / 8)
        error = "khoi dai hon so con tro cua no";
    return error.empty();
}

namespace {

// Decodes pointers [1, count) after cells[0] and values[0], which hold the first; false with
// `error` when the stream ends before them or a cell would pass the top of the address space.
// `stretches` (or null) takes the start of every stretch after the first.
bool DecodePointers(BitReader& bits, const MapBlockHeader& header, uint32_t count, uint64_t* cells, uint64_t* values,
                    MapStretchStart* stretches, std::string& error) {
    uint64_t cell = cells[0], value = values[0];
    for (uint32_t i = 1; i < count; ++i) {
        uint64_t gap = 0, z = 0;
        if (!NextPointer(bits, header, gap, z)) return (error = "du lieu khoi ngan hon so con tro", false);
        // The next cell lies above this one, without wrapping past the top.
        if (gap >= (~uint64_t{0} - cell) / 8) return (error = "o nho vuot qua dia chi lon nhat", false);
        cell += (gap + 1) * 8;
        value += UnZigZag(z, header.valueShift);
        cells[i] = cell;
        values[i] = value;
        if (stretches && i % kMapStretch == 0) stretches[i / kMapStretch] = {cell, value, bits.Position()};
    }
    return true;
}

}  // namespace

bool DecodeMapBlock(const MapBlockHeader& header, const uint8_t* payload, bool checkSum, uint64_t* cells,
                    uint64_t* values, std::string& error, MapStretchStart* stretches) {
    if (checkSum && BlockChecksum(header, payload) != header.checksum) return (error = "checksum cua khoi sai", false);
    BitReader bits(payload, header.payloadBytes);
    cells[0] = header.firstCell;
    values[0] = header.firstValue;
    if (stretches) stretches[0] = {header.firstCell, header.firstValue, 0};
    if (!DecodePointers(bits, header, header.count, cells, values, stretches, error)) return false;
    if (!bits.AtEnd()) return (error = "khoi co du lieu thua sau con tro cuoi", false);
    return true;
}

bool DecodeMapStretch(const MapBlockHeader& header, const MapStretchStart& start, const uint8_t* bytes, size_t size,
                      uint32_t count, uint64_t* cells, uint64_t* values, std::string& error) {
    BitReader bits(bytes, size, static_cast<unsigned>(start.bit % 8));
    cells[0] = start.cell;
    values[0] = start.value;
    return DecodePointers(bits, header, count, cells, values, nullptr, error);
}
