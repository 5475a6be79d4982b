#include "labels/signature_cutter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "code_bytes_fixture.h"
#include "core/byte_pattern.h"
#include "fake/fake_process.h"
#include "labels/code_references.h"

namespace {

constexpr uint64_t kBase = 0x140000000;
constexpr uint64_t kSize = 0x4000;
constexpr uint64_t kCell = kBase + 0x3000;
constexpr uint64_t kOther = kBase + 0x3100;
const std::vector<std::pair<uint64_t, uint64_t>> kCode = {{0x1000, 0x2000}};

// A module whose code area is int3 filler, with instructions placed in it.
class CutterTest : public ::testing::Test {
protected:
    FakeProcess game;
    FakeReader reader{game};
    ModuleInfo module{"PathOfExile.exe", kBase, kSize, ""};

    void SetUp() override {
        game.pid = 7;
        reader.pid = 7;
        game.AddRegion(kBase, kSize, kPageExecuteRead, kMemImage);
        Fill();
    }
    // Only int3 in the code area again.
    void Fill() {
        const std::vector<uint8_t> filler(0x1000, 0xCC);
        game.WriteBytes(kBase + 0x1000, filler.data(), filler.size());
    }
    // The code of `text` (see CodeBytes) at module offset `at`; "O" names the other cell.
    void Place(uint64_t at, const std::string& text, uint64_t cell = kCell) {
        const std::vector<uint8_t> bytes = CodeBytes(text, kBase + at, cell, kOther);
        game.WriteBytes(kBase + at, bytes.data(), bytes.size());
    }
    ModuleImage Image() { return ReadModuleImage(reader, module); }
    std::vector<CellReference> References(const std::vector<uint64_t>& cells = {kCell}) {
        return FindCellReferences(Image(), kCode, cells);
    }
};

TEST_F(CutterTest, InstructionFormsThatReachTheCell) {
    struct Form {
        const char* bytes;
        bool found;
        bool supported;
        uint64_t displacementAt;  // from the instruction's start
    };
    const Form forms[] = {
        {"48 8B 05 D", true, true, 3},      // mov rax, [rip+d]
        {"8B 0D D", true, true, 2},         // mov ecx, [rip+d]
        {"4C 8D 0D D", true, true, 3},      // lea r9, [rip+d]
        {"48 3B 1D D", true, true, 3},      // cmp rbx, [rip+d]
        {"48 89 05 D", true, true, 3},      // mov [rip+d], rax
        {"39 35 D", true, true, 2},         // cmp [rip+d], esi
        {"FF 15 D", true, false, 2},        // call [rip+d]
        {"F3 0F 10 05 D", true, false, 2},  // movss xmm0, [rip+d]
        {"48 8B 05 O", false, false, 0},    // another cell
    };
    for (const Form& form : forms) {
        Fill();
        Place(0x1100, form.bytes);
        const std::vector<CellReference> found = References();
        ASSERT_EQ(found.size(), form.found ? 1u : 0u) << form.bytes;
        if (!form.found) continue;
        EXPECT_EQ(found[0].supported, form.supported) << form.bytes;
        EXPECT_EQ(found[0].cell, kCell);
        const uint64_t displacement = found[0].displacement - kBase;
        EXPECT_EQ(displacement, 0x1100 + std::string(form.bytes).rfind('D') / 3) << form.bytes;
        if (form.supported) {
            EXPECT_EQ(found[0].instruction, found[0].displacement - form.displacementAt) << form.bytes;
        }
    }
}

TEST_F(CutterTest, OnlyExecutableSectionsAreSearched) {
    Place(0x2800, "48 8B 05 D");  // outside the code range: data that looks like code
    EXPECT_TRUE(References().empty());
    PeHeaders headers;
    headers.sections = {{{}, ".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020},
                        {{}, ".data", 0x2000, 0x2000, 0x2000, 0x1400, 0xC0000040},
                        {{}, ".big", 0x3800, 0x9000, 0, 0, 0x60000020}};
    EXPECT_EQ(ExecutableRanges(headers, kSize),
              (std::vector<std::pair<uint64_t, uint64_t>>{{0x1000, 0x2000}, {0x3800, kSize}}));
}

// The decoy matches the reference's instruction and some of its neighbours: the cut
// reaches past the first byte where it differs, on the cheaper side, with wildcards over
// every displacement and call target on the way.
TEST_F(CutterTest, ShortestUniqueWindowWithMovingFieldsWildcarded) {
    struct Case {
        const char* reference;
        const char* decoy;
        const char* pattern;
        uint64_t ripOffset;
        uint64_t matchAt;  // from the reference's placement
    };
    const Case cases[] = {
        {"48 8B 05 D C3", "", "48 8B 05 ? ? ? ?", 3, 4},
        {"48 8B 05 D 48 85 C0 74 05 C3", "48 8B 05 D 48 85 C0 74 07 C3", "48 8B 05 ? ? ? ? 48 85 C0 74 05", 3, 4},
        {"31 C0 48 8B 05 D 48 85 C0 74 05", "33 C0 48 8B 05 D 48 85 C0 74 05", "31 C0 48 8B 05 ? ? ? ?", 5, 4},
        {"48 8B 05 D E8 O 48 8D 15 O 90", "48 8B 05 D E8 O 48 8D 15 O 91",
         "48 8B 05 ? ? ? ? E8 ? ? ? ? 48 8D 15 ? ? ? ? 90", 3, 4},
    };
    for (const Case& c : cases) {
        Fill();
        Place(0x1104, c.reference);
        if (*c.decoy) Place(0x1800 - (std::string(c.reference).find("48 8B 05") / 3), c.decoy, kOther);
        const std::vector<CellReference> found = References();
        ASSERT_EQ(found.size(), 1u) << c.reference;
        CutSignature signature;
        ASSERT_TRUE(CutAround(Image(), found[0], signature)) << c.reference;
        EXPECT_EQ(signature.pattern, c.pattern) << c.reference;
        EXPECT_EQ(signature.ripOffset, c.ripOffset) << c.reference;
        EXPECT_EQ(signature.match, kBase + 0x1100 + c.matchAt) << c.reference;
        EXPECT_EQ(FormatPattern(ParsePattern(signature.pattern)), signature.pattern);
        EXPECT_TRUE(CheckSignature(reader, module, signature, kCell)) << c.reference;
        const SignatureHits hits = LocateSignature(reader, module, signature.pattern, signature.ripOffset);
        EXPECT_EQ(hits.matches, std::vector<uint64_t>{signature.match});
        EXPECT_EQ(hits.cell, kCell);
    }
}

TEST_F(CutterTest, NoUniqueWindowWhenTheNeighbourhoodRepeats) {
    const std::string code = "48 8B 05 D 48 85 C0 74 05 C3";
    Place(0x1100, code);
    Place(0x1180, code);  // the same instruction and neighbours, the same cell
    const std::vector<CellReference> found = References();
    ASSERT_EQ(found.size(), 2u);
    CutSignature signature;
    EXPECT_FALSE(CutAround(Image(), found[0], signature));
}

TEST_F(CutterTest, CheckRefusesWhatTheRegistryWouldNotFindAsGiven) {
    Place(0x1100, "48 8B 05 D 48 85 C0 74 05 C3");
    CutSignature signature{"48 8B 05 ? ? ? ? 48 85 C0", 3, kBase + 0x1100};
    EXPECT_TRUE(CheckSignature(reader, module, signature, kCell));
    const CutSignature wrong[] = {
        {"48 8b 05 ? ? ? ? 48 85 C0", 3, kBase + 0x1100},  // not the text the parser writes back
        {"48 8B 05 ?? ? ? 48 85 C0", 3, kBase + 0x1100},   // nor this
        {"48 8B 05 ? ? ? ? 48 85 C0", 2, kBase + 0x1100},  // resolves elsewhere
        {"48 8B 05 ? ? ? ? 48 85 C0", 3, kBase + 0x1101},  // matches elsewhere
        {"48 8B 05 ? ? ? ? 48 85 C1", 3, kBase + 0x1100},  // matches nowhere
        {"CC CC", 0, kBase + 0x1000},                      // matches many times
    };
    for (const CutSignature& s : wrong) EXPECT_FALSE(CheckSignature(reader, module, s, kCell)) << s.pattern;
}

}  // namespace
