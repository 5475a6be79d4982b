#include "image.h"

#include "layout.h"
#include "rng.h"

#include <cstring>

// Zero-initialised, so it costs nothing in the file but makes the image as
// large as the game's. External linkage keeps the compiler from dropping
// stores it never sees read back.
alignas(4096) unsigned char g_static_area[0x4C00000];
// Initialised, so it lands in .data: below the static area, and the lowest
// place a signature can be found.
unsigned char g_code_area[0x2000] = {0xCC};

namespace {

constexpr std::size_t kIngameAt = 0x3A0, kEntityListAt = 0x9C0, kFogAt = 0xE40;
constexpr std::size_t kSecondCopy = 0x1000;

struct Emitter {
  const Image& image;
  std::size_t pos = 0;

  std::uintptr_t here() const { return image.code_area + pos; }
  void byte(unsigned v) { g_code_area[pos++] = static_cast<unsigned char>(v); }
  void u32(std::uint32_t v) {
    std::memcpy(g_code_area + pos, &v, 4);
    pos += 4;
  }
  // The instruction bytes are read through volatile so the compiler cannot
  // fold a finished pattern into a constant that would sit in the image.
  void hex(const char* text) {
    const volatile char* p = text;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    while (*p) {
      if (*p == ' ') {
        ++p;
        continue;
      }
      int hi = nibble(p[0]), lo = nibble(p[1]);
      byte(static_cast<unsigned>(hi * 16 + lo));
      p += 2;
    }
  }
  // A rel32 that ends its instruction: relative to the next byte.
  void rip_to(std::uintptr_t target) {
    auto delta = static_cast<std::int64_t>(target) - static_cast<std::int64_t>(here() + 4);
    u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(delta)));
  }
};

// Plausible function bodies padded with int3. Never 0x48, so no pattern can
// start inside the filler.
void fill_with_code(const Image& image, Rng& rng) {
  std::size_t pos = 0;
  while (pos < image.code_area_size) {
    std::size_t body = rng.between(16, 120);
    for (std::size_t i = 0; i < body && pos < image.code_area_size; ++i) {
      auto b = static_cast<unsigned char>(rng.next());
      g_code_area[pos++] = b == 0x48 ? 0x90 : b;
    }
    if (pos < image.code_area_size) g_code_area[pos++] = 0xC3;
    while (pos < image.code_area_size && pos % 16 != 0) g_code_area[pos++] = 0xCC;
  }
}

std::uintptr_t cell(const Image& image, std::uint64_t rva) { return image.module.base + rva; }

void emit_ingame(Emitter e) {
  e.hex("48 8B 05");
  e.rip_to(cell(e.image, rva::kIngame));
  e.hex("48 8B 40 38 48 8B 88");
  e.u32(0x2A8);
  e.hex("48 85 C9 74");
  e.byte(0x1E);
  e.hex("48 8B 01 FF 50 10");
}

void emit_fog(Emitter e) {
  e.hex("48 8B 0D");
  e.rip_to(cell(e.image, rva::kFog));
  e.hex("F3 0F 11 05");
  e.rip_to(cell(e.image, rva::kFogDensity));
  e.hex("48 85 C9 74");
  e.byte(0x0C);
  e.hex("E8");
  e.rip_to(e.image.code_area);
}

void emit_entity_list(Emitter e) {
  e.hex("48 8B 0D");
  e.rip_to(cell(e.image, rva::kIngame));
  e.hex("E8");
  e.rip_to(e.image.code_area + 0x40);
  e.hex("48 8B F8 48 85 C0 74");
  e.byte(0x22);
  e.hex("48 8B 58 08");
}

}  // namespace

bool open_image(Image& image, std::string& error) {
  image.module = own_module();
  image.static_area = reinterpret_cast<std::uintptr_t>(g_static_area);
  image.static_area_size = sizeof g_static_area;
  image.code_area = reinterpret_cast<std::uintptr_t>(g_code_area);
  image.code_area_size = sizeof g_code_area;
  const std::uintptr_t base = image.module.base;
  if (image.module.size < rva::kImageMinimum) {
    error = "image is smaller than the root cells need";
    return false;
  }
  for (std::uint64_t rva : rva::kRoots)
    if (base + rva < image.static_area || base + rva + 8 > image.static_area + image.static_area_size) {
      error = "static area does not cover every root RVA";
      return false;
    }
  for (std::uint64_t rva : rva::kOwnCells)
    if (base + rva < image.static_area || base + rva + 8 > image.static_area + image.static_area_size) {
      error = "static area does not cover every static cell";
      return false;
    }
  return true;
}

void write_cell(const Image& image, std::uint64_t rva, std::uint64_t value) {
  std::memcpy(g_static_area + (image.module.base + rva - image.static_area), &value, 8);
}

std::uint64_t read_cell(const Image& image, std::uint64_t rva) {
  std::uint64_t value = 0;
  std::memcpy(&value, g_static_area + (image.module.base + rva - image.static_area), 8);
  return value;
}

CodeMarks plant_code(const Image& image, const Options& opts) {
  Rng rng = stream(opts.seed, streams::kCode);
  fill_with_code(image, rng);
  CodeMarks marks;
  if (!opts.signatures) return marks;
  const std::uint64_t code_rva = image.code_area - image.module.base;
  const std::size_t copies = opts.twice ? 2 : 1;
  for (std::size_t copy = 0; copy < copies; ++copy) {
    const std::size_t shift = copy * kSecondCopy;
    emit_ingame(Emitter{image, kIngameAt + shift});
    emit_entity_list(Emitter{image, kEntityListAt + shift});
    emit_fog(Emitter{image, kFogAt + shift});
    marks.ingame.push_back(code_rva + kIngameAt + shift);
    marks.entity_list.push_back(code_rva + kEntityListAt + shift);
    marks.fog.push_back(code_rva + kFogAt + shift);
  }
  return marks;
}
