/*
 * Tests ReadSlot, which describes one 8-byte slot in a copy of an object's bytes as the first
 * thing it can be: a vtable, a pointer to an object with a class, a pointer into a module, a
 * pointer to readable memory, text, a float pair or an integer pair. SetUp maps a read-only module
 * image and a heap and plants the class info for Karn::Hero. It also puts that class's vtable at
 * kHeap + 0x100, so that address reads as an object. SampleSummary is then checked on its own
 * against series of slot values.
 */
#include "scan/slot_reading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "rtti_fixture.h"

namespace {

constexpr uint64_t kModule = 0x140000000;
constexpr uint64_t kHeap = 0x20000000;

// The low half comes first in the 8 bytes that Bytes copies, so Pair(Bits(46.0f), 0) puts 46.0 in
// the first four bytes.
uint64_t Pair(uint32_t low, uint32_t high) { return uint64_t{high} << 32 | low; }
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
std::string Bytes(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

class SlotReadingTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game->AddModule("PathOfExile.exe", kModule, 0x10000);
        game->AddRegion(kModule, 0x10000, kPageReadOnly, kMemImage);
        game->AddRegion(kHeap, 0x10000);
        hero = PlantClass(*game, kModule, kModule + 0x1000, ".?AVHero@Karn@@");
        game->Write<uint64_t>(kHeap + 0x100, hero.vtable);
    }
    // The reading of slot 1 of an object whose bytes are `before` (slot 0) then `bytes`.
    std::string Reading(const std::string& bytes, const std::string& before = std::string(8, '\0')) {
        // Slot 0 comes before the slot, so the text cases can test text that runs on from it. The
        // zero padding to 0x20 gives the reader bytes past the slot.
        std::string object = before + bytes;
        object.resize(0x20, '\0');
        RttiDecoder decoder(*reader, game->modules);
        return ReadSlot(decoder, *reader, reinterpret_cast<const uint8_t*>(object.data()), object.size(), 8).Describe();
    }
    PlantedClass hero;
};

TEST_F(SlotReadingTest, EachSlotReadsAsTheFirstThingItCanBe) {
    const struct {
        const char* what;
        std::string bytes;
        std::string before;
        std::string reading;
    } cases[] = {
        {"vtable", Bytes(kModule + 0x10E8), "", "vtable Karn::Hero (PathOfExile.exe+0x10E8)"},
        {"classed object", Bytes(kHeap + 0x100), "", "-> Karn::Hero 0x20000100"},
        {"into the image", Bytes(kModule + 0x20), "", "-> PathOfExile.exe+0x20"},
        {"readable memory", Bytes(kHeap + 0x800), "", "-> 0x20000800"},
        {"nothing mapped there", Bytes(0x7FFF00000000), "", "i32 0 32767"},
        {"text running on", "Ashen_Wanderer", "", "\"Ashen_Wanderer\""},
        {"text starting inside", std::string("\0\0\0Gold!", 8), "", "\"Gold!\""},
        {"the rest of a text", "nderer", "Ashen_Wa", "\"nderer\""},
        {"the end of a longer text", std::string("abc\0\0\0\0\0", 8), "xxxxxxxx", "i32 6513249 0"},
        {"three characters", std::string("abc\0\0\0\0\x01", 8), "", "i32 6513249 16777216"},
        {"UTF-16", std::string("H\0e\0r\0o\0", 8), "", "\"Hero\""},
        {"floats", Bytes(Pair(Bits(1523.5f), Bits(874.25f))), "", "f32 1523.5 874.25"},
        {"a float and a zero", Bytes(Pair(Bits(46.0f), 0)), "", "f32 46 0"},
        {"zero", Bytes(0), "", "i32 0 0"},
        {"integers", Bytes(Pair(1426, 1426)), "", "i32 1426 1426"},
        {"signed integers", Bytes(Pair(0xFFFFFFFF, 5)), "", "i32 -1 5"},
        {"a NaN", Bytes(Pair(0x7FC00000, Bits(1.0f))), "", "i32 2143289344 1065353216"},
        {"a tiny float", Bytes(Pair(Bits(1e-9f), Bits(1.0f))), "", "i32 814313567 1065353216"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Reading(c.bytes, c.before.empty() ? std::string(8, '\0') : c.before), c.reading) << c.what;
    }
}

// Wine's ReadProcessMemory reads reserved pages, which hold no object a slot may point to: a
// float pair whose bits fall there stays a float pair, as on Windows and in the Linux build.
TEST_F(SlotReadingTest, ReservedMemoryThatReadsUnderWineIsNoPointer) {
    game->readsMappedPagesAsWine = true;
    game->AddRegion(0x42000000, 0x1000000, kPageNoAccess, kMemPrivate, kMemReserve);
    const uint64_t pair = Pair(Bits(46.0f), 0);
    uint8_t probe = 0;
    ASSERT_TRUE(reader->Read(pair, &probe, 1));
    EXPECT_EQ(Reading(Bytes(pair)), "f32 46 0");
    EXPECT_EQ(Reading(Bytes(kHeap + 0x800)), "-> 0x20000800");
}

// From the cases: equal values give "const", and values that never fall in either half and rise
// give "counts up" (repeats allowed). One half rising while the other falls gives "changes", with
// a range for each half that varies. Integers are ranged as signed values, and pointers as whole
// hex addresses.
TEST(SampleSummary, SaysHowASlotWentOverItsReadings) {
    const auto f = [](float a, float b) { return Pair(Bits(a), Bits(b)); };
    const struct {
        SlotKind kind;
        std::vector<uint64_t> values;
        std::string summary;
    } cases[] = {
        {SlotKind::Integers, {Pair(1426, 1426), Pair(1426, 1426), Pair(1426, 1426)}, "const"},
        {SlotKind::Integers, {Pair(1426, 1426), Pair(1326, 1426), Pair(1400, 1426)}, "changes 1326..1426"},
        {SlotKind::Integers, {Pair(1, 0), Pair(2, 0), Pair(2, 0), Pair(5, 0)}, "counts up"},
        {SlotKind::Integers, {Pair(5, 0), Pair(3, 0)}, "counts down"},
        {SlotKind::Integers, {Pair(0xFFFFFFFF, 0), Pair(1, 0), Pair(0xFFFFFFFE, 0)}, "changes -2..1"},
        {SlotKind::Integers, {Pair(1, 10), Pair(3, 8), Pair(2, 9)}, "changes 1..3, 8..10"},
        {SlotKind::Integers, {Pair(1, 10), Pair(2, 9)}, "changes 1..2, 9..10"},
        {SlotKind::Floats, {f(1.5f, 2), f(0.5f, 2), f(1, 2)}, "changes 0.5..1.5"},
        {SlotKind::Floats, {f(1.5f, 2), f(2.5f, 3)}, "counts up"},
        {SlotKind::Pointer, {0x3000, 0x1000, 0x2000}, "changes 0x1000..0x3000"},
        {SlotKind::Vtable, {0x1000, 0x2000}, "counts up"},
        {SlotKind::Text, {7, 7}, "const"},
    };
    for (const auto& c : cases) EXPECT_EQ(SampleSummary(c.kind, c.values), c.summary) << c.summary;
}

}  // namespace
