#pragma once
// The live progress line of a long sweep: one line on standard error, rewritten in place
// with the share done, what has been read, the matches so far and an estimate of the time
// left, and erased when the sweep ends. It is drawn only where a person watches standard
// error (platform::StandardErrorIsTerminal): into a file or a pipe nothing is written and
// nothing is computed for it, so scripted runs see the bytes they always saw. The console
// lines and the report log never hold it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// What a sweep counts its progress in: bytes of the game's memory read (shown in MB), or
// listed addresses checked (a rescan).
enum class ProgressUnit : uint8_t { Bytes, Addresses };

struct ProgressFigures {
    ProgressUnit unit = ProgressUnit::Bytes;
    uint64_t done = 0;
    uint64_t total = 0;
    uint64_t matches = 0;
    double seconds = 0;  // since the sweep started
};

// The line's text, e.g. "Dang quet 42% 512/1220 MB, 3 ket qua, con ~4 giay". The time left
// is estimated from the pace so far once the sweep has run a second.
std::string ProgressText(const ProgressFigures& figures);

// Seconds from an arbitrary start, never going back.
double MonotonicSeconds();

// The line of one sweep, from construction to destruction. One line is live at a time: a
// line made while another is live stays silent, as does every line when standard error is
// not a terminal.
class ProgressLine {
public:
    using Count = std::function<uint64_t()>;
    using Clock = std::function<double()>;

    // `sweepSize` (which may cost a walk of the regions) and `matchCount` are asked for only
    // when the line is live; `matchCount` only when the line is drawn, on the thread that
    // hands the sweep's chunks over.
    ProgressLine(ProgressUnit shownUnit, const Count& sweepSize, Count matchCount, Clock secondsNow = MonotonicSeconds);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The sweep is `amount` further (bytes or addresses, as the unit says); the line is
    // redrawn when the last drawing is at least kRedrawSeconds old.
    void Advance(uint64_t amount);

    static constexpr double kRedrawSeconds = 0.1;

private:
    void Draw(double now);

    bool live = false;
    ProgressUnit unit;
    Count matches;
    Clock clock;
    uint64_t total = 0;
    std::atomic<uint64_t> done{0};
    double start = 0;
    double lastDrawn = 0;
    size_t drawnWidth = 0;  // characters on the line now; 0 before the first drawing
};

// The sweeps' hook: `amount` more of the sweep in progress is done. Called by the sweep
// for each chunk it has handed over (one thread at a time); does nothing when no line is
// live.
void AdvanceProgress(uint64_t amount);
