/*
 * Sizes the pool of memory-copying threads and runs shared work on it, the calling thread
 * included, returning only after every extra thread has joined.
 */
#include "scan/reading_threads.h"

#include <thread>
#include <vector>

#include "platform/platform.h"

unsigned ReadingThreads() {
    return platform::ConcurrentReadsGain() && std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

void RunOnReadingThreads(size_t items, const std::function<void()>& work) {
    std::vector<std::thread> threads;
    for (size_t i = 1; i < ReadingThreads() && i < items; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
}
