"""Faults while Ostrake runs, end to end: the game exits in the middle of a sweep, relogs
between two runs or between two passes, Ostrake itself is killed while it writes, and its
directory cannot be written. Every run must end normally (exit 0) with its usual lines for
what it found, and leave each of its files whole: the old one or the new one."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from harness import OSTRAKE_BIN, PRACTICE_TARGET, WINE, ToolTest, check_no_sanitizer_report, command, \
    normalize, process_env, start_game
from test_labels import WINDOWS_TARGET, InstalledGame, fingerprint_args
from test_scanners import HP_BANNER, HP_GUIDE

# Noise that makes a sweep long enough to be interrupted: natively a sweep reads several
# GB/s (less under the sanitizers), under Wine about 0.6 GB/s.
SWEEP_NOISE_MB = 256 if WINE else 1024
PASS_NOISE_MB = 128 if WINE else 512
BRIDGE_FAILED = "[BRIDGE DONE] Khong tim thay bridge trong 4 pass."
# Each pointer search, a log line from the middle of its passes, and its last log line
# when it ends without a chain.
POINTER_PASSES = (("ptrscan", "  [pass 2] bat dau quet...", "[PTRSCAN DONE]"),
                  ("bridge", "  [pass B2] bat dau quet...", BRIDGE_FAILED))
PASS_START = re.compile(r"^  \[pass (\w+)\] bat dau quet\.\.\.$")
PROGRESS = re.compile(r"^  \[progress\] \d+ MB, \d+ ung vien$")


def h(text):
    return int(text, 16)


def wait_until(running, condition, what, timeout=600):
    """Polls until condition() holds while the tool runs."""
    deadline = time.monotonic() + timeout
    while not condition():
        if running.proc.poll() is not None:
            raise AssertionError("the tool ended before %s" % what)
        if time.monotonic() > deadline:
            raise AssertionError("still no %s after %d s" % (what, timeout))
        time.sleep(0.01)


def kill(game):
    """The game exits at once, as when it crashes."""
    game.proc.kill()
    game.proc.wait()
    game.proc.stdin.close()
    game.proc.stderr.close()


class ToolUnderTest(unittest.TestCase):
    @unittest.skipUnless(os.environ.get("OSTRAKE_SANITIZED") == "1", "not the sanitizer build")
    def test_the_sanitizer_build_runs_its_own_sanitized_tool(self):
        """A fault the sanitizers would catch fails these tests only if they run that tool."""
        with open(OSTRAKE_BIN, "rb") as f:
            image = f.read()
        self.assertIn(b"__asan_init", image)
        self.assertIn(b"__ubsan_handle_", image)


def in_order(part, whole):
    """Whether every item of `part` is an item of `whole`, in the same order."""
    rest = iter(whole)
    return all(item in rest for item in part)


# Under Wine the game's own threads answer the tool's region queries, which changes a few
# words of their stacks from one run to the next: two whole lists of scan-hp 0 then differ
# in a few dozen addresses, while a list cut short lacks every address past the cut.
STACK_WORDS_CHANGED = 1000 if WINE else 0


def torn(now, whole):
    """None when `now` is a whole list like `whole`, else how it falls short."""
    if now == whole:
        return None
    now_lines, whole_lines = now.splitlines(), whole.splitlines()
    missing = sorted(set(whole_lines) - set(now_lines))
    extra = sorted(set(now_lines) - set(whole_lines))
    if now.endswith(b"\n") and max(len(missing), len(extra)) <= STACK_WORDS_CHANGED:
        return None
    return "%d lines against %d, last %r against %r; %d missing %r, %d extra %r" % (
        len(now_lines), len(whole_lines), now_lines[-1:], whole_lines[-1:],
        len(missing), missing[:8], len(extra), extra[:8])


class FaultTest(ToolTest):
    def addresses(self, name):
        return [h(line) for line in self.tool.read(name).splitlines()]

    def interrupted(self, args, log_line, fault, delay=0.0):
        """Runs the tool, brings the fault about `delay` seconds after `log_line` is in its
        log (the tool running), and returns the finished run, which must have ended normally."""
        running = self.tool.start(*args)
        wait_until(running, lambda: log_line in running.log(), repr(log_line))
        time.sleep(delay)
        fault()
        r = running.finish()
        self.assertEqual(r.rc, 0, r)
        return r

    def assert_passes_closed(self, log):
        """Every pass that started also wrote its end line."""
        for i, line in enumerate(log):
            start = PASS_START.match(line)
            if start:
                end = "  [pass %s] xong: " % start.group(1)
                self.assertTrue(any(later.startswith(end) for later in log[i + 1:]), (line, log))


class GameExits(FaultTest):
    def test_during_a_full_scan_the_addresses_read_before_are_kept(self):
        game = self.start_game("--noise-mb", SWEEP_NOISE_MB)
        life = game.last["life"]["cur"]
        began = time.monotonic()
        self.assertEqual(self.tool.run("scan-hp", life).rc, 0)
        length = time.monotonic() - began
        whole = self.addresses("hp_candidates.txt")

        r = self.interrupted(("scan-hp", life), "=== SCAN-HP value=%d (full scan) ===" % life, lambda: kill(game),
                             delay=length / 2)
        found = self.addresses("hp_candidates.txt")
        self.assertEqual(r.out_lines[2:], [HP_BANNER, "  Ket qua: %d ung vien" % len(found)], r)
        # The sweep goes up through memory: what it read before the game went is kept in
        # the order of the whole list (two threads read, so a chunk read just before the
        # exit may follow one read just after it).
        self.assertTrue(in_order(found, whole), (found, whole))
        self.assertEqual(r.log[-2:], [HP_GUIDE, "[SCAN DONE]"])
        self.assertIn("  [OK] Da ghi %d ung vien vao hp_candidates.txt" % len(found), r.log)

    def test_during_pointer_passes_every_pass_ends_and_the_command_with_it(self):
        for word, log_line, last in POINTER_PASSES:
            # One game at a time: the tool attaches to the first PathOfExile.exe.
            with self.subTest(word), start_game("--noise-mb", PASS_NOISE_MB, "--no-static") as game:
                life = h(game.last["life"]["addr"])
                r = self.interrupted((word, "%X" % life), log_line, lambda: kill(game))
                self.assertEqual(r.log[-1], last, r)
                self.assert_passes_closed(r.log)
                if word == "bridge":
                    self.assertEqual(r.out_lines[2:], [
                        "[Bridge] Bat dau do chuoi con tro tinh toi target: 0x%X" % life,
                        "  Target xac nhan: HP=%d / %d" % (game.last["life"]["cur"], game.last["life"]["max"]),
                        "[Bridge] Khong tim thay bridge trong 4 pass."])
                    self.assertIsNone(self.tool.read("offsets.toml"))


class HeapSweepInterrupted(InstalledGame):
    """label-registry when the game exits while the heap fallback sweeps its memory. The
    run needs the game installed in a Wine prefix: the Windows build under Wine, or the
    Linux build with the Windows target run through Wine."""

    windows_target = PRACTICE_TARGET if WINE else WINDOWS_TARGET

    def setUp(self):
        if not (os.path.isfile(self.windows_target) and shutil.which("wine")):
            self.skipTest("no Windows target or no Wine")
        super().setUp()

    def test_the_live_label_file_is_written_whole(self):
        game = self.install("--no-static", "--noise-mb", str(SWEEP_NOISE_MB))
        truth = game.last
        self.tool.write("offsets.toml", "static_root_1 = %s\n" % truth["ingame"]["static_rva"])
        args = ["label-registry"] + fingerprint_args(truth)
        began = time.monotonic()
        self.assertEqual(self.tool.run(*args).rc, 0)
        whole = time.monotonic() - began

        # The fallback sweep is most of the run: the game goes part way into it.
        running = self.tool.start(*args)
        wait_until(running, lambda: any(l.startswith("[LABEL] build=") for l in running.log()), "the build line")
        time.sleep(whole / 2)
        kill(game)
        r = running.finish()
        self.assertEqual(r.rc, 0, r)
        report = self.load_json(self.build_id)
        self.assertEqual([hit["kind"] for hit in report["hits"]], ["static_root", "compiled_ingame_aob", "heap_fingerprint"])
        labels = report["labels"]
        json_path = self.tool_path("live_label_%s.json" % self.build_id)
        out = r.out_lines[2:]
        self.assertEqual(out[0], "[LABEL] hits=3 labels=%d -> %s" % (len(labels), json_path))
        if not labels:
            heap = report["hits"][2]
            self.assertEqual(out[1:], ["[LABEL] Khong gan duoc target (fingerprint chua khop).",
                                       "  heap_fp es_dwords=%d chunk_fail=%d life=%s" % (
                                           heap["es_dword_hits"], heap["chunk_reads_fail"], heap["life_describe"])])


class Relog(FaultTest):
    def test_rescans_after_a_relog_keep_only_what_still_reads_right(self):
        game = self.start_game()
        truth = game.last
        life, top = truth["life"]["cur"], truth["life"]["max"]
        stat = h(truth["life"]["addr"])
        self.tool.run("scan-hp", life)
        words = self.addresses("hp_candidates.txt")
        self.tool.run("findplayer", top)
        blocks = self.addresses("player_candidates.txt")
        self.tool.run("scan-float", "init", "%X" % stat)
        floats = [row.split() for row in self.tool.read("float_candidates.txt").splitlines()]
        self.assertIn(stat, blocks)

        game.send("relog")
        memory = game.memory
        # Natively the old pages are gone. Wine keeps them mapped without access, and its
        # reads of another process do not look at access: they read zeros there.
        self.assertEqual(memory.readable(stat, 4), WINE)
        holding = lambda a, value: memory.readable(a, 4) and memory.u32(a) == value

        r = self.tool.run("scan-hp", life, "--rescan", "hp_candidates.txt", cwd=self.tool.dir)
        kept = [a for a in words if holding(a, life)]
        self.assertEqual(self.addresses("hp_candidates.txt"), kept)
        self.assertEqual(r.out_lines[2:], ["  Ket qua: %d ung vien" % len(kept)])
        self.assertLess(len(kept), len(words))

        r = self.tool.run("findplayer", top, "--rescan", life)
        kept = [a for a in blocks if holding(a, life)]
        self.assertEqual(self.addresses("player_candidates.txt"), kept)
        self.assertEqual(r.out_lines[2], "[OK] %d stat block" % len(kept))

        r = self.tool.run("scan-float", "moved", "1.0")
        rows = []
        for address, bits in floats:
            a = h(address)
            if memory.readable(a, 4):
                now = memory.read(a, 4)
                old, new = struct.unpack("<f", struct.pack("<I", h(bits)))[0], struct.unpack("<f", now)[0]
                if abs(new - old) >= 1.0:
                    rows.append("%X %08X" % (a, struct.unpack("<I", now)[0]))
        self.assertEqual(self.tool.read("float_candidates.txt").splitlines(), rows)
        self.assertEqual(r.out_lines[2:], ["[OK] con %d ung vien" % len(rows)])

    @unittest.skipIf(WINE, "Wine reads the pages a relog left without access (as zeros)")
    def test_commands_given_an_address_of_the_last_session_say_so(self):
        game = self.start_game()
        old = h(game.last["life"]["addr"])
        game.send("relog")
        self.assertFalse(game.memory.readable(old, 8), "the old life component is still mapped")
        cases = (
            (("ptrscan", "%X" % old), [], "[ERROR] Khong doc duoc target - game da thoat/relog? Chay lai scan-hp."),
            (("ptrdeep", "%X" % old), [], "[ERROR] target khong con hop le (game relog?) - chay lai scan-hp truoc."),
            (("entscan", "%X" % old), [], "[ERROR] Stat block khong con hop le (game relog?) - chay lai findplayer."),
            (("bridge", "%X" % old), ["[Bridge] Bat dau do chuoi con tro tinh toi target: 0x%X" % old],
             "[ERROR] Khong doc duoc target (game da doi session?)."),
            (("read", "%X" % old, "16"), ["[FAIL] Khong doc duoc dia chi 0x%X" % old],
             "  [FAIL] Khong doc duoc (dia chi khong hop le / khong commit)"),
        )
        for args, out, last in cases:
            with self.subTest(args[0]):
                r = self.tool.run(*args)
                self.assertEqual(r.rc, 0, r)
                self.assertEqual(r.out_lines[2:], out)
                self.assertEqual(r.log[-1], last)
                expected_err = ["[Bridge] Khong doc duoc target - game da doi session?"] if args[0] == "bridge" else []
                self.assertEqual(r.err_lines, expected_err)

    def test_between_two_pointer_passes_the_command_ends_normally(self):
        for word, log_line, last in POINTER_PASSES:
            with self.subTest(word), start_game("--noise-mb", PASS_NOISE_MB, "--no-static") as game:
                life = h(game.last["life"]["addr"])
                r = self.interrupted((word, "%X" % life), log_line, lambda: game.send("relog"))
                self.assertEqual(r.log[-1], last, r)
                self.assert_passes_closed(r.log)


class ToolKilledWhileWriting(FaultTest):
    def test_the_candidate_list_is_always_the_old_one_or_the_new_one_whole(self):
        """scan-hp 0 writes millions of lines; the run is killed at moments spread over it."""
        self.start_game()
        path = self.tool.path("hp_candidates.txt")
        began = time.monotonic()
        self.assertEqual(self.tool.run("scan-hp", "0").rc, 0)
        length = time.monotonic() - began
        with open(path, "rb") as f:
            new = f.read()
        self.assertGreater(new.count(b"\n"), 1000000)
        old = b"10000\n"
        killed_while_running = 0
        for fraction in (0.1, 0.3, 0.5, 0.7, 0.9, 1.1):
            with open(path, "wb") as f:
                f.write(old)
            running = self.tool.start("scan-hp", "0")
            time.sleep(length * fraction)
            killed_while_running += running.proc.poll() is None
            running.proc.kill()
            running.finish()
            with open(path, "rb") as f:
                now = f.read()
            if now != old:
                shortfall = torn(now, new)
                self.assertIsNone(shortfall, "a torn list after a kill at %.1f of the run: %s" % (fraction, shortfall))
        self.assertGreater(killed_while_running, 0)


class StaleTemporary(FaultTest):
    @unittest.skipIf(WINE, "Wine takes a Unix link for the file it names, even to delete it")
    def test_a_link_left_under_the_temporary_name_is_not_written_through(self):
        game = self.start_game()
        life = game.last["life"]["cur"]
        victim = tempfile.NamedTemporaryFile(prefix="ostrake-victim-", delete=False)
        victim.write(b"not ours\n")
        victim.close()
        self.addCleanup(os.unlink, victim.name)
        os.symlink(victim.name, self.tool.path("hp_candidates.txt.tmp"))
        r = self.tool.run("scan-hp", life)
        self.assertEqual(r.rc, 0, r)
        with open(victim.name, "rb") as f:
            self.assertEqual(f.read(), b"not ours\n")
        self.assertFalse(os.path.islink(self.tool.path("hp_candidates.txt")))
        self.assertEqual(r.out_lines[-1], "  Ket qua: %d ung vien" % len(self.addresses("hp_candidates.txt")))
        self.assertFalse(os.path.lexists(self.tool.path("hp_candidates.txt.tmp")))


class BadInput(FaultTest):
    """Absurd numbers, text where numbers belong and files that hold no list: every run
    ends with the lines the command gives for what it was handed."""

    def test_absurd_arguments(self):
        game = self.start_game()
        life = h(game.last["life"]["addr"])
        read_fail = "  [FAIL] Khong doc duoc (dia chi khong hop le / khong commit)"
        miss = "  [MISS] Khong tim thay cau truc TerrainData trong pham vi quet."
        cases = (
            # args, console after the attach lines, the command's log lines (None: not compared)
            (("read", "%X" % life, "-1"), [], None),
            (("read", "zz", "99999999999"), ["[FAIL] Khong doc duoc dia chi 0x0"],
             ["=== READ 0x0 (4096 bytes) ===", read_fail]),
            (("read", "%X" % life, "0"), ["[FAIL] Khong doc duoc dia chi 0x%X" % life],
             ["=== READ 0x%X (0 bytes) ===" % life, read_fail]),
            (("ptrdeep", "%X" % life, "40", "-5"), [],
             ["=== PTRDEEP target=0x%X maxOff=0x40 maxDepth=-5 ===" % life,
              "  Gia tri hien tai = %d" % game.last["life"]["cur"], None,
              "[PTRDEEP DONE] Het -5 tang - chua gap static root. Co the can tang kMaxDepth/kMaxOff."]),
            (("entscan", "zz"), [], ["=== ENTSCAN statAddr=0x0 ===",
                                     "[ERROR] Stat block khong con hop le (game relog?) - chay lai findplayer."]),
            (("ptrscan", "-1"), [], ["=== PTRSCAN target=0xFFFFFFFFFFFFFFFF ===",
                                     "[ERROR] Khong doc duoc target - game da thoat/relog? Chay lai scan-hp."]),
            (("probe-terrain", "FFFFFFFFFFFFFFFF"),
             ["[TerrainProbe] Dang quet cau truc TerrainData quanh 0xFFFFFFFFFFFFFFFF...", miss],
             ["=== PROBE-TERRAIN base=0xFFFFFFFFFFFFFFFF ===", miss]),
            (("bridge", "not-a-number"), ["[Bridge] Bat dau do chuoi con tro tinh toi target: 0x0"],
             ["=== BRIDGE SEARCH target=0x0 ===", "[ERROR] target = 0 va khong co player_candidates.txt"]),
        )
        for args, out, log in cases:
            with self.subTest(args):
                r = self.tool.run(*args)
                self.assertEqual(r.rc, 0, r)
                self.assertEqual(r.out_lines[2:], out)
                if log is not None:
                    self.assertEqual(len(r.log) - 1, len(log), r.log)
                    for line, expected in zip(r.log[1:], log):
                        if expected is not None:
                            self.assertEqual(line, expected)
        r = self.tool.run("read", "%X" % life, "-1")
        self.assertEqual(r.log[1], "=== READ 0x%X (4096 bytes) ===" % life)
        self.assertEqual(len(r.log), 2 + 256 + 1)

        # A window as wide as the address space, with an offset as wide, sweep once.
        r = self.tool.run("scan-float", "init2", "0", "FFFFFFFFFFFFFFFF")
        count = len(self.tool.read("float_candidates.txt").splitlines())
        self.assertEqual(r.out_lines[2:], ["[OK] %d ung vien. Di chuyen nhan vat roi chay 'scan-float moved 1.0'." % count])
        self.assertGreater(count, 0)
        r = self.tool.run("ptrdeep", "%X" % life, "FFFFFFFFFFFFFFFF", "1")
        self.assertEqual(r.log[1], "=== PTRDEEP target=0x%X maxOff=0xFFFFFFFFFFFFFFFF maxDepth=1 ===" % life)
        self.assertRegex(r.log[-1], r"^\[PTRDEEP DONE\] Het 1 tang|^  Static nam trong module ")
        self.assertLessEqual(len(r.out_lines[2:]), 1)

    def test_files_that_hold_no_list(self):
        game = self.start_game()
        life = game.last["life"]["cur"]
        binary = bytes(range(256)) * 64 + b"\0" * 5000 + b"ABCDEF" + b"\xff" * 70000
        for name, content in (("empty.txt", b""), ("binary.bin", binary)):
            with open(self.tool.path(name), "wb") as f:
                f.write(content)
        with open(self.tool.path("player_candidates.txt"), "wb") as f:
            f.write(binary)
        path = self.tool.path("binary.bin")

        r = self.tool.run("readall", self.tool.path("empty.txt"))
        self.assertEqual(r.out_lines[2:], [])
        self.assertEqual(r.log[1:], ["=== READALL (%s) ===" % self.tool.path("empty.txt"), "[READALL DONE]"])
        r = self.tool.run("readall", path)
        self.assertEqual(r.log[-1], "[READALL DONE]")
        for line in r.out_lines[2:]:
            self.assertRegex(line, r"^  0x[0-9A-F]+ = \d+$")

        for args in (("scan-hp", life, "--rescan", path), ("scan-hp", life, "--rescan-changed", path)):
            r = self.tool.run(*args)
            kept = self.tool.read("hp_candidates.txt").splitlines()
            self.assertEqual(r.out_lines[2:], ["  Ket qua: %d ung vien" % len(kept)])
            self.assertEqual(r.log[-1], "[SCAN DONE]")
            for line in kept:
                self.assertRegex(line, r"^[0-9A-F]{1,16}$")

        r = self.tool.run("findplayer", "100", "--rescan", "5")  # reads the binary player_candidates.txt
        self.assertEqual(r.log[-1], "[FINDPLAYER DONE]")
        self.assertEqual(r.out_lines[2], "[OK] %d stat block" % len(self.tool.read("player_candidates.txt").splitlines()))

        with open(self.tool.path("float_candidates.txt"), "wb") as f:
            f.write(binary)
        r = self.tool.run("scan-float", "still", "not-a-number")
        self.assertEqual(r.log[1], "=== SCAN-FLOAT STILL delta=0.000000 ===")
        self.assertEqual(r.log[-1], "[SCAN-FLOAT DONE]")
        for line in self.tool.read("float_candidates.txt").splitlines():
            self.assertRegex(line, r"^[0-9A-F]{1,16} [0-9A-F]{8}$")

        # bridge reads the first line of player_candidates.txt only: here it names no address.
        with open(self.tool.path("player_candidates.txt"), "wb") as f:
            f.write(b"\x01\x02zz\n" + binary)
        r = self.tool.run("bridge")
        self.assertEqual(r.log[-1], "[ERROR] target = 0 va khong co player_candidates.txt")
        self.assertEqual(r.err_lines, ["[Bridge] Khong co target hop le."])


# --- A directory that cannot be written ---------------------------------------------------


def works(*args):
    try:
        return subprocess.run(args, capture_output=True).returncode == 0
    except OSError:
        return False


def immutable_directories_work():
    """chattr +i: nothing can be made in the directory, not even by root, while the files
    already there can still be written (the report log)."""
    if os.geteuid() != 0:
        return False
    probe = tempfile.mkdtemp(prefix="ostrake-chattr-")
    try:
        return works("chattr", "+i", probe) and works("chattr", "-i", probe)
    finally:
        shutil.rmtree(probe, ignore_errors=True)


class UnwritableDirectory(FaultTest):
    """The tool's directory cannot be written: made immutable (the tool copied somewhere it
    may not write; its report log, there already, stays writable so that the error lines
    can be seen), or on a file system that is full."""

    def run_outside(self, args, prefix=()):
        """Runs the tool (after `prefix`, a command that runs the rest) from an empty
        directory, which must stay empty; returns the console lines after the attach lines
        and the log lines after the driver's."""
        before = len(self.tool.log_lines())
        work = tempfile.mkdtemp(prefix="ostrake-cwd-")
        self.addCleanup(shutil.rmtree, work, True)
        proc = subprocess.run(list(prefix) + command(self.tool.exe, *args), cwd=work, env=process_env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        self.assertEqual(os.listdir(work), [], "files written to the current directory")
        err = normalize(proc.stderr.decode("utf-8", "replace"))
        check_no_sanitizer_report(err)
        self.assertEqual(proc.returncode, 0, err)
        out = normalize(proc.stdout.decode("utf-8", "replace")).splitlines()
        return out[2:], [line for line in self.tool.log_lines()[before:][1:] if not PROGRESS.match(line)]

    def lock(self, path):
        subprocess.run(["chattr", "+i", path], check=True)
        self.addCleanup(subprocess.run, ["chattr", "-i", path], check=True)

    @unittest.skipUnless(immutable_directories_work(), "needs root and chattr +i")
    def test_each_writer_says_it_could_not_write_and_leaves_the_old_files(self):
        game = self.start_game()
        truth = game.last
        life, stat = truth["life"]["cur"], h(truth["life"]["addr"])
        kept = {"hp_candidates.txt": "%X\n" % stat, "float_candidates.txt": "%X 00000000\n" % stat}
        for name, text in kept.items():
            self.tool.write(name, text)
        self.tool.write("ostrake_report.txt", "")
        self.lock(self.tool.dir)
        error = r"\(loi \d+\)" if WINE else r"\(loi 1\)"  # EPERM
        cases = (
            (("scan-hp", life), [HP_BANNER],
             [r"=== SCAN-HP value=%d \(full scan\) ===" % life, r"\[ERROR\] Khong ghi duoc hp_candidates\.txt " + error]),
            (("scan-hp", life, "--rescan", self.tool.path("hp_candidates.txt")), [],
             [r"=== SCAN-HP rescan value=%d ===" % life, r"\[ERROR\] Khong ghi duoc hp_candidates\.txt " + error]),
            (("findplayer", truth["life"]["max"]), ["[Scan] Dang tim stat block {HP, maxHP, maxHP}..."],
             [r"=== FINDPLAYER maxHP=%d \(full scan\) ===" % truth["life"]["max"],
              r"\[ERROR\] Khong ghi duoc player_candidates\.txt"]),
            (("scan-float", "init2", "%X" % (stat - 0x1000), "2000"), [],
             [r"=== SCAN-FLOAT INIT2 window=0x%X size=0x2000 ===" % (stat - 0x1000),
              r"\[ERROR\] Khong ghi duoc float_candidates\.txt " + error]),
            (("scan-float", "moved", "1.0"), [],
             [r"=== SCAN-FLOAT MOVED delta=1\.000000 ===", r"\[ERROR\] Khong ghi duoc float_candidates\.txt " + error]),
        )
        for args, out, log in cases:
            with self.subTest(args[:2]):
                console, lines = self.run_outside(args)
                self.assertEqual(console, out)
                self.assertEqual(len(lines), len(log), lines)
                for line, pattern in zip(lines, log):
                    self.assertRegex(line, "^" + pattern + "$")

        # bridge reports its chain but cannot store it.
        console, lines = self.run_outside(("bridge", "%X" % stat))
        found = [line for line in console if line.startswith("  [STATIC CHAIN FOUND] ")]
        self.assertEqual(len(found), 1, console)
        self.assertEqual(console[-1], found[0])
        self.assertEqual(lines[-1], found[0])

        # Without even a report log every command still ends normally.
        self.lock(self.tool.path("ostrake_report.txt"))
        for args in (("scan-hp", life), ("findplayer", truth["life"]["max"]), ("readall",)):
            self.run_outside(args)

        self.assertEqual(sorted(os.listdir(self.tool.dir)),
                         sorted([os.path.basename(self.tool.exe), "ostrake_report.txt"] + list(kept)))
        for name, text in kept.items():
            self.assertEqual(self.tool.read(name), text)

    @unittest.skipIf(WINE, "Wine opens files in its server, outside this test's mount namespace")
    @unittest.skipUnless(os.geteuid() == 0 and works("unshare", "-m", "true"), "needs root and mount namespaces")
    def test_a_full_disk_leaves_the_old_list(self):
        """scan-hp 0 finds millions of words: far more than a small file system holds."""
        self.start_game()
        d, stage = self.tool.dir, tempfile.mkdtemp(prefix="ostrake-stage-")
        self.addCleanup(shutil.rmtree, stage, True)
        exe = os.path.basename(self.tool.exe)
        shutil.copy2(self.tool.exe, stage)
        size = os.path.getsize(self.tool.exe) + (1 << 20)
        log = os.path.join(stage, "log")
        open(log, "w").close()
        # In a mount namespace of its own, a small file system over the tool's directory
        # holds the tool, an old list and (mounted from outside) the report log.
        script = ("mount -t tmpfs -o size={n} tmpfs '{d}' && cp '{s}/{e}' '{d}/' && printf '10000\\n' > '{d}/hp_candidates.txt'"
                  " && touch '{d}/ostrake_report.txt' && mount --bind '{log}' '{d}/ostrake_report.txt'"
                  ' && "$@"; code=$?; cat "{d}/hp_candidates.txt" > "{s}/after"; ls -A "{d}" > "{s}/files"; exit $code')
        script = script.format(n=size, d=d, s=stage, e=exe, log=log)
        console, _ = self.run_outside(("scan-hp", "0"), prefix=("unshare", "-m", "sh", "-c", script, "sh"))
        self.assertEqual(console, [HP_BANNER])
        with open(log) as f:
            lines = [line for line in f.read().splitlines()[1:] if not PROGRESS.match(line)]
        self.assertEqual(lines, ["=== SCAN-HP value=0 (full scan) ===",
                                 "[ERROR] Khong ghi duoc hp_candidates.txt (loi 28)"])  # ENOSPC
        with open(os.path.join(stage, "after"), "rb") as f:
            self.assertEqual(f.read(), b"10000\n")
        with open(os.path.join(stage, "files")) as f:
            self.assertEqual(sorted(f.read().split()), sorted([exe, "hp_candidates.txt", "ostrake_report.txt"]))


if __name__ == "__main__":
    unittest.main()
