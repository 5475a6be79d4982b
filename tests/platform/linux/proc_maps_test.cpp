#include "platform/linux/proc_maps.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace platform::linux_maps;

const char* const kMaps =
    "555555554000-555555556000 r--p 00000000 08:01 100 /opt/game/PathOfExile.exe\n"
    "555555556000-555555558000 r-xp 00002000 08:01 100 /opt/game/PathOfExile.exe\n"
    "555555558000-555555559000 rw-p 00004000 08:01 100 /opt/game/PathOfExile.exe\n"
    "555555559000-555559999000 rw-p 00000000 00:00 0 \n"
    "555556000000-555556021000 rw-p 00000000 00:00 0                          [heap]\n"
    "7f0000000000-7f0060000000 rw-p 00000000 00:00 0 \n"
    "7f0060000000-7f0060001000 ---p 00000000 00:00 0 \n"
    "7f1000000000-7f1000002000 r--p 00000000 08:01 7 /wine/prefix/drive_c/x/Game Dir/Other.dll (deleted)\n"
    "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n";

TEST(ProcMaps, ParsesPathsWithBlanksAndDeletedFiles) {
    const auto maps = ParseMaps(kMaps);
    ASSERT_EQ(maps.size(), 9u);
    EXPECT_EQ(maps[0].path, "/opt/game/PathOfExile.exe");
    EXPECT_TRUE(maps[1].execute);
    EXPECT_EQ(maps[3].path, "");
    EXPECT_EQ(maps[4].path, "[heap]");
    EXPECT_EQ(maps[7].path, "/wine/prefix/drive_c/x/Game Dir/Other.dll");
}

TEST(ProcMaps, RegionsCoverUserSpaceWithWindowsMeanings) {
    const auto regions = RegionsFromMappings(ParseMaps(kMaps));
    // Consecutive from 0 to the end of user space.
    uint64_t cursor = 0;
    for (const RegionInfo& r : regions) {
        EXPECT_EQ(r.baseAddress, cursor);
        cursor = r.baseAddress + r.regionSize;
    }
    EXPECT_EQ(cursor, kUserSpaceEnd);

    auto at = [&](uint64_t address) {
        for (const RegionInfo& r : regions)
            if (address - r.baseAddress < r.regionSize) return r;
        return RegionInfo{};
    };
    EXPECT_EQ(at(0x1000).state, kMemFree);
    EXPECT_EQ(at(0x555555554000).protect, kPageReadOnly);
    EXPECT_EQ(at(0x555555554000).type, kMemImage);
    EXPECT_EQ(at(0x555555556000).protect, kPageExecuteRead);
    EXPECT_EQ(at(0x555555558000).allocationBase, 0x555555554000u) << "a run of one file";
    EXPECT_EQ(at(0x555555559000).type, kMemPrivate);
    EXPECT_EQ(at(0x555555559000).allocationBase, 0x555555559000u);
    EXPECT_EQ(at(0x7F1000000000).type, kMemMapped);
    EXPECT_EQ(at(0x7F0060000000).protect, kPageNoAccess);
    EXPECT_EQ(at(0x7F0060000000).state, kMemCommit);
    EXPECT_EQ(at(0x7F0060000000).allocationBase, 0x7F0000000000u) << "anonymous run continues";

    // 1.5 GiB of merged anonymous memory is shown as 256 MiB pieces of one allocation.
    const RegionInfo piece = at(0x7F0010000000);
    EXPECT_EQ(piece.baseAddress, 0x7F0010000000u);
    EXPECT_EQ(piece.regionSize, kMaxAnonymousRegion);
    EXPECT_EQ(piece.allocationBase, 0x7F0000000000u);
    EXPECT_EQ(at(0x7F005FFFF000).regionSize, kMaxAnonymousRegion);
}

TEST(ProcMaps, ModuleSizeFromThePeHeaderOrTheFileExtentAndItsBss) {
    const auto maps = ParseMaps(kMaps);
    // The DLL's base holds a PE header whose SizeOfImage is 0x5000.
    auto peek = [](uint64_t address, void* buffer, size_t size) {
        uint8_t image[0x200] = {};
        image[0] = 'M';
        image[1] = 'Z';
        image[0x3C] = 0x80;
        std::memcpy(image + 0x80, "PE\0\0", 4);
        const uint32_t sizeOfImage = 0x5000;
        std::memcpy(image + 0x80 + 24 + 56, &sizeOfImage, 4);
        const uint64_t base = 0x7F1000000000;
        if (address < base || address + size > base + sizeof image) return false;
        std::memcpy(buffer, image + (address - base), size);
        return true;
    };
    const auto modules = ModulesFromMappings(maps, peek);
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].name, "PathOfExile.exe");
    EXPECT_EQ(modules[0].base, 0x555555554000u);
    EXPECT_EQ(modules[0].size, 0x555559999000u - 0x555555554000u) << "file mappings plus the bss";
    EXPECT_EQ(modules[1].name, "Other.dll");
    EXPECT_EQ(modules[1].path, "/wine/prefix/drive_c/x/Game Dir/Other.dll");
    EXPECT_EQ(modules[1].size, 0x5000u);
}

}  // namespace
