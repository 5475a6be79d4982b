#pragma once
// Work on the machine's cores, for the tool's own computing (decoding and searching pointer
// maps): unlike the reading threads of a sweep, the system's way of reading another process
// does not limit it.

#include <cstddef>
#include <functional>

// The cores to compute on: the machine's, at least one.
unsigned CpuThreads();

// Runs `work` once on each of CpuThreads() threads, but on no more threads than there are
// `items`, and waits for all of them. The items are the caller's to hand out (with an atomic
// counter, say); the calling thread is one of the threads.
void RunOnCpuThreads(size_t items, const std::function<void()>& work);
