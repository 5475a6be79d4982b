// The input is a candidate file (hp_candidates.txt, player_candidates.txt or any file
// given to readall). Its addresses, read line by line, are those that strtoull base 16
// finds at the start of each line of at least 4 characters (its first 4096 read); the
// rescans of scan-hp and findplayer and readall then keep or show exactly the listed
// addresses that the small game's memory qualifies, in file order, duplicates included.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/findplayer.h"
#include "commands/readall.h"
#include "commands/scan_hp.h"
#include "fuzz/fuzz_support.h"
#include "support/candidate_file.h"

namespace {

std::vector<uint64_t> ListedAddresses(const std::string& text) {
    std::vector<uint64_t> addresses;
    for (const std::string& line : SplitLines(text))
        if (line.size() >= 4) addresses.push_back(std::strtoull(line.substr(0, 4096).c_str(), nullptr, 16));
    return addresses;
}

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The file a rescan writes for the addresses whose word passes `keep`.
template <typename Keep>
std::string Kept(const SmallGame& game, const std::vector<uint64_t>& addresses, Keep keep) {
    std::string text;
    uint32_t word = 0;
    for (uint64_t a : addresses)
        if (game.Word(a, word) && keep(word)) text += UpperHex(a) + "\n";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path dir = FreshToolDirectory();
    SmallGame game;
    game.Build();
    FakeReader reader(*game.process);
    const std::filesystem::path input = dir / "input.txt";
    WriteFileBytes(input, content);

    const std::vector<uint64_t> listed = ListedAddresses(ReadFileText(input));
    std::vector<uint64_t> read;
    Check(ForEachCandidateAddress(Utf8(input), [&](uint64_t a) { read.push_back(a); }), "the file did not open");
    Check(read == listed, "the addresses read differ from the lines");

    // The value of the first listed word that reads, so that some addresses are kept.
    uint32_t value = 0;
    for (uint64_t a : listed)
        if (game.Word(a, value)) break;
    ConsoleCatch console;
    const std::filesystem::path hp = dir / "hp_candidates.txt";
    WriteFileBytes(hp, content);  // narrowed in place, as the guide line does
    ScanHp(reader, value, Utf8(hp), "");
    Check(ReadFileText(hp) == Kept(game, listed, [&](uint32_t w) { return w == value; }),
          "scan-hp --rescan kept other lines");
    ScanHp(reader, value, "", Utf8(input));
    Check(ReadFileText(hp) == Kept(game, listed, [&](uint32_t w) { return w != value; }),
          "scan-hp --rescan-changed kept other lines");

    const std::filesystem::path player = dir / "player_candidates.txt";
    WriteFileBytes(player, content);
    FindPlayer(reader, 100, Utf8(player), static_cast<int32_t>(value));
    Check(ReadFileText(player) == Kept(game, listed, [&](uint32_t w) { return w == value; }),
          "findplayer --rescan kept other lines");

    const std::string before = console.Out();
    ReadAll(reader, Utf8(input));
    std::string shown;
    uint32_t word = 0;
    for (uint64_t a : listed)
        if (game.Word(a, word)) shown += "  0x" + UpperHex(a) + " = " + std::to_string(word) + "\n";
    Check(console.Out().substr(before.size()) == shown, "readall showed other lines");
    return 0;
}
