#pragma once
// The C++ header `struct --export` writes for the companion program: one struct with a
// member per slot that reads as a vtable, a pointer to a classed object, text or a nonzero
// number, padding arrays for the rest, each member's offset in its comment, and a
// static_assert on the size read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/slot_reading.h"

// Why `name` cannot name the struct (and its file), or "" when it can: not a C++ identifier
// of at most 64 characters, a keyword, a name reserved to the compiler (an underscore first
// or a double underscore), or a name the header uses itself (std, the types and macros of
// <cstdint>).
std::string HeaderNameFault(const std::string& name);

// The header's text; `members` is set to how many members it declares.
std::string StructHeaderText(const std::string& name, const std::string& source, uint64_t address, uint64_t size,
                             const std::vector<SlotReading>& readings, const std::vector<bool>& slotRead,
                             size_t& members);
