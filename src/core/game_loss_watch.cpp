#include "core/game_loss_watch.h"

#include <chrono>

namespace {

// How long a process found running is taken to run: a list of chains that mostly end in
// freed memory fails millions of reads, each of which would otherwise ask the system.
constexpr int64_t kAskEveryNs = 10'000'000;

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool GameLossWatch::Attach(uint32_t processId) {
    const bool attached = inner.Attach(processId);
    pid = inner.pid;
    return attached;
}

void GameLossWatch::Detach() {
    inner.Detach();
    pid = 0;
}

bool GameLossWatch::Read(uint64_t address, void* buffer, size_t size) {
    if (Gone()) return false;
    if (inner.Read(address, buffer, size)) {
        if (!anyRead.load(std::memory_order_relaxed)) anyRead.store(true, std::memory_order_relaxed);
        return true;
    }
    if (size != 0 && buffer) {
        if (!anyFailed.load(std::memory_order_relaxed)) anyFailed.store(true, std::memory_order_relaxed);
        AskAfterFailure();
    }
    return false;
}

void GameLossWatch::AskAfterFailure() {
    const int64_t now = Now();
    int64_t next = nextAsk.load(std::memory_order_relaxed);
    // One thread asks; the others go on meanwhile.
    if (now < next || !nextAsk.compare_exchange_strong(next, now + kAskEveryNs)) return;
    if (inner.ProcessEnded()) gone.store(true, std::memory_order_relaxed);
}

bool GameLossWatch::ForEachReadableRegion(const RegionVisitor& visit) { return inner.ForEachReadableRegion(visit); }

bool GameLossWatch::ForEachPrivateWritableRegion(const RegionVisitor& visit) {
    return inner.ForEachPrivateWritableRegion(visit);
}

bool GameLossWatch::QueryRegion(uint64_t address, RegionInfo& out) {
    return !Gone() && inner.QueryRegion(address, out);
}

bool GameLossWatch::ProcessEnded() {
    if (!Gone() && inner.ProcessEnded()) gone.store(true, std::memory_order_relaxed);
    return Gone();
}

bool GameLossWatch::Lost() {
    if (anyRead.load() && !anyFailed.load()) return false;
    if (ProcessEnded()) return true;
    uint8_t byte = 0;
    return anchor != 0 && !inner.Read(anchor, &byte, 1);
}
