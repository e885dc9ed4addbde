#!/usr/bin/env python3
"""The hostile-input table: every scene and file that tests/robustness/hostile/make_hostile.py
writes, through qvkit (natively, or qvkit.exe under Wine), each under a timeout and (natively) a
bound on its peak resident memory (256 MiB unless --memory-mb says otherwise). Each row gives the exit status and the finding code that the
case must get; a refusal names no byte and no size of a file outside the scene.

  hostile_test.py --qvkit QVKIT --work DIR [--wine-run RUNNER] [--timeout S] [--memory-mb M]

Prints the table (case, status, code, seconds, peak MB) and exits 0 when every row held; each
failure is a line `hostile: FAIL: ...`.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE = os.path.join(HERE, "hostile", "make_hostile.py")

# case: (command words, with {case} for the case's folder, {cases} for the folder of all cases
#        and {out} for a folder to write; exit status; finding code, or None where the command
#        has none). The same on both targets.
IMPORT = ["import", "{case}/scene.gltf", "{out}"]
ROWS = {
    "uri_parent": (IMPORT, 1, "uri-outside"),
    "uri_percent": (IMPORT, 1, "uri-outside"),
    "uri_backslash": (IMPORT, 1, "uri-outside"),
    "uri_absolute": (IMPORT, 1, "uri-outside"),
    "uri_drive": (IMPORT, 1, "uri-outside"),
    "uri_device": (IMPORT, 1, "uri-outside"),
    # Let out of the folder, /dev/zero is still no regular file, and is not read.
    "uri_device_allowed": (IMPORT + ["--allow-outside-uris"], 1, "not-a-file"),
    "uri_fifo": (IMPORT, 1, "not-a-file"),
    "uri_folder": (IMPORT, 1, "not-a-file"),
    "fifo": (IMPORT, 1, "not-a-file"),
    "map_fifo": (IMPORT + ["--map", "{case}/map.json"], 1, "map-file"),
    "dump_fifo": (["dump", "{cases}/fifo/scene.gltf"], 1, None),
    "huge_scene": (IMPORT, 1, "file-too-large"),
    "deep_json": (IMPORT, 1, "json-depth"),
    "many_values": (IMPORT, 1, "json-size"),
    "count_wide": (IMPORT, 1, "integer-range"),
    "offset_wide": (IMPORT, 1, "integer-range"),
    "length_wide": (IMPORT, 1, "integer-range"),
    "sparse_negative": (IMPORT, 1, "sparse-count"),
    "sparse_huge": (IMPORT, 1, "sparse-count"),
    "four_indices": (IMPORT, 0, "index-count"),
    "times_negative": (IMPORT, 1, "animation-times"),
    "times_flat": (IMPORT, 1, "animation-times"),
    "nan_weights": (IMPORT, 1, "weights-not-finite"),
    "many_vertices": (IMPORT, 1, "vertex-limit"),
    "long_animation": (IMPORT, 1, "animation-limit"),
    "many_roots": (IMPORT, 1, "output-limit"),
}
# The folder a row's case lives in, where it is not the row's own name.
CASE_OF = {"uri_device_allowed": "uri_device", "dump_fifo": "fifo"}
SECRET = "a maker's private bytes"

failures = []


def fail(message):
    failures.append(message)
    print(f"hostile: FAIL: {message}", flush=True)


def run(command, timeout):
    """(status or None on a timeout, stderr, seconds, peak resident MiB of the process)."""
    start = time.monotonic()
    with open(os.devnull, "wb") as devnull:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=devnull,
                                   stderr=subprocess.PIPE, start_new_session=True)
    # stderr is small; read it after the exit (a pipe of 64 KiB holds every finding we print).
    status, usage = None, None
    while time.monotonic() - start < timeout:
        pid, wait_status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid != 0:
            status = os.waitstatus_to_exitcode(wait_status)
            break
        time.sleep(0.02)
    if status is None:
        os.killpg(process.pid, signal.SIGKILL)
        os.wait4(process.pid, 0)
    errors = process.stderr.read().decode("utf-8", "replace")
    process.stderr.close()
    seconds = time.monotonic() - start
    peak = usage.ru_maxrss / 1024 if usage is not None else 0.0
    return status, errors, seconds, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--qvkit", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine-run")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--memory-mb", type=float, default=256)
    options = parser.parse_args()
    windows = options.qvkit.endswith(".exe")
    cases = os.path.join(options.work, "cases")
    shutil.rmtree(options.work, ignore_errors=True)
    os.makedirs(options.work)
    subprocess.run([sys.executable, MAKE, cases], check=True)

    print(f"{'case':<20} {'status':>6}  {'code':<20} {'seconds':>7} {'peak MB':>8}")
    for name, row in ROWS.items():
        words, status, code = row
        case = os.path.join(cases, CASE_OF.get(name, name))
        out = os.path.join(options.work, "out", name)
        arguments = [w.format(case=case, cases=cases, out=out) for w in words]
        if windows:
            arguments = ["Z:" + a if a.startswith("/") else a for a in arguments]
            command = [options.wine_run, options.qvkit] + arguments
        else:
            command = [options.qvkit] + arguments
        got, errors, seconds, peak = run(command, options.timeout)
        codes = re.findall(r": (?:error|warning|note): .*\[([a-z0-9-]+)\]\r?$", errors, re.M)
        shown = code if code in codes else (codes[0] if codes else "-")
        # Under Wine the peak is the runner's, not the program's: only the time bound holds.
        print(f"{name:<20} {str(got):>6}  {shown:<20} {seconds:7.2f} "
              f"{'-' if windows else f'{peak:.1f}':>8}", flush=True)
        if got is None:
            fail(f"{name}: no answer after {options.timeout:g} s")
            continue
        if got != status:
            fail(f"{name}: exit status {got}, expected {status}\n{errors[-1500:]}")
        if code is not None and code not in codes:
            fail(f"{name}: no finding [{code}]; found {codes}\n{errors[-1500:]}")
        if re.search(r"AddressSanitizer|runtime error:|terminate called", errors):
            fail(f"{name}: a crash report\n{errors[-1500:]}")
        if name == "dump_fifo" and "not a regular file" not in errors:
            fail(f"{name}: the message does not say why\n{errors}")
        if not windows and peak > options.memory_mb:
            fail(f"{name}: peak resident memory {peak:.0f} MiB, over {options.memory_mb:g}")
        if name.startswith("uri_") and (SECRET in errors or " 36" in errors):
            fail(f"{name}: a message tells of the file outside\n{errors}")
        if status != 0 and os.path.exists(out):
            fail(f"{name}: refused, yet {out} was written")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
