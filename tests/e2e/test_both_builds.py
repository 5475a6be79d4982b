"""The Linux build reading the Windows game run by Wine answers as the Windows build does: the
same modules (the game, its DLLs and Wine's built-in DLLs, with their PE sizes, in load order),
the same struct readings, and pointer maps whose chains start from the same module cells."""

import os
import re
import shutil
import struct
import unittest

from harness import NATIVE_BIN, WINE, Tool, ToolTest, start_game
from test_pointers import h

MODULE_LINE = re.compile(r"^  (\S.*)  base=0x([0-9A-F]+)  size=0x([0-9A-F]+)$")
STARTS_LINE = re.compile(r"^  (\d+) o tinh \(trong module cua map 1\) toi duoc target$")


@unittest.skipUnless(WINE and NATIVE_BIN, "needs the Windows game under Wine and OSTRAKE_NATIVE_BIN")
class BothBuilds(ToolTest):
    def setUp(self):
        super().setUp()
        self.native = Tool(NATIVE_BIN)
        self.addCleanup(self.native.close)

    def both(self, *args):
        """The run of the Windows build, then of the Linux build, both done."""
        runs = [tool.run(*args) for tool in (self.tool, self.native)]
        for run in runs:
            self.assertEqual(run.rc, 0, run)
        return runs

    def test_map_lists_the_windows_loaders_modules(self):
        game = self.start_game()
        windows, linux = self.both("map")
        self.assertEqual(linux.out_lines[2:], windows.out_lines[2:])
        # The log's header names each build's own process id; the lines after it are the same.
        self.assertEqual(linux.log[2:], windows.log[2:])
        modules = [m.groups() for m in map(MODULE_LINE.match, linux.out_lines[2:]) if m]
        module = game.last["module"]
        self.assertEqual(modules[0], (module["name"], module["base"][2:], module["size"][2:]))
        names = [name.lower() for name, _, _ in modules]
        self.assertIn("ntdll.dll", names)
        self.assertTrue(all(name.endswith((".exe", ".dll")) for name in names), names)

    def test_struct_reads_floats_and_pointers_the_same(self):
        game = self.start_game()
        truth = game.last
        player, ingame = h(truth["player"]["addr"]), h(truth["ingame"]["addr"])
        shown = []
        for words in (["%X" % player], ["%X" % ingame, "--size", "0x40"]):
            windows, linux = self.both("struct", *words)
            self.assertEqual(linux.out_lines[2:], windows.out_lines[2:], words)
            shown += linux.out_lines[2:]
        # The player's height and the zero after it: a pair of floats (once read by the Linux
        # build as a pointer into a Wine .nls file, by the Windows build into reserved memory).
        height = h(truth["player"]["pos_addr"]) + 8
        self.assertIn("  +0x%04X  %016X  f32 %g 0" % (height - player, struct.unpack("<I", struct.pack(
            "<f", truth["player"]["pos"][2]))[0], truth["player"]["pos"][2]), shown)
        self.assertIn("  +0x%04X  %016X  -> Player 0x%X" % (h(truth["ingame"]["player_offset"]), player, player),
                      shown)

    def test_pointer_maps_of_both_builds_start_from_the_same_cells(self):
        # Pointer cells and routes through the heap: chains aplenty, some of which a map made
        # with the Linux libraries, locale files or a Wine .nls file as modules starts there.
        with start_game("--deep", "--pointer-cells", "200") as game:
            truth = game.last
            windows, linux = self.both("ptrmap", "%X" % h(truth["life"]["addr"]))
            modules = [m.group(1) for m in map(MODULE_LINE.match, self.tool.run("map").out_lines) if m]
        for run in (windows, linux):
            self.assertIn("  %d module, " % len(modules), "\n".join(run.log))
        # Both maps searched alike, by the Linux build (a map file is the same from either).
        shutil.copy(self.tool.path("ptrmap_1.ptrmap"), self.native.path("windows.ptrmap"))
        found = {}
        for name in ("windows.ptrmap", "ptrmap_1.ptrmap"):
            if os.path.exists(self.native.path("chains.txt")):
                os.remove(self.native.path("chains.txt"))
            r = self.native.run("ptrfind", name, "--depth", "3")
            self.assertEqual(r.rc, 0, r)
            starts = [line for line in r.log if STARTS_LINE.match(line)]
            found[name] = (starts, self.native.read("chains.txt").splitlines())
        self.assertEqual(found["ptrmap_1.ptrmap"], found["windows.ptrmap"])
        starts, chains = found["windows.ptrmap"]
        self.assertEqual(len(starts), 1)
        self.assertGreater(len(chains), 100)
        roots = {line.split("+0x")[0] for line in chains}
        self.assertIn(truth["module"]["name"], roots)
        self.assertLessEqual(roots, set(modules))


if __name__ == "__main__":
    unittest.main()
