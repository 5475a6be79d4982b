/*
 * Checks that pointer maps written by the test writer read back unchanged, and that the reader
 * refuses broken files. Each refusal comes with a one-line reason. PointerMapFileTest keeps one
 * file in the fake machine's exe folder. Each test writes that file, or overwrites it with raw
 * bytes, before reading it. Broken files come from a good file with one byte flipped, a field
 * overwritten or the end cut. Maps that are well formed but impossible go through the ordinary
 * writer. A last case hand-builds blocks through PointerMapWriter, calling Start, AddBlock and
 * Commit in that order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "fake/test_support.h"
#include "pointer_map_test_support.h"

namespace {

// A session with what a real one holds: cells far apart (an escaped gap), side by side and
// at a region's last cell; values below and above the one before, equal, unaligned.
PointerMap VariedMap() {
    PointerMapInfo info;
    info.buildId = "6B1EF03E";
    info.target = 0x7FFE00001234;
    info.targetValue = 4000000000u;
    info.modules = {{"PathOfExile.exe", 0x140000000, 0x5000}, {"ntdll.dll", 0x170000000, 0x1000}};
    info.regions = {{0x10000, 0x1000}, {0x140000000, 0x5000}, {0x170000000, 0x1000}, {0x7FFE00000000, 0x10000}};
    // Cells ascend. 0x10FF8, 0x140004FF8 and 0x7FFE0000FFF8 are the last 8-byte cells of their
    // regions, for example 0x10000 + 0x1000 - 8. 0x10003 and 0x170000FF9 are unaligned values, and
    // 0x7FFE0000FFFF is the last byte of its region.
    return MapOf(info, {{0x10000, 0x7FFE00000000},
                        {0x10008, 0x10000},
                        {0x10FF8, 0x7FFE0000FFFF},
                        {0x140000000, 0x140000000},
                        {0x140000008, 0x140000000},
                        {0x140004FF8, 0x170000FF9},
                        {0x170000000, 0x10003},
                        {0x7FFE00000008, 0x7FFE00000010},
                        {0x7FFE00000010, 0x7FFE00000018},
                        {0x7FFE00000018, 0x7FFE00000020},
                        {0x7FFE0000FFF8, 0x140000008}});
}

class PointerMapFileTest : public FakeMachineTest {
protected:
    std::filesystem::path Path() const { return exeDir / "test.ptrmap"; }

    std::string Bytes() const { return ReadBinaryExeFile("test.ptrmap"); }
    // Binary mode, so the bytes land exactly as given, including none at all.
    void Store(const std::string& bytes) const {
        std::ofstream(Path(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // What the reader says of the file now: "" when it reads.
    std::string ReadError() const {
        PointerMap map;
        std::string error;
        return ReadPointerMap(Path(), map, error) ? "" : error;
    }
};

TEST_F(PointerMapFileTest, RoundTripsWhateverTheBlocks) {
    const PointerMap map = VariedMap();
    // With 11 pointers: 11 blocks of one, 6 blocks of two with a last block of one, blocks of 5, 5
    // and 1, or a single block.
    for (size_t perBlock : {size_t{1}, size_t{2}, size_t{5}, size_t{64}}) {
        SCOPED_TRACE(perBlock);
        ASSERT_TRUE(WriteTestMap(Path(), map, perBlock));
        PointerMap read;
        std::string error;
        ASSERT_TRUE(ReadPointerMap(Path(), read, error)) << error;
        EXPECT_EQ(read.info, map.info);
        EXPECT_EQ(read.cells, map.cells);
        EXPECT_EQ(read.values, map.values);
    }
}

TEST_F(PointerMapFileTest, RoundTripsDenseRandomPointersInFewBytesEach) {
    // Pointers as a heap holds them: one cell in ten, values anywhere in 64 MiB.
    PointerMapInfo info = TestSession(0x10000010);
    // One 64 MiB region holds every cell and value drawn below, and the target.
    info.regions = {{0x10000000, 0x4000000}};
    std::mt19937_64 random(7);
    std::vector<std::pair<uint64_t, uint64_t>> pointers;
    for (uint64_t cell = 0x10000000; cell < 0x10100000; cell += 8)
        if (random() % 10 == 0) pointers.push_back({cell, 0x10000000 + random() % 0x4000000 / 8 * 8});
    const PointerMap map = MapOf(info, pointers);
    // 1 << 17 is the number of 8-byte slots in the megabyte scanned, so one block holds them all.
    ASSERT_TRUE(WriteTestMap(Path(), map, 1 << 17));
    PointerMap read;
    std::string error;
    ASSERT_TRUE(ReadPointerMap(Path(), read, error)) << error;
    EXPECT_EQ(read.cells, map.cells);
    EXPECT_EQ(read.values, map.values);
    // 23 bits of value and a few bits of gap: well under five bytes a pointer.
    EXPECT_LT(static_cast<double>(Bytes().size()) / static_cast<double>(map.cells.size()), 4.0);
}

TEST_F(PointerMapFileTest, AnEmptyMapRoundTrips) {
    PointerMap map;
    map.info = TestSession(0x10000000);
    // An empty build id with no cells must still round-trip.
    map.info.buildId.clear();
    ASSERT_TRUE(WriteTestMap(Path(), map));
    PointerMap read;
    std::string error;
    ASSERT_TRUE(ReadPointerMap(Path(), read, error)) << error;
    EXPECT_EQ(read.info, map.info);
    EXPECT_TRUE(read.cells.empty());
}

TEST_F(PointerMapFileTest, RefusesBrokenFilesWithOneLineSayingWhy) {
    ASSERT_TRUE(WriteTestMap(Path(), VariedMap(), 4));
    const std::string good = Bytes();
    uint32_t descriptionBytes = 0;
    // The description length sits at offset 12, read in host byte order; the first block starts
    // where the description ends.
    std::memcpy(&descriptionBytes, good.data() + 12, 4);
    const size_t descriptionEnd = kMapHeaderSize + descriptionBytes;
    // Flips bit 4 of one byte of the good file.
    const auto flip = [&](size_t at) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        return bytes;
    };
    const auto withU32 = [&](size_t at, uint32_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    // Each damaged file and a phrase its error must contain: the version field is at offset 8, and
    // a flip inside the description falls under the header checksum, as the block header does
    // under the block's.
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        // Shorter than a header: no map at all, whatever its first bytes.
        {"empty", "", "khong phai pointer map cua ostrake (0 byte, ngan hon header 64 byte)"},
        {"header cut", good.substr(0, 40), "khong phai pointer map cua ostrake (40 byte, ngan hon header 64 byte)"},
        {"description cut", good.substr(0, descriptionEnd - 1), "file bi cat ngan"},
        {"last byte cut", good.substr(0, good.size() - 1), "file bi cat ngan"},
        {"a byte more", good + "x", "du lieu thua sau cuoi map"},
        {"foreign", "PK\x03\x04" + good.substr(4), "khong phai pointer map"},
        {"future version", withU32(8, 2), "phien ban 2 moi hon ban tool nay doc duoc (1)"},
        {"version 0", withU32(8, 0), "phien ban 0"},
        {"header bit", flip(20), "checksum cua header sai"},
        {"description bit", flip(descriptionEnd - 3), "checksum cua header sai"},
        {"block header bit", flip(descriptionEnd + 2), "khoi 1: checksum cua khoi sai"},
        {"payload bit", flip(descriptionEnd + kMapBlockHeaderSize + 1), "khoi 1: checksum cua khoi sai"},
        {"last payload bit", flip(good.size() - 1), "checksum cua khoi sai"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store(c.bytes);
        const std::string error = ReadError();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // Every error must fit on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    // A missing file and a folder at the path each give an exact message of their own.
    std::filesystem::remove(Path());
    EXPECT_EQ(ReadError(), "khong mo duoc file");
    std::filesystem::create_directory(Path());
    EXPECT_EQ(ReadError(), "la mot thu muc");
}

TEST_F(PointerMapFileTest, ChecksContentsEvenWhenTheSumsAreRight) {
    // Maps whose checksums hold but whose contents cannot be a session's: each written as
    // the writer writes any map.
    PointerMap outside = VariedMap();
    // 0x150000000 lies past the module region's end (0x140005000) and before ntdll's, so in no
    // region.
    outside.values[3] = 0x150000000;
    PointerMap cellOutside = VariedMap();
    // One past the last region's end, 0x7FFE00000000 + 0x10000.
    cellOutside.cells.back() = 0x7FFE00010000;
    PointerMap regions = VariedMap();
    std::swap(regions.info.regions[0], regions.info.regions[1]);
    PointerMap unaligned = VariedMap();
    // 0x800 is not a whole number of 0x1000 pages.
    unaligned.info.regions[0].size = 0x800;
    PointerMap badId = VariedMap();
    badId.info.buildId = "6b1ef03e";
    const struct {
        const char* name;
        const PointerMap& map;
        const char* says;
    } cases[] = {
        {"value outside", outside, "gia tri khong tro vao vung doc duoc"},
        {"cell outside", cellOutside, "o nho ngoai cac vung doc duoc"},
        {"regions out of order", regions, "danh sach vung nho"},
        {"region not in pages", unaligned, "danh sach vung nho"},
        {"lower-case build id", badId, "build id khong hop le"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written by the usual writer, so every checksum is right and only the contents can be
        // refused.
        ASSERT_TRUE(WriteTestMap(Path(), c.map, 3));
        const std::string error = ReadError();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // Cells that go down from one block to the next.
    PointerMap falling = VariedMap();
    // Swapping the first and sixth pointers puts 0x140004FF8 before 0x10000; one pointer a block
    // keeps each block ascending on its own, so only the order across blocks is wrong.
    std::swap(falling.cells[0], falling.cells[5]);
    std::swap(falling.values[0], falling.values[5]);
    PointerMapWriter writer(Path());
    ASSERT_TRUE(writer.Start(falling.info));
    for (size_t i = 0; i < falling.cells.size(); ++i) {
        std::vector<uint8_t> block;
        EncodeMapBlock(&falling.cells[i], &falling.values[i], 1, block);
        ASSERT_TRUE(writer.AddBlock(block.data(), block.size()));
    }
    ASSERT_TRUE(writer.Commit());
    EXPECT_NE(ReadError().find("o nho khong tang dan"), std::string::npos) << ReadError();
}

}  // namespace
