/*
 * Builds a 1-bit grayscale PNG in memory. Cells are packed into filtered scanlines, wrapped in an
 * uncompressed zlib stream, and framed as IHDR, IDAT and IEND chunks, each ending in a CRC-32. The
 * result is then written whole through WriteWholeFile.
 */
#include "support/png_file.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/platform.h"
#include "support/replacing_file.h"

namespace {

constexpr size_t kStoredBlock = 0xFFFF;  // the most a zlib stored block holds

// The reflected CRC-32 table, built once on first use as a function-local static.
const std::array<uint32_t, 256>& CrcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Starts at `from` so that a chunk's CRC can cover its type and data but not its length field.
uint32_t Crc32(const std::string& bytes, size_t from) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i) c = CrcTable()[(c ^ static_cast<uint8_t>(bytes[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const std::string& bytes) {
    uint32_t a = 1, b = 0;
    for (const char byte : bytes) {
        // Reducing modulo 65521 at each byte keeps a and b small enough that they never overflow.
        a = (a + static_cast<uint8_t>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void PutBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutChunk(std::string& png, const char* type, const std::string& data) {
    PutBigEndian(png, static_cast<uint32_t>(data.size()));
    // The CRC covers the four type bytes and the data, not the length written just before them.
    const size_t typeAt = png.size();
    png.append(type, 4);
    png += data;
    PutBigEndian(png, Crc32(png, typeAt));
}

// The scanlines (a filter byte of 0, then the cells eight to a byte, first cell in the high
// bit) as a zlib stream of stored blocks.
std::string ZlibStored(const std::string& raw) {
    // A zlib header for deflate whose 16-bit value, 0x7801, is a multiple of 31, as zlib requires.
    std::string out = "\x78\x01";
    // The at == 0 test gives an empty raw (height 0) one final empty block.
    for (size_t at = 0; at < raw.size() || at == 0; at += kStoredBlock) {
        const size_t n = std::min(kStoredBlock, raw.size() - at);
        // Only the block that reaches the end is final: 70000 bytes make blocks of 65535 and 4465,
        // and only the second is marked last.
        const bool last = at + n >= raw.size();
        // BFINAL in bit 0 and stored type 00; the block starts on a byte boundary, so LEN follows
        // in the next byte.
        out += static_cast<char>(last ? 1 : 0);
        // LEN little-endian, then NLEN, its one's complement.
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>((~n >> 8) & 0xFF);
        out.append(raw, at, n);
        if (last) break;
    }
    PutBigEndian(out, Adler32(raw));
    return out;
}

}  // namespace

std::string BilevelPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& cells) {
    // A width of 10 packs into 2 bytes, so each row takes 3 with its filter byte.
    const size_t rowBytes = (size_t{width} + 7) / 8;
    std::string raw(size_t{height} * (1 + rowBytes), '\0');
    for (size_t y = 0; y < height; ++y) {
        char* row = raw.data() + y * (1 + rowBytes) + 1;
        for (size_t x = 0; x < width; ++x)
            if (cells[y * width + x] != 0) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    std::string header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header += std::string("\x01\x00\x00\x00\x00", 5);  // bit depth 1, grayscale, no interlace
    std::string png = "\x89PNG\r\n\x1A\n";
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", ZlibStored(raw));
    // IEND has no data: a zero length and the CRC of its type alone.
    PutChunk(png, "IEND", "");
    return png;
}

bool WriteBilevelPng(const std::filesystem::path& path, uint32_t width, uint32_t height,
                     const std::vector<uint8_t>& cells, uint32_t& error) {
    // Written as binary so the PNG signature's CR and LF bytes pass through untranslated.
    return WriteWholeFile(path, BilevelPng(width, height, cells), WriteAs::Binary, error);
}
