#include "app/dispatch.h"

#include "app/numbers.h"
#include "app/report_log.h"
#include "commands/aob_scan.h"
#include "commands/bridge.h"
#include "commands/entscan.h"
#include "commands/find_player.h"
#include "commands/module_map.h"
#include "commands/probe_pools.h"
#include "commands/probe_terrain.h"
#include "commands/ptrdeep.h"
#include "commands/ptrscan.h"
#include "commands/read_all.h"
#include "commands/read_memory.h"
#include "commands/scan_float.h"
#include "commands/scan_hp.h"
#include "labels/label_registry.h"

namespace {

bool Has(const std::vector<std::string>& args, size_t position) { return args.size() > position; }

// A row runs when its word equals the whole mode and its guard holds; otherwise the
// search goes on, so a word without its required argument ends in the usage text.
bool Row(const std::string& mode, const char* word, bool guard) { return mode == word && guard; }

}  // namespace

vitals_fingerprint::Expected ParseLabelRegistryOptions(const std::vector<std::string>& args) {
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

PoolOptions ParseProbePoolsOptions(const std::vector<std::string>& args) {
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

CommandRequest ParseCommand(const std::vector<std::string>& args) {
    CommandRequest request;
    const std::string mode = Has(args, 1) ? args[1] : "map";
    const auto position = [&](size_t i) { return Has(args, i) ? args[i] : std::string(); };

    if (Row(mode, "map", true)) {
    } else if (Row(mode, "entscan", Has(args, 2))) {
        request.address = ParseHex(args[2]);
    } else if (Row(mode, "readall", true)) {
        request.path = Has(args, 2) ? args[2] : ExeFilePathUtf8("hp_candidates.txt");
    } else if (Row(mode, "ptrscan", Has(args, 2))) {
        request.address = ParseHex(args[2]);
    } else if (Row(mode, "ptrdeep", Has(args, 2))) {
        request.address = ParseHex(args[2]);
        request.maxOffset = Has(args, 3) ? ParseHex(args[3]) : 0x2000;
        request.maxDepth = Has(args, 4) ? ParseInt(args[4]) : 6;
    } else if (Row(mode, "findplayer", Has(args, 2))) {
        request.value = ParseDecimal(args[2]);
        if (Has(args, 4) && args[3] == "--rescan") {
            request.newLife = ParseInt(args[4]);
            request.path = ExeFilePathUtf8("player_candidates.txt");
        }
    } else if (Row(mode, "scan-float", Has(args, 3))) {
        request.mode = args[2];
        request.first = args[3];
        request.second = position(4);
    } else if (Row(mode, "read", Has(args, 3))) {
        request.address = ParseHex(args[2]);
        request.byteCount = static_cast<uint64_t>(static_cast<int64_t>(ParseInt(args[3])));
    } else if (Row(mode, "aob", true)) {
    } else if (Row(mode, "label-registry", true)) {
        request.expected = ParseLabelRegistryOptions(args);
    } else if (Row(mode, "probe-pools", Has(args, 2))) {
        request.address = ParseHex(args[2]);
        request.pools = ParseProbePoolsOptions(args);
    } else if (Row(mode, "scan-hp", Has(args, 2))) {
        request.value = ParseDecimal(args[2]);
        if (Has(args, 4) && args[3] == "--rescan") request.rescan = args[4];
        if (Has(args, 4) && args[3] == "--rescan-changed") request.rescanChanged = args[4];
    } else if (Row(mode, "probe-terrain", Has(args, 2))) {
        request.address = ParseHex(args[2]);
    } else if (Row(mode, "bridge", true)) {
        request.address = Has(args, 2) ? ParseHex(args[2]) : 0;
    } else {
        return request;  // the usage text
    }
    request.word = mode;
    return request;
}

void RunCommand(IMemoryReader& reader, uint32_t pid, const CommandRequest& request) {
    const std::string& word = request.word;
    const PoolOptions& pools = request.pools;
    if (word == "map") return MapModules(reader, pid);
    if (word == "entscan") return EntScan(reader, request.address);
    if (word == "readall") return ReadAll(reader, request.path);
    if (word == "ptrscan") return PtrScan(reader, request.address);
    if (word == "ptrdeep") return PtrDeep(reader, request.address, request.maxOffset, request.maxDepth);
    if (word == "findplayer") return FindPlayer(reader, request.value, request.path, request.newLife);
    if (word == "scan-float") return ScanFloat(reader, request.mode, request.first, request.second);
    if (word == "read") return DumpMemory(reader, request.address, request.byteCount);
    if (word == "aob") return AobScan(reader, pid);
    if (word == "label-registry") return LabelRegistry(reader, pid, request.expected);
    if (word == "probe-pools")
        return ProbePools(reader, request.address, pools.mana, pools.spiritCur, pools.spiritMax,
                          pools.rageMax, pools.fast);
    if (word == "scan-hp") return ScanHp(reader, request.value, request.rescan, request.rescanChanged);
    if (word == "probe-terrain") return ProbeTerrain(reader, request.address);
    if (word == "bridge") return BridgeSearch(reader, request.address);
    // A word whose command is not built yet falls through to the usage text.
    PrintUsage();
}

void PrintUsage() {
    PrintLine("Cach dung: ostrake.exe <map|read|aob|label-registry|probe-pools|scan-hp|findplayer|bridge|ptrscan|ptrdeep|probe-terrain>");
    PrintLine("  label-registry --hp 1 --es 2416 --ward 826 --mana 828 --spirit 138 --spirit-cur 8");
    PrintLine("  probe-pools <lifeHex> --mana 828 --spirit 138 --spirit-cur 8 [--rage 30]");
    AppendReport("[USAGE] ostrake.exe probe-pools <lifeHex> --mana .. --spirit .. --spirit-cur ..");
}
