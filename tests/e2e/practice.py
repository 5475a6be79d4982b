"""Start the practice target (PathOfExile.exe) and read its memory.

    with start_target("build/linux/target/PathOfExile.exe", "--seed", "7") as t:
        t.last              # the start truth
        t.send("damage 100")  # -> the new truth
        t.truth()           # -> fresh truth
        t.memory.u32(addr)  # read the target through /proc/PID/mem (Linux host, root)

A Windows build (MZ file) is started under Wine; Wine maps the Windows
address space straight into the Linux process, so the same reader works.
The tests take what they expect from the truth line (target/README.md); the
memory reader is for words no truth can list (whatever else holds a value).

Run as a script for the target's self-test (selfcheck.py):
    python3 tests/e2e/practice.py build/linux/target/PathOfExile.exe [--reader build/linux/tests/memory_server]
    python3 tests/e2e/practice.py build/mingw/target/PathOfExile.exe [--reader build/mingw/tests/memory_server.exe]
"""

import json
import os
import queue
import struct
import subprocess
import sys
import threading


def is_windows_exe(path):
    with open(path, "rb") as f:
        return f.read(2) == b"MZ"


class Memory:
    """Reads another process through /proc/PID/mem."""

    def __init__(self, pid):
        self.pid = pid
        self.fd = os.open(f"/proc/{pid}/mem", os.O_RDONLY)

    def close(self):
        # A test may close its game itself and again in its clean-up.
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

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


def proc_memory(target):
    # Wine runs the program in the process it was started as.
    return Memory(target.proc.pid)


class Target:
    """The running target. `memory(target)` makes its memory reader once the start truth is
    in (the self-test reads through Ostrake's reader instead of /proc)."""

    def __init__(self, path, args, wine_prefix=None, timeout=120, memory=proc_memory):
        self.path = path
        self.wine = is_windows_exe(path)
        self.env = dict(os.environ)
        cmd = [path, *args]
        if self.wine:
            self.env["WINEPREFIX"] = wine_prefix or self.env.get("WINEPREFIX") or "/tmp/ostrake-practice-wine"
            self.env["WINEDEBUG"] = "-all"
            cmd = ["wine", *cmd]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1, env=self.env)
        self.lines = queue.Queue()
        self.pump = threading.Thread(target=self._pump, daemon=True)
        self.pump.start()
        self.last = self._next(timeout)
        self.start = self.last
        try:
            self.memory = memory(self)
        except Exception:
            self.proc.kill()
            self.proc.wait()
            raise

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


def start_target(path, *args, wine_prefix=None, memory=proc_memory):
    return Target(path, list(args), wine_prefix, memory=memory)


if __name__ == "__main__":
    import selfcheck
    sys.exit(selfcheck.main(sys.argv))
