"""Times Ostrake's memory-wide commands against the practice target and compares each with
the machine's limit R_N: every eligible region read in 1 MiB chunks through the same reader
on as many threads as the machine has cores, doing nothing else, measured just before. R,
the same sweep on one thread, is shown beside it. Run through bench/run.sh.
"""

import argparse
import datetime
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from practice import start_target  # noqa: E402

MIB = 1 << 20
RESCAN_CANDIDATES = 1_000_000
PASS_WINDOWS = 50_000
DEEP_MAX_OFF = 0x2000
CHAIN_COUNT = 1_000_000
# ptrscan's level-3 chains in the line that measures its memory (every chain goes to
# chains.txt; fewer in the small form), and the peak it must stay under.
LEVEL3_CHAINS = 4_000_000
LEVEL3_CHAINS_SMALL = 200_000
LEVEL3_PEAK_LIMIT = 128 * MIB
# Classed objects planted beside the game's own for the census line.
CENSUS_OBJECTS = 100_000
# The sessions whose pointer maps ptrfind searches, and its limits there.
MAP_SEEDS = ("101", "102", "103")
MAP_DEPTH, MAP_MAX_OFF = 6, 0x1000
MAP_WRITTEN = re.compile(r"\[OK\] Da ghi (.+): (\d+) con tro, (\d+) byte \(([\d.]+) byte/con tro\)")
TIME = "/usr/bin/time"  # GNU time: the peak resident set of the program it runs


def h(text):
    return int(text, 16)


class Runner:
    """Runs a copy of a program in a directory of its own: natively or under Wine."""

    def __init__(self, wine, prefix):
        self.wine = wine
        self.env = dict(os.environ)
        if wine:
            self.env.update(WINEDEBUG="-all", WINEPREFIX=prefix)

    def run(self, exe, args, cwd):
        cmd = (["wine", exe] if self.wine else [exe]) + [str(a) for a in args]
        # ru_maxrss of a child started from this (large) interpreter would include the
        # interpreter's own pages; a child of the small `time` process holds only its own.
        peak_file = os.path.join(cwd, "peak.txt")
        with open(os.path.join(cwd, "stdout.txt"), "wb") as out:
            start = time.perf_counter()
            code = subprocess.call([TIME, "-f", "%M", "-o", peak_file] + cmd, cwd=cwd, stdout=out,
                                   stderr=subprocess.STDOUT, env=self.env)
            elapsed = time.perf_counter() - start
        with open(os.path.join(cwd, "stdout.txt"), "rb") as f:
            output = f.read().decode("utf-8", "replace")
        if code != 0:
            raise RuntimeError(f"{cmd} exited {code}:\n{output}")
        with open(peak_file) as f:
            peak_kib = int(f.read().split()[-1])
        return elapsed, peak_kib * 1024, output


class Case:
    def __init__(self, name, program, args, reference="R_N", limit=None, check=None, depths=None, files=None,
                 peak_limit=None, repeat=1, describe=None):
        self.name, self.program, self.args = name, program, args
        # Runs one after another in the same directory, each replacing what the one before
        # wrote (its list, its history kept); the time is per run.
        self.repeat = repeat
        self.reference, self.limit = reference, limit
        self.peak_limit = peak_limit  # bytes the largest resident set must stay under
        self.check = check          # check(output, log) -> error text or None
        self.depths = depths        # depths(log) -> number of depths, for a per-depth ratio
        self.files = files or {}    # name -> path copied beside the program before each run
        self.describe = describe    # describe(output) -> the note of the line (from its last run)
        self.times, self.peaks, self.ratios, self.note = [], [], [], ""


def log_of(directory):
    path = os.path.join(directory, "ostrake_report.txt")
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def spread(pieces, count, step_align):
    """`count` addresses spread evenly over the noise pieces, ascending."""
    total = sum(size for _, size in pieces)
    stride = total // count
    out = []
    for i in range(count):
        offset = (i * stride + (i * 2654435761) % max(stride, 1)) // step_align * step_align
        for addr, size in pieces:
            if offset < size:
                out.append(addr + offset)
                break
            offset -= size
    return sorted(out)


def machine(load_before, load_after, target_args, wine):
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    return [
        f"- Date: {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}",
        f"- CPU: {cpu}, {os.cpu_count()} cores (shared with other builds)",
        f"- Kernel: {platform.system()} {platform.release()}",
        f"- Commit: {commit}",
        f"- Load average (1/5/15 min) before: {load_before}; after: {load_after}",
        f"- Platform: {'Windows build under Wine' if wine else 'native Linux build'}",
        f"- Practice target: `{' '.join(target_args)}`",
    ]


def count_line(pattern):
    def check(output, log):
        return None if re.search(pattern, output + log) else f"no line matching {pattern!r}"
    return check


HISTORY_BYTES, HISTORY_VERSIONS = 2 << 30, 100


def history_in_bounds(output, log, directory):
    """The history folder of a repeated line holds at most its bounds (none at all for a
    build without a history)."""
    folder = os.path.join(directory, "history")
    if not os.path.isdir(folder):
        return None
    kept = [os.path.join(folder, f) for f in os.listdir(folder) if f not in ("index.txt", "index.txt.tmp")]
    size = sum(os.path.getsize(f) for f in kept)
    if size > HISTORY_BYTES or len(kept) > HISTORY_VERSIONS:
        return "the history holds %d versions, %d bytes" % (len(kept), size)
    return None


history_in_bounds.wants_directory = True


def counted(pattern):
    """A per-unit ratio: the time divided by the number of lines matching `pattern`."""
    return lambda log: len(re.findall(pattern, log))


def write_lines(path, lines):
    with open(path, "w") as f:
        f.writelines(lines)
    return path


def target_arguments(noise_mb, pointer_cells=60000, extra=()):
    # Every route with links of at most 0x400 starts at a root RVA, so ptrdeep meets its
    # static cell at depth 2, after a depth whose frontier is full.
    return ["--noise-mb", str(noise_mb), "--piece-mb", str(min(256, noise_mb)), "--pointer-density", "0.1",
            "--pointer-cells", str(pointer_cells), "--bridge-root-only", *extra]


class Tools:
    def __init__(self, build, wine):
        suffix = ".exe" if wine else ""
        self.ostrake = os.path.join(build, "ostrake" + suffix)
        self.bench_tool = os.path.join(build, "bench", "bench_tool" + suffix)
        self.target = os.path.join(build, "target", "PathOfExile.exe")


def map_note(output):
    """The size of the map a ptrmap run wrote."""
    m = MAP_WRITTEN.search(output)
    return "%s pointers, %.1f MiB, %s bytes a pointer" % ("{:,}".format(int(m.group(2))), int(m.group(3)) / MIB,
                                                       m.group(4))


def reference_cases(tools, truth, threads):
    pieces = [(h(p["addr"]), h(p["size"])) for p in truth["noise"]["pieces"]]
    start, size = pieces[0][0], min(0x10000000, pieces[0][1])
    window = ["%X" % start, "%X" % size]
    return [
        Case("R_N: raw sweep on %d threads" % threads, tools.bench_tool, ["raw-threads", threads], reference=None),
        Case("R: raw sweep on 1 thread", tools.bench_tool, ["raw"], reference="R_N"),
        # The floor of a value sweep on this machine: the reading threads also search.
        Case("R_N + search: the same sweep with scan-hp's word search of each chunk (%d)" % truth["life"]["cur"],
             tools.bench_tool, ["raw-threads-search", truth["life"]["cur"], threads], reference="R_N"),
        Case("R_N(window): raw sweep of the scan-float window on %d threads" % threads, tools.bench_tool,
             ["raw-window-threads", *window, threads], reference=None),
        Case("R(window): the same on 1 thread", tools.bench_tool, ["raw-window", *window], reference="R_N(window)"),
    ], window


def sweep_cases(tools, truth, work, window, rescan_candidates=RESCAN_CANDIDATES, pass_windows=PASS_WINDOWS):
    life = h(truth["life"]["addr"])
    cur, top = truth["life"]["cur"], truth["life"]["max"]
    pools = truth["pools"]
    pieces = [(h(p["addr"]), h(p["size"])) for p in truth["noise"]["pieces"]]
    rescan_file = write_lines(os.path.join(work, "rescan_input.txt"),
                              ["%X\n" % a for a in spread(pieces, rescan_candidates, 4)])
    one_window = write_lines(os.path.join(work, "one_window.txt"), ["%X\n" % life])
    many_windows = write_lines(os.path.join(work, "many_windows.txt"),
                               ["%X\n" % a for a in spread(pieces, pass_windows, 8)])
    return [
        Case("scan-hp, a rare value (%d)" % cur, tools.ostrake, ["scan-hp", cur], limit=1.10,
             check=count_line(r"Ket qua: \d+ ung vien")),
        Case("scan-hp 0", tools.ostrake, ["scan-hp", 0], limit=1.6, check=count_line(r"Ket qua: \d+ ung vien")),
        # The same list replaced again and again: the old one goes to the history by a link
        # and a rename, never a copy, and the history stays in its bounds.
        Case("scan-hp 0 replacing its list (history)", tools.ostrake, ["scan-hp", 0], limit=1.6,
             check=history_in_bounds, repeat=10),
        Case("findplayer %d" % top, tools.ostrake, ["findplayer", top], limit=1.15,
             check=count_line(r"\[OK\] \d+ stat block")),
        Case("scan-float init2 over %d MiB" % (h(window[1]) // MIB), tools.ostrake, ["scan-float", "init2", *window],
             reference="R_N(window)", limit=1.3, check=count_line(r"\[OK\] \d+ ung vien")),
        Case("scan-hp rescan of %d candidates" % rescan_candidates, tools.ostrake,
             ["scan-hp", 0, "--rescan", "rescan_input.txt"], limit=1.2,
             check=count_line(r"Ket qua: \d+ ung vien"), files={"rescan_input.txt": rescan_file}),
        Case("label-registry heap fallback (ScanHeap)", tools.bench_tool,
             ["heap", top, pools["es"]["max"], pools["ward"]["max"], pools["mana"]["max"],
              pools["spirit"]["cur"], pools["spirit"]["max"]],
             limit=1.15, check=count_line(r"heap matches=[1-9]")),
        # The Full-RAM search of probe-pools for one pool (its local search reads 4 MiB).
        Case("probe-pools sweep (ScanCurMaxPair)", tools.ostrake,
             ["probe-pools", "%X" % life, "--mana", pools["mana"]["max"]],
             check=count_line(r"Full-RAM mana hits=\d+ regions=\d+ chunk_ok=[1-9]")),
    ] + pointer_cases(tools, truth, one_window, many_windows, pass_windows)


def pointer_cases(tools, truth, one_window, many_windows, pass_windows):
    life = h(truth["life"]["addr"])
    return [
        Case("pointer pass, 1 window", tools.bench_tool, ["pass", "%X" % DEEP_MAX_OFF, "one_window.txt"],
             limit=1.15, check=count_line(r"pass windows=1 "), files={"one_window.txt": one_window}),
        Case("pointer pass, %d windows" % pass_windows, tools.bench_tool,
             ["pass", "%X" % DEEP_MAX_OFF, "many_windows.txt"], limit=1.4,
             check=count_line(r"pass windows=\d+ "), files={"many_windows.txt": many_windows}),
        # Depth 1 fills the frontier (the planted cells), depth 2 searches from 50,000
        # windows and meets the root cell natively (under Wine the objects lie above the
        # noise, past the first 50,000 cells).
        Case("ptrdeep (per depth)", tools.ostrake, ["ptrdeep", "%X" % life, "%X" % DEEP_MAX_OFF, 2], limit=1.4,
             check=count_line(r"\[depth 1\] frontier=50000"), depths=counted(r"\[depth \d+\] matches=")),
        Case("ptrscan", tools.ostrake, ["ptrscan", "%X" % life], limit=4.0, check=count_line(r"\[PTRSCAN DONE\]")),
        Case("ptrmap", tools.ostrake, ["ptrmap", "%X" % life], limit=1.3, check=count_line(MAP_WRITTEN.pattern),
             describe=map_note),
        Case("bridge (per pass)", tools.ostrake, ["bridge", "%X" % life], limit=1.3,
             check=count_line(r"\[STATIC CHAIN FOUND\]"), depths=counted(r"\[pass B\d\] xong")),
    ]


class Bench:
    """One practice target at a time; each line measured in rounds right after its reference."""

    def __init__(self, opts, runner, work):
        self.opts, self.runner, self.work = opts, runner, work
        self.baseline = Tools(opts.baseline, opts.wine) if opts.baseline else None

    def measure(self, case):
        # Each run starts from the same files: no report log, no earlier list, no history
        # (a repeated line keeps its list and history from run to run).
        for name in ("ostrake_report.txt", "hp_candidates.txt", "player_candidates.txt",
                     "float_candidates.txt", "offsets.toml", "chains.txt", "chains.txt.bak"):
            keep = case.repeat > 1 and name != "ostrake_report.txt"
            if os.path.exists(os.path.join(case.directory, name)) and not keep:
                os.remove(os.path.join(case.directory, name))
        for name in os.listdir(case.directory):
            if name.endswith(".ptrmap"):
                os.remove(os.path.join(case.directory, name))
        if case.repeat == 1:
            shutil.rmtree(os.path.join(case.directory, "history"), ignore_errors=True)
        for name, source in case.files.items():
            shutil.copy2(source, os.path.join(case.directory, name))
        elapsed, peak = 0.0, 0
        for _ in range(case.repeat):
            one, one_peak, output = self.runner.run(case.exe, case.args, case.directory)
            elapsed, peak = elapsed + one, max(peak, one_peak)
        elapsed /= case.repeat
        if case.repeat > 1:
            case.note = "per run of %d, each replacing the list" % case.repeat
        log = log_of(case.directory)
        error = None
        if getattr(case.check, "wants_directory", False):
            error = case.check(output, log, case.directory)
        elif case.check:
            error = case.check(output, log)
        if error:
            raise RuntimeError(f"{case.name}: {error}\n{output}\n{log[-3000:]}")
        if case.describe:
            case.note = case.describe(output)
        if case.depths:
            units = case.depths(log)
            case.note = f"per {units}"
            elapsed /= max(units, 1)
        case.times.append(elapsed)
        case.peaks.append(peak)
        return elapsed

    def run(self, cases, runs):
        for case in cases:
            case.directory = tempfile.mkdtemp(prefix="case-", dir=self.work)
            case.exe = os.path.join(case.directory, os.path.basename(case.program))
            shutil.copy2(case.program, case.exe)
        references = {c.name.split(":")[0]: c for c in cases if c.reference is None}
        # Rounds of every line, each run right after a run of its reference: the machine is
        # shared, and a ratio of two runs taken together drifts least with its load.
        for round_ in range(runs):
            for case in cases:
                if case.reference is None:
                    continue
                base = self.measure(references[case.reference])
                case.ratios.append(self.measure(case) / base)
            print(f"round {round_ + 1} of {runs} done", flush=True)
        return cases


def table(cases, missed):
    lines = ["| run | time (s) | ratio | target | peak RSS (MiB) | note |", "|---|---:|---:|---:|---:|---|"]
    for case in cases:
        if not case.times:  # a reference no chosen line needed (--only)
            continue
        t = statistics.median(case.times)
        ratio_text, limit = "-", "-"
        if case.reference is not None:
            ratio = statistics.median(case.ratios)
            ratio_text = "%.2f x %s" % (ratio, case.reference)
            limit = "-" if case.limit is None else "<= %.2f" % case.limit
            if case.limit is not None and ratio > case.limit:
                missed.append(case.name)
                limit += " MISSED"
        if case.peak_limit is not None:
            peak_text = "peak < %d MiB" % (case.peak_limit // MIB)
            if max(case.peaks) >= case.peak_limit:
                missed.append(case.name)
                peak_text += " MISSED"
            limit = peak_text if limit == "-" else limit + ", " + peak_text
        lines.append(f"| {case.name} | {t:.3f} | {ratio_text} | {limit} | {max(case.peaks) / MIB:.1f} | {case.note} |")
    return lines


def with_baseline(cases, tools, baseline):
    """Each line again as the build in `baseline` runs it, right below it (old and new side
    by side, measured in the same rounds)."""
    if baseline is None:
        return cases
    out = []
    for case in cases:
        out.append(case)
        if case.reference is None or getattr(case, "no_baseline", False):
            continue
        program = baseline.ostrake if case.program == tools.ostrake else baseline.bench_tool
        old = Case(case.name + " [old build]", program, case.args, case.reference, case.limit, case.check,
                   case.depths, case.files, repeat=case.repeat, describe=case.describe)
        out.append(old)
    return out


def chosen(cases, only):
    if not only:
        return cases
    return [c for c in cases if c.reference is None or any(o in c.name for o in only)]


def main_table(opts, bench, tools, prefix, runs, noise_mb, threads):
    target_args = target_arguments(noise_mb)
    sections = []
    with start_target(tools.target, *target_args, wine_prefix=prefix) as target:
        refs, window = reference_cases(tools, target.last, threads)
        cases = chosen(refs + sweep_cases(tools, target.last, bench.work, window), opts.only)
        cases = with_baseline(cases, tools, bench.baseline)
        if any(c.reference is not None for c in cases):
            sections.append(("", target_args, bench.run(cases, runs)))
    # A layout with few intermediates: no cells planted beside the life, so the levels of
    # ptrscan past the first hold only what the noise points at.
    few_args = target_arguments(noise_mb, pointer_cells=0)
    few = [c for c in [Case("ptrscan, few intermediates", tools.ostrake, [], limit=2.5,
                            check=count_line(r"\[PTRSCAN DONE\]"))] if not opts.only or any(o in c.name for o in opts.only)]
    if few:
        with start_target(tools.target, *few_args, wine_prefix=prefix) as target:
            few[0].args = ["ptrscan", "%X" % h(target.last["life"]["addr"])]
            refs, _ = reference_cases(tools, target.last, threads)
            sections.append(("Few intermediates", few_args,
                             bench.run(with_baseline(refs[:1] + few, tools, bench.baseline), runs)))
    if not opts.only or any(o in name for o in opts.only for name in ("ptrmap", "ptrfind")):
        sections.append(pointer_map_section(bench, tools, prefix, runs, threads, noise_mb))
    chains = Case("chains 7331 over %d chains" % CHAIN_COUNT, tools.ostrake, ["chains", 7331],
                  reference="R_N(chains)", check=count_line(r"\[CHAINS DONE\]"))
    if not opts.only or any(o in chains.name for o in opts.only):
        sections.append(chains_section(bench, tools, prefix, runs, threads, chains))
    classes = Case("classes, a census of {:,} objects".format(CENSUS_OBJECTS), tools.ostrake, ["classes"], limit=1.2)
    if not opts.only or any(o in classes.name for o in opts.only):
        sections.append(census_section(bench, tools, prefix, runs, threads, noise_mb, classes))
    # The small form runs on the sanitizer build, whose memory (its quarantine of freed
    # blocks) says nothing of the tool's: there the line only checks the list.
    count = LEVEL3_CHAINS_SMALL if opts.small else LEVEL3_CHAINS
    level3 = Case("ptrscan over {:,} level-3 chains".format(count), tools.ostrake, [], limit=6.0,
                  peak_limit=None if opts.small else LEVEL3_PEAK_LIMIT)
    if not opts.only or any(o in level3.name for o in opts.only):
        sections.append(level3_section(bench, tools, prefix, runs, threads, level3, count))
    return sections


def write_map(bench, tools, truth, name):
    """One ptrmap of the running session, kept in the work directory as `name`."""
    directory = tempfile.mkdtemp(prefix="map-", dir=bench.work)
    exe = os.path.join(directory, os.path.basename(tools.ostrake))
    shutil.copy2(tools.ostrake, exe)
    _, _, output = bench.runner.run(exe, ["ptrmap", "%X" % h(truth["life"]["addr"])], directory)
    if not MAP_WRITTEN.search(output):
        raise RuntimeError("ptrmap wrote no map:\n" + output)
    path = os.path.join(bench.work, name)
    shutil.move(os.path.join(directory, "ptrmap_1.ptrmap"), path)
    shutil.rmtree(directory, ignore_errors=True)
    return path


def find_case(tools, maps):
    """ptrfind over `maps` (the first one's target), depth 6, offset 0x1000."""
    names = ["ptrmap_%d.ptrmap" % (i + 1) for i in range(len(maps))]
    return Case("ptrfind over %d maps, depth %d, offset 0x%X" % (len(maps), MAP_DEPTH, MAP_MAX_OFF),
                tools.ostrake, ["ptrfind", *names, "--depth", MAP_DEPTH, "--maxoff", "%X" % MAP_MAX_OFF],
                check=count_line(r"\[PTRFIND DONE\]"), files=dict(zip(names, maps)),
                describe=lambda output: "%d chains" % sum(
                    int(n) for n in re.findall(r"Do sau \d+: (\d+) chain", output)))


def pointer_map_section(bench, tools, prefix, runs, threads, noise_mb):
    """ptrmap in three sessions of the benchmark's layout (three seeds), then ptrfind over the
    first two and over all three maps (depth 6, offset 0x1000), beside ptrscan of the third
    session in the same rounds."""
    args = target_arguments(noise_mb)
    maps = []
    for seed in MAP_SEEDS[:2]:
        with start_target(tools.target, *args, "--seed", seed, wine_prefix=prefix) as target:
            maps.append(write_map(bench, tools, target.last, "session_%s.ptrmap" % seed))
    with start_target(tools.target, *args, "--seed", MAP_SEEDS[2], wine_prefix=prefix) as target:
        truth = target.last
        maps.append(write_map(bench, tools, truth, "session_%s.ptrmap" % MAP_SEEDS[2]))
        life = h(truth["life"]["addr"])
        refs, _ = reference_cases(tools, truth, threads)
        ptrscan = Case("ptrscan of the third session", tools.ostrake, ["ptrscan", "%X" % life],
                       check=count_line(r"\[PTRSCAN DONE\]"))
        finds = [find_case(tools, maps[:count]) for count in (2, 3)]
        cases = bench.run(refs[:1] + [ptrscan] + finds, runs)
    for case in finds:
        case.note += "; %.2f x ptrscan" % (statistics.median(case.times) / statistics.median(ptrscan.times))
    return ("Pointer maps (ptrmap in three sessions, seeds %s)" % ", ".join(MAP_SEEDS), args, cases)


def level3_section(bench, tools, prefix, runs, threads, ptrscan, count):
    """ptrscan where level 3 meets `count` static chains (the target's --extra-chains cells),
    every one of which goes to chains.txt: its memory must not grow with them."""
    args = ["--noise-mb", "64" if bench.opts.small else "256", "--extra-chains", str(count)]
    with start_target(tools.target, *args, wine_prefix=prefix) as target:
        truth = target.last
        ptrscan.args = ["ptrscan", "%X" % h(truth["life"]["addr"])]
        # Every planted chain and the target's own level-3 route, and nothing lost.
        want = count + 1

        def check(output, log, directory):
            if "(du 25 chain - ngung liet ke)" not in log:
                return "no line saying the listing stopped at 25 chains"
            with open(os.path.join(directory, "chains.txt"), "rb") as f:
                level3 = sum(1 for line in f if line.count(b" +0x") == 3)
            return None if level3 == want else "%d level-3 chains in chains.txt, not %d" % (level3, want)

        check.wants_directory = True
        ptrscan.check = check
        refs, _ = reference_cases(tools, truth, threads)
        return ("Level-3 chains", args, bench.run(with_baseline(refs[:1] + [ptrscan], tools, bench.baseline), runs))


def chains_section(bench, tools, prefix, runs, threads, chains):
    """`chains` over a list of CHAIN_COUNT chains, each from a cell of its own in the static
    area, against a raw read of the pages those cells lie on on N threads (the other links
    of every chain share a handful of pages)."""
    args = ["--noise-mb", "256", "--extra-chains", str(CHAIN_COUNT)]
    with start_target(tools.target, *args, wine_prefix=prefix) as target:
        truth = target.last
        extra, module = truth["extra_chains"], truth["module"]
        first, stride = h(extra["first_rva"]), h(extra["stride"])
        offsets = " ".join("+0x%X" % h(o) for o in extra["offsets"])
        chain_file = write_lines(os.path.join(bench.work, "chains.txt"),
                                 ["%s+0x%X %s\n" % (module["name"], first + stride * i, offsets)
                                  for i in range(CHAIN_COUNT)])
        chains.files = {"chains.txt": chain_file}
        cells = h(module["base"]) + first
        reference = Case("R_N(chains): raw read of the chains' cells on %d threads" % threads, tools.bench_tool,
                         ["raw-window-threads", "%X" % cells, "%X" % (stride * CHAIN_COUNT), threads], reference=None)
        # The list's bytes read once: the target is 3 x R_N(chains) plus this, in each round.
        read_file = Case("R(file): the chain list's bytes read once", tools.bench_tool, ["read-file", "chains.txt"],
                         reference="R_N(chains)", files=chains.files)
        read_file.no_baseline = True  # the older bench_tool may not know it
        cases = bench.run(with_baseline([reference, read_file, chains], tools, bench.baseline), runs)
        budget = 3 + statistics.median(read_file.ratios)
        for case in cases:
            if case.name.startswith(chains.name):
                case.limit = budget
                case.note = "target 3 x R_N(chains) + R(file)"
        return ("Chains", args, cases)


def census_section(bench, tools, prefix, runs, threads, noise_mb, classes):
    """`classes` on the main table's layout with CENSUS_OBJECTS more classed objects planted
    (the target's --census-objects), every one of which the census must count."""
    args = target_arguments(noise_mb, extra=("--census-objects", str(CENSUS_OBJECTS)))
    with start_target(tools.target, *args, wine_prefix=prefix) as target:
        truth = target.last
        want = {c["name"]: c["count"] for c in truth["classes"] if c["count"]}

        def check(output, log):
            found = dict((m.group(2), int(m.group(1))) for m in
                         re.finditer(r"^  (\d+)  (\S+)  PathOfExile\.exe\+0x[0-9A-F]+\r?$", output, re.M))
            return None if found == want else "census %s, truth %s" % (found, want)

        classes.check = check
        refs, _ = reference_cases(tools, truth, threads)
        return ("Classes", args, bench.run(refs[:1] + [classes], runs))


def growth_table(opts, bench, tools, prefix, runs, threads):
    """The sweep and pointer lines on growing memory, and the pointer lines with 10 x the
    planted pointer cells: the ratio to R_N should stay flat."""
    sizes = [128, 256, 512, 1024] if opts.wine else [512, 1024, 2048, 4096]
    keep = ("scan-hp, a rare", "scan-hp 0", "findplayer", "rescan", "heap", "probe-pools",
            "pointer pass, 1 window", "ptrdeep", "ptrscan", "bridge", "ptrmap", "ptrfind")
    pointer_lines = ("pointer pass, 1 window", "ptrdeep", "ptrscan", "bridge", "ptrmap", "ptrfind")
    finds = not opts.only or any(o in "ptrfind over 3 maps" for o in opts.only)
    rows = {}
    for cells in (60000, 600000):
        for mb in sizes:
            args = target_arguments(mb, pointer_cells=cells)
            # ptrfind over the maps of two sessions of other seeds and of the one measured.
            maps = []
            for seed in MAP_SEEDS[:2] if finds else ():
                with start_target(tools.target, *args, "--seed", seed, wine_prefix=prefix) as target:
                    maps.append(write_map(bench, tools, target.last, "growth_%s.ptrmap" % seed))
            with start_target(tools.target, *args, wine_prefix=prefix) as target:
                refs, window = reference_cases(tools, target.last, threads)
                # The rescan's candidates grow with the memory (1,000,000 per 2 GiB).
                lines = sweep_cases(tools, target.last, bench.work, window,
                                    rescan_candidates=RESCAN_CANDIDATES * mb // 2048)
                if finds:
                    maps.append(write_map(bench, tools, target.last, "growth_last.ptrmap"))
                    lines.append(find_case(tools, maps))
                lines = [c for c in lines if c.repeat == 1 and any(c.name.startswith(k) or k in c.name for k in
                                                 (pointer_lines if cells != 60000 else keep))]
                cases = bench.run(chosen(refs[:1] + lines, opts.only), runs)
            for case in cases:
                key = re.sub(r"\d[\d,]* candidates", "candidates", case.name)
                key = re.sub(r"\(\d+\)", "", key).strip()
                if cells != 60000:
                    key += " (10 x pointer cells)"
                rows.setdefault(key, {})[mb] = case
    lines = ["| line | " + " | ".join(f"{mb} MiB" for mb in sizes) + " | peak RSS (MiB) by size |",
             "|---|" + "---:|" * len(sizes) + "---|"]
    for key, by_size in rows.items():
        cells = []
        for mb in sizes:
            case = by_size.get(mb)
            if case is None or not case.times:
                cells.append("-")
            elif case.reference is None:
                cells.append("%.3f s" % statistics.median(case.times))
            else:
                cells.append("%.2f" % statistics.median(case.ratios))
        peaks = " / ".join("%.0f" % (max(by_size[mb].peaks) / MIB) if mb in by_size and by_size[mb].peaks else "-"
                           for mb in sizes)
        lines.append(f"| {key} | " + " | ".join(cells) + f" | {peaks} |")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="directory holding ostrake, bench_tool and target/")
    parser.add_argument("--small", action="store_true", help="64 MiB of noise, one run each")
    parser.add_argument("--wine", action="store_true", help="the Windows build under Wine")
    parser.add_argument("--growth", action="store_true",
                        help="the cost-growth table: the lines on growing memory and with 10 x the pointer cells")
    parser.add_argument("--baseline", default=None,
                        help="another build directory whose ostrake and bench_tool run each line too, beside this one's")
    parser.add_argument("--threads", type=int, default=None, help="threads of R_N (default: the machine's cores)")
    parser.add_argument("--runs", type=int, default=None)
    parser.add_argument("--noise-mb", type=int, default=None)
    parser.add_argument("--out", default=None, help="Markdown file to write")
    parser.add_argument("--title", default="")
    parser.add_argument("--only", action="append", default=[],
                        help="run only the lines whose name holds this text (and R); repeatable")
    parser.add_argument("--disk", action="store_true", help="the tool's directory on disk, not in /dev/shm")
    opts = parser.parse_args()

    runs = opts.runs or (1 if opts.small else (3 if opts.growth else 5))
    noise_mb = opts.noise_mb or (64 if opts.small else (256 if opts.wine else 2048))
    threads = opts.threads or os.cpu_count() or 1
    tools = Tools(opts.build, opts.wine)

    # The files the commands write (candidate lists of up to hundreds of MB, synced before
    # they replace the old list) go to memory when it can: the disk's speed is not the
    # tool's. --disk keeps them on the disk of the temporary directory.
    shm = "/dev/shm"
    on_shm = not opts.disk and os.path.isdir(shm) and os.access(shm, os.W_OK)
    work = tempfile.mkdtemp(prefix="ostrake-bench-", dir=shm if on_shm else None)
    prefix = os.environ.get("WINEPREFIX") or os.path.join(work, "wine")
    bench = Bench(opts, Runner(opts.wine, prefix), work)
    load_before = " ".join(open("/proc/loadavg").read().split()[:3])
    missed = []
    if opts.growth:
        body = growth_table(opts, bench, tools, prefix, runs, threads)
        target_text = target_arguments(0)
        body = [f"- Growth: each cell the median ratio to R_N ({threads} threads) of {runs} rounds, R_N itself in "
                "seconds; the pointer lines again with 10 x the planted pointer cells", ""] + body
    else:
        body = []
        sections = main_table(opts, bench, tools, prefix, runs, noise_mb, threads)
        target_text = sections[0][1] if sections else []
        for title, args, cases in sections:
            if title:
                body += ["", f"### {title}: `{' '.join(args)}`", ""]
            body += table(cases, missed)
    load_after = " ".join(open("/proc/loadavg").read().split()[:3])

    lines = [f"# Ostrake benchmark{(' - ' + opts.title) if opts.title else ''}", ""]
    lines += machine(load_before, load_after, target_text, opts.wine)
    lines.append("- Tool directory (report log, candidate files): " +
                 ("tmpfs (/dev/shm)" if on_shm else "disk (%s)" % tempfile.gettempdir()))
    lines += [f"- {runs} rounds; each run of a line follows a run of its reference (R_N: the raw sweep on "
              f"{threads} threads, the machine's cores); time = median of the line's runs, ratio = median of the "
              "per-round ratios to the run of the reference just before; peak = largest resident set of the "
              "line's runs", ""]
    text = "\n".join(lines + body) + "\n"
    print(text)
    if opts.out:
        os.makedirs(os.path.dirname(os.path.abspath(opts.out)), exist_ok=True)
        with open(opts.out, "w") as f:
            f.write(text)
        print("written to", opts.out)
    shutil.rmtree(work, ignore_errors=True)
    if missed:
        print("targets missed:", ", ".join(missed))


if __name__ == "__main__":
    main()
