"""Inspection commands, value scanners and the terrain probe against the practice target.

The numbers a player reads off the screen (life, maxima) and the addresses the user
carries by hand come from the target's truth; everything Ostrake reports is checked
against that truth and against the target's memory read independently."""

import re
import shutil
import struct
import subprocess
import unittest

from harness import NATIVE_BIN, PRACTICE_TARGET, WINE, Tool, ToolTest, start_game

HP_BANNER = "[Scan] Dang quet toan bo bo nho game... co the mat 30-90 giay."
HP_GUIDE = ("  Huong dan: de nhan vat mat/hoi mau roi chay: ostrake.exe scan-hp <soMoi> "
            "--rescan hp_candidates.txt")
PROGRESS = re.compile(r"  \[progress\] \d+ MB, \d+ ung vien$")
SIGNATURES = ("InGameStateBase", "VolumetricFog", "EntityListRoot", "AreaExploration")
MISS_TERRAIN = "  [MISS] Khong tim thay cau truc TerrainData trong pham vi quet."


def h(text):
    return int(text, 16)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def dump_rows(address, data):
    """The rows of `read`, built here from the target's own bytes."""
    rows = []
    for off in range(0, len(data), 16):
        row = data[off:off + 16]
        fields = "".join(("%02X " % row[c] if c < len(row) else "   ") + (" " if c == 7 else "")
                         for c in range(16))
        text = "".join(chr(b) if 32 <= b <= 126 else "." for b in row)
        rows.append("%012X  %s |%s|" % (address + off, fields, text))
    return rows


class ScannerTest(ToolTest):
    def console(self, result):
        """What the command printed after the two attach lines."""
        self.assertEqual(result.rc, 0, result)
        self.assertEqual(result.err, "", result)
        return result.out_lines[2:]

    def command_log(self, result):
        """The report-log lines of the command (after the driver's attach line)."""
        return result.log[1:]

    def addresses(self, name):
        return [h(line) for line in self.tool.read(name).splitlines()]


class LifeScan(ScannerTest):
    def test_scan_hp_rescans_narrow_to_the_words_that_follow_life(self):
        game = self.start_game()
        tracking = {h(a) for a in game.last["life"]["tracking"]}
        decoys = {h(a) for a in game.last["decoys"]["life_words"]}
        old = game.last["life"]["cur"]

        r = self.tool.run("scan-hp", old)
        found = self.addresses("hp_candidates.txt")
        self.assertEqual(self.console(r), [HP_BANNER, "  Ket qua: %d ung vien" % len(found)])
        self.assertEqual(found, sorted(found))
        self.assertTrue(tracking | decoys <= set(found))
        tail = ["  [OK] Da ghi %d ung vien vao hp_candidates.txt" % len(found),
                "  Ket qua: %d ung vien" % len(found)]
        tail += ["    0x%X" % a for a in found[:30]]
        if len(found) > 30:
            tail.append("    ... va %d dia chi khac trong hp_candidates.txt" % (len(found) - 30))
        tail += [HP_GUIDE, "[SCAN DONE]"]
        log = self.command_log(r)
        self.assertEqual(log[0], "=== SCAN-HP value=%d (full scan) ===" % old)
        self.assertEqual(log[-len(tail):], tail)
        self.assertTrue(all(PROGRESS.match(line) for line in log[1:-len(tail)]), log)

        # The value moved on: the changed-rescan keeps the words that left the old value.
        game.send("damage 37")
        life = game.last["life"]["cur"]
        r = self.tool.run("scan-hp", old, "--rescan-changed", "hp_candidates.txt", cwd=self.tool.dir)
        changed = self.addresses("hp_candidates.txt")
        self.assertEqual(self.console(r), ["  Ket qua: %d ung vien" % len(changed)])
        self.assertEqual(self.command_log(r)[0], "=== SCAN-HP rescan-changed (bo dia chi van == %d) ===" % old)
        self.assertTrue(tracking <= set(changed) and not decoys & set(changed))
        self.assertTrue(set(changed) < set(found) and changed == sorted(changed))
        for a in changed:
            self.assertNotEqual(game.memory.u32(a), old, hex(a))

        # The guide line's own command, run from the tool's directory, narrows the list
        # in place; what remains has followed the life through every change.
        for damage in (0, 50, 11):
            if damage:
                game.send("damage %d" % damage)
                life = game.last["life"]["cur"]
            r = self.tool.run("scan-hp", life, "--rescan", "hp_candidates.txt", cwd=self.tool.dir)
            kept = self.addresses("hp_candidates.txt")
            self.assertEqual(self.console(r), ["  Ket qua: %d ung vien" % len(kept)])
            self.assertEqual(self.command_log(r)[0], "=== SCAN-HP rescan value=%d ===" % life)
            self.assertEqual(self.command_log(r)[-2:], [HP_GUIDE, "[SCAN DONE]"])
            for a in kept:
                self.assertEqual(game.memory.u32(a), life, hex(a))
        self.assertEqual(set(kept), tracking, [hex(a) for a in kept])

        r = self.tool.run("readall")
        self.assertEqual(self.console(r), ["  0x%X = %d" % (a, life) for a in kept])
        self.assertEqual(self.command_log(r)[-1], "[READALL DONE]")

    def test_findplayer_rescan_ends_at_the_stat_block(self):
        game = self.start_game()
        life, top = game.last["life"]["addr"], game.last["life"]["max"]
        stat = h(life)
        r = self.tool.run("findplayer", top)
        blocks = self.addresses("player_candidates.txt")
        out = self.console(r)
        self.assertEqual(out[:2], ["[Scan] Dang tim stat block {HP, maxHP, maxHP}...", "[OK] %d stat block" % len(blocks)])
        self.assertEqual(len(out), 2 + min(30, len(blocks)))
        self.assertIn("    0x%X (HP=%d)" % (stat, game.last["life"]["cur"]), out)
        self.assertFalse({h(a) for a in game.last["decoys"]["stat_triples"]} & set(blocks))
        self.assertEqual(blocks, sorted(blocks))

        game.send("damage 25")
        now = game.last["life"]["cur"]
        r = self.tool.run("findplayer", top, "--rescan", now)
        shown = "    0x%X (HP=%d)" % (stat, now)
        self.assertEqual(self.console(r), ["[OK] 1 stat block", shown])
        self.assertEqual(self.addresses("player_candidates.txt"), [stat])
        self.assertEqual(self.command_log(r), [
            "=== FINDPLAYER rescan HP=%d ===" % now, "  [OK] 1 stat block (luu player_candidates.txt)", shown,
            "  Huong dan: mat mau roi chay: findplayer %d --rescan <HPmoi>" % top, "[FINDPLAYER DONE]"])


class FloatScan(ScannerTest):
    def narrow(self, game, moves):
        """Alternates moved (after a move) and still (after nothing) runs."""
        for dx, dy in moves:
            game.send("move %s %s" % (dx, dy))
            for mode in ("moved", "still"):
                r = self.tool.run("scan-float", mode, "1.0")
                rows = self.tool.read("float_candidates.txt").splitlines()
                self.assertEqual(self.console(r), ["[OK] con %d ung vien" % len(rows)])
                values = [struct.unpack("<f", struct.pack("<I", h(row.split()[1])))[0] for row in rows]
                self.assertEqual(self.command_log(r), [
                    "=== SCAN-FLOAT %s delta=1.000000 ===" % mode.upper(), "  [OK] con %d ung vien" % len(rows)]
                    + ["    0x%s = %.3f" % (row.split()[0], v) for row, v in zip(rows[:20], values)]
                    + ["[SCAN-FLOAT DONE]"])
        return self.tool.read("float_candidates.txt")

    def position_rows(self, game):
        x, y = game.last["player"]["pos"][:2]
        pos = h(game.last["player"]["pos_addr"])
        return "%X %08X\n%X %08X\n" % (pos, struct.unpack("<I", struct.pack("<f", x))[0],
                                       pos + 4, struct.unpack("<I", struct.pack("<f", y))[0])

    def test_init_and_init2_converge_to_the_position_floats(self):
        game = self.start_game()
        life = h(game.last["life"]["addr"])  # found by scan-hp or findplayer beforehand

        r = self.tool.run("scan-float", "init", "%X" % life)
        count = len(self.tool.read("float_candidates.txt").splitlines())
        self.assertEqual(self.console(r), [
            "[OK] %d ung vien. Hay DI CHUYEN nhan vat roi chay 'scan-float moved 1.0'." % count])
        log = self.command_log(r)
        self.assertEqual(log[0], "=== SCAN-FLOAT INIT ref=0x%X ===" % life)
        self.assertRegex(log[1], r"^  Allocation: base=0x[0-9A-F]+ span=0x[0-9A-F]+$")
        self.assertEqual(log[2:], ["  [OK] %d float ung vien (luu float_candidates.txt)" % count, "[SCAN-FLOAT DONE]"])
        self.assertEqual(self.narrow(game, [(10, -7.5), (-3.25, 4)]), self.position_rows(game))

        r = self.tool.run("scan-float", "init2", "%X" % (life - 0x1000), "2000")
        count = len(self.tool.read("float_candidates.txt").splitlines())
        self.assertEqual(self.console(r), [
            "[OK] %d ung vien. Di chuyen nhan vat roi chay 'scan-float moved 1.0'." % count])
        self.assertEqual(self.command_log(r), [
            "=== SCAN-FLOAT INIT2 window=0x%X size=0x2000 ===" % (life - 0x1000),
            "  [OK] %d float ung vien (luu float_candidates.txt)" % count, "[SCAN-FLOAT DONE]"])
        self.assertEqual(self.narrow(game, [(2, 2)]), self.position_rows(game))


@unittest.skipUnless(WINE and NATIVE_BIN, "needs the Windows game under Wine and OSTRAKE_NATIVE_BIN")
class BothBuilds(ScannerTest):
    """The Linux build, reading the Windows game run under Wine through /proc, answers as the
    Windows build: its region queries follow VirtualQueryEx's rules."""

    def test_float_windows_give_the_same_candidates_from_both_builds(self):
        game = self.start_game()
        native = Tool(NATIVE_BIN)
        self.addCleanup(native.close)
        pos = h(game.last["player"]["pos_addr"])
        arena = h(game.last["arena"]["addr"])
        x_row = "%X %08X" % (pos, struct.unpack("<I", struct.pack("<f", game.last["player"]["pos"][0]))[0])
        # A window in the middle of a region, and one at the start of one.
        for window, size in ((pos - 0x20, 0x40), (arena, 0x1000)):
            rows = []
            for tool in (self.tool, native):
                r = tool.run("scan-float", "init2", "%X" % window, "%X" % size)
                self.assertEqual(r.rc, 0, r)
                rows.append(tool.read("float_candidates.txt").splitlines())
            self.assertEqual(rows[0], rows[1], "window 0x%X" % window)
            self.assertTrue(rows[0], "window 0x%X holds floats" % window)
            if window == pos - 0x20:
                self.assertIn(x_row, rows[0])


class Inspection(ScannerTest):
    def objdump_sections(self):
        objdump = shutil.which("x86_64-w64-mingw32-objdump")
        if not objdump:
            self.skipTest("x86_64-w64-mingw32-objdump is not installed")
        headers = subprocess.run([objdump, "-h", "-p", PRACTICE_TARGET], capture_output=True, text=True,
                                 check=True).stdout
        image_base = int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)$", headers, re.M).group(1), 16)
        rows = re.findall(r"^\s*\d+\s+(\S+)\s+([0-9a-f]{8})\s+([0-9a-f]{16})\s", headers, re.M)
        self.assertTrue(rows)
        return ["  .section %s  VA=0x%X  VSize=0x%X" % (name, int(vma, 16) - image_base, int(size, 16))
                for name, size, vma in rows]

    def test_map_lists_modules_and_the_sections_of_the_game_file(self):
        game = self.start_game()
        module = game.last["module"]
        r = self.tool.run("map")
        out = self.console(r)
        heading = out.index("  --- PE Sections (PathOfExile.exe) ---")
        self.assertIn("  PathOfExile.exe  base=0x%X  size=0x%X" % (h(module["base"]), h(module["size"])),
                      out[:heading])
        for line in out[:heading]:
            self.assertRegex(line, r"^  \S.*  base=0x[0-9A-F]+  size=0x[0-9A-F]+$")
        # The Windows build is a PE file; the native target is an ELF file, whose listing
        # ends at the heading.
        self.assertEqual(out[heading + 1:], self.objdump_sections() if WINE else [])
        self.assertEqual(self.command_log(r), ["=== MAP (PID %d) ===" % game.last["pid"]] + out)

    def test_read_dumps_rows_into_the_log(self):
        game = self.start_game()
        life = h(game.last["life"]["addr"])
        for count, shown in ((20, 20), (5000, 4096)):
            r = self.tool.run("read", "%X" % life, count)
            self.assertEqual(self.console(r), [])
            self.assertEqual(self.command_log(r), ["=== READ 0x%X (%d bytes) ===" % (life, shown)]
                             + dump_rows(life, game.memory.read(life, shown)) + [""])
        r = self.tool.run("read", "10", "16")
        self.assertEqual(self.console(r), ["[FAIL] Khong doc duoc dia chi 0x10"])
        self.assertEqual(self.command_log(r), ["=== READ 0x10 (16 bytes) ===",
                                               "  [FAIL] Khong doc duoc (dia chi khong hop le / khong commit)"])

    def test_aob_reports_the_lowest_match_or_a_miss_in_table_order(self):
        for options in ((), ("--twice",), ("--no-signatures",)):
            # One target at a time: the tool attaches to the first PathOfExile.exe.
            with self.subTest(options=options), start_game(*options) as game:
                r = self.tool.run("aob")
                where = game.last["signatures"]
                expected = ["  [MATCH] %s @ 0x%X" % (name, h(where[name][0])) if where[name]
                            else "  [MISS]  %s (pattern khong khop ban build nay)" % name for name in SIGNATURES]
                self.assertEqual(self.console(r), expected)
                module = game.last["module"]
                self.assertEqual(self.command_log(r), [
                    "=== AOB SCAN (PID %d) ===" % game.last["pid"],
                    "  Module: base=0x%X size=0x%X" % (h(module["base"]), h(module["size"]))] + expected)

    def test_probe_terrain_finds_the_grid_below_an_address(self):
        game = self.start_game()
        terrain = game.last["terrain"]
        cells = terrain["width"] * terrain["height"]
        share = int(f32(f32(f32(terrain["walkable"]) / f32(cells)) * f32(100)))
        probe = h(terrain["probe_addr"])
        r = self.tool.run("probe-terrain", "%X" % probe)
        match = ["[MATCH] Tim thay TerrainData!", "  Kich thuoc: %d x %d" % (terrain["width"], terrain["height"]),
                 "  Ti le di duoc: %d%%" % share, "  Tong so o: %d" % cells]
        self.assertEqual(self.console(r), ["[TerrainProbe] Dang quet cau truc TerrainData quanh 0x%X..." % probe] + match)
        self.assertEqual(self.command_log(r), ["=== PROBE-TERRAIN base=0x%X ===" % probe] + match)

        miss = h(terrain["miss_addr"])
        r = self.tool.run("probe-terrain", "0x%X" % miss)
        self.assertEqual(self.console(r), ["[TerrainProbe] Dang quet cau truc TerrainData quanh 0x%X..." % miss,
                                           MISS_TERRAIN])
        self.assertEqual(self.command_log(r), ["=== PROBE-TERRAIN base=0x%X ===" % miss, MISS_TERRAIN])


if __name__ == "__main__":
    unittest.main()
