"""Pointer chains and the entity array against the practice target: ptrscan, ptrdeep,
bridge with its offsets.toml, and entscan. Every chain the tool reports is walked in the
game's memory with the tool's own `read`, before and after the character relogs."""

import re
import tomllib
import unittest

from harness import WINE, ToolTest

HEX = r"0x([0-9A-F]+)"
CHAIN_LINES = (
    re.compile(r"^  \[CHAIN L1 - STATIC\] \[%s\] \+ %s -> HP$" % (HEX, HEX)),
    re.compile(r"^  \[CHAIN L2 - STATIC\] \[\[%s\]\+%s\] \+ %s -> HP$" % (HEX, HEX, HEX)),
    re.compile(r"^  \[CHAIN L3 - STATIC\] \[\[\[%s\]\+%s\]\+%s\] \+ %s -> HP$" % (HEX, HEX, HEX, HEX)),
)
DEEP_LINE = re.compile(r"^  \[CHAIN\] S=%s offsets=((?:\+0x[0-9A-F]+ )+)-> HP \(u32\) \| off_hien_tai: ((?:off\d+=0x[0-9A-F]+ )+)$" % HEX)
ENTITY_LINE = re.compile(r'^    \[(-?\d+)\] ent=%s HP=(\d+) name~"(.*)"$' % HEX)


def h(text):
    return int(text, 16)


def tool_path(path):
    """A path as the tool prints it: under Wine the Z: drive holds the Linux root."""
    return "Z:" + path.replace("/", "\\") if WINE else path


def planted(truth, max_links=5, tag=None):
    """The truth's chains to the life value as (static rva, offsets); with `tag`, those the
    truth tags so."""
    return {(h(c["static_rva"]), tuple(h(o) for o in c["offsets"]))
            for c in truth["chains"] if len(c["offsets"]) <= max_links and (tag is None or tag in c["tags"])}


class PointerTest(ToolTest):
    def start(self, *args):
        self.game = self.start_game(*args)
        truth = self.game.last
        self.base = h(truth["module"]["base"])
        return truth

    def u64(self, address):
        """The 8-byte value at an address, read with `read` and taken from its dump."""
        r = self.tool.run("read", "%X" % address, "8")
        self.assertEqual(r.rc, 0, r)
        header = "=== READ 0x%X (8 bytes) ===" % address
        self.assertIn(header, r.log, r)
        row = r.log[r.log.index(header) + 1]
        self.assertEqual(h(row[:row.index(" ")]), address, row)
        fields = row[14:row.index(" |")].split()
        self.assertEqual(len(fields), 8, row)
        return int.from_bytes(bytes(int(f, 16) for f in fields), "little")

    def walk(self, static_cell, offsets):
        """Reads the static cell, then adds each offset and reads again but after the last."""
        address = self.u64(static_cell)
        for off in offsets[:-1]:
            address = self.u64((address + off) & 0xFFFFFFFFFFFFFFFF)
        return (address + offsets[-1]) & 0xFFFFFFFFFFFFFFFF

    def relog(self, old_life):
        truth = self.game.send("relog")
        life = h(truth["life"]["addr"])
        self.assertNotEqual(life, old_life)
        return life


class PtrScan(PointerTest):
    def test_finds_the_planted_static_chains_which_lead_to_life_again_after_a_relog(self):
        truth = self.start()
        life = h(truth["life"]["addr"])
        r = self.tool.run("ptrscan", "%X" % life)
        self.assertEqual(r.rc, 0, r)
        self.assertIn("=== PTRSCAN target=0x%X ===" % life, r.log)
        self.assertIn("  Gia tri hien tai tai target = %d" % truth["life"]["cur"], r.log)
        self.assertEqual(r.log[-1], "[PTRSCAN DONE]")
        reported = set()
        for line in r.log:
            for pattern in CHAIN_LINES:
                m = pattern.match(line)
                if m:
                    numbers = [h(g) for g in m.groups()]
                    reported.add((numbers[0] - self.base, tuple(numbers[1:])))
        want = planted(truth, max_links=3)
        self.assertEqual({len(offsets) for _, offsets in want}, {1, 2, 3})
        self.assertLessEqual(want, reported, r.log)
        for rva, offsets in sorted(reported):
            self.assertEqual(self.walk(self.base + rva, offsets), life, (hex(rva), offsets))
        new_life = self.relog(life)
        for rva, offsets in sorted(want):
            self.assertEqual(self.walk(self.base + rva, offsets), new_life, (hex(rva), offsets))


class PtrDeep(PointerTest):
    def deep_chain(self, result):
        lines = [line for line in result.out_lines if line.startswith("  [CHAIN]")]
        self.assertEqual(len(lines), 1, result)
        self.assertIn(lines[0], result.log)
        m = DEEP_LINE.match(lines[0])
        self.assertTrue(m, lines[0])
        offsets = tuple(h(o[3:]) for o in m.group(2).split())
        again = tuple(h(o.split("=0x")[1]) for o in m.group(3).split())
        self.assertEqual(offsets, again)
        return h(m.group(1)), offsets

    def test_default_arguments_print_a_true_static_chain(self):
        truth = self.start()
        life = h(truth["life"]["addr"])
        r = self.tool.run("ptrdeep", "%X" % life)
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.log[1], "=== PTRDEEP target=0x%X maxOff=0x2000 maxDepth=6 ===" % life)
        static, offsets = self.deep_chain(r)
        self.assertIn((static - self.base, offsets), planted(truth))
        self.assertEqual(self.walk(static, offsets), life)
        self.assertEqual(r.log[-1], "  Static nam trong module base=0x%X size=0x%X RVA=0x%X"
                         % (self.base, h(truth["module"]["size"]), static - self.base))

    def test_narrow_offsets_reach_back_through_more_links(self):
        truth = self.start("--bridge-root-only")
        life = h(truth["life"]["addr"])
        r = self.tool.run("ptrdeep", "%X" % life, "400", "3")
        self.assertEqual(r.log[1], "=== PTRDEEP target=0x%X maxOff=0x400 maxDepth=3 ===" % life)
        static, offsets = self.deep_chain(r)
        self.assertGreaterEqual(len(offsets), 2)
        self.assertIn((static - self.base, offsets), planted(truth))
        self.assertEqual(self.walk(static, offsets), life)


class Bridge(PointerTest):
    def chain(self, toml):
        """The chain offsets.toml stores, as (static rva, offsets)."""
        return toml["static_rva"], tuple(toml["offset_%d" % i] for i in range(1, toml["num_offsets"] + 1))

    def follow(self, toml):
        static_rva, offsets = self.chain(toml)
        return self.walk(self.base + static_rva, offsets)

    def check_bridge(self, truth, result):
        life = h(truth["life"]["addr"])
        self.assertEqual(result.rc, 0, result)
        self.assertEqual(result.out_lines[2:4], [
            "[Bridge] Bat dau do chuoi con tro tinh toi target: 0x%X" % life,
            "  Target xac nhan: HP=%d / %d" % (truth["life"]["cur"], truth["life"]["max"])])
        self.assertTrue(result.out_lines[4].startswith("  [STATIC CHAIN FOUND] ["), result)
        self.assertEqual(result.out_lines[5], "  Da ghi chuoi offset vao: " + tool_path(self.tool.path("offsets.toml")))
        text = self.tool.read("offsets.toml")
        lines = text.splitlines()
        self.assertEqual(lines[:2], ["# Auto-generated by Kelvane Ostrake Bridge", "[player_stats]"])
        for line in lines[2:]:
            self.assertRegex(line, r"^[a-z_0-9]+ = (0x[0-9a-f]+|\d+)$")
        toml = tomllib.loads(text)["player_stats"]
        self.assertEqual(toml["player_addr"], life)
        self.assertEqual(self.follow(toml), life)
        new_life = self.relog(life)
        self.assertEqual(self.follow(toml), new_life)
        return toml

    def narrow_to_the_stat_block(self, truth):
        """findplayer until one stat block remains, as a user would."""
        top = truth["life"]["max"]
        self.tool.run("findplayer", top)
        truth = self.game.send("damage 25")
        self.tool.run("findplayer", top, "--rescan", truth["life"]["cur"])
        self.assertEqual(self.tool.read("player_candidates.txt"), "%X\n" % h(truth["life"]["addr"]))
        return truth

    def test_without_argument_the_first_candidate_is_bridged_and_the_chain_survives_a_relog(self):
        truth = self.narrow_to_the_stat_block(self.start())
        toml = self.check_bridge(truth, self.tool.run("bridge"))
        self.assertIn(self.chain(toml), planted(truth))

    def test_a_chain_closes_through_a_known_root(self):
        truth = self.start("--bridge-root-only")
        toml = self.check_bridge(truth, self.tool.run("bridge", truth["life"]["addr"]))
        self.assertIn(toml["static_rva"], [h(r) for r in truth["roots"]])
        self.assertIn(self.chain(toml), planted(truth, tag="bridge"))


class EntScan(PointerTest):
    def test_finds_the_player_slot_and_lists_entities_by_name(self):
        truth = self.start()
        life = h(truth["life"]["addr"])
        ents = truth["entities"]
        r = self.tool.run("entscan", "%X" % life)
        self.assertEqual(r.rc, 0, r)
        self.assertIn("  Array slot (player entry) = 0x%X" % h(ents["player_slot"]), r.log)
        self.assertIn("  statOff (HP offset trong entity) = 0x%X" % h(ents["life_offset"]), r.log)
        self.assertEqual(r.log[-1], "[ENTSCAN DONE]")
        listed = [ENTITY_LINE.match(line) for line in r.out_lines if line.startswith("    [")]
        self.assertEqual(len(listed), min(30, ents["count"] - 1))
        for m in listed:
            index = ents["player_index"] + int(m.group(1))
            self.assertEqual(h(m.group(2)), h(ents["objects"][index]))
            self.assertEqual((int(m.group(3)), m.group(4)), (ents["lives"][index], ents["names"][index]))
        def printed(lines):
            return [line for line in lines if line.startswith("  Array@") or ENTITY_LINE.match(line)]
        self.assertEqual(printed(r.out_lines), printed(r.log))


if __name__ == "__main__":
    unittest.main()
