// The region query on Windows: VirtualQueryEx, asked on a thread of its own.
//
// Wine answers a query about another process by running it inside that process. When the
// process is killed while it runs the query, no answer ever comes and VirtualQueryEx waits
// forever, so a game that exits in the middle of a sweep would hang the tool. The caller
// therefore waits for the query thread only while the process lives; a thread caught
// waiting for a dead process is given up (it and its channel are left as they are: the
// thread may still touch the channel) and the next query starts a new one. On Windows the
// query answers at once and the thread costs a hand-over per region.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/windows/windows_common.h"

namespace platform {

using namespace windows_impl;

namespace {

// One question at a time between a caller and the query thread.
struct QueryChannel {
    std::mutex mutex;
    std::condition_variable changed;
    HANDLE process = nullptr;
    uint64_t address = 0;
    bool asked = false;
    bool answered = false;
    MEMORY_BASIC_INFORMATION answer{};
    SIZE_T answerSize = 0;
    DWORD error = 0;
};

void AnswerQueries(QueryChannel* channel) {
    std::unique_lock<std::mutex> lock(channel->mutex);
    for (;;) {
        channel->changed.wait(lock, [&] { return channel->asked; });
        channel->asked = false;
        const HANDLE process = channel->process;
        const uint64_t address = channel->address;
        lock.unlock();
        MEMORY_BASIC_INFORMATION mbi{};
        const SIZE_T size = VirtualQueryEx(process, reinterpret_cast<LPCVOID>(address), &mbi, sizeof mbi);
        const DWORD error = size == 0 ? GetLastError() : 0;
        lock.lock();
        channel->answer = mbi;
        channel->answerSize = size;
        channel->error = error;
        channel->answered = true;
        channel->changed.notify_all();
    }
}

// A process whose state cannot be asked counts as alive: the caller then waits as it
// would for VirtualQueryEx itself.
bool HasExited(HANDLE process) {
    DWORD code = 0;
    return GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
}

std::mutex queryOrder;            // callers one at a time
QueryChannel* channel = nullptr;  // the current query thread's; guarded by queryOrder

constexpr std::chrono::milliseconds kLifeCheckInterval{100};

}  // namespace

bool QueryRegion(ProcessHandle process, uint64_t address, RegionInfo& out) {
    const HANDLE handle = reinterpret_cast<HANDLE>(process);
    std::lock_guard<std::mutex> order(queryOrder);
    if (!channel) {
        channel = new QueryChannel;
        std::thread(AnswerQueries, channel).detach();
    }
    QueryChannel& current = *channel;
    std::unique_lock<std::mutex> lock(current.mutex);
    current.process = handle;
    current.address = address;
    current.answered = false;
    current.asked = true;
    current.changed.notify_all();
    while (!current.changed.wait_for(lock, kLifeCheckInterval, [&] { return current.answered; })) {
        if (HasExited(handle)) {
            channel = nullptr;
            SetLastError(ERROR_PROCESS_ABORTED);
            RememberLastError();
            return false;
        }
    }
    if (current.answerSize == 0) {
        SetLastError(current.error);
        RememberLastError();
        return false;
    }
    const MEMORY_BASIC_INFORMATION& mbi = current.answer;
    out.baseAddress = reinterpret_cast<uint64_t>(mbi.BaseAddress);
    out.allocationBase = reinterpret_cast<uint64_t>(mbi.AllocationBase);
    out.regionSize = mbi.RegionSize;
    out.state = mbi.State;
    out.protect = mbi.Protect;
    out.type = mbi.Type;
    return true;
}

}  // namespace platform
