"""A session with Ostrake against the practice target, step by step.

The practice target plays the game; the numbers a player would read off the screen
(life, maxima, position) come from its truth, every address comes from Ostrake's own
output. Usage: demo.py <ostrake binary> <practice target>
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import practice  # noqa: E402


def main():
    ostrake, target_path = sys.argv[1], sys.argv[2]
    workdir = tempfile.mkdtemp(prefix="ostrake-demo-")
    tool = os.path.join(workdir, "ostrake")
    shutil.copy2(ostrake, tool)
    log_path = os.path.join(workdir, "ostrake_report.txt")

    def log_lines():
        if not os.path.exists(log_path):
            return []
        with open(log_path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def run(*args, show_log=None):
        """Runs one command; prints its console output and, when asked, the report-log
        lines it added that match `show_log`."""
        before = len(log_lines())
        print("\n$ ostrake " + " ".join(str(a) for a in args))
        proc = subprocess.run([tool, *[str(a) for a in args]], capture_output=True, text=True)
        for line in (proc.stdout + proc.stderr).splitlines():
            if not line.startswith(("[Memory] Da gan", "[Ostrake] Da gan")):
                print("  | " + line)
        added = log_lines()[before:]
        if show_log:
            shown = [l for l in added if re.search(show_log, l)]
            for line in shown[:12]:
                print("  log| " + line)
            if len(shown) > 12:
                print("  log| ... %d more" % (len(shown) - 12))
        return proc.stdout, added

    def game(command):
        print("\n(game) " + command)
        return target.send(command)

    print("Starting the practice target: %s" % target_path)
    with practice.start_target(target_path) as target:
        truth = target.last
        life, max_life = truth["life"]["cur"], truth["life"]["max"]
        pools = truth["pools"]
        print("On screen: life %d/%d, ES %d, ward %d, mana %d, spirit %d/%d, rage max %d"
              % (life, max_life, pools["es"]["max"], pools["ward"]["max"], pools["mana"]["max"],
                 pools["spirit"]["cur"], pools["spirit"]["max"], pools["rage"]["max"]))

        run("map")
        run("aob")

        # Narrow the life value down.
        out, _ = run("scan-hp", life)
        truth = game("damage 37")
        life = truth["life"]["cur"]
        run("scan-hp", life, "--rescan", os.path.join(workdir, "hp_candidates.txt"))
        truth = game("heal 12")
        life = truth["life"]["cur"]
        run("scan-hp", life, "--rescan", os.path.join(workdir, "hp_candidates.txt"), show_log=r"^    0x")
        out, _ = run("readall")
        found = re.findall(r"^  0x([0-9A-F]+) = ", out, re.M)
        life_address = found[0] if found else truth["life"]["addr"][2:]
        run("read", life_address, 48, show_log=r"^[0-9A-F]{12}  ")

        # The stat block {life, max, max}.
        run("findplayer", max_life)
        truth = game("damage 20")
        out, _ = run("findplayer", max_life, "--rescan", truth["life"]["cur"])
        blocks = re.findall(r"^    0x([0-9A-F]+) \(HP=", out, re.M)
        stat_block = blocks[0] if blocks else life_address

        # Static pointer chains back to the game module.
        run("ptrscan", life_address, show_log=r"CHAIN|Trung gian|Pass 3")
        run("ptrdeep", life_address, show_log=r"STATIC ROOT|Static nam")
        run("bridge")
        toml = os.path.join(workdir, "offsets.toml")
        if os.path.exists(toml):
            print("  offsets.toml:")
            with open(toml) as f:
                for line in f:
                    print("    " + line.rstrip())
        run("entscan", stat_block, show_log=r"ENTITY ARRAY|Array slot|statOff \(|\[-?\d+\] ent=")

        # Position floats: move, stand still, narrow.
        pos_hint = truth["player"]["pos_addr"][2:]
        run("scan-float", "init", pos_hint)
        game("move 6 -4")
        run("scan-float", "moved", "1.0")
        run("scan-float", "still", "1.0", show_log=r"^    0x")

        # Pools around the life component, the label registry and the terrain grid.
        run("probe-pools", life_address, "--mana", pools["mana"]["max"], "--spirit", pools["spirit"]["max"],
            "--spirit-cur", pools["spirit"]["cur"], "--rage", pools["rage"]["max"], "--fast")
        run("label-registry", "--hp", max_life, "--es", pools["es"]["max"], "--ward", pools["ward"]["max"],
            "--mana", pools["mana"]["max"], "--spirit", pools["spirit"]["max"],
            "--spirit-cur", pools["spirit"]["cur"], show_log=r"\[LABEL\]")
        run("probe-terrain", truth["terrain"]["probe_addr"][2:])

    print("\nThe report log of this session: %s (%d lines)" % (log_path, len(log_lines())))
    print("Candidate lists and other files are beside it in %s:" % workdir)
    for name in sorted(os.listdir(workdir)):
        print("  " + name)


if __name__ == "__main__":
    main()
