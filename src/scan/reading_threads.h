#pragma once
// The threads that copy memory out of the game. Copying is the bound of every sweep and
// rescan, and two threads copy about 1.6 times as many bytes per second as one.

#include <cstddef>
#include <functional>

// Two where the machine has two cores or more and the system copies on several threads at
// once (platform::ConcurrentReadsGain), else one.
unsigned ReadingThreads();

// Runs `work` once on each of ReadingThreads() threads, but on no more threads than there
// are `items`, and waits for all of them. The items are the caller's to hand out (with an
// atomic counter, say); the calling thread is one of the threads.
void RunOnReadingThreads(size_t items, const std::function<void()>& work);
