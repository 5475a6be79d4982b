"""The chain list chains.txt, end to end: the pointer searches feed it in one game process;
in a new game process (another heap layout, and another module base where the platform
moves it) `chains <life>` keeps the chains that still lead to the life. Where a chain ends
is checked against the target's memory read independently, and with the tool's `read`."""

import os
import re
import tomllib
import unittest

from harness import ToolTest, start_game
from test_pointers import CHAIN_LINES, DEEP_LINE, h, tool_path

# More level-3 routes than ptrscan lists (25), few enough for a quick run under Wine.
EXTRA_CHAINS = 40
# The first session's seed is the target's default; the second one lays the game out
# otherwise and puts the player in another slot of the entity array.
NEW_SESSION_SEED = "7"
SHOWN = re.compile(r"^  (\S.*) -> (?:0x([0-9A-F]+) = (\d+)|khong doc duoc|khong thay module)$")
PASS_LINE = re.compile(r"^(  \[pass \w+\] |    \[progress\] )")


def chain_line(module, rva, offsets):
    """A chain as the list writes it."""
    return "%s+0x%X %s" % (module, rva, " ".join("+0x%X" % o for o in offsets))


def parse_chain(line):
    """(module, rva, offsets) of a line of the list."""
    head, *offsets = line.split(" ")
    module, rva = head.rsplit("+0x", 1)
    return module, h(rva), tuple(h(o[3:]) for o in offsets)


def route_lines(truth):
    """The truth's routes by name, as the list writes them."""
    module = truth["module"]["name"]
    return {c["name"]: chain_line(module, h(c["static_rva"]), [h(o) for o in c["offsets"]]) for c in truth["chains"]}


def extra_lines(truth):
    """The --extra-chains routes in cell order, as the list writes them."""
    extra = truth["extra_chains"]
    offsets = [h(o) for o in extra["offsets"]]
    return [chain_line(truth["module"]["name"], h(extra["first_rva"]) + i * h(extra["stride"]), offsets)
            for i in range(extra["count"])]


def searched_lines(truth):
    """Every route of the truth a search of up to three links finds."""
    return {line for line in route_lines(truth).values() if len(parse_chain(line)[2]) <= 3} | set(extra_lines(truth))


def newest_version(tool, name):
    """The file name, inside the history folder, of the newest version kept of `name`."""
    rows = [row for row in (line.split("\t") for line in tool.read("history/index.txt").splitlines()) if len(row) == 6]
    return [row[3] for row in rows if row[4].replace("\\", "/").endswith("/" + name)][-1]


def command_lines(result):
    """A search's own report-log lines: those of its passes left out (their match counts
    follow the memory of the moment, not the search)."""
    return [line for line in result.log[1:] if not PASS_LINE.match(line)]


class ChainListTest(ToolTest):
    def list_lines(self):
        text = self.tool.read("chains.txt")
        return text.splitlines() if text is not None else None

    def walk(self, game, line):
        """Where a chain of the list ends in `game`, following it through the target's memory
        as the list defines it; None when a link cannot be read."""
        _, rva, offsets = parse_chain(line)
        base, memory = h(game.last["module"]["base"]), game.memory
        try:
            address = memory.u64(base + rva)
            for off in offsets[:-1]:
                address = memory.u64((address + off) & 0xFFFFFFFFFFFFFFFF)
        except (OSError, OverflowError, ValueError):
            return None
        return (address + offsets[-1]) & 0xFFFFFFFFFFFFFFFF

    def read_u64(self, address):
        """The 8-byte value at an address, as the tool's `read` dumps it."""
        r = self.tool.run("read", "%X" % address, "8")
        header = "=== READ 0x%X (8 bytes) ===" % address
        self.assertIn(header, r.log, r)
        row = r.log[r.log.index(header) + 1]
        fields = row[14:row.index(" |")].split()
        return int.from_bytes(bytes(int(f, 16) for f in fields), "little")

    def read_walk(self, game, line):
        """Where a chain ends, followed with the tool's own `read`."""
        _, rva, offsets = parse_chain(line)
        address = self.read_u64(h(game.last["module"]["base"]) + rva)
        for off in offsets[:-1]:
            address = self.read_u64((address + off) & 0xFFFFFFFFFFFFFFFF)
        return (address + offsets[-1]) & 0xFFFFFFFFFFFFFFFF

    def shown(self, result):
        """The chains `chains` showed, in order: (chain, address, value), None for both
        where it could not follow one."""
        self.assertEqual(result.rc, 0, result)
        self.assertEqual(result.out_lines[2:], result.log[1:], "the console and the log say the same")
        out = []
        for line in result.log:
            m = SHOWN.match(line)
            if m:
                out.append((m.group(1), h(m.group(2)) if m.group(2) else None,
                            int(m.group(3)) if m.group(3) else None))
        return out


class ChainsAcrossSessions(ChainListTest):
    def feed_from_one_session(self):
        """bridge, ptrdeep and ptrscan in one game process, each adding its chains after the
        lines already there; returns the game's start truth and the list."""
        with start_game("--slot-route", "--extra-chains", EXTRA_CHAINS) as game:
            truth = game.last
            module, base, life = truth["module"]["name"], h(truth["module"]["base"]), h(truth["life"]["addr"])

            r = self.tool.run("bridge", "%X" % life)
            self.assertEqual(r.rc, 0, r)
            toml = tomllib.loads(self.tool.read("offsets.toml"))["player_stats"]
            offsets = [toml["offset_%d" % i] for i in range(1, toml["num_offsets"] + 1)]
            expected = [chain_line(module, toml["static_rva"], offsets)]
            self.assertEqual(self.list_lines(), expected)

            r = self.tool.run("ptrdeep", "%X" % life, "2000", "2")
            deep = [DEEP_LINE.match(line) for line in r.out_lines if line.startswith("  [CHAIN]")]
            self.assertEqual(len(deep), 1, r)
            deep_line = chain_line(module, h(deep[0].group(1)) - base, [h(o[3:]) for o in deep[0].group(2).split()])
            if deep_line not in expected:
                expected.append(deep_line)
            self.assertEqual(self.list_lines(), expected)

            r = self.tool.run("ptrscan", "%X" % life)
            self.assertEqual(r.log[-1], "[PTRSCAN DONE]", r)
            logged = set()
            for line in r.log:
                for pattern in CHAIN_LINES:
                    m = pattern.match(line)
                    if m:
                        numbers = [h(g) for g in m.groups()]
                        logged.add(chain_line(module, numbers[0] - base, numbers[1:]))
            lines = self.list_lines()
            self.assertEqual(lines[:len(expected)], expected, "the lines already there come first")
            self.assertEqual(len(lines), len(set(lines)), "no chain twice")
            # The truth's routes of up to three links, the planted ones, and nothing else.
            self.assertEqual(set(lines), searched_lines(truth))
            self.assertLessEqual(logged, set(lines))
            for line in lines:
                self.assertEqual(self.walk(game, line), life, line)
        return truth, lines

    def test_the_chains_that_still_lead_to_the_life_in_a_new_game_process_are_kept(self):
        old, lines = self.feed_from_one_session()
        slot = route_lines(old)["slot"]
        self.assertIn(slot, lines)

        game = self.start_game("--seed", NEW_SESSION_SEED, "--slot-route", "--extra-chains", EXTRA_CHAINS)
        truth = game.last
        life, value = h(truth["life"]["addr"]), truth["life"]["cur"]
        self.assertNotEqual(life, h(old["life"]["addr"]), "another heap layout")
        self.assertNotEqual(truth["entities"]["player_index"], old["entities"]["player_index"],
                            "the slot route leads to another entity now")
        ends = {line: self.walk(game, line) for line in lines}
        self.assertNotEqual(ends[slot], life)

        # Every chain with where it ends now.
        r = self.tool.run("chains", "--all")
        self.assertEqual(r.log[1], "=== CHAINS (%s) ===" % tool_path(self.tool.path("chains.txt")))
        shown = self.shown(r)
        self.assertEqual([line for line, _, _ in shown], lines)
        for line, address, word in shown:
            self.assertEqual(address, ends[line], line)
            if address is not None:
                self.assertEqual(word, game.memory.u32(address), line)
        readable = sum(1 for _, address, _ in shown if address is not None)
        self.assertEqual(r.log[-2:], ["[OK] %d chain, %d doc duoc" % (len(lines), readable), "[CHAINS DONE]"])

        # With the life: the chains that now end at a word holding it, in their order; each at
        # the life itself.
        kept = [line for line in lines if ends[line] is not None and game.memory.readable(ends[line], 4)
                and game.memory.u32(ends[line]) == value]
        self.assertEqual({ends[line] for line in kept}, {life})
        self.assertNotIn(slot, kept)
        routes = route_lines(truth)
        self.assertLessEqual({routes[name] for name in ("L1", "root", "L2", "L3")} | set(extra_lines(truth)), set(kept))
        r = self.tool.run("chains", value)
        self.assertEqual(r.log[2], "[OK] con %d/%d chain" % (len(kept), len(lines)), r)
        self.assertEqual([line for line, _, _ in self.shown(r)], kept[:30])
        self.assertEqual(self.list_lines(), kept)

        # The whole list comes back, byte for byte, with undo.
        before = self.tool.read("history/" + newest_version(self.tool, "chains.txt"))
        self.assertEqual(before.splitlines(), lines)
        u = self.tool.run("undo", "chains.txt")
        self.assertEqual(u.rc, 0, u)
        self.assertEqual(self.tool.read("chains.txt"), before)
        self.assertEqual(self.list_lines(), lines)

        # Followed with the tool's own reads, a chain of each kind ends where the life is.
        for line in (routes["L1"], routes["root"], routes["L3"], extra_lines(truth)[-1]):
            self.assertEqual(self.read_walk(game, line), life, line)
        self.assertEqual(self.read_u64(life) & 0xFFFFFFFF, value)


class PtrScanFeedsEveryChain(ChainListTest):
    def test_every_level3_chain_goes_to_the_list_and_the_log_stays_as_it_was(self):
        game = self.start_game("--extra-chains", EXTRA_CHAINS)
        truth = game.last
        life = h(truth["life"]["addr"])
        r = self.tool.run("ptrscan", "%X" % life)
        self.assertEqual(r.rc, 0, r)
        listed = [line for line in r.log if CHAIN_LINES[2].match(line)]
        self.assertEqual(len(listed), 25)
        self.assertEqual(r.log[-2:], ["  (du 25 chain - ngung liet ke)", "[PTRSCAN DONE]"])
        self.assertFalse(any(line.startswith("  Pass 3: ") for line in r.log))
        # All of them, counted against the truth: its level-3 routes and the planted ones.
        level3 = {line for line in self.list_lines() if len(parse_chain(line)[2]) == 3}
        want = {line for line in searched_lines(truth) if len(parse_chain(line)[2]) == 3}
        self.assertEqual(len(want), EXTRA_CHAINS + 1)
        self.assertEqual(level3, want)

        # A run that cannot write the list logs the same lines.
        os.remove(self.tool.path("chains.txt"))
        os.mkdir(self.tool.path("chains.txt.tmp"))
        blocked = self.tool.run("ptrscan", "%X" % life)
        self.assertEqual(blocked.rc, 0, blocked)
        self.assertIsNone(self.list_lines())
        self.assertEqual(blocked.err, "")
        self.assertEqual(command_lines(blocked), command_lines(r))
        self.assertEqual(blocked.out_lines[2:], r.out_lines[2:])


if __name__ == "__main__":
    unittest.main()
