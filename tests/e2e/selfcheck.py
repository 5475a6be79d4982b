"""The practice target's self-test: every part of its truth line confirmed in its memory,
read through /proc or (with --reader) through Ostrake's own reader, and what the truth
lists checked to be all there is with searches of the self-test's own.

    python3 tests/e2e/practice.py <target> [prefix] [--reader <memory_server>]
"""

import argparse
import struct

from practice import start_target
from selfcheck_memory import MEM_COMMIT, MEM_IMAGE, MEM_PRIVATE, PAGE_WRITABLE, ReaderMemory, memory_for
from selfcheck_search import PATTERNS, first_terrain, h, in_regions, pe_identity, pointer_index, \
    signature_matches, static_chains, vtable_cells

# The reader's fixed roots, as Ostrake's README lists them: the target must lay out these.
ROOT_RVAS = (0x45CCA20, 0x45CCA28, 0x45CCA30, 0x45CFEF8, 0x45D3280, 0x45D3288, 0x45D3290, 0x4715740)


class Problems(list):
    def expect(self, ok, what):
        if not ok:
            self.append(what)
        return ok


def check_module(mem, target, p):
    t = target.last
    base, size = h(t["module"]["base"]), h(t["module"]["size"])
    p.expect(size > 0x4715748, "image too small for the root RVAs")
    if target.wine:
        p.expect(mem.read(base, 2) == b"MZ", "no MZ header at module base")
        nt = base + mem.u32(base + 0x3C)
        p.expect(mem.u32(nt + 0x18 + 0x38) == size, "SizeOfImage differs from module.size")
        build_id, layout = pe_identity(target.path)
        p.expect((t["module"]["build_id"], h(t["module"]["layout_hash"])) == (build_id, layout),
                 f"the file's identity is {build_id} {layout:#x}, truth {t['module']['build_id']} "
                 f"{t['module']['layout_hash']}")
    else:
        p.expect((t["module"]["build_id"], t["module"]["layout_hash"]) == ("", "0x0"), "an ELF with a PE identity")
    listed = mem.module(t["module"]["name"])
    if listed is not None or not target.wine:
        p.expect(listed == (base, size), f"module list gives {listed}, truth {(base, size)}")
    if isinstance(mem, ReaderMemory):
        image, life = mem.region(base), mem.region(h(t["life"]["addr"]))
        p.expect(image and (image[0], image[3], image[5]) == (base, MEM_COMMIT, MEM_IMAGE),
                 f"region query at the module base gives {image}")
        p.expect(life and life[3] == MEM_COMMIT and life[5] == MEM_PRIVATE and life[4] & PAGE_WRITABLE,
                 f"region query at the life component gives {life}")


def check_life(mem, t, p):
    L, P = h(t["life"]["addr"]), h(t["player"]["addr"])
    pools = t["pools"]
    p.expect(L == P + 0x3D8, "life component is not at player+0x3D8")
    p.expect((mem.u32(L - 8), mem.u32(L - 4)) == (2, 4), "words 2, 4 missing before L")
    life = (t["life"]["cur"], t["life"]["max"], t["life"]["max"])
    p.expect(struct.unpack("<3I", mem.read(L, 12)) == life, "stat block {life, max, max} wrong")
    for name in ("es", "ward", "mana", "spirit"):
        pool, off = pools[name], pools[name]["offset"]
        p.expect(struct.unpack("<2I", mem.read(L + off, 8)) == (pool["cur"], pool["max"]), f"{name} words wrong")
    p.expect(pools["es"]["max"] != 0, "maximum energy shield is 0")
    for a in t["life"]["tracking"]:
        p.expect(mem.u32(h(a)) == t["life"]["cur"], f"tracking address {a} does not hold life")
    for kind in ("mana", "spirit"):
        object_bytes = bytearray(96)
        struct.pack_into("<2I", object_bytes, pools[f"{kind}_pair_offset"], pools[kind]["cur"], pools[kind]["max"])
        objects, cells = pools[f"{kind}_objects"], pools[f"{kind}_pointers"]
        p.expect(len(objects) == len(cells), f"not one pointer per {kind} object")
        for obj, cell in zip(objects, cells):
            p.expect(mem.read(h(obj), 96) == object_bytes, f"{kind} object {obj} is not zero but for its pair")
            p.expect(L - 128 <= h(cell) < L + 384 and mem.u64(h(cell)) == h(obj),
                     f"no pointer to {kind} object {obj} at {cell} in [L-128, L+384)")
    rage = h(pools["rage"]["addr"])
    p.expect(struct.unpack("<2I", mem.read(rage, 8)) == (0, pools["rage"]["max"]), "rage pair wrong")
    p.expect(abs(rage - L) < 2 << 20 and not L <= rage < L + 1108, "rage pair misplaced")


def entity_name(mem, addr, offset):
    raw = mem.read(addr + offset, 32)
    name = raw.split(b"\0", 1)[0]
    ok = len(name) >= 5 and len(name) < 32 and all(0x20 <= c <= 0x7E for c in name)
    return name.decode("ascii", "replace") if ok else None


def check_ingame(mem, t, p):
    P, G = h(t["player"]["addr"]), h(t["ingame"]["addr"])
    ingame = t["ingame"]
    # The reader takes the player from +0x10 (and +0xBE0).
    missing = [o for o in (h(ingame["player_offset"]), 0x10, 0xBE0) if mem.u64(G + o) != P]
    p.expect(not missing, f"in-game state does not point at player at {missing}")
    em = h(ingame["entity_map"]["addr"])
    at = [o for o in range(0, 0x1000, 8) if mem.u64(G + o) == em]
    p.expect(at == [h(ingame["entity_map_offset"])], f"cells pointing at the entity map: {at}")
    cap, count, first = struct.unpack("<IIQ", mem.read(em, 16))
    want = ingame["entity_map"]
    p.expect(8 <= cap <= 8192 and count <= cap, "entity map capacity/count implausible")
    p.expect((cap, count, first) == (want["capacity"], want["count"], h(want["entries"])),
             "entity map differs from truth")
    cell = mem.u64(h(t["module"]["base"]) + h(ingame["static_rva"]))
    p.expect(cell == h(ingame["static_value"]), "in-game static cell differs from truth")
    p.expect(tuple(h(r) for r in t["roots"]) == ROOT_RVAS and h(ingame["static_rva"]) == ROOT_RVAS[1],
             "root RVAs differ from the reader's")


def check_objects(mem, t, p):
    P = h(t["player"]["addr"])
    pl = t["player"]
    p.expect(entity_name(mem, P, h(t["entities"]["name_offset"])) == pl["name"], "player name wrong")
    p.expect(1 <= mem.u32(P + 0x14) <= 100000, "player+0x14 out of 1..100000")
    pos_addr = h(pl["pos_addr"])
    p.expect(pos_addr - P not in (0x290, 0x540, 0x120), "position at a forbidden offset")
    p.expect(list(struct.unpack("<3f", mem.read(pos_addr, 12))) == pl["pos"], "position floats wrong")
    check_ingame(mem, t, p)

    ents = t["entities"]
    arr = h(ents["array"])
    p.expect(arr == h(t["ingame"]["entity_map"]["entries"]), "entity map does not point at the entity array")
    p.expect(mem.u64(h(ents["player_slot"])) == P, "player slot does not hold the player")
    p.expect(len(ents["objects"]) == ents["count"], "not one object per slot")
    addrs = []
    for i in range(ents["count"]):
        e = mem.u64(arr + 8 * i)
        addrs.append(e)
        p.expect(e == h(ents["objects"][i]), f"entity {i} differs from truth")
        p.expect(entity_name(mem, e, h(ents["name_offset"])) == ents["names"][i], f"entity {i} name wrong")
        life = mem.u32(e + h(ents["life_offset"]))
        p.expect(life == ents["lives"][i], f"entity {i} life differs from truth")
        p.expect(e == P or 1 <= life <= 500, f"entity {i} life outside 1..500")
    spread = sorted(addrs)
    p.expect(ents["count"] >= 21 and max(b - a for a, b in zip(spread, spread[1:])) < 1 << 20,
             "entities too few or too far apart")


def check_chains(mem, t, p):
    base, L = h(t["module"]["base"]), h(t["life"]["addr"])
    for c in t["chains"]:
        offs = [h(o) for o in c["offsets"]]
        addr = mem.u64(base + h(c["static_rva"]))
        for off in offs[:-1]:
            addr = mem.u64(addr + off)
        p.expect(addr + offs[-1] == L, f"chain {c['name']} does not reach life")


def check_signatures(mem, t, p):
    base = h(t["module"]["base"])
    found = signature_matches(mem, t)
    for name in PATTERNS:
        want = [h(a) for a in t["signatures"][name]]
        p.expect(found[name] == want, f"{name}: image holds {[hex(a) for a in found[name]]}, truth {want}")
    for m in [h(a) for a in t["signatures"]["InGameStateBase"]]:
        d = struct.unpack("<i", mem.read(m + 3, 4))[0]
        cell = m + 7 + d
        p.expect(cell == base + h(t["ingame"]["static_rva"]), "InGameStateBase displacement misses the cell")
        p.expect(mem.u64(cell) == h(t["ingame"]["static_value"]), "InGameStateBase cell holds something else")


def check_module_scan(mem, t, p):
    """Ostrake's own module scan (through memory_server) finds what the truth lists."""
    scans = {text: mem.scan(text) for text in set(PATTERNS.values())}
    for name, text in PATTERNS.items():
        want = [h(a) for a in t["signatures"][name]]
        p.expect(scans[text] == want, f"{name}: the reader's module scan gives {scans[text]}, truth {want}")


def check_terrain(mem, t, p):
    tr = t["terrain"]
    inside = in_regions(mem.maps())
    hit = first_terrain(mem, h(tr["probe_addr"]), inside)
    if p.expect(hit is not None, "no terrain below probe_addr"):
        cell, ptr, (w, hh, grid, walkable) = hit
        p.expect(ptr == h(tr["header"]) and cell == h(tr["pointer_cell"]), "first terrain candidate is not the header")
        p.expect((w, hh, grid, walkable) == (tr["width"], tr["height"], h(tr["grid"]), tr["walkable"]),
                 "terrain differs from truth")
    p.expect(first_terrain(mem, h(tr["miss_addr"]), inside) is None, "a terrain candidate below miss_addr")


def check_decoys(mem, t, start, p):
    d = t["decoys"]
    m = start["life"]["max"]
    for a in d["life_words"]:
        p.expect(mem.u32(h(a)) == d["life_value"], "life decoy changed")
    for a in d["stat_triples"]:
        p.expect(struct.unpack("<3I", mem.read(h(a), 12)) == (m + 1, m, m), "stat triple decoy wrong")
    for a in d["position_copies"]:
        p.expect(list(struct.unpack("<3f", mem.read(h(a), 12))) == start["player"]["pos"], "position decoy moved")
    for a in d["floats"]:
        p.expect(0.5 <= mem.f32(h(a)) <= 5000, "float decoy out of range")


def census_cells(t):
    c = t["census"]
    return [h(c["addr"]) + i * h(c["stride"]) for i in range(c["count"])]


def check_classes(mem, t, p):
    """Each class's pieces as the compiler lays them out, and its objects' vtables."""
    base = h(t["module"]["base"])
    for c in t["classes"]:
        vtable, locator, descriptor = (base + h(c[k]) for k in ("vtable_rva", "locator_rva", "descriptor_rva"))
        col = struct.unpack("<IIIiii", mem.read(locator, 24))
        p.expect(col[:3] == (1, 0, 0) and col[3] == h(c["descriptor_rva"]) and col[5] == h(c["locator_rva"]),
                 f"{c['name']}: locator {col}")
        p.expect(mem.u64(vtable - 8) == locator, f"{c['name']}: the qword before the vtable")
        name = c["decorated"].encode() + b"\0"
        p.expect(mem.read(descriptor + 16, len(name)) == name, f"{c['name']}: type descriptor name")
        cells = [h(a) for a in c["objects"]] + (census_cells(t) if c["name"] == t["census"]["class"] else [])
        p.expect(len(cells) == c["count"], f"{c['name']}: count {c['count']} for {len(cells)} objects")
        p.expect(all(mem.u64(a) == vtable for a in cells), f"{c['name']}: an object without its vtable")


def check_class_objects(mem, t, p):
    """No cell of memory holds a vtable but the objects the truth lists."""
    base = h(t["module"]["base"])
    want = {base + h(c["vtable_rva"]): sorted([h(a) for a in c["objects"]] + (
        census_cells(t) if c["name"] == t["census"]["class"] else [])) for c in t["classes"]}
    found = vtable_cells(mem, want)
    for c in t["classes"]:
        v = base + h(c["vtable_rva"])
        p.expect(found[v] == want[v], f"{c['name']}: memory holds its vtable at {len(found[v])} cells, "
                                      f"truth {len(want[v])}")


def check_routes(mem, t, p, opts):
    try:
        found = static_chains(mem, t, pointer_index(mem))
    except RuntimeError as e:
        p.append(str(e))
        return
    truth = {(h(c["static_rva"]), tuple(h(o) for o in c["offsets"])) for c in t["chains"] if len(c["offsets"]) <= 5}
    p.expect(found == truth, f"independent chain search differs: extra {found - truth}, missing {truth - found}")
    if "--no-static" in opts:
        p.expect(not found, "a static route exists under --no-static")
    if "--bridge-root-only" in opts:
        short = [(r, o) for r, o in found if max(o) <= 0x400]
        p.expect(short and all(r in ROOT_RVAS for r, _ in short), "a short route avoids the root RVAs")


def check_all(target, opts=(), routes=True):
    """Every check of the truth; routes=False leaves out the memory-wide ones (the chain
    search, and through memory_server the module scans), which damage or moves cannot change."""
    t, mem, p = target.last, target.memory, Problems()
    check_module(mem, target, p)
    check_life(mem, t, p)
    check_objects(mem, t, p)
    check_chains(mem, t, p)
    check_signatures(mem, t, p)
    check_terrain(mem, t, p)
    check_decoys(mem, t, target.start, p)
    check_classes(mem, t, p)
    if routes:
        check_routes(mem, t, p, opts)
        check_class_objects(mem, t, p)
        if isinstance(mem, ReaderMemory):
            check_module_scan(mem, t, p)
    return p


# ---------------------------------------------------------------- scenarios

SCENARIOS = [
    (("--no-static",), {"chains": set()}),
    (("--bridge-root-only",), {"chains": {"root", "L2", "L3", "list", "deep"}}),
    (("--twice", "--seed", "99", "--life", "300", "--max-life", "777"), {"copies": 2}),
    (("--no-signatures",), {"copies": 0}),
    (("--census-objects", "3000"), {}),
    (("--deep", "--seed", "21"), {"chains": {"L1", "root", "L2", "L3", "list", "deep", "deep4", "deep5", "deep6",
                                              "decoy3", "decoy5"}}),
]
DEFAULT_CHAINS = {"L1", "root", "L2", "L3", "list", "deep"}


def report(label, problems):
    print(f"{'ok  ' if not problems else 'FAIL'} {label}")
    for x in problems:
        print(f"     - {x}")
    return not problems


def play(t):
    """The default target through damage, heal, move, relog and a bad command."""
    ok = report("start", check_all(t) + Problems(
        [] if {c["name"] for c in t.last["chains"]} == DEFAULT_CHAINS else ["unexpected chain names"]))
    before = t.last
    r = t.send("damage 100")
    ok &= report("damage", check_all(t, routes=False) + Problems(
        [] if r["life"]["cur"] == before["life"]["cur"] - 100 else ["damage did not lower life"]))
    t.send("heal 30")
    r = t.send("move 12.5 -3.25")
    moved = [before["player"]["pos"][0] + 12.5, before["player"]["pos"][1] - 3.25]
    ok &= report("heal+move", check_all(t, routes=False) + Problems(
        [] if r["player"]["pos"][:2] == moved and r["life"]["cur"] == before["life"]["cur"] - 70
        else ["heal/move not applied"]))
    r = t.send("relog")
    keys = [("life", "addr"), ("player", "addr"), ("ingame", "addr"), ("terrain", "header"), ("arena", "addr")]
    p = check_all(t)
    p.expect(all(r[a][b] != before[a][b] for a, b in keys), "relog kept an address")
    old_L = h(before["life"]["addr"])
    p.expect(not t.memory.readable(old_L, 12) or t.memory.read(old_L, 12) != struct.pack(
        "<3I", r["life"]["cur"], r["life"]["max"], r["life"]["max"]), "old life component still readable")
    ok &= report("relog", p)
    ok &= report("error reply", Problems([] if t.send("fly away")["event"] == "error" else ["no error event"]))
    return ok


def session(path, prefix, reader=None):
    memory = memory_for(reader)
    with start_target(path, wine_prefix=prefix, memory=memory) as t:
        print(f"reading pid {t.memory.pid} through {reader or '/proc/PID/mem'}")
        ok = play(t)
    ok &= report("quit exit code", Problems([] if t.proc.returncode == 0 else [f"exit {t.proc.returncode}"]))
    for opts, want in SCENARIOS:
        with start_target(path, *opts, wine_prefix=prefix, memory=memory) as t:
            p = check_all(t, opts)
            if "chains" in want:
                p.expect({c["name"] for c in t.last["chains"]} == want["chains"], "unexpected chain names")
            if "copies" in want:
                p.expect(all(len(v) == want["copies"] for v in t.last["signatures"].values()), "signature copies")
            ok &= report(" ".join(opts), p)
    return ok


def main(argv):
    parser = argparse.ArgumentParser(description="Self-test of the practice target against its truth.")
    parser.add_argument("target", help="PathOfExile.exe (an MZ file runs under Wine)")
    parser.add_argument("prefix", nargs="?", help="WINEPREFIX for a Windows build")
    parser.add_argument("--reader", help="memory_server[.exe]: read through Ostrake's reader, not /proc")
    args = parser.parse_args(argv[1:])
    return 0 if session(args.target, args.prefix, args.reader) else 1
