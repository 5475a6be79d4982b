/*
 * Tests how command-line words are read. ReadDecimalStrict and ReadHexStrict accept a word only if
 * the whole text is the number. Commands that read strictly refuse a bad word with exit code 2, an
 * error line and a usage line, before asking for rights, looking for the game or writing anything.
 * The fixed commands instead keep their lenient reading and get warnings from ArgumentWarnings,
 * which are printed only when stderr is a terminal. History and undo run without elevation and
 * without a game.
 */
#include "support/command_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/argument_warnings.h"
#include "app/entry.h"
#include "fake/test_support.h"
#include "support/numbers.h"

namespace {

using Words = std::vector<std::string>;
using Lines = std::vector<std::string>;

TEST(StrictNumbers, TheWholeTextIsTheNumberOrNothing) {
    const struct {
        const char* text;
        // Decimal must fit the limit passed in, UINT32_MAX here, so "4294967296" fails as decimal
        // but passes as hex.
        bool decimal;  // as a 32-bit decimal value
        // Hex accepts an optional 0x or 0X prefix but needs at least one digit after it, so "0x"
        // fails. Sixteen digits fit in 64 bits, while seventeen ("10000000000000000") overflow.
        // Signs and blanks fail both ways.
        bool hex;
    } cases[] = {
        {"1426", true, true},
        {"0", true, true},
        {"4294967295", true, true},
        {"4294967296", false, true},
        {"99999999999", false, true},
        {"0x592", false, true},
        {"0X7FF6", false, true},
        {"abc", false, true},
        {"", false, false},
        {"-5", false, false},
        {"+5", false, false},
        {" 5", false, false},
        {"5 ", false, false},
        {"12abc", false, true},
        {"0x", false, false},
        {"FFFFFFFFFFFFFFFF", false, true},
        {"10000000000000000", false, false},
        {"12g", false, false},
    };
    for (const auto& c : cases) {
        // The sentinel 77 shows that a failed decimal read leaves the output value unchanged.
        uint64_t value = 77;
        EXPECT_EQ(ReadDecimalStrict(c.text, UINT32_MAX, value), c.decimal) << c.text;
        if (!c.decimal) {
            EXPECT_EQ(value, 77u) << "left alone: " << c.text;
        }
        EXPECT_EQ(ReadHexStrict(c.text, value), c.hex) << c.text;
    }
    uint64_t value = 0;
    ASSERT_TRUE(ReadHexStrict("0x7FFB21938B08", value));
    EXPECT_EQ(value, 0x7FFB21938B08u);
}

// Every command this tool added refuses a wrong word with exit code 2, before it seeks rights
// or the game: no game runs here, the tool is not elevated, and nothing is logged or written.
class StrictCommandLineTest : public FakeMachineTest {
protected:
    void SetUp() override {
        FakeMachineTest::SetUp();
        // The strict refusals must happen before any request for rights, so the test runs
        // unelevated.
        Fake().elevated = false;
        // A known chains.txt lets the test show afterwards that no refused command touched it.
        WriteExeFile("chains.txt", kList);
    }
    static constexpr const char* kList = "PathOfExile.exe+0x100 +0x3D8\n";
};

TEST_F(StrictCommandLineTest, AWrongWordNamesItselfAndTheUsageAndTouchesNothing) {
    const struct {
        Words words;
        std::string error;
    } cases[] = {
        {{"chains", "--ALL"}, "'--ALL' khong phai tuy chon cua lenh (co: --all, --file)"},
        {{"chains", "abc"}, "'abc' khong phai so thap phan tu 0 den 4294967295"},
        {{"chains", "0x592"}, "'0x592' khong phai so thap phan tu 0 den 4294967295"},
        {{"chains", "-5"}, "'-5' khong phai so thap phan tu 0 den 4294967295"},
        {{"chains", "99999999999"}, "'99999999999' khong phai so thap phan tu 0 den 4294967295"},
        {{"chains", ""}, "'' khong phai so thap phan tu 0 den 4294967295"},
        {{"chains", "1", "2"}, "thua tham so '2'"},
        {{"chains", "--file"}, "'--file' can mot gia tri sau no"},
        {{"chains", "--file", "--all"}, "'--file' can mot gia tri sau no"},
        {{"chains", "--all", "--all"}, "'--all' da cho mot lan"},
        {{"make-offsets", "45CCA28", "--hp"}, "'--hp' can mot gia tri sau no"},
        {{"make-offsets", "45CCZZ"},
         "'45CCZZ' khong phai so hex (vi du 7FF6A1B20000 hoac 0x7FF6A1B20000, toi da 16 chu so)"},
        {{"make-offsets", "--hp", "1e3"}, "'1e3' khong phai so thap phan tu 0 den 4294967295"},
        {{"make-offsets", "--Hp", "5"},
         "'--Hp' khong phai tuy chon cua lenh (co: --hp, --es, --ward, --mana, --spirit, --spirit-cur)"},
        {{"history", "a", "b"}, "thua tham so 'b'"},
        {{"history", "--all"}, "'--all' khong phai tuy chon cua lenh (lenh nay khong co tuy chon nao)"},
        {{"undo", "chains.txt", "x1"}, "'x1' khong phai so thap phan tu 0 den 18446744073709551615"},
        {{"undo", "a", "1", "2"}, "thua tham so '2'"},
        {{"help", "map", "read"}, "thua tham so 'read'"},
        {{"struct", "zz"},
         "'zz' khong phai dia chi hex hay chain (vi du 7FF6A1B20000 hoac PathOfExile.exe+0x45CCA28 +0x10 +0x0)"},
        {{"struct", "1000", "--size", "0x7"}, "'--size 0x7' phai la boi so cua 8, tu 0x8 den 0x10000"},
        {{"classes", "Monster", "Player"}, "thua tham so 'Player'"},
        // A range that starts above 0 is said as it is.
        {{"ptrfind", "--depth", "0"}, "'0' khong phai so thap phan tu 1 den 16"},
        {{"ptrfind", "--depth", "17"}, "'17' khong phai so thap phan tu 1 den 16"},
        {{"ptrfind", "--max", "0"}, "'0' khong phai so thap phan tu 1 den 18446744073709551615"},
        {{"struct", "1000", "--samples", "1001", "--every", "5"}, "'1001' khong phai so thap phan tu 2 den 1000"},
        {{"struct", "1000", "extra"}, "thua tham so 'extra'"},
    };
    for (const auto& c : cases) {
        Words args = {"ostrake.exe"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        // Every case has at least two words, so args[2] always exists.
        SCOPED_TRACE(args[1] + " " + args[2]);
        ConsoleCapture console;
        EXPECT_EQ(RunOstrake(args), 2);
        const auto err = console.ErrLines();
        // Each refusal is exactly two lines: the error prefixed with the command name, and a usage
        // line that starts with that command.
        ASSERT_EQ(err.size(), 2u);
        EXPECT_EQ(err[0], "[Ostrake] " + args[1] + ": " + c.error);
        EXPECT_EQ(err[1].rfind("Cach dung: ostrake " + args[1], 0), 0u) << err[1];
        EXPECT_EQ(console.Out(), "");
    }
    // After every case has run, there must be no request for elevation, no report lines, an
    // unchanged chains.txt and no history directory.
    EXPECT_TRUE(Fake().elevatedRuns.empty());
    EXPECT_TRUE(ReportLines().empty());
    EXPECT_EQ(ReadExeFile("chains.txt"), kList);
    EXPECT_FALSE(std::filesystem::exists(exeDir / "history"));
}

TEST_F(StrictCommandLineTest, HistoryAndUndoNeedNeitherRightsNorTheGame) {
    ConsoleCapture console;
    // With an empty history, history succeeds and prints a notice, while undo fails with exit code
    // 1. Neither needs elevation.
    EXPECT_EQ(RunOstrake({"ostrake.exe", "history"}), 0);
    EXPECT_EQ(console.OutLines(), Lines{"History trong: chua co file nao bi thay."});
    EXPECT_EQ(RunOstrake({"ostrake.exe", "undo"}), 1);
    EXPECT_EQ(console.ErrLines(), Lines{"[Ostrake] undo: history trong: chua co file nao bi thay"});
    EXPECT_TRUE(Fake().elevatedRuns.empty());
}

// The fixed commands read their words as they always have; at a terminal a person is told
// first what a word will be read as.
TEST(ArgumentWarnings, NameTheWordAndWhatTheCommandDoesInstead) {
    // Each warning names the word and what the command will do with it instead. For example, '-1'
    // is read as 4294967295, its unsigned 32-bit value. '7FFB2193zz' stops at the first non-hex
    // digit and gives 0x7FFB2193. An unknown option such as '--mna' takes no value, so '828' after
    // it gets its own warning.
    const struct {
        Words words;
        Lines warnings;
    } cases[] = {
        {{"scan-hp", "1426"}, {}},
        {{"scan-hp", "1389", "--rescan", "hp_candidates.txt"}, {}},
        {{"scan-hp", "abc"},
         {"[CANH BAO] scan-hp: 'abc' khong phai mot so thap phan khong dau 32 bit tron ven; lenh se doc no la 0. "
          "Neu nham: 'ostrake undo hp_candidates.txt' lay lai ban cu."}},
        {{"scan-hp", "-1"},
         {"[CANH BAO] scan-hp: '-1' khong phai mot so thap phan khong dau 32 bit tron ven; lenh se doc no la "
          "4294967295. Neu nham: 'ostrake undo hp_candidates.txt' lay lai ban cu."}},
        {{"scan-hp", "1326", "--rescan"},
         {"[CANH BAO] scan-hp: '--rescan' thieu file; lenh se quet lai toan bo bo nho va ghi de danh sach. "
          "Neu nham: 'ostrake undo hp_candidates.txt' lay lai ban cu."}},
        {{"scan-float", "move", "1.0"},
         {"[CANH BAO] scan-float: 'move' khong phai che do (init, init2, moved, still); lenh se chay nhu 'still'. "
          "Neu nham: 'ostrake undo float_candidates.txt' lay lai ban cu."}},
        {{"scan-float", "moved", "1.0"}, {}},
        {{"ptrscan", "7FFB21938B08"}, {}},
        {{"ptrscan", "7FFB2193zz"},
         {"[CANH BAO] ptrscan: '7FFB2193zz' khong phai mot dia chi/so hex tron ven; lenh se doc no la 0x7FFB2193."}},
        {{"read", "1000", "48", "x"}, {"[CANH BAO] read: 'x' la tham so thua; lenh bo qua no."}},
        {{"probe-pools", "1000", "--mana", "828", "--fast"}, {}},
        {{"probe-pools", "1000", "--mna", "828"},
         {"[CANH BAO] probe-pools: '--mna' khong phai tuy chon cua lenh; lenh bo qua no.",
          "[CANH BAO] probe-pools: '828' khong phai tuy chon cua lenh; lenh bo qua no."}},
        {{"chains", "abc"}, {}},  // read strictly: refused, not warned
        {{"scan-hp"}, {}},        // the usage text says it
    };
    for (const auto& c : cases) {
        Words args = {"ostrake.exe"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE(c.words[0]);
        EXPECT_EQ(ArgumentWarnings(args), c.warnings);
    }
}

TEST_F(StrictCommandLineTest, WarningsGoToATerminalOnlyAndChangeNothingElse) {
    // Elevation is granted so that the run gets past the rights check and fails only because no
    // game process exists, which gives exit code 1.
    Fake().elevated = true;
    for (const bool terminal : {false, true}) {
        Fake().errorTerminal = terminal;
        ConsoleCapture console;
        EXPECT_EQ(RunOstrake({"ostrake.exe", "scan-hp", "abc"}), 1);  // no game: only the warning differs
        const auto err = console.ErrLines();
        // A terminal adds the warning as the first line. Without one, only the failure line
        // appears.
        ASSERT_EQ(err.size(), terminal ? 2u : 1u);
        if (terminal) {
            EXPECT_EQ(err[0].rfind("[CANH BAO] scan-hp: 'abc' ", 0), 0u);
        }
        EXPECT_EQ(err.back(), "[Ostrake] Khong thay tien trinh PathOfExile.exe");
    }
    // The report gets the fatal line once per run and no warning, so warnings reach the terminal
    // only.
    EXPECT_EQ(ReportLines(), (Lines{"[FATAL] Khong thay tien trinh PathOfExile.exe",
                                    "[FATAL] Khong thay tien trinh PathOfExile.exe"}));
}

}  // namespace
