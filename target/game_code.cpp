#include "game_code.h"

#include "layout.h"

#include <cstring>

// The in-game state global. It has no storage here: the linker defines it at the image
// base plus the in-game state RVA (target/CMakeLists.txt), a cell of the static area, as a
// game's globals sit at fixed RVAs of its build.
extern "C" std::uintptr_t volatile g_ingame_state;

// Each instruction that reaches the global records its own address in .data (the
// assembler fills these), so the truth names them without searching the code. The
// functions live in .text, where each snippet switches back to.
extern "C" const std::uintptr_t g_ingame_mov_site;
extern "C" const std::uintptr_t g_ingame_cmp_site;

namespace {

// The load as a compiler writes it for `state = g_ingame_state`. Written out so its site
// can be recorded; the functions never inline or clone, so each instruction exists once.
[[gnu::noinline, gnu::noclone]] std::uintptr_t load_state() {
  std::uintptr_t state;
  asm volatile(
      "0: movq g_ingame_state(%%rip), %0\n\t"
      ".data\n\t.balign 8\n\t.globl g_ingame_mov_site\n"
      "g_ingame_mov_site: .quad 0b\n\t.text"
      : "=r"(state));
  return state;
}

[[gnu::noinline, gnu::noclone]] bool is_current(std::uintptr_t state) {
  bool same;
  asm volatile(
      "0: cmpq g_ingame_state(%%rip), %1\n\t"
      "sete %0\n\t"
      ".data\n\t.balign 8\n\t.globl g_ingame_cmp_site\n"
      "g_ingame_cmp_site: .quad 0b\n\t.text"
      : "=r"(same)
      : "r"(state)
      : "cc");
  return same;
}

}  // namespace

// Read from the mov's own bytes: the global is an absolute symbol to the PE linker, so
// taking its address would give an address no base relocation follows.
bool game_code_placed(const Image& image, std::string& error) {
  const auto* mov = reinterpret_cast<const unsigned char*>(g_ingame_mov_site);
  std::int32_t displacement = 0;
  std::memcpy(&displacement, mov + 3, 4);
  const std::uintptr_t global = g_ingame_mov_site + 7 + static_cast<std::uintptr_t>(std::intptr_t{displacement});
  if ((mov[0] & 0xF8) == 0x48 && mov[1] == 0x8B && (mov[2] & 0xC7) == 0x05 && global == image.module.base + rva::kIngame)
    return true;
  error = "the in-game state global is not on its cell (linker placement)";
  return false;
}

Frame run_frame() {
  Frame frame;
  const std::uintptr_t state = load_state();
  frame.state_inverted = ~state;
  if (state == 0) return frame;
  frame.current = is_current(state);
  frame.player_seen = *reinterpret_cast<const volatile std::uintptr_t*>(state + layout::kIngamePlayer) != 0;
  return frame;
}

std::vector<std::uintptr_t> ingame_code_references() { return {g_ingame_mov_site, g_ingame_cmp_site}; }
