#include "scan/word_search.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace {

constexpr uint32_t kSign32 = 0x80000000u;

uint32_t WordAt(const uint8_t* data, size_t i) {
    uint32_t w;
    std::memcpy(&w, data + i, sizeof w);
    return w;
}

// Appends base + step * k for every set bit k of `mask`.
inline void AppendMaskedOffsets(uint32_t mask, size_t base, size_t step, MatchBatch& out) {
    while (mask) {
        out.offsets[out.count++] = static_cast<uint32_t>(base + step * static_cast<size_t>(__builtin_ctz(mask)));
        mask &= mask - 1;
    }
}

// The plain loops finish what the vectors leave: the tail, or a stretch too short for them.
size_t EqualWordsTail(const uint8_t* data, size_t length, size_t i, uint32_t value, MatchBatch& out) {
    for (; i + 4 <= length; i += 4) {
        if (WordAt(data, i) != value) continue;
        if (out.count == kMatchBatch) return i;
        out.offsets[out.count++] = static_cast<uint32_t>(i);
    }
    return length;
}

size_t StatBlocksTail(const uint8_t* data, size_t length, size_t i, uint32_t max, MatchBatch& out) {
    for (; i + 12 <= length; i += 4) {
        if (WordAt(data, i + 4) != max || WordAt(data, i + 8) != max || WordAt(data, i) > max) continue;
        if (out.count == kMatchBatch) return i;
        out.offsets[out.count++] = static_cast<uint32_t>(i);
    }
    return length;
}

size_t FloatsTail(const uint8_t* data, size_t length, size_t i, float lowest, float highest, MatchBatch& out) {
    for (; i + 4 <= length; i += 4) {
        float f;
        std::memcpy(&f, data + i, sizeof f);
        if (!(f >= lowest && f <= highest)) continue;
        if (out.count == kMatchBatch) return i;
        out.offsets[out.count++] = static_cast<uint32_t>(i);
    }
    return length;
}

size_t QwordsTail(const uint8_t* data, size_t length, size_t i, uint64_t lo, uint64_t hi, uint32_t* offsets,
                  uint64_t* values, size_t n) {
    for (; i + 8 <= length; i += 8) {
        uint64_t v;
        std::memcpy(&v, data + i, sizeof v);
        if (v < lo || v >= hi) continue;
        offsets[n] = static_cast<uint32_t>(i);
        values[n++] = v;
    }
    return n;
}

size_t QwordsAmongTail(const uint8_t* data, size_t length, size_t i, const uint64_t* lo, const uint64_t* hi,
                       size_t windows, uint64_t floor) {
    size_t n = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t v;
        std::memcpy(&v, data + i, sizeof v);
        uint64_t end = 0;
        for (size_t k = 0; k < windows; ++k) end = lo[k] <= v ? hi[k] : end;
        n += v >= floor && v < end;
    }
    return n;
}

size_t QwordsAmongPlain(const uint8_t* data, size_t length, const uint64_t* lo, const uint64_t* hi, size_t windows,
                        uint64_t floor) {
    return QwordsAmongTail(data, length, 0, lo, hi, windows, floor);
}

// The mask bits of the words from `i` on, one mask word at a time; `any` collects them.
bool EqualWordMaskTail(const uint8_t* data, size_t length, size_t i, uint32_t value, uint64_t* mask, uint64_t any) {
    for (; i + 4 <= length; i += 256) {
        uint64_t bits = 0;
        for (size_t k = 0; k < 64 && i + 4 * k + 4 <= length; ++k)
            bits |= uint64_t{WordAt(data, i + 4 * k) == value} << k;
        mask[i / 256] = bits;
        any |= bits;
    }
    return any != 0;
}

// ---------------------------------------------------------------- SSE2 (every x86-64 CPU)

inline __m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline uint32_t Mask32x4(__m128i m) { return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(m))); }

size_t EqualWordsSse2(const uint8_t* data, size_t length, size_t i, uint32_t value, MatchBatch& out) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    for (; i + 64 <= length; i += 64) {
        if (out.count + 16 > kMatchBatch) return i;
        const __m128i a = _mm_cmpeq_epi32(Load128(data + i), v);
        const __m128i b = _mm_cmpeq_epi32(Load128(data + i + 16), v);
        const __m128i c = _mm_cmpeq_epi32(Load128(data + i + 32), v);
        const __m128i d = _mm_cmpeq_epi32(Load128(data + i + 48), v);
        if (!_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))) continue;
        AppendMaskedOffsets(Mask32x4(a) | Mask32x4(b) << 4 | Mask32x4(c) << 8 | Mask32x4(d) << 12, i, 4, out);
    }
    return EqualWordsTail(data, length, i, value, out);
}

bool EqualWordMaskSse2(const uint8_t* data, size_t length, uint32_t value, uint64_t* mask) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 256 <= length; i += 256) {
        uint64_t bits = 0;
        for (size_t k = 0; k < 16; ++k)
            bits |= uint64_t{Mask32x4(_mm_cmpeq_epi32(Load128(data + i + 16 * k), v))} << (4 * k);
        mask[i / 256] = bits;
        any |= bits;
    }
    return EqualWordMaskTail(data, length, i, value, mask, any);
}

size_t StatBlocksSse2(const uint8_t* data, size_t length, size_t i, uint32_t max, MatchBatch& out) {
    const __m128i m = _mm_set1_epi32(static_cast<int>(max));
    const __m128i sign = _mm_set1_epi32(static_cast<int>(kSign32));
    const __m128i mSigned = _mm_xor_si128(m, sign);
    // Blocks starting at i..i+12 need the words up to i+24.
    for (; i + 24 <= length; i += 16) {
        if (out.count + 4 > kMatchBatch) return i;
        const __m128i second = _mm_cmpeq_epi32(Load128(data + i + 4), m);
        const __m128i third = _mm_cmpeq_epi32(Load128(data + i + 8), m);
        const __m128i both = _mm_and_si128(second, third);
        if (!_mm_movemask_epi8(both)) continue;
        // first <= max, unsigned: not (first > max) with the sign bits flipped.
        const __m128i above = _mm_cmpgt_epi32(_mm_xor_si128(Load128(data + i), sign), mSigned);
        AppendMaskedOffsets(Mask32x4(_mm_andnot_si128(above, both)), i, 4, out);
    }
    return StatBlocksTail(data, length, i, max, out);
}

size_t FloatsSse2(const uint8_t* data, size_t length, size_t i, float lowest, float highest, MatchBatch& out) {
    const __m128 lo = _mm_set1_ps(lowest);
    const __m128 hi = _mm_set1_ps(highest);
    for (; i + 32 <= length; i += 32) {
        if (out.count + 8 > kMatchBatch) return i;
        const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(data + i));
        const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(data + i + 16));
        // Ordered compares: NaN fails both, as in the plain test.
        const __m128 inA = _mm_and_ps(_mm_cmpge_ps(a, lo), _mm_cmple_ps(a, hi));
        const __m128 inB = _mm_and_ps(_mm_cmpge_ps(b, lo), _mm_cmple_ps(b, hi));
        const auto mask = static_cast<uint32_t>(_mm_movemask_ps(inA) | _mm_movemask_ps(inB) << 4);
        if (mask) AppendMaskedOffsets(mask, i, 4, out);
    }
    return FloatsTail(data, length, i, lowest, highest, out);
}

// x < n for unsigned 64-bit lanes, from 32-bit compares (SSE2 has no 64-bit one); the
// answer is in the sign bit of each lane.
inline __m128i Below64(__m128i x, __m128i n) {
    const __m128i sign = _mm_set1_epi32(static_cast<int>(kSign32));
    const __m128i xs = _mm_xor_si128(x, sign);
    const __m128i ns = _mm_xor_si128(n, sign);
    const __m128i gt = _mm_cmpgt_epi32(ns, xs);
    const __m128i eq = _mm_cmpeq_epi32(ns, xs);
    // High halves decide unless equal; then the low halves (moved up into the high half).
    return _mm_or_si128(gt, _mm_and_si128(eq, _mm_slli_epi64(gt, 32)));
}

size_t QwordsSse2(const uint8_t* data, size_t length, uint64_t lo, uint64_t hi, uint32_t* offsets, uint64_t* values) {
    if (lo >= hi) return 0;
    const __m128i base = _mm_set1_epi64x(static_cast<long long>(lo));
    const __m128i span = _mm_set1_epi64x(static_cast<long long>(hi - lo));
    size_t n = 0, i = 0;
    for (; i + 32 <= length; i += 32) {
        const __m128i a = Below64(_mm_sub_epi64(Load128(data + i), base), span);
        const __m128i b = Below64(_mm_sub_epi64(Load128(data + i + 16), base), span);
        auto mask =
            static_cast<uint32_t>(_mm_movemask_pd(_mm_castsi128_pd(a)) | _mm_movemask_pd(_mm_castsi128_pd(b)) << 2);
        for (; mask; mask &= mask - 1) {
            const size_t at = i + 8 * static_cast<size_t>(__builtin_ctz(mask));
            offsets[n] = static_cast<uint32_t>(at);
            std::memcpy(&values[n++], data + at, sizeof(uint64_t));
        }
    }
    return QwordsTail(data, length, i, lo, hi, offsets, values, n);
}

// ---------------------------------------------------------------- AVX2 (chosen at run time)

#define OSTRAKE_AVX2 __attribute__((target("avx2")))

OSTRAKE_AVX2 inline __m256i Load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
OSTRAKE_AVX2 inline uint32_t Mask32x8(__m256i m) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
}

OSTRAKE_AVX2 size_t EqualWordsAvx2(const uint8_t* data, size_t length, size_t i, uint32_t value, MatchBatch& out) {
    const __m256i v = _mm256_set1_epi32(static_cast<int>(value));
    for (; i + 128 <= length; i += 128) {
        if (out.count + 32 > kMatchBatch) return i;
        const __m256i a = _mm256_cmpeq_epi32(Load256(data + i), v);
        const __m256i b = _mm256_cmpeq_epi32(Load256(data + i + 32), v);
        const __m256i c = _mm256_cmpeq_epi32(Load256(data + i + 64), v);
        const __m256i d = _mm256_cmpeq_epi32(Load256(data + i + 96), v);
        if (_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)), _mm256_set1_epi32(-1)))
            continue;
        AppendMaskedOffsets(Mask32x8(a) | Mask32x8(b) << 8 | Mask32x8(c) << 16 | Mask32x8(d) << 24, i, 4, out);
    }
    return EqualWordsSse2(data, length, i, value, out);
}

OSTRAKE_AVX2 bool EqualWordMaskAvx2(const uint8_t* data, size_t length, uint32_t value, uint64_t* mask) {
    const __m256i v = _mm256_set1_epi32(static_cast<int>(value));
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 256 <= length; i += 256) {
        uint64_t bits = 0;
        for (size_t k = 0; k < 8; ++k)
            bits |= uint64_t{Mask32x8(_mm256_cmpeq_epi32(Load256(data + i + 32 * k), v))} << (8 * k);
        mask[i / 256] = bits;
        any |= bits;
    }
    return EqualWordMaskTail(data, length, i, value, mask, any);
}

OSTRAKE_AVX2 size_t StatBlocksAvx2(const uint8_t* data, size_t length, size_t i, uint32_t max, MatchBatch& out) {
    const __m256i m = _mm256_set1_epi32(static_cast<int>(max));
    // Blocks starting at i..i+124 need the words up to i+136; a stretch without the maximum
    // in its second words is passed over after one compare per 32 bytes.
    for (; i + 136 <= length; i += 128) {
        if (out.count + 32 > kMatchBatch) return i;
        __m256i second[4];
        __m256i any = _mm256_setzero_si256();
        for (unsigned j = 0; j < 4; ++j) {
            second[j] = _mm256_cmpeq_epi32(Load256(data + i + 32 * j + 4), m);
            any = _mm256_or_si256(any, second[j]);
        }
        if (_mm256_testz_si256(any, any)) continue;
        for (unsigned j = 0; j < 4; ++j) {
            const size_t at = i + 32 * j;
            const __m256i both = _mm256_and_si256(second[j], _mm256_cmpeq_epi32(Load256(data + at + 8), m));
            // first <= max, unsigned: max(first, max) == max.
            const __m256i notAbove = _mm256_cmpeq_epi32(_mm256_max_epu32(Load256(data + at), m), m);
            const uint32_t mask = Mask32x8(_mm256_and_si256(both, notAbove));
            if (mask) AppendMaskedOffsets(mask, at, 4, out);
        }
    }
    return StatBlocksSse2(data, length, i, max, out);
}

OSTRAKE_AVX2 size_t FloatsAvx2(const uint8_t* data, size_t length, size_t i, float lowest, float highest,
                               MatchBatch& out) {
    const __m256 lo = _mm256_set1_ps(lowest);
    const __m256 hi = _mm256_set1_ps(highest);
    for (; i + 64 <= length; i += 64) {
        if (out.count + 16 > kMatchBatch) return i;
        const __m256 a = _mm256_loadu_ps(reinterpret_cast<const float*>(data + i));
        const __m256 b = _mm256_loadu_ps(reinterpret_cast<const float*>(data + i + 32));
        const __m256 inA = _mm256_and_ps(_mm256_cmp_ps(a, lo, _CMP_GE_OQ), _mm256_cmp_ps(a, hi, _CMP_LE_OQ));
        const __m256 inB = _mm256_and_ps(_mm256_cmp_ps(b, lo, _CMP_GE_OQ), _mm256_cmp_ps(b, hi, _CMP_LE_OQ));
        const auto mask = static_cast<uint32_t>(_mm256_movemask_ps(inA) | _mm256_movemask_ps(inB) << 8);
        if (mask) AppendMaskedOffsets(mask, i, 4, out);
    }
    return FloatsSse2(data, length, i, lowest, highest, out);
}

// For each 4-bit mask of qword lanes: the 32-bit lanes that move the chosen qwords to the
// front in order, and the bytes that do the same with four 32-bit offsets.
struct CompressTables {
    uint32_t qwordLanes[16][8] = {};
    uint8_t offsetBytes[16][16] = {};
};

constexpr CompressTables MakeCompressTables() {
    CompressTables t;
    for (unsigned m = 0; m < 16; ++m) {
        unsigned n = 0;
        for (unsigned b = 0; b < 4; ++b) {
            if (!(m >> b & 1)) continue;
            t.qwordLanes[m][2 * n] = 2 * b;
            t.qwordLanes[m][2 * n + 1] = 2 * b + 1;
            for (unsigned k = 0; k < 4; ++k) t.offsetBytes[m][4 * n + k] = static_cast<uint8_t>(4 * b + k);
            ++n;
        }
        for (unsigned k = 4 * n; k < 16; ++k) t.offsetBytes[m][k] = 0x80;
    }
    return t;
}

constexpr CompressTables kCompress = MakeCompressTables();

// Matches are stored without a branch per match: every vector stores its compressed lanes
// and the count moves on by their number. Blocks of 256 bytes without a match are skipped.
OSTRAKE_AVX2 size_t QwordsAvx2(const uint8_t* data, size_t length, uint64_t lo, uint64_t hi, uint32_t* offsets,
                               uint64_t* values) {
    if (lo >= hi) return 0;
    const __m256i base = _mm256_set1_epi64x(static_cast<long long>(lo));
    const __m256i sign = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ull));
    // x < n unsigned == (n ^ sign) > (x ^ sign) signed.
    const __m256i spanSigned = _mm256_set1_epi64x(static_cast<long long>((hi - lo) ^ 0x8000000000000000ull));
    const __m128i steps = _mm_setr_epi32(0, 8, 16, 24);
    size_t n = 0, i = 0;
    for (; i + 256 <= length; i += 256) {
        __m256i v[8];
        uint32_t masks = 0;
        for (unsigned j = 0; j < 8; ++j) {
            v[j] = Load256(data + i + 32 * j);
            const __m256i in = _mm256_cmpgt_epi64(spanSigned, _mm256_xor_si256(_mm256_sub_epi64(v[j], base), sign));
            masks |= static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(in))) << (4 * j);
        }
        if (!masks) continue;
        for (unsigned j = 0; j < 8; ++j) {
            const unsigned m = masks >> (4 * j) & 15;
            const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kCompress.qwordLanes[m]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + n), _mm256_permutevar8x32_epi32(v[j], lanes));
            const __m128i at = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(i + 32 * j)), steps);
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCompress.offsetBytes[m]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(offsets + n), _mm_shuffle_epi8(at, bytes));
            n += static_cast<size_t>(__builtin_popcount(m));
        }
    }
    return QwordsTail(data, length, i, lo, hi, offsets, values, n);
}

#undef OSTRAKE_AVX2

// ---------------------------------------------------------------- AVX-512 (chosen at run time)

#define OSTRAKE_AVX512 __attribute__((target("avx2,avx512f,avx512vl")))

// Loads 32 qwords and marks those in [base, base + span); false when none is.
OSTRAKE_AVX512 inline bool LoadInBound(const uint8_t* data, __m512i base, __m512i span, __m512i* v, __mmask8* in) {
    for (unsigned j = 0; j < 4; ++j) {
        v[j] = _mm512_loadu_si512(data + 64 * j);
        in[j] = _mm512_cmplt_epu64_mask(_mm512_sub_epi64(v[j], base), span);
    }
    return (in[0] | in[1] | in[2] | in[3]) != 0;
}

// Eight qwords per compare; the matches are packed with the compress instructions.
OSTRAKE_AVX512 size_t QwordsAvx512(const uint8_t* data, size_t length, uint64_t lo, uint64_t hi, uint32_t* offsets,
                                   uint64_t* values) {
    if (lo >= hi) return 0;
    const __m512i base = _mm512_set1_epi64(static_cast<long long>(lo));
    const __m512i span = _mm512_set1_epi64(static_cast<long long>(hi - lo));
    const __m256i steps = _mm256_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56);
    size_t n = 0, i = 0;
    for (; i + 256 <= length; i += 256) {
        __m512i v[4];
        __mmask8 in[4];
        if (!LoadInBound(data + i, base, span, v, in)) continue;
        for (unsigned j = 0; j < 4; ++j) {
            _mm512_storeu_si512(values + n, _mm512_maskz_compress_epi64(in[j], v[j]));
            const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(i + 64 * j)), steps);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(offsets + n), _mm256_maskz_compress_epi32(in[j], at));
            n += static_cast<size_t>(__builtin_popcount(in[j]));
        }
    }
    return QwordsTail(data, length, i, lo, hi, offsets, values, n);
}

// The bound test first, 32 qwords at a time, as the range search does: most of memory lies
// outside a few narrow windows. Then each window whose lo is not above a lane's value sets
// that lane's end, the last one winning, as the scalar rule does.
OSTRAKE_AVX512 size_t QwordsAmongAvx512(const uint8_t* data, size_t length, const uint64_t* lo, const uint64_t* hi,
                                        size_t windows, uint64_t floor) {
    if (windows == 0) return 0;
    __m512i los[kCountedWindows], his[kCountedWindows];
    uint64_t top = 0;
    for (size_t k = 0; k < windows; ++k) {
        los[k] = _mm512_set1_epi64(static_cast<long long>(lo[k]));
        his[k] = _mm512_set1_epi64(static_cast<long long>(hi[k]));
        top = std::max(top, hi[k]);
    }
    // Every value inside lies in [bottom, top): the lowest lo (the first) or the floor.
    const uint64_t bottom = std::max(floor, lo[0]);
    if (bottom >= top) return 0;
    const __m512i base = _mm512_set1_epi64(static_cast<long long>(bottom));
    const __m512i span = _mm512_set1_epi64(static_cast<long long>(top - bottom));
    size_t n = 0, i = 0;
    for (; i + 256 <= length; i += 256) {
        __m512i v[4];
        __mmask8 in[4];
        if (!LoadInBound(data + i, base, span, v, in)) continue;
        for (unsigned j = 0; j < 4; ++j) {
            __m512i end = _mm512_setzero_si512();
            for (size_t k = 0; k < windows; ++k)
                end = _mm512_mask_mov_epi64(end, _mm512_cmpge_epu64_mask(v[j], los[k]), his[k]);
            n += static_cast<size_t>(__builtin_popcount(in[j] & _mm512_cmplt_epu64_mask(v[j], end)));
        }
    }
    return n + QwordsAmongTail(data, length, i, lo, hi, windows, floor);
}

// The offsets i + 4k of the lanes set in `in`, packed at the end of the batch (a whole
// vector is stored: the callers keep room for it). Compressing into a register and
// storing it is much faster on some CPUs than the compressing store.
OSTRAKE_AVX512 inline void AppendPackedOffsets(__mmask16 in, size_t i, MatchBatch& out) {
    const __m512i steps = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60);
    const __m512i at = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(i)), steps);
    _mm512_storeu_si512(out.offsets + out.count, _mm512_maskz_compress_epi32(in, at));
    out.count += static_cast<size_t>(__builtin_popcount(in));
}

OSTRAKE_AVX512 size_t FloatsAvx512(const uint8_t* data, size_t length, size_t i, float lowest, float highest,
                                   MatchBatch& out) {
    const __m512 lo = _mm512_set1_ps(lowest);
    const __m512 hi = _mm512_set1_ps(highest);
    for (; i + 256 <= length; i += 256) {
        if (out.count + 64 > kMatchBatch) return i;
        __mmask16 in[4];
        for (unsigned j = 0; j < 4; ++j) {
            const __m512 x = _mm512_loadu_ps(data + i + 64 * j);
            in[j] = _mm512_mask_cmp_ps_mask(_mm512_cmp_ps_mask(x, lo, _CMP_GE_OQ), x, hi, _CMP_LE_OQ);
        }
        if (!(in[0] | in[1] | in[2] | in[3])) continue;
        for (unsigned j = 0; j < 4; ++j) AppendPackedOffsets(in[j], i + 64 * j, out);
    }
    return FloatsAvx2(data, length, i, lowest, highest, out);
}

#undef OSTRAKE_AVX512

constexpr WordSearch kSse2{EqualWordsSse2, EqualWordMaskSse2, StatBlocksSse2, FloatsSse2, QwordsSse2, QwordsAmongPlain};
constexpr WordSearch kAvx2{EqualWordsAvx2, EqualWordMaskAvx2, StatBlocksAvx2, FloatsAvx2, QwordsAvx2, QwordsAmongPlain};
// Where AVX-512 gains over AVX2 (packing many matches), it takes over; the rest stays AVX2,
// which measured as fast or faster where matches are rare.
constexpr WordSearch kAvx512{EqualWordsAvx2, EqualWordMaskAvx2, StatBlocksAvx2,
                             FloatsAvx512,   QwordsAvx512,      QwordsAmongAvx512};

}  // namespace

bool CpuHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

bool CpuHasAvx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        return CpuHasAvx2() && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0;
    }();
    return has;
}

const WordSearch& WordSearchFor(SimdLevel level) {
    return level == SimdLevel::Avx512 ? kAvx512 : level == SimdLevel::Avx2 ? kAvx2 : kSse2;
}

const WordSearch& BestWordSearch() {
    static const WordSearch& best = CpuHasAvx512() ? kAvx512 : CpuHasAvx2() ? kAvx2 : kSse2;
    return best;
}
