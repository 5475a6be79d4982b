"""The demo's session (scripts/demo.py, what scripts/demo.sh runs after building) from the
first scan to the label file, with this build of the tool and the Windows target."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import OSTRAKE_BIN, WINE, check_no_sanitizer_report, process_env
from test_labels import WINDOWS_TARGET

DEMO = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "demo.py")


@unittest.skipIf(WINE, "the demo runs the Linux build of the tool")
@unittest.skipUnless(OSTRAKE_BIN and os.path.isfile(WINDOWS_TARGET) and shutil.which("wine"),
                     "no tool, no Windows target or no Wine")
class Demo(unittest.TestCase):
    def test_the_session_ends_with_the_labels_and_writes_only_to_its_directory(self):
        # A home and a temporary folder of the test's own: the demo's directory must be the
        # only thing that appears in either.
        outside = tempfile.mkdtemp(prefix="ostrake-demo-test-")
        self.addCleanup(shutil.rmtree, outside, True)
        home, tmp = os.path.join(outside, "home"), os.path.join(outside, "tmp")
        os.makedirs(home)
        os.makedirs(tmp)
        env = dict(process_env(), HOME=home, TMPDIR=tmp)
        env.pop("WINEPREFIX", None)
        proc = subprocess.run([sys.executable, DEMO, OSTRAKE_BIN, WINDOWS_TARGET], capture_output=True, text=True,
                              env=env, stdin=subprocess.DEVNULL, timeout=900)
        check_no_sanitizer_report(proc.stderr)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        self.assertEqual(os.listdir(home), [])
        self.assertEqual(len(os.listdir(tmp)), 1, os.listdir(tmp))
        workdir = os.path.join(tmp, os.listdir(tmp)[0])
        self.assertIn("Everything the demo wrote is in %s:" % workdir, proc.stdout)
        out = proc.stdout

        # The chain through the player's array slot dies with the first session; the chains
        # from the in-game state cell live on.
        self.assertRegex(out, r"\n  \| \[OK\] con (\d+)/(?!\1\b)\d+ chain\n")
        versions = sorted((f for f in os.listdir(os.path.join(workdir, "history")) if f.endswith("_chains.txt")),
                          key=lambda f: int(f.split("_")[0]))
        with open(os.path.join(workdir, "history", versions[-1])) as before, \
                open(os.path.join(workdir, "chains.txt")) as after:
            before, after = before.read().splitlines(), after.read().splitlines()
        slot = [line for line in before if line.startswith("PathOfExile.exe+0x3F1E7B0 ")]
        self.assertTrue(slot, before)
        self.assertFalse(set(slot) & set(after), after)
        self.assertIn("PathOfExile.exe+0x45CCA28 +0x10 +0x3D8", after)
        self.assertRegex(out, r"\n  \| \[OK\] Da ghi %s \(1 goc, \d chu ky\)\n"
                         % re.escape(os.path.join(workdir, "offsets_6B1EF03E.toml")))
        labels_file = os.path.join(workdir, "live_label_6B1EF03E.json")
        with open(labels_file) as f:
            labels = json.load(f)["labels"]
        shown = out.split("The labels of %s (%d):\n" % (labels_file, len(labels)))[1].splitlines()[:len(labels)]
        self.assertEqual([line.split()[:4] for line in shown],
                         [[l["target"], l["kind"], "index=%d" % l["index"], "rva=" + l["rva"]] for l in labels])
        self.assertIn(["InGameState", "static_root", "index=1", "rva=0x45CCA28"], [line.split()[:4] for line in shown])

        # Every file it lists lies in its directory.
        listed = re.findall(r"^  (%s/\S+)" % re.escape(workdir), out, re.M)
        self.assertEqual(sorted(p.rstrip("/") for p in listed), sorted(os.path.join(workdir, n) for n in os.listdir(workdir)))
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
