#include "platform/linux/proc_maps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "wine_maps_fixture.h"

namespace {

using namespace platform::linux_maps;

// The memory of a process, as blocks of bytes; a read must fall wholly inside one block.
class ProcessMemory {
public:
    void Write(uint64_t address, const void* bytes, size_t size) {
        auto it = blocks.upper_bound(address);
        if (it != blocks.begin()) {
            --it;
            if (address + size <= it->first + it->second.size()) {
                std::memcpy(it->second.data() + (address - it->first), bytes, size);
                return;
            }
        }
        const auto* first = static_cast<const uint8_t*>(bytes);
        blocks[address].assign(first, first + size);
    }
    template <typename T>
    void Put(uint64_t address, T value) {
        Write(address, &value, sizeof value);
    }
    void Zeros(uint64_t address, size_t size) { blocks[address].assign(size, 0); }
    void Forget(uint64_t address) { blocks.erase(address); }

    MemoryPeek Peek() const {
        return [this](uint64_t address, void* buffer, size_t size) {
            auto it = blocks.upper_bound(address);
            if (it == blocks.begin()) return false;
            --it;
            if (address + size > it->first + it->second.size()) return false;
            std::memcpy(buffer, it->second.data() + (address - it->first), size);
            return true;
        };
    }

    // The headers a PE image starts with: the DOS header, the signature, the file header and
    // the optional header up to SizeOfImage.
    void PeHeaders(uint64_t base, uint32_t sizeOfImage, bool dll) {
        Zeros(base, 0x200);
        Write(base, "MZ", 2);
        Put<uint32_t>(base + 0x3C, 0x80);
        Write(base + 0x80, "PE\0\0", 4);
        Put<uint16_t>(base + 0x84, 0x8664);
        Put<uint16_t>(base + 0x80 + 4 + 18, dll ? 0x2022 : 0x0022);
        Put<uint16_t>(base + 0x80 + 24, 0x20B);
        Put<uint32_t>(base + 0x80 + 24 + 56, sizeOfImage);
    }

    // A 64-bit ELF header and its program headers: one loadable segment per (vaddr, memsz).
    void ElfHeaders(uint64_t base, const std::vector<std::pair<uint64_t, uint64_t>>& loads) {
        Zeros(base, 0x1000);
        Write(base,
              "\x7F"
              "ELF\x02\x01\x01",
              7);
        Put<uint64_t>(base + 32, 64);
        Put<uint16_t>(base + 54, 56);
        Put<uint16_t>(base + 56, static_cast<uint16_t>(loads.size() + 1));
        // A segment that is not loaded does not count.
        Put<uint32_t>(base + 64, 6);
        Put<uint64_t>(base + 64 + 40, 0x7FFFFFFF);
        for (size_t i = 0; i < loads.size(); ++i) {
            const uint64_t phdr = base + 64 + 56 * (i + 1);
            Put<uint32_t>(phdr, 1);
            Put<uint64_t>(phdr + 16, loads[i].first);
            Put<uint64_t>(phdr + 40, loads[i].second);
        }
    }

private:
    std::map<uint64_t, std::vector<uint8_t>> blocks;
};

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::vector<std::string> Lines(const std::vector<ModuleInfo>& modules) {
    std::vector<std::string> lines;
    for (const ModuleInfo& m : modules) lines.push_back(m.name + " " + Hex(m.base) + " " + Hex(m.size) + " " + m.path);
    return lines;
}

std::string Line(const RegionInfo& r) {
    return Hex(r.baseAddress) + " " + Hex(r.allocationBase) + " " + Hex(r.regionSize) + " " + Hex(r.state) + " " +
           Hex(r.protect) + " " + Hex(r.type);
}

// The region that holds `address`.
RegionInfo At(const std::vector<RegionInfo>& regions, uint64_t address) {
    for (const RegionInfo& r : regions)
        if (address - r.baseAddress < r.regionSize) return r;
    return RegionInfo{};
}

// The regions cover the user address space, one after another.
void ExpectConsecutive(const std::vector<RegionInfo>& regions) {
    uint64_t cursor = 0;
    for (const RegionInfo& r : regions) {
        EXPECT_EQ(r.baseAddress, cursor) << Line(r);
        cursor = r.baseAddress + r.regionSize;
    }
    EXPECT_EQ(cursor, kUserSpaceEnd);
}

// ---- A Windows program run by Wine ---------------------------------------------------------

const std::string kGamePath = "/home/player/Games/Path of Exile 2/PathOfExile.exe";
const std::string kBuiltins = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/";
const std::string kUnix = "/usr/lib/x86_64-linux-gnu/";

struct LoadedModule {
    std::u16string name;
    uint64_t base;
    uint32_t size;
};

// The loader's list as Wine left it in the captured process: its head in ntdll.dll's data,
// its entries and their names on the heap.
constexpr uint64_t kLdrData = 0x170069480;
constexpr uint64_t kEntries = 0x342000;
const std::vector<LoadedModule> kLoaded = {{u"PathOfExile.exe", 0x140000000, 0x4DC2000},
                                           {u"ntdll.dll", 0x170000000, 0x361000},
                                           {u"kernel32.dll", 0x7B600000, 0x195000},
                                           {u"kernelbase.dll", 0x7B000000, 0x5E5000},
                                           {u"msvcrt.dll", 0x228280000, 0x337000}};

const std::vector<std::string> kLoaderModules = {"PathOfExile.exe 0x140000000 0x4DC2000 " + kGamePath,
                                                 "ntdll.dll 0x170000000 0x361000 " + kBuiltins + "ntdll.dll",
                                                 "kernel32.dll 0x7B600000 0x195000 " + kBuiltins + "kernel32.dll",
                                                 "kernelbase.dll 0x7B000000 0x5E5000 " + kBuiltins + "kernelbase.dll",
                                                 "msvcrt.dll 0x228280000 0x337000 " + kBuiltins + "msvcrt.dll"};

uint64_t EntryAt(size_t i) { return kEntries + 0x200 * i; }

class WineProcess : public ::testing::Test {
protected:
    void SetUp() override {
        for (const LoadedModule& m : kLoaded) memory.PeHeaders(m.base, m.size, m.base != 0x140000000);
        memory.PeHeaders(0x320000, 0x11000, true);  // apisetschema.dll, a data view
        memory.ElfHeaders(0x7D000000, {{0x7D000000, 0x5000}});
        memory.ElfHeaders(0x7FF2E0DB9000, {{0, 0x1000}, {0x1000, 0x1000}, {0x3000, 0x1008}});
        memory.ElfHeaders(0x7FF2E0F1C000, {{0, 0x2F000}});
        memory.ElfHeaders(0x7FF2E0F4B000, {{0, 0x12000}});
        // ntdll.so's zero-filled data ends two pages into the anonymous memory after it.
        memory.ElfHeaders(0x7FF2E0F67000, {{0, 0x8F000}, {0x8E000, 0x3000}});
        memory.ElfHeaders(0x7FF2E102E000, {{0, 0x1E2000}});
        memory.ElfHeaders(0x7FF2E1225000, {{0, 0x35000}});
        // ntdll.dll's writable data, where the list's head is.
        memory.Zeros(0x170069000, 0x3000);
        memory.Zeros(0x170086000, 0x4000);
        memory.Zeros(kEntries, 0x200 * kLoaded.size());
        memory.Put<uint32_t>(kLdrData, 0x58);
        memory.Put<uint8_t>(kLdrData + 4, 1);
        Link(kLoaded.size());
        for (size_t i = 0; i < kLoaded.size(); ++i) {
            memory.Put<uint64_t>(EntryAt(i) + 0x30, kLoaded[i].base);
            memory.Put<uint32_t>(EntryAt(i) + 0x40, kLoaded[i].size);
            Name(i, kLoaded[i].name);
        }
    }

    // The first `count` entries linked in load order, the last back to the head.
    void Link(size_t count) {
        const uint64_t head = kLdrData + 0x10;
        memory.Put<uint64_t>(head, count ? EntryAt(0) : head);
        for (size_t i = 0; i < count; ++i) memory.Put<uint64_t>(EntryAt(i), i + 1 < count ? EntryAt(i + 1) : head);
    }

    void Name(size_t i, const std::u16string& name) {
        memory.Put<uint16_t>(EntryAt(i) + 0x58, static_cast<uint16_t>(2 * name.size()));
        memory.Put<uint64_t>(EntryAt(i) + 0x60, EntryAt(i) + 0x100);
        memory.Write(EntryAt(i) + 0x100, name.data(), 2 * name.size());
    }

    std::vector<Mapping> Maps() const { return ParseMaps(kWineMaps); }
    std::vector<ModuleInfo> Modules() const { return ModulesFromMappings(Maps(), memory.Peek()); }
    std::vector<RegionInfo> Regions() const { return RegionsFromMappings(Maps(), memory.Peek()); }

    ProcessMemory memory;
};

TEST_F(WineProcess, ModulesAreTheLoadersListInLoadOrder) { EXPECT_EQ(Lines(Modules()), kLoaderModules); }

TEST_F(WineProcess, NamesAreReadAsUtf16) {
    const struct {
        std::u16string name;
        std::string utf8;
    } kCases[] = {
        {u"Gr\u00FC\u00DFe.dll",
         "Gr\xC3\xBC\xC3\x9F"
         "e.dll"},
        {u"\u6E38\u620F.exe", "\xE6\xB8\xB8\xE6\x88\x8F.exe"},
        {u"\U0001F3AE.dll", "\xF0\x9F\x8E\xAE.dll"},
        {std::u16string(u"a") + char16_t{0xD800} + u"b.dll",
         "a\xEF\xBF\xBD"
         "b.dll"},
    };
    for (const auto& c : kCases) {
        Name(0, c.name);
        const auto modules = Modules();
        ASSERT_EQ(modules.size(), kLoaded.size());
        EXPECT_EQ(modules[0].name, c.utf8);
    }
}

// A list that cannot be read whole, or that is not the loader's, is not believed: the PE
// images the mappings hold are the modules then, the program first (as the loader lists it),
// the DLLs by address. Wine's data views, its Linux side and the reserved ranges are no
// modules either way.
TEST_F(WineProcess, WithoutTheLoadersListThePeImagesAreTheModules) {
    const std::vector<std::string> kImages = {"PathOfExile.exe 0x140000000 0x4DC2000 " + kGamePath,
                                              "kernelbase.dll 0x7B000000 0x5E5000 " + kBuiltins + "kernelbase.dll",
                                              "kernel32.dll 0x7B600000 0x195000 " + kBuiltins + "kernel32.dll",
                                              "ntdll.dll 0x170000000 0x361000 " + kBuiltins + "ntdll.dll",
                                              "msvcrt.dll 0x228280000 0x337000 " + kBuiltins + "msvcrt.dll"};
    const struct {
        const char* what;
        void (*spoil)(ProcessMemory&);
    } kCases[] = {
        {"no head in ntdll.dll's data", [](ProcessMemory& m) { m.Put<uint32_t>(kLdrData, 0x30); }},
        {"ntdll.dll's data unreadable", [](ProcessMemory& m) { m.Forget(0x170069000); }},
        {"an entry at no image", [](ProcessMemory& m) { m.Put<uint64_t>(EntryAt(2) + 0x30, 0x1080000); }},
        {"an entry on the Linux side", [](ProcessMemory& m) { m.Put<uint64_t>(EntryAt(2) + 0x30, 0x7FF2E102E000); }},
        {"a loop that misses the head", [](ProcessMemory& m) { m.Put<uint64_t>(EntryAt(4), EntryAt(1)); }},
        {"a link to nowhere", [](ProcessMemory& m) { m.Put<uint64_t>(EntryAt(3), 0x1000); }},
        {"an empty name", [](ProcessMemory& m) { m.Put<uint16_t>(EntryAt(1) + 0x58, 0); }},
        {"a name of odd length", [](ProcessMemory& m) { m.Put<uint16_t>(EntryAt(1) + 0x58, 17); }},
        {"a name that cannot be read", [](ProcessMemory& m) { m.Put<uint64_t>(EntryAt(1) + 0x60, 0x1000); }},
        {"an empty list", [](ProcessMemory& m) { m.Put<uint64_t>(kLdrData + 0x10, kLdrData + 0x10); }},
    };
    for (const auto& c : kCases) {
        ProcessMemory saved = memory;
        c.spoil(memory);
        EXPECT_EQ(Lines(Modules()), kImages) << c.what;
        memory = saved;
    }
    EXPECT_EQ(Lines(Modules()), kLoaderModules);
}

// What the Windows build's VirtualQueryEx answered for the same process: an image is one
// region per run of equal protection, whatever backs it, writable pages copy-on-write.
TEST_F(WineProcess, ImagesAreTheRegionsWinesRegionQueriesAnswer) {
    const auto regions = Regions();
    ExpectConsecutive(regions);
    const std::vector<std::vector<uint64_t>> kWindowsBuild = {
        {0x140000000, 0x140000000, 0x1000, 0x1000, 0x2, 0x1000000},
        {0x140001000, 0x140000000, 0x102000, 0x1000, 0x20, 0x1000000},
        {0x140103000, 0x140000000, 0x5000, 0x1000, 0x8, 0x1000000},
        {0x140108000, 0x140000000, 0x56000, 0x1000, 0x2, 0x1000000},
        {0x14015E000, 0x140000000, 0x4C06000, 0x1000, 0x8, 0x1000000},
        {0x144D64000, 0x140000000, 0x5E000, 0x1000, 0x2, 0x1000000},
        {0x144DC2000, 0x0, 0x2B23E000, 0x10000, 0x1, 0x0},
        {0x170000000, 0x170000000, 0x1000, 0x1000, 0x2, 0x1000000},
        {0x170001000, 0x170000000, 0x68000, 0x1000, 0x20, 0x1000000},
        {0x170069000, 0x170000000, 0x3000, 0x1000, 0x8, 0x1000000},
        {0x17006C000, 0x170000000, 0x1A000, 0x1000, 0x2, 0x1000000},
        {0x170086000, 0x170000000, 0x4000, 0x1000, 0x8, 0x1000000},
        {0x17008A000, 0x170000000, 0x13000, 0x1000, 0x2, 0x1000000},
        {0x17009D000, 0x170000000, 0x2000, 0x1000, 0x8, 0x1000000},
        {0x17009F000, 0x170000000, 0x2C2000, 0x1000, 0x2, 0x1000000},
        {0x170361000, 0x0, 0xB7F1F000, 0x10000, 0x1, 0x0}};
    std::vector<std::string> want, got;
    for (const auto& row : kWindowsBuild) {
        want.push_back(Line({row[0], row[1], row[2], static_cast<uint32_t>(row[3]), static_cast<uint32_t>(row[4]),
                             static_cast<uint32_t>(row[5])}));
        got.push_back(Line(At(regions, row[0])));
    }
    EXPECT_EQ(got, want);
}

TEST_F(WineProcess, DataViewsAndWinesLinuxSide) {
    const auto regions = Regions();
    ExpectConsecutive(regions);
    // The .nls view is the file alone; the range Wine reserved after it is no part of it.
    EXPECT_EQ(Line(At(regions, 0x1080000)), "0x1080000 0x1080000 0x11000 0x1000 0x2 0x40000");
    const RegionInfo reserved = At(regions, 0x42380000);
    EXPECT_EQ(reserved.protect, kPageNoAccess);
    EXPECT_NE(reserved.allocationBase, 0x1080000u);
    EXPECT_EQ(At(regions, 0x320000).type, kMemMapped) << "apisetschema.dll is mapped as data";
    EXPECT_EQ(At(regions, 0x7FFE0000).type, kMemMapped) << "the shared user data";
    // Wine's Linux side is free address space, as Wine's region queries show it.
    for (const uint64_t linuxSide :
         {0x7D000000ull, 0x91BF0000ull, 0x7FF2E0DB9000ull, 0x7FF2E0EC5000ull, 0x7FF2E1054000ull, 0x7FF2E1203000ull,
          0x7FF2E1214000ull, 0x7FF2E121D000ull, 0x7FFCDE6C6000ull, 0x7FF2E0FF7000ull})
        EXPECT_EQ(At(regions, linuxSide).state, kMemFree) << Hex(linuxSide);
    // Anonymous memory cannot be told from the game's and stays, the part of the mapping
    // after ntdll.so's data too.
    EXPECT_EQ(Line(At(regions, 0x7FF2E0AB9000)), "0x7FF2E0AB9000 0x7FF2E0AB9000 0x300000 0x1000 0x4 0x20000");
    EXPECT_EQ(Line(At(regions, 0x7FF2E0FF8000)), "0x7FF2E0FF8000 0x7FF2E0FF8000 0x36000 0x1000 0x4 0x20000");
    EXPECT_EQ(Line(At(regions, 0x22000)), "0x22000 0x12000 0x2FE000 0x1000 0x4 0x20000");
}

// ---- A native process ----------------------------------------------------------------------

const char* const kNativeMaps =
    "555555554000-555555556000 r--p 00000000 08:01 100 /opt/game/PathOfExile.exe\n"
    "555555556000-555555558000 r-xp 00002000 08:01 100 /opt/game/PathOfExile.exe\n"
    "555555558000-555555559000 rw-p 00004000 08:01 100 /opt/game/PathOfExile.exe\n"
    "555555559000-555559999000 rw-p 00000000 00:00 0 \n"
    "555556000000-555556021000 rw-p 00000000 00:00 0                          [heap]\n"
    "7f0000000000-7f0060000000 rw-p 00000000 00:00 0 \n"
    "7f0060000000-7f0060001000 ---p 00000000 00:00 0 \n"
    "7f1000000000-7f1000002000 r--p 00000000 08:01 7 /data/x/Game Dir/Other.dll (deleted)\n"
    "7f2000000000-7f2000001000 r--p 00000000 08:01 8 /usr/lib/libm.so.6\n"
    "7f2000001000-7f2000003000 r-xp 00001000 08:01 8 /usr/lib/libm.so.6\n"
    "7f2000003000-7f2000004000 rw-s 00000000 08:01 9 /dev/shm/buffer\n"
    "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n";

class NativeProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's data ends two pages into the anonymous memory after its file.
        memory.ElfHeaders(0x555555554000, {{0, 0x2000}, {0x2000, 0x2000}, {0x4000, 0x1800}});
        memory.ElfHeaders(0x7F2000000000, {{0, 0x1000}, {0x1000, 0x2000}});
    }
    ProcessMemory memory;
};

TEST_F(NativeProcess, ParsesPathsWithBlanksAndDeletedFiles) {
    const auto maps = ParseMaps(kNativeMaps);
    ASSERT_EQ(maps.size(), 12u);
    EXPECT_EQ(maps[0].path, "/opt/game/PathOfExile.exe");
    EXPECT_TRUE(maps[1].execute);
    EXPECT_EQ(maps[1].offset, 0x2000u);
    EXPECT_FALSE(maps[1].shared);
    EXPECT_EQ(maps[3].path, "");
    EXPECT_EQ(maps[4].path, "[heap]");
    EXPECT_EQ(maps[7].path, "/data/x/Game Dir/Other.dll");
    EXPECT_TRUE(maps[10].shared);
}

// Files that are neither PE nor ELF images (Other.dll holds no headers here) are data.
TEST_F(NativeProcess, ModulesAreTheElfImages) {
    EXPECT_EQ(Lines(ModulesFromMappings(ParseMaps(kNativeMaps), memory.Peek())),
              (std::vector<std::string>{"PathOfExile.exe 0x555555554000 0x6000 /opt/game/PathOfExile.exe",
                                        "libm.so.6 0x7F2000000000 0x3000 /usr/lib/libm.so.6"}));
}

TEST_F(NativeProcess, RegionsCoverUserSpaceWithWindowsMeanings) {
    const auto regions = RegionsFromMappings(ParseMaps(kNativeMaps), memory.Peek());
    ExpectConsecutive(regions);
    EXPECT_EQ(At(regions, 0x1000).state, kMemFree);
    // The program's image: its file's pages and the start of its zero-filled data, one
    // region per protection; the anonymous memory after it is its own allocation.
    EXPECT_EQ(Line(At(regions, 0x555555554000)), "0x555555554000 0x555555554000 0x2000 0x1000 0x2 0x1000000");
    EXPECT_EQ(Line(At(regions, 0x555555556000)), "0x555555556000 0x555555554000 0x2000 0x1000 0x20 0x1000000");
    EXPECT_EQ(Line(At(regions, 0x555555558000)), "0x555555558000 0x555555554000 0x2000 0x1000 0x4 0x1000000");
    EXPECT_EQ(Line(At(regions, 0x55555555A000)), "0x55555555A000 0x55555555A000 0x443F000 0x1000 0x4 0x20000");
    EXPECT_EQ(At(regions, 0x555556000000).type, kMemPrivate) << "the kernel's areas stay in a native process";
    EXPECT_EQ(At(regions, 0x7F1000000000).type, kMemMapped);
    EXPECT_EQ(At(regions, 0x7F2000000000).type, kMemImage);
    EXPECT_EQ(At(regions, 0x7F2000003000).type, kMemMapped) << "a shared file after an image";
    EXPECT_EQ(At(regions, 0x7F0060000000).protect, kPageNoAccess);
    EXPECT_EQ(At(regions, 0x7F0060000000).state, kMemCommit);
    EXPECT_EQ(At(regions, 0x7F0060000000).allocationBase, 0x7F0000000000u) << "anonymous run continues";

    // 1.5 GiB of merged anonymous memory is shown as 256 MiB pieces of one allocation.
    const RegionInfo piece = At(regions, 0x7F0010000000);
    EXPECT_EQ(piece.baseAddress, 0x7F0010000000u);
    EXPECT_EQ(piece.regionSize, kMaxAnonymousRegion);
    EXPECT_EQ(piece.allocationBase, 0x7F0000000000u);
    EXPECT_EQ(At(regions, 0x7F005FFFF000).regionSize, kMaxAnonymousRegion);
}

// A private mapping of a PE file from its start is an image: the process is a Wine one, and
// only PE images are its modules.
TEST_F(NativeProcess, APeImageMakesTheProcessAWineOne) {
    memory.PeHeaders(0x7F1000000000, 0x5000, true);
    EXPECT_EQ(Lines(ModulesFromMappings(ParseMaps(kNativeMaps), memory.Peek())),
              (std::vector<std::string>{"Other.dll 0x7F1000000000 0x5000 /data/x/Game Dir/Other.dll"}));
}

}  // namespace
