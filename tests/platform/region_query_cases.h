#pragma once
// One table of region queries that every platform layer must answer as VirtualQueryEx
// does: an allocation of 16 pages of this process, read-write but for pages 4 and 5
// (read-only), asked about at page starts and in the middle of pages. Each platform's test
// makes the allocation its own way and checks the answers here.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"

namespace region_cases {

inline constexpr uint64_t kPage = 0x1000;
inline constexpr uint64_t kPages = 16;
inline constexpr uint64_t kReadOnlyFirst = 4, kReadOnlyPages = 2;

struct RegionCase {
    uint64_t offset;  // of the queried address from the allocation
    uint64_t base;    // of the answer's BaseAddress from the allocation
    uint64_t size;
    uint32_t protect;
};

inline constexpr RegionCase kCases[] = {
    {0x0000, 0x0000, 0x4000, kPageReadWrite},  // the allocation's start
    {0x1234, 0x1000, 0x3000, kPageReadWrite},  // inside a region: from the address's page on
    {0x3FFF, 0x3000, 0x1000, kPageReadWrite},  // the last byte before the protection changes
    {0x4000, 0x4000, 0x2000, kPageReadOnly},  {0x5800, 0x5000, 0x1000, kPageReadOnly},
    {0x6000, 0x6000, 0xA000, kPageReadWrite}, {0xF123, 0xF000, 0x1000, kPageReadWrite},
};

inline void ExpectWindowsAnswers(platform::ProcessHandle process, uint64_t allocation) {
    for (const RegionCase& c : kCases) {
        RegionInfo region;
        ASSERT_TRUE(platform::QueryRegion(process, allocation + c.offset, region)) << std::hex << c.offset;
        EXPECT_EQ(region.baseAddress, allocation + c.base) << std::hex << c.offset;
        EXPECT_EQ(region.regionSize, c.size) << std::hex << c.offset;
        EXPECT_EQ(region.protect, c.protect) << std::hex << c.offset;
        EXPECT_EQ(region.state, kMemCommit) << std::hex << c.offset;
        EXPECT_EQ(region.type, kMemPrivate) << std::hex << c.offset;
    }
}

}  // namespace region_cases
