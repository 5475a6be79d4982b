#pragma once
// Heap noise: pseudo-random words with pointers into the noise itself, plus
// decoys that look like the player's values but never follow them.

#include "options.h"
#include "rng.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Piece {
  std::byte* addr = nullptr;
  std::size_t size = 0;
};

// Decoys are kept as offsets into the noise (see noise_address).
struct Decoys {
  std::vector<std::uint64_t> life_words;       // the starting life value, never updated
  std::vector<std::uint64_t> stat_triples;     // {max+1, max, max}: not a stat block
  std::vector<std::uint64_t> position_copies;  // the starting x, y, z, never moved
  std::vector<std::uint64_t> floats;           // single floats in 0.5..5000
};

// Raw piece addresses live only in this struct, which main keeps on its
// stack: the target's own bookkeeping must not add heap routes into memory
// that leads to the player.
struct Noise {
  std::array<Piece, kMaxNoisePieces> pieces{};
  std::size_t count = 0;
  std::size_t piece_size = 0;  // every piece but the last
  std::size_t total = 0;
  Decoys decoys;
  std::vector<std::uint64_t> decoy_pages;  // sorted 4 KiB page numbers holding decoys
  std::uint64_t bench_cells = 0;           // cells actually planted by point_bench_cells
};

bool make_noise(const Options& opts, Noise& noise, std::string& error);
void release_noise(Noise& noise);

std::uintptr_t noise_address(const Noise& noise, std::uint64_t offset);

// Fills [begin, begin+bytes) with noise words whose pointers aim into `noise`.
void fill_noise(std::byte* begin, std::size_t bytes, Rng& rng, const Noise& noise, double pointer_density);

// (Re)aims the benchmark cells at [life-0x3F8, life]. The cells come from the
// seed, so nothing needs to remember where they are.
void point_bench_cells(const Options& opts, Noise& noise, std::uintptr_t life_addr);

// An address whose 64 KiB below hold noise only.
std::uintptr_t noise_miss_address(const Noise& noise);
