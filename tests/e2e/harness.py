"""Runs the real ostrake binary, natively or under Wine, in a private directory.

Environment (set by CTest): OSTRAKE_BIN, PRACTICE_TARGET, OSTRAKE_PLATFORM = native | wine;
OSTRAKE_NATIVE_BIN (optional, under Wine): a Linux build of the tool, to read the same game.
Under Wine every run shares one temporary prefix, made on first use unless WINEPREFIX is set.
"""

import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

PLATFORM = os.environ.get("OSTRAKE_PLATFORM", "native")
OSTRAKE_BIN = os.environ.get("OSTRAKE_BIN", "")
PRACTICE_TARGET = os.environ.get("PRACTICE_TARGET", "")
NATIVE_BIN = os.environ.get("OSTRAKE_NATIVE_BIN", "")
WINE = PLATFORM == "wine"

_prefix = None


def wine_env():
    """The environment for wine runs, with the shared prefix."""
    global _prefix
    env = dict(os.environ)
    env["WINEDEBUG"] = "-all"
    if "WINEPREFIX" not in os.environ:
        if _prefix is None:
            _prefix = tempfile.mkdtemp(prefix="ostrake-wine-")
        env["WINEPREFIX"] = _prefix
    return env


def command(path, *args, wine=WINE):
    """The argv that starts `path` on this platform (under Wine when `wine`)."""
    return (["wine", path] if wine else [path]) + [str(a) for a in args]


# A sanitizer build stops at its first report and says so on standard error; whatever a
# test checks besides, such a report fails the run.
SANITIZER_OPTIONS = {"ASAN_OPTIONS": "abort_on_error=1:halt_on_error=1:detect_leaks=1",
                     "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1"}
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak|Memory|Thread)Sanitizer|runtime error: |"
                              r"SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer")


def process_env(wine=WINE):
    env = wine_env() if wine else dict(os.environ)
    for name, value in SANITIZER_OPTIONS.items():
        env.setdefault(name, value)
    return env


def check_no_sanitizer_report(err):
    match = SANITIZER_REPORT.search(err)
    assert not match, "sanitizer report on standard error:\n" + err


def normalize(text):
    return text.replace("\r\n", "\n")


class Result:
    def __init__(self, rc, out, err, log):
        self.rc = rc
        self.out = out
        self.err = err
        self.log = log  # report-log lines this run added

    @property
    def out_lines(self):
        return self.out.splitlines()

    @property
    def err_lines(self):
        return self.err.splitlines()

    def __repr__(self):
        return "rc=%d\n--- out\n%s--- err\n%s--- log\n%s" % (
            self.rc, self.out, self.err, "\n".join(self.log))


def _loadavg():
    try:
        with open("/proc/loadavg") as f:
            return f.read().strip()
    except OSError:
        return "?"


def _wineservers():
    found = subprocess.run(["pgrep", "-a", "wineserver"], capture_output=True, text=True).stdout.strip()
    return found.replace("\n", ", ") or "no wineserver"


class Tool:
    """A private copy of the ostrake binary in its own directory, where it keeps its
    report log and files. `binary` another build (a Linux build runs without Wine)."""

    def __init__(self, binary=None):
        binary = binary or OSTRAKE_BIN
        self.wine = WINE and binary == OSTRAKE_BIN
        self.dir = tempfile.mkdtemp(prefix="ostrake-e2e-")
        self.exe = os.path.join(self.dir, os.path.basename(binary))
        shutil.copy2(binary, self.exe)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        """A file of the tool's directory with newlines normalised, or None."""
        try:
            with open(self.path(name), "r", encoding="utf-8", errors="replace", newline="") as f:
                return normalize(f.read())
        except FileNotFoundError:
            return None

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as f:
            f.write(text)

    def log_lines(self):
        text = self.read("ostrake_report.txt")
        return text.splitlines() if text else []

    def run(self, *args, cwd=None, timeout=600, err_terminal=False):
        """Runs the tool from another directory than its own (its files must still land
        beside it) and returns what it printed and logged. With `err_terminal` its standard
        error is a pseudo-terminal, as when a person watches it."""
        result = self.start(*args, cwd=cwd, err_terminal=err_terminal).finish(timeout)
        if self.wine and (result.rc, result.out, result.err, result.log) == (1, "", "", []):
            # The tool never exits 1 without a line saying why, but a wineserver ends the
            # processes it still holds with exit code 1 when it shuts down (kill_all_processes),
            # and a client whose server fails to start exits 1 in silence. Only that exact
            # signature is made again, and said so with what the machine was doing.
            print("\nwine ended the tool silently with exit code 1 (load %s; %s); running it again"
                  % (_loadavg(), _wineservers()), file=sys.stderr)
            result = self.start(*args, cwd=cwd, err_terminal=err_terminal).finish(timeout)
        return result

    def start(self, *args, cwd=None, err_terminal=False):
        """Starts the tool without waiting for it; finish() waits and gives the Result."""
        return Running(self, args, cwd, err_terminal)


class Running:
    """A run of the tool in progress."""

    def __init__(self, tool, args, cwd, err_terminal=False):
        self.tool = tool
        self.log_before = len(tool.log_lines())
        self.own_cwd = cwd is None
        self.cwd = cwd or tempfile.mkdtemp(prefix="ostrake-cwd-")
        self.terminal = None
        stderr = subprocess.PIPE
        if err_terminal:
            self.terminal, stderr = pty.openpty()
            self.terminal_bytes = bytearray()
            self.terminal_reader = threading.Thread(target=self._read_terminal)
        self.proc = subprocess.Popen(command(tool.exe, *args, wine=tool.wine), cwd=self.cwd, env=process_env(tool.wine),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr)
        if err_terminal:
            os.close(stderr)
            self.terminal_reader.start()

    def _read_terminal(self):
        """What the tool writes to the pseudo-terminal, until its last holder closes it
        (Linux then answers EIO)."""
        try:
            while chunk := os.read(self.terminal, 65536):
                self.terminal_bytes += chunk
        except OSError:
            pass

    def log(self):
        """The report-log lines this run has added so far."""
        return self.tool.log_lines()[self.log_before:]

    def finish(self, timeout=600):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.communicate()
            raise
        finally:
            if self.own_cwd:
                leftovers = os.listdir(self.cwd)
                shutil.rmtree(self.cwd, ignore_errors=True)
                assert not leftovers, "files written to the current directory: %s" % leftovers
        if self.terminal is not None:
            self.terminal_reader.join()
            os.close(self.terminal)
            err = bytes(self.terminal_bytes)
        out = normalize(out.decode("utf-8", "replace"))
        err = normalize(err.decode("utf-8", "replace"))
        check_no_sanitizer_report(err)
        return Result(self.proc.returncode, out, err, self.log())


def start_game(*args):
    """Starts the practice target (in the shared Wine prefix when under Wine); the
    caller closes it (or uses it in a with block)."""
    import practice
    prefix = wine_env()["WINEPREFIX"] if WINE else None
    return practice.start_target(PRACTICE_TARGET, *[str(a) for a in args], wine_prefix=prefix)


class ToolTest(unittest.TestCase):
    """A test with a fresh tool directory."""

    def setUp(self):
        if not OSTRAKE_BIN:
            self.skipTest("OSTRAKE_BIN is not set")
        self.tool = Tool()
        self.addCleanup(self.tool.close)

    def start_game(self, *args):
        """The practice target for this test, closed when the test ends."""
        game = start_game(*args)
        self.addCleanup(game.close)
        return game
