#pragma once
// `readall`: the 32-bit value now held at each address of a candidate file.

#include <string>

#include "core/memory_reader.h"

void ReadAll(IMemoryReader& reader, const std::string& path);
