/*
 * Runs the tool's computing on the machine's cores; the calling thread is counted as one of them.
 */
#include "support/cpu_threads.h"

#include <algorithm>
#include <thread>
#include <vector>

unsigned CpuThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

void RunOnCpuThreads(size_t items, const std::function<void()>& work) {
    std::vector<std::thread> threads;
    // With 8 cores and 3 items, two threads start and the caller makes three. With 0 items, work
    // still runs once here.
    for (size_t i = 1; i < CpuThreads() && i < items; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
}
