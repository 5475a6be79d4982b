#pragma once
// A reader that tells a game gone from memory it freed. Every read goes through to the
// reader it watches; after one that fails, the process is asked whether it still runs (a
// running game frees memory all the time, so a failed read alone says nothing), at most
// once every few milliseconds. Once the process has ended every read and region query
// fails at once, without asking the system, so that a sweep comes to its end quickly. At
// the end, a process that still says it runs is checked against the game module's image,
// which a running game never unmaps: one that is ending may say so for a moment after its
// memory has gone. The commands this tool added read through one and fail rather than
// report what a game that went away left them.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/game_target.h"
#include "core/memory_reader.h"

class GameLossWatch final : public IMemoryReader {
public:
    // `image`: an address in the game module's image (0: none known).
    GameLossWatch(IMemoryReader& watched, uint64_t image) : inner(watched), anchor(image) { pid = watched.pid; }
    // The watch over a command's game, anchored in its module's image.
    explicit GameLossWatch(const GameTarget& game) : GameLossWatch(game.reader, ImageOf(game)) {}

    const char* Name() const override { return inner.Name(); }
    bool Attach(uint32_t processId) override;
    void Detach() override;
    bool IsAttached() const override { return inner.IsAttached(); }
    bool Read(uint64_t address, void* buffer, size_t size) override;
    bool ForEachReadableRegion(const RegionVisitor& visit) override;
    bool ForEachPrivateWritableRegion(const RegionVisitor& visit) override;
    bool QueryRegion(uint64_t address, RegionInfo& out) override;
    bool ProcessEnded() override;

    // Whether the game went away under the reads: the process has ended (asked again now,
    // or its image no longer reads) after a read failed, or before any read succeeded. A
    // game that ends after every read succeeded left nothing unread.
    bool Lost();
    // Whether the process was seen to have ended, without asking again.
    bool Gone() const { return gone.load(std::memory_order_relaxed); }

private:
    static uint64_t ImageOf(const GameTarget& game) {
        ModuleInfo module;
        return game.modules.FindGame(module) ? module.base : 0;
    }
    // After a failed read: asks the process, unless it was asked a moment ago.
    void AskAfterFailure();

    IMemoryReader& inner;
    uint64_t anchor;
    std::atomic<bool> gone{false};
    std::atomic<bool> anyRead{false};
    std::atomic<bool> anyFailed{false};
    std::atomic<int64_t> nextAsk{0};  // steady-clock nanoseconds before which no one asks
};
