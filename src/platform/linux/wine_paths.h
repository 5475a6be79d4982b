#pragma once
// Windows paths of a game run through Wine or Proton, as Linux paths.

#include <filesystem>
#include <string>
#include <vector>

namespace platform::linux_impl {

// "X:\dir\file" inside the prefix (dosdevices/x:, and drive_c for C:), then, for a path
// under "...\Steam\steamapps\", the same rest in the Linux Steam libraries of `home`.
// An empty `home` leaves the Steam libraries out; a path without a drive gives nothing.
std::vector<std::filesystem::path> WineHostPaths(const std::string& prefix, const std::string& home,
                                                 const std::string& windowsPath);

// The value of `name` in a NUL-separated environment block ("" when absent).
std::string EnvironmentValue(const std::string& block, const std::string& name);

}  // namespace platform::linux_impl
