#pragma once
// `aob`: where the built-in code signatures match in the game module.

#include <cstdint>
#include <span>

#include "core/game_target.h"

struct NamedSignature {
    const char* name;
    const char* pattern;
};

// The signatures `aob` checks, in the order it reports them.
inline constexpr NamedSignature kAobSignatures[] = {
    {"InGameStateBase", "48 8B 05 ? ? ? ? 48 8B 40 38 48 8B 88 ? ? ? ? 48 85 C9 74"},
    {"VolumetricFog", "48 8B 0D ? ? ? ? F3 0F 11 05 ? ? ? ? 48 85 C9 74 ? E8"},
    {"EntityListRoot", "48 8B 0D ? ? ? ? E8 ? ? ? ? 48 8B F8 48 85 C0 74 ? 48 8B 58 08"},
    {"AreaExploration", "48 8B 05 ? ? ? ? 48 8B 40 38 48 8B 88 ? ? ? ? 48 85 C9 74"},
};

void AobScan(const GameTarget& game, std::span<const NamedSignature> signatures = kAobSignatures);
