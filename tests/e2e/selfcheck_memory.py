"""All of the target's memory, for the self-test's searches: the region list, reads in
blocks and, through memory_server, Ostrake's own reader (module lookup, region query,
signature scan). The end-to-end tests never use this."""

import binascii
import os
import re
import subprocess

from practice import Memory, is_windows_exe

ZERO_PAGE = bytes(4096)
ZERO_RUNS = re.compile(b"Z+")
# Region states and protections as the reader reports them (the Windows values).
MEM_COMMIT, MEM_PRIVATE, MEM_IMAGE = 0x1000, 0x20000, 0x1000000
PAGE_NOACCESS, PAGE_GUARD, PAGE_WRITABLE, PAGE_EXECUTABLE = 0x01, 0x100, 0xCC, 0xF0


class ProcMemory(Memory):
    """/proc/PID/mem with the region list of /proc/PID/maps."""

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


class ReaderMemory(ProcMemory):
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


def memory_for(server):
    """The self-test's reader for practice.start_target: /proc, or memory_server when given
    (which needs the pid the target reports, the Windows one under Wine)."""
    if server:
        return lambda target: ReaderMemory(server, target.last["pid"], target.env)
    return lambda target: ProcMemory(target.proc.pid)
