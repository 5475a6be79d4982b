#pragma once
// From the command line to one command, through one table of command words.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "commands/chains.h"
#include "commands/history.h"
#include "commands/make_offsets.h"
#include "commands/ptrfind.h"
#include "commands/ptrmap.h"
#include "commands/undo.h"
#include "core/game_target.h"
#include "vitals/expected.h"

// The pool values `probe-pools` searches for; 0 means not given.
struct PoolOptions {
    uint32_t mana = 0;
    uint32_t spiritCur = 0;
    uint32_t spiritMax = 0;
    uint32_t rageMax = 0;
    bool fast = false;
};

// The row the dispatcher chose and the arguments it converted for it. An empty word
// stands for the usage text.
struct CommandRequest {
    std::string word;
    uint64_t address = 0;    // entscan, ptrscan, ptrdeep, read, probe-pools, probe-terrain, bridge
    uint64_t maxOffset = 0;  // ptrdeep
    int32_t maxDepth = 0;    // ptrdeep
    uint64_t byteCount = 0;  // read: a signed count widened with its sign
    uint32_t value = 0;      // scan-hp value, findplayer maximum life
    int32_t newLife = -1;    // findplayer rescan
    std::string path;        // readall file, findplayer rescan file
    std::string rescan;      // scan-hp
    std::string rescanChanged;
    std::string mode, first, second;  // scan-float
    vitals_fingerprint::Expected expected;  // label-registry
    PoolOptions pools;                      // probe-pools
    ChainsOptions chains;                   // chains
    MakeOffsetsOptions makeOffsets;         // make-offsets
    HistoryOptions history;                 // history
    PtrMapOptions ptrmap;                   // ptrmap
    PtrFindOptions ptrfind;                 // ptrfind
    UndoOptions undo;                       // undo
    std::string helpWord;                   // help: the command to describe, "" for all
    std::string usageError;  // a word of a strictly read command that is wrong: the run stops
};

using Arguments = std::vector<std::string>;  // the program name at position 0

// One command word: how many arguments must follow it (without them the word falls
// through to the usage text), how they are converted, the command it runs, and what `help`
// says of it. The fixed commands convert their words as they always have (`parse`: text
// that is no number gives 0); the commands this tool added read them strictly
// (`parseStrict`: false with a line naming the wrong word, and the run ends with exit code 2
// before it seeks rights or the game). A command runs on the attached game (`run`) or
// without it (`runWithoutGame`); either gives the exit code.
struct CommandRow {
    const char* word;
    size_t requiredArguments;
    void (*parse)(const Arguments& args, CommandRequest& request) = nullptr;
    bool (*parseStrict)(const Arguments& args, CommandRequest& request, std::string& error) = nullptr;
    int (*run)(const GameTarget& game, const CommandRequest& request) = nullptr;
    int (*runWithoutGame)(const CommandRequest& request) = nullptr;
    const char* arguments;    // as `help` shows them after the word
    const char* summary;      // one line
    const char* description;  // lines of its own, an example among them
};

// Every command word, in the order the dispatcher tries them.
std::span<const CommandRow> CommandTable();
const CommandRow* FindCommandRow(const std::string& word);

// The row for args[1] ("map" when there is none) and its converted arguments; an empty word
// when the usage text is due, `usageError` set when a strictly read word is wrong.
CommandRequest ParseCommand(const Arguments& args);
vitals_fingerprint::Expected ParseLabelRegistryOptions(const Arguments& args);
PoolOptions ParseProbePoolsOptions(const Arguments& args);
// The strict readers of the commands this tool added: false with `error` naming the word.
bool ParseChainsOptions(const Arguments& args, ChainsOptions& options, std::string& error);
// Flags take the next word as their value (the pool maxima, decimal); every other word is a
// hexadecimal RVA.
bool ParseMakeOffsetsOptions(const Arguments& args, MakeOffsetsOptions& options, std::string& error);

// Runs the chosen row on the attached game (the usage text for an empty word); the exit code.
int RunCommand(const GameTarget& game, const CommandRequest& request);
void PrintUsage();
// The two lines of a usage error on standard error: what was wrong, and the command's usage.
void PrintUsageError(const CommandRequest& request);
