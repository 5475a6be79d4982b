"""The self-test's own searches, written apart from Ostrake's, that confirm the target's
truth over all of its memory: every static chain to the life component, every signature
match, the terrain below an address, and the PE identity of the target's file. The
end-to-end tests take these from the truth and never search again."""

import bisect
import re
import struct
from array import array
from operator import itemgetter

from selfcheck_memory import ZERO_PAGE

PATTERNS = {
    "InGameStateBase": "48 8B 05 ? ? ? ? 48 8B 40 38 48 8B 88 ? ? ? ? 48 85 C9 74",
    "AreaExploration": "48 8B 05 ? ? ? ? 48 8B 40 38 48 8B 88 ? ? ? ? 48 85 C9 74",
    "VolumetricFog": "48 8B 0D ? ? ? ? F3 0F 11 05 ? ? ? ? 48 85 C9 74 ? E8",
    "EntityListRoot": "48 8B 0D ? ? ? ? E8 ? ? ? ? 48 8B F8 48 85 C0 74 ? 48 8B 58 08",
}
REGION_LIMIT = 512 << 20


def h(text):
    return int(text, 16)


def pattern_regex(text):
    parts = [b"." if t == "?" else re.escape(bytes([int(t, 16)])) for t in text.split()]
    return re.compile(b"".join(parts), re.DOTALL)


def module_ranges(mem, truth):
    base, size = h(truth["module"]["base"]), h(truth["module"]["size"])
    for start, end, perms, _ in mem.maps():
        lo, hi = max(start, base), min(end, base + size)
        if lo < hi and "r" in perms:
            yield lo, hi


def signature_matches(mem, truth):
    """Every match of each pattern in the readable parts of the module, ascending."""
    found = {name: [] for name in PATTERNS}
    for lo, hi in module_ranges(mem, truth):
        data = mem.read(lo, hi - lo)
        for name, text in PATTERNS.items():
            found[name] += [lo + m.start() for m in pattern_regex(text).finditer(data)]
    return {name: sorted(matches) for name, matches in found.items()}


def in_regions(regions):
    """A test for "v points into one of the readable regions"."""
    maps = [(s, e) for s, e, perms, _ in regions if "r" in perms]
    starts = [s for s, _ in maps]

    def inside(v):
        k = bisect.bisect_right(starts, v) - 1
        return k >= 0 and v < maps[k][1]
    inside.bounds = maps[0][0], maps[-1][1]
    return inside


def terrain_candidate(mem, head):
    """The terrain test as described for the reader: a (w, h) pair and a grid pointer in the
    256 bytes `head` read at the candidate."""
    for i in range(0, 252, 4):
        w, hh = struct.unpack_from("<II", head, i)
        if not (60 <= w <= 3500 and 60 <= hh <= 3500):
            continue
        for j in range(0, 256, 8):
            grid = struct.unpack_from("<Q", head, j)[0]
            try:
                cells = mem.read(grid, w * hh)
            except (OSError, OverflowError, ValueError):
                continue
            share = 1 - cells.count(0) / len(cells)
            if 0.08 <= share <= 0.92:
                return (w, hh, grid, len(cells) - cells.count(0))
    return None


def first_terrain(mem, probe, inside):
    """(cell, header, (w, h, grid, walkable)) of the first terrain candidate pointed at from
    the 64 KiB below `probe`, or None."""
    # Pointers outside every readable region (`inside` says) cannot be read: ask for the others only.
    low = probe - 0x10000
    cells = [(low + 8 * i, ptr) for i, ptr in enumerate(array("Q", mem.read(low, 0x10000)))
             if ptr > 0x10000 and inside(ptr)]
    heads = mem.read_many([(ptr, 256) for _, ptr in cells])
    for (cell, ptr), head in zip(cells, heads):
        found = head and terrain_candidate(mem, head)
        if found:
            return cell, ptr, found
    return None


def pointer_index(mem):
    """(value, cell) of every qword in writable memory that points into a mapping."""
    regions = mem.maps()
    inside = in_regions(regions)
    pairs = []
    writable = [(s, e) for s, e, perms, _ in regions if "rw" in perms and e - s <= REGION_LIMIT]
    lo, hi = inside.bounds
    for start, data in mem.blocks(writable):
        for page in range(0, len(data), 4096):
            chunk = data[page:page + 4096]
            if chunk == ZERO_PAGE:
                continue
            for i, v in enumerate(array("Q", chunk)):
                if lo <= v < hi and inside(v):
                    pairs.append((v, start + page + 8 * i))
    # Cells were met in ascending order: a stable sort by value alone gives (value, cell) order.
    pairs.sort(key=itemgetter(0))
    return pairs


def static_chains(mem, t, index, max_links=5, max_offset=0x10000):
    """Every route from a cell inside the module to L, searched backwards through all writable memory."""
    base, size, L = h(t["module"]["base"]), h(t["module"]["size"]), h(t["life"]["addr"])
    values = list(map(itemgetter(0), index))
    found, frontier = set(), {L: [()]}
    for _ in range(max_links):
        nxt = {}
        for target, tails in frontier.items():
            k = bisect.bisect_left(values, target - max_offset)
            while k < len(values) and values[k] <= target:
                v, cell = index[k]
                k += 1
                for tail in tails:
                    route = (target - v,) + tail
                    if base <= cell < base + size:
                        found.add((cell - base, route))
                    else:
                        nxt.setdefault(cell, []).append(route)
        if sum(len(x) for x in nxt.values()) > 50000:
            raise RuntimeError("chain search too wide")
        frontier = nxt
    return found


def pe_identity(path):
    """Build id and section-layout hash read from the file: the COFF TimeDateStamp, and
    FNV-1a over the section count, SizeOfImage and each section's name, VirtualAddress,
    VirtualSize, SizeOfRawData and Characteristics."""
    with open(path, "rb") as f:
        data = f.read(0x10000)
    nt = struct.unpack_from("<I", data, 0x3C)[0]
    count, stamp = struct.unpack_from("<HI", data, nt + 6)
    optional_size = struct.unpack_from("<H", data, nt + 20)[0]
    image_size = struct.unpack_from("<I", data, nt + 24 + 56)[0]
    fields = struct.pack("<HI", count, image_size)
    table = nt + 24 + optional_size
    for i in range(count):
        at = table + 40 * i
        name = data[at:at + 8].split(b"\0")[0]
        virtual_size, rva, raw_size = struct.unpack_from("<III", data, at + 8)
        flags = struct.unpack_from("<I", data, at + 36)[0]
        fields += name + struct.pack("<IIII", rva, virtual_size, raw_size, flags)
    value = 0xCBF29CE484222325
    for byte in fields:
        value = ((value ^ byte) * 0x100000001B3) % (1 << 64)
    return "%08X" % stamp, value


def vtable_cells(mem, vtables):
    """Every 8-byte-aligned cell of readable memory holding one of the values, per value,
    ascending."""
    regions = [(s, e) for s, e, perms, _ in mem.maps() if "r" in perms and e - s <= REGION_LIMIT]
    patterns = {v: struct.pack("<Q", v) for v in vtables}
    found = {v: [] for v in vtables}
    for start, data in mem.blocks(regions):
        for v, pattern in patterns.items():
            at = data.find(pattern)
            while at >= 0:
                if (start + at) % 8 == 0:
                    found[v].append(start + at)
                at = data.find(pattern, at + 1)
    return {v: sorted(cells) for v, cells in found.items()}
