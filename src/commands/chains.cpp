#include "commands/chains.h"

#include <string>
#include <vector>

#include "core/files.h"
#include "core/hex.h"
#include "platform/platform.h"
#include "scan/chain_walk.h"
#include "support/chain_file.h"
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

// The chains at `shown` indices, the first 30 unless `all`, then how many more there are.
void ShowChains(const ChainList& chains, const std::vector<ChainEnd>& ends, const std::vector<size_t>& shown,
                bool all) {
    for (size_t k = 0; k < shown.size() && (all || k < kShownChains); ++k)
        LogAndPrint(ChainEndLine(chains, shown[k], ends[shown[k]]));
    if (!all && shown.size() > kShownChains)
        LogAndPrint("    ... va " + std::to_string(shown.size() - kShownChains) + " chain khac (--all de xem het)");
}

void KeepSurvivors(const std::filesystem::path& path, const ChainList& chains, const std::vector<ChainEnd>& ends,
                   const ChainsOptions& options) {
    std::vector<size_t> kept;
    ChainList survivors;
    for (size_t i = 0; i < chains.size(); ++i) {
        if (ends[i].status != ChainEnd::Status::Read || ends[i].value != options.value) continue;
        kept.push_back(i);
        survivors.Add(chains.At(i));
    }
    const std::string name = PathToUtf8(path.filename());
    if (kept.empty()) {
        LogAndPrint("[WARN] Khong chain nao con giu " + std::to_string(options.value) + " - giu nguyen " + name);
        return;
    }
    std::filesystem::path backup = path;
    backup += ".bak";
    uint32_t error = 0;
    const bool written = CopyReplacing(path, backup) ? WriteChainFile(path, survivors, error)
                                                : (error = platform::LastError(), false);
    if (!written) {
        LogAndPrint("[ERROR] Khong ghi duoc " + name + " (loi " + std::to_string(error) + ")");
        return;
    }
    LogAndPrint("[OK] con " + std::to_string(kept.size()) + "/" + std::to_string(chains.size()) + " chain");
    ShowChains(chains, ends, kept, options.all);
}

}  // namespace

void Chains(const GameTarget& game, const ChainsOptions& options) {
    LogAndPrint("=== CHAINS (" + options.path + ") ===");
    const std::filesystem::path path = PathFromUtf8(options.path);
    ChainList chains;
    if (!ReadChainFile(path, chains)) {
        LogAndPrint("[ERROR] Khong doc duoc file chain: " + options.path);
        LogAndPrint("[CHAINS DONE]");
        return;
    }
    if (chains.badLines != 0) LogAndPrint("[WARN] Bo qua " + std::to_string(chains.badLines) + " dong khong hop le");
    const std::vector<ChainEnd> ends = WalkChains(game.reader, game.modules, chains);
    if (options.hasValue) {
        KeepSurvivors(path, chains, ends, options);
    } else {
        std::vector<size_t> every(chains.size());
        uint64_t readable = 0;
        for (size_t i = 0; i < chains.size(); ++i) {
            every[i] = i;
            readable += ends[i].status == ChainEnd::Status::Read;
        }
        ShowChains(chains, ends, every, options.all);
        LogAndPrint("[OK] " + std::to_string(chains.size()) + " chain, " + std::to_string(readable) + " doc duoc");
    }
    LogAndPrint("[CHAINS DONE]");
}
