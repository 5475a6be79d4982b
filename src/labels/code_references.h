#pragma once
// The instructions of the game's code that reach a static cell through a 32-bit
// RIP-relative displacement that ends the instruction: the form a signature resolves
// (match + rip offset + 4 + displacement). There is no decoder; a stated subset of
// instructions is recognised, and any other form that reaches a cell is reported as such:
//
//   [REX.W (48..4F)] 8B | 89 | 8D | 3B | 39, ModRM mod=00 r/m=101, disp32
//   (mov r,[rip+d]; mov [rip+d],r; lea r,[rip+d]; cmp r,[rip+d]; cmp [rip+d],r)

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/memory_reader.h"
#include "core/modules.h"
#include "core/pe_image.h"

// A copy of the module's image as the module scan reads it; what could not be read is zero.
struct ModuleImage {
    uint64_t base = 0;
    std::vector<uint8_t> bytes;
};

ModuleImage ReadModuleImage(IMemoryReader& reader, const ModuleInfo& module);

// Module-relative [begin, end) of every executable section of `headers`, cut to the module.
std::vector<std::pair<uint64_t, uint64_t>> ExecutableRanges(const PeHeaders& headers, uint64_t moduleSize);

// Where an instruction of the subset starting at `at` keeps its displacement, counted from
// `at` (3 with REX.W, else 2); 0 when the bytes there are no such instruction.
size_t SubsetDisplacementAt(const uint8_t* bytes, size_t available);

struct CellReference {
    uint64_t instruction = 0;   // its first byte (the REX prefix when it has one); for a form
                                // outside the subset, the two bytes before the ModRM
    uint64_t displacement = 0;  // the displacement's first byte
    uint64_t cell = 0;
    bool supported = false;  // in the subset
};

// Every displacement in `ranges` of `image` that follows a [rip+disp32] ModRM and, ending
// its instruction, names one of `cells`; in address order.
std::vector<CellReference> FindCellReferences(const ModuleImage& image,
                                              const std::vector<std::pair<uint64_t, uint64_t>>& ranges,
                                              const std::vector<uint64_t>& cells);
