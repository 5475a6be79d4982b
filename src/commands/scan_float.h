#pragma once
// `scan-float`: floats that follow the character's movement, narrowed run by run in
// float_candidates.txt beside the executable.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/memory_reader.h"

// mode "init2" (window start, size), "init" (reference address), "moved" (delta) or
// anything else, which narrows like "still" (delta).
void ScanFloat(IMemoryReader& reader, const std::string& mode, const std::string& first,
               const std::string& second);

std::filesystem::path FloatCandidatesPath();
