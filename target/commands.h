#pragma once
// The stdin protocol: damage N, heal N, move DX DY, relog, truth, quit.

#include "session.h"

#include <string>
#include <string_view>

struct Reply {
  std::string line;   // one JSON object
  bool quit = false;
  bool failed = false;  // the target could not carry on (out of memory)
};

Reply run_command(Session& s, std::string_view line);

// Builds the first world and points everything at it.
bool start_session(Session& s, std::string& error);
