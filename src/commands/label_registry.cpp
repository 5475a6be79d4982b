/*
 * Resolves the labelled objects of the running game build and writes them to live_label_<id>.json.
 * LabelRegistry finds the game module, identifies the installed build from disk, and loads the
 * per-build offsets file or falls back to offsets.toml. It then runs ResolveLabels, passing the
 * pool fingerprint only when at least one pool maximum was given. The resulting labels are logged
 * and printed; when none resolve, the heap-fingerprint hits are shown instead.
 * ReadLabelRegistryWords fills the fingerprint from flags that are read leniently.
 */
#include "commands/label_registry.h"

#include <string>
#include <vector>

#include "core/hex.h"
#include "core/modules.h"
#include "labels/label_resolution.h"
#include "labels/live_label_file.h"
#include "labels/offsets_file.h"
#include "labels/pe_fingerprint.h"
#include "support/console.h"
#include "support/exe_paths.h"
#include "support/report_log.h"

using vitals_fingerprint::Expected;

void LabelRegistry(const GameTarget& game, const Expected& expected) {
    AppendReport("=== LABEL-REGISTRY (PID " + std::to_string(game.pid) + ") ===");
    // Whether any pool maximum was given decides both the fingerprint line below and whether the
    // resolver receives the fingerprint at all.
    const bool pools = expected.HasAnyPool();
    if (pools)
        AppendReport("[LABEL] fingerprint HP=" + std::to_string(expected.maxHp) +
                     " ES=" + std::to_string(expected.maxEs) + " Ward=" + std::to_string(expected.maxWard) +
                     " Mana=" + std::to_string(expected.maxMana) + " Spirit=" + std::to_string(expected.curSpirit) +
                     "/" + std::to_string(expected.maxSpirit));
    ModuleInfo module;
    // A missing module ends the run before anything is read from disk.
    if (!game.modules.FindGame(module)) {
        AppendReport(std::string("[LABEL] Khong tim thay module ") + kGameExecutable);
        return;
    }
    InstalledBuild build;
    std::string error;
    // Only BadHeaders carries error text; NotLocated gets its own message and None continues.
    switch (IdentifyInstalledBuild(game.pid, build, error)) {
        case InstalledBuildFault::NotLocated:
            AppendReport(std::string("[LABEL] Khong dinh vi ") + kGameExecutable + " tren dia");
            return;
        case InstalledBuildFault::BadHeaders: AppendReport("[LABEL] Fingerprint that bai: " + error); return;
        case InstalledBuildFault::None: break;
    }
    const PeInfo& fingerprint = build.info;
    const std::string& id = build.id;
    OffsetsFile offsets;
    std::string tomlPath = ExeFilePathUtf8("offsets_" + id + ".toml");
    // The per-build file is tried first, e.g. offsets_<id>.toml, then offsets.toml; tomlPath ends
    // up naming whichever one loaded, and that path is what gets reported.
    if (!offsets.Load(tomlPath)) {
        tomlPath = ExeFilePathUtf8("offsets.toml");
        if (!offsets.Load(tomlPath)) {
            AppendReport("[LABEL] Khong nap duoc offsets_" + id + ".toml / offsets.toml");
            return;
        }
    }
    // The verdict is only reported and stored in the report; a mismatch does not stop the run.
    const BuildMatch verdict = offsets.CompareBuild(fingerprint);
    AppendReport("[LABEL] build=" + id + " toml=" + tomlPath + " match=" + BuildMatchName(verdict));

    LiveLabelReport report;
    ResolveLabels(game.reader, offsets, module, report, pools ? &expected : nullptr);
    // The build id and verdict are set on the report after resolution, before it is written.
    report.build_id = id;
    report.build_match = BuildMatchName(verdict);

    const std::string jsonPath = ExeFilePathUtf8("live_label_" + id + ".json");
    // A failed write returns before the summary, so no labels are printed.
    if (!WriteLiveLabelFile(report, jsonPath)) {
        AppendReport("[LABEL] Khong ghi duoc " + jsonPath);
        return;
    }
    const std::string counts =
        "[LABEL] hits=" + std::to_string(report.hits.size()) + " labels=" + std::to_string(report.labels.size());
    AppendReport(counts + " json=" + jsonPath);
    PrintLine(counts + " -> " + jsonPath);
    for (const Label& label : report.labels)
        PrintAndLog("  target=" + label.target + " kind=" + label.kind + " rva=" + HexText(label.rva) +
                    " evidence=" + label.evidence);
    // Only when nothing resolved are the heap-fingerprint hits shown, with their ES word hits,
    // failed chunk reads and life description.
    if (report.labels.empty()) {
        AppendReport("[LABEL] Khong gan duoc target \u2014 fingerprint CI+ES+Ward chua khop heap/static");
        PrintLine("[LABEL] Khong gan duoc target (fingerprint chua khop).");
        for (const LabelHit& hit : report.hits)
            if (hit.kind == "heap_fingerprint")
                LogAndPrint("  heap_fp es_dwords=" + std::to_string(hit.es_dword_hits) +
                            " chunk_fail=" + std::to_string(hit.chunk_reads_fail) + " life=" + hit.life_describe);
    }
}

LabelRegistryOptions ReadLabelRegistryWords(const Arguments& args) {
    LabelRegistryOptions options;
    std::vector<LenientFlag> flags;
    // Each flag is pointed at its own field of options.expected through the member pointer, so
    // ReadLenientFlags fills the returned options directly.
    for (const vitals_fingerprint::PoolMaximumFlag& flag : vitals_fingerprint::kPoolMaximumFlags)
        flags.push_back({.name = flag.name, .value = &(options.expected.*flag.field)});
    ReadLenientFlags(args, 2, flags);
    return options;
}
