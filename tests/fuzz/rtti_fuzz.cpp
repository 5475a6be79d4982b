// Run-time type information as a broken or hostile game may leave it: an image of garbage
// with locators, type descriptors and vtable pointers planted where the input says (locators
// pointing at themselves or into the next image, names running to the image's end or onto a
// page that does not read). Whatever the decoder calls a vtable holds together as the
// compiler lays it out; each value is decoded once; a class name reads back to its
// decorated name; and the census finds exactly the cells the definition names.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "scan/class_census.h"
#include "scan/rtti.h"

namespace {

constexpr uint64_t kImage = 0x140000000;
constexpr uint64_t kNextSize = 0x1000;
constexpr uint64_t kHeap = 0x20000000;
constexpr uint64_t kHeapSize = 0x1000;
constexpr size_t kPage = 0x1000;

// The decorated name a plain class name came from, with the given kind letter.
std::string Decorated(const std::string& name, char kind) {
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t next = name.find("::", at);
        parts.push_back(name.substr(at, next - at));
        if (next == std::string::npos) break;
        at = next + 2;
    }
    std::string text = std::string(".?A") + kind;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) text += *part + "@";
    return text + "@";
}

void CheckName(const std::string& decorated) {
    const std::string name = ClassNameOf(decorated);
    Check(!name.empty() || decorated.empty(), "an empty class name");
    if (name == decorated) return;
    Check(decorated.size() > 5 && Decorated(name, decorated[3]) == decorated,
          "the class name does not read back: " + decorated + " -> " + name);
}

// What a decoded vtable must be, read again here.
void CheckClass(FakeProcess& game, const RttiDecoder& decoder, uint64_t value, const VtableClass& cls) {
    const ModuleInfo* module = decoder.ModuleHolding(value);
    Check(module && value % 8 == 0 && value - module->base >= 8, "a vtable outside an image or misaligned");
    uint64_t locator = 0;
    Check(game.Read(value - 8, &locator, 8) && locator == cls.locator, "the locator is not the one before the vtable");
    Check(decoder.ModuleHolding(locator) == module && locator % 4 == 0, "a locator outside the vtable's image");
    uint8_t bytes[kLocatorSize];
    Check(game.Read(locator, bytes, sizeof bytes), "a locator that does not read");
    const ObjectLocator fields = LocatorFromBytes(bytes);
    Check(fields.signature == 1 && static_cast<uint64_t>(fields.self) == locator - module->base,
          "a locator without its signature or self offset");
    Check(cls.decorated.starts_with(".?A") && cls.decorated.size() < kMaxDecoratedName, "a name out of shape");
    std::string stored(cls.decorated.size() + 1, '\0');
    const uint64_t name = module->base + static_cast<uint64_t>(fields.typeDescriptor) + kTypeNameOffset;
    Check(name + stored.size() <= module->base + module->size && game.Read(name, stored.data(), stored.size()) &&
              stored == cls.decorated + std::string(1, '\0'),
          "the name is not the terminated one in the image");
    Check(cls.name == ClassNameOf(cls.decorated), "the class name is not its decorated name's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool machine = (FreshToolDirectory(), true);
    (void)machine;
    InputBytes in(data, size);
    const uint8_t flags = in.Byte();
    const uint64_t imageSize = 0x1000 * (1 + in.Byte() % 4);

    FakeProcess game;
    game.pid = 7;
    game.AddModule("PathOfExile.exe", kImage, imageSize);
    game.AddRegion(kImage, imageSize, kPageReadOnly, kMemImage);
    game.AddModule("next.dll", kImage + imageSize, kNextSize);  // right after: "one image" is a real test
    game.AddRegion(kImage + imageSize, kNextSize, kPageReadWrite, kMemImage);
    game.AddRegion(kHeap, kHeapSize);

    // Up to four planted classes, each piece where the input says (in either image).
    struct Planted {
        uint64_t vtable, locator, descriptor;
        std::string name;
        bool terminated;
    };
    std::vector<Planted> planted;
    const uint64_t span = imageSize + kNextSize;
    for (size_t k = 0; k < (flags & 3u) + 1u; ++k) {
        Planted p;
        p.vtable = kImage + 8 + (in.Number<uint16_t>() % (span - 8)) / 8 * 8;
        p.locator = kImage + (in.Number<uint16_t>() % span) / 4 * 4 + (flags & 4u ? 2 : 0);
        p.descriptor = kImage + in.Number<uint16_t>() % span;
        p.name = in.Text(40);
        p.terminated = (flags & 8u) == 0;
        planted.push_back(p);
    }
    const std::string contents = in.Rest();
    game.WriteBytes(kImage, contents.data(), std::min<size_t>(contents.size(), span));
    if (contents.size() > span)
        game.WriteBytes(kHeap, contents.data() + span, std::min<size_t>(contents.size() - span, kHeapSize));
    for (const Planted& p : planted) {
        const uint64_t base = p.locator >= kImage + imageSize ? kImage + imageSize : kImage;
        const uint32_t fields[6] = {
            1, 0, 0, static_cast<uint32_t>(p.descriptor - base), 0, static_cast<uint32_t>(p.locator - base)};
        game.WriteBytes(p.locator, fields, sizeof fields);
        game.WriteBytes(p.descriptor + kTypeNameOffset, p.name.c_str(), p.name.size() + (p.terminated ? 1 : 0));
        game.Write<uint64_t>(p.vtable - 8, p.locator);
        game.Write<uint64_t>(kHeap + (p.vtable % kHeapSize) / 8 * 8, p.vtable);  // an object of it
        CheckName(p.name);
    }
    if (flags & 0x10u) game.MakeUnreadable(kImage + imageSize - 0x1000, 0x1000);

    FakeReader reader(game);
    RttiDecoder decoder(reader, game.modules);
    for (const Planted& p : planted)
        for (uint64_t value : {p.vtable, p.vtable - 8, p.locator, p.descriptor}) {
            const VtableClass* cls = decoder.ClassOf(value);
            const uint64_t reads = game.readCalls;
            Check(decoder.ClassOf(value) == cls && game.readCalls == reads, "a value decoded twice");
            if (cls) CheckClass(game, decoder, value, *cls);
        }

    // The census starts reading threads with buffers of a sweep's size each time: it runs for
    // the first input of a process and every 64th after (a single input replayed gets it),
    // which keeps thousands of inputs a second.
    static uint64_t calls = 0;
    if (calls++ % 64 != 0) return 0;
    std::vector<std::pair<uint64_t, std::string>> defined;  // the definition, cell by cell
    const auto cells = {std::pair{kHeap, kHeapSize}, std::pair{kImage, span}};
    for (const auto& [base, length] : cells)
        for (uint64_t page = base; page < base + length; page += kPage) {
            uint8_t bytes[kPage];
            if (!game.Read(page, bytes, sizeof bytes)) continue;
            for (size_t i = 0; i < sizeof bytes; i += 8) {
                uint64_t value = 0;
                std::memcpy(&value, bytes + i, 8);
                const VtableClass* cls = decoder.ModuleHolding(value) ? decoder.ClassOf(value) : nullptr;
                if (!cls) continue;
                CheckClass(game, decoder, value, *cls);
                if (cls->offset == 0) defined.emplace_back(page + i, cls->name);
            }
        }
    std::sort(defined.begin(), defined.end());
    RttiDecoder fresh(reader, game.modules);
    std::vector<std::pair<uint64_t, std::string>> found;
    FindClassedObjects(reader, fresh, [&](uint64_t at, const VtableClass& cls) { found.emplace_back(at, cls.name); });
    Check(found == defined, "the census differs from the definition");
    return 0;
}
