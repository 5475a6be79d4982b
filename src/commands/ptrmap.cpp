/*
 * Sweeps the running game's readable memory into a pointer map file, together with the target
 * address, its current value, the game build and the session's modules. PtrMap wraps the target in
 * GameLossWatch and rebuilds the GameTarget around it, so every read goes through the watch. The
 * target value is read first, followed by the build, the modules and the regions. The writer's
 * Start must succeed before SweepPointerMap runs, and the file is committed only when the sweep
 * succeeded and the game stayed alive throughout.
 */
#include "commands/ptrmap.h"

#include <cstdio>
#include <system_error>

#include "core/files.h"
#include "core/game_loss_watch.h"
#include "core/hex.h"
#include "core/pe_image.h"
#include "labels/pe_fingerprint.h"
#include "scan/pointer_map_sweep.h"
#include "support/command_words.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/pointer_map_file.h"
#include "support/report_log.h"

namespace {

// The build of the running game: the TimeDateStamp of the game module's headers as the
// loader mapped them (the build id of the offsets files); "" when the module has none.
std::string RunningBuildId(const GameTarget& game) {
    // The game executable is looked up first, with the Steam executable as the fallback; the
    // headers are read from memory as mapped, not from the file on disk.
    ModuleInfo module;
    if (!game.modules.Find(kGameExecutable, module) && !game.modules.Find(kSteamExecutable, module)) return "";
    PeInfo running;
    running.headers = ReadPeHeaders(ImageBytes(game.reader, module.base, module.size));
    running.valid = running.headers.fault == PeFault::None;
    return running.valid ? BuildId(running) : "";
}

// Entries with an empty name or zero size are left out of the map's module list.
std::vector<MapModule> SessionModules(const GameTarget& game) {
    std::vector<MapModule> modules;
    for (const ModuleInfo& entry : game.modules.Snapshot())
        if (!entry.name.empty() && entry.size != 0) modules.push_back({entry.name, entry.base, entry.size});
    return modules;
}

int Failed(const std::string& line) { return FailCommand(line, "[PTRMAP DONE]"); }

// Zero pointers gives "0.00" instead of a division by zero; 1000 bytes over 400 pointers gives
// "2.50".
std::string BytesPerPointer(uint64_t bytes, uint64_t pointers) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f",
                  pointers ? static_cast<double>(bytes) / static_cast<double>(pointers) : 0.0);
    return text;
}

}  // namespace

// At most one positional word is accepted, and it must be present and read as hex. Options are
// reset only after the words parse.
bool ReadPtrMapWords(const Arguments& args, PtrMapOptions& options, std::string& error) {
    static constexpr FlagSpec kFlags[] = {{"--out", true}};
    CommandWords words;
    if (!ReadCommandWords(args, 2, kFlags, 1, words, error)) return false;
    if (words.positionals.empty()) {
        error = "thieu dia chi target (hex)";
        return false;
    }
    options = PtrMapOptions{};
    if (const std::string* out = words.Value("--out")) options.out = *out;
    return ReadHexWord(words.positionals[0], options.address, error);
}

// Returns the first unused number, so existing ptrmap_1 and ptrmap_3 give ptrmap_2. symlink_status
// makes a dangling link count as a name already taken.
std::filesystem::path NextMapPath(const std::filesystem::path& directory) {
    for (uint64_t n = 1;; ++n) {
        std::filesystem::path path = directory / ("ptrmap_" + std::to_string(n) + kPointerMapExtension);
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return path;
    }
}

int PtrMap(const GameTarget& target, const PtrMapOptions& options) {
    GameLossWatch watch(target);
    // The rebuilt target reads through the watch, so a game that exits mid-sweep is seen by
    // watch.Lost().
    const GameTarget game{watch, target.pid, target.modules};
    LogAndPrint("=== PTRMAP target=" + HexText(options.address) + " ===");
    PointerMapInfo info;
    info.target = options.address;
    // An unreadable target stops the command before any sweep or file work.
    if (!game.reader.ReadValue(options.address, info.targetValue))
        return Failed("[ERROR] Khong doc duoc target " + HexText(options.address) + " - game da thoat/relog?");
    LogAndPrint("  Gia tri hien tai tai target = " + std::to_string(info.targetValue));
    info.buildId = RunningBuildId(game);
    LogAndPrint("  Build: " +
                (info.buildId.empty() ? std::string("khong xac dinh (module game khong co PE header)") : info.buildId));
    info.modules = SessionModules(game);
    info.regions = SweepRegions(game.reader);
    uint64_t readable = 0;
    for (const MapRegion& region : info.regions) readable += region.size;
    // The readable size is shown in whole MB, rounded down by the shift.
    LogAndPrint("  " + std::to_string(info.modules.size()) + " module, " + std::to_string(info.regions.size()) +
                " vung doc duoc (" + std::to_string(readable >> 20) + " MB)");

    const std::filesystem::path path = options.out.empty() ? NextMapPath(ExeDirectoryW()) : UserFilePath(options.out);
    const std::string shown = PathToUtf8(path);
    PointerMapWriter writer(path);
    // The sweep runs only after Start has written the header successfully.
    const bool swept = writer.Start(info) && SweepPointerMap(game.reader, info.regions, writer);
    // A map of part of the memory would lose chains in silence: nothing is written.
    if (watch.Lost()) return Failed("[ERROR] Game da thoat giua luot quet - khong ghi " + shown);
    // Commit is skipped when the sweep failed; either failure reports the writer's error code.
    if (!swept || !writer.Commit())
        return Failed("[ERROR] Khong ghi duoc " + shown + " (loi " + std::to_string(writer.Error()) + ")");
    LogAndPrint("[OK] Da ghi " + shown + ": " + std::to_string(writer.Pointers()) + " con tro, " +
                std::to_string(writer.Bytes()) + " byte (" + BytesPerPointer(writer.Bytes(), writer.Pointers()) +
                " byte/con tro)");
    LogAndPrint("[PTRMAP DONE]");
    return 0;
}
