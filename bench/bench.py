"""Times Ostrake's memory-wide commands against the practice target and compares each with
the raw sweep R (every eligible region read in 1 MiB chunks through the same reader, doing
nothing else), measured in the same run. Run through bench/run.sh.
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
    def __init__(self, name, program, args, reference="R", limit=None, check=None, depths=None, files=None):
        self.name, self.program, self.args = name, program, args
        self.reference, self.limit = reference, limit
        self.check = check          # check(output, log) -> error text or None
        self.depths = depths        # depths(log) -> number of depths, for a per-depth ratio
        self.files = files or {}    # name -> path copied beside the program before each run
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


def median_text(values, fmt):
    return fmt % statistics.median(values) if values else "-"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="directory holding ostrake, bench_tool and target/")
    parser.add_argument("--small", action="store_true", help="64 MiB of noise, one run each")
    parser.add_argument("--wine", action="store_true", help="the Windows build under Wine")
    parser.add_argument("--runs", type=int, default=None)
    parser.add_argument("--noise-mb", type=int, default=None)
    parser.add_argument("--out", default=None, help="Markdown file to write")
    parser.add_argument("--title", default="")
    parser.add_argument("--only", action="append", default=[],
                        help="run only the lines whose name holds this text (and R); repeatable")
    parser.add_argument("--disk", action="store_true", help="the tool's directory on disk, not in /dev/shm")
    opts = parser.parse_args()

    runs = opts.runs or (1 if opts.small else 5)
    noise_mb = opts.noise_mb or (64 if opts.small else (256 if opts.wine else 2048))
    suffix = ".exe" if opts.wine else ""
    ostrake = os.path.join(opts.build, "ostrake" + suffix)
    bench_tool = os.path.join(opts.build, "bench", "bench_tool" + suffix)
    target_exe = os.path.join(opts.build, "target", "PathOfExile.exe")

    # The files the commands write (candidate lists of up to hundreds of MB, synced before
    # they replace the old list) go to memory when it can: the disk's speed is not the
    # tool's. --disk keeps them on the disk of the temporary directory.
    shm = "/dev/shm"
    on_shm = not opts.disk and os.path.isdir(shm) and os.access(shm, os.W_OK)
    work = tempfile.mkdtemp(prefix="ostrake-bench-", dir=shm if on_shm else None)
    prefix = os.environ.get("WINEPREFIX") or os.path.join(work, "wine")
    runner = Runner(opts.wine, prefix)
    # Every route with links of at most 0x400 starts at a root RVA, so ptrdeep meets its
    # static cell at depth 2, after a depth whose frontier is full.
    target_args = ["--noise-mb", str(noise_mb), "--piece-mb", str(min(256, noise_mb)),
                   "--pointer-density", "0.1", "--pointer-cells", "60000", "--bridge-root-only"]
    load_before = open("/proc/loadavg").read().split()[:3]
    with start_target(target_exe, *target_args, wine_prefix=prefix) as target:
        truth = target.last
        life = h(truth["life"]["addr"])
        cur, top = truth["life"]["cur"], truth["life"]["max"]
        pools = truth["pools"]
        pieces = [(h(p["addr"]), h(p["size"])) for p in truth["noise"]["pieces"]]
        window_start, window_size = pieces[0][0], min(0x10000000, pieces[0][1])

        rescan_file = os.path.join(work, "rescan_input.txt")
        with open(rescan_file, "w") as f:
            f.writelines("%X\n" % a for a in spread(pieces, RESCAN_CANDIDATES, 4))
        one_window = os.path.join(work, "one_window.txt")
        with open(one_window, "w") as f:
            f.write("%X\n" % life)
        many_windows = os.path.join(work, "many_windows.txt")
        with open(many_windows, "w") as f:
            f.writelines("%X\n" % a for a in spread(pieces, PASS_WINDOWS, 8))

        def count_line(pattern):
            def check(output, log):
                return None if re.search(pattern, output + log) else f"no line matching {pattern!r}"
            return check

        def deep_depths(log):
            return len(re.findall(r"\[depth \d+\] matches=", log))

        cases = [
            Case("R: raw sweep", bench_tool, ["raw"], reference=None),
            Case("R(window): raw sweep of the scan-float window", bench_tool,
                 ["raw-window", "%X" % window_start, "%X" % window_size], reference=None),
            Case("scan-hp, a rare value (%d)" % cur, ostrake, ["scan-hp", cur], limit=1.15,
                 check=count_line(r"Ket qua: \d+ ung vien")),
            Case("scan-hp 0", ostrake, ["scan-hp", 0], limit=1.5, check=count_line(r"Ket qua: \d+ ung vien")),
            Case("findplayer %d" % top, ostrake, ["findplayer", top], limit=1.2,
                 check=count_line(r"\[OK\] \d+ stat block")),
            Case("scan-float init2 over %d MiB" % (window_size // MIB), ostrake,
                 ["scan-float", "init2", "%X" % window_start, "%X" % window_size], reference="R(window)",
                 limit=1.3, check=count_line(r"\[OK\] \d+ ung vien")),
            Case("scan-hp rescan of %d candidates" % RESCAN_CANDIDATES, ostrake,
                 ["scan-hp", 0, "--rescan", "rescan_input.txt"], limit=1.2,
                 check=count_line(r"Ket qua: \d+ ung vien"), files={"rescan_input.txt": rescan_file}),
            Case("pointer pass, 1 window", bench_tool, ["pass", "%X" % DEEP_MAX_OFF, "one_window.txt"],
                 limit=1.3, check=count_line(r"pass windows=1 "), files={"one_window.txt": one_window}),
            Case("pointer pass, %d windows" % PASS_WINDOWS, bench_tool,
                 ["pass", "%X" % DEEP_MAX_OFF, "many_windows.txt"], limit=1.3,
                 check=count_line(r"pass windows=\d+ "), files={"many_windows.txt": many_windows}),
            # Depth 1 fills the frontier (the planted cells), depth 2 searches from 50,000
            # windows and meets the root cell natively (under Wine the objects lie above the
            # noise, past the first 50,000 cells).
            Case("ptrdeep (per depth)", ostrake, ["ptrdeep", "%X" % life, "%X" % DEEP_MAX_OFF, 2], limit=1.5,
                 check=count_line(r"\[depth 1\] frontier=50000"), depths=deep_depths),
            Case("ptrscan", ostrake, ["ptrscan", "%X" % life], check=count_line(r"\[PTRSCAN DONE\]")),
            Case("bridge", ostrake, ["bridge", "%X" % life], check=count_line(r"\[STATIC CHAIN FOUND\]")),
            Case("label-registry heap fallback (ScanHeap)", bench_tool,
                 ["heap", top, pools["es"]["max"], pools["ward"]["max"], pools["mana"]["max"],
                  pools["spirit"]["cur"], pools["spirit"]["max"]],
                 check=count_line(r"heap matches=[1-9]")),
            # The Full-RAM search of probe-pools for one pool (its local search reads 4 MiB).
            Case("probe-pools sweep (ScanCurMaxPair)", ostrake,
                 ["probe-pools", "%X" % life, "--mana", pools["mana"]["max"]],
                 check=count_line(r"Full-RAM mana hits=\d+ regions=\d+ chunk_ok=[1-9]")),
        ]

        if opts.only:
            cases = [c for c in cases if c.reference is None or any(o in c.name for o in opts.only)]
        for case in cases:
            case.directory = tempfile.mkdtemp(prefix="case-", dir=work)
            case.exe = os.path.join(case.directory, os.path.basename(case.program))
            shutil.copy2(case.program, case.exe)
            for name, source in case.files.items():
                shutil.copy2(source, os.path.join(case.directory, name))
        references = {c.name.split(":")[0]: c for c in cases if c.reference is None}

        def measure(case):
            # Each run starts from the same files: no report log, no earlier list.
            for name in ("ostrake_report.txt", "hp_candidates.txt", "player_candidates.txt",
                         "float_candidates.txt", "offsets.toml"):
                if os.path.exists(os.path.join(case.directory, name)):
                    os.remove(os.path.join(case.directory, name))
            elapsed, peak, output = runner.run(case.exe, case.args, case.directory)
            log = log_of(case.directory)
            error = case.check(output, log) if case.check else None
            if error:
                raise RuntimeError(f"{case.name}: {error}\n{output}\n{log[-3000:]}")
            if case.depths:
                depths = case.depths(log)
                case.note = f"{depths} depths"
                elapsed /= max(depths, 1)
            case.times.append(elapsed)
            case.peaks.append(peak)
            return elapsed

        # Rounds of every line, each run right after a run of its reference: the machine is
        # shared, and a ratio of two runs taken together drifts least with its load.
        for round_ in range(runs):
            for case in cases:
                if case.reference is None:
                    continue
                base = measure(references[case.reference])
                case.ratios.append(measure(case) / base)
            print(f"round {round_ + 1} of {runs} done", flush=True)
    load_after = open("/proc/loadavg").read().split()[:3]

    lines = [f"# Ostrake benchmark{(' - ' + opts.title) if opts.title else ''}", ""]
    lines += machine(" ".join(load_before), " ".join(load_after), target_args, opts.wine)
    lines.append("- Tool directory (report log, candidate files): " +
                 ("tmpfs (/dev/shm)" if on_shm else "disk (%s)" % tempfile.gettempdir()))
    lines += [f"- {runs} rounds; each run of a line follows a run of its reference R; time = median of the "
              "line's runs, ratio = median of the per-round ratios to the run of R just before; peak = "
              "largest resident set of the line's runs", "",
              "| run | time (s) | ratio | target | peak RSS (MiB) | note |",
              "|---|---:|---:|---:|---:|---|"]
    missed = []
    for case in cases:
        if not case.times:  # a reference no chosen line needed (--only)
            continue
        t = statistics.median(case.times)
        if case.reference is None:
            ratio_text, limit = "-", "-"
        else:
            ratio = statistics.median(case.ratios)
            ratio_text = "%.2f x %s" % (ratio, case.reference)
            limit = "-" if case.limit is None else "<= %.2f" % case.limit
            if case.limit is not None and ratio > case.limit:
                missed.append(case.name)
                limit += " MISSED"
        lines.append(f"| {case.name} | {t:.3f} | {ratio_text} | {limit} | {max(case.peaks) / MIB:.1f} | {case.note} |")
    lines.append("")
    text = "\n".join(lines) + "\n"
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
