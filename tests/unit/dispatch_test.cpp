/*
 * Checks how the command parser turns an argument vector into a command word plus a typed options
 * record, and which defaults and guards it applies. Each test builds argv with Cmd and calls
 * ParseCommand, or one of the per-command readers ReadLabelRegistryWords and ReadProbePoolsWords,
 * then compares fields fetched through Get<T>. An empty word means the parser rejected the input.
 * The fixture supplies exeDir, which default file paths are resolved against. The last test
 * captures the console and the report log while usage is printed.
 */
#include "app/dispatch.h"

#include <gtest/gtest.h>

#include "fake/test_support.h"

namespace {

using Args = std::vector<std::string>;

// Puts the program name first so the vector matches argv, where the command word sits at index 1.
Args Cmd(std::initializer_list<const char*> words) {
    Args args = {"ostrake.exe"};
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

// The fixture provides exeDir and ReportLines; tests that need neither use plain TEST.
class DispatchTest : public FakeMachineTest {};

TEST_F(DispatchTest, WordsGuardsAndDefaults) {
    // With no words after the program name, the parser falls back to map.
    EXPECT_EQ(ParseCommand({"ostrake.exe"}).word, "map");
    EXPECT_EQ(ParseCommand(Cmd({"MAP"})).word, "") << "words are case-sensitive";
    EXPECT_EQ(ParseCommand(Cmd({"read", "1000"})).word, "") << "read needs a byte count";
    EXPECT_EQ(ParseCommand(Cmd({"scan-float", "init"})).word, "");
    EXPECT_EQ(ParseCommand(Cmd({"entscan"})).word, "");
    EXPECT_EQ(ParseCommand(Cmd({"unknown"})).word, "");

    const CommandRequest deep = ParseCommand(Cmd({"ptrdeep", "0x7FF0"}));
    EXPECT_EQ(deep.word, "ptrdeep");
    EXPECT_EQ(deep.Get<PtrDeepOptions>().target, 0x7FF0u);
    EXPECT_EQ(deep.Get<PtrDeepOptions>().maxOffset, 0x2000u);
    EXPECT_EQ(deep.Get<PtrDeepOptions>().maxDepth, 6);
    const PtrDeepOptions deep400 = ParseCommand(Cmd({"ptrdeep", "7FF0", "400"})).Get<PtrDeepOptions>();
    EXPECT_EQ(deep400.maxOffset, 0x400u);
    EXPECT_EQ(deep400.maxDepth, 6);
    // maxDepth is signed and not range-checked, so -3 passes through unchanged.
    EXPECT_EQ(ParseCommand(Cmd({"ptrdeep", "1", "2", "-3"})).Get<PtrDeepOptions>().maxDepth, -3);

    const CommandRequest bridge = ParseCommand(Cmd({"bridge"}));
    EXPECT_EQ(bridge.word, "bridge");
    // bridge parses without a target and leaves it at 0.
    EXPECT_EQ(bridge.Get<BridgeOptions>().target, 0u);

    // A negative byte count wraps in the unsigned field: -1 becomes 0xFFFFFFFFFFFFFFFF instead of
    // being rejected.
    EXPECT_EQ(ParseCommand(Cmd({"read", "0x1000", "-1"})).Get<ReadOptions>().byteCount, 0xFFFFFFFFFFFFFFFFu);

    // Without a path argument, readall resolves hp_candidates.txt in the executable's directory.
    EXPECT_EQ(ParseCommand(Cmd({"readall"})).Get<ReadAllOptions>().path, exeDir.string() + "/hp_candidates.txt");
    EXPECT_EQ(ParseCommand(Cmd({"readall", "mine.txt"})).Get<ReadAllOptions>().path, "mine.txt");

    // Mode and its argument stay raw strings; an absent window stays empty.
    const ScanFloatOptions floats = ParseCommand(Cmd({"scan-float", "init2", "1000"})).Get<ScanFloatOptions>();
    EXPECT_EQ(floats.mode, "init2");
    EXPECT_EQ(floats.modeArgument, "1000");
    EXPECT_EQ(floats.windowSize, "");
}

TEST_F(DispatchTest, RescanArguments) {
    // --rescan with no value keeps the full-scan state: newHp -1 and no file.
    const FindPlayerOptions full = ParseCommand(Cmd({"findplayer", "1234", "--rescan"})).Get<FindPlayerOptions>();
    EXPECT_EQ(full.maxHp, 1234u);
    EXPECT_EQ(full.newHp, -1);
    EXPECT_EQ(full.rescanFile, "");
    // Once a value follows --rescan, the candidate file defaults to player_candidates.txt in
    // exeDir.
    const FindPlayerOptions rescan =
        ParseCommand(Cmd({"findplayer", "1234", "--rescan", "1180"})).Get<FindPlayerOptions>();
    EXPECT_EQ(rescan.newHp, 1180);
    EXPECT_EQ(rescan.rescanFile, exeDir.string() + "/player_candidates.txt");

    const ScanHpOptions changed =
        ParseCommand(Cmd({"scan-hp", "500", "--rescan-changed", "f.txt", "extra"})).Get<ScanHpOptions>();
    EXPECT_EQ(changed.rescan, "");
    EXPECT_EQ(changed.rescanChanged, "f.txt");
    const ScanHpOptions plain = ParseCommand(Cmd({"scan-hp", "500", "--rescan"})).Get<ScanHpOptions>();
    EXPECT_EQ(plain.rescan, "");
    EXPECT_EQ(plain.rescanChanged, "");
    // A non-numeric value parses as 0 rather than failing the command.
    EXPECT_EQ(ParseCommand(Cmd({"scan-hp", "abc"})).Get<ScanHpOptions>().value, 0u);
}

// A flag with no number after it sets its field to 0, a stray word is skipped, a repeated flag
// keeps its last value, and maxHp defaults to 1. HasAnyPool turns true with ward or spirit values
// and stays false with life alone.
TEST(LabelRegistryWords, Loop) {
    const auto expected = [](const Args& args) { return ReadLabelRegistryWords(args).expected; };
    auto e = expected(Cmd({"label-registry", "--es", "2416", "--mana"}));
    EXPECT_EQ(e.maxEs, 2416u);
    EXPECT_EQ(e.maxMana, 0u);
    EXPECT_EQ(e.maxHp, 1u);
    e = expected(Cmd({"label-registry", "stray", "--hp", "900", "--hp", "901"}));
    EXPECT_EQ(e.maxHp, 901u);
    e = expected(Cmd({"label-registry", "--ward", "826", "--spirit", "138", "--spirit-cur", "8"}));
    EXPECT_EQ(e.maxWard, 826u);
    EXPECT_EQ(e.maxSpirit, 138u);
    EXPECT_EQ(e.curSpirit, 8u);
    EXPECT_TRUE(e.HasAnyPool());
    EXPECT_FALSE(expected(Cmd({"label-registry", "--hp", "500"})).HasAnyPool());
}

// Flags may come in any order after the life address; --fast is a bare switch, a flag with no
// number gives 0, and -1 wraps to 0xFFFFFFFF in the 32-bit field.
TEST(ProbePoolsWords, Loop) {
    ProbePoolsOptions o = ReadProbePoolsWords(Cmd({"probe-pools", "1000", "--fast", "--mana", "828", "--rage"}));
    EXPECT_TRUE(o.fast);
    EXPECT_EQ(o.mana, 828u);
    EXPECT_EQ(o.rageMax, 0u);
    o = ReadProbePoolsWords(Cmd({"probe-pools", "1000", "x", "--spirit-cur", "-1", "--spirit", "138", "--fast"}));
    EXPECT_EQ(o.spiritCur, 0xFFFFFFFFu);
    EXPECT_EQ(o.spiritMax, 138u);
    EXPECT_TRUE(o.fast);
}

// PrintUsage writes three lines to standard output and one [USAGE] line to the report log.
TEST_F(DispatchTest, UsageTextAndItsLogLine) {
    ConsoleCapture console;
    PrintUsage();
    EXPECT_EQ(console.OutLines(),
              (std::vector<std::string>{
                  "Cach dung: ostrake.exe "
                  "<map|read|aob|label-registry|probe-pools|scan-hp|findplayer|bridge|ptrscan|ptrdeep|probe-terrain>",
                  "  label-registry --hp 1 --es 2416 --ward 826 --mana 828 --spirit 138 --spirit-cur 8",
                  "  probe-pools <lifeHex> --mana 828 --spirit 138 --spirit-cur 8 [--rage 30]"}));
    EXPECT_EQ(
        ReportLines(),
        (std::vector<std::string>{"[USAGE] ostrake.exe probe-pools <lifeHex> --mana .. --spirit .. --spirit-cur .."}));
}

}  // namespace
