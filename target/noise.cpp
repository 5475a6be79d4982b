/*
 * Allocates the noise as pieces of piece_mb each, fills them with random words of which a share
 * point back into the noise, and plants decoy copies of the vitals on pages of their own. Offsets
 * run linearly across all pieces and noise_address turns one into an address. make_noise must run
 * before point_bench_cells, which relies on the total, the piece size and the sorted decoy page
 * list it leaves.
 */
#include "noise.h"

#include "os.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kPage = 0x1000;
// Bench cells stay out of the first 64 KiB of a piece: a pointer to the
// piece start (the target's own record of it) must not reach them.
constexpr std::size_t kPieceHead = 0x10000;

// Maps a density in [0, 1] onto the full 64-bit range, so a fresh random word falls below it with
// that probability: 0.25 makes about a quarter of the words pointers.
std::uint64_t pointer_threshold(double density) {
  return static_cast<std::uint64_t>(density * 18446744073709551615.0);
}

// Any 8-aligned address inside the noise, in any piece.
std::uint64_t random_pointer(Rng& rng, const Noise& noise) {
  return noise_address(noise, rng.below(noise.total / 8) * 8);
}

void put32(const Noise& noise, std::uint64_t offset, std::uint32_t value) {
  std::memcpy(reinterpret_cast<void*>(noise_address(noise, offset)), &value, 4);
}

void putf(const Noise& noise, std::uint64_t offset, float value) {
  std::memcpy(reinterpret_cast<void*>(noise_address(noise, offset)), &value, 4);
}

// Ranges from 0.5 to 5000.
float random_float(Rng& rng) { return static_cast<float>(0.5 + rng.unit() * 4999.5); }

// A spot for a decoy on a page no other decoy uses, clear of piece heads.
std::uint64_t decoy_spot(Rng& rng, Noise& noise) {
  for (;;) {
    std::uint64_t offset = rng.below(noise.total / 8) * 8;
    std::uint64_t page = offset / kPage;
    // Offsets past 4080 in a page are rejected, so a 12-byte triple always ends within its page;
    // the loop draws until a fresh page turns up.
    if (offset % noise.piece_size < kPieceHead || offset % kPage > kPage - 16) continue;
    if (std::find(noise.decoy_pages.begin(), noise.decoy_pages.end(), page) != noise.decoy_pages.end()) continue;
    noise.decoy_pages.push_back(page);
    return offset;
  }
}

void plant_decoys(const Options& opts, Noise& noise) {
  Rng rng = stream(opts.seed, streams::kDecoys);
  const Vitals& v = opts.vitals;
  Decoys& d = noise.decoys;
  for (int i = 0; i < 5; ++i) {
    d.life_words.push_back(decoy_spot(rng, noise));
    put32(noise, d.life_words.back(), v.life);
  }
  for (int i = 0; i < 3; ++i) {
    d.stat_triples.push_back(decoy_spot(rng, noise));
    // The first word is max_life + 1, not the current life.
    put32(noise, d.stat_triples.back(), v.max_life + 1);
    put32(noise, d.stat_triples.back() + 4, v.max_life);
    put32(noise, d.stat_triples.back() + 8, v.max_life);
  }
  for (int i = 0; i < 3; ++i) {
    d.position_copies.push_back(decoy_spot(rng, noise));
    putf(noise, d.position_copies.back(), v.x);
    putf(noise, d.position_copies.back() + 4, v.y);
    putf(noise, d.position_copies.back() + 8, v.z);
  }
  for (int i = 0; i < 12; ++i) {
    d.floats.push_back(decoy_spot(rng, noise));
    putf(noise, d.floats.back(), random_float(rng));
  }
  // Sorted so point_bench_cells can binary_search it.
  std::sort(noise.decoy_pages.begin(), noise.decoy_pages.end());
}

}  // namespace

std::uintptr_t noise_address(const Noise& noise, std::uint64_t offset) {
  // With 16 MiB pieces, offset 0x1800010 gives index 1 and lands 0x800010 into the second piece.
  std::size_t index = offset / noise.piece_size;
  return reinterpret_cast<std::uintptr_t>(noise.pieces[index].addr) + (offset - index * noise.piece_size);
}

void fill_noise(std::byte* begin, std::size_t bytes, Rng& rng, const Noise& noise, double pointer_density) {
  const std::uint64_t threshold = pointer_threshold(pointer_density);
  auto* words = reinterpret_cast<std::uint64_t*>(begin);
  // Trailing bytes that do not fill a whole word are left as allocated.
  for (std::size_t i = 0, n = bytes / 8; i < n; ++i)
    words[i] = rng.next() < threshold ? random_pointer(rng, noise) : rng.next();
}

bool make_noise(const Options& opts, Noise& noise, std::string& error) {
  noise.piece_size = std::size_t{opts.piece_mb} * kMiB;
  noise.total = std::size_t{opts.noise_mb} * kMiB;
  // The last piece takes what is left: 40 MiB in 16 MiB pieces gives 16, 16 and 8, and count ends
  // at 3.
  for (std::size_t left = noise.total; left > 0; ++noise.count) {
    Piece& piece = noise.pieces[noise.count];
    piece.size = std::min(left, noise.piece_size);
    piece.addr = static_cast<std::byte*>(allocate_pages(piece.size));
    // Pieces allocated before the failing one stay allocated and counted.
    if (!piece.addr) {
      error = "could not allocate " + std::to_string(piece.size) + " bytes of noise";
      return false;
    }
    left -= piece.size;
  }
  // Pointers may aim at any piece, so fill only once all of them exist.
  Rng rng = stream(opts.seed, streams::kNoise);
  // One stream is shared across the pieces in order, so a seed fixes the whole fill.
  for (std::size_t i = 0; i < noise.count; ++i)
    fill_noise(noise.pieces[i].addr, noise.pieces[i].size, rng, noise, opts.pointer_density);
  plant_decoys(opts, noise);
  return true;
}

void release_noise(Noise& noise) {
  for (std::size_t i = 0; i < noise.count; ++i) release_pages(noise.pieces[i].addr, noise.pieces[i].size);
  noise.count = 0;
}

void point_bench_cells(const Options& opts, Noise& noise, std::uintptr_t life_addr) {
  if (opts.pointer_cells == 0) return;
  // One cell per stratum keeps them distinct without remembering them.
  Rng rng = stream(opts.seed, streams::kBench);
  const std::uint64_t slots = noise.total / 8;
  // Cell i falls in slots [i*stratum, (i+1)*stratum): 64 MiB has 8388608 slots, and with 1000
  // cells each stratum is 8388 slots.
  const std::uint64_t stratum = slots / opts.pointer_cells;
  noise.bench_cells = 0;
  for (std::uint64_t i = 0; i < opts.pointer_cells; ++i) {
    std::uint64_t offset = (i * stratum + rng.below(stratum)) * 8;
    // Points up to 127 words before the life address, 0 to 1016 bytes.
    std::uint64_t back = rng.below(128) * 8;
    // Both draws happen before any skip, so a skipped cell does not shift the later ones;
    // bench_cells counts only the cells written.
    if (offset % noise.piece_size < kPieceHead) continue;
    if (std::binary_search(noise.decoy_pages.begin(), noise.decoy_pages.end(), offset / kPage)) continue;
    std::uint64_t value = life_addr - back;
    std::memcpy(reinterpret_cast<void*>(noise_address(noise, offset)), &value, 8);
    ++noise.bench_cells;
  }
}

std::uintptr_t noise_miss_address(const Noise& noise) {
  // The midpoint of the first piece.
  return reinterpret_cast<std::uintptr_t>(noise.pieces[0].addr) + noise.pieces[0].size / 2;
}
