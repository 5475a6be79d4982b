/*
 * Turns the command line into an Options value through one table of rules. Each rule ties an
 * option name to a pointer into the Options being filled, a numeric range and a help line.
 * parse_options looks each argument up in that table. It sets flags directly and hands every other
 * option to store, which parses by the pointer's type and checks the range; check_relations then
 * tests the finished values against each other. usage_text builds the same table over a scratch
 * Options only to read names and help, so one list drives both parsing and the help text.
 */
#include "options.h"

#include "layout.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using Target = std::variant<bool*, std::uint32_t*, std::uint64_t*, double*, float*, std::string*>;

// lo and hi are an inclusive range that store consults only for uint32, double and float targets;
// the 0, 0 entries are the seed, the name and the flags, which are never range-checked.
struct OptionRule {
  std::string_view name;
  Target target;
  double lo = 0, hi = 0;  // range for numbers
  std::string_view help;
};

// The rules hold pointers into `o`, so they write straight into it and are valid only while `o`
// lives.
std::vector<OptionRule> option_rules(Options& o) {
  Vitals& v = o.vitals;
  return {
      {"--seed", &o.seed, 0, 0, "seed for every pseudo-random choice"},
      {"--noise-mb", &o.noise_mb, 1, 65536, "MiB of heap noise (default 32)"},
      {"--piece-mb", &o.piece_mb, 1, 256, "largest noise allocation in MiB (default 64)"},
      {"--pointer-density", &o.pointer_density, 0, 0.9, "share of noise qwords that are pointers (default 0.1)"},
      {"--pointer-cells", &o.pointer_cells, 0, 10'000'000, "noise cells pointing at [L-0x3F8, L] (default 0)"},
      {"--player-pointers", &o.player_pointers, 0, 65536, "cells side by side holding the player's address (default 0)"},
      {"--extra-chains", &o.extra_chains, 0, 4'000'000, "static cells each starting one more level-3 route to life"},
      {"--census-objects", &o.census_objects, 0, 10'000'000, "Loot::Drop objects side by side, for the classes benchmark"},
      {"--slot-route", &o.slot_route, 0, 0, "a static route through the player's array slot (dies in another session)"},
      {"--deep", &o.deep, 0, 0, "routes of 4 to 6 links of at most 0x1000, and decoy routes whose offsets follow the seed"},
      {"--entities", &o.entities, 20, 8000, "entities besides the player (default 40)"},
      {"--player-id", &o.player_id, 1, 100000, "u32 at player+0x14"},
      {"--name", &o.name, 0, 0, "player name, 5..19 printable characters"},
      {"--hud-copies", &o.hud_copies, 0, 8, "extra words that follow the current life (default 1)"},
      {"--life", &v.life, 1, 1e9, "current life"},
      {"--max-life", &v.max_life, 1, 1e9, "maximum life"},
      {"--es", &v.es, 0, 1e9, "current energy shield"},
      {"--max-es", &v.max_es, 1, 1e9, "maximum energy shield"},
      {"--ward", &v.ward, 0, 1e9, "current ward"},
      {"--max-ward", &v.max_ward, 0, 1e9, "maximum ward"},
      {"--mana", &v.mana, 0, 1e9, "current mana"},
      {"--max-mana", &v.max_mana, 1, 1e9, "maximum mana"},
      {"--spirit", &v.spirit, 0, 1e9, "current spirit"},
      {"--max-spirit", &v.max_spirit, 1, 1e9, "maximum spirit"},
      {"--max-rage", &v.max_rage, 1, 1000, "maximum rage (current rage stays 0)"},
      {"--x", &v.x, 0.5, 5000, "position x"},
      {"--y", &v.y, 0.5, 5000, "position y"},
      {"--z", &v.z, 0.5, 5000, "position z"},
      {"--terrain-width", &o.terrain_width, 60, 3500, "terrain grid width (default 400)"},
      {"--terrain-height", &o.terrain_height, 60, 3500, "terrain grid height (default 300)"},
      {"--walkable", &o.walkable, 0.1, 0.9, "walkable share of the terrain grid (default 0.4)"},
      {"--no-signatures", &o.signatures, 0, 0, "plant no code signatures"},
      {"--twice", &o.twice, 0, 0, "plant a second, higher copy of every signature"},
      {"--bridge-root-only", &o.bridge_root_only, 0, 0, "no short route except through a root RVA"},
      {"--no-static", &o.no_static, 0, 0, "no static route leads to the life component"},
      {"--help", &o.help, 0, 0, "print this text"},
  };
}

// Succeeds only if from_chars consumed the whole text, so "12abc" or "1.5" for an integer fails
// instead of yielding 12; from_chars skips no whitespace and takes no leading '+', so " 5" and
// "+5" fail too.
template <class T>
bool parse_number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// A seed may be decimal or hex with a 0x or 0X prefix: "0x1F" and "31" both give 31, while a bare
// "0x" fails.
bool parse_seed(std::string_view text, std::uint64_t& out) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
  }
  return parse_number(text, out);
}

// Dispatches on the pointer type held by the rule; bool targets never get here because
// parse_options handles flags itself, and strings are taken as given, the name being checked later
// by check_relations.
bool store(const OptionRule& rule, std::string_view value, std::string& error) {
  auto bad = [&] {
    error = std::string("bad value for ") + std::string(rule.name) + ": '" + std::string(value) + "'";
    return false;
  };
  auto in_range = [&](double x) { return x >= rule.lo && x <= rule.hi; };
  if (auto p = std::get_if<std::uint32_t*>(&rule.target)) {
    std::uint64_t x = 0;
    // Read as uint64 and range-checked before narrowing, so "4294967297" is rejected by the range
    // instead of wrapping to 1, and "-1" fails to parse at all.
    if (!parse_number(value, x) || !in_range(static_cast<double>(x))) return bad();
    **p = static_cast<std::uint32_t>(x);
  } else if (auto q = std::get_if<std::uint64_t*>(&rule.target)) {
    if (!parse_seed(value, **q)) return bad();
  } else if (auto d = std::get_if<double*>(&rule.target)) {
    double x = 0;
    // from_chars accepts "inf" and "nan" for floating types; these and any value outside [lo, hi]
    // make the option fail.
    if (!parse_number(value, x) || !std::isfinite(x) || !in_range(x)) return bad();
    **d = x;
  } else if (auto f = std::get_if<float*>(&rule.target)) {
    float x = 0;
    if (!parse_number(value, x) || !std::isfinite(x) || !in_range(x)) return bad();
    **f = x;
  } else if (auto s = std::get_if<std::string*>(&rule.target)) {
    **s = std::string(value);
  }
  return true;
}

// char may be signed, so a byte of 0x80 or more fails either the first test or the second; any
// non-ASCII byte, such as part of a UTF-8 name, rejects the name.
bool printable_name(const std::string& s) {
  if (s.size() < 5 || s.size() > layout::kEntityNameMax) return false;
  for (char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Runs once after every option is stored, so option order does not matter: "--life 5000 --max-life
// 6000" passes even though the default maximum is 1426.
bool check_relations(const Options& o, std::string& error) {
  const Vitals& v = o.vitals;
  struct Pair { std::string_view what; std::uint32_t cur, max; };
  for (Pair p : {Pair{"life", v.life, v.max_life}, Pair{"es", v.es, v.max_es}, Pair{"ward", v.ward, v.max_ward},
                 Pair{"mana", v.mana, v.max_mana}, Pair{"spirit", v.spirit, v.max_spirit}}) {
    if (p.cur > p.max) {
      error = "current " + std::string(p.what) + " is above its maximum";
      return false;
    }
  }
  if (!printable_name(o.name)) {
    error = "--name needs 5..19 printable ASCII characters";
    return false;
  }
  // Ceiling division gives the number of pieces: 65536 MiB with --piece-mb 64 needs 1024 pieces,
  // exactly the limit, while --piece-mb 63 needs 1041 and fails.
  if ((o.noise_mb + o.piece_mb - 1) / o.piece_mb > kMaxNoisePieces) {
    error = "too many noise pieces: raise --piece-mb";
    return false;
  }
  // 1 << 17 is the number of 8-byte words in one MiB, and at most a quarter of them may be pointer
  // cells: 1,048,576 cells with the default 32 MiB.
  double qwords = static_cast<double>(o.noise_mb) * (1 << 17);
  if (o.pointer_cells > qwords / 4) {
    error = "--pointer-cells is too many for the noise size";
    return false;
  }
  return true;
}

}  // namespace

// Takes both "--opt=value" and "--opt value". Splitting at the first '=' lets a value contain '='.
// The space form takes the next argument unconditionally, so "--name --help" sets the name to
// "--help". A repeated option keeps its last value.
bool parse_options(int argc, char** argv, Options& out, std::string& error) {
  const std::vector<OptionRule> table = option_rules(out);
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool has_value = false;
    if (auto eq = arg.find('='); eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    const OptionRule* rule = nullptr;
    for (const OptionRule& s : table)
      if (s.name == arg) rule = &s;
    if (!rule) {
      error = "unknown option: " + std::string(arg);
      return false;
    }
    if (auto flag = std::get_if<bool*>(&rule->target)) {
      if (has_value) {
        error = std::string(arg) + " takes no value";
        return false;
      }
      // --no-signatures clears a default-on switch, the others set one.
      **flag = arg != "--no-signatures";
      continue;
    }
    if (!has_value) {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (!store(*rule, value, error)) return false;
  }
  // With --help the relation checks are skipped, so "--help --life 9999" still succeeds and usage
  // can be printed; a malformed value or an unknown option after --help still fails.
  return out.help || check_relations(out, error);
}

// Each line shows the name, with " V" if it takes a value, padded by resize to 22 columns so the
// help texts line up; a name of 22 characters or more would be cut and lose its separating space.
std::string usage_text() {
  Options scratch;
  std::string text = "usage: PathOfExile.exe [options]\n"
                     "A practice target: simulated game memory, driven by commands on stdin\n"
                     "(damage N, heal N, move DX DY, relog, truth, quit); prints one JSON line per event.\n\n";
  for (const OptionRule& s : option_rules(scratch)) {
    std::string name(s.name);
    if (!std::holds_alternative<bool*>(s.target)) name += " V";
    name.resize(22, ' ');
    text += "  " + name + std::string(s.help) + "\n";
  }
  return text;
}
