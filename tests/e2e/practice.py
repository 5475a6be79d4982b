"""Start the practice target (PathOfExile.exe) and check its truth against its memory.

    with start_target("build/linux/target/PathOfExile.exe", "--seed", "7") as t:
        t.last              # the start truth
        t.send("damage 100")  # -> the new truth
        t.truth()           # -> fresh truth
        t.memory.u32(addr)  # read the target through /proc/PID/mem (Linux host, root)

A Windows build (MZ file) is started under Wine; Wine maps the Windows
address space straight into the Linux process, so the same reader works.
With reader=<memory_server> the target is read through Ostrake's own reader
instead (the Windows build of the server runs under Wine, beside the target).

Run as a script for the self-test:
    python3 tests/e2e/practice.py build/linux/target/PathOfExile.exe [--reader build/linux/tests/memory_server]
    python3 tests/e2e/practice.py build/mingw/target/PathOfExile.exe [--reader build/mingw/tests/memory_server.exe]
"""

import argparse
import binascii
import bisect
import json
import os
import queue
import re
import struct
import subprocess
import sys
import threading
from array import array
from operator import itemgetter

ROOT_RVAS = (0x45CCA20, 0x45CCA28, 0x45CCA30, 0x45CFEF8, 0x45D3280, 0x45D3288, 0x45D3290, 0x4715740)
PATTERNS = {
    "InGameStateBase": "48 8B 05 ? ? ? ? 48 8B 40 38 48 8B 88 ? ? ? ? 48 85 C9 74",
    "AreaExploration": "48 8B 05 ? ? ? ? 48 8B 40 38 48 8B 88 ? ? ? ? 48 85 C9 74",
    "VolumetricFog": "48 8B 0D ? ? ? ? F3 0F 11 05 ? ? ? ? 48 85 C9 74 ? E8",
    "EntityListRoot": "48 8B 0D ? ? ? ? E8 ? ? ? ? 48 8B F8 48 85 C0 74 ? 48 8B 58 08",
}
LIFE_WORDS = {"cur": 0, "max": 4, "max_again": 8}
REGION_LIMIT = 512 << 20
ZERO_PAGE = bytes(4096)
ZERO_RUNS = re.compile(b"Z+")
# Region states and protections as the reader reports them (the Windows values).
MEM_COMMIT, MEM_PRIVATE, MEM_IMAGE = 0x1000, 0x20000, 0x1000000
PAGE_NOACCESS, PAGE_GUARD, PAGE_WRITABLE, PAGE_EXECUTABLE = 0x01, 0x100, 0xCC, 0xF0


def h(text):
    return int(text, 16)


def pattern_regex(text):
    parts = [b"." if t == "?" else re.escape(bytes([int(t, 16)])) for t in text.split()]
    return re.compile(b"".join(parts), re.DOTALL)


class Memory:
    """Reads another process through /proc/PID/mem."""

    def __init__(self, pid):
        self.pid = pid
        self.fd = os.open(f"/proc/{pid}/mem", os.O_RDONLY)

    def close(self):
        os.close(self.fd)

    def read(self, addr, size):
        data = os.pread(self.fd, size, addr)
        if len(data) != size:
            raise OSError(f"short read at {addr:#x}")
        return data

    def readable(self, addr, size=1):
        try:
            self.read(addr, size)
            return True
        except (OSError, OverflowError, ValueError):
            return False

    def u32(self, addr):
        return struct.unpack("<I", self.read(addr, 4))[0]

    def u64(self, addr):
        return struct.unpack("<Q", self.read(addr, 8))[0]

    def f32(self, addr):
        return struct.unpack("<f", self.read(addr, 4))[0]

    def read_many(self, requests):
        """The bytes of each (addr, size), None where the read fails."""
        out = []
        for addr, size in requests:
            try:
                out.append(self.read(addr, size))
            except (OSError, OverflowError, ValueError):
                out.append(None)
        return out

    def blocks(self, ranges):
        """(addr, bytes) for every (start, end) that reads whole; the others are skipped."""
        for start, end in ranges:
            data = self.read_many([(start, end - start)])[0]
            if data is not None:
                yield start, data

    def module(self, name):
        """(base, size) as the reader's rule for an ELF gives it, None for another file."""
        exe = os.readlink(f"/proc/{self.pid}/exe")
        return module_from_maps(self) if os.path.basename(exe) == name else None

    def maps(self):
        out = []
        with open(f"/proc/{self.pid}/maps") as f:
            for line in f:
                fields = line.split(maxsplit=5)
                start, end = (int(x, 16) for x in fields[0].split("-"))
                out.append((start, end, fields[1], fields[5].strip() if len(fields) > 5 else ""))
        return out


def is_windows_exe(path):
    with open(path, "rb") as f:
        return f.read(2) == b"MZ"


class ReaderMemory(Memory):
    """Reads another process through memory_server, that is through Ostrake's reader,
    module lookup, region query and signature scan. Under Wine the server is the
    Windows build and needs the Windows pid."""

    CHUNK = 4 << 20   # bytes per read request
    WINDOW = 64       # requests in flight, well inside the pipe's buffer

    def __init__(self, server, pid, env):
        self.pid = pid
        cmd = (["wine", server] if is_windows_exe(server) else [server]) + [str(pid)]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        while True:
            line = self.proc.stdout.readline()
            if not line or line.startswith(b"FAIL"):
                self.close()
                raise RuntimeError(f"memory_server did not attach to {pid}: {line!r}")
            if line.startswith(b"READY"):
                break

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def ask(self, requests, decode=lambda line, end: line[3:end]):
        """decode(line, end) of each "OK <payload>" answer (the payload is line[3:end]),
        None for "FAIL"."""
        out = []
        for i in range(0, len(requests), self.WINDOW):
            batch = requests[i:i + self.WINDOW]
            self.proc.stdin.write("".join(r + "\n" for r in batch).encode())
            self.proc.stdin.flush()
            for _ in batch:
                line = self.proc.stdout.readline()
                if not line:
                    raise RuntimeError("memory_server stopped answering")
                end = len(line) - (2 if line.endswith(b"\r\n") else 1)
                out.append(decode(line, end) if line.startswith(b"OK") else None)
        return out

    @staticmethod
    def unhex(line, end):
        """The bytes of an "OK <hex>" line, where "Z" stands for a whole page of zeros.
        Large answers: decoded in place, without copies of the line."""
        view, out, at = memoryview(line), bytearray(), 3
        for run in ZERO_RUNS.finditer(line, at, end):
            out += binascii.unhexlify(view[at:run.start()])
            out += bytes(len(ZERO_PAGE) * (run.end() - run.start()))
            at = run.end()
        out += binascii.unhexlify(view[at:end])
        return out

    def _pieces(self, addr, size):
        return [(a, min(self.CHUNK, addr + size - a)) for a in range(addr, addr + size, self.CHUNK)]

    def read_many(self, requests):
        pieces = [self._pieces(addr, size) for addr, size in requests]
        answers = iter(self.ask([f"R {a:X} {n:X}" for p in pieces for a, n in p], self.unhex))
        out = []
        for p in pieces:
            parts = [next(answers) for _ in p]
            out.append(None if not p or None in parts else parts[0] if len(parts) == 1 else b"".join(parts))
        return out

    def read(self, addr, size):
        if addr < 0 or size < 0:
            raise ValueError("negative address or size")
        data = self.read_many([(addr, size)])[0]
        if data is None or len(data) != size:
            raise OSError(f"reader failed at {addr:#x}")
        return data

    def blocks(self, ranges):
        # Read chunk by chunk so no region is held whole; a failed chunk is skipped.
        pieces = [p for start, end in ranges for p in self._pieces(start, end - start)]
        for i in range(0, len(pieces), self.WINDOW):
            batch = pieces[i:i + self.WINDOW]
            for (addr, _), data in zip(batch, self.read_many(batch)):
                if data is not None:
                    yield addr, data

    def module(self, name):
        answer = self.ask([f"M {name}"])[0]
        return None if answer is None else tuple(int(x, 16) for x in answer.split())

    def region(self, addr):
        """(base, allocation base, size, state, protect, type) of the region holding addr."""
        answer = self.ask([f"Q {addr:X}"])[0]
        return None if answer is None else tuple(int(x, 16) for x in answer.split())

    def scan(self, pattern):
        answer = self.ask([f"S {pattern}"])[0]
        return None if answer is None else [int(x, 16) for x in answer.split()]

    def maps(self):
        """The committed regions as the reader's region walk gives them, like /proc maps lines."""
        out = []
        for record in (self.ask(["W 0"])[0] or b"").split(b";"):
            if not record:
                continue
            base, _, size, state, protect, _ = (int(x, 16) for x in record.split())
            if state != MEM_COMMIT:
                continue
            readable = protect != 0 and not protect & (PAGE_NOACCESS | PAGE_GUARD)
            perms = ("r" if readable else "-") + ("w" if readable and protect & PAGE_WRITABLE else "-") + \
                ("x" if protect & PAGE_EXECUTABLE else "-")
            out.append((base, base + size, perms, ""))
        return out


class Target:
    def __init__(self, path, args, wine_prefix=None, timeout=120, reader=None):
        self.wine = is_windows_exe(path)
        env = dict(os.environ)
        cmd = [path, *args]
        if self.wine:
            env["WINEPREFIX"] = wine_prefix or env.get("WINEPREFIX") or "/tmp/ostrake-practice-wine"
            env["WINEDEBUG"] = "-all"
            cmd = ["wine", *cmd]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1, env=env)
        self.lines = queue.Queue()
        self.pump = threading.Thread(target=self._pump, daemon=True)
        self.pump.start()
        self.last = self._next(timeout)
        self.start = self.last
        if reader:
            try:
                self.memory = ReaderMemory(reader, self.last["pid"], env)
            except Exception:
                self.proc.kill()
                self.proc.wait()
                raise
        else:
            # Wine runs the program in the process it was started as.
            self.memory = Memory(self.proc.pid)

    def _pump(self):
        for line in self.proc.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def _next(self, timeout):
        while True:
            line = self.lines.get(timeout=timeout)
            if line is None:
                raise RuntimeError(f"target exited: {self.proc.stderr.read()}")
            if line.startswith("{"):
                return json.loads(line)

    def send(self, command, timeout=120):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        reply = self._next(timeout)
        if reply["event"] not in ("error", "quit"):
            self.last = reply
        return reply

    def truth(self):
        return self.send("truth")

    def close(self):
        if self.proc.poll() is None:
            try:
                self.send("quit", timeout=30)
                self.proc.wait(timeout=30)
            except Exception:
                self.proc.kill()
                self.proc.wait()
        self.memory.close()
        # The pump ends at the end of the output once the process is gone.
        self.pump.join(timeout=30)
        for pipe in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                pipe.close()
            except OSError:
                pass
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def start_target(path, *args, wine_prefix=None, reader=None):
    return Target(path, list(args), wine_prefix, reader=reader)


# ---------------------------------------------------------------- checks


class Problems(list):
    def expect(self, ok, what):
        if not ok:
            self.append(what)
        return ok


def module_ranges(mem, truth):
    base, size = h(truth["module"]["base"]), h(truth["module"]["size"])
    for start, end, perms, _ in mem.maps():
        lo, hi = max(start, base), min(end, base + size)
        if lo < hi and "r" in perms:
            yield lo, hi


def module_from_maps(mem):
    """The reader's rule for an ELF: the file's mappings plus the anonymous one right after."""
    exe = os.readlink(f"/proc/{mem.pid}/exe")
    base = end = None
    for start, stop, _, path in mem.maps():
        if path == exe:
            base = start if base is None else base
            end = stop
        elif base is not None:
            if path == "" and start == end:
                end = stop
            break
    return base, end - base


def check_module(mem, t, p, wine):
    base, size = h(t["module"]["base"]), h(t["module"]["size"])
    p.expect(size > 0x4715748, "image too small for the root RVAs")
    if wine:
        p.expect(mem.read(base, 2) == b"MZ", "no MZ header at module base")
        nt = base + mem.u32(base + 0x3C)
        p.expect(mem.u32(nt + 0x18 + 0x38) == size, "SizeOfImage differs from module.size")
    listed = mem.module(t["module"]["name"])
    if listed is not None or not wine:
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
    for kind, pair in (("mana", "mana"), ("spirit", "spirit")):
        want = (pools[pair]["cur"], pools[pair]["max"])
        for obj in pools[f"{kind}_objects"]:
            first = mem.read(h(obj), 96)
            pairs = [struct.unpack_from("<2I", first, i) for i in range(0, 92, 4)]
            p.expect(want in pairs, f"{kind} object {obj} lacks its pair")
            window = mem.read(L - 128, 512)
            cells = [struct.unpack_from("<Q", window, i)[0] for i in range(0, 512, 8)]
            p.expect(h(obj) in cells, f"no pointer to {kind} object in [L-128, L+384)")
    rage = h(pools["rage"]["addr"])
    p.expect(struct.unpack("<2I", mem.read(rage, 8)) == (0, pools["rage"]["max"]), "rage pair wrong")
    p.expect(abs(rage - L) < 2 << 20 and not L <= rage < L + 1108, "rage pair misplaced")


def entity_name(mem, addr):
    raw = mem.read(addr, 32)
    name = raw.split(b"\0", 1)[0]
    ok = len(name) >= 5 and len(name) < 32 and all(0x20 <= c <= 0x7E for c in name)
    return name.decode("ascii", "replace") if ok else None


def check_objects(mem, t, p):
    P, G = h(t["player"]["addr"]), h(t["ingame"]["addr"])
    pl = t["player"]
    p.expect(entity_name(mem, P) == pl["name"], "player name wrong")
    p.expect(1 <= mem.u32(P + 0x14) <= 100000, "player+0x14 out of 1..100000")
    pos_addr = h(pl["pos_addr"])
    p.expect(pos_addr - P not in (0x290, 0x540, 0x120), "position at a forbidden offset")
    p.expect(list(struct.unpack("<3f", mem.read(pos_addr, 12))) == pl["pos"], "position floats wrong")
    p.expect(mem.u64(G + 0x10) == P and mem.u64(G + 0xBE0) == P, "in-game state does not point at player")
    em = mem.u64(G + 0x3E8)
    cap, count, first = struct.unpack("<IIQ", mem.read(em, 16))
    want = t["ingame"]["entity_map"]
    p.expect(8 <= cap <= 8192 and count <= cap, "entity map capacity/count implausible")
    p.expect((em, cap, count, first) == (h(want["addr"]), want["capacity"], want["count"], h(want["entries"])),
             "entity map differs from truth")
    cell = mem.u64(h(t["module"]["base"]) + h(t["ingame"]["static_rva"]))
    p.expect(cell == h(t["ingame"]["static_value"]), "in-game static cell differs from truth")

    ents = t["entities"]
    arr = h(ents["array"])
    p.expect(arr == first, "entity map does not point at the entity array")
    p.expect(mem.u64(h(ents["player_slot"])) == P, "player slot does not hold the player")
    addrs = []
    for i in range(ents["count"]):
        e = mem.u64(arr + 8 * i)
        addrs.append(e)
        p.expect(entity_name(mem, e) == ents["names"][i], f"entity {i} name wrong")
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
    found = {name: [] for name in PATTERNS}
    for lo, hi in module_ranges(mem, t):
        data = mem.read(lo, hi - lo)
        for name, text in PATTERNS.items():
            found[name] += [lo + m.start() for m in pattern_regex(text).finditer(data)]
    for name in PATTERNS:
        want = [h(a) for a in t["signatures"][name]]
        p.expect(sorted(found[name]) == want, f"{name}: image holds {[hex(a) for a in found[name]]}, truth {want}")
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


def in_regions(regions):
    """A test for "v points into one of the readable regions"."""
    maps = [(s, e) for s, e, perms, _ in regions if "r" in perms]
    starts = [s for s, _ in maps]

    def inside(v):
        k = bisect.bisect_right(starts, v) - 1
        return k >= 0 and v < maps[k][1]
    inside.bounds = maps[0][0], maps[-1][1]
    return inside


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
    check_module(mem, t, p, target.wine)
    check_life(mem, t, p)
    check_objects(mem, t, p)
    check_chains(mem, t, p)
    check_signatures(mem, t, p)
    check_terrain(mem, t, p)
    check_decoys(mem, t, target.start, p)
    if routes:
        check_routes(mem, t, p, opts)
        if isinstance(mem, ReaderMemory):
            check_module_scan(mem, t, p)
    return p


# ---------------------------------------------------------------- self-test

SCENARIOS = [
    ((), {"chains": {"L1", "root", "L2", "L3", "list", "deep"}}),
    (("--no-static",), {"chains": set()}),
    (("--bridge-root-only",), {"chains": {"root", "L2", "L3", "list", "deep"}}),
    (("--twice", "--seed", "99", "--life", "300", "--max-life", "777"), {"copies": 2}),
    (("--no-signatures",), {"copies": 0}),
]


def report(label, problems):
    print(f"{'ok  ' if not problems else 'FAIL'} {label}")
    for x in problems:
        print(f"     - {x}")
    return not problems


def session(path, prefix, reader=None):
    ok = True
    with start_target(path, wine_prefix=prefix, reader=reader) as t:
        print(f"reading pid {t.memory.pid} through {reader or '/proc/PID/mem'}")
        ok &= report("start", check_all(t))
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
    ok &= report("quit exit code", Problems([] if t.proc.returncode == 0 else [f"exit {t.proc.returncode}"]))
    for opts, want in SCENARIOS[1:]:
        with start_target(path, *opts, wine_prefix=prefix, reader=reader) as t:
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


if __name__ == "__main__":
    sys.exit(main(sys.argv))
