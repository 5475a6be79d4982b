/*
 * Parses one stdin line into words, applies it to the session's vitals or world, then writes the
 * vitals into the world, runs a frame and replies with a truth line. start_session must succeed
 * before any command: it opens the image, checks where the global sits, makes the noise, plants
 * code and classes, builds the census and builds world generation 0, then links statics and bench
 * cells to it. relog repeats those world steps for the next generation and swaps the new world in.
 */
#include "commands.h"

#include "json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <vector>

namespace {

// Splits on any whitespace; a blank line gives no words, so the verb is empty and falls through to
// "unknown command".
std::vector<std::string> words(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The whole text must parse: "12x", "" and, for unsigned types, "-5" all fail.
template <class T>
bool number(const std::string& text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// failed stays false, so main reports the error and reads the next line.
Reply error_reply(const std::string& message) {
  return Reply{json_object({{"event", json_text("error")}, {"message", json_text(message)}}), false, false};
}

// The new world is built while the old one still exists, so every object
// gets a new address; then the old pages are given back to the OS.
bool relog(Session& s, std::string& error) {
  World next;
  if (!build_world(s.opts, s.roster, s.noise, s.world.generation + 1, next, error) ||
      !dress_world(s.opts, s.image, s.classes, s.roster, next, error)) {
    // On failure only the half-built world is released; the session keeps its old world untouched.
    release_world(next);
    return false;
  }
  write_vitals(next, s.opts, s.vitals);
  link_statics(s.image, s.opts, next);
  // Bench cells are re-aimed at the new life address before the old world's pages go.
  point_bench_cells(s.opts, s.noise, arena_address(next, life_offset(next)));
  release_world(s.world);
  s.world = std::move(next);
  return true;
}

}  // namespace

bool start_session(Session& s, std::string& error) {
  if (!open_image(s.image, error) || !game_code_placed(s.image, error) || !make_noise(s.opts, s.noise, error))
    return false;
  // Extra chain cells grow upward from the static area's start, so the last one must stay below
  // every fixed cell.
  const std::uint64_t lowest_cell = *std::min_element(rva::kOwnCells.begin(), rva::kOwnCells.end());
  if (s.opts.extra_chains != 0 && extra_chain_rva(s.image, s.opts.extra_chains) > lowest_cell) {
    error = "--extra-chains is too many for the static area";
    return false;
  }
  s.code = plant_code(s.image, s.opts);
  s.classes = plant_classes(s.image);
  if (!build_census(s.opts, s.image, s.classes, s.census, error)) return false;
  s.roster = make_roster(s.opts);
  s.vitals = s.opts.vitals;
  if (!build_world(s.opts, s.roster, s.noise, 0, s.world, error) ||
      !dress_world(s.opts, s.image, s.classes, s.roster, s.world, error))
    return false;
  write_vitals(s.world, s.opts, s.vitals);
  link_statics(s.image, s.opts, s.world);
  point_bench_cells(s.opts, s.noise, arena_address(s.world, life_offset(s.world)));
  s.frame = run_frame();
  return true;
}

Reply run_command(Session& s, std::string_view line) {
  const std::vector<std::string> w = words(line);
  const std::string verb = w.empty() ? "" : w[0];
  Vitals& v = s.vitals;
  std::uint64_t amount = 0;
  if ((verb == "damage" || verb == "heal") && (w.size() != 2 || !number(w[1], amount)))
    return error_reply(verb + " needs one whole number");
  if (verb == "damage") {
    // Damage never kills: with life 50, "damage 80" leaves 1 and "damage 30" leaves 20.
    v.life = amount >= v.life ? 1 : static_cast<std::uint32_t>(v.life - amount);
  } else if (verb == "heal") {
    // Heal caps at the maximum: with life 90 of 100, "heal 15" sees 15 >= 10 and sets 100.
    v.life = amount >= v.max_life - v.life ? v.max_life : static_cast<std::uint32_t>(v.life + amount);
  } else if (verb == "move") {
    float dx = 0, dy = 0;
    // from_chars accepts "inf" and "nan" for floats, so finiteness is checked separately.
    if (w.size() != 3 || !number(w[1], dx) || !number(w[2], dy) || !std::isfinite(dx) || !std::isfinite(dy))
      return error_reply("move needs two numbers");
    v.x += dx;
    v.y += dy;
  } else if (verb == "relog") {
    std::string error;
    // failed is set, so main exits with status 1 after printing this.
    if (!relog(s, error)) return Reply{json_object({{"event", json_text("error")}, {"message", json_text(error)}}), false, true};
  } else if (verb == "quit") {
    // Quit writes no vitals and runs no frame.
    return Reply{json_object({{"event", json_text("quit")}, {"pid", json_uint(own_pid())}}), true, false};
  } else if (verb != "truth") {
    return error_reply("unknown command: " + std::string(line));
  }
  // Every accepted verb, including truth and relog, ends here, so the truth line reflects a fresh
  // frame.
  write_vitals(s.world, s.opts, v);
  s.frame = run_frame();
  return Reply{truth_line(s, verb.c_str()), false, false};
}
