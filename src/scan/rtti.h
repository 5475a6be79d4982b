#pragma once
// Run-time type information as the game's compiler lays it out (x64), read from the game:
// a vtable is an 8-byte-aligned address inside a module's image whose preceding 8 bytes
// point to a complete object locator in the same image. The locator is six 32-bit fields:
// signature (1 on x64), the vtable's offset in the complete object, the constructor
// displacement offset, and three image-relative offsets: the type descriptor, the class
// hierarchy descriptor and the locator itself (which must be where the locator lies). The
// type descriptor's decorated name follows two pointer-sized fields: `.?AVHero@Karn@@`.
// Nothing asks for a read-only section: a vtable may lie anywhere in the image.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/memory_reader.h"
#include "platform/platform.h"

inline constexpr uint32_t kLocatorSignature = 1;
inline constexpr size_t kLocatorSize = 24;
// Where the decorated name starts in a type descriptor.
inline constexpr uint64_t kTypeNameOffset = 16;
// The longest decorated name read (its terminator included); a longer one is no name.
inline constexpr size_t kMaxDecoratedName = 512;

// The six fields of a complete object locator, as they lie in memory.
struct ObjectLocator {
    uint32_t signature = 0;
    uint32_t offset = 0;    // where this vtable's pointer sits in the complete object
    uint32_t cdOffset = 0;  // constructor displacement
    int32_t typeDescriptor = 0;
    int32_t classHierarchy = 0;
    int32_t self = 0;
};

ObjectLocator LocatorFromBytes(const uint8_t* bytes);

// Whether a locator read at `locatorRva` of an image of `imageSize` bytes holds together:
// signature 1, its self offset naming where it lies, and its type descriptor (with room for
// a name) and class hierarchy descriptor inside the image.
bool LocatorHoldsTogether(const ObjectLocator& locator, uint64_t locatorRva, uint64_t imageSize);

// The class name of a decorated name: `.?AV` (class) or `.?AU` (struct), the name's parts
// innermost first, `@@`: `.?AVHero@Karn@@` is `Karn::Hero`. Anything else (templates,
// anonymous namespaces, other decorations) is shown as written.
std::string ClassNameOf(std::string_view decorated);

// What a vtable says of its class.
struct VtableClass {
    std::string name;       // ClassNameOf the decorated name
    std::string decorated;  // as the type descriptor holds it
    std::string module;     // the module whose image holds it
    uint64_t moduleBase = 0;
    uint64_t vtable = 0;
    uint64_t locator = 0;
    uint32_t offset = 0;  // 0: the vtable of a complete object's start

    uint64_t Rva() const { return vtable - moduleBase; }
    // "<module>+0x<RVA>"
    std::string Where() const;
};

// Decodes vtables through the reader, each value once per run: the answer for a value (its
// class, or none) is kept and given again without reading.
class RttiDecoder {
public:
    RttiDecoder(IMemoryReader& gameReader, std::vector<ModuleInfo> gameModules);

    // The class of the vtable at `value`, or null when `value` is no vtable.
    const VtableClass* ClassOf(uint64_t value);
    // The module whose image holds `address`, or null.
    const ModuleInfo* ModuleHolding(uint64_t address) const;
    const std::vector<ModuleInfo>& Modules() const { return modules; }
    // Values decoded so far (each once, however often asked).
    size_t Decoded() const { return answers.size(); }
    // Every class decoded so far, in the order first met.
    const std::deque<VtableClass>& Classes() const { return classes; }

private:
    bool Decode(uint64_t value, VtableClass& out) const;
    bool ReadName(uint64_t address, uint64_t end, std::string& out) const;

    IMemoryReader& reader;
    std::vector<ModuleInfo> modules;  // sorted by base
    std::unordered_map<uint64_t, const VtableClass*> answers;
    std::deque<VtableClass> classes;  // stable addresses for the answers
};
