// Measurement helpers for bench/run.sh: the raw sweep every ratio is taken against, and
// the sweeps that no command runs on their own (one pointer pass, the heap fallback of
// label-registry). Each prints one line of counts so that the driver can check it ran.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/game_target.h"
#include "core/memory_reader.h"
#include "core/process_reader.h"
#include "core/regions.h"
#include "scan/memory_sweep.h"
#include "scan/pointer_pass.h"
#include "scan/word_search.h"
#include "support/numbers.h"
#include "vitals/memory_scans.h"

namespace {

// Prints the accepted command lines to standard error and returns 2. Mode functions and main
// return this value directly, so a malformed line, an input file that cannot be opened and an
// unmatched argument count all exit with 2, apart from the 1 that main returns when no process can
// be attached.
int Usage() {
    std::fprintf(stderr,
                 "usage: bench_tool raw\n"
                 "       bench_tool raw-window <start hex> <size hex>\n"
                 "       bench_tool raw-threads [threads]\n"
                 "       bench_tool raw-threads-search <value> [threads]\n"
                 "       bench_tool raw-window-threads <start hex> <size hex> [threads]\n"
                 "       bench_tool pass <maxOff hex> <file of hex window addresses>\n"
                 "       bench_tool read-file <path>\n"
                 "       bench_tool heap <hp> <es> <ward> <mana> <spirit-cur> <spirit>\n");
    return 2;
}

// Every eligible region in 1 MiB chunks, nothing done with the bytes.
int RawSweep(IMemoryReader& reader) {
    // One buffer is declared outside the region walk, so every chunk of every region is read into
    // the same vector.
    std::vector<uint8_t> buffer;
    uint64_t bytes = 0, chunks = 0;
    ForEachSweepRegion(reader, [&](const RegionInfo& region) {
        // The callback only adds up lengths and counts calls, so the run measures reading alone.
        // Its totals are the baseline the other sweeps are compared with.
        ReadRegionInChunks(reader, region.baseAddress, region.regionSize, 4, buffer,
                           [&](uint64_t, const uint8_t*, size_t length) {
                               bytes += length;
                               ++chunks;
                           });
        // Returning true lets ForEachSweepRegion go on to the next region; this sweep never stops
        // early.
        return true;
    });
    // The counters are cast to unsigned long long so that they match %llu whatever type uint64_t
    // is on the platform.
    std::printf("raw bytes=%llu chunks=%llu\n", static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(chunks));
    return 0;
}

int RawWindow(IMemoryReader& reader, uint64_t start, uint64_t size) {
    std::vector<uint8_t> buffer;
    uint64_t bytes = 0;
    // The window's end is given as start + size, and every base/length piece the walk reports is
    // read with the same chunking as the full sweep. Their byte counts can therefore be compared.
    ForEachWindowRegion(reader, start, start + size, [&](uint64_t base, uint64_t length) {
        ReadRegionInChunks(reader, base, length, 4, buffer, [&](uint64_t, const uint8_t*, size_t n) { bytes += n; });
        return true;
    });
    std::printf("raw-window bytes=%llu\n", static_cast<unsigned long long>(bytes));
    return 0;
}

// The machine's limit: the same chunks as the raw sweeps, handed out from one shared counter
// to `threads` threads that each read into a buffer of their own and do nothing else.
struct Chunk {
    // Address in the target process of the chunk's first byte.
    uint64_t address = 0;
    // Bytes to read; AddChunks never makes this larger than kSweepChunk.
    uint64_t length = 0;
};

// Cuts [base, base+size) into kSweepChunk pieces, with a shorter last piece. With 1 MiB chunks,
// for example, a 2.5 MiB region gives 1 MiB, 1 MiB and 0.5 MiB. A size of 0 adds nothing.
void AddChunks(uint64_t base, uint64_t size, std::vector<Chunk>& chunks) {
    for (uint64_t offset = 0; offset < size; offset += kSweepChunk)
        chunks.push_back({base + offset, std::min<uint64_t>(kSweepChunk, size - offset)});
}

// onChunk(data, length) for every chunk read, on the thread that read it.
template <typename OnChunk>
int ReadOnThreads(IMemoryReader& reader, const std::vector<Chunk>& chunks, unsigned threads, const char* name,
                  OnChunk&& onChunk) {
    // next is the index of the next unclaimed chunk. Each atomic post-increment hands one index to
    // exactly one thread, so no chunk is read twice and no lock is needed.
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> bytes{0}, failed{0};
    auto work = [&] {
        // Each worker has its own buffer of kSweepChunk bytes, which is enough because no chunk is
        // longer.
        std::vector<uint8_t> buffer(kSweepChunk);
        // A thread stops at the first index it draws that is past the end. Indices drawn after
        // that point are never used.
        for (size_t i = next++; i < chunks.size(); i = next++) {
            if (reader.Read(chunks[i].address, buffer.data(), chunks[i].length)) {
                bytes += chunks[i].length;
                // onChunk runs on several threads at once, so anything it changes has to be atomic
                // or thread-local.
                onChunk(buffer.data(), static_cast<size_t>(chunks[i].length));
            } else {
                // A failed read adds to failed but not to bytes. bytes therefore falls short of
                // the chunks' total length by exactly the lengths of the failed chunks.
                ++failed;
            }
        }
    };
    std::vector<std::thread> pool;
    // Only threads − 1 extra threads are started, and the calling thread does a share itself. With
    // threads = 1, every chunk is read on the main thread and no std::thread is created.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // All workers are joined before the totals are printed, so the loads below see every addition.
    for (std::thread& thread : pool) thread.join();
    std::printf("%s threads=%u bytes=%llu chunks=%zu failed=%llu\n", name, threads,
                static_cast<unsigned long long>(bytes.load()), chunks.size(),
                static_cast<unsigned long long>(failed.load()));
    return 0;
}

int ReadOnThreads(IMemoryReader& reader, const std::vector<Chunk>& chunks, unsigned threads, const char* name) {
    // The plain threaded sweep uses a callback that does nothing, so only reading is timed.
    return ReadOnThreads(reader, chunks, threads, name, [](const uint8_t*, size_t) {});
}

unsigned ThreadsArgument(int argc, char** argv, int position) {
    // An explicit count goes through atoi, and anything below 1 becomes 1. For example, "abc"
    // parses to 0 and gives one thread.
    if (argc > position) return std::max(1, std::atoi(argv[position]));
    // hardware_concurrency may return 0 when it cannot tell; the max keeps at least one thread.
    return std::max(1u, std::thread::hardware_concurrency());
}

int RawSweepOnThreads(IMemoryReader& reader, unsigned threads) {
    std::vector<Chunk> chunks;
    // Every chunk is collected before any thread starts, so the region walk is not part of the
    // parallel work.
    ForEachSweepRegion(reader, [&](const RegionInfo& region) {
        AddChunks(region.baseAddress, region.regionSize, chunks);
        return true;
    });
    return ReadOnThreads(reader, chunks, threads, "raw-threads");
}

// The floor of a value sweep: the raw sweep on `threads` threads with scan-hp's word search
// over every chunk as it is read, the matches only counted (no pipeline, nothing kept).
int RawSweepSearchOnThreads(IMemoryReader& reader, uint32_t value, unsigned threads) {
    std::vector<Chunk> chunks;
    ForEachSweepRegion(reader, [&](const RegionInfo& region) {
        AddChunks(region.baseAddress, region.regionSize, chunks);
        return true;
    });
    // Chosen once and shared read-only by all workers.
    const WordSearch& search = BestWordSearch();
    std::atomic<uint64_t> matches{0};
    const int result = ReadOnThreads(reader, chunks, threads, "raw-threads-search", [&](const uint8_t* data, size_t n) {
        // thread_local gives each worker its own mask, so concurrent chunks never write the same
        // storage. Resizing a vector that is already large enough keeps its allocation.
        thread_local std::vector<uint64_t> mask;
        // WordMaskSize(n) gives the number of 64-bit mask words to provide for an n-byte chunk.
        mask.resize(WordMaskSize(n));
        // When equalWordMask returns false, the chunk adds nothing and its mask is not read.
        if (!search.equalWordMask(data, n, value, mask.data())) return;
        uint64_t found = 0;
        // The chunk's count is the total of set bits over all mask words. For example, masks 0b101
        // and 0b1 give 3.
        for (const uint64_t bits : mask) found += static_cast<uint64_t>(std::popcount(bits));
        // The shared atomic is updated once per chunk rather than once per match.
        matches += found;
    });
    // Printed after ReadOnThreads' own line, so this mode writes two lines.
    std::printf("matches=%llu\n", static_cast<unsigned long long>(matches.load()));
    return result;
}

int RawWindowOnThreads(IMemoryReader& reader, uint64_t start, uint64_t size, unsigned threads) {
    std::vector<Chunk> chunks;
    // The same window walk as RawWindow, but its pieces are collected as chunks for threaded
    // reading.
    ForEachWindowRegion(reader, start, start + size, [&](uint64_t base, uint64_t length) {
        AddChunks(base, length, chunks);
        return true;
    });
    return ReadOnThreads(reader, chunks, threads, "raw-window-threads");
}

int Pass(IMemoryReader& reader, uint64_t maxOff, const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) return Usage();
    std::vector<AddressWindow> windows;
    // fgets stores at most 63 characters per call, which holds a 16-digit hex address and its
    // newline.
    char line[64];
    while (std::fgets(line, sizeof line, file)) windows.push_back(WindowAround(ParseHex(line), maxOff, 8));
    std::fclose(file);
    // The windows count that is printed is taken after SortUniqueWindows, so it can be below the
    // number of lines in the file.
    SortUniqueWindows(windows);
    uint64_t hits = 0;
    // hits adds up the count of each batch the pass delivers; the hit records themselves are not
    // looked at.
    ScanPointerPass(
        reader, windows, [&](const PointerHit*, size_t count) { hits += count; }, "bench");
    std::printf("pass windows=%zu hits=%llu\n", windows.size(), static_cast<unsigned long long>(hits));
    return 0;
}

// A file's bytes read once, in 1 MiB pieces, nothing done with them: what reading a list
// costs before any of it is parsed.
int ReadFileOnce(const char* path) {
    // Binary mode keeps the count equal to the file's size in bytes, with no newline translation.
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return Usage();
    std::vector<char> buffer(kSweepChunk);
    uint64_t bytes = 0;
    // A return of 0 from fread ends the loop both at the end of the file and on a read error.
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), file)) != 0;) bytes += n;
    std::fclose(file);
    std::printf("read-file bytes=%llu\n", static_cast<unsigned long long>(bytes));
    return 0;
}

int Heap(IMemoryReader& reader, char** values) {
    // The six values are taken in the order of the usage line. Note that the current spirit
    // (values[4]) comes before the maximum spirit (values[5]).
    vitals_fingerprint::Expected expected;
    expected.maxHp = ParseDecimal(values[0]);
    expected.maxEs = ParseDecimal(values[1]);
    expected.maxWard = ParseDecimal(values[2]);
    expected.maxMana = ParseDecimal(values[3]);
    expected.curSpirit = ParseDecimal(values[4]);
    expected.maxSpirit = ParseDecimal(values[5]);
    vitals_fingerprint::ScanStats stats;
    // As many matches as the heap fallback of label-registry keeps.
    const auto found = vitals_fingerprint::ScanHeap(reader, expected, 8, &stats);
    // When nothing is found, best and score print as 0; otherwise they come from the first entry
    // of the returned list.
    std::printf("heap matches=%zu best=%llX score=%d words=%llu\n", found.size(),
                found.empty() ? 0ULL : static_cast<unsigned long long>(found.front().address),
                found.empty() ? 0 : found.front().score, static_cast<unsigned long long>(stats.wordHits));
    return 0;
}

}  // namespace

// Only read-file runs without the game; every other mode, even an unknown one, first needs the
// process to be found and attached. So a bad mode while the game is not running exits with 1
// rather than with the usage text.
int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string mode = argv[1];
    // read-file is taken here only with exactly one path; any other count falls through and ends
    // in the usage text after attaching.
    if (mode == "read-file" && argc == 3) return ReadFileOnce(argv[2]);
    ReadProcessMemoryReader reader;
    const uint32_t pid = FindProcessIdByName(kGameExecutable);
    // A pid of 0 stands for no process with that executable name.
    if (pid == 0 || !reader.Attach(pid)) {
        std::fprintf(stderr, "bench_tool: no %s to read\n", kGameExecutable);
        return 1;
    }
    if (mode == "raw" && argc == 2) return RawSweep(reader);
    if (mode == "raw-window" && argc == 4) return RawWindow(reader, ParseHex(argv[2]), ParseHex(argv[3]));
    // argc ≤ 3 admits the optional thread count at argv[2].
    if (mode == "raw-threads" && argc <= 3) return RawSweepOnThreads(reader, ThreadsArgument(argc, argv, 2));
    // The value is read as decimal and then cast to 32 bits, the width of the words being
    // searched.
    if (mode == "raw-threads-search" && (argc == 3 || argc == 4))
        return RawSweepSearchOnThreads(reader, static_cast<uint32_t>(ParseDecimal(argv[2])),
                                       ThreadsArgument(argc, argv, 3));
    if (mode == "raw-window-threads" && (argc == 4 || argc == 5))
        return RawWindowOnThreads(reader, ParseHex(argv[2]), ParseHex(argv[3]), ThreadsArgument(argc, argv, 4));
    if (mode == "pass" && argc == 4) return Pass(reader, ParseHex(argv[2]), argv[3]);
    // argc == 8 guarantees that all six values exist after argv + 2.
    if (mode == "heap" && argc == 8) return Heap(reader, argv + 2);
    // Any mode or argument count not matched above.
    return Usage();
}
