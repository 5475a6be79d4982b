#pragma once
// From the command line to one command, through one table of command words.

#include <cstddef>
#include <span>
#include <string>
#include <variant>

#include "app/help.h"
#include "commands/bridge.h"
#include "commands/chains.h"
#include "commands/classes.h"
#include "commands/entscan.h"
#include "commands/findplayer.h"
#include "commands/history.h"
#include "commands/label_registry.h"
#include "commands/make_offsets.h"
#include "commands/probe_pools.h"
#include "commands/probe_terrain.h"
#include "commands/ptrdeep.h"
#include "commands/ptrfind.h"
#include "commands/ptrmap.h"
#include "commands/ptrscan.h"
#include "commands/read.h"
#include "commands/readall.h"
#include "commands/scan_float.h"
#include "commands/scan_hp.h"
#include "commands/struct.h"
#include "commands/undo.h"
#include "core/game_target.h"
#include "support/command_words.h"

// What a row's reader made of the words after its command word (nothing for map and aob).
using CommandOptions =
    std::variant<std::monostate, EntScanOptions, ReadAllOptions, PtrScanOptions, PtrDeepOptions, FindPlayerOptions,
                 ScanFloatOptions, ReadOptions, LabelRegistryOptions, ProbePoolsOptions, ScanHpOptions,
                 ProbeTerrainOptions, BridgeOptions, ChainsOptions, MakeOffsetsOptions, PtrMapOptions, PtrFindOptions,
                 StructOptions, ClassesOptions, HistoryOptions, UndoOptions, HelpOptions>;

// The row the dispatcher chose and what its reader made of the words. An empty word stands
// for the usage text.
struct CommandRequest {
    std::string word;
    CommandOptions options;
    std::string usageError;  // a word of a strictly read command that is wrong: the run stops

    template <typename Options>
    const Options& Get() const {
        return std::get<Options>(options);
    }
};

// One command word: how many words must follow it (without them the word falls through to
// the usage text), how they are read, the command it runs, and what `help` says of it. The
// game's original commands read their words as they always have (`read`: text that is no
// number gives 0); the commands this tool added read them strictly (`readStrict`: false with
// a line naming the wrong word, and the run ends with exit code 2 before it seeks rights or
// the game). A command runs on the attached game (`run`) or without it (`runWithoutGame`);
// either gives the exit code.
struct CommandRow {
    const char* word;
    size_t requiredArguments;
    void (*read)(const Arguments& args, CommandRequest& request) = nullptr;
    bool (*readStrict)(const Arguments& args, CommandRequest& request, std::string& error) = nullptr;
    int (*run)(const GameTarget& game, const CommandRequest& request) = nullptr;
    int (*runWithoutGame)(const CommandRequest& request) = nullptr;
    const char* arguments;    // as `help` shows them after the word
    std::string summary;      // one line
    std::string description;  // lines of its own, an example among them
};

// Every command word, in the order the dispatcher tries them.
std::span<const CommandRow> CommandTable();
const CommandRow* FindCommandRow(const std::string& word);

// The row for args[1] ("map" when there is none) and what its reader made of the words; an
// empty word when the usage text is due, `usageError` set when a strictly read word is wrong.
CommandRequest ParseCommand(const Arguments& args);

// Runs the chosen row on the attached game (the usage text for an empty word); the exit code.
int RunCommand(const GameTarget& game, const CommandRequest& request);
void PrintUsage();
// The two lines of a usage error on standard error: what was wrong, and the command's usage.
void PrintUsageError(const CommandRequest& request);
