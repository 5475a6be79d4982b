#pragma once
// The fake game of the pointer-chain tests: PathOfExile.exe with its module, pointers to
// plant, and the report log without the pass lines.

#include <string>
#include <vector>

#include "core/hex.h"
#include "game_fixture.h"
#include "scan/chain_walk.h"
#include "scan/pointer_pass.h"
#include "support/chain_list.h"

// "0x" and upper-case hexadecimal, as the report lines write addresses.
inline std::string Ox(uint64_t value) { return "0x" + HexU64(value); }

class PointerGameTest : public GameTest {
protected:
    // The module as a list entry plus one readable image region at its start.
    void AddGameModule(uint64_t base, uint64_t size, uint64_t mappedSize) {
        game->AddModule("PathOfExile.exe", base, size);
        game->AddRegion(base, mappedSize, kPageReadOnly, kMemImage);
    }

    void Pointer(uint64_t cell, uint64_t value) { game->Write<uint64_t>(cell, value); }

    // The command's own report-log lines: the passes' lines left out.
    Lines CommandLines() const {
        Lines lines;
        for (const std::string& line : ReportLines())
            if (line.rfind("  [pass ", 0) != 0 && line.rfind("    [progress] ", 0) != 0) lines.push_back(line);
        return lines;
    }

    // The labels of the passes that ran, in order.
    Lines PassLabels() const {
        Lines labels;
        for (const std::string& line : ReportLines())
            if (line.rfind("  [pass ", 0) == 0 && line.ends_with("] bat dau quet..."))
                labels.push_back(line.substr(8, line.size() - 8 - 17));
        return labels;
    }

    // The lines of chains.txt beside the executable, the list the searches feed.
    Lines ChainFileLines() const { return SplitLines(ReadExeFile(kChainFileName)); }

    // Where each chain of chains.txt ends in the game now, as `chains` follows it (0 for a
    // chain that cannot be followed).
    std::vector<uint64_t> ChainFileEnds() const {
        ChainList chains;
        if (!ReadChainFile(exeDir / kChainFileName, chains)) return {};
        std::vector<uint64_t> ends;
        for (const ChainEnd& end : WalkChains(*reader, ModulesOf(*game), chains))
            ends.push_back(end.status == ChainEnd::Status::Read ? end.address : 0);
        return ends;
    }

    // Forgets the report log so far.
    void ClearReport() const { std::filesystem::remove(exeDir / "ostrake_report.txt"); }
};
