/*
 * Checks BilevelPng by taking its output apart with a small PNG reader of its own. Decode walks
 * the chunks, checks each CRC-32, reads the IHDR fields, joins the IDAT data and unpacks the zlib
 * stream, which it expects to hold only stored blocks, then checks the Adler-32 trailer. The tests
 * compare the unpacked scanlines against the cells passed in. Each scanline is one filter byte and
 * then one bit per cell, most significant bit first.
 */
#include "support/png_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Four bytes as one unsigned number, most significant first, as PNG stores lengths and CRCs; each
// char goes through uint8_t so a byte of 0x80 or more is not sign-extended.
uint32_t BigEndian(const std::string& bytes, size_t at) {
    return uint32_t{static_cast<uint8_t>(bytes[at])} << 24 | uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16 |
           uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8 | static_cast<uint8_t>(bytes[at + 3]);
}

// Bit-by-bit CRC-32 with the reflected polynomial PNG uses, taken over a chunk's type and data
// together.
uint32_t Crc(const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (char b : bytes) {
        c ^= static_cast<uint8_t>(b);
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// The file taken apart as a reader of PNG would: its chunks (each CRC checked) and the
// scanlines the zlib stream of stored blocks holds (its Adler-32 checked).
struct Decoded {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colour = 0;
    std::vector<std::string> types;
    std::string scanlines;
};

Decoded Decode(const std::string& png) {
    Decoded d;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    std::string idat;
    // A chunk is a 4-byte length, a 4-byte type, n data bytes and a 4-byte CRC, 12 + n in all; the
    // walk stops once fewer than 12 bytes remain.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t n = BigEndian(png, at);
        const std::string type = png.substr(at + 4, 4), data = png.substr(at + 8, n);
        EXPECT_EQ(BigEndian(png, at + 8 + n), Crc(type + data)) << type;
        d.types.push_back(type);
        if (type == "IHDR") {
            d.width = BigEndian(data, 0);
            d.height = BigEndian(data, 4);
            d.depth = static_cast<uint8_t>(data[8]);
            d.colour = static_cast<uint8_t>(data[9]);
        }
        if (type == "IDAT") idat += data;
        at += 12 + n;
    }
    // The zlib header, with no preset dictionary.
    EXPECT_EQ(idat.substr(0, 2), "\x78\x01");
    bool last = false;
    // Each stored block has a 5-byte header: a byte whose low bit marks the last block, then LEN
    // little-endian and its complement, which is skipped; LEN raw bytes follow.
    for (size_t at = 2; !last && at + 5 <= idat.size();) {
        last = (idat[at] & 1) != 0;
        const size_t n = static_cast<uint8_t>(idat[at + 1]) | static_cast<size_t>(static_cast<uint8_t>(idat[at + 2]))
                                                                  << 8;
        d.scanlines += idat.substr(at + 5, n);
        at += 5 + n;
    }
    EXPECT_TRUE(last);
    // Adler-32 over the unpacked bytes, checked against the big-endian value in the stream's last
    // four bytes.
    uint32_t a = 1, b = 0;
    for (char c : d.scanlines) {
        a = (a + static_cast<uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(BigEndian(idat, idat.size() - 4), b << 16 | a);
    return d;
}

TEST(BilevelPng, OnePixelPerCellSetCellsWhite) {
    // 10 x 3: rows end part-way through a byte; the second row is all set.
    std::vector<uint8_t> cells(30, 0);
    cells[0] = 1;
    // A cell of 7 counts as set like 1: row 0 is 0x80 (x = 0) and 0x40 (x = 9, second byte, bit
    // 6).
    cells[9] = 7;
    for (size_t x = 10; x < 20; ++x) cells[x] = 1;
    const Decoded d = Decode(BilevelPng(10, 3, cells));
    EXPECT_EQ(d.types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(d.width, 10u);
    EXPECT_EQ(d.height, 3u);
    EXPECT_EQ(d.depth, 1);
    EXPECT_EQ(d.colour, 0) << "grayscale";
    EXPECT_EQ(d.scanlines, std::string("\x00\x80\x40"
                                       "\x00\xFF\xC0"
                                       "\x00\x00\x00",
                                       9));
}

TEST(BilevelPng, TheLargestGridSpansManyStoredBlocksAndStaysUnderTwoMegabytes) {
    std::vector<uint8_t> cells(size_t{3500} * 3500);
    for (size_t i = 0; i < cells.size(); i += 3) cells[i] = 1;
    const std::string png = BilevelPng(3500, 3500, cells);
    EXPECT_LT(png.size(), 2u * 1000 * 1000);
    const Decoded d = Decode(png);
    // 3500 cells need 438 bytes a row (437.5 rounded up) plus the filter byte: 439 a row,
    // 1,536,500 in all, more than one stored block of at most 65535 can hold.
    ASSERT_EQ(d.scanlines.size(), size_t{3500} * (1 + 438));
    for (size_t y : {0u, 1749u, 3499u})
        for (size_t x : {0u, 1u, 2u, 3u, 3497u, 3498u, 3499u}) {
            const uint8_t byte = static_cast<uint8_t>(d.scanlines[y * 439 + 1 + x / 8]);
            EXPECT_EQ((byte >> (7 - x % 8)) & 1, cells[y * 3500 + x]) << x << "," << y;
        }
}

}  // namespace
