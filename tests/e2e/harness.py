"""Runs the real ostrake binary, natively or under Wine, in a private directory.

Environment (set by CTest): OSTRAKE_BIN, PRACTICE_TARGET, OSTRAKE_PLATFORM = native | wine.
Under Wine every run shares one temporary prefix, made on first use unless WINEPREFIX is set.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

PLATFORM = os.environ.get("OSTRAKE_PLATFORM", "native")
OSTRAKE_BIN = os.environ.get("OSTRAKE_BIN", "")
PRACTICE_TARGET = os.environ.get("PRACTICE_TARGET", "")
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


def command(path, *args):
    """The argv that starts `path` on this platform."""
    return (["wine", path] if WINE else [path]) + [str(a) for a in args]


def process_env():
    return wine_env() if WINE else dict(os.environ)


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


class Tool:
    """A private copy of the ostrake binary in its own directory, where it keeps its
    report log and files."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="ostrake-e2e-")
        self.exe = os.path.join(self.dir, os.path.basename(OSTRAKE_BIN))
        shutil.copy2(OSTRAKE_BIN, self.exe)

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

    def run(self, *args, cwd=None, timeout=600):
        """Runs the tool from another directory than its own (its files must still land
        beside it) and returns what it printed and logged."""
        before = len(self.log_lines())
        work = cwd or tempfile.mkdtemp(prefix="ostrake-cwd-")
        try:
            proc = subprocess.run(command(self.exe, *args), cwd=work, env=process_env(),
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        finally:
            if cwd is None:
                leftovers = os.listdir(work)
                shutil.rmtree(work, ignore_errors=True)
                assert not leftovers, "files written to the current directory: %s" % leftovers
        out = normalize(proc.stdout.decode("utf-8", "replace"))
        err = normalize(proc.stderr.decode("utf-8", "replace"))
        return Result(proc.returncode, out, err, self.log_lines()[before:])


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
