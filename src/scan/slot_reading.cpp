/*
 * Classifies one 8-byte slot of game memory and summarizes how a slot changes over several
 * readings. ReadSlot tries the kinds in a fixed order, consulting the RttiDecoder for vtables and
 * module images and the reader for pointer targets, so an earlier kind hides any later one.
 * Describe renders a reading as one line. SampleSummary condenses a series of raw values under one
 * kind, following pairs half by half. The float helpers serve both: a plausibility test and
 * shortest round-trip text.
 */
#include "scan/slot_reading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/byte_load.h"
#include "core/hex.h"
#include "core/regions.h"
#include "core/user_pointer.h"

namespace {

// Slot width; text detection tries a run starting at each of these bytes.
constexpr size_t kSlot = 8;
// Shortest run accepted as text, counted in characters for both ASCII and UTF-16.
constexpr size_t kMinText = 4;

// Printable means space through tilde; tabs and line breaks end a run.
bool Printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// The printable ASCII run starting at bytes[at] (up to kMaxSlotText characters).
std::string AsciiRun(const uint8_t* bytes, size_t size, size_t at) {
    // Stops at the first non-printable byte, the buffer's end or kMaxSlotText characters, so a
    // long string is cut rather than rejected.
    std::string run;
    for (size_t i = at; i < size && Printable(bytes[i]) && run.size() < kMaxSlotText; ++i)
        run.push_back(static_cast<char>(bytes[i]));
    return run;
}

// The UTF-16 run of printable ASCII characters starting at bytes[at].
std::string WideRun(const uint8_t* bytes, size_t size, size_t at) {
    std::string run;
    // Each character is a printable byte followed by a zero byte; i + 1 < size keeps the pair
    // inside the buffer.
    for (size_t i = at; i + 1 < size && Printable(bytes[i]) && bytes[i + 1] == 0 && run.size() < kMaxSlotText; i += 2)
        run.push_back(static_cast<char>(bytes[i]));
    return run;
}

// Text starting in the slot: the first byte of it that starts a run of at least four
// characters (a run of the slot before does not count, but a slot may continue one).
bool TextInSlot(const uint8_t* bytes, size_t size, size_t offset, std::string& out) {
    for (size_t k = 0; k < kSlot; ++k) {
        const size_t at = offset + k;
        // A byte after a printable one continues a run and is skipped: for slot bytes 00 'N' 'a'
        // 'm' 'e' 00 00 00, only k = 1 yields "Name".
        if (k > 0 && Printable(bytes[at - 1])) continue;
        std::string run = AsciiRun(bytes, size, at);
        if (run.size() >= kMinText) {
            out = std::move(run);
            return true;
        }
    }
    // UTF-16 is tried only after ASCII fails, and only at even offsets. An offset whose preceding
    // pair is a printable byte then zero is a continuation and is skipped.
    for (size_t k = 0; k < kSlot; k += 2) {
        const size_t at = offset + k;
        if (k > 0 && Printable(bytes[at - 2]) && bytes[at - 1] == 0) continue;
        std::string run = WideRun(bytes, size, at);
        if (run.size() >= kMinText) {
            out = std::move(run);
            return true;
        }
    }
    return false;
}

// Low is the slot's first four bytes, High its last four, as the value is little-endian.
uint32_t Low(uint64_t v) { return static_cast<uint32_t>(v); }
uint32_t High(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

// The text of one half of a pair, as the pair's kind reads it.
std::string HalfText(SlotKind kind, uint32_t bits) {
    // Integer halves are shown signed, so bits 0xFFFFFFFF read as -1.
    return kind == SlotKind::Floats ? FloatText(FloatOfBits(bits)) : std::to_string(static_cast<int32_t>(bits));
}

// A half as a number that orders as the kind's values do.
double HalfNumber(SlotKind kind, uint32_t bits) {
    return kind == SlotKind::Floats ? static_cast<double>(FloatOfBits(bits))
                                    : static_cast<double>(static_cast<int32_t>(bits));
}

// Whether the sequence only rises (1), only falls (-1), or neither (0); it changed.
template <typename Number>
int Direction(const std::vector<Number>& seq) {
    // Equal neighbours keep both flags, so a constant sequence would count as rising.
    // SampleSummary rules that out before calling this.
    bool up = true, down = true;
    for (size_t i = 1; i < seq.size(); ++i) {
        up = up && seq[i] >= seq[i - 1];
        down = down && seq[i] <= seq[i - 1];
    }
    // For 1, 3, 2 both flags drop and the result is 0.
    return up ? 1 : down ? -1 : 0;
}

// Whether the address reads and its region is readable by the region rule: Wine's
// ReadProcessMemory reads reserved pages too (as zeros), which are no memory a pointer
// points to.
bool InReadableMemory(IMemoryReader& reader, uint64_t address) {
    uint8_t probe = 0;
    RegionInfo region;
    // The region is queried only after the one-byte read succeeds.
    return reader.Read(address, &probe, 1) && reader.QueryRegion(address, region) && IsReadableRegion(region);
}

}  // namespace

float FloatOfBits(uint32_t bits) {
    float f;
    // memcpy reinterprets the bits without breaking aliasing rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool PlausibleFloat(uint32_t bits) {
    // Of the two zero patterns only +0 passes: the bits 0x80000000 (-0) are rejected.
    if ((bits & 0x7FFFFFFF) == 0) return bits == 0;
    const float f = FloatOfBits(bits);
    // isnormal rejects denormals, infinities and NaNs.
    if (!std::isnormal(f)) return false;
    const float magnitude = std::fabs(f);
    // Magnitudes 1e-7 and 2e9 fail; 0.35 and 1523.5 pass.
    return magnitude >= 1e-6f && magnitude <= 1e9f;
}

std::string FloatText(float value) {
    char text[32];
    // to_chars with no format gives the shortest text that reads back as the same float.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string SlotReading::Describe() const {
    switch (kind) {
        // Vtable and ClassPointer dereference cls, which ReadSlot sets for those kinds.
        case SlotKind::Vtable: return "vtable " + cls->name + " (" + cls->Where() + ")";
        case SlotKind::ClassPointer: return "-> " + cls->name + " " + HexText(value);
        case SlotKind::ModulePointer: return "-> " + text;
        case SlotKind::Pointer: return "-> " + HexText(value);
        case SlotKind::Text: return "\"" + text + "\"";
        case SlotKind::Floats: return "f32 " + HalfText(kind, Low(value)) + " " + HalfText(kind, High(value));
        case SlotKind::Integers: break;
    }
    // Integers is rendered after the switch, as is any value outside the enumerators.
    return "i32 " + HalfText(kind, Low(value)) + " " + HalfText(kind, High(value));
}

SlotReading ReadSlot(RttiDecoder& decoder, IMemoryReader& reader, const uint8_t* bytes, size_t size, size_t offset) {
    SlotReading r;
    r.value = LoadAt<uint64_t>(bytes, offset);
    const uint64_t v = r.value;
    // The value itself is tried as a vtable first, so an object's first slot names its class.
    if ((r.cls = decoder.ClassOf(v))) {
        r.kind = SlotKind::Vtable;
        return r;
    }
    uint64_t first = 0;
    // A user pointer whose target's first 8 bytes are a vtable points to a classed object. The
    // target's class is cached in the decoder like any other answer.
    if (IsValidUserPointer(v) && reader.ReadValue(v, first) && (r.cls = decoder.ClassOf(first))) {
        r.kind = SlotKind::ClassPointer;
        return r;
    }
    // Any value inside a module image counts, aligned or not, shown with its RVA: base 0x140000000
    // and value 0x140012340 give "<module>+0x12340".
    if (const ModuleInfo* module = decoder.ModuleHolding(v)) {
        r.kind = SlotKind::ModulePointer;
        r.text = module->name + "+" + HexText(v - module->base);
        return r;
    }
    // Pointers to readable memory outside the modules reach here only after both class checks have
    // failed.
    if (IsValidUserPointer(v) && InReadableMemory(reader, v)) {
        r.kind = SlotKind::Pointer;
        return r;
    }
    // Text is tried only after every pointer reading fails, so text bytes that form a valid
    // readable address read as a pointer.
    if (TextInSlot(bytes, size, offset, r.text)) {
        r.kind = SlotKind::Text;
        return r;
    }
    // Both halves must be plausible. v != 0 sends an all-zero slot to Integers, since 0 alone
    // passes PlausibleFloat.
    const bool floats = PlausibleFloat(Low(v)) && PlausibleFloat(High(v)) && v != 0;
    r.kind = floats ? SlotKind::Floats : SlotKind::Integers;
    return r;
}

std::string SampleSummary(SlotKind kind, const std::vector<uint64_t>& values) {
    // An empty series also reads as const, since all_of holds without calling the lambda.
    if (std::all_of(values.begin(), values.end(), [&](uint64_t v) { return v == values.front(); })) return "const";
    // Vtables, pointers and text are compared as whole unsigned 64-bit values.
    if (kind != SlotKind::Floats && kind != SlotKind::Integers) {
        const int direction = Direction(values);
        if (direction != 0) return direction > 0 ? "counts up" : "counts down";
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        return "changes " + HexText(*lo) + ".." + HexText(*hi);
    }
    // The halves that changed, each with its readings as numbers.
    std::vector<std::vector<double>> halves;
    std::vector<std::vector<uint32_t>> bits;
    // Low half (shift 0), then high half (shift 32). A half is kept only if it changed, so at
    // least one is kept once the whole value has changed.
    for (int shift : {0, 32}) {
        std::vector<double> numbers;
        std::vector<uint32_t> half;
        for (uint64_t v : values) {
            half.push_back(static_cast<uint32_t>(v >> shift));
            numbers.push_back(HalfNumber(kind, half.back()));
        }
        if (std::any_of(half.begin(), half.end(), [&](uint32_t b) { return b != half.front(); })) {
            halves.push_back(std::move(numbers));
            bits.push_back(std::move(half));
        }
    }
    // A direction counts only when every changed half shares it, so a rising low half with a
    // falling high half gives 0.
    int direction = Direction(halves.front());
    for (const std::vector<double>& half : halves)
        if (Direction(half) != direction) direction = 0;
    if (direction != 0) return direction > 0 ? "counts up" : "counts down";
    std::string ranges;
    for (size_t h = 0; h < halves.size(); ++h) {
        // Extremes are found as numbers but shown from their stored bits, so a float range prints
        // exactly as FloatText renders those floats.
        const auto lo = std::min_element(halves[h].begin(), halves[h].end()) - halves[h].begin();
        const auto hi = std::max_element(halves[h].begin(), halves[h].end()) - halves[h].begin();
        // Two changed halves are joined by ", ", as in "i32"-kind "1..5, -3..0".
        ranges += (h ? ", " : "") + HalfText(kind, bits[h][static_cast<size_t>(lo)]) + ".." +
                  HalfText(kind, bits[h][static_cast<size_t>(hi)]);
    }
    return "changes " + ranges;
}
