#include "commands/chains.h"

#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/game_loss_watch.h"
#include "core/hex.h"
#include "platform/platform.h"
#include "scan/chain_walk.h"
#include "support/bad_chain_lines.h"
#include "support/chain_file_rewrite.h"
#include "support/chain_list.h"
#include "support/chain_list_cache.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/line_block.h"
#include "support/replacing_file.h"
#include "support/report_log.h"

namespace {

constexpr size_t kShownChains = 30;

// The line shown for chain i: the chain and where it ended.
std::string ChainEndLine(const ChainList& chains, size_t i, const ChainEnd& end) {
    const std::string chain = "  " + FormatChain(chains.At(i));
    switch (end.status) {
        case ChainEnd::Status::Read: return chain + " -> " + HexText(end.address) + " = " + std::to_string(end.value);
        case ChainEnd::Status::NoModule: return chain + " -> khong thay module";
        case ChainEnd::Status::Unreadable: break;
    }
    return chain + " -> khong doc duoc";
}

// The chains shown so far (the first 30 unless all are asked for) and how many there are
// in all, shown once the walk has ended: the counts come first.
struct ShownChains {
    explicit ShownChains(bool every) : all(every) {}

    bool all = false;
    uint64_t count = 0;
    std::vector<std::string> lines;

    void Add(const ChainList& chains, size_t i, const ChainEnd& end) {
        if (all || lines.size() < kShownChains) lines.push_back(ChainEndLine(chains, i, end));
        ++count;
    }
    void Show() const {
        for (const std::string& line : lines) LogAndPrint(line);
        if (!all && count > kShownChains)
            LogAndPrint("    ... va " + std::to_string(count - kShownChains) + " chain khac (--all de xem het)");
    }
};

// The chains that still end at the value, written to a new list as they are found; the
// list takes the old one's place (kept in the history) only at the end, and only when some
// survive. Their places in the list are kept too, for a list that holds lines that are no
// chain: those are written again where they were (RewriteChainFile).
class Survivors {
public:
    explicit Survivors(const std::filesystem::path& list) : file(list) {}

    // Chain i of the block, the list's chain number `index` (from 0).
    void Add(const ChainList& chains, size_t i, uint64_t index) {
        indices.push_back(index);
        ++kept;
        if (failed) return;
        if (!file.Stream()) {
            if (!file.Open()) {
                failed = true;
                error = platform::LastError();
                return;
            }
            lines.Write(file.Stream());
        }
        chains.WriteLine(i, lines);
    }
    uint64_t Kept() const { return kept; }
    const std::vector<uint64_t>& Indices() const { return indices; }
    // The new list in the old one's place; false with the operating system's code when it
    // could not be written.
    bool Commit(uint32_t& code) {
        lines.Flush();
        if (!failed && file.Commit()) return true;
        code = failed ? error : platform::LastError();
        return false;
    }

private:
    ReplacingFile file;
    LineBlock lines;
    std::vector<uint64_t> indices;  // ascending
    uint64_t kept = 0;
    bool failed = false;
    uint32_t error = 0;
};

// A failure: logged and said on standard error.
int Failed(const std::string& line) { return FailCommand(line, "[CHAINS DONE]"); }

// The list of the survivors in the old one's place; false with the failure's line. The lines
// that are no chain stay, where they were: then the survivors as written so far give way to
// the list written again from its text.
bool PutSurvivors(std::optional<Survivors>& kept, const std::filesystem::path& path, uint64_t badLines,
                  std::string& error) {
    const std::string name = PathToUtf8(path.filename());
    if (badLines == 0) {
        uint32_t code = 0;
        if (kept->Commit(code)) return true;
        error = "[ERROR] Khong ghi duoc " + name + " (loi " + std::to_string(code) + ")";
        return false;
    }
    const std::vector<uint64_t> survivors = kept->Indices();
    kept.reset();
    if (RewriteChainFile(path, survivors, error)) return true;
    error = "[ERROR] Khong ghi duoc " + name + " (" + error + ") - giu nguyen " + name;
    return false;
}

}  // namespace

int Chains(const GameTarget& target, const ChainsOptions& options, size_t blockSize) {
    GameLossWatch watch(target);
    LogAndPrint("=== CHAINS (" + options.path + ") ===");
    const std::filesystem::path path = PathFromUtf8(options.path);
    const std::string fileName = PathToUtf8(path.filename());
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        return Failed("[ERROR] " + options.path + " la mot thu muc, khong phai file chain");
    // The list is walked a block at a time: a list of millions of chains takes the memory of
    // one block, and what is said comes once every block has been walked.
    uint64_t chainCount = 0, readable = 0, badLines = 0;
    ShownChains shown(options.all);
    std::optional<Survivors> kept(std::in_place, path);
    // Chains taken from a cache that turned out not to match the list are walked again
    // from the text: what they gave is forgotten.
    const auto startOver = [&] {
        chainCount = readable = badLines = 0;
        shown = ShownChains(options.all);
        kept.reset();
        kept.emplace(path);
    };
    ChainWalker walker(watch, target.modules);
    const auto onBlock = [&](const ChainList& block) {
        badLines += block.badLines;
        const uint64_t before = chainCount;
        chainCount += block.size();
        if (options.hasValue) {  // only the chains that end on it; how many are read is not said
            for (const uint32_t i : walker.WalkTo(block, options.value)) {
                kept->Add(block, i, before + i);
                shown.Add(block, i, walker.End(i));
            }
            return;
        }
        const std::vector<ChainEnd>& ends = walker.Walk(block);
        uint64_t read = 0;  // counted here: a counter outside would be stored at every chain
        for (size_t i = 0; i < ends.size(); ++i) {
            const bool ok = ends[i].status == ChainEnd::Status::Read;
            read += ok;
            shown.Add(block, i, ends[i]);
        }
        readable += read;
    };
    if (!ForEachCachedChainBlock(path, blockSize, onBlock, startOver))
        return Failed("[ERROR] Khong doc duoc file chain: " + options.path);
    // Chains walked in a game that went away would be dropped or shown unreadable.
    if (watch.Lost())
        return Failed("[ERROR] Game da thoat trong khi di theo chain" +
                      (options.hasValue ? " - giu nguyen " + fileName : std::string()));
    if (badLines != 0) {
        NameBadChainLines(path, badLines);
        LogAndPrint(options.hasValue && kept->Kept() != 0
                        ? "[WARN] " + std::to_string(badLines) + " dong khong phai chain, giu nguyen trong " + fileName
                        : "[WARN] Bo qua " + std::to_string(badLines) + " dong khong hop le");
    }
    if (!options.hasValue) {
        shown.Show();
        LogAndPrint("[OK] " + std::to_string(chainCount) + " chain, " + std::to_string(readable) + " doc duoc");
    } else if (kept->Kept() == 0) {
        LogAndPrint("[WARN] Khong chain nao con giu " + std::to_string(options.value) + " - giu nguyen " + fileName);
    } else {
        const uint64_t survived = kept->Kept();
        if (std::string error; !PutSurvivors(kept, path, badLines, error)) return Failed(error);
        MakeChainCache(path, blockSize);  // for the next run; the list is whole without it
        LogAndPrint("[OK] con " + std::to_string(survived) + "/" + std::to_string(chainCount) + " chain");
        shown.Show();
    }
    LogAndPrint("[CHAINS DONE]");
    return 0;
}

bool ReadChainsWords(const Arguments& args, ChainsOptions& options, std::string& error) {
    static constexpr FlagSpec kFlags[] = {{"--all", false}, {"--file", true}};
    CommandWords words;
    if (!ReadCommandWords(args, 2, kFlags, 1, words, error)) return false;
    options = ChainsOptions{};
    options.all = words.Has("--all");
    const std::string* file = words.Value("--file");
    options.path = file ? *file : ExeFilePathUtf8(kChainFileName);
    if (words.positionals.empty()) return true;
    uint64_t value = 0;
    if (!ReadDecimalWord(words.positionals[0], UINT32_MAX, value, error)) return false;
    options.hasValue = true;
    options.value = static_cast<uint32_t>(value);
    return true;
}
