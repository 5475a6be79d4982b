#pragma once
// The labelled objects of the running build: every candidate root of its offsets file, the
// compiled-in signature and, when they all fail, the heap fingerprint, resolved in live
// memory into the hits and labels of a live label report.

#include <cstdint>
#include <string>

#include "core/memory_reader.h"
#include "core/modules.h"
#include "labels/live_label_file.h"
#include "labels/offsets_file.h"
#include "vitals/game_state_resolver.h"
#include "vitals/vitals_fingerprint.h"

// The signature of the instruction that loads the in-game state pointer.
inline constexpr const char* kCompiledInGamePattern = "48 8B 05 ? ? ? ? 48 8B 40 38 48 8B 88 ? ? ? ? 48 85 C9 74";

// Tries every candidate root and fills everything but build_id and build_match. `expected`
// is null when the user gave no pool maximum.
bool ResolveLabels(IMemoryReader& reader, const OffsetsFile& offsets, const ModuleInfo& module, LiveLabelReport& report,
                   const vitals_fingerprint::Expected* expected);
void ResolveHit(GameStateResolver& resolver, IMemoryReader& reader, LabelHit& hit,
                const vitals_fingerprint::Expected* expected);
// The candidate a static root stands for: the pointer in the cell at the module's base +
// `rva`, resolved as every "static_root" hit is.
LabelHit ResolveStaticRoot(GameStateResolver& resolver, IMemoryReader& reader, const ModuleInfo& module, uint64_t rva,
                           int32_t index, const vitals_fingerprint::Expected* expected);
// Whether a resolved hit is the in-game state object: with pool maxima, the life
// component found near its local player; without, the resolver's own test.
bool IsInGameState(const LabelHit& hit, const vitals_fingerprint::Expected* expected);
void AddHitLabels(LiveLabelReport& report, const LabelHit& hit, const vitals_fingerprint::Expected* expected);
// Appends a "relative_offset" label; a negative offset (a pool not found) adds nothing.
void AddLabel(LiveLabelReport& report, const std::string& target, int64_t offset, int32_t index,
              const std::string& evidence);
