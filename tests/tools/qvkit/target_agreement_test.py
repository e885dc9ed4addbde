#!/usr/bin/env python3
"""The same plug-in folders through the native qvkit and through qvkit.exe under Wine.

Each folder starts as `qvkit sample` output and is then changed the way makers change theirs
(letter case, punctuation, Ctrl-Z, a label in two files, a FIFO). `qvkit check --json` must
give the same exit status and the same report on both targets, apart from the top-level
"folder" member, which spells the folder as each system does, and the separators of the paths
that the messages of "diagnostics" and "problems" name for a person (each system shows its own). A check on each
native report shows that the change did what the case is about, so that two equally wrong
reports fail too.
"""

import argparse
import difflib
import json
import os
import shutil
import subprocess
import sys
import tempfile

CTRL_Z = b"\x1a"
MAX_DIFF_LINES = 60


def model_folder(folder):
    return os.path.join(folder, "system", "tovikmdl")


def motion_folder(folder):
    return os.path.join(folder, "system", "tovikmtn")


def rename(folder, old, new):
    os.rename(os.path.join(folder, old), os.path.join(folder, new))


def rewrite(path, change):
    with open(path, "rb") as stream:
        data = stream.read()
    changed = change(data)
    assert changed != data, "the change left " + path + " as it was"
    with open(path, "wb") as stream:
        stream.write(changed)


def entry(report, table, action):
    return report["tables"][table][action]


# Each case: name, what it does to a fresh sample folder, and what the report must then show.
def system_folder_capitalised(folder):
    rename(folder, "system", "System")


def slot_file_in_capitals(folder):
    rename(model_folder(folder), "tovikmdl.ini", "TOVIKMDL.INI")


def list_in_lower_case(folder):
    rename(motion_folder(folder), "Animation List.ini", "animation list.ini")


def motion_folder_in_mixed_case(folder):
    rename(os.path.join(folder, "system"), "tovikmtn", "TovikMtn")


def motion_named_in_capitals(folder):
    rewrite(os.path.join(motion_folder(folder), "Animation List.ini"),
            lambda data: data.replace(b"Animation=walk\r\n", b"Animation=WALK\r\n"))


def every_case_variant_at_once(folder):
    motion_named_in_capitals(folder)
    list_in_lower_case(folder)
    slot_file_in_capitals(folder)
    motion_folder_in_mixed_case(folder)
    rename(os.path.join(folder, "system"), "metaltovikmtn", "MetalTovikMtn")
    system_folder_capitalised(folder)


PUNCTUATED_MODEL = "_glove [left]; #1 & co.qv2mdl"
PUNCTUATED_MOTION = "idle (slow) [1] #2 & more"


def punctuation_in_names(folder):
    rename(model_folder(folder), "tovik_glove_l.qv2mdl", PUNCTUATED_MODEL)
    rename(motion_folder(folder), "idle.qvanim", PUNCTUATED_MOTION + ".qvanim")
    rewrite(os.path.join(motion_folder(folder), "Animation List.ini"),
            lambda data: data.replace(b"Animation=idle\r\n",
                                      b"Animation=" + PUNCTUATED_MOTION.encode() + b"\r\n"))


def ctrl_z_in_slot_file(folder):
    # Past the Ctrl-Z a key that is no number: read, it would stop the start-up.
    with open(os.path.join(model_folder(folder), "tovikmdl.ini"), "ab") as stream:
        stream.write(CTRL_Z + b"\r\n7x=tovik_head\r\n")


def ctrl_z_in_list(folder):
    # Everything from section [14] on is past the Ctrl-Z, so entry 14 is never filled.
    rewrite(os.path.join(motion_folder(folder), "Animation List.ini"),
            lambda data: data.replace(b"[14]\r\n", CTRL_Z + b"[14]\r\n"))


def label_in_two_more_files(folder):
    # Name order "tovik_glove_l", "zz_extra", "_under": the last enumerated wins. Byte order or
    # creation order would make another file the winner.
    models = model_folder(folder)
    for copy in ("_under.qv2mdl", "zz_extra.qv2mdl"):
        shutil.copyfile(os.path.join(models, "tovik_glove_l.qv2mdl"), os.path.join(models, copy))


def fifo_among_model_files(folder):
    os.mkfifo(os.path.join(model_folder(folder), "pipe.qv2mdl"))


UNREADABLE_MODELS = ["nul.qv2mdl", "con.qv2mdl", "a?b.qv2mdl", "a|b.qv2mdl", "a<b>.qv2mdl",
                     'a"b.qv2mdl', "a*b.qv2mdl", "\x01ctl.qv2mdl"]


def names_windows_refuses_or_takes_for_devices(folder):
    models = model_folder(folder)
    for name in UNREADABLE_MODELS:
        shutil.copyfile(os.path.join(models, "tovik_glove_l.qv2mdl"), os.path.join(models, name))


def unread(report, names):
    problems = {model["file"]: model["problem"] for model in report["models"]}
    return all(problems.get("system/tovikmdl/" + name) for name in names)


def motion_of(report, table, action):
    motion = entry(report, table, action)["motion"]
    return motion and motion["loaded"]


def model_files(report):
    return sorted(model["file"] for model in report["models"])


CASES = [
    ("sample as written", lambda folder: None,
     lambda report: report["outcome"] == "completed" and report["problems"] == []),
    ("System/ for system/", system_folder_capitalised,
     lambda report: report["outcome"] == "completed" and len(report["models"]) == 4),
    ("TOVIKMDL.INI", slot_file_in_capitals,
     lambda report: report["slotFile"]["opened"] and "2" in report["slots"]),
    ("animation list.ini", list_in_lower_case,
     lambda report: report["animationLists"]["standard"]["opened"]),
    ("system/TovikMtn/", motion_folder_in_mixed_case,
     lambda report: motion_of(report, "standard", 1) and motion_of(report, "standard", 2)),
    ("Animation=WALK with walk.qvanim", motion_named_in_capitals,
     lambda report: motion_of(report, "standard", 1)),
    ("every case variant at once", every_case_variant_at_once,
     lambda report: report["problems"] == [] and motion_of(report, "metal", 0)),
    ("punctuation in names", punctuation_in_names,
     lambda report: "system/tovikmdl/" + PUNCTUATED_MODEL in model_files(report) and
     motion_of(report, "standard", 0)),
    ("Ctrl-Z in the slot file", ctrl_z_in_slot_file,
     lambda report: report["outcome"] == "completed" and report["error"] is None),
    ("Ctrl-Z in a list", ctrl_z_in_list,
     lambda report: entry(report, "standard", 2)["source"] == "section" and
     entry(report, "standard", 14)["source"] != "section"),
    ("a label in three files", label_in_two_more_files,
     lambda report: report["labels"]["tovik_glove_l"]["file"] == "system/tovikmdl/_under.qv2mdl"),
    ("names Windows refuses or takes for devices", names_windows_refuses_or_takes_for_devices,
     lambda report: unread(report, UNREADABLE_MODELS) and
     report["labels"]["tovik_glove_l"]["file"] == "system/tovikmdl/tovik_glove_l.qv2mdl"),
    ("a FIFO named pipe.qv2mdl", fifo_among_model_files,
     lambda report: "system/tovikmdl/pipe.qv2mdl" in model_files(report) and
     report["outcome"] == "completed"),
]


def run_check(command, timeout):
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, None, "no answer within %d s (blocked?)" % timeout
    try:
        report = json.loads(result.stdout.decode("utf-8"))
    except ValueError as error:
        return result.returncode, None, "output is no JSON report (%s): %s" % (
            error, result.stderr.decode("utf-8", "replace").strip())
    return result.returncode, report, None


def windows_path(path):
    # Wine's drive Z: is the Unix root.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def with_messages_in_one_form(report):
    # A message is text for a person and shows the paths it names with the system's separator;
    # every member that a program reads keeps '/' and is compared as it is.
    for finding in report.get("diagnostics", []) + report.get("problems", []):
        finding["message"] = finding["message"].replace("\\", "/")
    return report


def lines_of(report):
    return json.dumps(report, indent=1, ensure_ascii=False).splitlines()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", required=True, help="the native qvkit program")
    parser.add_argument("--windows", required=True, help="qvkit.exe")
    parser.add_argument("--wine-run", required=True, help="the script that runs a program under Wine")
    arguments = parser.parse_args()
    for program, preset in ((arguments.native, "linux-i386"), (arguments.windows, "windows-i686")):
        if not os.access(program, os.X_OK):
            print("error: %s is missing: build the %s preset first (bash scripts/test builds "
                  "linux-i386 before windows-i686)" % (program, preset))
            return 1

    failures = 0
    scratch = tempfile.mkdtemp(prefix="tovik-agreement-")
    try:
        for number, (name, change, shows) in enumerate(CASES):
            folder = os.path.join(scratch, "case%02d" % number)
            subprocess.run([arguments.native, "sample", folder], check=True,
                           stdout=subprocess.DEVNULL)
            change(folder)
            native_status, native, native_error = run_check(
                [arguments.native, "check", folder, "--json"], timeout=60)
            windows_status, windows, windows_error = run_check(
                [arguments.wine_run, arguments.windows, "check", windows_path(folder), "--json"],
                timeout=300)

            problems = []
            if native_error:
                problems.append("native: " + native_error)
            if windows_error:
                problems.append("Windows: " + windows_error)
            if native is not None and windows is not None:
                native.pop("folder", None)
                windows.pop("folder", None)
                with_messages_in_one_form(native)
                with_messages_in_one_form(windows)
                if native_status != windows_status:
                    problems.append("exit status %d natively, %d on Windows" %
                                    (native_status, windows_status))
                if native != windows:
                    diff = list(difflib.unified_diff(lines_of(native), lines_of(windows),
                                                     lineterm="", n=2))[2:]
                    if len(diff) > MAX_DIFF_LINES:
                        diff[MAX_DIFF_LINES:] = ["... %d more lines" % (len(diff) - MAX_DIFF_LINES)]
                    problems.append("the reports differ (- native, + Windows):\n" + "\n".join(diff))
                try:
                    shown = shows(native)
                except (KeyError, IndexError, TypeError) as error:
                    shown = False
                    problems.append("the report lacks %r" % (error,))
                if not shown:
                    problems.append("the report does not show what the case is about")
            print("%s: %s" % ("FAIL" if problems else "ok", name))
            for problem in problems:
                print("  " + problem.replace("\n", "\n  "))
            failures += bool(problems)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d of %d folders agree" % (len(CASES) - failures, len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
