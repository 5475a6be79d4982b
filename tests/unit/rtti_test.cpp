/*
 * Tests RttiDecoder and ClassNameOf on classes laid out in the game's x64 RTTI form. ClassOf takes
 * a value as a possible vtable address, follows the qword before it to a complete object locator,
 * and checks signature, self offset, alignment and that every piece lies in one module image. It
 * then reads the decorated name from the type descriptor and returns a VtableClass with the
 * readable name, module, locator and offset, or null. Each value's answer is kept, so asking again
 * reads nothing. The name is made readable only for plain class and struct names; anything else
 * keeps its decorated form.
 */
#include "scan/rtti.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game_fixture.h"
#include "rtti_fixture.h"

namespace {

constexpr uint64_t kModule = 0x140000000;
constexpr uint64_t kModuleSize = 0x10000;
constexpr uint64_t kOther = 0x150000000;
constexpr uint64_t kHeap = 0x20000000;
constexpr uint64_t kAt = kModule + 0x1000;

TEST(ClassNameOf, ReadsClassesAndStructsWithTheirNamespacesAndShowsAnythingElseAsWritten) {
    // Only a ".?AV" or ".?AU" name built of non-empty '@'-separated parts ending in "@@" is
    // rewritten, outermost namespace first and joined with "::". Templates, anonymous namespaces,
    // enums, empty parts and a missing "@@" come back unchanged.
    const struct {
        const char* decorated;
        const char* name;
    } cases[] = {
        {".?AVHero@Karn@@", "Karn::Hero"},
        {".?AUName@@", "Name"},
        {".?AVLife@Components@Game@@", "Game::Components::Life"},
        {".?AVIn_Game2@@", "In_Game2"},
        {".?AV?$Vec@H@std@@", ".?AV?$Vec@H@std@@"},            // a template
        {".?AVFoo@?A0x1a2b3c4d@@", ".?AVFoo@?A0x1a2b3c4d@@"},  // an anonymous namespace
        {".?AV@@", ".?AV@@"},                                  // no name at all
        {".?AVHero@@Karn@@", ".?AVHero@@Karn@@"},              // an empty part
        {".?AVHero@Karn@", ".?AVHero@Karn@"},                  // no closing @@
        {".?AW4Color@@", ".?AW4Color@@"},                      // an enum
        {"Hero", "Hero"},
    };
    for (const auto& c : cases) EXPECT_EQ(ClassNameOf(c.decorated), c.name) << c.decorated;
}

// The locator's bytes copied to `to`, its self offset made right for `image` there, and the
// vtable's locator pointer moved to the copy.
void CopyLocator(FakeProcess& game, const PlantedClass& c, uint64_t to, uint64_t image) {
    uint32_t fields[6];
    ASSERT_TRUE(game.Read(c.locator, fields, sizeof fields));
    // Field 5 is the locator's own offset in the image, so the copy stays self-consistent and only
    // its place changes.
    fields[5] = static_cast<uint32_t>(to - image);
    game.WriteBytes(to, fields, sizeof fields);
    // The vtable now points at the copy, so a case tests only where the locator lives.
    game.Write<uint64_t>(c.vtable - 8, to);
}

class RttiTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // Two module images, both read-only image memory, and a heap region that is not image
        // memory, where a copied locator can be placed.
        game->AddModule("PathOfExile.exe", kModule, kModuleSize);
        game->AddRegion(kModule, kModuleSize, kPageReadOnly, kMemImage);
        game->AddModule("other.dll", kOther, kModuleSize);
        game->AddRegion(kOther, kModuleSize, kPageReadOnly, kMemImage);
        game->AddRegion(kHeap, 0x10000);
    }
    RttiDecoder Decoder() { return RttiDecoder(*reader, game->modules); }
};

TEST_F(RttiTest, AVtableIsDecodedOnlyWhenEveryPieceHoldsTogetherInOneImage) {
    const struct {
        const char* what;
        std::function<void(FakeProcess&, const PlantedClass&)> change;
        int64_t askOffset;  // asked about vtable + this
        std::string name;   // "" when no class
    } cases[] = {
        {"as laid out", [](FakeProcess&, const PlantedClass&) {}, 0, "Karn::Hero"},
        {"signature 0", [](FakeProcess& g, const PlantedClass& c) { g.Write<uint32_t>(c.locator, 0); }, 0, ""},
        {"self offset elsewhere",
         [](FakeProcess& g, const PlantedClass& c) {
             // The self offset now names a spot 8 bytes past the locator instead of the locator
             // itself.
             g.Write<uint32_t>(c.locator + 20, uint32_t(c.locator - kModule + 8));
         },
         0, ""},
        {"locator in the heap",
         [](FakeProcess& g, const PlantedClass& c) { CopyLocator(g, c, kHeap + 0x100, kModule); }, 0, ""},
        {"locator in another image",
         [](FakeProcess& g, const PlantedClass& c) { CopyLocator(g, c, kOther + 0x100, kOther); }, 0, ""},
        {"locator not 4-aligned",
         [](FakeProcess& g, const PlantedClass& c) { CopyLocator(g, c, kModule + 0x3002, kModule); }, 0, ""},
        {"vtable not 8-aligned", [](FakeProcess&, const PlantedClass&) {}, 4, ""},
        {"descriptor past the image",
         [](FakeProcess& g, const PlantedClass& c) { g.Write<uint32_t>(c.locator + 12, uint32_t(kModuleSize - 0x10)); },
         0, ""},
        {"descriptor offset negative",
         [](FakeProcess& g, const PlantedClass& c) { g.Write<int32_t>(c.locator + 12, -0x100); }, 0, ""},
        {"hierarchy past the image",
         [](FakeProcess& g, const PlantedClass& c) { g.Write<uint32_t>(c.locator + 16, uint32_t(kModuleSize)); }, 0,
         ""},
        {"name with a control character",
         [](FakeProcess& g, const PlantedClass& c) { g.Write<uint8_t>(c.descriptor + 0x16, 0x07); }, 0, ""},
        {"name not decorated",
         [](FakeProcess& g, const PlantedClass& c) { g.WriteBytes(c.descriptor + 0x10, "Hero@@", 7); }, 0, ""},
        {"name longer than 512",
         [](FakeProcess& g, const PlantedClass& c) {
             // 600 'x's plus the 6 decoration characters make 606 bytes, past the 512-byte limit.
             const std::string longName = ".?AV" + std::string(600, 'x') + "@@";
             g.WriteBytes(c.descriptor + 0x10, longName.c_str(), longName.size() + 1);
         },
         0, ""},
        {"name without terminator to the image's end",
         [](FakeProcess& g, const PlantedClass& c) {
             // The descriptor sits 0x20 before the image's end, so its name starts 0x10 before the
             // end.
             const uint64_t descriptor = kModule + kModuleSize - 0x20;
             // Sixteen characters with 'X' where the terminator would be fill the image to its end
             // with no NUL.
             g.WriteBytes(descriptor + 0x10, ".?AVHero@Karn@@X", 16);
             g.Write<uint32_t>(c.locator + 12, uint32_t(descriptor - kModule));
         },
         0, ""},
        {"name ending just before a page that does not read",
         [](FakeProcess& g, const PlantedClass& c) {
             // The 15 characters and their NUL end exactly at 0x5000, where the next page cannot
             // be read, and decoding must still succeed.
             const uint64_t descriptor = kModule + 0x5000 - 0x10 - 16;  // the name fills the page's last 16 bytes
             g.WriteBytes(descriptor + 0x10, ".?AVHero@Karn@@", 16);
             g.Write<uint32_t>(c.locator + 12, uint32_t(descriptor - kModule));
             g.MakeUnreadable(kModule + 0x5000, 0x1000);
         },
         0, "Karn::Hero"},
        {"locator that does not read", [](FakeProcess& g, const PlantedClass& c) { g.MakeUnreadable(c.locator, 4); }, 0,
         ""},
        {"locator pointer at itself (a cycle)",
         [](FakeProcess& g, const PlantedClass& c) { g.Write<uint64_t>(c.vtable - 8, c.vtable - 8); }, 0, ""},
        {"descriptor at the locator (a cycle)",
         [](FakeProcess& g, const PlantedClass& c) {
             // The descriptor's offset is the locator's own, so the descriptor and the locator are
             // the same bytes.
             g.Write<uint32_t>(c.locator + 12, uint32_t(c.locator - kModule));
         },
         0, ""},
        {"a struct", [](FakeProcess& g, const PlantedClass& c) { g.WriteBytes(c.descriptor + 0x10, ".?AUName@@", 11); },
         0, "Name"},
        {"a template, as written",
         [](FakeProcess& g, const PlantedClass& c) { g.WriteBytes(c.descriptor + 0x10, ".?AV?$Vec@H@std@@", 18); }, 0,
         ".?AV?$Vec@H@std@@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs the set-up again so each case plants and changes its own class instead of building
        // on the case before it.
        SetUp();
        const PlantedClass planted = PlantClass(*game, kModule, kAt, ".?AVHero@Karn@@");
        c.change(*game, planted);
        RttiDecoder decoder = Decoder();
        // An ask offset of 4 gives an address that is not 8-aligned.
        const VtableClass* cls = decoder.ClassOf(planted.vtable + static_cast<uint64_t>(c.askOffset));
        ASSERT_EQ(cls != nullptr, !c.name.empty());
        if (!cls) continue;
        EXPECT_EQ(cls->name, c.name);
        EXPECT_EQ(cls->module, "PathOfExile.exe");
        // The vtable is planted at kAt + 0xE8 = module + 0x10E8.
        EXPECT_EQ(cls->Where(), "PathOfExile.exe+0x10E8");
    }
}

TEST_F(RttiTest, TheFirstSlotOfAnImageIsNoVtableAndOtherValuesAreNone) {
    // A pointer into the image is stored in the image's first qword, and that address must still
    // give no class.
    game->Write<uint64_t>(kModule, kModule + 0x1000);
    RttiDecoder decoder = Decoder();
    for (uint64_t value : {kModule, kModule + 8 - 8, uint64_t{0}, kHeap, kModule + kModuleSize, ~uint64_t{0}})
        EXPECT_EQ(decoder.ClassOf(value), nullptr) << std::hex << value;
}

TEST_F(RttiTest, ASecondaryVtableSaysWhereItSitsInTheObject) {
    // 0x10 is stored in the locator's second field, the vtable's offset in the complete object.
    const PlantedClass planted = PlantClass(*game, kModule, kAt, ".?AVHero@Karn@@", 0x10);
    RttiDecoder decoder = Decoder();
    const VtableClass* cls = decoder.ClassOf(planted.vtable);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->offset, 0x10u);
    EXPECT_EQ(cls->decorated, ".?AVHero@Karn@@");
    // The locator reported is the planted one.
    EXPECT_EQ(cls->locator, planted.locator);
}

TEST_F(RttiTest, EachValueIsDecodedOnceAndAnsweredFromWhatWasKept) {
    const PlantedClass planted = PlantClass(*game, kModule, kAt, ".?AVHero@Karn@@");
    RttiDecoder decoder = Decoder();
    const VtableClass* first = decoder.ClassOf(planted.vtable);
    EXPECT_EQ(decoder.ClassOf(kHeap), nullptr);
    // After each value has been asked once, repeated asks for the class and for the heap value
    // must add no reads, so failed answers are kept too, and Decoded counts those 2 values.
    const uint64_t reads = game->readCalls;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(decoder.ClassOf(planted.vtable), first);
        EXPECT_EQ(decoder.ClassOf(kHeap), nullptr);
    }
    EXPECT_EQ(game->readCalls, reads) << "answers kept are not read again";
    EXPECT_EQ(decoder.Decoded(), 2u);
}

}  // namespace
