// The Linux region query answers as VirtualQueryEx does, for this process's own memory.

#include <sys/mman.h>
#include <unistd.h>

#include "../region_query_cases.h"

namespace {

using namespace region_cases;

TEST(LinuxRegionQuery, AnswersFromThePageOfTheAddress) {
    // Inaccessible pages on both sides keep the kernel from merging the allocation with
    // anonymous memory next to it.
    const size_t total = (kPages + 2) * kPage;
    void* whole = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(whole, MAP_FAILED);
    auto* allocation = static_cast<uint8_t*>(whole) + kPage;
    ASSERT_EQ(mprotect(allocation, kPages * kPage, PROT_READ | PROT_WRITE), 0);
    ASSERT_EQ(mprotect(allocation + kReadOnlyFirst * kPage, kReadOnlyPages * kPage, PROT_READ), 0);

    platform::ProcessHandle process = platform::OpenProcess(kProcessVmRead, static_cast<uint32_t>(getpid()));
    ASSERT_NE(process, nullptr);
    ExpectWindowsAnswers(process, reinterpret_cast<uint64_t>(allocation));
    platform::CloseProcess(process);
    munmap(whole, total);
}

}  // namespace
