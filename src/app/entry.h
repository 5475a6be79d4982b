#pragma once
// One run of the tool: elevation, finding and attaching to the game, one command.

#include <string>
#include <vector>

// `args` holds the program name at position 0. Returns the process exit code.
int RunOstrake(const std::vector<std::string>& args);

// Starts an elevated copy with the same arguments and waits for it. Returns the copy's exit
// code, or 1 when it could not be started.
int RelaunchElevated(const std::vector<std::string>& args);
