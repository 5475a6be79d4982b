#pragma once
// What the 8 bytes of one slot of an object seem to hold, tried in this order: a vtable, a
// pointer to a classed object, a pointer into a module's image, a pointer to readable
// memory, text (printable ASCII or UTF-16 of at least four characters starting in the
// slot), two plausible floats, else two 32-bit integers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_reader.h"
#include "scan/rtti.h"

enum class SlotKind : uint8_t { Vtable, ClassPointer, ModulePointer, Pointer, Text, Floats, Integers };

struct SlotReading {
    SlotKind kind = SlotKind::Integers;
    uint64_t value = 0;                // the 8 bytes, little-endian
    const VtableClass* cls = nullptr;  // Vtable, ClassPointer
    std::string text;                  // Text: the characters; ModulePointer: "<module>+0x<RVA>"

    // "vtable <Class> (<module>+0x<RVA>)", "-> <Class> 0x<address>", "-> <module>+0x<RVA>",
    // "-> 0x<address>", "\"text\"", "f32 <a> <b>" or "i32 <a> <b>".
    std::string Describe() const;
};

// The longest text shown.
inline constexpr size_t kMaxSlotText = 64;

// The reading of the slot at bytes[offset, offset + 8); text may run on into the bytes after
// it (up to `size`). Pointers are followed through the reader.
SlotReading ReadSlot(RttiDecoder& decoder, IMemoryReader& reader, const uint8_t* bytes, size_t size, size_t offset);

// Whether the 32 bits are a float a game keeps: zero, or finite and normal with a magnitude
// from 1e-6 to 1e9.
bool PlausibleFloat(uint32_t bits);
// The shortest text that reads back as the same float ("1523.5", "0.35", "46").
std::string FloatText(float value);
float FloatOfBits(uint32_t bits);

// How a slot's value went over several readings: "const", "counts up", "counts down" or
// "changes <min>..<max>". Pairs (floats, integers) are followed half by half, the halves that
// changed shown (", " between two); anything else as one 64-bit value in hexadecimal.
std::string SampleSummary(SlotKind kind, const std::vector<uint64_t>& values);
