/*
 * Carries the in-game state roots over from the offsets files of earlier builds when the running
 * build has no root of its own to go on. PriorFiles gathers the offsets_<id>.toml files beside the
 * executable, skipping the running build's own file, and orders them newest stamp first. CarryOver
 * tries them in that order, sending each signature of a file through CarrySignature into a fresh
 * plan, and returns the first plan that gained a root. One module image is shared by all files and
 * is read only when a signature has to be cut again.
 */
#include "commands/make_offsets_carry.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "core/files.h"
#include "core/hex.h"
#include "labels/label_resolution.h"
#include "labels/offsets_file.h"
#include "labels/signature_cutter.h"
#include "support/exe_paths.h"
#include "support/numbers.h"
#include "support/report_log.h"

namespace {

// An earlier build's offsets file that loaded, with the stamp it is sorted by.
struct PriorFile {
    std::string name;
    uint32_t stamp = 0;
    OffsetsFile offsets;
};

// offsets_ and 8 hexadecimal digits, .toml: the name make-offsets and label-registry use.
bool IsOffsetsFileName(const std::string& name) {
    const std::string prefix = "offsets_", suffix = ".toml";
    if (name.size() != prefix.size() + 8 + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // Positions 8 to 15 come right after the eight-character prefix, so only the id digits are
    // checked; the size test has already fixed the whole name at 21 characters.
    return std::all_of(name.begin() + 8, name.begin() + 16, [](char c) { return HexDigitValue(c) >= 0; });
}

// Newest build stamp first: the file's own, else the one its name gives.
std::vector<PriorFile> PriorFiles(const std::string& currentId) {
    std::vector<PriorFile> files;
    std::error_code error;
    // The error_code overloads end the loop at the first directory error instead of throwing,
    // keeping whatever files were gathered before it.
    for (auto it = std::filesystem::directory_iterator(ExeDirectoryW(), error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        PriorFile file;
        file.name = PathToUtf8(it->path().filename());
        // The running build's own file is skipped, with case ignored, and so is any file that does
        // not load.
        if (!IsOffsetsFileName(file.name) || EqualsIgnoreCase(file.name, "offsets_" + currentId + ".toml") ||
            !file.offsets.Load(PathToUtf8(it->path())))
            continue;
        // A file that records no stamp falls back to the hex digits in its name, so
        // offsets_0000ABCD.toml sorts as 0xABCD.
        file.stamp = file.offsets.buildStamp != 0 ? file.offsets.buildStamp : ParseHex32(file.name.substr(8, 8));
        files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(), [](const PriorFile& a, const PriorFile& b) {
        // Equal stamps are ordered by name, so the order of tries does not depend on the order the
        // directory lists its files.
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.name < b.name;
    });
    return files;
}

// One signature of an earlier build, as the registry would find it in this one.
void CarrySignature(OffsetsRun& run, const AobEntry& entry, std::unique_ptr<ModuleImage>& image, OffsetsPlan& plan) {
    const ModuleInfo& module = run.build.module;
    const std::string label = "Chu ky " + std::to_string(entry.index);
    // The cell is checked against the module's range before the base is subtracted, so JudgeRoot
    // only ever gets an RVA inside the module.
    const SignatureHits hits = LocateSignature(run.game.reader, module, entry.pattern, entry.ripOffset);
    if (hits.matches.empty()) {
        LogAndPrint("  [WARN] " + label + " khong khop ban build nay: " + entry.pattern);
        return;
    }
    if (!module.Contains(hits.cell)) {
        LogAndPrint("  [WARN] " + label + " tro ra ngoai module: " + HexText(hits.cell));
        return;
    }
    const LabelHit hit = JudgeRoot(run, hits.cell - module.base);
    if (!IsInGameState(hit, run.expected)) {
        LogAndPrint("  [WARN] " + label + " -> goc " + HexText(hit.rva) + " bi loai: " + RejectionReason(run, hit));
        return;
    }
    // A signature that still has a single match is kept as it stands, now tied to the root found
    // in this build.
    if (hits.matches.size() == 1) {
        LogAndPrint("  [OK] " + label + " con dung -> goc " + HexText(hit.rva) + ": " + entry.pattern);
        AddRoot(plan, hit, {{entry.pattern, entry.ripOffset, hit.rva}});
        return;
    }
    LogAndPrint("  [OK] " + label + " -> goc " + HexText(hit.rva) + " nhung khong con duy nhat - cat lai");
    // The image is read on first need and then kept through the caller's pointer, so later
    // signatures and later files reuse it.
    if (!image) image = std::make_unique<ModuleImage>(ReadModuleImage(run.game.reader, module));
    std::vector<OffsetsSignature> recut =
        CutForRoot(run, *image,
                   FindCellReferences(*image, ExecutableRanges(run.build.running, module.size), {hits.cell}), hit.rva);
    // When no new cut passes, the old signature is written anyway, because its first match still
    // leads to an accepted root.
    if (recut.empty()) {
        LogAndPrint("  [WARN] " + label + " giu nguyen (lan khop dau van tro ve goc)");
        recut.push_back({entry.pattern, entry.ripOffset, hit.rva});
    }
    AddRoot(plan, hit, recut);
}

}  // namespace

OffsetsPlan CarryOver(OffsetsRun& run) {
    const std::vector<PriorFile> files = PriorFiles(run.build.id);
    if (files.empty()) {
        LogAndPrint("[WARN] Khong co file offsets_<build>.toml cua ban build truoc de mang chu ky sang");
        return {};
    }
    LogAndPrint("[OK] Khong co goc dung duoc: thu chu ky cua cac ban build truoc (moi nhat truoc)");
    // Declared outside the loop so that a single module read serves every file tried.
    std::unique_ptr<ModuleImage> image;
    for (const PriorFile& file : files) {
        const std::vector<AobEntry> entries = file.offsets.AobEntries();
        LogAndPrint("[OK] Thu " + file.name + " (build " + HexPadded(file.stamp, 8) + ", " +
                    std::to_string(entries.size()) + " chu ky)");
        // Each file starts a new plan, so roots from different builds' files are never mixed.
        OffsetsPlan plan;
        size_t survived = 0;
        for (const AobEntry& entry : entries) {
            const size_t before = plan.signatures.size();
            CarrySignature(run, entry, image, plan);
            // This counts only entries that added a new signature; a duplicate that AddRoot drops
            // is not counted.
            survived += plan.signatures.size() != before;
        }
        // A file whose signatures all fail leaves no root, and the next older file is tried.
        if (!plan.roots.empty()) {
            LogAndPrint("[OK] Mang sang tu " + file.name + ": " + std::to_string(survived) + "/" +
                        std::to_string(entries.size()) + " chu ky con dung, " + std::to_string(plan.roots.size()) +
                        " goc");
            return plan;
        }
        LogAndPrint("[WARN] Khong chu ky nao cua " + file.name + " con dung");
    }
    return {};
}
