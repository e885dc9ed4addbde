#!/usr/bin/env python3
"""glTF interchange against programs nobody here wrote (run by ctest, tests/interop/):

  interop_test.py assimp     every glTF 2.0 file of Debian's assimp test models imports or is
                             refused as the table below expects, with its diagnostic; an
                             import passes `qvkit check --strict`
  interop_test.py validator  the glTF validator finds no error in any file qvkit exports (the
                             sample, the Blender-made character, every assimp file that imports)
  interop_test.py blender    Blender imports our export and exports it again; we import that,
                             and the reference host draws the result as it draws the original,
                             at every whole frame of every motion, with every entry's playback
                             values (also for the sample with a second entry of its walk)
  interop_test.py verdict    every file in which the validator finds an error (assimp's test
                             files and the hostile inputs of tests/robustness/hostile/) is
                             refused, or imports with a finding that names each error
  interop_test.py character  the Blender script still makes the committed character, which
                             imports and reaches a GIF through the real plug-in
  interop_test.py pose       the host draws that character, and each skinned assimp file that
                             imports, where Blender poses it at every whole frame of every
                             action: after the best similarity fit, the 95th percentile of the
                             distances within 0.5 % and the largest within 2 % of the diagonal
  interop_test.py roundtrip  import, export, import gives the first folder byte for byte: for
                             the sample (exported first), the Blender-made character, every
                             assimp file that imports and the export tests' skinned figure
                             (and the figure with a second entry playing its motion, whose list
                             comes back as it was)
  interop_test.py skin       our exports of skinned folders (the export tests' figure, the
                             Blender-made character imported) come into Blender as an armature
                             with skinned meshes and an action per motion (one for a motion that
                             two entries play), posed where the host draws them at every whole
                             frame

Common options name the programs: --qvkit (qvkit, or qvkit.exe with --wine-run), --node,
--blender-run, --refhost, --plugin, --showcase, --figure (the export tests' write_skinned_figure),
--work (a scratch folder, replaced).
Exit status 0 when every check held; each failure is printed as `interop: FAIL: ...`.
"""
import argparse
import hashlib
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ASSIMP = "/usr/share/assimp/models/glTF2"
CHARACTER = os.path.join(ROOT, "authoring", "blender", "character.glb")
MAKE_CHARACTER = os.path.join(ROOT, "authoring", "blender", "make_character.py")
BLENDER_ROUND_TRIP = os.path.join(ROOT, "tests", "interop", "blender_round_trip.py")
BLENDER_POSE = os.path.join(ROOT, "tests", "interop", "blender_pose.py")
BLENDER_SKIN = os.path.join(ROOT, "tests", "interop", "blender_skin.py")
VALIDATE = os.path.join(ROOT, "tests", "interop", "validate.mjs")
MAKE_HOSTILE = os.path.join(ROOT, "tests", "robustness", "hostile", "make_hostile.py")

# Hostile cases that are no file for the validator: its reader would wait on a FIFO, read
# /dev/zero without end or fail on a folder, and one scene is past the size limit.
NOT_FOR_THE_VALIDATOR = {"fifo", "map_fifo", "uri_fifo", "uri_device", "uri_folder",
                         "huge_scene"}
# The declared bounds of an accessor that is no primitive's POSITION (which glTF requires to have
# them, and of which a mismatch is named by accessor-bounds) are never read: the import reads the
# values only.
BOUNDS_ERROR = r"ACCESSOR_(MIN|MAX)_MISMATCH|ACCESSOR_ELEMENT_OUT_OF_(MIN|MAX)_BOUND"
# A validator error in a file that imports is named by one of these findings: (error code,
# pointer, our codes), both patterns matched from the start.
NAMED_BY = [
    (BOUNDS_ERROR, r"/accessors/", ["accessor-bounds"]),
    (r"ACCESSOR_VECTOR3_NON_UNIT", r".*/attributes/NORMAL$", ["normals-replaced"]),
    (r"", r"/(materials|textures|images|samplers)(/|$)", ["materials-dropped", "textures-dropped"]),
    (r"MESH_PRIMITIVE_NO_TANGENT_SPACE|MESH_PRIMITIVE_TOO_FEW_TEXCOORDS", r"",
     ["materials-dropped", "textures-dropped", "uvs-dropped"]),
    (r"MESH_PRIMITIVE_INDEXED_SEMANTIC_CONTINUITY", r".*/attributes", ["uvs-dropped"]),
]
# Errors in what the import never reads, so that nothing is lost, each with why.
NEVER_READ = [
    (r"TYPE_MISMATCH", r"/scenes/\d+/name$", "a scene's name: the import names nothing by it"),
]


def position_accessors(path):
    try:
        document = gltf_json(path)
    except (ValueError, RecursionError):
        return set()
    return {primitive.get("attributes", {}).get("POSITION")
            for mesh in document.get("meshes", []) for primitive in mesh.get("primitives", [])}

# How far a vertex drawn from the Blender round trip may lie from where the original draws it,
# in host units (the figures stand about 10 tall): Blender keeps single-precision floats, and
# both imports quantise each turn to binary angles (65,536 a turn), whose error grows along a
# chain of nodes.
TRACE_TOLERANCE = 0.02
# How far Blender's pose of our skinned export may lie from the host's drawing, after the best
# similarity fit, as parts of the figure's diagonal: the 95th percentile and the largest distance.
SKIN_PERCENTILE, SKIN_PERCENTILE_BOUND, SKIN_LARGEST_BOUND = 95, 0.005, 0.02

# Every .gltf and .glb file below ASSIMP: what `qvkit import` does with it, and the codes its
# diagnostics must name (errors for a refusal; warnings and notes that an import must report).
# A malformed file is refused (any error code), unless its faults lie only in what the import
# drops anyway.
IMPORTS, REFUSED = "imports", "refused"
MODE = "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_"  # then NN.gltf
ASSIMP_EXPECTED = {
    # the 82-node engine
    "2CylinderEngine-glTF-Binary/2CylinderEngine.glb": (IMPORTS, ["cameras-ignored",
                                                                  "materials-dropped"]),
    # zero-length normals: computed instead
    "BoxBadNormals-glTF-Binary/BoxBadNormals.glb": (IMPORTS, ["normals-replaced"]),
    "BoxTexcoords-glTF/boxTexcoords.gltf": (IMPORTS, ["textures"]),
    "BoxTextured-glTF-Binary/BoxTextured.glb": (IMPORTS, ["textures"]),
    "BoxTextured-glTF-Embedded/BoxTextured.gltf": (IMPORTS, ["textures"]),
    # an extension used, not required
    "BoxTextured-glTF-pbrSpecularGlossiness/BoxTextured.gltf": (IMPORTS, ["textures"]),
    "BoxTextured-glTF-techniqueWebGL/BoxTextured.gltf": (REFUSED, ["required-extension"]),
    "BoxTextured-glTF/BoxTextured.gltf": (IMPORTS, ["textures"]),
    "BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb": (REFUSED, []),  # infinite positions
    "ClearCoat-glTF/ClearCoatTest.gltf": (IMPORTS, ["textures-dropped"]),
    "IncorrectVertexArrays/Cube.gltf": (REFUSED, []),  # attribute counts that disagree
    "IndexOutOfRange/AllIndicesOutOfRange.gltf": (REFUSED, ["bad-accessor"]),
    "IndexOutOfRange/IndexOutOfRange.gltf": (REFUSED, ["bad-accessor"]),
    "MissingBin/BoxTextured.gltf": (REFUSED, ["unreadable"]),  # its buffer file is missing
    "RecursiveNodes/RecursiveNodes.gltf": (REFUSED, ["node-loop"]),
    "SchemaFailures/sceneWrongType.gltf": (REFUSED, []),
    "TestNoRootNode/NoScene.gltf": (REFUSED, ["no-scene"]),
    "TestNoRootNode/SceneWithoutNodes.gltf": (REFUSED, ["no-scene"]),
    "cameras/Cameras.gltf": (IMPORTS, ["cameras-ignored"]),
    "draco/2CylinderEngine.gltf": (REFUSED, []),  # compressed meshes (a required extension)
    # mode 0
    MODE + "00.gltf": (REFUSED, ["not-triangles"]),
    # mode 1
    MODE + "01.gltf": (REFUSED, ["not-triangles"]),
    # mode 2
    MODE + "02.gltf": (REFUSED, ["not-triangles"]),
    # mode 3
    MODE + "03.gltf": (REFUSED, ["not-triangles"]),
    # mode 5
    MODE + "04.gltf": (REFUSED, ["not-triangles"]),
    # mode 6
    MODE + "05.gltf": (REFUSED, ["not-triangles"]),
    MODE + "06.gltf": (IMPORTS, []),  # mode 4
    # mode 0, indexed
    MODE + "07.gltf": (REFUSED, ["not-triangles"]),
    # mode 1, indexed
    MODE + "08.gltf": (REFUSED, ["not-triangles"]),
    # mode 2, indexed
    MODE + "09.gltf": (REFUSED, ["not-triangles"]),
    # mode 3, indexed
    MODE + "10.gltf": (REFUSED, ["not-triangles"]),
    # mode 5, indexed
    MODE + "11.gltf": (REFUSED, ["not-triangles"]),
    # mode 6, indexed
    MODE + "12.gltf": (REFUSED, ["not-triangles"]),
    # mode 4, indexed
    MODE + "13.gltf": (IMPORTS, []),
    # mode 4, indexed
    MODE + "14.gltf": (IMPORTS, []),
    # mode 4, indexed
    MODE + "15.gltf": (IMPORTS, []),
    "glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf": (REFUSED,
                                                                          ["morph-targets"]),
    # its faults lie in texture coordinates, which are dropped
    "issue_3269/texcoord_crash.gltf": (IMPORTS, ["uvs-dropped"]),
    "simple_skin/simple_skin.gltf": (IMPORTS, ["skins"]),  # a skin with blended weights, kept smooth
    "textureTransform/TextureTransformTest.gltf": (IMPORTS, ["textures"]),
    "wrongTypes/badArray.gltf": (REFUSED, []),  # a mesh's primitives that are no array
    # Malformed only in a material, a texture or a name, which the import drops.
    "wrongTypes/badExtension.gltf": (IMPORTS, ["textures"]),  # an extension: no object
    "wrongTypes/badNumber.gltf": (IMPORTS, ["textures"]),  # a number that is a string
    "wrongTypes/badObject.gltf": (IMPORTS, ["materials-dropped"]),  # an array for an object
    "wrongTypes/badString.gltf": (IMPORTS, []),  # a scene name that is a number
    "wrongTypes/badUint.gltf": (IMPORTS, ["materials-dropped"]),  # a negative texture index
}

failures = []


def fail(message):
    failures.append(message)
    print(f"interop: FAIL: {message}", flush=True)


class Programs:
    """The programs under test; a .exe runs through the Wine runner with Z: paths."""

    def __init__(self, options):
        self.options = options

    def _command(self, program, arguments):
        if program.endswith(".exe"):
            return [self.options.wine_run, program] + [
                "Z:" + a if isinstance(a, str) and a.startswith("/") else a for a in arguments]
        return [program] + arguments

    def run(self, program, arguments, allowed=(0,), timeout=300, what=""):
        """Runs a program; a status outside `allowed`, a signal or a sanitizer report is a
        failure (returned as None), its message led by `what`."""
        command = self._command(program, [str(a) for a in arguments])
        try:
            done = subprocess.run(command, capture_output=True, text=True, timeout=timeout,
                                  errors="replace")
        except subprocess.TimeoutExpired:
            fail(f"{' '.join(command)}: no answer after {timeout} s")
            return None
        sanitizer = re.search(r"AddressSanitizer|LeakSanitizer|runtime error:", done.stderr)
        if done.returncode not in allowed or sanitizer:
            fail(f"{what}{' '.join(command)}: exit status {done.returncode}"
                 f"{' with a sanitizer report' if sanitizer else ''}\n{done.stdout[-600:]}"
                 f"{done.stderr[-1500:]}")
            return None
        return done

    def qvkit(self, *arguments, allowed=(0,), what=""):
        return self.run(self.options.qvkit, list(arguments), allowed, what=what)

    def blender(self, script, *arguments):
        return self.run(self.options.blender_run, [script, "--"] + list(arguments), timeout=600)


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def assimp_files():
    found = []
    for folder, _, names in os.walk(ASSIMP):
        for name in names:
            if name.endswith((".gltf", ".glb")):
                found.append(os.path.relpath(os.path.join(folder, name), ASSIMP))
    return sorted(found)


def diagnostic_codes(stderr, scene):
    """(severity, code) of every `SCENE: severity: message [code]` line."""
    codes = []
    for line in stderr.splitlines():
        match = re.match(r"^(.*?): (error|warning|note): .*\[([a-z0-9-]+)\]$", line)
        if match and (match.group(1) == scene or match.group(1).endswith(os.path.basename(scene))):
            codes.append((match.group(2), match.group(3)))
    return codes


def import_assimp_file(programs, relative, out):
    """Imports one assimp file as the table expects; returns the folder when it imported."""
    expected, codes = ASSIMP_EXPECTED[relative]
    scene = os.path.join(ASSIMP, relative)
    done = programs.qvkit("import", scene, out, "--force", allowed=(0, 1))
    if done is None:
        return None
    found = diagnostic_codes(done.stderr, scene)
    outcome = IMPORTS if done.returncode == 0 else REFUSED
    if outcome != expected:
        fail(f"{relative}: {outcome}, expected {expected}; diagnostics:\n{done.stderr}")
        return None
    if outcome == REFUSED and not any(severity == "error" for severity, _ in found):
        fail(f"{relative}: refused without an error in the form `SCENE: error: message [code]`:"
             f"\n{done.stderr}")
    for code in codes:
        if code not in [c for _, c in found]:
            fail(f"{relative}: no diagnostic [{code}]; found {found}")
    print(f"interop: {relative}: {outcome} {sorted(set(c for _, c in found))}", flush=True)
    return out if outcome == IMPORTS else None


def test_assimp(programs, work):
    listed = assimp_files()
    for relative in sorted(set(listed) - set(ASSIMP_EXPECTED)):
        fail(f"{relative}: a file of {ASSIMP} that the table does not list")
    for relative in sorted(set(ASSIMP_EXPECTED) - set(listed)):
        fail(f"{relative}: listed in the table but not in {ASSIMP}")
    for number, relative in enumerate(r for r in listed if r in ASSIMP_EXPECTED):
        folder = import_assimp_file(programs, relative, os.path.join(work, f"assimp{number}"))
        if folder is not None:
            programs.qvkit("check", "--strict", folder, what=f"{relative} imported, then ")


def validator(programs, files, must_pass=True):
    """The validator's JSON report of `files`, or None after a failure; each file must pass
    unless it is not ours (`must_pass` false)."""
    done = programs.run(programs.options.node, [VALIDATE, "--json"] + files, allowed=(0, 1))
    if done is None:
        return None
    report = json.loads(done.stdout)
    for entry in report["files"]:
        if must_pass and not entry["passed"]:
            fail(f"{entry['file']}: the validator found errors {entry['errors']} and warnings "
                 f"{entry['warnings']}:\n{done.stderr}")
    return {os.path.basename(entry["file"]): entry for entry in report["files"]}


def list_sections(folder):
    """Section number -> {key: value} of the standard animation list of a folder."""
    sections, section = {}, None
    path = os.path.join(folder, "system", "tovikmtn", "Animation List.ini")
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                section = int(line[1:-1]) if line[1:-1].isdigit() else None
                if section is not None:
                    sections[section] = {}
            elif section is not None and "=" in line:
                key, value = line.split("=", 1)
                sections[section][key.lower()] = value
    return sections


# A second entry of a folder's list for a motion the folder plays already, with playback values
# of its own: the motion is then one animation (one Blender action) that lists both entries.
SECOND_ENTRY = ("[{entry}]\r\nAnimation={motion}\r\nModel=0\r\nProperty=1\r\nNextAnimation=2\r\n"
                "TransitionSpeed=0.5\r\nAnimationSpeed=2\r\n")


def with_second_entry(folder, out, entry, motion):
    """A copy of `folder` at `out` whose entry `entry` plays `motion` too."""
    shutil.copytree(folder, out)
    with open(os.path.join(out, "system", "tovikmtn", "Animation List.ini"), "a",
              encoding="latin-1", newline="") as f:
        f.write(SECOND_ENTRY.format(entry=entry, motion=motion))
    return out


def animation_of_entries(document):
    """Table entry -> the name of the animation of our export that plays it, as the scene's
    "tovik_animations" lists them (one entry flat, several as "entries")."""
    table = document.get("scenes", [{}])[0].get("extras", {}).get("tovik_animations", {})
    found = {}
    for name, settings in table.items():
        for item in settings.get("entries", [settings]):
            found[int(item["entry"])] = name
    return found


def filled_entries(folder):
    """Section number -> motion name of the standard animation list of a folder we wrote."""
    entries = {}
    path = os.path.join(folder, "system", "tovikmtn", "Animation List.ini")
    section = None
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                section = int(line[1:-1]) if line[1:-1].isdigit() else None
            elif section is not None and line.lower().startswith("animation="):
                entries[section] = line.split("=", 1)[1]
    return entries


def agree_with(programs, folders, work):
    """With --agree-with NATIVE_QVKIT (the Windows tree's test): the native program exports
    the same folders to the same files, floats equal to their last bits."""
    native = programs.options.agree_with
    if not native:
        return
    if not os.path.exists(native):
        print(f"interop: no native qvkit at {native}: the exports are not compared")
        return
    for folder, name in folders:
        ours, theirs = os.path.join(work, name), os.path.join(work, "native-" + name)
        if not os.path.exists(ours) or not programs.run(native, ["export", folder, theirs]):
            continue
        difference = export_difference(ours, theirs)
        if difference:
            fail(f"{name}: {programs.options.qvkit} and {native} export different files: "
                 f"{difference}")


def export_difference(ours, theirs):
    """What differs between two exports beyond the last bits of a float (the two targets'
    maths libraries round sines and cosines differently), or None."""
    def parts(path):
        with open(path, "rb") as f:
            data = f.read()
        length = int.from_bytes(data[12:16], "little")
        return json.loads(data[20:20 + length]), data[20 + length + 8:]

    def close(a, b, where):
        if isinstance(a, dict) and isinstance(b, dict):
            if sorted(a) != sorted(b):
                return f"{where}: members {sorted(a)} against {sorted(b)}"
            return next((d for k in a if (d := close(a[k], b[k], f"{where}/{k}"))), None)
        if isinstance(a, list) and isinstance(b, list):
            if len(a) != len(b):
                return f"{where}: {len(a)} items against {len(b)}"
            return next((d for i, (x, y) in enumerate(zip(a, b))
                         if (d := close(x, y, f"{where}/{i}"))), None)
        if isinstance(a, float) or isinstance(b, float):
            return None if abs(a - b) <= 1e-6 * max(1.0, abs(a)) else f"{where}: {a} against {b}"
        return None if a == b else f"{where}: {a!r} against {b!r}"

    (document_a, buffer_a), (document_b, buffer_b) = parts(ours), parts(theirs)
    found = close(document_a, document_b, "")
    if found:
        return found
    if len(buffer_a) != len(buffer_b):
        return f"buffers of {len(buffer_a)} and {len(buffer_b)} bytes"
    for offset in range(0, len(buffer_a) - 3, 4):
        a, b = buffer_a[offset:offset + 4], buffer_b[offset:offset + 4]
        if a != b:
            x, y = struct.unpack("<f", a)[0], struct.unpack("<f", b)[0]
            # Index words read as floats are tiny (denormal) and must agree exactly.
            if min(abs(x), abs(y)) < 1e-30 or not abs(x - y) <= 1e-5 * max(1.0, abs(x)):
                return f"buffer word at byte {offset}: {a.hex()} against {b.hex()}"
    return None


def gltf_json(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] == b"glTF":
        length = int.from_bytes(data[12:16], "little")
        return json.loads(data[20:20 + length])
    return json.loads(data)


def drawn_triangles(path):
    """The triangles a viewer draws for the default scene: each node's mesh counted once per
    node that holds it (the validator counts each mesh once)."""
    document = gltf_json(path)
    scenes = document.get("scenes", [])
    if not scenes:
        return 0
    accessors, meshes, nodes = (document.get(k, []) for k in ("accessors", "meshes", "nodes"))
    pending = list(scenes[document.get("scene", 0)].get("nodes", []))
    total = 0
    while pending:
        node = nodes[pending.pop()]
        pending.extend(node.get("children", []))
        if "mesh" not in node:
            continue
        for primitive in meshes[node["mesh"]].get("primitives", []):
            if primitive.get("mode", 4) != 4:
                continue
            source = primitive.get("indices", primitive["attributes"].get("POSITION"))
            total += accessors[source]["count"] // 3
    return total


def test_validator(programs, work):
    exports = []
    sample = os.path.join(work, "sample")
    if programs.qvkit("sample", sample):
        if programs.qvkit("export", sample, os.path.join(work, "sample.glb")):
            exports.append(os.path.join(work, "sample.glb"))
    character = os.path.join(work, "character")
    if programs.qvkit("import", CHARACTER, character):
        if programs.qvkit("export", character, os.path.join(work, "character.glb")):
            exports.append(os.path.join(work, "character.glb"))
    if programs.options.figure:
        figure = os.path.join(work, "figure")
        if programs.run(programs.options.figure, [figure]):
            if programs.qvkit("export", figure, os.path.join(work, "figure.glb")):
                exports.append(os.path.join(work, "figure.glb"))
    sources = {}
    for number, relative in enumerate(sorted(ASSIMP_EXPECTED)):
        if ASSIMP_EXPECTED[relative][0] != IMPORTS:
            continue
        folder = import_assimp_file(programs, relative, os.path.join(work, f"assimp{number}"))
        out = os.path.join(work, f"assimp{number}.glb")
        if folder is not None and programs.qvkit("export", folder, out):
            exports.append(out)
            sources[os.path.basename(out)] = os.path.join(ASSIMP, relative)
    agree_with(programs, [(sample, "sample.glb"), (character, "character.glb")], work)
    report = validator(programs, exports)
    if report is None:
        return
    for name in ("sample.glb", "character.glb") + (("figure.glb",) if programs.options.figure
                                                   else ()):
        if name not in report:
            fail(f"{name}: not exported, so not validated")
    # Each motion that a filled entry of the standard list plays is one animation of the export.
    for name, folder in (("sample.glb", sample), ("character.glb", character)):
        if name in report:
            expected = len(set(filled_entries(folder).values()))
            found = report[name]["info"].get("animationCount", 0)
            if found != expected:
                fail(f"{name}: {found} animations, the folder's entries play {expected} motions")
    # The triangles of a file that imports are all kept.
    for name, source in sources.items():
        if name not in report:
            continue
        ours, theirs = drawn_triangles(os.path.join(work, name)), drawn_triangles(source)
        if ours != theirs:
            fail(f"{name}: {ours} triangles exported from {source}, which draws {theirs}")
    print(f"interop: validated {len(report)} exported files", flush=True)


def test_verdict(programs, work):
    hostile = os.path.join(work, "hostile")
    if not programs.run(sys.executable, [MAKE_HOSTILE, hostile]):
        return
    files = [os.path.join(ASSIMP, relative) for relative in assimp_files()]
    files += [os.path.join(hostile, case, "scene.gltf") for case in sorted(os.listdir(hostile))
              if case not in NOT_FOR_THE_VALIDATOR and os.path.isdir(os.path.join(hostile, case))]
    done = programs.run(programs.options.node, [VALIDATE, "--json"] + files, allowed=(0, 1))
    if done is None:
        return
    verdicts = {entry["file"]: entry for entry in json.loads(done.stdout)["files"]}
    checked = 0
    for number, path in enumerate(files):
        entry = verdicts.get(path)
        if entry is None:
            fail(f"{path}: the validator gave no verdict")
            continue
        if not entry["errors"]:
            continue
        checked += 1
        done = programs.qvkit("import", path, os.path.join(work, f"verdict{number}"), "--force",
                              allowed=(0, 1))
        if done is None:
            continue
        found = diagnostic_codes(done.stderr, path)
        if done.returncode != 0:
            if not any(severity == "error" for severity, _ in found):
                fail(f"{path}: refused without an error code:\n{done.stderr}")
            continue
        ours = {code for _, code in found}
        positions = position_accessors(path)
        unnamed = set()
        for code, pointer in zip(entry["errors"], entry["errorsAt"]):
            named = any(re.match(c, code) and re.match(p, pointer) and ours & set(codes)
                        for c, p, codes in NAMED_BY)
            never = any(re.match(c, code) and re.match(p, pointer) for c, p, _ in NEVER_READ)
            bounds = re.match(BOUNDS_ERROR, code) and re.match(r"/accessors/(\d+)", pointer)
            never = never or bool(bounds and int(bounds.group(1)) not in positions)
            if not named and not never:
                unnamed.add(f"{code} at {pointer}")
        if unnamed:
            fail(f"{path}: imports, and no finding names the validator's errors "
                 f"{sorted(unnamed)}; ours: {sorted(ours)}")
        else:
            print(f"interop: {path}: imports, its errors {sorted(set(entry['errors']))} named",
                  flush=True)
    print(f"interop: {checked} files with validator errors, each refused or named", flush=True)


# The trace comparison.


def transform(point, matrix):
    x, y, z = point
    m = matrix
    return (x * m[0] + y * m[4] + z * m[8] + m[12],
            x * m[1] + y * m[5] + z * m[9] + m[13],
            x * m[2] + y * m[6] + z * m[10] + m[14])


def player_draws(trace, frame):
    """(pass, model id, world-space vertices) of each of player 0's draws in a frame."""
    draws = []
    for draw in frame["draws"]:
        if draw.get("object") != "player 0" or draw.get("model") is None:
            continue
        model = draw["model"]
        vertices = draw.get("vertices")
        if vertices is None:
            vertices = trace["models"].get(model, {}).get("vertices", [])
        draws.append((draw.get("pass"), model, [transform(v, draw["matrix"]) for v in vertices]))
    return draws


def farthest(points, others):
    """The largest distance from a point of `points` to the nearest point of `others`."""
    worst = 0.0
    for p in points:
        nearest = min((math.dist(p, q) for q in others), default=math.inf)
        worst = max(worst, nearest)
    return worst


def apart(a, b):
    return max(farthest(a, b), farthest(b, a)) if a or b else 0.0


def triangles_drawn(trace, frame):
    """Per pass, how many triangles player 0's draws of a frame draw (a jiggle copy's are those
    of the model it copies)."""
    counts = {}
    for draw in frame["draws"]:
        if draw.get("object") != "player 0" or draw.get("model") is None:
            continue
        model = draw.get("facesOf") or draw["model"]
        faces = trace["models"].get(model.split("|")[0], {}).get("faces") or []
        counts[draw.get("pass")] = counts.get(draw.get("pass"), 0) + sum(
            len(chunk["triangles"]) for chunk in faces)
    return counts


def textured_triangles(trace, frame, lists=True):
    """Per (pass, texture file or None for plain faces), how many triangles player 0's draws of a
    frame draw with it; without `lists`, a file of the alternate or metal list is named by the
    standard list's file of its index."""
    counts = {}
    for draw in frame["draws"]:
        if draw.get("object") != "player 0" or draw.get("model") is None:
            continue
        model = draw.get("facesOf") or draw["model"]
        faces = trace["models"].get(model.split("|")[0], {}).get("faces") or []
        textures = draw.get("faceTextures") or [None] * len(faces)
        for chunk, texture in zip(faces, textures):
            file = texture["file"] if texture else None
            if file and not lists:
                file = re.sub(r"/(alternate|metal)_(\d+)\.", r"/standard_\2.", file)
            key = f"{draw.get('pass')} {file}"
            counts[key] = counts.get(key, 0) + len(chunk["triangles"])
    return counts


def compare_traces(name, original, result):
    """Every frame, per pass: the same number of triangles drawn of player 0, as many of them
    reading each texture file (one of the alternate or metal list may come back as the standard
    list's of its index, which is told), and every drawn vertex within TRACE_TOLERANCE of one
    drawn after the trip and back. The vertices are compared as one set: a trip may move a vertex
    between a skin and a bone's own model (a triangle bound wholly to one bone is drawn with it),
    which draws the same. Returns the largest distance."""
    worst, lists_lost = 0.0, False
    frames = min(len(original["frames"]), len(result["frames"]))
    if len(original["frames"]) != len(result["frames"]):
        fail(f"{name}: {len(original['frames'])} frames against {len(result['frames'])}")
    for index in range(1, frames):
        ours = player_draws(original, original["frames"][index])
        theirs = player_draws(result, result["frames"][index])
        if not ours:
            fail(f"{name}: frame {index}: the original draws nothing of player 0")
            return worst
        before = triangles_drawn(original, original["frames"][index])
        after = triangles_drawn(result, result["frames"][index])
        if before != after:
            fail(f"{name}: frame {index}: triangles drawn per pass {before} in the original, "
                 f"{after} after the round trip")
            return worst
        textures = textured_triangles(original, original["frames"][index])
        textures_after = textured_triangles(result, result["frames"][index])
        if textures != textures_after:
            if textured_triangles(original, original["frames"][index], lists=False) != \
                    textured_triangles(result, result["frames"][index], lists=False):
                fail(f"{name}: frame {index}: triangles per pass and texture file {textures} in "
                     f"the original, {textures_after} after the round trip")
                return worst
            if not lists_lost:
                # Told, not failed: Blender exports only the images a material's node tree reads.
                lists_lost = True
                print(f"interop: {name}: frame {index}: known loss: the alternate and metal "
                      f"lists' textures come back as the standard list's of their index (Blender "
                      f"keeps only the images a material reads): {textures} in the original, "
                      f"{textures_after} after the trip", flush=True)
        for drawing_pass in sorted({p for p, _, _ in ours} | {p for p, _, _ in theirs}):
            a = [v for p, _, world in ours if p == drawing_pass for v in world]
            b = [v for p, _, world in theirs if p == drawing_pass for v in world]
            distance = apart(a, b)
            worst = max(worst, distance)
            if distance > TRACE_TOLERANCE:
                fail(f"{name}: frame {index}: the {drawing_pass} pass's vertices lie {distance:.4f}"
                     f" from the original's (tolerance {TRACE_TOLERANCE})")
                return worst
    return worst


def motion_frames(programs, folder, motion):
    done = programs.qvkit("dump", "--json",
                          os.path.join(folder, "system", "tovikmtn", motion + ".qvanim"))
    return json.loads(done.stdout)["frameCount"] if done else None


def trace_motion(programs, folder, entry, frames, out):
    """The trace of entry `entry` posed at each of its whole frames in turn, one a host frame
    (the host's own advance is off, so the entry's speed does not matter)."""
    keys = [{"frame": 1, "set": {"animation": entry, "animate": False, "animationFrame": 0}}]
    keys += [{"frame": k + 1, "set": {"animationFrame": k}} for k in range(1, frames + 1)]
    scenario = {
        "description": f"entry {entry} posed at every whole frame, and one past its last",
        "frames": frames + 1,
        "players": [{"index": 0, "keys": keys}],
    }
    path = out + ".scenario.json"
    with open(path, "w") as f:
        json.dump(scenario, f)
    if programs.run(programs.options.refhost, [programs.options.plugin, folder, "--scenario",
                                                path, "--trace", out + ".trace.json"]) is None:
        return None
    with open(out + ".trace.json") as f:
        return json.load(f)


def round_trip_through_blender(programs, folder, work, name):
    """Our export of `folder`, through Blender, imported again; the host's traces compared."""
    exported = os.path.join(work, name + ".glb")
    through = os.path.join(work, name + ".blender.glb")
    again = os.path.join(work, name + ".again")
    if not programs.qvkit("export", folder, exported):
        return
    if not programs.blender(BLENDER_ROUND_TRIP, exported, through):
        return
    if not programs.qvkit("import", through, again, "--scale", "1"):
        return
    ours, theirs = filled_entries(folder), filled_entries(again)
    if sorted(ours) != sorted(theirs):
        fail(f"{name}: entries {sorted(ours)} before Blender, {sorted(theirs)} after")
        return
    # Each entry's playback values travel in the scene's custom properties, listed by motion.
    before_values, after_values = list_sections(folder), list_sections(again)
    for entry in sorted(ours):
        if before_values[entry] != after_values[entry]:
            fail(f"{name}: entry {entry} is {before_values[entry]} before Blender, "
                 f"{after_values[entry]} after")
    worst, failed_before = 0.0, len(failures)
    for entry, motion in sorted(ours.items()):
        frames = motion_frames(programs, folder, motion)
        if frames is None:
            continue
        before = trace_motion(programs, folder, entry, frames, os.path.join(work, f"{name}{entry}"))
        after = trace_motion(programs, again, entry, frames,
                             os.path.join(work, f"{name}{entry}.again"))
        if before is None or after is None:
            continue
        worst = max(worst, compare_traces(f"{name} entry {entry} ({motion})", before, after))
    if len(failures) == failed_before:
        print(f"interop: {name}: {len(ours)} motions through Blender, every whole frame within "
              f"{worst:.2e} of the original (tolerance {TRACE_TOLERANCE})", flush=True)


def test_blender(programs, work):
    sample = os.path.join(work, "sample")
    if programs.qvkit("sample", sample):
        round_trip_through_blender(programs, sample, work, "sample")
        # Entry 20 plays the walk too: one action in Blender, both entries back with their values.
        twice = with_second_entry(sample, os.path.join(work, "sample-twice"), 20, "walk")
        round_trip_through_blender(programs, twice, work, "sample-twice")
    character = os.path.join(work, "character")
    if programs.qvkit("import", CHARACTER, character):
        round_trip_through_blender(programs, character, work, "character")


def folder_digest(folder):
    digest = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                digest[os.path.relpath(path, folder)] = hashlib.sha1(f.read()).hexdigest()
    return digest


def test_character(programs, work):
    if not os.path.exists(programs.options.showcase):
        print(f"interop: skipped: no showcase program at {programs.options.showcase}")
        sys.exit(77)
    made = os.path.join(work, "made.glb")
    if not programs.blender(MAKE_CHARACTER, made):
        return
    committed, remade = os.path.join(work, "committed"), os.path.join(work, "remade")
    if not programs.qvkit("import", CHARACTER, committed):
        return
    if not programs.qvkit("import", made, remade):
        return
    if folder_digest(committed) != folder_digest(remade):
        fail(f"{MAKE_CHARACTER} now makes a character that imports differently from the "
             f"committed {CHARACTER}: run `scripts/blender-run {MAKE_CHARACTER} -- {CHARACTER}` "
             f"and commit the result")
    if not programs.qvkit("check", "--strict", committed):
        return
    gif, trace = os.path.join(work, "character.gif"), os.path.join(work, "character.trace.json")
    showcase = [committed, "--brief", "--out", gif, "--trace", trace]
    if programs.options.windows_build:
        showcase += ["--windows", programs.options.windows_build]
    if not programs.run(programs.options.showcase, showcase, timeout=600):
        return
    with open(gif, "rb") as f:
        data = f.read()
    # A GIF of many frames: each frame's image descriptor follows a graphic control block.
    frames = data.count(b"\x21\xf9\x04")
    if not data.startswith(b"GIF89a") or frames < 10:
        fail(f"{gif}: not an animated GIF ({len(data)} bytes, {frames} frames)")
    with open(trace) as f:
        recorded = json.load(f)
    drawn = {draw["model"] for frame in recorded["frames"] for draw in frame["draws"]
             if draw.get("object") == "player 0" and draw.get("model")}
    # Every triangle of Blender's mesh is drawn in every frame, none twice: however the import
    # lays the skin out (models of their own, weighted chunks, the tail's working copy).
    expected, shown, whole = drawn_triangles(CHARACTER), 0, True
    for index, frame in enumerate(recorded["frames"]):
        draws = [draw for draw in frame["draws"]
                 if draw.get("object") == "player 0" and draw.get("model")]
        if not draws:
            continue  # the frames before the player appears
        shown += 1
        counted = 0
        for draw in draws:
            model = recorded["models"].get(draw["model"]) or recorded["models"][draw["facesOf"]]
            counted += sum(len(chunk["triangles"]) for chunk in model["faces"])
        if counted != expected:
            fail(f"{trace}: frame {index}: the showcase drew {counted} triangles of the character, "
                 f"not the {expected} of {CHARACTER}")
            whole = False
            break
    if whole and shown < frames:
        fail(f"{trace}: player 0 is drawn in {shown} frames of the trace, fewer than the GIF's "
             f"{frames}")
    if not any(model.startswith("jiggle/") for model in drawn):
        fail(f"{trace}: the tail was never drawn as the jiggle's working copy")
    if whole:
        print(f"interop: the Blender-made character: {frames} GIF frames, {shown} traced frames "
              f"each drawing its {expected} triangles", flush=True)
    print(f"interop: the Blender-made character: models drawn {sorted(drawn)}", flush=True)


def unique(points):
    return list({tuple(round(c, 5) for c in p): p for p in points}.values())


# The proof against Blender's evaluated meshes: after the best similarity fit of the host's
# vertices onto Blender's, the 95th percentile of the distances within 0.5 % and the largest
# within 2 % of the figure's diagonal, in every action.
PERCENTILE_BOUND, LARGEST_BOUND = 0.005, 0.02


class NearestPoints:
    """The nearest of a fixed set of points, through a grid of cells about `cell` wide."""

    def __init__(self, points, cell):
        self.points, self.cell, self.cells = points, cell, {}
        for index, p in enumerate(points):
            self.cells.setdefault(self._key(p), []).append(index)

    def _key(self, p):
        return tuple(math.floor(c / self.cell) for c in p)

    def nearest(self, p):
        """(distance, index) of the point nearest p."""
        kx, ky, kz = self._key(p)
        best = (math.inf, -1)
        reach = 0
        while True:
            for x in range(kx - reach, kx + reach + 1):
                for y in range(ky - reach, ky + reach + 1):
                    for z in range(kz - reach, kz + reach + 1):
                        if max(abs(x - kx), abs(y - ky), abs(z - kz)) != reach:
                            continue  # the shell only: the inside was searched before
                        for index in self.cells.get((x, y, z), ()):
                            d = math.dist(p, self.points[index])
                            if d < best[0]:
                                best = (d, index)
            # A point in a cell beyond this shell lies at least `reach` cells away.
            if best[0] <= reach * self.cell or reach > 64:
                return best
            reach += 1


def best_similarity(source, target):
    """The scale s, rotation R (rows) and translation t that minimise the sum of
    |s R p + t - q|^2 over the pairs (Umeyama's optimum, the rotation by Horn's quaternion)."""
    count = len(source)
    cs = [sum(p[i] for p in source) / count for i in range(3)]
    ct = [sum(q[i] for q in target) / count for i in range(3)]
    m = [[0.0] * 3 for _ in range(3)]
    spread = 0.0
    for p, q in zip(source, target):
        a = [p[i] - cs[i] for i in range(3)]
        b = [q[i] - ct[i] for i in range(3)]
        spread += a[0] ** 2 + a[1] ** 2 + a[2] ** 2
        for i in range(3):
            for j in range(3):
                m[i][j] += a[i] * b[j]
    (sxx, sxy, sxz), (syx, syy, syz), (szx, szy, szz) = m
    n = [[sxx + syy + szz, syz - szy, szx - sxz, sxy - syx],
         [syz - szy, sxx - syy - szz, sxy + syx, szx + sxz],
         [szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy],
         [sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz]]
    w, x, y, z = eigenvector_of_largest(n)
    r = [[w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y)],
         [2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)],
         [2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z]]
    turned = sum(sum(r[i][j] * m[j][i] for j in range(3)) for i in range(3))
    scale = turned / spread if spread > 0 else 1.0
    rc = [sum(r[i][j] * cs[j] for j in range(3)) for i in range(3)]
    t = [ct[i] - scale * rc[i] for i in range(3)]
    return scale, r, t


def apply_fit(fit, p):
    scale, r, t = fit
    return tuple(scale * sum(r[i][j] * p[j] for j in range(3)) + t[i] for i in range(3))


def fitted_distances(host, blender, tail):
    """Each host vertex's distance to the nearest of Blender's, and each of Blender's to the
    nearest host vertex (so a missing part counts too), after the best similarity fit of the
    host's onto Blender's (pairs by nearest point, fitted twice); the tail apart: a host vertex
    whose nearest Blender vertex is one of the tail's (the part the plug-in bends, wherever the
    import puts it: its own model, the jiggle's copy or a skin) is left out. Returns the
    distances, the diagonal, the fit's scale and the host vertices compared."""
    size = diagonal(blender + tail)
    everything = NearestPoints(blender + tail, size / 40)
    body = [p for p in host if everything.nearest(p)[1] < len(blender)]
    if not body:
        return [math.inf], size, 1.0, body
    index = NearestPoints(blender, size / 40)
    fit = (1.0, [[1, 0, 0], [0, 1, 0], [0, 0, 1]], [0, 0, 0])
    for _ in range(2):
        moved = [apply_fit(fit, p) for p in body]
        pairs = [index.nearest(p)[1] for p in moved]
        fit = best_similarity(body, [blender[i] for i in pairs])
    moved = [apply_fit(fit, p) for p in body]
    distances = [index.nearest(p)[0] for p in moved]
    back = NearestPoints(moved, size / 40)
    distances += [back.nearest(q)[0] for q in blender]
    return distances, size, fit[0], body


def pair_actions(entries, poses):
    """Table entry -> Blender action: by name (letter case aside), or the one of each."""
    names = {name.lower(): name for name in poses}
    pairs = {entry: names.get(motion.lower()) for entry, motion in entries.items()}
    if len(set(entries.values())) == 1 and len(poses) == 1:
        only = next(iter(poses))
        pairs = {entry: only for entry in entries}
    return pairs


def pose_proof(programs, work, scene, name, absolute=None):
    """`scene` imported at scale 1, each entry's motion drawn by the host with the real plug-in
    at every whole frame, against Blender's evaluated meshes of the same file: the fitted
    figures within the bounds (the jiggle tail apart, which the plug-in bends itself); with
    `absolute`, every vertex but the tail's also within that distance before any fit."""
    poses_file = os.path.join(work, name + ".blender-pose.json")
    if not programs.blender(BLENDER_POSE, scene, poses_file):
        return
    with open(poses_file) as f:
        poses = json.load(f)
    folder = os.path.join(work, name)
    if not programs.qvkit("import", scene, folder, "--scale", "1", "--force"):
        return
    entries = filled_entries(folder)
    pairs = pair_actions(entries, poses)
    if sorted(set(entries.values())) != sorted(poses) and None in pairs.values():
        fail(f"{name}: the import fills entries {entries}; Blender has the actions {sorted(poses)}")
        return
    proven = set()
    for entry, action in sorted(pairs.items()):
        if action in proven:
            continue  # an entry that plays the same motion as one before it
        proven.add(action)
        frames = poses[action]["frames"]
        trace = trace_motion(programs, folder, entry, frames, os.path.join(work, f"{name}{entry}"))
        if trace is None:
            continue
        distances, raw, scales, size = [], 0.0, [], 0.0
        for index in range(1, frames + 2):
            host = unique([v for _, model, world in player_draws(trace, trace["frames"][index])
                           if not model.startswith("jiggle/") for v in world])
            blender = unique(poses[action]["vertices"][index - 1])
            tail = unique(poses[action]["tail"][index - 1])
            if not host:
                fail(f"{name}: {action} (entry {entry}) frame {index - 1}: the host draws nothing")
                break
            found, size, scale, body = fitted_distances(host, blender, tail)
            raw = max(raw, apart(body, blender)) if absolute else raw
            distances += [d / size for d in found]
            scales.append(scale)
        if not distances:
            continue
        p95, largest = percentile(distances, 95), max(distances)
        figures = (f"{name}: {action} (entry {entry}): {frames + 1} frames, diagonal "
                   f"{size:.3g}: 95th percentile {100 * p95:.3f} %, largest {100 * largest:.3f} % "
                   f"after the fit (scale {min(scales):.4f} to {max(scales):.4f})")
        if absolute:
            figures += f"; before any fit every vertex within {raw:.2e}"
        print(f"interop: {figures}", flush=True)
        if p95 > PERCENTILE_BOUND or largest > LARGEST_BOUND:
            fail(f"{figures}: past the bounds {100 * PERCENTILE_BOUND} % and "
                 f"{100 * LARGEST_BOUND} %")
        if absolute and raw > absolute:
            fail(f"{name}: {action}: a vertex lies {raw:.4f} from where Blender poses it "
                 f"(tolerance {absolute})")


def skinned_assimp_files():
    """The assimp files that import and hold a skin."""
    found = []
    for relative, (expected, _) in sorted(ASSIMP_EXPECTED.items()):
        if expected != IMPORTS:
            continue
        try:
            document = gltf_json(os.path.join(ASSIMP, relative))
        except (ValueError, OSError):
            continue
        if document.get("skins") and document.get("animations"):
            found.append(relative)
    return found


def test_pose(programs, work):
    """The Blender-made character, and each skinned assimp file that imports, as the host draws
    them stand where Blender poses them, at every whole frame of each action."""
    pose_proof(programs, work, CHARACTER, "character", absolute=TRACE_TOLERANCE)
    for number, relative in enumerate(skinned_assimp_files()):
        pose_proof(programs, work, os.path.join(ASSIMP, relative), f"assimp{number}")


# The skinned exports through Blender.


def eigenvector_of_largest(n):
    """The unit eigenvector of the largest eigenvalue of a symmetric 4 x 4 matrix (Jacobi)."""
    a = [row[:] for row in n]
    v = [[1.0 if i == j else 0.0 for j in range(4)] for i in range(4)]
    for _ in range(100):
        off = max((abs(a[i][j]), i, j) for i in range(4) for j in range(i + 1, 4))
        if off[0] < 1e-15:
            break
        _, p, q = off
        theta = (a[q][q] - a[p][p]) / (2 * a[p][q])
        t = (1 if theta >= 0 else -1) / (abs(theta) + math.sqrt(theta * theta + 1))
        c = 1 / math.sqrt(t * t + 1)
        s = t * c
        for k in range(4):
            akp, akq = a[k][p], a[k][q]
            a[k][p], a[k][q] = c * akp - s * akq, s * akp + c * akq
        for k in range(4):
            apk, aqk = a[p][k], a[q][k]
            a[p][k], a[q][k] = c * apk - s * aqk, s * apk + c * aqk
        for k in range(4):
            vkp, vkq = v[k][p], v[k][q]
            v[k][p], v[k][q] = c * vkp - s * vkq, s * vkp + c * vkq
    best = max(range(4), key=lambda i: a[i][i])
    return [v[k][best] for k in range(4)]


def similarity_fit(moving, fixed):
    """`moving` after the scale, rotation and translation that bring it nearest `fixed` (the
    same number of points, paired by index), by Horn's closed form."""
    count = len(moving)
    cm = [sum(p[i] for p in moving) / count for i in range(3)]
    cf = [sum(p[i] for p in fixed) / count for i in range(3)]
    m = [[p[i] - cm[i] for i in range(3)] for p in moving]
    f = [[p[i] - cf[i] for i in range(3)] for p in fixed]
    s = [[sum(a[i] * b[j] for a, b in zip(m, f)) for j in range(3)] for i in range(3)]
    (xx, xy, xz), (yx, yy, yz), (zx, zy, zz) = s
    n = [[xx + yy + zz, yz - zy, zx - xz, xy - yx],
         [yz - zy, xx - yy - zz, xy + yx, zx + xz],
         [zx - xz, xy + yx, -xx + yy - zz, yz + zy],
         [xy - yx, zx + xz, yz + zy, -xx - yy + zz]]
    w, x, y, z = eigenvector_of_largest(n)
    r = [[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
         [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
         [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]]
    turned = [[sum(r[i][j] * p[j] for j in range(3)) for i in range(3)] for p in m]
    size = sum(sum(c * c for c in p) for p in m)
    scale = sum(sum(a * b for a, b in zip(p, q)) for p, q in zip(turned, f)) / size if size else 1
    return [[scale * p[i] + cf[i] for i in range(3)] for p in turned]


def diagonal(points):
    return math.dist([min(p[i] for p in points) for i in range(3)],
                     [max(p[i] for p in points) for i in range(3)])


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(math.ceil(share / 100 * len(ordered))) - 1)]


def compare_skinned_pose(name, trace, pose):
    """Each frame: every vertex the host draws but the tail's against Blender's evaluated vertex
    paired with it (the nearest at the first frame), after the best similarity fit. Returns the
    worst (percentile, largest) as parts of the diagonal, or None after a failure."""
    # The plug-in bends a jiggle tail itself, and Blender's pose keeps the tail's vertices apart:
    # the host's are those nearest one of Blender's tail vertices at the first frame, wherever the
    # host draws them (the jiggle's copy, the tail root's own model, the skin).
    frames = [[v for _, model, world in player_draws(trace, frame) if not model.startswith("jiggle/")
               for v in world] for frame in trace["frames"][1:]]
    theirs = pose["vertices"]
    if len(frames) != len(theirs) or not frames or not frames[0]:
        fail(f"{name}: the host drew {len(frames)} frames, Blender posed {len(theirs)}")
        return None
    # Blender's vertex paired with each host vertex: the nearest at the first frame.
    first = theirs[0]
    everything = first + pose["tail"][0]
    nearest = [min(range(len(everything)), key=lambda j: math.dist(v, everything[j]))
               for v in frames[0]]
    body = [i for i, j in enumerate(nearest) if j < len(first)]
    if not body:
        fail(f"{name}: every vertex the host draws lies nearest Blender's tail")
        return None
    pairs = [nearest[i] for i in body]
    size = diagonal(frames[0])
    worst = (0.0, 0.0)
    for index, (host, blender) in enumerate(zip(frames, theirs)):
        if len(host) != len(frames[0]) or len(blender) != len(first):
            fail(f"{name}: frame {index}: the vertex counts change ({len(host)}, {len(blender)})")
            return None
        host = [host[i] for i in body]
        fitted = similarity_fit([blender[j] for j in pairs], host)
        distances = [math.dist(a, b) / size for a, b in zip(fitted, host)]
        high, largest = percentile(distances, SKIN_PERCENTILE), max(distances)
        worst = (max(worst[0], high), max(worst[1], largest))
        if high > SKIN_PERCENTILE_BOUND or largest > SKIN_LARGEST_BOUND:
            fail(f"{name}: frame {index}: Blender's pose lies {100 * high:.3f} % (95th "
                 f"percentile) and {100 * largest:.3f} % (largest) of the diagonal from the host's "
                 f"drawing (bounds {100 * SKIN_PERCENTILE_BOUND} % and {100 * SKIN_LARGEST_BOUND} %)")
            return None
    return worst


def skinned_export_through_blender(programs, folder, work, name):
    """Our export of `folder` in Blender: one armature of a bone per joint, each skinned mesh
    on it, an action per animation over its frames, and the pose of each action where the host
    draws the folder."""
    exported = os.path.join(work, name + ".glb")
    made_file, poses_file = os.path.join(work, name + ".made.json"), os.path.join(work, name + ".pose.json")
    if not programs.qvkit("export", folder, exported):
        return
    document = gltf_json(exported)
    skins = document.get("skins", [])
    if len(skins) != 1:
        fail(f"{name}: {len(skins)} skins exported, expected one")
        return
    if not programs.blender(BLENDER_SKIN, exported, made_file) or \
            not programs.blender(BLENDER_POSE, exported, poses_file):
        return
    with open(made_file) as f:
        made = json.load(f)
    with open(poses_file) as f:
        poses = json.load(f)
    bones = list(made["armatures"].values())
    if bones != [len(skins[0]["joints"])]:
        fail(f"{name}: Blender made armatures {made['armatures']}, expected one of "
             f"{len(skins[0]['joints'])} bones")
        return
    armature = next(iter(made["armatures"]))
    skinned = [node["name"] for node in document["nodes"] if "skin" in node]
    for mesh in skinned:
        if made["meshes"].get(mesh, {}).get("armature") != armature:
            fail(f"{name}: the skinned mesh {mesh} is not deformed by {armature} in Blender: "
                 f"{made['meshes'].get(mesh)}")
    animations = {a["name"]: a for a in document.get("animations", [])}
    entries = filled_entries(folder)
    if len(animations) != len(set(entries.values())):
        fail(f"{name}: {len(animations)} animations {sorted(animations)} of the "
             f"{len(set(entries.values()))} motions the folder's entries play")
    if len(made["actions"]) != len(animations):
        fail(f"{name}: Blender made actions {sorted(made['actions'])} of the "
             f"{len(animations)} animations {sorted(animations)}")
    animation_of = animation_of_entries(document)
    worst = (0.0, 0.0)
    for entry, motion in sorted(entries.items()):
        # Blender names an action ANIMATION_OBJECT; the animation's name leads with its first
        # entry.
        lead = animation_of.get(entry, "").split(" ", 1)[0]
        pose = next((p for name, p in poses.items() if name.split(" ", 1)[0] == lead), None)
        frames = motion_frames(programs, folder, motion)
        if pose is None or frames is None:
            fail(f"{name}: no action for entry {entry} ({motion}) in {sorted(poses)}")
            continue
        if pose["frames"] != frames:
            fail(f"{name}: Blender's action of {motion} runs {pose['frames']} frames, the motion "
                 f"{frames}")
            continue
        trace = trace_motion(programs, folder, entry, frames, os.path.join(work, f"{name}{entry}"))
        if trace is None:
            continue
        seen = compare_skinned_pose(f"{name} entry {entry} ({motion})", trace, pose)
        if seen is not None:
            worst = (max(worst[0], seen[0]), max(worst[1], seen[1]))
    print(f"interop: {name}: 1 armature of {bones[0]} bones, skinned "
          f"meshes {skinned}, {len(made['actions'])} actions; Blender's poses within "
          f"{100 * worst[0]:.4f} % ({SKIN_PERCENTILE}th percentile) and {100 * worst[1]:.4f} % "
          f"(largest) of the diagonal of the host's", flush=True)


# Public files whose import keeps a smooth skin.
SKINNED_FILES = ["simple_skin/simple_skin.gltf"]


def test_skin(programs, work):
    figure = os.path.join(work, "figure")
    if programs.run(programs.options.figure, [figure]):
        skinned_export_through_blender(programs, figure, work, "figure")
        # Entry 5 plays the bend too: still one action, posed for either entry.
        twice = with_second_entry(figure, os.path.join(work, "figure-twice"), 5, "bend")
        skinned_export_through_blender(programs, twice, work, "figure-twice")
    for number, relative in enumerate(SKINNED_FILES):
        folder = os.path.join(work, f"skinned{number}")
        if programs.qvkit("import", os.path.join(ASSIMP, relative), folder, "--scale", "1"):
            skinned_export_through_blender(programs, folder, work, f"skinned{number}")
    # The Blender-made character, once its import keeps a smooth skin.
    character = os.path.join(work, "character")
    if programs.qvkit("import", CHARACTER, character, "--scale", "1"):
        # A look at the export apart from the one the Blender check writes for itself.
        probe = os.path.join(work, "character.probe.glb")
        if programs.qvkit("export", character, probe):
            if gltf_json(probe).get("skins"):
                skinned_export_through_blender(programs, character, work, "character")
            else:
                print(f"interop: {CHARACTER} imports without a smooth skin: its export has "
                      f"none to check", flush=True)


def folder_differences(a, b):
    """The files in which two folders differ, as the list of their relative paths."""
    digest_a, digest_b = folder_digest(a), folder_digest(b)
    return sorted(name for name in set(digest_a) | set(digest_b)
                  if digest_a.get(name) != digest_b.get(name))


def round_trip_holds(programs, source, work, name):
    """`source` (a scene, or a folder exported first) imported, exported and imported again:
    the two imports' folders agree file for file, and a folder's list of entries comes back as
    it was. True when they do."""
    first, again = os.path.join(work, name + ".first"), os.path.join(work, name + ".again")
    exported = os.path.join(work, name + ".glb")
    origin = source if os.path.isdir(source) else None
    if os.path.isdir(source):
        scene = os.path.join(work, name + ".source.glb")
        if not programs.qvkit("export", source, scene):
            return False
        source = scene
    if not programs.qvkit("import", source, first) or \
            not programs.qvkit("export", first, exported) or \
            not programs.qvkit("import", exported, again):
        return False
    differing = folder_differences(first, again)
    if differing:
        fail(f"{name}: import, export, import changes {differing}")
        return False
    if origin is not None and list_sections(origin) != list_sections(first):
        fail(f"{name}: the list {list_sections(origin)} came back as {list_sections(first)}")
        return False
    return True


def test_roundtrip(programs, work):
    sources = []
    sample = os.path.join(work, "sample")
    if programs.qvkit("sample", sample):
        sources.append((sample, "sample"))
    sources.append((CHARACTER, "character"))
    if programs.options.figure:
        figure = os.path.join(work, "figure")
        if programs.run(programs.options.figure, [figure]):
            sources.append((figure, "figure"))
            # One motion that two entries play, each with values of its own.
            sources.append((with_second_entry(figure, os.path.join(work, "figure-twice"), 5,
                                              "bend"), "figure-twice"))
    for number, relative in enumerate(sorted(ASSIMP_EXPECTED)):
        if ASSIMP_EXPECTED[relative][0] == IMPORTS:
            sources.append((os.path.join(ASSIMP, relative), f"assimp{number}"))
    held = sum(round_trip_holds(programs, source, work, name) for source, name in sources)
    print(f"interop: import, export, import: {held} of {len(sources)} folders byte for byte",
          flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("test", choices=["assimp", "validator", "verdict", "blender", "character",
                                         "pose", "skin", "roundtrip"])
    parser.add_argument("--qvkit", required=True)
    parser.add_argument("--wine-run", default=os.path.join(ROOT, "scripts", "wine-run"))
    parser.add_argument("--node", default="node")
    parser.add_argument("--blender-run", default=os.path.join(ROOT, "scripts", "blender-run"))
    parser.add_argument("--refhost")
    parser.add_argument("--plugin")
    parser.add_argument("--showcase")
    parser.add_argument("--figure", help="write_skinned_figure, which writes a skinned folder")
    parser.add_argument("--agree-with", help="a native qvkit that must export the same bytes")
    parser.add_argument("--windows-build", help="run the showcase with refhost.exe and tovik.dll")
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    programs = Programs(options)
    work = fresh(os.path.abspath(options.work))
    {"assimp": test_assimp, "validator": test_validator, "verdict": test_verdict,
     "blender": test_blender,
     "character": test_character, "pose": test_pose, "skin": test_skin,
     "roundtrip": test_roundtrip}[options.test](programs, work)
    if failures:
        print(f"interop: {options.test}: {len(failures)} failures", flush=True)
        sys.exit(1)
    print(f"interop: {options.test}: every check held", flush=True)


if __name__ == "__main__":
    main()
