#pragma once
// Signatures cut from the game's code around an instruction that reaches a static cell:
// the shortest byte pattern around it that occurs once in the module, with wildcards over
// the 4-byte fields a rebuild moves, and the registry's own check of a signature.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_pattern.h"
#include "core/memory_reader.h"
#include "core/modules.h"
#include "labels/code_references.h"

// The longest signature cut, and how far it may reach before the instruction.
inline constexpr size_t kMaxSignatureBytes = 64;
inline constexpr size_t kMaxSignatureLead = 24;

struct CutSignature {
    std::string pattern;     // as ParsePattern reads it: "48 8B 05 ? ? ? ? C3"
    uint64_t ripOffset = 0;  // where the displacement sits in it
    uint64_t match = 0;      // its one match in the module
};

// The pattern as text: upper-case two-digit bytes and "?", one space between them.
std::string FormatPattern(const BytePattern& pattern);

// Which bytes of image [from, to) (module-relative) a rebuild moves: the reference's own
// displacement, and the rel32 of every E8/E9 call or jump and the displacement of every
// subset instruction met walking the range from its start; the reference's other bytes
// are never among them.
std::vector<bool> MovingBytes(const ModuleImage& image, uint64_t from, uint64_t to, const CellReference& reference);

// The shortest window around the reference (the whole instruction in it, ties going to
// the window that starts nearer the instruction) that no other place of the image
// matches; false when none is shorter than kMaxSignatureBytes.
bool CutAround(const ModuleImage& image, const CellReference& reference, CutSignature& out);

// A signature as the registry finds it: its first matches (at most two) in a module scan
// and the cell the first one's displacement names.
struct SignatureHits {
    bool parsed = false;
    std::vector<uint64_t> matches;
    uint64_t cell = 0;
};
SignatureHits LocateSignature(IMemoryReader& reader, const ModuleInfo& module, const std::string& text,
                              uint64_t ripOffset);

// True when the text parses back to the same text, matches once in the module, at
// `match`, and resolves there to `cell`.
bool CheckSignature(IMemoryReader& reader, const ModuleInfo& module, const CutSignature& signature, uint64_t cell);
