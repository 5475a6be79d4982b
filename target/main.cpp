// PathOfExile.exe, the practice target: a stand-in game process that lays out
// the memory structures Ostrake looks for and prints where they really are.

#include "commands.h"
#include "options.h"
#include "session.h"

#include <iostream>
#include <string>

namespace {

// Temporaries of finished calls stay on the stack below main; some hold the
// player's addresses. Clearing them keeps the only routes to the player the
// planted ones.
[[gnu::noinline]] void scrub_stack() {
  volatile unsigned char pad[128 * 1024];
  for (auto& b : pad) b = 0;
}

void say(const std::string& line) {
  std::cout << line << '\n' << std::flush;
  scrub_stack();
}

std::string trimmed(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // The session holds the only raw pointers to the arena and noise; it stays
  // on this stack for the life of the process.
  Session session;
  std::string error;
  if (!parse_options(argc, argv, session.opts, error)) {
    std::cerr << "PathOfExile.exe: " << error << "\n";
    return 2;
  }
  if (session.opts.help) {
    std::cout << usage_text();
    return 0;
  }
  if (!start_session(session, error)) {
    std::cerr << "PathOfExile.exe: " << error << "\n";
    return 1;
  }
  say(truth_line(session, "start"));
  for (std::string line; std::getline(std::cin, line);) {
    line = trimmed(line);
    if (line.empty()) continue;
    Reply reply = run_command(session, line);
    say(reply.line);
    if (reply.failed) return 1;
    if (reply.quit) return 0;
  }
  return 0;
}
