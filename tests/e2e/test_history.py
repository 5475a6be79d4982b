"""Nothing typed wrong costs the user their work: every file a command replaces is kept in
the history and comes back with undo; the commands this tool added refuse a wrong word
(exit code 2) before they look for the game; the fixed commands read their words as they
always have, and a person at a terminal is warned first."""

import os
import unittest

from harness import WINE, ToolTest

LIST = "hp_candidates.txt"


class HistoryAndUndo(ToolTest):
    def test_a_list_emptied_by_a_wrong_rescan_comes_back_with_undo_and_the_undo_is_undone(self):
        game = self.start_game()
        life = game.last["life"]["cur"]
        r = self.tool.run("scan-hp", life)
        self.assertEqual(r.rc, 0, r)
        found = self.tool.read(LIST)
        self.assertTrue(found)
        with open(self.tool.path(LIST), "rb") as f:
            found_bytes = f.read()

        wrong = self.tool.run("scan-hp", life + 12345, "--rescan", self.tool.path(LIST))
        self.assertEqual(wrong.rc, 0, wrong)
        self.assertEqual(self.tool.read(LIST), "")

        undo = self.tool.run("undo", LIST)
        self.assertEqual(undo.rc, 0, undo)
        self.assertEqual(undo.err, "")
        self.assertRegex(undo.out, r"^\[OK\] hp_candidates.txt: da dat lai ban #\d+ \(%d byte, " % len(found_bytes))
        with open(self.tool.path(LIST), "rb") as f:
            self.assertEqual(f.read(), found_bytes, "byte for byte")

        again = self.tool.run("undo")
        self.assertEqual(again.rc, 0, again)
        self.assertEqual(self.tool.read(LIST), "", "the undo undone: the empty list back")

        h = self.tool.run("history", LIST)
        self.assertEqual(h.rc, 0, h)
        lines = h.out_lines
        self.assertEqual(lines[1], "hp_candidates.txt  (hien tai: 0 byte, 0 dong)")
        # A version put back leaves the history (it is the file again): the list found, kept by
        # the last undo, and the mark of the list's creation.
        versions = lines[2:-1]
        self.assertEqual(len(versions), 2, h)
        self.assertRegex(versions[0], r"^  #4  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  %d byte, %d dong  thay boi: "
                         r"ostrake undo$" % (len(found_bytes), len(found.splitlines())))
        self.assertTrue(versions[1].startswith("  #1  "), h)
        self.assertTrue(versions[1].endswith("  chua co file  thay boi: ostrake scan-hp %d" % life), h)


class StrictWords(ToolTest):
    CHAINS = "PathOfExile.exe+0x100 +0x3D8\n"

    def test_a_wrong_word_of_chains_exits_2_naming_it_with_no_game_running(self):
        self.tool.write("chains.txt", self.CHAINS)
        with open(self.tool.path("chains.txt"), "rb") as f:
            before = f.read()
        cases = [("--ALL",), ("abc",), ("0x592",), ("-5",), ("99999999999",), ("1", "2"), ("--file",)]
        for words in cases:
            r = self.tool.run("chains", *words)
            self.assertEqual(r.rc, 2, r)
            self.assertEqual(r.out, "", r)
            err = r.err_lines
            self.assertEqual(len(err), 2, r)
            named = words[-1]
            self.assertTrue(err[0].startswith("[Ostrake] chains: ") and "'%s'" % named in err[0], r)
            self.assertEqual(err[1], "Cach dung: ostrake chains [giaTri] [--all] [--file <duongDan>]"
                                     "   (chi tiet: ostrake help chains)")
            self.assertEqual(r.log, [])
        with open(self.tool.path("chains.txt"), "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertFalse(os.path.exists(self.tool.path("history")))

    def test_a_list_that_cannot_be_read_is_a_failure(self):
        self.start_game()
        os.mkdir(self.tool.path("folder"))
        for path, says in ((self.tool.path("none.txt"), "Khong doc duoc file chain"),
                           (self.tool.path("folder"), "la mot thu muc")):
            r = self.tool.run("chains", "--file", path)
            self.assertEqual(r.rc, 1, r)
            self.assertIn(says, r.err, r)
            self.assertNotIn("[OK]", r.out, r)


@unittest.skipIf(WINE, "a pseudo-terminal is a Linux terminal; Windows asks the console")
class TerminalWarnings(ToolTest):
    def runs(self, *args):
        """The same command line through pipes and at a terminal, each on a fresh copy of the
        candidate list."""
        results = []
        for terminal in (False, True):
            self.tool.write("float_candidates.txt", self.floats)
            r = self.tool.run(*args, err_terminal=terminal)
            results.append((r, self.tool.read("float_candidates.txt")))
        return results

    def test_warnings_reach_a_terminal_only_and_change_no_byte_elsewhere(self):
        game = self.start_game()
        self.floats = "%X 3F800000\n" % int(game.last["life"]["addr"], 16)
        for args, named in ((("scan-float", "move", "1.0"), "'move'"), (("scan-hp", "abc"), "'abc'")):
            (piped, piped_file), (shown, shown_file) = self.runs(*args)
            self.assertEqual(piped.rc, shown.rc)
            self.assertNotIn("CANH BAO", piped.err, piped)
            warnings = [line for line in shown.err_lines if line.startswith("[CANH BAO] ")]
            self.assertEqual(len(warnings), 1, shown)
            self.assertIn(named, warnings[0])
            self.assertIn("ostrake undo ", warnings[0])
            self.assertEqual(piped.out, shown.out)
            self.assertEqual(piped.log[1:], shown.log[1:])
            self.assertEqual(piped_file, shown_file)


if __name__ == "__main__":
    unittest.main()
