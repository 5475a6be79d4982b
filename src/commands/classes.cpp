/*
 * Counts or lists the game's objects whose first 8 bytes are a class vtable, using
 * FindClassedObjects over an RttiDecoder built from a snapshot of the game's modules. Without a
 * class name, each sweep hit bumps a count keyed by the class's VtableClass pointer, and the
 * counts are then sorted and printed. With a name, matching addresses stream into a
 * CandidateOutput and only the first 30 stay in memory for the console. The GameLossWatch is
 * checked after the sweep, before anything is shown or committed, so a game that exits mid-sweep
 * yields a failure rather than partial results.
 */
#include "commands/classes.h"

#include <algorithm>
#include <map>

#include "core/game_loss_watch.h"
#include "core/hex.h"
#include "scan/class_census.h"
#include "support/candidate_writer.h"
#include "support/closest_names.h"
#include "support/command_words.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/report_log.h"

namespace {

constexpr size_t kShownObjects = 30;
constexpr size_t kSuggestedNames = 5;

int Failed(const std::string& line) { return FailCommand(line, "[CLASSES DONE]"); }

// One line per vtable with live objects, most first (then by name and place).
void ShowCensus(const std::map<const VtableClass*, uint64_t>& counts) {
    // The map orders rows by pointer, so they are copied out and re-sorted. Example: counts 5, 12
    // and 5 print as 12 first, then the two 5s by name, then by Where().
    std::vector<std::pair<const VtableClass*, uint64_t>> rows(counts.begin(), counts.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        if (a.first->name != b.first->name) return a.first->name < b.first->name;
        return a.first->Where() < b.first->Where();
    });
    uint64_t objects = 0;
    for (const auto& [cls, count] : rows) {
        LogAndPrint("  " + std::to_string(count) + "  " + cls->name + "  " + cls->Where());
        objects += count;
    }
    // Every map entry was created by an increment, so the class count covers only classes with at
    // least one object.
    LogAndPrint("[OK] " + std::to_string(rows.size()) + " lop, " + std::to_string(objects) + " doi tuong");
}

// Why a class name found nothing, with the names the person may have meant; objects.txt
// stays as it was.
std::string NoObjectsLine(const std::string& wanted, const RttiDecoder& decoder) {
    std::vector<std::string> known;
    for (const VtableClass& cls : decoder.Classes())
        if (cls.offset == 0) known.push_back(cls.name);
    const std::string kept = std::string(" - giu nguyen ") + kObjectsFileName;
    // A known name with no objects gets its own message and no suggestions.
    if (std::find(known.begin(), known.end(), wanted) != known.end())
        return "[ERROR] Lop " + wanted + " khong co doi tuong nao trong bo nho" + kept;
    const std::vector<std::string> near = ClosestNames(wanted, known, kSuggestedNames);
    std::string line = "[ERROR] Khong co lop nao ten " + wanted + " (";
    if (near.empty()) return line + "ostrake classes: moi lop co doi tuong)" + kept;
    line += "ten gan nhat:";
    // This puts a space before the first name and a comma before later ones, e.g. " A, B".
    for (size_t i = 0; i < near.size(); ++i) line.append(i ? ", " : " ").append(near[i]);
    return line + ")" + kept;
}

}  // namespace

bool ReadClassesWords(const Arguments& args, ClassesOptions& out, std::string& error) {
    CommandWords words;
    if (!ReadCommandWords(args, 2, {}, 1, words, error)) return false;
    // The struct is reset first, so a reused struct keeps no earlier class name.
    out = ClassesOptions{};
    if (!words.positionals.empty()) out.className = words.positionals[0];
    return true;
}

int Classes(const GameTarget& target, const ClassesOptions& options) {
    GameLossWatch watch(target);
    LogAndPrint("=== CLASSES" + (options.className.empty() ? "" : " " + options.className) + " ===");
    RttiDecoder decoder(watch, target.modules.Snapshot());
    if (options.className.empty()) {
        std::map<const VtableClass*, uint64_t> counts;
        FindClassedObjects(watch, decoder, [&](uint64_t, const VtableClass& cls) { ++counts[&cls]; });
        if (watch.Lost()) return Failed("[ERROR] Game da thoat giua luot quet - khong co ket qua");
        ShowCensus(counts);
        LogAndPrint("[CLASSES DONE]");
        return 0;
    }
    // Opened before the sweep: the objects go straight to the file, which takes the old
    // list's place (kept in the history) once the sweep is done and found some.
    CandidateOutput output(ExeFilePath(kObjectsFileName));
    std::vector<uint64_t> shown;
    FindClassedObjects(watch, decoder, [&](uint64_t address, const VtableClass& cls) {
        // This is an exact, case-sensitive match against the decoded name.
        if (cls.name != options.className) return;
        output.Writer().AddAddress(address);
        if (shown.size() < kShownObjects) shown.push_back(address);
    });
    if (watch.Lost())
        return Failed("[ERROR] Game da thoat giua luot quet - giu nguyen " + std::string(kObjectsFileName));
    const uint64_t count = output.Writer().Count();
    // Checked before Commit so an empty sweep never replaces the old objects.txt. The writer
    // counts even when its file could not be opened; Commit then reports that error.
    if (count == 0) return Failed(NoObjectsLine(options.className, decoder));
    if (uint32_t error = 0; !output.Commit(error))
        return Failed("[ERROR] Khong ghi duoc " + ExeFilePathUtf8(kObjectsFileName) + " (loi " + std::to_string(error) +
                      ")");
    for (uint64_t address : shown) LogAndPrint("  " + HexText(address));
    // For example, 45 objects show 30 addresses and a line naming 15 more.
    if (count > kShownObjects)
        LogAndPrint("    ... va " + std::to_string(count - kShownObjects) + " doi tuong khac trong " +
                    kObjectsFileName);
    LogAndPrint("[OK] " + std::to_string(count) + " doi tuong " + options.className);
    LogAndPrint("[CLASSES DONE]");
    return 0;
}
