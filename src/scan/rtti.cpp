/*
 * Recognises vtables in the game's memory and names their classes. RttiDecoder::ClassOf memoizes
 * each value's answer. Decode finds the module holding the value and reads the locator pointer
 * just before it. It validates the locator with LocatorFromBytes and LocatorHoldsTogether, reads
 * the type descriptor's name with ReadName, and turns that name into a class name with
 * ClassNameOf. Module lookups rely on the constructor having sorted the modules by base.
 */
#include "scan/rtti.h"

#include <algorithm>
#include <cstring>

#include "core/byte_load.h"
#include "core/hex.h"

namespace {

// Name reads are split at multiples of this, so one read never spans two pages.
constexpr uint64_t kPage = 0x1000;

// A part is a non-empty run of ASCII letters, digits and underscores; anything else makes
// ClassNameOf keep the whole name as written.
bool IsIdentifierPart(std::string_view part) {
    if (part.empty()) return false;
    return std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

}  // namespace

// Loads the six fields from offsets 0, 4, 8, 12, 16 and 20 of the kLocatorSize bytes.
ObjectLocator LocatorFromBytes(const uint8_t* bytes) {
    ObjectLocator l;
    l.signature = LoadAt<uint32_t>(bytes, 0);
    l.offset = LoadAt<uint32_t>(bytes, 4);
    l.cdOffset = LoadAt<uint32_t>(bytes, 8);
    l.typeDescriptor = LoadAt<int32_t>(bytes, 12);
    l.classHierarchy = LoadAt<int32_t>(bytes, 16);
    l.self = LoadAt<int32_t>(bytes, 20);
    return l;
}

bool LocatorHoldsTogether(const ObjectLocator& locator, uint64_t locatorRva, uint64_t imageSize) {
    // A name needs at least ".?A", a character, "@@" and its terminator past the two fields.
    constexpr uint64_t kShortestDescriptor = kTypeNameOffset + 7;
    // Offsets are checked as signed before widening, so a negative one fails instead of becoming a
    // huge RVA. For example, a descriptor at RVA 0x100 needs an image of at least 0x117 bytes (16
    // + 7 past it).
    return locator.signature == kLocatorSignature && locator.self >= 0 &&
           static_cast<uint64_t>(locator.self) == locatorRva && locator.typeDescriptor >= 0 &&
           static_cast<uint64_t>(locator.typeDescriptor) + kShortestDescriptor <= imageSize &&
           locator.classHierarchy >= 0 && static_cast<uint64_t>(locator.classHierarchy) < imageSize;
}

std::string ClassNameOf(std::string_view decorated) {
    std::string written(decorated);
    if (!(decorated.starts_with(".?AV") || decorated.starts_with(".?AU")) || !decorated.ends_with("@@")) return written;
    // Strips the four-character prefix and the trailing "@@": ".?AVHero@Karn@@" leaves
    // "Hero@Karn". ".?AV@@" leaves an empty body, which then fails as a part.
    std::string_view body = decorated.substr(4, decorated.size() - 6);
    std::vector<std::string_view> parts;  // innermost first
    while (true) {
        const size_t at = body.find('@');
        // Splits at each '@'. An empty part, as from "@@" inside the body, fails IsIdentifierPart,
        // and the name is returned as written.
        parts.push_back(body.substr(0, at));
        if (!IsIdentifierPart(parts.back())) return written;
        if (at == std::string_view::npos) break;
        body.remove_prefix(at + 1);
    }
    std::string name;
    // Parts are joined outermost first, so Hero, Karn becomes Karn::Hero.
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (!name.empty()) name += "::";
        name.append(*part);
    }
    return name;
}

std::string VtableClass::Where() const { return module + "+" + HexText(Rva()); }

RttiDecoder::RttiDecoder(IMemoryReader& gameReader, std::vector<ModuleInfo> gameModules)
    : reader(gameReader), modules(std::move(gameModules)) {
    // ModuleHolding's binary search needs the modules in base order.
    std::sort(modules.begin(), modules.end(), [](const ModuleInfo& a, const ModuleInfo& b) { return a.base < b.base; });
}

const ModuleInfo* RttiDecoder::ModuleHolding(uint64_t address) const {
    // `after` is the first module starting above the address, so the one before it is the only
    // candidate.
    auto after = std::upper_bound(modules.begin(), modules.end(), address,
                                  [](uint64_t a, const ModuleInfo& m) { return a < m.base; });
    if (after == modules.begin()) return nullptr;
    const ModuleInfo& m = *(after - 1);
    // The unsigned difference rejects addresses at or past the end: base 0x1000 with size 0x500
    // holds 0x14FF but not 0x1500.
    return address - m.base < m.size ? &m : nullptr;
}

const VtableClass* RttiDecoder::ClassOf(uint64_t value) {
    // Failures are cached as null too, so a value that is no vtable is never read twice.
    const auto known = answers.find(value);
    if (known != answers.end()) return known->second;
    VtableClass decoded;
    const VtableClass* answer = nullptr;
    if (Decode(value, decoded)) {
        classes.push_back(std::move(decoded));
        answer = &classes.back();
    }
    answers.emplace(value, answer);
    return answer;
}

bool RttiDecoder::Decode(uint64_t value, VtableClass& out) const {
    const ModuleInfo* module = ModuleHolding(value);
    // The value must be 8-aligned and leave 8 bytes of its image before it for the locator
    // pointer.
    if (!module || value % 8 != 0 || value - module->base < 8) return false;
    const uint64_t base = module->base, size = module->size;
    uint64_t locator = 0;
    // The locator must be 4-aligned and leave kLocatorSize bytes inside the same image. Comparing
    // differences rather than adding to the address avoids overflow near the top of the address
    // space.
    if (!reader.ReadValue(value - 8, locator) || locator % 4 != 0 || locator < base || locator - base > size ||
        size - (locator - base) < kLocatorSize)
        return false;
    uint8_t bytes[kLocatorSize];
    if (!reader.Read(locator, bytes, sizeof bytes)) return false;
    const ObjectLocator fields = LocatorFromBytes(bytes);
    if (!LocatorHoldsTogether(fields, locator - base, size)) return false;
    std::string decorated;
    // The name starts kTypeNameOffset bytes into the type descriptor and is never read past the
    // image's end.
    if (!ReadName(base + static_cast<uint64_t>(fields.typeDescriptor) + kTypeNameOffset, base + size, decorated))
        return false;
    out.name = ClassNameOf(decorated);
    out.decorated = std::move(decorated);
    out.module = module->name;
    out.moduleBase = base;
    out.vtable = value;
    out.locator = locator;
    out.offset = fields.offset;
    return true;
}

// The terminated name at `address`, read a page's piece at a time (a name may end just
// before a page that does not read) and never past `end`, the image's end.
bool RttiDecoder::ReadName(uint64_t address, uint64_t end, std::string& out) const {
    out.clear();
    char piece[64];
    while (out.size() < kMaxDecoratedName && address < end) {
        // Bytes left before the next page boundary: at 0x1FF8 this is 8, so the piece stops there
        // and a failing next page cannot discard a name already ended.
        const uint64_t toPage = kPage - address % kPage;
        const size_t n = static_cast<size_t>(std::min<uint64_t>({sizeof piece, toPage, end - address}));
        if (!reader.Read(address, piece, n)) return false;
        for (size_t i = 0; i < n; ++i) {
            // The terminator ends the name, which counts only if it starts with ".?A".
            if (piece[i] == '\0') return out.starts_with(".?A");
            // A non-printable byte rejects the name, as does reaching kMaxDecoratedName - 1
            // characters, which keeps the terminator within the limit.
            if (piece[i] < 0x20 || piece[i] > 0x7E || out.size() + 1 >= kMaxDecoratedName) return false;
            out.push_back(piece[i]);
        }
        address += n;
    }
    // Reaching the image's end or the length limit without a terminator yields no name.
    return false;
}
