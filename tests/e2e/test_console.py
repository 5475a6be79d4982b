"""What a person at the console gets beside the fixed output: help and the version without
the game, the progress of a long sweep, and the picture of the terrain grid."""

import re
import struct
import unittest
import zlib

from harness import WINE, ToolTest


def h(text):
    return int(text, 16)


class HelpWithoutTheGame(ToolTest):
    WORDS = ("map", "read", "readall", "aob", "scan-hp", "findplayer", "scan-float", "entscan", "probe-pools",
             "ptrscan", "ptrdeep", "bridge", "chains", "label-registry", "probe-terrain", "make-offsets", "help")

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

    def test_help_for_a_word_that_is_no_command_is_a_usage_error(self):
        r = self.tool.run("help", "frobnicate")
        self.assertEqual((r.rc, r.out, r.log), (2, "", []), r)
        self.assertRegex(r.err_lines[0], r"^\[Ostrake\] help: khong co lenh 'frobnicate' \(cac lenh: map .*bridge")

    def test_version_names_the_commit(self):
        r = self.tool.run("--version")
        self.assertEqual((r.rc, r.err, r.log), (0, "", []), r)
        self.assertRegex(r.out, r"^Ostrake \d+\.\d+\.\d+ \(commit [0-9a-f]+(-dirty)?\)\n$")


@unittest.skipIf(WINE, "a pseudo-terminal is a Linux terminal; Windows asks the console")
class ProgressAtATerminal(ToolTest):
    DRAWING = re.compile(r"\r(Dang quet (lai )?\d+% \d+/\d+ (MB|dia chi), \d+ ket qua, con ~(\?|\d+) (giay|phut)) *")

    def test_a_long_sweep_shows_its_progress_only_on_a_terminal(self):
        game = self.start_game()
        life = game.last["life"]
        for args, files in ((["scan-hp", life["cur"]], "hp_candidates.txt"),
                            (["findplayer", life["max"]], "player_candidates.txt"),
                            (["scan-hp", life["cur"], "--rescan", self.tool.path("hp_candidates.txt")],
                             "hp_candidates.txt")):
            piped = self.tool.run(*args)
            piped_file = self.tool.read(files)
            watched = self.tool.run(*args, err_terminal=True)
            self.assertEqual(piped.err, "", piped)
            self.assertEqual((watched.rc, watched.out, watched.log), (piped.rc, piped.out, piped.log), args)
            self.assertEqual(self.tool.read(files), piped_file, args)
            # Drawings one after another on one line, the last one erased.
            drawings = self.DRAWING.findall(watched.err)
            self.assertTrue(drawings, repr(watched.err))
            self.assertEqual("".join(m.group(0) for m in self.DRAWING.finditer(watched.err))
                             + "\r" + " " * max(len(d[0]) for d in drawings) + "\r", watched.err)
            self.assertEqual(drawings[0][0].startswith("Dang quet lai "), "--rescan" in args)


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
