"""A session with Ostrake against the practice target, from the first value scan to the
label file a companion program loads.

The practice target's Windows build plays the game under Wine, in a Wine prefix of the
demo's own, installed where the game's installer puts it: so label-registry and
make-offsets find the game's executable on disk, as on a player's machine. Ostrake (the
Linux build) reads it as it reads any game run through Wine or Proton. The numbers a player
would read off the screen (life, maxima, position) come from the target's truth; every
address comes from Ostrake's own output.

Everything the demo, Wine, the game and Ostrake write goes to one temporary directory: the
tool's copy with its report log and files, the Wine prefix, and a home directory for Wine.

Usage: demo.py <ostrake (Linux build)> <PathOfExile.exe (Windows build of the practice target)>
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import practice  # noqa: E402

INSTALL = ("Program Files (x86)", "Grinding Gear Games", "Path of Exile 2", "PathOfExile.exe")
# Two sessions of the game: the player's slot in the entity array differs between them, so
# the route through it (--slot-route) ends elsewhere in the second.
FIRST_SESSION = ("--seed", "11", "--slot-route")
SECOND_SESSION = ("--seed", "12", "--slot-route")


class Session:
    """The tool's copy in the demo's directory, run one command at a time."""

    def __init__(self, ostrake, workdir):
        self.dir = workdir
        self.tool = os.path.join(workdir, "ostrake")
        shutil.copy2(ostrake, self.tool)
        self.log_path = os.path.join(workdir, "ostrake_report.txt")

    def path(self, name):
        return os.path.join(self.dir, name)

    def log_lines(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def run(self, *args, show_log=None):
        """Runs one command; prints its standard output and, when asked, the report-log lines
        it added that match `show_log`. Returns its standard output and those lines. Its
        standard error is the demo's: at a terminal, the progress of its sweeps shows there."""
        before = len(self.log_lines())
        print("\n$ ostrake " + " ".join(str(a) for a in args), flush=True)
        proc = subprocess.run([self.tool, *[str(a) for a in args]], stdout=subprocess.PIPE, text=True, cwd=self.dir)
        for line in proc.stdout.splitlines():
            if not line.startswith(("[Memory] Da gan", "[Ostrake] Da gan")):
                print("  | " + line)
        added = self.log_lines()[before:]
        if show_log:
            shown = [line for line in added if re.search(show_log, line)]
            for line in shown[:12]:
                print("  log| " + line)
            if len(shown) > 12:
                print("  log| ... %d more" % (len(shown) - 12))
        return proc.stdout, added

    def show_file(self, name):
        print("  %s:" % name)
        with open(self.path(name), encoding="utf-8") as f:
            for line in f:
                print("    " + line.rstrip())


class WinePrefix:
    """A Wine prefix inside the demo's directory, with one wineserver kept for the whole
    demo (one that ends with its last program could refuse the next game start)."""

    def __init__(self, workdir):
        self.path = os.path.join(workdir, "wine-prefix")
        home, tmp = os.path.join(workdir, "home"), os.path.join(workdir, "tmp")
        os.makedirs(home)
        os.makedirs(tmp)
        # Wine keeps its settings, caches and menu entries under the home directory, and the
        # wineserver's socket in the temporary folder.
        os.environ.update({"WINEPREFIX": self.path, "WINEDEBUG": "-all", "HOME": home, "TMPDIR": tmp,
                           "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                           "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                           "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                           # No Mono or Gecko installer, no menu entries.
                           "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"})
        quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        print("Making a Wine prefix of the demo's own: %s" % self.path, flush=True)
        subprocess.run(["wine", "wineboot", "-i"], check=True, timeout=600, **quiet)
        subprocess.run(["wineserver", "-w"], timeout=600, **quiet)
        self.server = subprocess.Popen(["wineserver", "-p", "-f"], **quiet)

    def install(self, exe):
        """The game where its installer puts it on drive C:."""
        installed = os.path.join(self.path, "drive_c", *INSTALL)
        os.makedirs(os.path.dirname(installed), exist_ok=True)
        shutil.copy2(exe, installed)
        return installed

    def close(self):
        subprocess.run(["wineserver", "-k"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.server.wait(timeout=60)


def fingerprint_args(truth):
    """The maxima a player reads off the screen, as label-registry takes them."""
    pools = truth["pools"]
    return ["--hp", truth["life"]["max"], "--es", pools["es"]["max"], "--ward", pools["ward"]["max"],
            "--mana", pools["mana"]["max"], "--spirit", pools["spirit"]["max"], "--spirit-cur", pools["spirit"]["cur"]]


def first_session(session, target):
    """Every command, from the life value to the pointer chains back to the game module."""
    truth = target.last
    life, max_life = truth["life"]["cur"], truth["life"]["max"]
    pools = truth["pools"]
    print("On screen: life %d/%d, ES %d, ward %d, mana %d, spirit %d/%d, rage max %d"
          % (life, max_life, pools["es"]["max"], pools["ward"]["max"], pools["mana"]["max"],
             pools["spirit"]["cur"], pools["spirit"]["max"], pools["rage"]["max"]))

    def game(command):
        print("\n(game) " + command)
        return target.send(command)

    session.run("map")
    session.run("aob")

    # Narrow the life value down.
    session.run("scan-hp", life)
    life = game("damage 37")["life"]["cur"]
    session.run("scan-hp", life, "--rescan", session.path("hp_candidates.txt"))
    truth = game("heal 12")
    life = truth["life"]["cur"]
    session.run("scan-hp", life, "--rescan", session.path("hp_candidates.txt"), show_log=r"^    0x")
    out, _ = session.run("readall")
    found = re.findall(r"^  0x([0-9A-F]+) = ", out, re.M)

    # The stat block {life, max, max}: of the addresses that follow the life, the one the
    # game keeps its maximum beside (the others are copies: the HUD's, the stack's).
    session.run("findplayer", max_life)
    truth = game("damage 20")
    out, _ = session.run("findplayer", max_life, "--rescan", truth["life"]["cur"])
    blocks = re.findall(r"^    0x([0-9A-F]+) \(HP=", out, re.M)
    both = [block for block in blocks if block in found]
    life_address = (both or blocks or found or [truth["life"]["addr"][2:]])[0]
    stat_block = life_address
    session.run("read", life_address, 48, show_log=r"^[0-9A-F]{12}  ")

    # Static pointer chains back to the game module; every search adds those it finds to
    # chains.txt.
    session.run("ptrscan", life_address, show_log=r"CHAIN|Trung gian|Pass 3")
    session.run("chains")
    session.run("ptrdeep", life_address, show_log=r"STATIC ROOT|Static nam")
    session.run("bridge")
    if os.path.exists(session.path("offsets.toml")):
        session.show_file("offsets.toml")
    session.run("entscan", stat_block, show_log=r"ENTITY ARRAY|Array slot|statOff \(|\[-?\d+\] ent=")

    # Position floats: move, stand still, narrow.
    session.run("scan-float", "init", truth["player"]["pos_addr"][2:])
    game("move 6 -4")
    session.run("scan-float", "moved", "1.0")
    session.run("scan-float", "still", "1.0", show_log=r"^    0x")

    # Pools around the life component and the terrain grid.
    session.run("probe-pools", life_address, "--mana", pools["mana"]["max"], "--spirit", pools["spirit"]["max"],
                "--spirit-cur", pools["spirit"]["cur"], "--rage", pools["rage"]["max"], "--fast")
    session.run("probe-terrain", truth["terrain"]["probe_addr"][2:])


def second_session(session, target):
    """After the restart: the chains that still lead to the life, the offsets file made from
    them, and the label file made with it."""
    truth = target.last
    session.run("chains", truth["life"]["cur"])
    out, _ = session.run("make-offsets")
    build = re.search(r"^\[OK\] Build ([0-9A-F]{8}) ", out, re.M)
    if build and os.path.exists(session.path("offsets_%s.toml" % build.group(1))):
        session.show_file("offsets_%s.toml" % build.group(1))
    out, _ = session.run("label-registry", *fingerprint_args(truth), show_log=r"\[LABEL\] build=")
    written = re.search(r"^\[LABEL\] hits=\d+ labels=\d+ -> .*(live_label_[0-9A-F]+\.json)$", out, re.M)
    if not written:
        print("\nNo live label file was written.")
        return
    with open(session.path(written.group(1)), encoding="utf-8") as f:
        labels = json.load(f)["labels"]
    print("\nThe labels of %s (%d):" % (session.path(written.group(1)), len(labels)))
    for label in labels:
        print("  %-12s %-19s index=%d rva=%-9s %s"
              % (label["target"], label["kind"], label["index"], label["rva"], label["evidence"]))


# What each file of the demo's directory is.
FILES = {
    "ostrake": "the tool's copy (its report log and files lie beside it)",
    "ostrake_report.txt": "the report log: every command's lines",
    "hp_candidates.txt": "scan-hp's candidates",
    "player_candidates.txt": "findplayer's stat blocks",
    "float_candidates.txt": "scan-float's floats",
    "chains.txt": "the chains that survived the restart",
    "chains.txt.cache": "chains.txt as parsed, for the next chains run (deleting it is harmless)",
    "history": "every version a command replaced (ostrake history, ostrake undo <file>)",
    "offsets.toml": "bridge's chain",
    "terrain.png": "probe-terrain's picture of the grid",
    "home": "the home directory Wine ran with",
    "tmp": "the temporary folder Wine ran with (the wineserver's socket)",
    "wine-prefix": "the Wine prefix, the game installed in drive_c/" + "/".join(INSTALL[:-1]),
}


def list_files(session):
    print("\nEverything the demo wrote is in %s:" % session.dir)
    for name in sorted(os.listdir(session.dir)):
        path = session.path(name)
        what = FILES.get(name, "")
        if name.startswith("offsets_"):
            what = "make-offsets' file for the build"
        elif name.startswith("live_label_"):
            what = "label-registry's live label file"
        elif name == "ostrake_report.txt":
            what += " (%d lines)" % len(session.log_lines())
        print("  %-60s %s" % (path + ("/" if os.path.isdir(path) else ""), what))
    print("Remove it with: rm -rf %s" % session.dir)


def main():
    ostrake, windows_target = sys.argv[1], sys.argv[2]
    workdir = tempfile.mkdtemp(prefix="ostrake-demo-")
    session = Session(ostrake, workdir)
    prefix = WinePrefix(workdir)
    try:
        exe = prefix.install(windows_target)
        print("The game, installed in that prefix: %s" % exe)
        print("\nStarting the game (%s)" % " ".join(FIRST_SESSION), flush=True)
        with practice.start_target(exe, *FIRST_SESSION, wine_prefix=prefix.path) as target:
            first_session(session, target)
        print("\nThe game restarts (%s): every object at a new address" % " ".join(SECOND_SESSION), flush=True)
        with practice.start_target(exe, *SECOND_SESSION, wine_prefix=prefix.path) as target:
            second_session(session, target)
    finally:
        prefix.close()

    list_files(session)


if __name__ == "__main__":
    main()
