/*
 * End-to-end tests of the make-offsets command on label-registry's fake game. Each run takes its
 * roots from the command line, from chains.txt, or from signatures carried over from an earlier
 * build's offsets file. It checks each root, cuts a signature that is unique in the module's code,
 * and writes offsets_<build>.toml only when at least one root is accepted and signed. Run captures
 * each run's log and console output and checks how lines are shared between them, so each test
 * only compares the lines. Other tests check the early failures, the history backup, the game
 * exiting at any read, and how the command line is parsed.
 */
#include "commands/make_offsets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/dispatch.h"
#include "code_bytes_fixture.h"
#include "commands/label_registry.h"
#include "core/files.h"
#include "core/hex.h"
#include "labels/offsets_file.h"
#include "state_game_fixture.h"
#include "support/exe_paths.h"
#include "support/history.h"

namespace {

using vitals_fingerprint::Expected;

// The root cell's RVA. SetUp stores the in-game state's address there, and kCode loads from it
// through a rip-relative displacement.
constexpr uint64_t kRoot = 0x8000;
const std::string kCode = "48 8B 05 D 48 85 C0 74 05 C3";

// label-registry's game, whose module carries its PE headers in memory and code that
// loads the in-game state cell at RVA 0x8000.
class MakeOffsetsTest : public StateGameTest {
protected:
    // The order matters. The root cell gets its pointer, the running module gets headers stamped
    // with the installed build, and the code that loads the root goes at RVA 0x1000 (reported as
    // 0x140001000).
    void SetUp() override {
        StateGameTest::SetUp();
        game->Write<uint64_t>(kModule + kRoot, kState);
        SetRunningStamp(kStamp);
        PlaceCode(0x1000, kCode);
    }
    // Rebuilds the in-memory PE headers with another stamp. A stamp that differs from the
    // installed file's makes the command stop before it reads any root.
    void SetRunningStamp(uint32_t stamp) {
        const std::vector<uint8_t> pe = BuildPe(kSections, stamp);
        game->WriteBytes(kModule, pe.data(), pe.size());
    }
    // The code of `text` (see CodeBytes) at `rva`; "O" names the empty cell at RVA 0x9000.
    void PlaceCode(uint64_t rva, const std::string& text, uint64_t cellRva = kRoot) {
        // CodeBytes fills the instruction's displacement relative to where the code lies, so the
        // same text can point at other cells depending on cellRva.
        const std::vector<uint8_t> bytes = CodeBytes(text, kModule + rva, kModule + cellRva, kModule + 0x9000);
        game->WriteBytes(kModule + rva, bytes.data(), bytes.size());
    }
    // The lines of a run as the log has them: every line goes to the console too, a failure's
    // to standard error and nothing else there.
    std::vector<std::string> Run(std::vector<uint64_t> rvas, const Expected& expected = Expected{}) {
        // The log is the list of report lines. The console's error lines are taken out of it, and
        // what remains must equal standard output exactly. Every error line must start with
        // "[ERROR] ", and there is exactly one when nothing was written and none otherwise. The
        // report file is removed after each run, because several tests call Run more than once.
        ConsoleCapture console;
        written = MakeOffsets(Target(), {std::move(rvas), expected});
        const std::vector<std::string> log = ReportLines(), err = console.ErrLines();
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (std::find(err.begin(), err.end(), line) == err.end()) out.push_back(line);
        EXPECT_EQ(console.OutLines(), out) << "every line goes to the console and the log";
        for (const std::string& line : err) EXPECT_EQ(line.rfind("[ERROR] ", 0), 0u) << line;
        EXPECT_EQ(err.size(), written ? 0u : 1u);
        std::filesystem::remove(exeDir / "ostrake_report.txt");
        return log;
    }
    bool written = false;
    // The build line carries a hash of the installed file's section layout in hex, then the
    // installed path, so the test computes both from the same file the command reads.
    std::string BuildLine() const {
        PeInfo installed;
        std::string error;
        EXPECT_TRUE(ParsePeHeaders(ExeFilePathUtf8("installed.exe"), installed, error));
        return "[OK] Build 65A1B2C3 layout=" + HexText(SectionLayoutHash(installed)) + " exe=" + InstalledPath();
    }
    // The installed executable as the system names the place it was found (its own separators).
    std::string InstalledPath() const { return PathToUtf8(exeDir / "installed.exe"); }
    std::string File() const { return ReadExeFile("offsets_65A1B2C3.toml"); }
    // The success line, with the number of roots and of signatures written.
    std::string Written(size_t roots, size_t signatures) const {
        return "[OK] Da ghi " + ExeFilePathUtf8("offsets_65A1B2C3.toml") + " (" + std::to_string(roots) + " goc, " +
               std::to_string(signatures) + " chu ky)";
    }
    // The error line logged whenever no file is written because no root was accepted with a
    // signature.
    const std::string kNoFile =
        "[ERROR] Khong co goc nao duoc chap nhan va co chu ky - khong ghi offsets_65A1B2C3.toml";
};

// A second copy of the load, at 0x1800, points at another cell and ends in 74 07. That is why the
// signature for 0x8000 runs on to include 74 05: any shorter pattern also matches at 0x1800.
TEST_F(MakeOffsetsTest, WritesTheFileTheRegistryLabelsWith) {
    PlaceCode(0x1800, "48 8B 05 D 48 85 C0 74 07 C3", 0x8100);  // the same load of another cell
    EXPECT_EQ(Run({kRoot}), (std::vector<std::string>{
                                "=== MAKE-OFFSETS (PID 41) ===",
                                BuildLine(),
                                "[OK] Goc tu dong lenh: 0x8000",
                                "  [OK] Goc 0x8000 -> InGameState 0x20001000",
                                "  [OK] Chu ky cho goc 0x8000: 48 8B 05 ? ? ? ? 48 85 C0 74 05 (rip +3) duy nhat tai "
                                "0x140001000",
                                Written(1, 1),
                                "[MAKE-OFFSETS DONE]",
                            }));
    // The written file must load back with exactly one static root, and must hold no
    // entity_map_offset.
    OffsetsFile offsets;
    ASSERT_TRUE(offsets.Load(ExeFilePathUtf8("offsets_65A1B2C3.toml")));
    EXPECT_EQ(offsets.StaticRoots(), std::vector<uint64_t>{kRoot});
    EXPECT_FALSE(offsets.HasNumber("entity_map_offset"));

    // Each of the file's candidates labels the state; the compiled-in signature finds nothing.
    ConsoleCapture console;
    // LabelRegistry then runs against the file just written, so this checks that the two commands
    // agree on the file format.
    LabelRegistry(Target(), ExpectedFor(layout));
    const auto out = console.OutLines();
    ASSERT_EQ(out.size(), 15u);
    EXPECT_EQ(out[0], "[LABEL] hits=3 labels=14 -> " + ExeFilePathUtf8("live_label_65A1B2C3.json"));
    EXPECT_EQ(out[7].substr(0, 53), "  target=InGameState kind=static_root rva=0x8000 evid");
    EXPECT_EQ(out[14].substr(0, 53), "  target=InGameState kind=aob_pattern rva=0x8000 evid");
    const std::string json = ReadExeFile("live_label_65A1B2C3.json");
    EXPECT_NE(json.find("\"build_match\": \"Match\""), std::string::npos);
    EXPECT_NE(json.find("\"match_va\": \"0x140001000\""), std::string::npos);
}

// The refusals cover four cases. 0x9000 holds 0. 0x9008 points at memory without the state's
// layout. 0x10000 equals the module size, and 0 gets the same out-of-module refusal. With every
// root refused, the offsets file stays absent.
TEST_F(MakeOffsetsTest, RootsTheResolverRefusesAreSaidAndNotWritten) {
    game->Write<uint64_t>(kModule + 0x9008, 0x20010000);  // a pointer to nothing like a state
    EXPECT_EQ(Run({0x9000, 0x9008, 0x10000, 0}), (std::vector<std::string>{
                                                     "=== MAKE-OFFSETS (PID 41) ===",
                                                     BuildLine(),
                                                     "[OK] Goc tu dong lenh: 0x9000 0x9008 0x10000 0x0",
                                                     "  [WARN] Goc 0x9000 bi loai: o nho giu 0x0, khong phai con tro",
                                                     "  [WARN] Goc 0x9008 bi loai: 0x20010000 khong co cau truc "
                                                     "cua InGameState",
                                                     "  [WARN] Goc 0x10000 bi loai: nam ngoai module (kich thuoc "
                                                     "0x10000)",
                                                     "  [WARN] Goc 0x0 bi loai: nam ngoai module (kich thuoc 0x10000)",
                                                     kNoFile,
                                                     "[MAKE-OFFSETS DONE]",
                                                 }));
    EXPECT_EQ(File(), "");
}

// The same root is judged twice. It is accepted when the life near LocalPlayer (the state's +0x10)
// matches the given maxima, and refused when the ES maximum is 999.
TEST_F(MakeOffsetsTest, WithPoolMaximaTheLifeNearTheLocalPlayerDecides) {
    Expected wrong = ExpectedFor(layout);
    wrong.maxEs = 999;
    for (const Expected& expected : {ExpectedFor(layout), wrong}) {
        const auto out = Run({kRoot}, expected);
        ASSERT_GE(out.size(), 5u);
        EXPECT_EQ(out[2], "[OK] Goc duoc xet bang life: HP=1 ES=" + std::to_string(expected.maxEs) +
                              " Ward=826 Mana=828 Spirit=8/138 (HP=1: life phai la 1/1; mau toi da khac thi cho --hp)");
        EXPECT_EQ(out[4], expected.maxEs == 999
                              ? "  [WARN] Goc 0x8000 bi loai: khong thay life component khop quanh LocalPlayer "
                                "(+0x10) cua 0x20001000"
                              : "  [OK] Goc 0x8000 -> InGameState 0x20001000 (life khop)");
    }
}

// After the root is accepted, each case must still end without a file, because no signature can be
// cut from code outside the supported instructions.
TEST_F(MakeOffsetsTest, AModuleWithoutAReferenceInTheSubsetGetsNoFile) {
    struct Case {
        const char* code;
        std::vector<std::string> lines;
    };
    const std::string none =
        "  [WARN] Goc 0x8000: khong co lenh mov/lea/cmp [rip+disp32] nao trong code cua "
        "PathOfExile.exe tham chieu o nho nay - bo qua goc";
    // FF 15 is a call through [rip+disp32]. Its displacement 0x6FFA is counted from the
    // instruction's end: 0x1000 + 6 + 0x6FFA = 0x8000. So it refers to the root, but it is
    // reported as unsupported and skipped.
    const Case cases[] = {
        {"C3 C3 C3 C3 C3 C3 C3 C3 C3 C3", {none}},
        {"FF 15 D C3 C3 C3 C3",
         {"  [WARN] Lenh ngoai tap ho tro tai 0x140001000 (FF 15 FA 6F 00 00) tham chieu goc "
          "0x8000 - bo qua (chi [REX.W] 8B/89/8D/3B/39 voi [rip+disp32])",
          none}},
    };
    for (const Case& c : cases) {
        PlaceCode(0x1000, c.code);
        std::vector<std::string> lines = {"=== MAKE-OFFSETS (PID 41) ===", BuildLine(), "[OK] Goc tu dong lenh: 0x8000",
                                          "  [OK] Goc 0x8000 -> InGameState 0x20001000"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back(kNoFile);
        lines.push_back("[MAKE-OFFSETS DONE]");
        EXPECT_EQ(Run({kRoot}), lines) << c.code;
        EXPECT_EQ(File(), "");
    }
}

// The breaks accumulate, because no step undoes the one before it. Each step must therefore be
// caught by a check that MakeOffsets makes before the previous step's check. The module must be
// found before its headers are read, and so on, up to the build comparison. After every step the
// old file must still hold "old".
TEST_F(MakeOffsetsTest, EarlyEndsWriteNothing) {
    WriteExeFile("offsets_65A1B2C3.toml", "old");
    struct Step {
        std::function<void()> breakIt;
        std::string line;
    };
    const Step steps[] = {
        {[&] { SetRunningStamp(kStamp + 1); },
         "[ERROR] Ban build dang chay (TimeDateStamp 0x65A1B2C4) khac file cai dat (0x65A1B2C3, " + InstalledPath() +
             "): file offsets se sai build. Khong ghi gi."},
        {[&] { std::ofstream(exeDir / "installed.exe") << "not a PE file"; },
         "[ERROR] Khong doc duoc PE header cua file cai dat: DOS header khong hop le (magic != 'MZ')"},
        {[&] { Fake().hostPaths.clear(); }, "[ERROR] Khong dinh vi PathOfExile.exe tren dia"},
        {[&] {
             game->WriteBytes(kModule,
                              "\x7F"
                              "ELF\2\1\1",
                              7);
         },
         "[ERROR] PathOfExile.exe la file ELF, khong phai PE image: make-offsets can game Windows (ban Windows, hoac "
         "game chay qua Wine/Proton). Khong ghi gi."},
        {[&] { game->WriteBytes(kModule, "XX", 2); },
         "[ERROR] Khong doc duoc PE header cua PathOfExile.exe trong bo nho. Khong ghi gi."},
        {[&] {
             game->modules.clear();
             game->enumeratedModules.clear();
         },
         "[ERROR] Khong tim thay module PathOfExile.exe"},
    };
    for (const Step& step : steps) {
        step.breakIt();
        EXPECT_EQ(Run({kRoot}),
                  (std::vector<std::string>{"=== MAKE-OFFSETS (PID 41) ===", step.line, "[MAKE-OFFSETS DONE]"}));
        EXPECT_EQ(File(), "old");
    }
}

// Only lines whose module is the game's count, and the module name matches whatever its letter
// case. Each root is listed once in order of first appearance, so four chains give two roots. The
// ntdll chain is ignored.
TEST_F(MakeOffsetsTest, RootsOfTheChainsThatStartInTheGameModule) {
    WriteExeFile("chains.txt",
                 "ntdll.dll+0x8000 +0x10\n"
                 "pathofexile.exe+0x9000 +0x10 +0x3D8\n"
                 "PathOfExile.exe+0x8000 +0x10 +0x3D8\n"
                 "PathOfExile.exe+0x9000 +0xBE0 +0x3D8\n");
    const auto out = Run({});
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out[2], "[OK] Goc tu chains.txt (2): 0x9000 0x8000");
    EXPECT_EQ(out[3], "  [WARN] Goc 0x9000 bi loai: o nho giu 0x0, khong phai con tro");
    EXPECT_EQ(out[4], "  [OK] Goc 0x8000 -> InGameState 0x20001000");
    EXPECT_EQ(out[out.size() - 2], Written(1, 1));
}

// With no roots given and no chains.txt, the command falls back on earlier builds' files. 65000000
// is tried as the newest. The current build's .bak file is not taken as an earlier build. Pattern
// 2 matches the code at 0x1200 and 0x1300, which both point at the empty cell 0x9000, so that root
// is refused.
TEST_F(MakeOffsetsTest, AfterAPatchTheNewestEarlierFileCarriesItsSignatures) {
    // The earlier builds' files: the newest one's first signature still matches once, its
    // second matches twice now, its third no more; the oldest file is not needed.
    PlaceCode(0x1200, "48 3B 0D O 0F 94 C0 C3");
    PlaceCode(0x1300, "48 3B 0D O 0F 94 C0 C3");
    WriteExeFile("offsets_65000000.toml",
                 "build_time_date_stamp = 0x65000000\n"
                 "aob_pattern_1 = 48 8B 05 ? ? ? ? 48 85 C0\naob_rip_offset_1 = 3\n"
                 "aob_pattern_2 = 48 3B 0D ? ? ? ? 0F 94 C0\naob_rip_offset_2 = 3\n"
                 "aob_pattern_3 = 48 8B 1D ? ? ? ? 90\n");
    WriteExeFile("offsets_00000001.toml", "aob_pattern_1 = 48 8B 05 ? ? ? ?\n");
    WriteExeFile("offsets_65A1B2C3.toml.bak", "the current build's backup is no earlier build\n");
    const auto out = Run({});
    EXPECT_EQ(std::vector<std::string>(out.begin() + 2, out.end()),
              (std::vector<std::string>{
                  "[WARN] Khong co RVA va khong doc duoc " + ExeFilePathUtf8("chains.txt"),
                  "[OK] Khong co goc dung duoc: thu chu ky cua cac ban build truoc (moi nhat truoc)",
                  "[OK] Thu offsets_65000000.toml (build 65000000, 3 chu ky)",
                  "  [OK] Chu ky 1 con dung -> goc 0x8000: 48 8B 05 ? ? ? ? 48 85 C0",
                  "  [WARN] Chu ky 2 -> goc 0x9000 bi loai: o nho giu 0x0, khong phai con tro",
                  "  [WARN] Chu ky 3 khong khop ban build nay: 48 8B 1D ? ? ? ? 90",
                  "[OK] Mang sang tu offsets_65000000.toml: 1/3 chu ky con dung, 1 goc",
                  Written(1, 1),
                  "[MAKE-OFFSETS DONE]",
              }));
    // A signature that is still unique is written unchanged, under the root it found.
    EXPECT_NE(
        File().find("static_root_1 = 0x8000\n# aob_pattern_1 -> 0x8000\naob_pattern_1 = 48 8B 05 ? ? ? ? 48 85 C0\n"
                    "aob_rip_offset_1 = 3\n"),
        std::string::npos);
}

// The byte at 0x180B is the jump's displacement in the copy at 0x1800. Changing it to 06 makes the
// two copies differ only there, so each copy gets its own longer signature. The file then holds
// one root with two signatures.
TEST_F(MakeOffsetsTest, ACarriedSignatureThatMatchesTwiceIsCutAgain) {
    // The old pattern now matches here too (first at 0x1000); the code after it differs.
    PlaceCode(0x1800, kCode);
    PlaceCode(0x180B, "06");
    WriteExeFile("offsets_65000000.toml", "aob_pattern_1 = 48 8B 05 ? ? ? ? 48 85 C0\n");
    const auto out = Run({});
    EXPECT_EQ(std::vector<std::string>(out.begin() + 4, out.end()),
              (std::vector<std::string>{
                  "[OK] Thu offsets_65000000.toml (build 65000000, 1 chu ky)",
                  "  [OK] Chu ky 1 -> goc 0x8000 nhung khong con duy nhat - cat lai",
                  "  [OK] Chu ky cho goc 0x8000: 48 8B 05 ? ? ? ? 48 85 C0 74 05 (rip +3) duy nhat tai 0x140001000",
                  "  [OK] Chu ky cho goc 0x8000: 48 8B 05 ? ? ? ? 48 85 C0 74 06 (rip +3) duy nhat tai 0x140001800",
                  "[OK] Mang sang tu offsets_65000000.toml: 1/1 chu ky con dung, 1 goc",
                  Written(1, 2),
                  "[MAKE-OFFSETS DONE]",
              }));
}

// With no earlier file the command only warns. An earlier file whose only pattern no longer
// matches also ends in a warning. In both cases no file is written.
TEST_F(MakeOffsetsTest, NothingToCarryFrom) {
    const auto out = Run({});
    EXPECT_EQ(
        std::vector<std::string>(out.begin() + 3, out.end()),
        (std::vector<std::string>{"[WARN] Khong co file offsets_<build>.toml cua ban build truoc de mang chu ky sang",
                                  kNoFile, "[MAKE-OFFSETS DONE]"}));
    WriteExeFile("offsets_65000000.toml", "aob_pattern_1 = 48 8B 1D ? ? ? ?\n");
    EXPECT_EQ(Run({})[6], "[WARN] Khong chu ky nao cua offsets_65000000.toml con dung");
    EXPECT_EQ(File(), "");
}

// The earlier file of this build goes into the tool history, with a line saying how to undo. The
// history entry must hold the old text, and the new file replaces it.
TEST_F(MakeOffsetsTest, AnEarlierFileOfThisBuildIsKeptAsBak) {
    WriteExeFile("offsets_65A1B2C3.toml", "static_root_1 = 0x10\n");
    const auto out = Run({kRoot});
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[out.size() - 3], "[OK] File cu giu trong history (ostrake undo offsets_65A1B2C3.toml)");
    ASSERT_EQ(ToolHistory().Entries().size(), 1u);
    EXPECT_EQ(ReadExeFile("history/" + ToolHistory().Entries()[0].stored), "static_root_1 = 0x10\n");
    EXPECT_NE(File().find("static_root_1 = 0x8000\n"), std::string::npos);
}

// Repeated roots are dropped, the first occurrence keeping its place, and the count of dropped
// roots is reported. 0x8000 is judged and signed once, so the file gets no second root or pattern.
TEST_F(MakeOffsetsTest, ARootGivenTwiceIsJudgedAndSignedOnce) {
    const auto out = Run({kRoot, kRoot, 0x9000, kRoot});
    EXPECT_EQ(out[2], "[OK] Goc tu dong lenh: 0x8000 0x9000 (bo 2 goc lap lai)");
    EXPECT_EQ(out[out.size() - 2], Written(1, 1));
    const std::string file = File();
    EXPECT_EQ(file.find("aob_pattern_2"), std::string::npos) << file;
    EXPECT_EQ(file.find("static_root_2"), std::string::npos) << file;
}

// The pool maxima are read as label-registry reads them: the life is judged only beside a
// pool maximum, and without --hp it is 1 of 1. Either is said.
TEST_F(MakeOffsetsTest, ThePoolMaximaFollowTheRegistrysRule) {
    // A maximum HP without any pool maximum is warned about and ignored. The root is then judged
    // without a life, and the file is still written.
    Expected hpAlone;
    hpAlone.maxHp = 1426;
    EXPECT_EQ(Run({kRoot}, hpAlone)[2],
              "[WARN] --hp va --spirit-cur chi dung cung --es, --ward, --mana hoac --spirit (nhu label-registry): goc "
              "duoc xet khong co life");
    EXPECT_TRUE(written);
    Expected esAlone;
    esAlone.maxEs = 2416;
    // ES alone is enough to judge by life. HP is then taken as 1 of 1, and the line says so.
    const auto out = Run({kRoot}, esAlone);
    EXPECT_EQ(out[2],
              "[OK] Goc duoc xet bang life: HP=1 ES=2416 Ward=0 Mana=0 Spirit=0/0 (HP=1: life phai la 1/1; "
              "mau toi da khac thi cho --hp)");
}

// The game goes away at any read: nothing is written, and once the build is known the
// failure says the game went.
TEST_F(MakeOffsetsTest, AGameThatGoesAwayWritesNothing) {
    // The first run counts how many reads a full successful run takes. The loop then makes the
    // game exit after k of those reads, for every k, and nothing may be written each time.
    const uint64_t before = game->readCalls;
    Run({kRoot});
    ASSERT_TRUE(written);
    const int64_t reads = static_cast<int64_t>(game->readCalls - before);
    std::filesystem::remove(exeDir / "offsets_65A1B2C3.toml");
    for (int64_t k = 0; k < reads; ++k) {
        game->readsBeforeExit = k;
        const auto lines = Run({kRoot});
        // -1 turns the exit off again, so the next k starts with a game that reads normally.
        game->readsBeforeExit = -1;
        EXPECT_FALSE(written) << k;
        EXPECT_EQ(File(), "") << k;
        // Only runs that got as far as the build line must end with the message that the game
        // exited while reading.
        if (lines.size() > 2 && lines[1].rfind("[OK] Build ", 0) == 0) {
            EXPECT_EQ(lines[lines.size() - 2], "[ERROR] Game da thoat trong khi doc - khong ghi offsets_65A1B2C3.toml")
                << k;
        }
    }
}

// "--hp" takes the word after it as its value. Every other word is an RVA in hex, with or without
// "0x". A maximum HP alone sets no pool, and a command with no words gives an empty RVA list.
TEST(MakeOffsetsOptions, FlagsTakeTheirValueAndEveryOtherWordIsAnRva) {
    const CommandRequest request = ParseCommand({"ostrake.exe", "make-offsets", "45CCA28", "--hp", "1426", "0x10"});
    EXPECT_EQ(request.word, "make-offsets");
    EXPECT_EQ(request.usageError, "");
    EXPECT_EQ(request.Get<MakeOffsetsOptions>().rvas, (std::vector<uint64_t>{0x45CCA28, 0x10}));
    EXPECT_EQ(request.Get<MakeOffsetsOptions>().expected.maxHp, 1426u);
    EXPECT_FALSE(request.Get<MakeOffsetsOptions>().expected.HasAnyPool());
    EXPECT_TRUE(ParseCommand({"ostrake.exe", "make-offsets"}).Get<MakeOffsetsOptions>().rvas.empty());
}

}  // namespace
