#pragma once
// Classes laid out in a fake game's image as the game's compiler lays them out (x64): a
// block per class with its type descriptor, class hierarchy descriptor, complete object
// locator and vtable (the locator's address in the qword before the vtable), the same
// layout as the practice target's.

#include <cstdint>
#include <cstring>
#include <string>

#include "fake/fake_process.h"

struct PlantedClass {
    uint64_t descriptor = 0, hierarchy = 0, locator = 0, vtable = 0;
};

inline constexpr uint64_t kClassBlock = 0x200;

// Plants one class at `at` of the image starting at `imageBase`; `offset` is the locator's
// offset of the vtable in the complete object.
inline PlantedClass PlantClass(FakeProcess& game, uint64_t imageBase, uint64_t at, const std::string& decorated,
                               uint32_t offset = 0) {
    PlantedClass c{at, at + 0x80, at + 0xC0, at + 0xE8};
    const auto rva = [&](uint64_t address) { return static_cast<uint32_t>(address - imageBase); };
    game.Write<uint64_t>(c.descriptor, imageBase + 0x10);  // the type_info vtable (no locator)
    game.WriteBytes(c.descriptor + 0x10, decorated.c_str(), decorated.size() + 1);
    game.Write<uint32_t>(c.hierarchy + 8, 1);
    const uint32_t locator[6] = {1, offset, 0, rva(c.descriptor), rva(c.hierarchy), rva(c.locator)};
    game.WriteBytes(c.locator, locator, sizeof locator);
    game.Write<uint64_t>(c.vtable - 8, c.locator);
    for (uint64_t e = 0; e < 3; ++e) game.Write<uint64_t>(c.vtable + 8 * e, imageBase + 0x100 + 0x10 * e);
    return c;
}
