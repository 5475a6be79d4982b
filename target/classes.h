#pragma once
// The game's classes as its compiler would leave them in the image (MSVC, x64): for each
// class a type descriptor with its decorated name, a class hierarchy descriptor with its one
// base class descriptor, a complete object locator and a vtable whose preceding qword points
// at the locator. The objects of these classes start with their vtable's address.

#include "image.h"

#include <array>
#include <cstddef>
#include <cstdint>

enum class ClassId : std::size_t { InGameState, Player, Life, Monster, Weapon, Armour, Flask, Drop, Count };

struct ClassSpec {
  const char* decorated;  // as the type descriptor holds it
  const char* name;       // as a reader shows it
};

inline constexpr std::array<ClassSpec, static_cast<std::size_t>(ClassId::Count)> kClasses = {{
    {".?AVInGameState@@", "InGameState"},
    {".?AVPlayer@@", "Player"},
    {".?AVLife@Components@Game@@", "Game::Components::Life"},
    {".?AVMonster@@", "Monster"},
    {".?AVWeapon@@", "Weapon"},
    {".?AVArmour@@", "Armour"},
    {".?AUFlask@@", "Flask"},
    {".?AUDrop@Loot@@", "Loot::Drop"},
}};

// RVAs of each class's pieces, indexed by ClassId.
struct ClassMarks {
  std::array<std::uint64_t, kClasses.size()> vtable{}, locator{}, descriptor{};
};

// Writes every class's pieces into the image's static area (past every static cell).
ClassMarks plant_classes(const Image& image);

// The address objects of class `id` start with.
inline std::uint64_t vtable_address(const Image& image, const ClassMarks& marks, ClassId id) {
  return image.module.base + marks.vtable[static_cast<std::size_t>(id)];
}
