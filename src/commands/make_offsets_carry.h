#pragma once
// After a patch every RVA has moved and the roots at hand are stale: the signatures of the
// offsets files of earlier builds find the roots again in the running build.

#include "commands/make_offsets_plan.h"

// Tries the other offsets_<id>.toml files beside the executable, newest build stamp first,
// and plans from the first whose signatures find a root the resolver takes: those roots
// and the same signatures, cut again where one no longer matches only once.
OffsetsPlan CarryOver(OffsetsRun& run);
