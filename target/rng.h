#pragma once
// splitmix64: fast, small, and the same sequence on every compiler, so one
// seed lays out the same target on Linux and Windows.

#include <cstdint>

struct Rng {
  std::uint64_t state = 0;

  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

// Independent streams per purpose, so e.g. a bigger noise size does not move
// the game objects around.
inline Rng stream(std::uint64_t seed, std::uint64_t purpose) {
  Rng r{seed ^ (purpose * 0xD1B54A32D192ED03ull)};
  r.next();
  return r;
}

namespace streams {
inline constexpr std::uint64_t kNoise = 1, kDecoys = 2, kRoster = 3, kCode = 4, kBench = 5, kItems = 6,
                                 kDecoyRoutes = 7;
inline constexpr std::uint64_t kItemLayout = 1000000;  // + relog generation
inline constexpr std::uint64_t kLayout = 100;  // + relog generation
}  // namespace streams
