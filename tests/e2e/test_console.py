"""What a person at the console gets beside the fixed output: help and the version without
the game, and the picture of the terrain grid."""

import struct
import unittest
import zlib

from harness import ToolTest


def h(text):
    return int(text, 16)


class HelpWithoutTheGame(ToolTest):
    WORDS = ("map", "read", "readall", "aob", "scan-hp", "findplayer", "scan-float", "entscan", "probe-pools",
             "ptrscan", "ptrdeep", "bridge", "label-registry", "probe-terrain", "make-offsets", "help")

    def test_help_lists_every_command_and_needs_no_game_and_no_log(self):
        for args in (["help"], ["--help"], ["-h"], ["/?"]):
            r = self.tool.run(*args)
            self.assertEqual((r.rc, r.err, r.log), (0, "", []), r)
            for word in self.WORDS:
                self.assertIn("\n  %s " % word, r.out, (args, word))
        r = self.tool.run("help", "ptrscan")
        self.assertEqual((r.rc, r.err, r.log), (0, "", []), r)
        self.assertEqual(r.out_lines[0], "ostrake ptrscan <diaChi>")
        self.assertEqual(r.out_lines[-1], "  Vi du: ostrake ptrscan 7FFB21938B08")
        self.assertIsNone(self.tool.read("ostrake_report.txt"))

    def test_help_for_a_word_that_is_no_command_fails(self):
        r = self.tool.run("help", "frobnicate")
        self.assertEqual((r.rc, r.out, r.log), (1, "", []), r)
        self.assertRegex(r.err_lines[0], r"^\[Ostrake\] Khong co lenh 'frobnicate'\. Cac lenh: map, .*bridge")

    def test_version_names_the_commit(self):
        r = self.tool.run("--version")
        self.assertEqual((r.rc, r.err, r.log), (0, "", []), r)
        self.assertRegex(r.out, r"^Ostrake \d+\.\d+\.\d+ \(commit [0-9a-f]+(-dirty)?\)\n$")


class TerrainPicture(ToolTest):
    def test_the_picture_holds_the_targets_grid_cell_for_cell(self):
        game = self.start_game("--terrain-width", "333", "--terrain-height", "77")
        terrain = game.last["terrain"]
        r = self.tool.run("probe-terrain", terrain["probe_addr"][2:])
        self.assertIn("  Kich thuoc: 333 x 77", r.out_lines, r)
        self.assertEqual(r.err, "", "the path goes only to a terminal")
        with open(self.tool.path("terrain.png"), "rb") as f:
            png = f.read()
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        chunks, at = {}, 8
        while at < len(png):
            (n,) = struct.unpack(">I", png[at:at + 4])
            kind, data = png[at + 4:at + 8], png[at + 8:at + 8 + n]
            self.assertEqual(struct.unpack(">I", png[at + 8 + n:at + 12 + n])[0], zlib.crc32(kind + data), kind)
            chunks[kind] = chunks.get(kind, b"") + data
            at += 12 + n
        width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
        self.assertEqual((width, height, depth, colour), (333, 77, 1, 0))
        rows = zlib.decompress(chunks[b"IDAT"])
        grid = game.memory.read(h(terrain["grid"]), width * height)
        stride = (width + 7) // 8 + 1
        pixels = bytes((rows[y * stride + 1 + x // 8] >> (7 - x % 8)) & 1 for y in range(height) for x in range(width))
        self.assertEqual(pixels, bytes(int(cell != 0) for cell in grid))


if __name__ == "__main__":
    unittest.main()
