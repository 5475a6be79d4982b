"""Start-up, attach and dispatch of the real binary."""

import unittest

from harness import ToolTest

USAGE = [
    "Cach dung: ostrake.exe <map|read|aob|label-registry|probe-pools|scan-hp|findplayer|bridge|ptrscan|ptrdeep|probe-terrain>",
    "  label-registry --hp 1 --es 2416 --ward 826 --mana 828 --spirit 138 --spirit-cur 8",
    "  probe-pools <lifeHex> --mana 828 --spirit 138 --spirit-cur 8 [--rage 30]",
]
USAGE_LOG = "[USAGE] ostrake.exe probe-pools <lifeHex> --mana .. --spirit .. --spirit-cur .."


class WithoutTheGame(ToolTest):
    def test_exit_one_with_the_fatal_line(self):
        r = self.tool.run("map")
        self.assertEqual(r.rc, 1, r)
        self.assertEqual(r.err_lines, ["[Ostrake] Khong thay tien trinh PathOfExile.exe"])
        self.assertEqual(r.out, "")
        self.assertEqual(r.log, ["[FATAL] Khong thay tien trinh PathOfExile.exe"])

    def test_an_unknown_word_still_needs_the_game(self):
        r = self.tool.run("no-such-command")
        self.assertEqual(r.rc, 1, r)
        self.assertEqual(r.log, ["[FATAL] Khong thay tien trinh PathOfExile.exe"])


class WithTheGame(ToolTest):
    def setUp(self):
        super().setUp()
        self.game = self.start_game()

    def attach_lines(self):
        pid = self.game.last["pid"]
        return [
            "[Memory] Da gan thanh cong vao PID %d qua ReadProcessMemory (User-mode)" % pid,
            "[Ostrake] Da gan vao PathOfExile.exe (PID %d)" % pid,
        ]

    def test_attach_lines_on_the_console_and_in_the_log_beside_the_executable(self):
        r = self.tool.run("no-such-command")
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.out_lines[:2], self.attach_lines())
        self.assertEqual(r.log[0], "[OK] Da gan vao PID %d (elevated)" % self.game.last["pid"])

    def test_unknown_words_and_missing_arguments_print_the_usage(self):
        for args in (["no-such-command"], ["MAP"], ["scan-hp"], ["read", "10000"], ["ptrscan"]):
            r = self.tool.run(*args)
            self.assertEqual(r.rc, 0, r)
            self.assertEqual(r.out_lines, self.attach_lines() + USAGE, args)
            self.assertEqual(r.log[-1], USAGE_LOG, args)
            self.assertEqual(r.err, "", args)


if __name__ == "__main__":
    unittest.main()
