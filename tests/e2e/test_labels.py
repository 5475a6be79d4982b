"""label-registry and probe-pools against the practice target, checked with its truth."""

import contextlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import practice
from harness import NATIVE_BIN, PRACTICE_TARGET, WINE, Tool, ToolTest, wine_env

INSTALL = ("Program Files (x86)", "Grinding Gear Games", "Path of Exile 2", "PathOfExile.exe")
POOLS = ("es", "ward", "mana", "spirit")
LABEL_NAMES = {"es": "EnergyShield", "ward": "Ward", "mana": "Mana", "spirit": "Spirit"}


def h(text):
    return int(text, 16)


def fingerprint_args(truth):
    pools = truth["pools"]
    return ["--hp", truth["life"]["max"], "--es", pools["es"]["max"], "--ward", pools["ward"]["max"],
            "--mana", pools["mana"]["max"], "--spirit", pools["spirit"]["max"],
            "--spirit-cur", pools["spirit"]["cur"]]


def pool_object_words(pools, name, count=3):
    """The first words of a pool object, which is zero but for its pair."""
    pair = pools[name + "_pair_offset"]
    words = {pair: pools[name]["cur"], pair + 4: pools[name]["max"]}
    return [words.get(4 * i, 0) for i in range(count)]


@contextlib.contextmanager
def environment(**values):
    """The tool reads the game's Wine prefix and home from the game's own environment."""
    saved = {k: os.environ.get(k) for k in values}
    os.environ.update({k: v for k, v in values.items() if v is not None})
    for k, v in values.items():
        if v is None:
            os.environ.pop(k, None)
    try:
        yield
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v


class LabelTest(ToolTest):
    def tool_path(self, name):
        """A file beside the tool as the tool names it."""
        if self.tool.wine:
            return "Z:" + self.tool.path(name).replace("/", "\\")
        return self.tool.path(name)

    def expected_labels(self, truth, kind, index):
        player = h(truth["ingame"]["player_offset"])
        group = [("LocalPlayer", "relative_offset", index, player, "InGameState+0x%X + LifeFingerprint" % player)]
        group += [(LABEL_NAMES[p], "relative_offset", index, truth["pools"][p]["offset"],
                   "LifeComponent %s pair" % ("ES" if p == "es" else LABEL_NAMES[p])) for p in POOLS]
        at = h(truth["ingame"]["entity_map_offset"])
        group.append(("EntityMap", "relative_offset", index, at, "InGameState+0x%X ResolveEntityMap" % at))
        group.append(("InGameState", kind, index, h(truth["ingame"]["static_rva"]),
                      "LifeFingerprint CI+ES+Ward+Mana+Spirit+ResolveEntityMap"))
        return group

    def label_lines(self, labels):
        return ["  target=%s kind=%s rva=0x%X evidence=%s" % (t, k, rva, e) for t, k, _, rva, e in labels]

    def load_json(self, build_id):
        text = self.tool.read("live_label_%s.json" % build_id)
        self.assertIsNotNone(text, "no live label file")
        return json.loads(text)


# The Windows build of the target beside a native one, for the native tool with a game
# run through Wine.
WINDOWS_TARGET = os.path.join(os.path.dirname(PRACTICE_TARGET), "..", "..", "mingw", "target", "PathOfExile.exe")


class InstalledGame(LabelTest):
    """The Windows target installed at the first install path inside the test's Wine prefix."""

    windows_target = PRACTICE_TARGET

    def install(self, *args, build=None):
        """`build` another executable to install (the patched build), in place of the first."""
        prefix = wine_env()["WINEPREFIX"]
        if not os.path.isdir(os.path.join(prefix, "drive_c")):
            subprocess.run(["wine", "wineboot", "-i"], env=wine_env(), capture_output=True, timeout=300)
        exe = os.path.join(prefix, "drive_c", *INSTALL)
        os.makedirs(os.path.dirname(exe), exist_ok=True)
        shutil.copy2(build or self.windows_target, exe)
        game = practice.start_target(exe, "--noise-mb", "8", *args, wine_prefix=prefix)
        self.addCleanup(game.close)
        module = game.last["module"]
        self.build_id, self.layout_hash = module["build_id"], h(module["layout_hash"])
        return game


def patched_build(windows_target):
    """The Windows target's second build, which plays a patch of the first."""
    return os.path.join(os.path.dirname(windows_target), "patched", "PathOfExile.exe")


class OffsetsFromTheGame:
    """make-offsets writes the file label-registry labels the build with, cutting signatures
    from the game's code, and carries it to the patched build by them (with an InstalledGame)."""

    # The Linux build reading a game under Wine names the game by its Linux process id, which
    # the game itself (its truth) does not know.
    reads_through_wine = False

    def make_offsets(self, *args):
        r = self.tool.run("make-offsets", *args)
        self.assertEqual(r.rc, 0, r)
        attached = re.search(r"Da gan vao .* \(PID (\d+)\)", r.out)
        self.attached_pid = int(attached.group(1)) if attached else None
        lines = r.out_lines[2:]
        self.assertEqual(lines, r.log[-len(lines):], "every line goes to the log too")
        return lines

    def check_head(self, lines, truth):
        pid = self.attached_pid if self.reads_through_wine else truth["pid"]
        self.assertEqual(lines[0], "=== MAKE-OFFSETS (PID %d) ===" % pid)
        self.assertRegex(lines[1], r"^\[OK\] Build %s layout=0x%X exe=.*PathOfExile\.exe$"
                         % (self.build_id, self.layout_hash))
        self.assertEqual(lines[-1], "[MAKE-OFFSETS DONE]")

    def check_signatures(self, lines, truth):
        """The signature lines: one per load of the global in the game code, each found once."""
        found = [re.match(r"^  \[OK\] Chu ky cho goc (0x[0-9A-F]+): ([0-9A-F? ]+) \(rip \+(\d+)\) duy nhat tai "
                          r"(0x[0-9A-F]+)$", line) for line in lines]
        found = [m for m in found if m]
        references = {h(a) for a in truth["ingame"]["code_references"]}
        self.assertEqual({h(m.group(4)) + int(m.group(3)) - 3 for m in found}, references, lines)
        self.assertEqual({h(m.group(1)) for m in found}, {h(truth["ingame"]["static_rva"])})
        return [(m.group(2), int(m.group(3))) for m in found]

    def check_offsets_file(self, truth, signatures):
        text = self.tool.read("offsets_%s.toml" % self.build_id)
        values = dict(line.split(" = ", 1) for line in text.splitlines() if not line.startswith("#"))
        expected = {"build_time_date_stamp": "0x" + self.build_id, "build_section_layout_hash": "0x%X" % self.layout_hash,
                    "static_root_1": truth["ingame"]["static_rva"]}
        for n, (pattern, rip) in enumerate(signatures, 1):
            expected["aob_pattern_%d" % n], expected["aob_rip_offset_%d" % n] = pattern, str(rip)
        self.assertEqual(values, expected)

    def check_labels(self, truth, signatures):
        r = self.tool.run("label-registry", *fingerprint_args(truth))
        self.assertEqual(r.rc, 0, r)
        labels = self.expected_labels(truth, "static_root", 1)
        for n in range(1, len(signatures) + 1):
            labels += self.expected_labels(truth, "aob_pattern", n)
        json_path = self.tool_path("live_label_%s.json" % self.build_id)
        self.assertEqual(r.out_lines[2:], ["[LABEL] hits=%d labels=%d -> %s" % (len(signatures) + 2, len(labels), json_path)]
                         + self.label_lines(labels))
        report = self.load_json(self.build_id)
        self.assertEqual(report["build_match"], "Match")
        self.assertEqual([hit["kind"] for hit in report["hits"]],
                         ["static_root"] + ["aob_pattern"] * len(signatures) + ["compiled_ingame_aob"])
        references = {h(a) for a in truth["ingame"]["code_references"]}
        for hit in report["hits"][:-1]:
            self.assertEqual((h(hit["rva"]), h(hit["heap_ptr"])), (h(truth["ingame"]["static_rva"]),
                                                                   h(truth["ingame"]["addr"])), hit)
            self.assertTrue(hit["life_matched"], hit)
        for hit in report["hits"][1:-1]:
            self.assertIn(h(hit["match_va"]) + hit["rip_offset"] - 3, references, hit)
        self.assertEqual(h(report["hits"][-1]["match_va"]), 0, "no planted signature")

    def test_offsets_of_the_build_and_after_a_patch(self):
        game = self.install("--no-signatures")
        truth = game.last
        self.assertEqual(h(truth["ingame"]["code_state"]), h(truth["ingame"]["addr"]), "the game code reads its state")
        first_id, rva = self.build_id, truth["ingame"]["static_rva"]
        lines = self.make_offsets(rva[2:])
        self.check_head(lines, truth)
        self.assertEqual(lines[2:4], ["[OK] Goc tu dong lenh: %s" % rva,
                                      "  [OK] Goc %s -> InGameState %s" % (rva, truth["ingame"]["addr"])])
        signatures = self.check_signatures(lines, truth)
        self.assertEqual(lines[-2], "[OK] Da ghi %s (1 goc, %d chu ky)"
                         % (self.tool_path("offsets_%s.toml" % first_id), len(signatures)))
        self.check_offsets_file(truth, signatures)
        self.check_labels(truth, signatures)

        # The patch: every RVA moved, another build id and section layout; nothing written by hand.
        game.close()
        game = self.install("--no-signatures", build=patched_build(self.windows_target))
        truth = game.last
        self.assertNotEqual((self.build_id, truth["ingame"]["static_rva"]), (first_id, rva))
        lines = self.make_offsets()
        self.check_head(lines, truth)
        moved = truth["ingame"]["static_rva"]
        self.assertEqual(lines[2:-2], [
            "[WARN] Khong co RVA va khong doc duoc " + self.tool_path("chains.txt"),
            "[OK] Khong co goc dung duoc: thu chu ky cua cac ban build truoc (moi nhat truoc)",
            "[OK] Thu offsets_%s.toml (build %s, %d chu ky)" % (first_id, first_id, len(signatures))]
            + ["  [OK] Chu ky %d con dung -> goc %s: %s" % (n, moved, pattern)
               for n, (pattern, _) in enumerate(signatures, 1)]
            + ["[OK] Mang sang tu offsets_%s.toml: %d/%d chu ky con dung, 1 goc"
               % (first_id, len(signatures), len(signatures))])
        self.check_offsets_file(truth, signatures)
        self.check_labels(truth, signatures)


@unittest.skipUnless(WINE, "the game executable is a PE file only in the Windows build")
class UnderWine(InstalledGame, OffsetsFromTheGame):
    """The Windows build reading the game from the install path, as on Windows."""

    def test_offsets_file_of_the_build(self):
        game = self.install()
        truth = game.last
        self.tool.write("offsets_%s.toml" % self.build_id,
                        "# for this build\n"
                        "build_time_date_stamp = 0x%s\n"
                        "build_section_layout_hash = 0x%x\n"
                        "static_root_1 = %s\n"
                        "aob_pattern_1 = 48 8B 05 ? ? ? ? 48 8B 40 38\n"
                        "aob_rip_offset_1 = 3\n"
                        % (self.build_id, self.layout_hash, truth["ingame"]["static_rva"]))
        r = self.tool.run("label-registry", *fingerprint_args(truth))
        self.assertEqual(r.rc, 0, r)
        labels = (self.expected_labels(truth, "static_root", 1)
                  + self.expected_labels(truth, "aob_pattern", 1)
                  + self.expected_labels(truth, "compiled_ingame_aob", 0))
        json_path = self.tool_path("live_label_%s.json" % self.build_id)
        self.assertEqual(r.out_lines[2:], ["[LABEL] hits=3 labels=21 -> " + json_path] + self.label_lines(labels))
        self.assertIn("[LABEL] build=%s toml=%s match=Match"
                      % (self.build_id, self.tool_path("offsets_%s.toml" % self.build_id)), r.log)

        report = self.load_json(self.build_id)
        self.assertEqual(report["schema"], "kelvane.live_label/v1")
        self.assertEqual(report["build_id"], self.build_id)
        self.assertEqual(report["build_match"], "Match")
        self.assertEqual(report["pid"], truth["pid"])
        self.assertEqual(h(report["module_base"]), h(truth["module"]["base"]))
        self.assertEqual(h(report["entity_map_offset"]), h(truth["ingame"]["entity_map_offset"]))
        self.assertEqual([(l["target"], l["kind"], l["index"], h(l["rva"]), l["evidence"]) for l in report["labels"]],
                         labels)
        self.assertEqual([hit["kind"] for hit in report["hits"]], ["static_root", "aob_pattern", "compiled_ingame_aob"])
        for hit in report["hits"]:
            self.assertEqual(h(hit["rva"]), h(truth["ingame"]["static_rva"]), hit)
            self.assertEqual(h(hit["heap_ptr"]), h(truth["ingame"]["addr"]), hit)
            self.assertTrue(hit["life_matched"] and hit["entity_map_resolved"], hit)
            self.assertEqual(hit["entity_map_count"], truth["ingame"]["entity_map"]["count"], hit)
            self.assertEqual([hit[p + "_offset"] for p in POOLS], [truth["pools"][p]["offset"] for p in POOLS])
        self.assertIn(" ecs{2,4}", report["hits"][0]["life_describe"])

        # The identities each decide the verdict on their own.
        for line, verdict in (("build_section_layout_hash = 0x%x\n" % (self.layout_hash ^ 1), "LayoutMismatch"),
                              ("build_time_date_stamp = 0x%X\n" % (h(self.build_id) ^ 1), "StampMismatch")):
            self.tool.write("offsets_%s.toml" % self.build_id, "static_root_1 = 0x10\n" + line)
            r = self.tool.run("label-registry")
            self.assertEqual(self.load_json(self.build_id)["build_match"], verdict, r)

    def test_bridge_file_leaves_the_compiled_signature(self):
        game = self.install()
        truth = game.last
        self.assertEqual(self.tool.run("bridge", truth["life"]["addr"]).rc, 0)
        self.assertIn("static_rva = ", self.tool.read("offsets.toml"))
        r = self.tool.run("label-registry", *fingerprint_args(truth))
        self.assertEqual(r.rc, 0, r)
        labels = self.expected_labels(truth, "compiled_ingame_aob", 0)
        self.assertEqual(r.out_lines[2:], ["[LABEL] hits=1 labels=7 -> " + self.tool_path(
            "live_label_%s.json" % self.build_id)] + self.label_lines(labels))
        report = self.load_json(self.build_id)
        self.assertEqual(report["build_match"], "NoRecord")
        self.assertEqual(h(report["hits"][0]["match_va"]), h(truth["signatures"]["InGameStateBase"][0]))

    def test_heap_fallback_without_a_static_route(self):
        game = self.install("--no-static")
        truth = game.last
        self.tool.write("offsets.toml", "static_root_1 = %s\n" % truth["ingame"]["static_rva"])
        r = self.tool.run("label-registry", *fingerprint_args(truth))
        self.assertEqual(r.rc, 0, r)
        report = self.load_json(self.build_id)
        self.assertEqual([hit["kind"] for hit in report["hits"]],
                         ["static_root", "compiled_ingame_aob", "heap_fingerprint"])
        self.assertEqual([hit["readable"] for hit in report["hits"][:2]], [False, False])
        heap = report["hits"][2]
        self.assertEqual(h(heap["heap_ptr"]), h(truth["life"]["addr"]))
        labels = [(LABEL_NAMES[p], "relative_offset", 0, truth["pools"][p]["offset"],
                   "HeapFingerprint %s (no static root)" % ("ES" if p == "es" else LABEL_NAMES[p])) for p in POOLS]
        self.assertEqual([(l["target"], l["kind"], l["index"], h(l["rva"]), l["evidence"]) for l in report["labels"]],
                         labels)
        self.assertEqual(r.out_lines[3:], self.label_lines(labels))


@unittest.skipIf(WINE, "the native target is an ELF file")
class NativeLinux(LabelTest):
    """The native target has no Wine prefix: the run ends at its documented line."""

    def run_with_home(self, home, prefix=None):
        with environment(HOME=home, WINEPREFIX=prefix):
            game = self.start_game("--noise-mb", "2")
        r = self.tool.run("label-registry", *fingerprint_args(game.last))
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.out_lines[2:], [], r)
        self.assertEqual([f for f in os.listdir(self.tool.dir) if f.startswith("live_label_")], [])
        return r.log

    def test_no_install_found(self):
        home = tempfile.mkdtemp(prefix="ostrake-home-")
        self.addCleanup(shutil.rmtree, home, True)
        self.assertEqual(self.run_with_home(home)[-1], "[LABEL] Khong dinh vi PathOfExile.exe tren dia")

    def test_make_offsets_needs_a_pe_module(self):
        game = self.start_game("--noise-mb", "2")
        r = self.tool.run("make-offsets", game.last["ingame"]["static_rva"])
        self.assertEqual(r.rc, 1, r)
        error = ("[ERROR] PathOfExile.exe la file ELF, khong phai PE image: make-offsets can game Windows (ban Windows, "
                 "hoac game chay qua Wine/Proton). Khong ghi gi.")
        self.assertEqual(r.log[1:], ["=== MAKE-OFFSETS (PID %d) ===" % game.last["pid"], error, "[MAKE-OFFSETS DONE]"])
        self.assertEqual(r.err_lines, [error], "the failure on standard error")
        self.assertEqual(r.out_lines[2:], [r.log[1], r.log[3]])
        self.assertEqual([f for f in os.listdir(self.tool.dir) if f.startswith("offsets")], [])

    def test_an_elf_at_the_install_path_is_no_pe_file(self):
        prefix = tempfile.mkdtemp(prefix="ostrake-prefix-")
        self.addCleanup(shutil.rmtree, prefix, True)
        exe = os.path.join(prefix, "drive_c", *INSTALL)
        os.makedirs(os.path.dirname(exe))
        shutil.copy2(PRACTICE_TARGET, exe)
        self.assertEqual(self.run_with_home(prefix, prefix)[-1],
                         "[LABEL] Fingerprint that bai: DOS header khong hop le (magic != 'MZ')")


@unittest.skipIf(WINE, "the Linux build reading a game run through Wine")
@unittest.skipUnless(os.path.isfile(WINDOWS_TARGET) and shutil.which("wine"), "no Windows target or no Wine")
class NativeToolWineGame(InstalledGame, OffsetsFromTheGame):
    """The Linux build finds the install inside the game's own Wine prefix."""

    windows_target = WINDOWS_TARGET
    reads_through_wine = True

    def test_labels_of_a_game_under_wine(self):
        game = self.install()
        truth = game.last
        self.tool.write("offsets_%s.toml" % self.build_id, "build_time_date_stamp = 0x%s\nstatic_root_1 = %s\n"
                        % (self.build_id, truth["ingame"]["static_rva"]))
        r = self.tool.run("label-registry", *fingerprint_args(truth))
        self.assertEqual(r.rc, 0, r)
        labels = (self.expected_labels(truth, "static_root", 1)
                  + self.expected_labels(truth, "compiled_ingame_aob", 0))
        self.assertEqual(r.out_lines[2:], ["[LABEL] hits=2 labels=14 -> " + self.tool_path(
            "live_label_%s.json" % self.build_id)] + self.label_lines(labels))
        self.assertEqual(self.load_json(self.build_id)["build_match"], "Match")


@unittest.skipUnless(WINE and NATIVE_BIN, "needs the Windows game under Wine and OSTRAKE_NATIVE_BIN")
class NativeToolInTheWineRun(InstalledGame, OffsetsFromTheGame):
    """In the Windows run, the Linux build (OSTRAKE_NATIVE_BIN) reads the installed game."""

    reads_through_wine = True

    def setUp(self):
        super().setUp()
        self.tool = Tool(NATIVE_BIN)
        self.addCleanup(self.tool.close)


class ProbePools(LabelTest):
    def test_true_pools_among_the_nearest_hits(self):
        game = self.start_game("--noise-mb", "8")
        truth = game.last
        life, pools = h(truth["life"]["addr"]), truth["pools"]
        true_pairs = {
            "spirit": {life + pools["spirit"]["offset"], h(pools["spirit_objects"][0]) + pools["spirit_pair_offset"]},
            "mana": {life + pools["mana"]["offset"], h(pools["mana_objects"][0]) + pools["mana_pair_offset"]},
            "rage": {h(pools["rage"]["addr"])},
        }
        args = ["probe-pools", "0x%X" % life, "--mana", pools["mana"]["max"], "--spirit", pools["spirit"]["max"],
                "--spirit-cur", pools["spirit"]["cur"], "--rage", pools["rage"]["max"]]
        for fast in (True, False):
            r = self.tool.run(*(args + (["--fast"] if fast else [])))
            self.assertEqual(r.rc, 0, r)
            lines = r.out_lines[2:]
            self.assertEqual(lines, r.log[1:], "every line goes to the log and the console")
            self.assertEqual(lines[1], "[POOLS] Life HP=%d/%d ES=%d/%d Ward=%d/%d" % (
                truth["life"]["cur"], truth["life"]["max"], pools["es"]["cur"], pools["es"]["max"],
                pools["ward"]["cur"], pools["ward"]["max"]))
            for name, tag, pair_offset in (("mana", "MANA", "mana_pair_offset"), ("spirit", "SPIRIT", "spirit_pair_offset")):
                cell, target = h(pools[name + "_pointers"][0]), h(pools[name + "_objects"][0])
                words = pool_object_words(pools, name)
                self.assertIn("  life+%d -> 0x%X [0]=%d [1]=%d [2]=%d %s@%d" % (
                    cell - life, target, *words, tag, pools[pair_offset]), lines)
            sections = {}
            current = None
            for line in lines:
                m = re.match(r"\[POOLS\] (Local\u00b12MB|Full-RAM) (\w+) hits=", line)
                if m:
                    current = sections.setdefault((m.group(1), m.group(2)), [])
                elif current is not None and re.match(r"  \w+ 0x", line):
                    current.append(h(line.split()[1]))
            searches = ["Local\u00b12MB"] + ([] if fast else ["Full-RAM"])
            self.assertEqual(sorted(sections), sorted((s, n) for s in searches for n in true_pairs))
            for (search, name), shown in sections.items():
                self.assertTrue(true_pairs[name] & set(shown), (search, name, shown))
            self.assertEqual(lines[-1], "[POOLS DONE]")
            self.assertEqual("[POOLS] Bo qua Full-RAM (--fast)" in lines, fast)


if __name__ == "__main__":
    unittest.main()
