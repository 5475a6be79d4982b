/*
 * Judges and cuts roots for make-offsets, whatever source the roots come from. JudgeRoot resolves
 * an RVA through the run's single resolver, using the run's pool maxima. RejectionReason reads the
 * cell again to explain a refusal. CutForRoot builds checked signatures from the references to one
 * cell, and AddRoot merges roots and signatures into a plan without duplicates.
 */
#include "commands/make_offsets_plan.h"

#include <algorithm>

#include "core/hex.h"
#include "core/user_pointer.h"
#include "labels/label_resolution.h"
#include "labels/signature_cutter.h"
#include "support/report_log.h"

namespace {
// Cap on signatures per root; later references to the same cell are still looked at, but nothing
// more is cut from them.
constexpr size_t kSignaturesPerRoot = 3;
}

LabelHit JudgeRoot(OffsetsRun& run, uint64_t rva) {
    return ResolveStaticRoot(run.resolver, run.game.reader, run.build.module, rva, 0, run.expected);
}

std::string RejectionReason(OffsetsRun& run, const LabelHit& hit) {
    const uint64_t cell = run.build.module.base + hit.rva;
    uint64_t value = 0;
    // The checks run from reading the cell, to a valid pointer, to the structure check, and the
    // first one that fails is named. The structure reason depends on whether pool maxima were
    // given.
    if (!run.game.reader.ReadValue(cell, value)) return "khong doc duoc o nho " + HexText(cell);
    if (!IsValidUserPointer(value)) return "o nho giu " + HexText(value) + ", khong phai con tro";
    if (run.expected) return "khong thay life component khop quanh LocalPlayer (+0x10) cua " + HexText(value);
    return HexText(value) + " khong co cau truc cua InGameState";
}

std::vector<OffsetsSignature> CutForRoot(const OffsetsRun& run, const ModuleImage& image,
                                         const std::vector<CellReference>& references, uint64_t rva) {
    const uint64_t cell = run.build.module.base + rva;
    std::vector<OffsetsSignature> cut;
    // This is set even after the cap is reached, so the closing warning appears only when no
    // supported reference to the cell exists at all.
    bool referenced = false;
    for (const CellReference& reference : references) {
        if (reference.cell != cell || !reference.supported) continue;
        referenced = true;
        if (cut.size() == kSignaturesPerRoot) continue;
        CutSignature signature;
        if (!CutAround(image, reference, signature)) {
            LogAndPrint("  [WARN] Khong cat duoc chu ky duy nhat quanh " + HexText(reference.instruction) +
                        " (toi da " + std::to_string(kMaxSignatureBytes) + " byte)");
            continue;
        }
        // A cut that is unique in the image must also be unique in the live module, read through
        // the reader, and must resolve back to this cell.
        if (!CheckSignature(run.game.reader, run.build.module, signature, cell)) {
            LogAndPrint("  [WARN] Chu ky quanh " + HexText(reference.instruction) +
                        " khong duy nhat hoac khong tro ve goc khi quet module - bo qua");
            continue;
        }
        LogAndPrint("  [OK] Chu ky cho goc " + HexText(rva) + ": " + signature.pattern + " (rip +" +
                    std::to_string(signature.ripOffset) + ") duy nhat tai " + HexText(signature.match));
        cut.push_back({signature.pattern, signature.ripOffset, rva});
    }
    if (!referenced)
        LogAndPrint("  [WARN] Goc " + HexText(rva) + ": khong co lenh mov/lea/cmp [rip+disp32] nao trong code cua " +
                    run.build.module.name + " tham chieu o nho nay - bo qua goc");
    return cut;
}

void AddRoot(OffsetsPlan& plan, const LabelHit& hit, const std::vector<OffsetsSignature>& signatures) {
    // A root is added only once. The entity map offset is taken from the first root added, and
    // only if that root resolved it to something other than the default; later roots never change
    // it.
    if (std::find(plan.roots.begin(), plan.roots.end(), hit.rva) == plan.roots.end()) {
        if (plan.roots.empty() && hit.entity_map_resolved && hit.entity_map_at != kDefaultEntityMapOffset)
            plan.entityMapOffset = hit.entity_map_at;
        plan.roots.push_back(hit.rva);
    }
    // The same signature found twice (two earlier builds' files carrying it) is written once.
    for (const OffsetsSignature& signature : signatures)
        if (std::none_of(plan.signatures.begin(), plan.signatures.end(), [&](const OffsetsSignature& known) {
                // A pattern is dropped only if it matches on pattern, rip offset and root, so the
                // same pattern kept for a different root is written again.
                return known.pattern == signature.pattern && known.ripOffset == signature.ripOffset &&
                       known.root == signature.root;
            }))
            plan.signatures.push_back(signature);
}
