"""The game closes while a command this tool added reads it, end to end: `ptrmap`, `classes`
and `struct --samples` fail (exit 1, one line on standard error saying the game went, the
command's closing line) and leave every file as it was; a `struct --samples` whose object is
freed by a live game (a relog) names the sample where reading stopped. The game is killed
once the command's log shows it has begun to read, and the target is large enough that the
reading lasts well past that."""

import os
import re

from harness import WINE, ToolTest
from test_faults import kill, wait_until
from test_pointers import tool_path

# A sweep of this much noise lasts seconds natively (less than a second under Wine, which
# reads about 0.6 GB/s): the kill lands while it reads.
NOISE_MB = 192 if WINE else 1024
SAMPLE_GONE = re.compile(r"^\[ERROR\] Game da thoat o lan doc thu (\d+)/1000 - khong co ket qua$")


def h(text):
    return int(text, 16)


class GameLost(ToolTest):
    def killed_while(self, args, begun):
        """Runs the tool, kills the game once `begun` (a log line, or a test of the log) holds,
        and returns the finished run."""
        game = self.game
        running = self.tool.start(*args)
        test = begun if callable(begun) else (lambda log: begun in log)
        wait_until(running, lambda: test(running.log()), repr(begun))
        kill(game)
        return running.finish()

    def assert_failed(self, r, error, footer):
        self.assertEqual(r.rc, 1, r)
        self.assertEqual(r.err_lines, [error], r)
        self.assertEqual(r.log[-2:], [error, footer], r)
        self.assertEqual(r.out_lines[-1], footer, r)

    def test_ptrmap_writes_no_map(self):
        old = b"an older map the run must leave alone"
        with open(self.tool.path("old.ptrmap"), "wb") as f:
            f.write(old)
        for out in ([], ["--out", self.tool.path("old.ptrmap")]):
            with self.subTest(out=out):
                self.game = self.start_game("--noise-mb", NOISE_MB)
                life = h(self.game.last["life"]["addr"])
                r = self.killed_while(["ptrmap", "%X" % life] + out,
                                      lambda log: any(line.startswith("  ") and line.endswith(" MB)") and
                                                      " vung doc duoc (" in line for line in log))
                # A name given is shown as given; the tool's own, as it names its folder.
                shown = out[-1] if out else tool_path(self.tool.path("ptrmap_1.ptrmap"))
                self.assert_failed(r, "[ERROR] Game da thoat giua luot quet - khong ghi " + shown, "[PTRMAP DONE]")
                self.assertEqual(sorted(os.listdir(self.tool.dir)),
                                 sorted([os.path.basename(self.tool.exe), "old.ptrmap", "ostrake_report.txt"]),
                                 "no map, no temporary file, nothing in a history")
                with open(self.tool.path("old.ptrmap"), "rb") as f:
                    self.assertEqual(f.read(), old)

    def test_classes_keeps_objects_txt(self):
        self.tool.write("objects.txt", "1234\n")
        for name in ([], ["Monster"]):
            with self.subTest(name=name):
                self.game = self.start_game("--noise-mb", NOISE_MB)
                r = self.killed_while(["classes"] + name, "=== CLASSES%s ===" % "".join(" " + n for n in name))
                self.assert_failed(r, "[ERROR] Game da thoat giua luot quet - %s"
                                   % ("giu nguyen objects.txt" if name else "khong co ket qua"), "[CLASSES DONE]")
                self.assertEqual(self.tool.read("objects.txt"), "1234\n")
                self.assertFalse(os.path.exists(self.tool.path("history")), "nothing replaced")

    def test_struct_samples_name_where_reading_stopped(self):
        self.game = self.start_game()
        player = h(self.game.last["player"]["addr"])
        args = ["struct", "%X" % player, "--size", "0x40", "--samples", "1000", "--every", "20"]
        started = "[OK] Doi tuong 0x%X" % player
        began = (lambda log: any(line.startswith(started) for line in log))

        # Killed: the sample that failed is named, after the first.
        r = self.killed_while(args, began)
        self.assertEqual(r.rc, 1, r)
        self.assertEqual(len(r.err_lines), 1, r)
        gone = SAMPLE_GONE.match(r.err_lines[0])
        self.assertTrue(gone, r)
        self.assertGreater(int(gone.group(1)), 1)
        self.assertEqual(r.log[-1], "[STRUCT DONE]")
        self.assertFalse(any(line.endswith("  const") for line in r.log), "no slot said constant")

        # Freed by a relog while the game runs on.
        self.game = self.start_game()
        player = h(self.game.last["player"]["addr"])
        args[1] = "%X" % player
        running = self.tool.start(*args)
        started = "[OK] Doi tuong 0x%X" % player
        wait_until(running, lambda: any(line.startswith(started) for line in running.log()), started)
        self.game.send("relog")
        r = running.finish()
        self.assertEqual(r.rc, 1, r)
        self.assertEqual(len(r.err_lines), 1, r)
        # Its pages unmapped (natively), or taken by the new objects (under Wine, where the new
        # allocations may land where the old ones were).
        self.assertRegex(r.err_lines[0], r"^\[ERROR\] Doi tuong 0x%X (khong con doc duoc|da bi thay) o lan doc thu "
                                         r"\d+/1000 \((da bi giai phong|vtable khac) - relog\?\) - khong co ket qua$"
                         % player)
        self.assertFalse(any(line.endswith("  const") for line in r.log), "no slot said constant")


class OutsideText(ToolTest):
    def test_a_chain_list_saved_by_an_editor(self):
        """A byte-order mark before the first chain and a tab before another are read; a line
        that is no chain is named and kept where it was."""
        game = self.start_game()
        truth = game.last
        module = truth["module"]["name"]
        routes = {c["name"]: "%s+0x%X %s" % (module, h(c["static_rva"]), " ".join("+0x%X" % h(o) for o in c["offsets"]))
                  for c in truth["chains"]}
        first, second = routes["L1"], routes["root"]
        path = self.tool.path("bom.txt")
        with open(path, "wb") as f:
            f.write(("\ufeff" + first + "\r\n\t" + second + "\r\nmy note\r\n").encode("utf-8"))
        life = truth["life"]
        r = self.tool.run("chains", "--file", path)
        self.assertEqual(r.rc, 0, r)
        for line in (first, second):
            self.assertIn("  %s -> 0x%X = %d" % (line, h(life["addr"]), life["cur"]), r.out_lines)
        self.assertEqual(r.err_lines, ["[WARN] bom.txt dong 3 khong phai chain: my note"])
        r = self.tool.run("chains", life["cur"], "--file", path)
        self.assertEqual(r.rc, 0, r)
        self.assertIn("[OK] con 2/2 chain", r.out_lines)
        self.assertEqual(self.tool.read("bom.txt"), first + "\n" + second + "\nmy note\n")
