/*
 * Cuts the shortest byte signature around an instruction that references a cell, such that the
 * signature matches only once in a module image. MovingBytes marks call and jump targets and other
 * displacements as wildcards, and PatternOf turns a window of the image into a pattern.
 * MatchesInImage and Agreement find the other places where the instruction alone matches and how
 * far each keeps agreeing on either side. CutAround then picks the shortest window that outgrows
 * them all. LocateSignature and CheckSignature scan live memory to confirm that the text matches
 * once and resolves to the same cell.
 */
#include "labels/signature_cutter.h"

#include <algorithm>

#include "core/hex.h"

namespace {

struct Window {
    uint64_t start = 0, end = 0;  // module-relative, [start, end)
};

// How many bytes next to a candidate agree with the reference's, stepping `direction`
// from the core's edge, up to `limit`; a moving byte agrees with anything.
uint64_t Agreement(const ModuleImage& image, const std::vector<bool>& moving, uint64_t lo, uint64_t candidateEdge,
                   uint64_t referenceEdge, int direction, uint64_t limit) {
    const uint64_t size = image.bytes.size();
    uint64_t n = 0;
    while (n < limit) {
        // n counts bytes outward from the edge: downward from the byte just left of it, or upward
        // from the edge itself. The candidate and the reference are compared at the same distance.
        const uint64_t c = direction < 0 ? candidateEdge - n - 1 : candidateEdge + n;
        const uint64_t r = direction < 0 ? referenceEdge - n - 1 : referenceEdge + n;
        // Stops at the image's start or end before c would wrap or overrun. The limit the caller
        // passes keeps r inside [lo, hi), so moving[r - lo] stays in range.
        if ((direction < 0 && candidateEdge < n + 1) || c >= size) break;
        // Wildcards are taken from the reference's positions: where the reference's byte moves,
        // any candidate byte counts as agreeing.
        if (!moving[r - lo] && image.bytes[c] != image.bytes[r]) break;
        ++n;
    }
    return n;
}

BytePattern PatternOf(const ModuleImage& image, const std::vector<bool>& moving, uint64_t lo, Window w) {
    BytePattern pattern;
    for (uint64_t i = w.start; i < w.end; ++i) {
        // i must lie in [lo, lo + moving.size()), the range MovingBytes was run over.
        const bool wildcard = moving[i - lo];
        pattern.bytes.push_back(wildcard ? 0 : image.bytes[i]);
        pattern.wildcard.push_back(wildcard);
    }
    return pattern;
}

// Every place of the image the pattern matches, ascending.
std::vector<uint64_t> MatchesInImage(const ModuleImage& image, const BytePattern& pattern) {
    std::vector<uint64_t> found;
    const uint8_t* data = image.bytes.data();
    const size_t size = image.bytes.size();
    // Each search resumes one byte past the last hit, so overlapping matches are all found; for
    // example, "AA AA" in AA AA AA gives 0 and 1.
    for (size_t at = 0; at < size;) {
        const int64_t hit = FindPattern(data + at, size - at, pattern);
        if (hit < 0) break;
        found.push_back(at + static_cast<uint64_t>(hit));
        at += static_cast<size_t>(hit) + 1;
    }
    return found;
}

}  // namespace

std::string FormatPattern(const BytePattern& pattern) {
    std::string text;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (i != 0) text += ' ';
        text += pattern.wildcard[i] ? "?" : HexPadded(pattern.bytes[i], 2);
    }
    return text;
}

std::vector<bool> MovingBytes(const ModuleImage& image, uint64_t from, uint64_t to, const CellReference& reference) {
    std::vector<bool> moving(to - from, false);
    // Bytes from the instruction's start up to its displacement stay fixed, since they are what
    // the signature matches on. Its own displacement is marked as moving even though the scan
    // below skips it.
    const uint64_t ownStart = reference.instruction - image.base;
    const uint64_t ownDisplacement = reference.displacement - image.base;
    const auto mark = [&](uint64_t begin, uint64_t end) {
        for (uint64_t i = begin; i < end && i < to; ++i)
            if (i >= from && (i < ownStart || i >= ownDisplacement)) moving[i - from] = true;
    };
    mark(ownDisplacement, ownDisplacement + 4);
    const uint8_t* bytes = image.bytes.data();
    for (uint64_t i = from; i < to;) {
        // Jumps over the referencing instruction through the end of its displacement, so its bytes
        // are never read as the start of another instruction.
        if (i >= ownStart && i < ownDisplacement + 4) {
            i = ownDisplacement + 4;
            continue;
        }
        // E8 and E9 (call and jmp rel32) are followed by a 32-bit relative target, and those 4
        // bytes become wildcards. The scan does not decode instructions, so an E8 or E9 byte
        // inside other data also marks the four bytes after it.
        if ((bytes[i] == 0xE8 || bytes[i] == 0xE9) && i + 5 <= to) {
            mark(i + 1, i + 5);
            i += 5;
        } else if (const size_t at = SubsetDisplacementAt(bytes + i, to - i); at != 0) {
            mark(i + at, i + at + 4);
            i += at + 4;
        } else {
            ++i;
        }
    }
    return moving;
}

bool CutAround(const ModuleImage& image, const CellReference& reference, CutSignature& out) {
    const uint64_t size = image.bytes.size();
    const uint64_t start = reference.instruction - image.base;
    const uint64_t end = reference.displacement - image.base + 4;
    // Refused when the displacement ends past the image, or when the instruction alone already
    // reaches kMaxSignatureBytes.
    if (end > size || end - start >= kMaxSignatureBytes) return false;
    // Allows up to kMaxSignatureLead bytes before the instruction, clamped at the image start. The
    // right bound is kMaxSignatureBytes past the start, clamped at the image end.
    const uint64_t lo = start - std::min<uint64_t>(start, kMaxSignatureLead);
    const uint64_t hi = std::min<uint64_t>(size, start + kMaxSignatureBytes);
    const std::vector<bool> moving = MovingBytes(image, lo, hi, reference);

    // Each other match of the instruction alone, with how far it keeps agreeing on either
    // side: a window [start - a, end + b) still matches it while both reach that far.
    struct Rival {
        uint64_t left = 0, right = 0;
    };
    std::vector<Rival> rivals;
    for (const uint64_t at : MatchesInImage(image, PatternOf(image, moving, lo, {start, end}))) {
        if (at == start) continue;
        // `left` is measured outward from the rival's start, and `right` from its end, which is at
        // plus the instruction's length.
        rivals.push_back({Agreement(image, moving, lo, at, start, -1, start - lo),
                          Agreement(image, moving, lo, at + (end - start), end, +1, hi - end)});
    }
    bool found = false;
    Window best;
    // For each lead length a, any rival that agrees over all a bytes on the left must be beaten on
    // the right, so b is one more than the longest such right agreement. For rivals {2,5} and
    // {0,9}: a=0 gives b=10, a=1 gives b=6 and a=3 gives b=0. The shortest window that fits wins,
    // and ties keep the smaller a.
    for (uint64_t a = 0; a <= start - lo; ++a) {
        uint64_t b = 0;
        for (const Rival& rival : rivals)
            if (rival.left >= a) b = std::max(b, rival.right + 1);
        const Window w{start - a, end + b};
        if (w.end > hi || w.end - w.start > kMaxSignatureBytes) continue;
        if (!found || w.end - w.start < best.end - best.start) best = w;
        found = true;
    }
    if (!found) return false;
    out.pattern = FormatPattern(PatternOf(image, moving, lo, best));
    // This is the displacement's position inside the chosen window; for example, a 3-byte lead
    // adds 3 to the displacement's distance from the instruction start.
    out.ripOffset = reference.displacement - image.base - best.start;
    out.match = image.base + best.start;
    return true;
}

SignatureHits LocateSignature(IMemoryReader& reader, const ModuleInfo& module, const std::string& text,
                              uint64_t ripOffset) {
    SignatureHits hits;
    const BytePattern pattern = ParsePattern(text);
    hits.parsed = pattern.IsValid();
    if (!hits.parsed) return hits;
    hits.matches = ScanModule(reader, module, pattern, kModuleScanChunk, 2);
    // The cell is resolved from the first match only; the other matches stay in `matches`, so
    // callers can tell a unique signature from an ambiguous one.
    if (!hits.matches.empty()) hits.cell = ResolveRipRelative(reader, hits.matches.front(), ripOffset);
    return hits;
}

bool CheckSignature(IMemoryReader& reader, const ModuleInfo& module, const CutSignature& signature, uint64_t cell) {
    // The text must survive a parse-and-format round trip unchanged, so only patterns in
    // FormatPattern's exact spacing and digit form pass.
    if (FormatPattern(ParsePattern(signature.pattern)) != signature.pattern) return false;
    const SignatureHits hits = LocateSignature(reader, module, signature.pattern, signature.ripOffset);
    // Passes only when the live scan finds exactly one match, at the address the cut recorded, and
    // that match resolves to the expected cell.
    return hits.parsed && hits.matches == std::vector<uint64_t>{signature.match} && hits.cell == cell;
}
