#pragma once
// Module names as the commands compare them. A loaded module itself (ModuleInfo: name,
// base, size and the file behind it) is the platform layer's, which lists them.

#include <string>

#include "platform/platform.h"

// ASCII case-insensitive equality, as Windows compares file names.
bool EqualsIgnoreCase(const std::string& a, const std::string& b);
