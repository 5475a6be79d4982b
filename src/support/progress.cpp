/*
 * Draws one progress line on standard error and rewrites it in place with carriage returns. A
 * ProgressLine goes live only when standard error is a terminal and no other line is already live;
 * it then registers itself in liveLine so AdvanceProgress, called from reading threads, reaches
 * it. Advance adds to an atomic count and redraws at most once every kRedrawSeconds. The
 * destructor unregisters the line and blanks what was drawn.
 */
#include "support/progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/platform.h"
#include "support/console.h"

namespace {

// The line being drawn; set and cleared on the thread that runs the sweep, before its
// reading threads start and after they have ended.
std::atomic<ProgressLine*> liveLine{nullptr};

// No estimate before a second: the pace of the first chunks says little.
constexpr double kFirstEstimate = 1.0;

// Down and up differ for partial megabytes: 1.5 MiB gives 1 rounded down and 2 rounded up.
uint64_t MegabytesDown(uint64_t bytes) { return bytes >> 20; }
uint64_t MegabytesUp(uint64_t bytes) { return (bytes >> 20) + ((bytes & 0xFFFFF) != 0); }

// Extrapolates the pace so far: 10 seconds spent on 25% gives 30 seconds left.
std::string TimeLeft(const ProgressFigures& f) {
    if (f.seconds < kFirstEstimate || f.done == 0 || f.done >= f.total) return "con ~? giay";
    const double left = f.seconds * static_cast<double>(f.total - f.done) / static_cast<double>(f.done);
    if (left < 60)
        return "con ~" + std::to_string(std::max<int64_t>(1, static_cast<int64_t>(std::ceil(left)))) + " giay";
    return "con ~" + std::to_string(static_cast<int64_t>(std::ceil(left / 60))) + " phut";
}

}  // namespace

std::string ProgressText(const ProgressFigures& f) {
    // Done at or past total shows exactly 100%.
    const bool finished = f.done >= f.total;
    const uint64_t percent =
        finished ? 100 : static_cast<uint64_t>(100.0 * static_cast<double>(f.done) / static_cast<double>(f.total));
    std::string text = f.unit == ProgressUnit::Bytes ? "Dang quet " : "Dang quet lai ";
    text += std::to_string(percent) + "% ";
    if (f.unit == ProgressUnit::Bytes) {
        // Done rounds down and total rounds up, so an unfinished sweep never looks complete: 1.5
        // MiB of 2.5 MiB shows 1/3 MB.
        const uint64_t total = MegabytesUp(std::max(f.total, f.done));
        text += std::to_string(finished ? total : MegabytesDown(f.done)) + "/" + std::to_string(total) + " MB";
    } else {
        text += std::to_string(f.done) + "/" + std::to_string(std::max(f.total, f.done)) + " dia chi";
    }
    return text + ", " + std::to_string(f.matches) + " ket qua, " + TimeLeft(f);
}

double MonotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProgressLine::ProgressLine(ProgressUnit shownUnit, const Count& sweepSize, Count matchCount, Clock secondsNow)
    : unit(shownUnit), matches(std::move(matchCount)), clock(std::move(secondsNow)) {
    if (!platform::StandardErrorIsTerminal()) return;
    ProgressLine* none = nullptr;
    // The compare-exchange lets only one line be live at a time; any other stays silent.
    if (!liveLine.compare_exchange_strong(none, this)) return;
    live = true;
    total = sweepSize();
    start = clock();
}

ProgressLine::~ProgressLine() {
    if (!live) return;
    liveLine.store(nullptr);
    // Nothing was drawn, so there is nothing to blank.
    if (drawnWidth == 0) return;
    std::string blank(1, '\r');  // appended, not "\r" + ...: GCC 12 warns falsely of overlapping copies there
    blank.append(drawnWidth, ' ').push_back('\r');
    PrintErrorText(blank);
}

void ProgressLine::Advance(uint64_t amount) {
    if (!live) return;
    done.fetch_add(amount, std::memory_order_relaxed);
    const double now = clock();
    // The first Advance draws at once; later ones wait out the redraw interval.
    if (drawnWidth == 0 || now - lastDrawn >= kRedrawSeconds) Draw(now);
}

void ProgressLine::Draw(double now) {
    const std::string text =
        ProgressText({unit, done.load(std::memory_order_relaxed), total, matches ? matches() : 0, now - start});
    // Spaces over what a longer line before left behind.
    const size_t width = std::max(text.size(), drawnWidth);
    PrintErrorText("\r" + text + std::string(width - text.size(), ' '));
    drawnWidth = width;
    lastDrawn = now;
}

void AdvanceProgress(uint64_t amount) {
    // Reading threads reach the line only through this pointer; it is null while no line is live.
    if (ProgressLine* line = liveLine.load(std::memory_order_acquire)) line->Advance(amount);
}
