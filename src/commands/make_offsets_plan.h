#pragma once
// What make-offsets works with: the build it writes for, the roots it keeps and the
// signatures that find them, and the judging and cutting each source of roots shares.

#include <cstdint>
#include <string>
#include <vector>

#include "core/game_target.h"
#include "core/modules.h"
#include "core/pe_image.h"
#include "labels/code_references.h"
#include "labels/live_label_file.h"
#include "labels/offsets_file_writer.h"
#include "labels/pe_fingerprint.h"
#include "vitals/game_state_resolver.h"
#include "vitals/vitals_fingerprint.h"

struct OffsetsBuild {
    ModuleInfo module;
    PeHeaders running;  // the module's headers in memory
    PeInfo installed;   // the installed executable's, whose identity the file records
    std::string id;
};

struct OffsetsRun {
    const GameTarget& game;
    OffsetsBuild build;
    GameStateResolver resolver;                    // one for the run, as label-registry has
    const vitals_fingerprint::Expected* expected;  // null without pool maxima
};

struct OffsetsPlan {
    std::vector<uint64_t> roots;
    std::vector<OffsetsSignature> signatures;
    uint64_t entityMapOffset = 0;  // where the first root's state keeps its entity map, when not the default
};

// The static root as label-registry resolves it.
LabelHit JudgeRoot(OffsetsRun& run, uint64_t rva);
// Why a root the resolver did not take is not the in-game state object.
std::string RejectionReason(OffsetsRun& run, const LabelHit& hit);

// Up to three signatures for the root, one around each of its first references in the
// subset, each checked with the registry's own signature code; each said. A root that no
// instruction of the subset reaches gets a line saying so.
std::vector<OffsetsSignature> CutForRoot(const OffsetsRun& run, const ModuleImage& image,
                                         const std::vector<CellReference>& references, uint64_t rva);

// Adds a root (once) and its signatures to the plan.
void AddRoot(OffsetsPlan& plan, const LabelHit& hit, const std::vector<OffsetsSignature>& signatures);
