#pragma once
// The threads that copy memory out of the game. Copying is the bound of every sweep and
// rescan, and two threads copy about 1.6 times as many bytes per second as one.

#include <functional>

// Two where the machine has two cores or more and the system copies on several threads at
// once (platform::ConcurrentReadsGain), else one.
unsigned ReadingThreads();

// Runs `work` once on each of ReadingThreads() threads and waits for all of them. The
// pieces of work are the caller's to hand out (an atomic counter of items, say).
void RunOnReadingThreads(const std::function<void()>& work);
