#!/usr/bin/env python3
"""qvkit import and export killed at random moments and run out of disk space.

Two scenes A and B (hundreds of trees, a few animations; their file names differ, so a mix of
the two is seen) are imported once each as references, and exported once each. Then:
- import --force of A and B in turn over one folder, each run killed after a random delay within
  a run's length: afterwards the folder (or, if a kill landed between the two renames, the
  complete new folder beside it, "DIR.qvkit-new") is exactly the one before the run or exactly
  the one the run writes, never a mix; every backup is one of the two, whole;
- the same for export --force over one .glb;
- no symbolic link is written through: a folder link inside DIR, a link as OUT that points
  nowhere;
- an import that runs out of space (a small tmpfs when one can be mounted, and a file-size limit
  everywhere) fails with write-failed and leaves the previous folder and nothing beside it.
Natively, or under Wine with --wine-run (paths are then given on drive Z:).
"""
import argparse
import base64
import json
import os
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def scene(path, tag, trees, vertices, animations, frames):
    """A .gltf of `trees` roots, each with a mesh child; animations on the first tree."""
    data = bytearray()
    positions = []
    for v in range(vertices):
        positions += [v * 0.01, (v % 7) * 0.1, (v % 3) * 0.2]
    data += struct.pack("<%df" % len(positions), *positions)
    indices = []
    for v in range(vertices - 2):
        indices += [v, v + 1, v + 2]
    index_offset = len(data)
    data += struct.pack("<%dI" % len(indices), *indices)
    time_offset = len(data)
    times = [f / 24.0 for f in range(frames)]
    data += struct.pack("<%df" % frames, *times)
    move_offset = len(data)
    moves = []
    for f in range(frames):
        moves += [0.0, f * 0.05, 0.0]
    data += struct.pack("<%df" % len(moves), *moves)
    views = [
        {"buffer": 0, "byteOffset": 0, "byteLength": index_offset},
        {"buffer": 0, "byteOffset": index_offset, "byteLength": time_offset - index_offset},
        {"buffer": 0, "byteOffset": time_offset, "byteLength": move_offset - time_offset},
        {"buffer": 0, "byteOffset": move_offset, "byteLength": len(data) - move_offset},
    ]
    accessors = [
        {"bufferView": 0, "componentType": 5126, "count": vertices, "type": "VEC3",
         "min": [min(positions[i::3]) for i in range(3)],
         "max": [max(positions[i::3]) for i in range(3)]},
        {"bufferView": 1, "componentType": 5125, "count": len(indices), "type": "SCALAR"},
        {"bufferView": 2, "componentType": 5126, "count": frames, "type": "SCALAR",
         "min": [times[0]], "max": [times[-1]]},
        {"bufferView": 3, "componentType": 5126, "count": frames, "type": "VEC3"},
    ]
    nodes, roots = [], []
    for t in range(trees):
        roots.append(len(nodes))
        nodes.append({"name": "%s_tree_%d" % (tag, t), "children": [len(nodes) + 1]})
        nodes.append({"name": "%s_part_%d" % (tag, t), "mesh": 0})
    document = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": roots}],
        "nodes": nodes,
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "buffers": [{"byteLength": len(data),
                     "uri": "data:application/octet-stream;base64," +
                            base64.b64encode(bytes(data)).decode()}],
        "bufferViews": views,
        "accessors": accessors,
        "animations": [
            {"name": "%s_move_%d" % (tag, a),
             "samplers": [{"input": 2, "output": 3}],
             "channels": [{"sampler": 0, "target": {"node": 1, "path": "translation"}}]}
            for a in range(animations)],
    }
    with open(path, "w") as out:
        json.dump(document, out)


def tree_of(folder):
    """Every file below `folder` by relative path, with its bytes."""
    files = {}
    for root, dirs, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as stream:
                files[os.path.relpath(path, folder)] = stream.read()
    return files


def bytes_of(path):
    with open(path, "rb") as stream:
        return stream.read()


class Programs:
    def __init__(self, arguments):
        self.qvkit = arguments.qvkit
        self.wine_run = arguments.wine_run

    def path(self, path):
        if not self.wine_run:
            return path
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def command(self, *arguments):
        prefix = [self.wine_run] if self.wine_run else []
        return prefix + [self.qvkit] + [str(a) for a in arguments]

    def run(self, *arguments, expect=0, limit=None):
        def limited():
            if limit is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        done = subprocess.run(self.command(*arguments), capture_output=True, text=True,
                              errors="replace", preexec_fn=limited)
        if expect is not None and done.returncode != expect:
            fail("%s gave %d, expected %d:\n%s" % (" ".join(map(str, arguments)),
                                                    done.returncode, expect, done.stderr))
        return done


def leftovers(folder, name):
    return sorted(entry for entry in os.listdir(folder)
                  if entry.startswith(name + ".qvkit-"))


def marks(folder, name):
    """The leftovers beside `name` with their inode and change time, to tell a new one apart."""
    found = set()
    for entry in leftovers(folder, name):
        info = os.lstat(os.path.join(folder, entry))
        found.add((entry, info.st_ino, info.st_ctime_ns))
    return found


def backups(folder, name):
    return sorted(entry for entry in os.listdir(folder)
                  if entry == name + ".backup" or entry.startswith(name + ".backup-"))


def kill_rounds(programs, work, name, kills, make, read, states):
    """Runs `make(state)` `kills` times, each killed after a random delay, checking `read()`
    against the state before and the state the run writes. `name` is the target's name in
    `work`."""
    state = "A"
    seconds = {}
    for key in "AB":
        start = time.monotonic()
        programs.run(*make(key))
        seconds[key] = time.monotonic() - start
        state = key
    landed = 0
    torn = 0  # kills that landed while the new one was being written
    # Where the kills aim, as a share of a run: it moves later after a kill that came before
    # anything was written and earlier after a run that had ended, so that kills keep landing
    # in the writing however loaded the machine is.
    aim = 0.7
    for round_ in range(kills):
        goal = "B" if state == "A" else "A"
        before = marks(work, name)
        child = subprocess.Popen(programs.command(*make(goal)), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        time.sleep(random.uniform(0.6, 1.4) * aim * seconds[goal])
        finished = child.poll() is not None
        child.kill()
        child.wait()
        landed += 0 if finished else 1
        # A leftover of this run (not one an earlier killed run left and this one never reached).
        after = marks(work, name)
        writing = bool(after) and after != before
        torn += 1 if writing else 0
        now = read(states[goal])
        if now == states[state]:
            if not finished and not writing:
                aim = min(aim * 1.25, 4.0)
        elif now == states[goal]:
            state = goal
            if finished:
                aim = max(aim * 0.8, 0.05)
        else:
            fail("%s round %d: the target is neither the old one (%s) nor the new one (%s)"
                 % (name, round_, state, goal))
    return landed, torn, seconds


def kill_test(programs, work, kills):
    seed = os.environ.get("TOVIK_KILL_SEED") or str(time.time_ns())
    print("seed %s (TOVIK_KILL_SEED repeats a run)" % seed)
    random.seed(seed)
    refs = {}
    # Many small model files, so that writing takes most of a run.
    for key, trees in (("A", 900), ("B", 800)):
        scene(os.path.join(work, key + ".gltf"), key.lower(), trees, 40, 6, 48)
        programs.run("import", programs.path(os.path.join(work, key + ".gltf")),
                     programs.path(os.path.join(work, "ref" + key)))
        refs[key] = tree_of(os.path.join(work, "ref" + key))
    target = os.path.join(work, "T")

    def read_folder(new):
        # A kill between the two renames leaves the new folder complete beside the target.
        if os.path.isdir(target):
            now = tree_of(target)
        elif os.path.isdir(target + ".qvkit-new"):
            now = tree_of(target + ".qvkit-new")
            if now != new:
                fail("T is missing and T.qvkit-new is not the new folder")
        else:
            fail("neither T nor T.qvkit-new stands after a kill")
        for backup in backups(work, "T"):
            if tree_of(os.path.join(work, backup)) not in (refs["A"], refs["B"]):
                fail("backup %s is torn or mixed" % backup)
            shutil.rmtree(os.path.join(work, backup))
        return now

    landed, torn, seconds = kill_rounds(
        programs, work, "T", kills,
        lambda key: ("import", programs.path(os.path.join(work, key + ".gltf")),
                     programs.path(target), "--force"),
        read_folder, refs)
    print("import: %d kills, %d during a run, %d while writing (a run takes %.2f s / %.2f s)"
          % (kills, landed, torn, seconds["A"], seconds["B"]))
    if torn == 0:
        fail("no kill landed while the folder was written: the test proved nothing")
    # The next run settles what the kills left.
    programs.run("import", programs.path(os.path.join(work, "A.gltf")), programs.path(target),
                 "--force")
    if tree_of(target) != refs["A"] or leftovers(work, "T"):
        fail("the run after the kills left %s" % leftovers(work, "T"))

    glbs = {}
    for key in "AB":
        out = os.path.join(work, key + ".glb")
        programs.run("export", programs.path(os.path.join(work, "ref" + key)), programs.path(out))
        glbs[key] = bytes_of(out)
    output = os.path.join(work, "out.glb")

    def read_file(new):
        for backup in backups(work, "out.glb"):
            if bytes_of(os.path.join(work, backup)) not in (glbs["A"], glbs["B"]):
                fail("backup %s is torn" % backup)
            os.remove(os.path.join(work, backup))
        return bytes_of(output)

    landed, torn, seconds = kill_rounds(
        programs, work, "out.glb", kills,
        lambda key: ("export", programs.path(os.path.join(work, "ref" + key)),
                     programs.path(output), "--force"),
        read_file, glbs)
    print("export: %d kills, %d during a run, %d while writing (a run takes %.2f s / %.2f s)"
          % (kills, landed, torn, seconds["A"], seconds["B"]))
    return refs


def link_test(programs, work):
    """Links made on the Unix side, so that the Windows build meets them too."""
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere)
    with open(os.path.join(elsewhere, "tovikmdl.ini"), "w") as out:
        out.write("someone else's\n")
    folder = os.path.join(work, "D")
    shutil.copytree(os.path.join(work, "refA"), folder)
    shutil.rmtree(os.path.join(folder, "system", "tovikmdl"))
    os.symlink(elsewhere, os.path.join(folder, "system", "tovikmdl"))
    programs.run("import", programs.path(os.path.join(work, "B.gltf")), programs.path(folder),
                 "--force")
    if tree_of(elsewhere) != {"tovikmdl.ini": b"someone else's\n"}:
        fail("an import --force wrote through a link inside the folder")
    if not os.path.islink(os.path.join(folder + ".backup", "system", "tovikmdl")):
        fail("the backup does not hold the old folder's link")
    link = os.path.join(work, "link.glb")
    os.symlink(os.path.join(work, "nowhere", "x.glb"), link)
    for force in ([], ["--force"]):
        programs.run("export", programs.path(os.path.join(work, "refA")), programs.path(link),
                     *force, expect=None)
        if os.path.exists(os.path.join(work, "nowhere")):
            fail("an export %s wrote through a link that points nowhere" % force)
    if os.path.islink(link) or not os.path.isfile(link):
        fail("export --force did not put its file in the link's place")
    print("links: none written through")


def disk_full_test(programs, work, refs):
    """The write fails part way: the previous folder stays, nothing is left beside it."""
    target = os.path.join(work, "T")
    shutil.rmtree(target, ignore_errors=True)
    for entry in leftovers(work, "T") + backups(work, "T"):
        shutil.rmtree(os.path.join(work, entry))
    shutil.copytree(os.path.join(work, "refA"), target)
    largest = max(len(data) for data in refs["B"].values())
    for name, folder in (("over a folder", target), ("a new folder", os.path.join(work, "N"))):
        done = programs.run("import", programs.path(os.path.join(work, "B.gltf")),
                            programs.path(folder), "--force", expect=1, limit=largest // 2)
        if "[write-failed]" not in done.stderr:
            fail("a file-size limit, %s: no write-failed:\n%s" % (name, done.stderr))
    if tree_of(target) != refs["A"] or leftovers(work, "T") or backups(work, "T"):
        fail("a failed write changed the folder or left %s" % (leftovers(work, "T") +
                                                               backups(work, "T")))
    if os.path.exists(os.path.join(work, "N")) or leftovers(work, "N"):
        fail("a failed write into a new folder left something")
    print("file-size limit: write-failed, the previous folder kept")

    # A real full disk, where a tmpfs can be mounted (root on Linux).
    mount = os.path.join(work, "small")
    os.mkdir(mount)
    pages = lambda tree: sum((len(data) + 4095) // 4096 for data in tree.values())
    size = (pages(refs["A"]) + pages(refs["B"]) // 2 + 64) * 4096
    if os.geteuid() != 0 or not shutil.which("mount") or subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", mount],
            capture_output=True).returncode != 0:
        print("full tmpfs: not mountable here, skipped")
        return
    try:
        shutil.copytree(os.path.join(work, "refA"), os.path.join(mount, "T"))
        done = programs.run("import", programs.path(os.path.join(work, "B.gltf")),
                            programs.path(os.path.join(mount, "T")), "--force", expect=1)
        if "[write-failed]" not in done.stderr:
            fail("a full tmpfs: no write-failed:\n%s" % done.stderr)
        if tree_of(os.path.join(mount, "T")) != refs["A"] or os.listdir(mount) != ["T"]:
            fail("a full tmpfs: the folder changed or %s stand beside it" % os.listdir(mount))
        print("full tmpfs: write-failed, the previous folder kept")
    finally:
        subprocess.run(["umount", mount])


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--qvkit", required=True)
    parser.add_argument("--wine-run")
    parser.add_argument("--kills", type=int, default=30)
    arguments = parser.parse_args()
    programs = Programs(arguments)
    work = tempfile.mkdtemp(prefix="tovik-whole-write-")
    try:
        refs = kill_test(programs, work, arguments.kills)
        link_test(programs, work)
        disk_full_test(programs, work, refs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
