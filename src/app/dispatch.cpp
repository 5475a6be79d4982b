#include "app/dispatch.h"

#include "commands/aob_scan.h"
#include "commands/bridge.h"
#include "commands/entscan.h"
#include "commands/find_player.h"
#include "commands/label_registry.h"
#include "commands/module_map.h"
#include "commands/probe_pools.h"
#include "commands/probe_terrain.h"
#include "commands/ptrdeep.h"
#include "commands/ptrscan.h"
#include "commands/read_all.h"
#include "commands/read_memory.h"
#include "commands/scan_float.h"
#include "commands/scan_hp.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/numbers.h"
#include "support/report_log.h"

namespace {

// The word at `position`, or "" when there is none.
std::string At(const Arguments& args, size_t position) { return args.size() > position ? args[position] : ""; }
bool Has(const Arguments& args, size_t position) { return args.size() > position; }

void ParseNothing(const Arguments&, CommandRequest&) {}
void ParseAddress(const Arguments& args, CommandRequest& request) { request.address = ParseHex(args[2]); }

const CommandRow kCommands[] = {
    {"map", 0, ParseNothing, [](const GameTarget& game, const CommandRequest&) { MapModules(game); }},
    {"entscan", 1, ParseAddress,
     [](const GameTarget& game, const CommandRequest& r) { EntScan(game.reader, r.address); }},
    {"readall", 0,
     [](const Arguments& args, CommandRequest& r) {
         r.path = Has(args, 2) ? args[2] : ExeFilePathUtf8("hp_candidates.txt");
     },
     [](const GameTarget& game, const CommandRequest& r) { ReadAll(game.reader, r.path); }},
    {"ptrscan", 1, ParseAddress, [](const GameTarget& game, const CommandRequest& r) { PtrScan(game, r.address); }},
    {"ptrdeep", 1,
     [](const Arguments& args, CommandRequest& r) {
         r.address = ParseHex(args[2]);
         r.maxOffset = Has(args, 3) ? ParseHex(args[3]) : 0x2000;
         r.maxDepth = Has(args, 4) ? ParseInt(args[4]) : 6;
     },
     [](const GameTarget& game, const CommandRequest& r) { PtrDeep(game, r.address, r.maxOffset, r.maxDepth); }},
    {"findplayer", 1,
     [](const Arguments& args, CommandRequest& r) {
         r.value = ParseDecimal(args[2]);
         if (Has(args, 4) && args[3] == "--rescan") {
             r.newLife = ParseInt(args[4]);
             r.path = ExeFilePathUtf8("player_candidates.txt");
         }
     },
     [](const GameTarget& game, const CommandRequest& r) { FindPlayer(game.reader, r.value, r.path, r.newLife); }},
    {"scan-float", 2,
     [](const Arguments& args, CommandRequest& r) {
         r.mode = args[2];
         r.first = args[3];
         r.second = At(args, 4);
     },
     [](const GameTarget& game, const CommandRequest& r) { ScanFloat(game.reader, r.mode, r.first, r.second); }},
    {"read", 2,
     [](const Arguments& args, CommandRequest& r) {
         r.address = ParseHex(args[2]);
         r.byteCount = static_cast<uint64_t>(static_cast<int64_t>(ParseInt(args[3])));
     },
     [](const GameTarget& game, const CommandRequest& r) { DumpMemory(game.reader, r.address, r.byteCount); }},
    {"aob", 0, ParseNothing, [](const GameTarget& game, const CommandRequest&) { AobScan(game); }},
    {"label-registry", 0,
     [](const Arguments& args, CommandRequest& r) { r.expected = ParseLabelRegistryOptions(args); },
     [](const GameTarget& game, const CommandRequest& r) { LabelRegistry(game, r.expected); }},
    {"probe-pools", 1,
     [](const Arguments& args, CommandRequest& r) {
         r.address = ParseHex(args[2]);
         r.pools = ParseProbePoolsOptions(args);
     },
     [](const GameTarget& game, const CommandRequest& r) {
         const PoolOptions& p = r.pools;
         ProbePools(game.reader, r.address, p.mana, p.spiritCur, p.spiritMax, p.rageMax, p.fast);
     }},
    {"scan-hp", 1,
     [](const Arguments& args, CommandRequest& r) {
         r.value = ParseDecimal(args[2]);
         if (Has(args, 4) && args[3] == "--rescan") r.rescan = args[4];
         if (Has(args, 4) && args[3] == "--rescan-changed") r.rescanChanged = args[4];
     },
     [](const GameTarget& game, const CommandRequest& r) { ScanHp(game.reader, r.value, r.rescan, r.rescanChanged); }},
    {"probe-terrain", 1, ParseAddress,
     [](const GameTarget& game, const CommandRequest& r) { ProbeTerrain(game.reader, r.address); }},
    {"bridge", 0, [](const Arguments& args, CommandRequest& r) { r.address = Has(args, 2) ? ParseHex(args[2]) : 0; },
     [](const GameTarget& game, const CommandRequest& r) { BridgeSearch(game, r.address); }},
};

const CommandRow* RowOf(const std::string& word) {
    for (const CommandRow& row : kCommands)
        if (word == row.word) return &row;
    return nullptr;
}

}  // namespace

std::span<const CommandRow> CommandTable() { return kCommands; }

vitals_fingerprint::Expected ParseLabelRegistryOptions(const Arguments& args) {
    vitals_fingerprint::Expected expected;
    for (size_t i = 2; i + 1 < args.size(); ++i) {
        const std::string& word = args[i];
        const uint32_t value = ParseDecimal(args[i + 1]);
        uint32_t* field = nullptr;
        if (word == "--hp") field = &expected.maxHp;
        else if (word == "--es") field = &expected.maxEs;
        else if (word == "--ward") field = &expected.maxWard;
        else if (word == "--mana") field = &expected.maxMana;
        else if (word == "--spirit") field = &expected.maxSpirit;
        else if (word == "--spirit-cur") field = &expected.curSpirit;
        if (field) {
            *field = value;
            ++i;
        }
    }
    return expected;
}

PoolOptions ParseProbePoolsOptions(const Arguments& args) {
    PoolOptions options;
    for (size_t j = 3; j < args.size(); ++j) {
        const std::string& word = args[j];
        if (word == "--fast") {
            options.fast = true;
            continue;
        }
        if (!Has(args, j + 1)) break;
        const uint32_t value = ParseDecimal(args[j + 1]);
        uint32_t* field = nullptr;
        if (word == "--mana") field = &options.mana;
        else if (word == "--spirit") field = &options.spiritMax;
        else if (word == "--spirit-cur") field = &options.spiritCur;
        else if (word == "--rage") field = &options.rageMax;
        if (field) {
            *field = value;
            ++j;
        }
    }
    return options;
}

CommandRequest ParseCommand(const Arguments& args) {
    CommandRequest request;
    const std::string mode = Has(args, 1) ? args[1] : "map";
    // A word without its required arguments ends in the usage text.
    const CommandRow* row = RowOf(mode);
    if (!row || (row->requiredArguments != 0 && !Has(args, 1 + row->requiredArguments))) return request;
    row->parse(args, request);
    request.word = mode;
    return request;
}

void RunCommand(const GameTarget& game, const CommandRequest& request) {
    if (const CommandRow* row = RowOf(request.word)) return row->run(game, request);
    PrintUsage();
}

void PrintUsage() {
    PrintLine("Cach dung: ostrake.exe <map|read|aob|label-registry|probe-pools|scan-hp|findplayer|bridge|ptrscan|ptrdeep|probe-terrain>");
    PrintLine("  label-registry --hp 1 --es 2416 --ward 826 --mana 828 --spirit 138 --spirit-cur 8");
    PrintLine("  probe-pools <lifeHex> --mana 828 --spirit 138 --spirit-cur 8 [--rage 30]");
    AppendReport("[USAGE] ostrake.exe probe-pools <lifeHex> --mana .. --spirit .. --spirit-cur ..");
}
