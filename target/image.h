#pragma once
// The target's own image: a big zero-filled static area that holds the
// static cells at fixed RVAs, and a small writable code area carrying the
// byte signatures a reader looks for.

#include "options.h"
#include "os.h"

#include <cstdint>
#include <string>
#include <vector>

struct Image {
  ModuleInfo module;
  std::uintptr_t static_area = 0;
  std::size_t static_area_size = 0;
  std::uintptr_t code_area = 0;
  std::size_t code_area_size = 0;

  // The RVA of the static area's first cell.
  std::uint64_t StaticRva() const { return static_area - module.base; }
};

// RVAs of every planted signature match, ascending.
struct CodeMarks {
  std::vector<std::uint64_t> ingame;       // InGameStateBase (AreaExploration shares the pattern)
  std::vector<std::uint64_t> fog;          // VolumetricFog
  std::vector<std::uint64_t> entity_list;  // EntityListRoot
};

bool open_image(Image& image, std::string& error);
void write_cell(const Image& image, std::uint64_t rva, std::uint64_t value);
std::uint64_t read_cell(const Image& image, std::uint64_t rva);
CodeMarks plant_code(const Image& image, const Options& opts);
