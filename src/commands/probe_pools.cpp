/*
 * Carries out probe-pools around a known life address. ProbePools reads the six words at the life
 * and dumps a window around it. It then follows each pointer-sized word in that window, tagging
 * the read objects where the mana or spirit pair appears. Each pool given a nonzero maximum is
 * then searched for as a (current, maximum) u32 pair: first within kPoolsLocalReach of the life,
 * read chunk by chunk, and, unless fast is set, across all memory through ScanCurMaxPair. Hits are
 * sorted nearest to the life first and shown with a dump of the words around them. All output goes
 * through LogAndPrint.
 */
#include "commands/probe_pools.h"

#include <algorithm>

#include "core/byte_load.h"
#include "core/hex.h"
#include "core/regions.h"
#include "core/user_pointer.h"
#include "scan/chunk_reads.h"
#include "support/numbers.h"
#include "support/report_log.h"
#include "vitals/memory_scans.h"

using vitals_fingerprint::PairHit;

namespace {

// The window starts 128 bytes below the life and runs 512 bytes, to 384 bytes above it.
constexpr uint64_t kWindowBelow = 128;
constexpr size_t kWindowSize = 512;
// 24 u32 words read from each pointer found in the window.
constexpr size_t kObjectSize = 96;
// Twice kPoolsLocalReach, so the local search spans the reach on both sides of the life.
constexpr uint64_t kLocalSpan = 0x400000;
constexpr uint64_t kLocalChunk = 0x10000;
// The 8-byte overlap lets a pair that straddles a chunk boundary still be read whole.
constexpr ChunkLayout kLocalChunks{kLocalChunk, 8, 8};  // chunks overlap by one pair
constexpr size_t kLocalShown = 8;
constexpr size_t kFullRamShown = 12;
constexpr uint64_t kFullRamHits = 64;
constexpr uint32_t kAnyCur = 0xFFFFFFFF;

// A sign and a number; built by appending (prepending to a temporary trips a false
// -Wrestrict in GCC 12).
std::string WithSign(char sign, uint64_t magnitude) {
    std::string text(1, sign);
    text += std::to_string(magnitude);
    return text;
}

std::string Signed(int64_t value) {
    // Negative values already carry a '-' from std::to_string.
    return value >= 0 ? WithSign('+', static_cast<uint64_t>(value)) : std::to_string(value);
}

std::string Distance(uint64_t address, uint64_t life) {
    // Example: address 0x1000 with life 0x1010 gives "-16".
    return address < life ? WithSign('-', life - address) : WithSign('+', address - life);
}

// The pair rule for a pair read (readCur, readMax) and the one looked for: maximum equal,
// current equal or (any current wanted) at most twice the maximum.
bool PairMatches(uint32_t readCur, uint32_t readMax, uint32_t wantedCur, uint32_t wantedMax) {
    if (readMax != wantedMax) return false;
    // Example: wanting any current with maximum 100 accepts currents 0 through 200. The product is
    // taken as u32.
    return wantedCur == kAnyCur ? readCur <= static_cast<uint32_t>(readMax * 2u) : readCur == wantedCur;
}

void ShowHits(IMemoryReader& reader, const std::vector<PairHit>& hits, size_t shown, uint64_t life,
              const std::string& name) {
    // Hits are expected sorted, so the first `shown` are the nearest.
    for (size_t i = 0; i < std::min(shown, hits.size()); ++i) {
        const PairHit& h = hits[i];
        LogAndPrint("  " + name + " " + HexText(h.address) + " " + std::to_string(h.cur) + "/" + std::to_string(h.max) +
                    " dist=" + Distance(h.address, life));
        DumpAround(reader, h.address, 64, 96);
    }
}

struct Pool {
    const char* name;
    uint32_t cur;
    uint32_t max;
};

}  // namespace

// stable_sort keeps hits at equal distance in the order they were found.
void SortByDistance(std::vector<PairHit>& hits, uint64_t life) {
    const auto distance = [life](const PairHit& h) { return h.address < life ? life - h.address : h.address - life; };
    std::stable_sort(hits.begin(), hits.end(),
                     [&](const PairHit& a, const PairHit& b) { return distance(a) < distance(b); });
}

void DumpAround(IMemoryReader& reader, uint64_t address, uint32_t before, uint32_t after) {
    // Returns early because address - before would wrap below zero.
    if (address < before) return;
    std::vector<uint8_t> bytes(before + after);
    if (!reader.Read(address - before, bytes.data(), bytes.size())) {
        LogAndPrint("    <khong doc duoc xung quanh " + HexText(address) + ">");
        return;
    }
    std::string line = "    u32:";
    // With before 64 and after 96, this covers offsets -64 through +92, 40 words, and lists only
    // the nonzero ones.
    for (int64_t o = -static_cast<int64_t>(before); o + 4 <= after; o += 4) {
        const uint32_t v = LoadAt<uint32_t>(bytes.data(), static_cast<size_t>(o + before));
        if (v != 0) line += " [" + Signed(o) + "]=" + std::to_string(v);
    }
    LogAndPrint(line);
}

void ProbeLifeWindow(IMemoryReader& reader, uint64_t life, uint32_t mana, uint32_t spiritCur, uint32_t spiritMax) {
    // Below 128 the window start would wrap.
    if (life < kWindowBelow) {
        LogAndPrint("[POOLS] Life addr qua thap");
        return;
    }
    uint8_t window[kWindowSize];
    if (!reader.Read(life - kWindowBelow, window, sizeof window)) {
        LogAndPrint("[POOLS] Khong doc duoc cua so Life-" + std::to_string(kWindowBelow) + "/+" +
                    std::to_string(kWindowSize - kWindowBelow));
        return;
    }
    const int64_t low = -static_cast<int64_t>(kWindowBelow);
    const int64_t high = static_cast<int64_t>(kWindowSize - kWindowBelow);
    LogAndPrint("[POOLS] Life window u32 != 0:");
    for (int64_t o = low; o + 4 <= high; o += 4) {
        const uint32_t v = LoadAt<uint32_t>(window, static_cast<size_t>(o - low));
        if (v != 0) LogAndPrint("  life" + Signed(o) + " = " + std::to_string(v) + " (" + HexText(v) + ")");
    }
    LogAndPrint("[POOLS] Follow heap pointers trong cua so:");
    // Each 8-byte slot from -128 to +376 is treated as a possible pointer. Slots that fail
    // IsValidUserPointer or whose 96 bytes cannot be read are skipped silently.
    for (int64_t o = low; o + 8 <= high; o += 8) {
        const uint64_t p = LoadAt<uint64_t>(window, static_cast<size_t>(o - low));
        uint32_t w[kObjectSize / 4];
        if (!IsValidUserPointer(p) || !reader.Read(p, w, sizeof w)) continue;
        std::string tags;
        for (size_t k = 0; k + 1 < kObjectSize / 4; ++k) {
            // Mana is matched as a full pool, current equal to maximum. The tag gives the byte
            // offset 4k in the object.
            if (mana != 0 && w[k] == mana && w[k + 1] == mana) tags += " MANA@" + std::to_string(4 * k);
            if (spiritMax != 0 && w[k] == spiritCur && w[k + 1] == spiritMax)
                tags += " SPIRIT@" + std::to_string(4 * k);
        }
        LogAndPrint("  life" + Signed(o) + " -> " + HexText(p) + " [0]=" + std::to_string(w[0]) +
                    " [1]=" + std::to_string(w[1]) + " [2]=" + std::to_string(w[2]) + tags);
    }
}

void SearchPoolLocal(IMemoryReader& reader, uint64_t life, uint32_t cur, uint32_t max, const std::string& name) {
    // Near the bottom of memory, the start falls back to kSweepStart instead of wrapping.
    const uint64_t lo = life > kPoolsLocalReach ? life - kPoolsLocalReach : kSweepStart;
    std::vector<PairHit> hits;
    std::vector<uint8_t> buffer(kLocalChunk);
    // Tests the pairs lying wholly in chunk bytes [from, to); positions step by 4 from the chunk start.
    const auto testPairs = [&](uint64_t chunk, size_t from, size_t to) {
        // Rounds `from` up to a multiple of 4. i + 8 <= to keeps both words of the pair inside the
        // readable piece.
        for (size_t i = (from + 3) & ~size_t{3}; i + 8 <= to; i += 4) {
            const uint32_t c = LoadAt<uint32_t>(buffer.data(), i), m = LoadAt<uint32_t>(buffer.data(), i + 4);
            if (!PairMatches(c, m, cur, max)) continue;
            // Hits are pushed in rising address, so an address not above the last hit has already
            // been taken from the previous chunk's overlapping tail.
            if (!hits.empty() && hits.back().address >= chunk + i) continue;  // seen in the overlap
            hits.push_back({chunk + i, c, m});
        }
    };
    // A chunk reaching past its region fails whole; its readable pages still count.
    ForEachChunkOf(kLocalSpan, kLocalChunks, [&](uint64_t offset, size_t n) {
        const uint64_t chunk = lo + offset;
        // A full read tests the whole chunk. Otherwise each readable piece the fallback reports is
        // tested on its own, and a pair spanning an unreadable gap is not seen.
        if (ReadChunk(reader, chunk, buffer.data(), n, ChunkFallback::Pages,
                      [&](size_t from, size_t length) { testPairs(chunk, from, from + length); }))
            testPairs(chunk, 0, n);
        return true;
    });
    SortByDistance(hits, life);
    LogAndPrint("[POOLS] Local\u00B12MB " + name + " hits=" + std::to_string(hits.size()));
    ShowHits(reader, hits, kLocalShown, life, name);
}

void SearchPoolFullRam(IMemoryReader& reader, uint64_t life, const std::string& name, uint32_t cur, uint32_t max) {
    LogAndPrint("[POOLS] Full-RAM " + name + " ...");
    vitals_fingerprint::ScanStats stats;
    // Asks for at most kFullRamHits (64) hits. stats receives the region and chunk counts logged
    // below.
    std::vector<PairHit> hits = vitals_fingerprint::ScanCurMaxPair(reader, cur, max, kFullRamHits, &stats);
    SortByDistance(hits, life);
    LogAndPrint("[POOLS] Full-RAM " + name + " hits=" + std::to_string(hits.size()) +
                " regions=" + std::to_string(stats.regions) + " chunk_ok=" + std::to_string(stats.chunkOk) +
                " chunk_fail=" + std::to_string(stats.chunkFail));
    ShowHits(reader, hits, kFullRamShown, life, name);
}

void ProbePools(IMemoryReader& reader, uint64_t life, uint32_t mana, uint32_t spiritCur, uint32_t spiritMax,
                uint32_t rageMax, bool fast) {
    LogAndPrint("=== PROBE-POOLS life=" + HexText(life) + " mana=" + std::to_string(mana) +
                " spirit=" + std::to_string(spiritCur) + "/" + std::to_string(spiritMax) +
                " rageMax=" + std::to_string(rageMax) + " fast=" + (fast ? "1" : "0") + " ===");
    uint32_t words[6] = {};
    // By the labels logged below, these are HP, ES and Ward, each as current/maximum. An
    // unreadable word is shown as 0.
    const uint64_t offsets[6] = {0, 4, 12, 16, 32, 36};
    for (int i = 0; i < 6; ++i)
        if (!reader.ReadValue(life + offsets[i], words[i])) words[i] = 0;
    LogAndPrint("[POOLS] Life HP=" + std::to_string(words[0]) + "/" + std::to_string(words[1]) +
                " ES=" + std::to_string(words[2]) + "/" + std::to_string(words[3]) +
                " Ward=" + std::to_string(words[4]) + "/" + std::to_string(words[5]));
    // A maximum HP other than 1 or an ES maximum of 0 prints the warning to rerun the earlier
    // scans.
    if (words[1] != 1 || words[3] == 0)
        LogAndPrint("[POOLS] Life khong con khop CI \u2014 dung scan-hp/label-registry lai");
    ProbeLifeWindow(reader, life, mana, spiritCur, spiritMax);

    // Mana is searched as a full pool (mana/mana), and rage with a current of 0.
    const Pool pools[] = {{"spirit", spiritCur, spiritMax}, {"mana", mana, mana}, {"rage", 0, rageMax}};
    for (const Pool& pool : pools)
        if (pool.max != 0) SearchPoolLocal(reader, life, pool.cur, pool.max, pool.name);
    if (fast) {
        LogAndPrint("[POOLS] Bo qua Full-RAM (--fast)");
    } else {
        for (const Pool& pool : pools)
            if (pool.max != 0) SearchPoolFullRam(reader, life, pool.name, pool.cur, pool.max);
    }
    LogAndPrint("[POOLS DONE]");
}

ProbePoolsOptions ReadProbePoolsWords(const Arguments& args) {
    ProbePoolsOptions o;
    // args[2] is the life address in hex. The optional flags start at args[3], and "--spirit" sets
    // the maximum.
    o.life = ParseHex(args[2]);
    const LenientFlag flags[] = {{.name = "--mana", .value = &o.mana},
                                 {.name = "--spirit", .value = &o.spiritMax},
                                 {.name = "--spirit-cur", .value = &o.spiritCur},
                                 {.name = "--rage", .value = &o.rageMax},
                                 {.name = "--fast", .on = &o.fast}};
    ReadLenientFlags(args, 3, flags);
    return o;
}
