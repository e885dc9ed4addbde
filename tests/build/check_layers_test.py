#!/usr/bin/env python3
"""scripts/check-layers on small trees: each include a layer may not make is reported with its
file and line and fails the check; each it may make passes."""

import os
import subprocess
import sys
import tempfile

# (file, included, refused): one include, on line 3 of the file, in a tree of its own.
CASES = [
    # The plug-in's folders include nothing above them.
    ("plugin/startup.cpp", '"refhost/game/game.hpp"', True),
    ("drawing/player_display.cpp", '"conventions/posing.hpp"', True),
    ("host/host_records.hpp", '"authoring/model_file_writer.hpp"', True),
    ("platform/file_system.cpp", "<tools/qvkit/check.hpp>", True),
    ("catalogue/label_map.hpp", '"interchange/report.hpp"', True),
    ("jiggle/jiggle_driver.cpp", '"tests/drawing/drawing_fixture.hpp"', True),
    ("formats/model_file_reader.cpp", '"../refhost/game/game.hpp"', True),
    # The conventions stand on the plug-in's records alone.
    ("conventions/posing.cpp", '"refhost/routines/image.hpp"', True),
    ("conventions/posing.cpp", '"authoring/byte_writer.hpp"', True),
    # Authoring and the interchange never reach the simulator or the tools.
    ("authoring/sample_character.cpp", '"interchange/interchange.hpp"', True),
    ("interchange/character.hpp", '"refhost/game/players.hpp"', True),
    ("interchange/map_file.cpp", '"tools/qvkit/diagnostics.hpp"', True),
    ("refhost/game/game.cpp", '"tools/preview/scene.hpp"', True),
    ("refhost/scenario/runner.cpp", '"interchange/interchange.hpp"', True),
    # The tools' findings vocabulary stands alone, and only the tools' layers use it.
    ("diagnostics/diagnostic.hpp", '"interchange/report.hpp"', True),
    ("diagnostics/diagnostic.cpp", '"formats/model_file_reader.hpp"', True),
    ("catalogue/slot_assignment.cpp", '"diagnostics/diagnostic.hpp"', True),
    ("refhost/game/game.cpp", '"diagnostics/diagnostic.hpp"', True),
    # What each layer may use.
    ("plugin/startup.cpp", '"catalogue/model_slot_map.hpp"', False),
    ("plugin/exports.cpp", '"tovik/version.hpp"', False),
    ("platform/file_system.cpp", "<sys/stat.h>", False),
    ("conventions/posing.hpp", '"host/host_records.hpp"', False),
    ("refhost/game/players.cpp", '"conventions/posing.hpp"', False),
    ("authoring/model_file_writer.cpp", '"formats/scene_records.hpp"', False),
    ("interchange/character.hpp", '"conventions/host_definitions.hpp"', False),
    ("interchange/character_folder_writer.cpp", '"authoring/model_file_writer.hpp"', False),
    ("tools/showcase/main.cpp", '"refhost/scenario/trace.hpp"', False),
    ("tools/qvkit/import.cpp", '"interchange/interchange.hpp"', False),
    ("interchange/report.hpp", '"diagnostics/diagnostic.hpp"', False),
    ("tools/qvkit/diagnostics.hpp", '"diagnostics/diagnostic.hpp"', False),
    ("tests/plugin/startup_test.cpp", '"refhost/routines/image.hpp"', False),
    ("bench/frame_bench.cpp", '"tools/preview/scene.hpp"', False),
]


def run(check, root):
    return subprocess.run([sys.executable, check, "--root", root], capture_output=True,
                          text=True)


def main():
    check = sys.argv[1]
    failures = []
    for path, included, refused in CASES:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, os.path.dirname(path)))
            with open(os.path.join(root, path), "w") as f:
                f.write(f"// a file of its folder\n\n#include {included}\n")
            done = run(check, root)
            expected = 1 if refused else 0
            where = f"{path}:3: error: "
            if done.returncode != expected:
                failures.append(f"{path} including {included}: exit status {done.returncode}, "
                                f"expected {expected}\n{done.stderr}")
            elif refused and where not in done.stderr:
                failures.append(f"{path} including {included}: no finding at {where!r}\n"
                                f"{done.stderr}")
            elif not refused and done.stderr:
                failures.append(f"{path} including {included}: findings {done.stderr}")
    # A finding in one file fails the whole tree, and every finding is listed.
    with tempfile.TemporaryDirectory() as root:
        for path, text in [("drawing/a.cpp", '#include "drawing/b.hpp"\n'),
                           ("drawing/b.hpp", '#include "refhost/game/game.hpp"\n'
                                             '#include "conventions/matrix.hpp"\n'),
                           ("refhost/c.cpp", '#include "conventions/matrix.hpp"\n')]:
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        done = run(check, root)
        found = [line for line in done.stderr.splitlines() if ": error: " in line]
        if done.returncode != 1 or [line.split(": error:")[0] for line in found] != [
                "drawing/b.hpp:1", "drawing/b.hpp:2"]:
            failures.append(f"a tree with two bad includes in one file: exit status "
                            f"{done.returncode}, findings {found}")
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"check-layers: {len(CASES)} single includes and one tree judged as the layers say")


if __name__ == "__main__":
    main()
