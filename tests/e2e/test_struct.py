"""struct and classes against the practice target, whose truth lists its classes (their
vtables' RVAs) and every object of each; what struct shows is also checked against the
target's memory read independently."""

import os
import re
import shutil
import subprocess
import time
import unittest

from harness import NATIVE_BIN, WINE, Tool, ToolTest

CENSUS_LINE = re.compile(r"^  (\d+)  (\S+)  (.+)\+0x([0-9A-F]+)$")
SLOT_LINE = re.compile(r"^([ *]) \+0x([0-9A-F]{4})  ([0-9A-F]{16}|\?{16})  (.*)$")
MODULE = "PathOfExile.exe"


def h(text):
    return int(text, 16)


class StructTest(ToolTest):
    def setUp(self):
        super().setUp()
        self.game = self.start_game()
        self.truth = self.game.last
        self.base = h(self.truth["module"]["base"])
        self.classes = {c["name"]: c for c in self.truth["classes"]}

    def vtable(self, name):
        """The vtable's address and its place as the tool writes it."""
        rva = h(self.classes[name]["vtable_rva"])
        return self.base + rva, "%s+0x%X" % (MODULE, rva)

    def lines(self, result):
        """What the command printed after the two attach lines, the same as it logged."""
        self.assertEqual(result.rc, 0, result)
        self.assertEqual(result.err, "", result)
        lines = result.out_lines[2:]
        self.assertEqual(lines, result.log[1:], "every line goes to the console and the log")
        self.assertEqual(lines[-1], "[STRUCT DONE]" if lines[0].startswith("=== STRUCT") else "[CLASSES DONE]")
        return lines

    def slots(self, lines):
        """offset -> (mark, hex, reading) of the slot lines."""
        return {h(m.group(2)): (m.group(1), m.group(3), m.group(4)) for m in map(SLOT_LINE.match, lines) if m}


class Struct(StructTest):
    def test_the_player_names_its_class_and_shows_its_life(self):
        player = h(self.truth["player"]["addr"])
        life = self.truth["life"]
        lines = self.lines(self.tool.run("struct", "%X" % player))
        address, where = self.vtable("Player")
        self.assertEqual(lines[:2], ["=== STRUCT %X (0x400 byte) ===" % player,
                                     "[OK] Doi tuong 0x%X lop Player (%s)" % (player, where)])
        slots = self.slots(lines)
        self.assertEqual(sorted(slots), list(range(0, 0x400, 8)))
        self.assertEqual(slots[0], (" ", "%016X" % address, "vtable Player (%s)" % where))
        offset = h(self.truth["entities"]["life_offset"])
        self.assertEqual(slots[offset], (" ", "%016X" % (life["max"] << 32 | life["cur"]),
                                         "i32 %d %d" % (life["cur"], life["max"])))
        holder, holder_where = self.vtable("Game::Components::Life")
        self.assertEqual(slots[offset - 0x10][2], "vtable Game::Components::Life (%s)" % holder_where)
        self.assertEqual(slots[h(self.truth["entities"]["name_offset"])][2], '"%s"' % self.truth["player"]["name"])
        memory = self.game.memory.read(player, 0x400)
        self.assertEqual([slots[o][1] for o in sorted(slots)],
                         ["%016X" % int.from_bytes(memory[o:o + 8], "little") for o in range(0, 0x400, 8)])

    def test_the_in_game_state_points_at_the_player_with_its_class(self):
        ingame, player = h(self.truth["ingame"]["addr"]), h(self.truth["player"]["addr"])
        lines = self.lines(self.tool.run("struct", "0x%X" % ingame, "--size", "0x40"))
        slots = self.slots(lines)
        self.assertEqual(slots[0][2], "vtable InGameState (%s)" % self.vtable("InGameState")[1])
        self.assertEqual(slots[h(self.truth["ingame"]["player_offset"])],
                         (" ", "%016X" % player, "-> Player 0x%X" % player))

    def test_a_chain_shows_what_the_address_it_reaches_shows(self):
        player = h(self.truth["player"]["addr"])
        by_address = self.lines(self.tool.run("struct", "%X" % player, "--size", "0x400"))
        cell = next(h(c["rva"]) for c in self.truth["static_cells"] if h(c["value"]) == player)
        ingame = h(self.truth["ingame"]["static_rva"])
        for chain in (["%s+0x%X" % (MODULE, cell), "+0x0"],
                      ["%s+0x%X" % (MODULE, ingame), "+0x%X" % h(self.truth["ingame"]["player_offset"]), "+0x0"]):
            by_chain = self.lines(self.tool.run("struct", *chain))
            self.assertEqual(by_chain[0], "=== STRUCT %s (0x400 byte) ===" % " ".join(chain))
            self.assertEqual(by_chain[1:], by_address[1:], chain)

    def test_compare_of_two_monsters_marks_exactly_the_slots_that_differ(self):
        first, second = (h(a) for a in self.classes["Monster"]["objects"][:2])
        lines = self.lines(self.tool.run("struct", "%X" % first, "--compare", "%X" % second))
        where = self.vtable("Monster")[1]
        self.assertEqual(lines[1:3], ["[OK] Doi tuong 0x%X lop Monster (%s)" % (first, where),
                                      "[OK] So sanh voi 0x%X lop Monster (%s)" % (second, where)])
        a, b = self.game.memory.read(first, 0x400), self.game.memory.read(second, 0x400)
        differ = {o for o in range(0, 0x400, 8) if a[o:o + 8] != b[o:o + 8]}
        slots = self.slots(lines)
        self.assertEqual({o for o, (mark, _, _) in slots.items() if mark == "*"}, differ)
        self.assertNotIn(0, differ)
        ents = self.truth["entities"]
        named = {h(o): (n, life) for o, n, life in zip(ents["objects"], ents["names"], ents["lives"])}
        if named[first][0] != named[second][0]:
            self.assertIn(h(ents["name_offset"]), differ)
        if named[first][1] != named[second][1]:
            self.assertIn(h(ents["life_offset"]), differ)
        self.assertEqual(lines[-2], "[OK] %d/128 o khac nhau" % len(differ))
        for offset, (_, _, reading) in slots.items():
            self.assertEqual(reading.count("  |  "), 1, reading)

    def test_samples_mark_the_life_changing_and_the_vtable_constant(self):
        player = h(self.truth["player"]["addr"])
        # The sampling lasts four seconds, several times what the three commands below take
        # even on a busy machine, so the life's changes all fall inside it.
        run = self.tool.start("struct", "%X" % player, "--samples", "40", "--every", "100")
        # The object is read (the first sample) before its line is logged; then the life moves.
        deadline = time.time() + 60
        while not any(line.startswith("[OK] Doi tuong") for line in run.log()) and time.time() < deadline:
            time.sleep(0.05)
        lives = [self.truth["life"]["cur"]]
        for command in ("damage 100", "heal 50", "damage 30"):
            lives.append(self.game.send(command)["life"]["cur"])
            time.sleep(0.3)
        self.assertIsNone(run.proc.poll(), "the sampling ended before the life's last change")
        lines = self.lines(run.finish())
        self.assertEqual(lines[2], "[OK] 40 lan doc, moi 100 ms")
        slots = self.slots(lines)
        self.assertTrue(slots[0][2].endswith(")  const"), slots[0])
        life = slots[h(self.truth["entities"]["life_offset"])][2]
        m = re.search(r"  changes (\d+)\.\.(\d+)$", life)
        self.assertTrue(m, life)
        self.assertEqual((int(m.group(1)), int(m.group(2))), (min(lives), max(lives)), life)
        self.assertTrue(slots[h(self.truth["entities"]["name_offset"])][2].endswith("  const"))

    def test_the_exported_header_compiles(self):
        words = ["%s+0x%X" % (MODULE, h(self.truth["ingame"]["static_rva"])), "+0x10", "+0x0"]
        lines = self.lines(self.tool.run("struct", *words, "--export", "LocalPlayer"))
        header = self.tool.path("struct_LocalPlayer.h")
        self.assertRegex(lines[-2], r"^\[OK\] Da ghi .*struct_LocalPlayer\.h \(\d+ truong, 0x400 byte\)$")
        text = self.tool.read("struct_LocalPlayer.h")
        self.assertIn("static_assert(sizeof(LocalPlayer) == 0x400,", text)
        if not shutil.which("g++"):
            self.skipTest("no g++ on this machine")
        check = self.tool.path("check.cpp")
        with open(check, "w") as f:
            f.write('#include <cstddef>\n#include "struct_LocalPlayer.h"\n'
                    "static_assert(offsetof(LocalPlayer, vtable_0000) == 0);\n"
                    "static_assert(offsetof(LocalPlayer, i32_03D8) == 0x3D8);\n")
        for source in (header, check):
            done = subprocess.run(["g++", "-std=c++17", "-fsyntax-only", "-x", "c++", source], capture_output=True,
                                  text=True)
            self.assertEqual(done.returncode, 0, done.stderr + text)


class Classes(StructTest):
    def census(self, lines):
        """name -> (count, module, rva) of the census lines, and the counts in their order."""
        rows = [CENSUS_LINE.match(line) for line in lines[1:-2]]
        self.assertTrue(all(rows), lines)
        counts = [int(m.group(1)) for m in rows]
        self.assertEqual(counts, sorted(counts, reverse=True), "most first")
        self.assertEqual(lines[-2], "[OK] %d lop, %d doi tuong" % (len(rows), sum(counts)))
        return {m.group(2): (int(m.group(1)), m.group(3), h(m.group(4))) for m in rows}, lines

    def test_the_census_counts_every_class_as_the_truth_says(self):
        found, lines = self.census(self.lines(self.tool.run("classes")))
        self.assertEqual(lines[0], "=== CLASSES ===")
        ours = {name: (count, rva) for name, (count, module, rva) in found.items() if module == MODULE}
        want = {c["name"]: (c["count"], h(c["vtable_rva"])) for c in self.truth["classes"] if c["count"]}
        self.assertEqual(ours, want)
        if WINE and NATIVE_BIN:
            native = Tool(NATIVE_BIN)
            self.addCleanup(native.close)
            again = native.run("classes")
            self.assertEqual(again.out_lines[2:], lines, "the Linux build reads the same game the same")

    def test_a_class_name_lists_exactly_its_objects(self):
        monsters = sorted(h(a) for a in self.classes["Monster"]["objects"])
        lines = self.lines(self.tool.run("classes", "Monster"))
        self.assertEqual(lines[0], "=== CLASSES Monster ===")
        self.assertEqual([h(line) for line in self.tool.read("objects.txt").splitlines()], monsters)
        self.assertEqual(self.tool.read("objects.txt"), "".join("%X\n" % a for a in monsters))
        shown = ["  0x%X" % a for a in monsters[:30]]
        if len(monsters) > 30:
            shown.append("    ... va %d doi tuong khac trong objects.txt" % (len(monsters) - 30))
        self.assertEqual(lines[1:-2], shown)
        self.assertEqual(lines[-2], "[OK] %d doi tuong Monster" % len(monsters))

        items = self.classes["Game::Components::Life"]
        lines = self.lines(self.tool.run("classes", "Game::Components::Life"))
        self.assertEqual(lines[-2], "[OK] %d doi tuong Game::Components::Life" % items["count"])
        self.assertEqual(self.tool.read("objects.txt"), "".join("%X\n" % h(a) for a in items["objects"]))


if __name__ == "__main__":
    unittest.main()
