"""The add-on's Blender-free parts, in plain Python: where it finds the kit's programs (also
qvkit.exe of a Windows build, run under Wine when --windows-qvkit is given), how it reads their
reports, and the tables its panels show.

    programs_test.py [--windows-qvkit QVKIT.EXE --wine-run WINE_RUN --version VERSION]
"""

import argparse
import importlib.util
import os
import stat
import subprocess
import sys
import tempfile
import unittest

ADDON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "blender_addon",
                     "tovik")


sys.dont_write_bytecode = True  # nothing written into the source tree


def load(name):
    # By file: the package's __init__ needs Blender, these two modules do not.
    spec = importlib.util.spec_from_file_location(name, os.path.join(ADDON, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


character = load("character")
programs = load("programs")

WINDOWS = None  # the --windows-qvkit options, when given


def make_program(folder, name, text="#!/bin/sh\necho \"$0 $*\"\n"):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


class FindProgram(unittest.TestCase):
    def setUp(self):
        self.temporary = tempfile.TemporaryDirectory()
        self.base = self.temporary.name

    def tearDown(self):
        self.temporary.cleanup()

    def test_first_folder_holding_the_systems_file_wins(self):
        # (system, files as folder/name, folders searched, the one found or None)
        cases = [
            ("Windows", ["prefs/qvkit.exe", "addon/qvkit.exe"], ["prefs", "addon"],
             "prefs/qvkit.exe"),
            ("Windows", ["prefs/qvkit", "addon/qvkit.exe"], ["prefs", "addon"],
             "addon/qvkit.exe"),
            ("Linux", ["prefs/qvkit.exe", "addon/qvkit"], ["prefs", "addon"], "addon/qvkit"),
            ("Linux", ["addon/qvkit"], ["", "addon"], "addon/qvkit"),
            ("Linux", ["prefs/qvkit/qvkit"], ["prefs"], None),  # a folder named qvkit is no file
            ("Darwin", ["addon/qvkit"], ["prefs", "addon"], "addon/qvkit"),
        ]
        for number, (system, files, folders, expected) in enumerate(cases):
            with self.subTest(system=system, files=files):
                root = os.path.join(self.base, str(number))
                for file in files:
                    make_program(os.path.join(root, os.path.dirname(file)),
                                 os.path.basename(file))
                searched = [os.path.join(root, f) if f else "" for f in folders]
                if expected is None:
                    with self.assertRaises(programs.ProgramError):
                        programs.find_program("qvkit", searched, system, search_path=False)
                else:
                    self.assertEqual(
                        programs.find_program("qvkit", searched, system, search_path=False),
                        os.path.join(root, expected))

    def test_a_missing_program_names_every_place_looked_in(self):
        folders = [os.path.join(self.base, "prefs"), os.path.join(self.base, "addon")]
        with self.assertRaises(programs.ProgramError) as raised:
            programs.find_program("showcase", folders, "Windows", search_path=False)
        message = str(raised.exception)
        self.assertIn("showcase.exe was not found", message)
        for folder in folders:
            self.assertIn(folder, message)
        self.assertIn("preferences", message)

    def test_path_is_searched_after_the_folders(self):
        on_path = make_program(os.path.join(self.base, "bin"), "qvkit")
        saved = os.environ["PATH"]
        os.environ["PATH"] = os.path.join(self.base, "bin")
        try:
            self.assertEqual(programs.find_program("qvkit", [os.path.join(self.base, "x")],
                                                   "Linux"), on_path)
            mine = make_program(os.path.join(self.base, "kit"), "qvkit")
            self.assertEqual(programs.find_program("qvkit", [os.path.join(self.base, "kit")],
                                                   "Linux"), mine)
        finally:
            os.environ["PATH"] = saved


class Runs(unittest.TestCase):
    def test_status_and_both_streams_come_back(self):
        with tempfile.TemporaryDirectory() as base:
            program = make_program(base, "says",
                                   "#!/bin/sh\necho '{\"a\": 1}'\necho \"x: error: $1\" >&2\n"
                                   "exit 4\n")
            run = programs.run(program, ["café"])
        self.assertEqual(run.status, 4)
        self.assertEqual(run.document(), {"a": 1})
        self.assertEqual(run.message(), "x: error: café")

    def test_a_background_run_is_polled_to_its_end_or_cancelled(self):
        with tempfile.TemporaryDirectory() as base:
            gate = os.path.join(base, "gate")
            # Much output, which would fill a pipe that nobody reads while the program waits.
            program = make_program(base, "waits",
                                   f"#!/bin/sh\nhead -c 200000 /dev/zero | tr '\\0' x\n"
                                   f"while [ ! -e '{gate}' ]; do sleep 0.01; done\n"
                                   "echo done >&2\nexit 3\n")
            started = programs.start(program, [])
            self.assertIsNone(started.poll())
            open(gate, "w").close()
            while (run := started.poll()) is None:
                pass
            self.assertEqual((run.status, len(run.out), run.err), (3, 200000, "done\n"))

            os.remove(gate)
            started = programs.start(program, [])
            cancelled = started.cancel()
            self.assertNotIn(cancelled.status, (0, 3))
            self.assertEqual(cancelled.err, "")

    def test_a_cancel_stops_the_programs_started_and_removes_their_temporary_files(self):
        with tempfile.TemporaryDirectory() as base:
            marks = os.path.join(base, "marks")
            os.mkdir(marks)
            # A program that leaves a file in its temporary folder and starts one of its own,
            # which would write a mark once it sees "go", were it left running.
            program = make_program(
                base, "parent",
                "#!/bin/sh\ntouch \"$TMPDIR/left\"\n"
                f"sh -c 'echo $$ >{marks}/pid.new && mv {marks}/pid.new {marks}/pid;"
                f" while [ ! -e {marks}/go ]; do sleep 0.01; done; touch {marks}/child' &\n"
                "wait\n")
            saved = tempfile.tempdir
            tempfile.tempdir = base
            try:
                started = programs.start(program, [], own_temporary=True)
                owned = [n for n in os.listdir(base) if n.startswith("tovik-")]
                self.assertEqual(len(owned), 1)
                while not (os.path.exists(os.path.join(base, owned[0], "left")) and
                           os.path.exists(os.path.join(marks, "pid"))):
                    pass
                run = started.cancel()
            finally:
                tempfile.tempdir = saved
            self.assertEqual([n for n in os.listdir(base) if n.startswith("tovik-")], [])
            self.assertNotEqual(run.status, 0)
            with open(os.path.join(marks, "pid")) as f:
                child = f.read().strip()
            open(os.path.join(marks, "go"), "w").close()
            # Until the child is gone (or dead, not yet reaped): a child left running sees "go",
            # writes its mark and ends.
            while True:
                try:
                    with open(f"/proc/{child}/stat") as f:
                        if f.read().rsplit(")", 1)[1].split()[0] in "ZX":
                            break
                except FileNotFoundError:
                    break
            self.assertNotIn("child", os.listdir(marks))

    def test_a_program_that_cannot_start_is_a_program_error(self):
        with tempfile.TemporaryDirectory() as base:
            with self.assertRaises(programs.ProgramError):
                programs.run(os.path.join(base, "absent"), [])

    def test_failure_message_prefers_the_errors_found(self):
        run = programs.Run(["qvkit"], 1, "", "scene.glb: error: it is broken [bad]\n")
        findings = [programs.Finding("warning", "w", "a warning"),
                    programs.Finding("error", "folder-not-empty", "it holds files")]
        self.assertEqual(programs.failure_message("qvkit import", run, findings),
                         "qvkit import: it holds files [folder-not-empty]")
        self.assertEqual(programs.failure_message("qvkit import", run, findings[:1]),
                         "qvkit import: scene.glb: error: it is broken [bad]")
        silent = programs.Run(["qvkit"], 5, "", "")
        self.assertEqual(programs.failure_message("qvkit", silent, []),
                         "qvkit: it exited with status 5")


class Reports(unittest.TestCase):
    def test_findings_of_check_and_import_reports(self):
        check = {"format": "qvkit-check", "diagnostics": [
            {"severity": "error", "code": "label-undefined", "file": "system/tovikmdl/x.ini",
             "line": 3, "message": "no label"},
            {"severity": "note", "code": "scale", "file": None, "line": None, "message": "m"},
            {"severity": "error", "code": 7, "message": "a code that is no string"},
            "not an object"]}
        found = programs.findings_of(check)
        self.assertEqual([(f.severity, f.code, f.file, f.line) for f in found],
                         [("error", "label-undefined", "system/tovikmdl/x.ini", 3),
                          ("note", "scale", None, None)])
        self.assertEqual(found[0].text(), "system/tovikmdl/x.ini:3: no label [label-undefined]")
        imported = {"findings": [{"severity": "warning", "code": "slot-twice", "message": "s"}]}
        self.assertEqual([f.code for f in programs.findings_of(imported)], ["slot-twice"])
        for nothing in (None, [], {"findings": None}, {"diagnostics": 3}):
            self.assertEqual(programs.findings_of(nothing), [])

    def test_quoted_names(self):
        cases = [('node "spine" (slot 2): fixed nodes "spine_lean" and "spine_lean_back"',
                  ["spine", "spine_lean", "spine_lean_back"]),
                 (r'node "a \"b\"" here', [r'a \"b\"']),
                 ("no name", [])]
        for message, names in cases:
            with self.subTest(message=message):
                self.assertEqual(programs.quoted_names(message), names)


class Tables(unittest.TestCase):
    def test_slots_of_the_custom_property(self):
        cases = [(None, []), (3, [3]), (2.0, [2]), (2.5, []), (True, []), ("3", []),
                 ([2, 419], [2, 419]), ((11, 13), [11, 13]), ([2, "x"], []), ([[2]], [])]
        for value, slots in cases:
            with self.subTest(value=value):
                self.assertEqual(character.slots_of(value), slots)

    def test_slot_value_round_trips(self):
        for numbers, value in (([], None), ([3], 3), ([2, 419, 2], [2, 419])):
            with self.subTest(numbers=numbers):
                self.assertEqual(character.slot_value(numbers), value)
                self.assertEqual(character.slots_of(value), list(dict.fromkeys(numbers)))

    def test_missing_slots_keep_the_table_order(self):
        self.assertEqual(character.missing_slots(character.SLOT_NUMBERS), [])
        missing = character.missing_slots({0, 2, 3, 11, 12, 15, 16, 419, 30})
        self.assertEqual(missing, [13, 14, 21, 23, 26])

    def test_default_settings_follow_the_names(self):
        # (name, entries taken, entry, property)
        cases = [("Walk", set(), 1, 4), ("walk.001", {1}, 3, 4), ("spin", set(), 14, 1),
                 ("jump", {3, 4}, 5, 1), ("Idle once", set(), 0, 1), ("14 spin", set(), 14, 1),
                 ("7 strut", {7}, 7, 4), ("200 far", set(), 3, 4), ("crouch", set(), 134, 4),
                 ("walk run", {1}, 2, 4)]
        for name, taken, entry, prop in cases:
            with self.subTest(name=name):
                settings = character.default_settings(name, taken)
                self.assertEqual((settings["entry"], settings["property"]), (entry, prop))
                self.assertEqual(set(settings), set(character.ACTION_KEYS))

    def test_listed_entries_of_either_form(self):
        walk = {"entry": 1, "property": 4, "animationSpeed": 1.0}
        twice = {"entry": 20, "property": 1, "nextAnimation": 2, "transitionSpeed": 0.5,
                 "animationSpeed": 2.0}
        # (settings, the entries they fill)
        cases = [({}, []), (walk, [walk]), (dict(walk, tovik_slot=3), [walk]),
                 ({"entries": [walk, twice]}, [walk, twice]),
                 # the import ignores a lone entry beside a list, and items that are no object
                 ({"entry": 9, "entries": [twice]}, [twice]),
                 ({"entries": [7, twice, "x"]}, [twice]), ({"entries": 3}, [])]
        for settings, listed in cases:
            with self.subTest(settings=settings):
                self.assertEqual(character.listed_entries(settings), listed)

    def test_property_meaning_as_the_plugin_stores_it(self):
        for value, loops in ((4, True), (5, True), (0, False), (1, False), (6, False),
                             (260, True), (128, False)):
            with self.subTest(value=value):
                self.assertEqual(character.property_meaning(value) == "loops", loops)


class WindowsBuild(unittest.TestCase):
    """qvkit.exe of the windows-i686 build, found by the add-on as Windows would find it."""

    def test_qvkit_exe_is_found_and_runs(self):
        if WINDOWS is None:
            self.skipTest("no --windows-qvkit given")
        folder = os.path.dirname(os.path.abspath(WINDOWS.windows_qvkit))
        found = programs.find_program("qvkit", ["", folder], "Windows", search_path=False)
        self.assertEqual(found, os.path.abspath(WINDOWS.windows_qvkit))
        done = subprocess.run([WINDOWS.wine_run, found, "--version"], capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(WINDOWS.version, done.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows-qvkit")
    parser.add_argument("--wine-run")
    parser.add_argument("--version")
    options, rest = parser.parse_known_args()
    if options.windows_qvkit:
        WINDOWS = options
    unittest.main(argv=[sys.argv[0]] + rest)
