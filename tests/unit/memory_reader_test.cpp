/*
 * Checks ReadProcessMemoryReader against a fake machine. Its open requests carry no write rights
 * and fall back to a smaller mask when refused. Reads succeed only if every byte is mapped, and
 * the two region walks filter regions by protection, state and size. Further tests cover the
 * defaults IMemoryReader gives a reader with only a readable walk, the user-pointer bounds, and
 * process lookup by name.
 */
#include "core/memory_reader.h"

#include <gtest/gtest.h>

#include "core/process_reader.h"
#include "core/user_pointer.h"
#include "fake/test_support.h"

namespace {

class MemoryReaderTest : public FakeMachineTest {
protected:
    // Returns the first process, PID 4242 from SetUp, even if a test adds more.
    FakeProcess& game() { return *Fake().processes.front(); }
    void SetUp() override {
        FakeMachineTest::SetUp();
        Fake().AddProcess(4242, "PathOfExile.exe");
    }
};

// The region ends at 0x101000, so the value at 0x100FF8 fills its last 8 bytes. A read four bytes
// later runs past the end and fails whole. Zero length, a null buffer, and any read after Detach
// also fail.
TEST_F(MemoryReaderTest, ReadIsAllOrNothing) {
    game().AddRegion(0x100000, 0x1000);
    game().Write<uint64_t>(0x100FF8, 0x1122334455667788);
    ReadProcessMemoryReader reader;
    ConsoleCapture console;
    ASSERT_TRUE(reader.Attach(4242));
    uint64_t value = 0;
    EXPECT_TRUE(reader.ReadValue(0x100FF8, value));
    EXPECT_EQ(value, 0x1122334455667788u);
    EXPECT_FALSE(reader.Read(0x100FFC, &value, 8)) << "only 4 of 8 bytes are mapped";
    EXPECT_FALSE(reader.Read(0x100000, &value, 0));
    EXPECT_FALSE(reader.Read(0x100000, nullptr, 8));
    reader.Detach();
    EXPECT_FALSE(reader.Read(0x100FF8, &value, 8));
}

// Accepted addresses run from 0x10000 through 0x7FFFFFFFFFFF inclusive; one step outside either
// bound fails.
TEST(IsValidUserPointer, Bounds) {
    EXPECT_FALSE(IsValidUserPointer(0xFFFF));
    EXPECT_TRUE(IsValidUserPointer(0x10000));
    EXPECT_TRUE(IsValidUserPointer(0x7FFFFFFFFFFF));
    EXPECT_FALSE(IsValidUserPointer(0x800000000000));
}

// Write and VM-operation rights, which the tool never uses.
constexpr uint32_t kWriteRights = 0x0020 | 0x0008;

TEST_F(MemoryReaderTest, AttachAsksForReadRightsOnlyAndPrintsItsLine) {
    ReadProcessMemoryReader reader;
    ConsoleCapture console;
    ASSERT_TRUE(reader.Attach(4242));
    EXPECT_EQ(Fake().openRequests, (std::vector<uint32_t>{0x1410}));
    EXPECT_EQ(console.Out(), "[Memory] Da gan thanh cong vao PID 4242 qua ReadProcessMemory (User-mode)\n");
    EXPECT_EQ(reader.pid, 4242u);
}

TEST_F(MemoryReaderTest, AttachFallsBackToReadingWithoutTheQueryRightAndNeverWrites) {
    // Only 0x1010 is granted, so the first request, 0x1410, is refused and the second, without the
    // 0x400 bit, succeeds.
    Fake().grantedAccess = 0x1010;
    game().AddRegion(0x100000, 0x1000);
    ReadProcessMemoryReader reader;
    ConsoleCapture console;
    ASSERT_TRUE(reader.Attach(4242));
    EXPECT_EQ(Fake().openRequests, (std::vector<uint32_t>{0x1410, 0x1010}));
    const uint32_t word = 7;
    // The refused write leaves the region zero, which the read-back confirms.
    EXPECT_FALSE(reader.Write(0x100000, &word, 4));
    uint32_t back = 1;
    EXPECT_TRUE(reader.ReadValue(0x100000, back));
    EXPECT_EQ(back, 0u) << "nothing was written";
}

TEST_F(MemoryReaderTest, RefusedAttachPrintsTheErrorAndStaysDetached) {
    // Nothing is granted, so both requests fail. The fake's error 5 goes to standard error and is
    // kept for AttachError.
    Fake().grantedAccess = 0;
    Fake().refusalError = 5;
    ReadProcessMemoryReader reader;
    ConsoleCapture console;
    EXPECT_FALSE(reader.Attach(4242));
    EXPECT_EQ(Fake().openRequests, (std::vector<uint32_t>{0x1410, 0x1010}));
    for (uint32_t mask : Fake().openRequests) EXPECT_EQ(mask & kWriteRights, 0u);
    EXPECT_EQ(console.Err(), "[Memory] OpenProcess(4242) that bai voi loi 5 (co the do UAC/High Integrity Token).\n");
    EXPECT_EQ(console.Out(), "");
    EXPECT_FALSE(reader.IsAttached());
    EXPECT_EQ(reader.AttachError(), 5u);
    EXPECT_FALSE(reader.ForEachReadableRegion([](uint64_t, uint64_t) { return true; }));
}

// The readable walk keeps the read-only region and the 512 MiB image. It drops the guard,
// no-access and reserved pages and the 768 MiB private region. The private-writable walk keeps
// only the guarded read-write page.
TEST_F(MemoryReaderTest, ReadableWalkSkipsGuardNoAccessAndHugeRegions) {
    game().AddRegion(0x10000, 0x1000, kPageReadOnly);
    game().AddRegion(0x20000, 0x1000, kPageReadWrite | kPageGuard);
    game().AddRegion(0x30000, 0x1000, kPageNoAccess);
    game().AddRegion(0x40000, 0x1000, kPageReadWrite, kMemPrivate, kMemReserve);
    game().AddRegion(0x100000, 0x30000000);
    game().AddRegion(0x40000000, 0x20000000, kPageExecuteRead, kMemImage);
    ReadProcessMemoryReader reader;
    ConsoleCapture console;
    ASSERT_TRUE(reader.Attach(4242));
    std::vector<std::pair<uint64_t, uint64_t>> readable, writable;
    EXPECT_TRUE(reader.ForEachReadableRegion([&](uint64_t b, uint64_t s) {
        readable.emplace_back(b, s);
        return true;
    }));
    EXPECT_EQ(readable, (std::vector<std::pair<uint64_t, uint64_t>>{{0x10000, 0x1000}, {0x40000000, 0x20000000}}));
    EXPECT_TRUE(reader.ForEachPrivateWritableRegion([&](uint64_t b, uint64_t s) {
        writable.emplace_back(b, s);
        return true;
    }));
    EXPECT_EQ(writable, (std::vector<std::pair<uint64_t, uint64_t>>{{0x20000, 0x1000}}))
        << "the guard bit is not tested by the private-writable walk; 768 MiB is over its cap";
}

TEST_F(MemoryReaderTest, VisitReturningFalseStopsAfterOneRegion) {
    game().AddRegion(0x10000, 0x1000);
    game().AddRegion(0x20000, 0x1000);
    ReadProcessMemoryReader reader;
    ConsoleCapture console;
    ASSERT_TRUE(reader.Attach(4242));
    int visits = 0;
    // Returning false ends the walk after one region, yet the walk still reports true.
    EXPECT_TRUE(reader.ForEachReadableRegion([&](uint64_t, uint64_t) {
        ++visits;
        return false;
    }));
    EXPECT_EQ(visits, 1);
}

// A reader that only knows the readable walk answers the private-writable walk with it.
class SlotSixOnlyReader : public IMemoryReader {
public:
    const char* Name() const override { return "six"; }
    bool Attach(uint32_t) override { return true; }
    void Detach() override {}
    bool Read(uint64_t, void*, size_t) override { return false; }
    // One fixed region, base 0x1234, shows where the default private walk got its answer.
    bool ForEachReadableRegion(const RegionVisitor& visit) override { return visit(0x1234, 5); }
    bool QueryRegion(uint64_t, RegionInfo&) override { return false; }
};

TEST(IMemoryReader, DefaultPrivateWalkUsesTheReadableWalk) {
    SlotSixOnlyReader reader;
    uint64_t seen = 0;
    EXPECT_TRUE(reader.ForEachPrivateWritableRegion([&](uint64_t b, uint64_t) {
        seen = b;
        return true;
    }));
    EXPECT_EQ(seen, 0x1234u);
    const uint8_t byte = 0;
    // The interface's default Write refuses.
    EXPECT_FALSE(reader.Write(0x10000, &byte, 1));
}

TEST_F(MemoryReaderTest, FindProcessIgnoresCaseAndTakesTheFirst) {
    Fake().AddProcess(5000, "PathOfExile.exe");
    // Case is ignored and the earlier-added 4242 wins over 5000; a name without its extension
    // matches nothing and yields 0.
    EXPECT_EQ(FindProcessIdByName("pathofexile.EXE"), 4242u);
    EXPECT_EQ(FindProcessIdByName("PathOfExile"), 0u);
}

}  // namespace
