"""Pointer maps, end to end: `ptrmap <life>` in two sessions of the practice target (another
seed each: every object elsewhere, the player in another slot, the decoy routes with other
offsets), then, with the game stopped, `ptrfind` over both maps writes exactly the routes
the two sessions share into chains.txt; over one map alone that session's decoys too. In a
third session `chains <life>` keeps every chain the two maps gave."""

import os
import re

from harness import ToolTest, start_game
from test_chains import chain_line
from test_pointers import h, tool_path

SEEDS = ("31", "32", "33")
# Reaches the three-link route (+0x2B40) and the old five-link one (+0x1530) too.
MAX_OFFSET = 0x3000
MAP_WRITTEN = re.compile(r"^\[OK\] Da ghi (.+): (\d+) con tro, (\d+) byte \(([\d.]+) byte/con tro\)$")


def routes(truth):
    """The truth's routes within ptrfind's limits, as the list writes them, by name."""
    module = truth["module"]["name"]
    return {c["name"]: chain_line(module, h(c["static_rva"]), [h(o) for o in c["offsets"]])
            for c in truth["chains"] if len(c["offsets"]) <= 6 and max(h(o) for o in c["offsets"]) <= MAX_OFFSET}


class PointerMaps(ToolTest):
    def map_session(self, seed):
        """ptrmap in a session of the target with that seed; its truth. The game ends after."""
        with start_game("--deep", "--seed", seed) as game:
            truth = game.last
            r = self.tool.run("ptrmap", "%X" % h(truth["life"]["addr"]))
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.log[1], "=== PTRMAP target=0x%X ===" % h(truth["life"]["addr"]), r)
        self.assertEqual(r.log[-1], "[PTRMAP DONE]", r)
        self.assertEqual(r.out_lines[2:], r.log[1:], "the console and the log say the same")
        self.assertIn("  Build: " + (truth["module"]["build_id"] or
                                     "khong xac dinh (module game khong co PE header)"), r.log)
        written = MAP_WRITTEN.match(r.log[-2])
        self.assertTrue(written, r)
        self.assertGreater(int(written.group(2)), 1000, "the noise holds pointers")
        self.assertLess(float(written.group(4)), 8.0)
        return truth, written.group(1)

    def list_lines(self):
        text = self.tool.read("chains.txt")
        return text.splitlines() if text is not None else []

    def test_maps_of_two_sessions_give_the_chains_that_hold_in_both(self):
        first, first_map = self.map_session(SEEDS[0])
        second, second_map = self.map_session(SEEDS[1])
        self.assertEqual(first_map, tool_path(self.tool.path("ptrmap_1.ptrmap")))
        self.assertEqual(second_map, tool_path(self.tool.path("ptrmap_2.ptrmap")))
        a, b = routes(first), routes(second)
        self.assertNotEqual(first["entities"]["player_index"], second["entities"]["player_index"])
        for decoy in ("decoy3", "decoy5"):
            self.assertNotEqual(a[decoy], b[decoy], "the decoys differ from session to session")
        shared = {name for name in a if b.get(name) == a[name]}
        # Every length from one link to six, the long ones through heap objects that moved.
        self.assertEqual(shared, {"L1", "root", "L2", "L3", "deep4", "deep", "deep5", "deep6"})
        self.assertEqual({len(a[name].split()) - 1 for name in shared}, {1, 2, 3, 4, 5, 6})

        # With the game stopped: both maps, the first one's target.
        r = self.tool.run("ptrfind", "--maxoff", "%X" % MAX_OFFSET)
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.out_lines, r.log, "no attach lines: no game is needed")
        self.assertEqual(r.log[0], "=== PTRFIND depth=6 maxoff=0x%X ===" % MAX_OFFSET)
        self.assertEqual(r.log[-1], "[PTRFIND DONE]")
        lines = self.list_lines()
        self.assertEqual(set(lines), {a[name] for name in shared})
        self.assertEqual(len(lines), len(set(lines)))
        self.assertEqual([len(line.split()) for line in lines], sorted(len(line.split()) for line in lines),
                         "shortest first")
        for links in range(1, 7):
            count = sum(1 for line in lines if len(line.split()) - 1 == links)
            self.assertIn("  Do sau %d: %d chain" % (links, count), r.log)
        self.assertTrue(any(line.startswith("  Map 2 giu ") for line in r.log), r)
        for line in lines:
            self.assertIn("  " + line, r.log)

        # A third session: every chain written leads to the life there.
        with start_game("--deep", "--seed", SEEDS[2]) as game:
            third = game.last
            c = self.tool.run("chains", third["life"]["cur"])
        self.assertEqual(c.rc, 0, c)
        self.assertIn("[OK] con %d/%d chain" % (len(lines), len(lines)), c.log)
        self.assertEqual(self.list_lines(), lines)

        # One map alone: every route of that session, its decoys too, after the lines there.
        r = self.tool.run("ptrfind", "ptrmap_1.ptrmap", "--maxoff", "%X" % MAX_OFFSET)
        self.assertEqual(r.rc, 0, r)
        alone = self.list_lines()
        self.assertEqual(alone[:len(lines)], lines)
        self.assertEqual(set(alone), set(a.values()))
        self.assertLessEqual({a["decoy3"], a["decoy5"], a["list"]}, set(alone[len(lines):]))

    def test_a_broken_map_and_a_wrong_word(self):
        truth, _ = self.map_session(SEEDS[0])
        with open(self.tool.path("ptrmap_1.ptrmap"), "rb") as f:
            data = f.read()
        with open(self.tool.path("cut.ptrmap"), "wb") as f:
            f.write(data[:len(data) // 2])
        r = self.tool.run("ptrfind", "cut.ptrmap")
        self.assertEqual(r.rc, 1, r)
        self.assertEqual(r.err_lines, ["[ERROR] Map %s: file bi cat ngan (%d byte, header ghi %d)"
                                       % (tool_path(self.tool.path("cut.ptrmap")), len(data) // 2, len(data))])
        self.assertIsNone(self.tool.read("chains.txt"))
        for words in (["ptrfind", "--depth", "0"], ["ptrfind", "--maxof", "100"], ["ptrmap"],
                      ["ptrmap", "%X" % h(truth["life"]["addr"]), "--out"]):
            w = self.tool.run(*words)
            self.assertEqual(w.rc, 2, w)
            self.assertEqual(len(w.err_lines), 2, w)
            self.assertTrue(w.err_lines[1].startswith("Cach dung: ostrake " + words[0]), w)
        self.assertFalse(os.path.exists(self.tool.path("ptrmap_2.ptrmap")))
