/*
 * Tests the progress line shown on standard error during long sweeps. It covers the text
 * ProgressText builds from its figures, and how a ProgressLine redraws and erases itself against a
 * clock the test sets. It also checks that each command's sweep draws the line only at a terminal
 * and changes nothing else. A ProgressLine gets its size, match count and time through callbacks.
 * AdvanceProgress feeds whichever line is live, and only one line is live at a time.
 */
#include "support/progress.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/findplayer.h"
#include "commands/probe_pools.h"
#include "commands/scan_float.h"
#include "commands/scan_hp.h"
#include "game_fixture.h"
#include "life_component_fixture.h"
#include "scan/pointer_pass.h"
#include "vitals/memory_scans.h"

namespace {

constexpr uint64_t kMiB = 0x100000;

TEST(ProgressText, ShareReadMatchesAndTimeLeft) {
    struct Case {
        ProgressFigures figures;
        const char* text;
    };
    // The percentage and the megabytes read are rounded down, and the total is rounded up. Time
    // left is the remainder at the rate so far: 256 MiB in 2 s leaves 768 MiB at 128 MiB/s, about
    // 6 s, and 10 of 1000 MiB in 10 s leaves 990 s, shown as 17 minutes. Address counts use the
    // rescan wording: 65536 of 1000000 in 3 s is 6 % with about 43 s left.
    const Case cases[] = {
        {{ProgressUnit::Bytes, 256 * kMiB, 1024 * kMiB, 7, 2.0}, "Dang quet 25% 256/1024 MB, 7 ket qua, con ~6 giay"},
        // No estimate in the first second; the megabytes read are whole ones, the total
        // rounded up.
        {{ProgressUnit::Bytes, kMiB / 2, kMiB + 1, 0, 0.9}, "Dang quet 49% 0/2 MB, 0 ket qua, con ~? giay"},
        {{ProgressUnit::Bytes, 10 * kMiB, 1000 * kMiB, 3, 10.0}, "Dang quet 1% 10/1000 MB, 3 ket qua, con ~17 phut"},
        {{ProgressUnit::Bytes, 999 * kMiB, 1000 * kMiB, 3, 10.0}, "Dang quet 99% 999/1000 MB, 3 ket qua, con ~1 giay"},
        // Memory that grew during the sweep: never past 100 %.
        {{ProgressUnit::Bytes, 1025 * kMiB, 1024 * kMiB, 1, 5.0},
         "Dang quet 100% 1025/1025 MB, 1 ket qua, con ~? giay"},
        {{ProgressUnit::Bytes, 0, 0, 0, 0}, "Dang quet 100% 0/0 MB, 0 ket qua, con ~? giay"},
        {{ProgressUnit::Addresses, 65536, 1000000, 12, 3.0},
         "Dang quet lai 6% 65536/1000000 dia chi, 12 ket qua, con ~43 giay"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressText(c.figures), c.text);
}

// A line driven by a clock the test sets.
class ProgressLineTest : public FakeMachineTest {
protected:
    // The clock starts at 100 s. The times left drawn below only come out right if elapsed time is
    // counted from the line's creation.
    double now = 100;
    int sizeAsked = 0;
    uint64_t matches = 0;

    // Counts its calls, so the tests can see when the line asks for the sweep's size.
    ProgressLine::Count Size() {
        return [this] {
            ++sizeAsked;
            return 10 * kMiB;
        };
    }
    ProgressLine::Count Matches() {
        return [this] { return matches; };
    }
    ProgressLine::Clock Clock() {
        return [this] { return now; };
    }
};

TEST_F(ProgressLineTest, DrawnAtMostTenTimesASecondAndErasedAtTheEnd) {
    Fake().errorTerminal = true;
    ConsoleCapture console;
    {
        ProgressLine line(ProgressUnit::Bytes, Size(), Matches(), Clock());
        // The first Advance draws at once. 0.0625 s later is too soon to draw again, but the
        // second step of 0.0625 s (exact in binary) passes a tenth of a second, so 4 MiB with 12
        // matches is drawn.
        line.Advance(kMiB);  // the first chunk is drawn at once
        now += 0.0625;
        matches = 12;
        line.Advance(kMiB);
        line.Advance(kMiB);
        now += 0.0625;
        line.Advance(kMiB);
        now += 1.5;
        matches = 3;
        line.Advance(kMiB);  // a shorter text after a longer one: spaces over the rest
    }
    const std::string first = "Dang quet 10% 1/10 MB, 0 ket qua, con ~? giay";
    const std::string second = "Dang quet 40% 4/10 MB, 12 ket qua, con ~? giay";
    // 5 MiB in 1.625 s leaves 5 MiB to go, about 2 s more.
    const std::string third = "Dang quet 50% 5/10 MB, 3 ket qua, con ~2 giay";
    // A shorter text is padded with spaces to the longest one drawn. Closing the line covers that
    // width with spaces and returns the cursor to the start.
    EXPECT_EQ(console.Err(), "\r" + first + "\r" + second + "\r" + third +
                                 std::string(second.size() - third.size(), ' ') + "\r" +
                                 std::string(second.size(), ' ') + "\r");
    EXPECT_EQ(console.Out(), "");
    // The size is asked only once over the five advances, and nothing reaches standard output or
    // the report log.
    EXPECT_EQ(sizeAsked, 1);
    EXPECT_FALSE(std::filesystem::exists(exeDir / "ostrake_report.txt"));
}

TEST_F(ProgressLineTest, NothingWhenStandardErrorIsNoTerminal) {
    ConsoleCapture console;
    {
        ProgressLine line(ProgressUnit::Bytes, Size(), Matches(), Clock());
        // Twenty advances a second apart and a call to the AdvanceProgress hook draw nothing when
        // standard error is not a terminal.
        for (int i = 0; i < 20; ++i, now += 1) line.Advance(kMiB);
        AdvanceProgress(kMiB);
    }
    EXPECT_EQ(console.Err(), "");
    EXPECT_EQ(sizeAsked, 0) << "the sweep's size costs a walk: not taken for nobody";
}

TEST_F(ProgressLineTest, OneLineAtATimeAndTheHookFeedsTheLiveOne) {
    Fake().errorTerminal = true;
    ConsoleCapture console;
    {
        ProgressLine outer(ProgressUnit::Bytes, Size(), Matches(), Clock());
        {
            // The inner line is made while the outer one is live, so its advance draws nothing and
            // does not count toward the outer line.
            ProgressLine inner(ProgressUnit::Addresses, Size(), Matches(), Clock());
            inner.Advance(kMiB);
        }
        EXPECT_EQ(console.Err(), "") << "a line made while another is live stays silent";
        // The hook feeds the live outer line, whose first drawing shows 3 of 10 MiB.
        AdvanceProgress(3 * kMiB);
    }
    const std::string text = "Dang quet 30% 3/10 MB, 0 ket qua, con ~? giay";
    EXPECT_EQ(console.Err(), "\r" + text + "\r" + std::string(text.size(), ' ') + "\r");
    AdvanceProgress(kMiB);  // no line live any more
    EXPECT_EQ(console.Err(), "\r" + text + "\r" + std::string(text.size(), ' ') + "\r");
}

// Every long sweep shows its line at a terminal, and only there; what it prints on
// standard output, logs and writes is the same either way.
class SweepProgressTest : public GameTest {
protected:
    static constexpr uint64_t kHeap = 0x30000000;
    static constexpr uint32_t kLife = 1426;

    void SetUp() override {
        GameTest::SetUp();
        game->AddRegion(kHeap, 3 * kMiB);
        // Every 0x40000 bytes from +0x40 there are three equal u32 life values, a float, and a
        // pointer to kHeap + 0x200000, so each sweep has something to find.
        for (uint64_t at = kHeap + 0x40; at < kHeap + 3 * kMiB; at += 0x40000) {
            game->Write<uint32_t>(at, kLife);
            game->Write<uint32_t>(at + 4, kLife);
            game->Write<uint32_t>(at + 8, kLife);
            game->Write<float>(at + 16, 1523.5f);
            game->Write<uint64_t>(at + 24, kHeap + 0x200000);
        }
        WriteLife(*game, kHeap + 0x2000, LifeLayout{});
    }

    struct Run {
        std::string out, err, log, files;
    };
    Run RunAt(bool terminal, const std::function<void()>& sweep) {
        // Each run starts from an empty directory, so the files and the report log hold only this
        // sweep's output.
        std::filesystem::remove_all(exeDir);
        std::filesystem::create_directories(exeDir);
        // The rescan list names the first two planted places and a word 4 bytes into the third.
        WriteExeFile("list.txt", "30000040\n30040040\n30080044\n");
        Fake().errorTerminal = terminal;
        ConsoleCapture console;
        sweep();
        return {console.Out(), console.Err(), ReadExeFile("ostrake_report.txt"),
                ReadExeFile("hp_candidates.txt") + ReadExeFile("player_candidates.txt") +
                    ReadExeFile("float_candidates.txt")};
    }
};

TEST_F(SweepProgressTest, ShownOnlyAtATerminalAndChangesNothingElse) {
    const std::string list = (exeDir / "list.txt").string();
    std::vector<PointerHit> hits;
    const struct {
        const char* name;
        const char* starts;
        std::function<void()> sweep;
    } sweeps[] = {
        {"scan-hp", "\rDang quet ", [&] { ScanHp(*reader, kLife, "", ""); }},
        {"scan-hp --rescan", "\rDang quet lai ", [&] { ScanHp(*reader, kLife, list, ""); }},
        {"findplayer", "\rDang quet ", [&] { FindPlayer(*reader, kLife, "", 0); }},
        {"scan-float init2", "\rDang quet ", [&] { ScanFloat(*reader, "init2", "30000000", "300000"); }},
        {"pointer pass", "\rDang quet ",
         [&] { ScanPointerPass(*reader, {WindowAround(kHeap + 0x200000, 0x100, 8)}, hits, "A"); }},
        {"probe-pools full memory", "\rDang quet ", [&] { SearchPoolFullRam(*reader, kHeap, "mana", 828, 828); }},
        {"label-registry heap fallback", "\rDang quet ",
         [&] { vitals_fingerprint::ScanHeap(*reader, ExpectedFor(LifeLayout{}), 8, nullptr); }},
    };
    for (const auto& s : sweeps) {
        SCOPED_TRACE(s.name);
        // Each sweep runs twice, once piped and once at a terminal, and only standard error may
        // differ.
        const Run piped = RunAt(false, s.sweep);
        const Run shown = RunAt(true, s.sweep);
        EXPECT_EQ(piped.err, "");
        EXPECT_EQ(shown.out, piped.out);
        EXPECT_EQ(shown.log, piped.log);
        EXPECT_EQ(shown.files, piped.files);
        EXPECT_EQ(shown.err.rfind(s.starts, 0), 0u) << shown.err;
        EXPECT_EQ(shown.err.find('\n'), std::string::npos) << shown.err;
        // Erased at the end: the last drawing covered with spaces, the cursor back at the start.
        const size_t blank = shown.err.find_last_not_of(' ', shown.err.size() - 2);
        ASSERT_NE(blank, std::string::npos);
        EXPECT_EQ(shown.err[blank], '\r');
        EXPECT_GT(shown.err.size() - blank, 40u) << shown.err;
        EXPECT_EQ(shown.err.back(), '\r');
    }
}

}  // namespace
