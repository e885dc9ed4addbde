#!/usr/bin/env python3
"""Writes the hostile scenes and files of the hostile-input table into OUT (replaced):

  make_hostile.py OUT

Each case is a folder OUT/NAME holding the scene (scene.gltf or scene.glb) and what it names;
`secret.bin` beside the case folders stands for a file outside every scene's folder. Every
file is small: what a case claims, not what it holds, is what makes it hostile.
"""
import base64
import json
import math
import os
import shutil
import struct
import sys


def data_uri(data):
    return "data:application/octet-stream;base64," + base64.b64encode(data).decode()


def triangle_scene(extra_buffers=(), uri=None, byte_length=36):
    """One node with one triangle; its buffer by `uri` when given, else embedded."""
    positions = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
    buffer = {"byteLength": byte_length, "uri": uri if uri is not None else data_uri(positions)}
    return {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "body", "mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                       "min": [0, 0, 0], "max": [1, 1, 0]}],
        "bufferViews": [{"buffer": 0, "byteLength": 36}],
        "buffers": [buffer] + list(extra_buffers),
    }


def write_json(folder, document, name="scene.gltf"):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "w") as f:
        json.dump(document, f)


def outside_uri(out, name, uri):
    write_json(os.path.join(out, name), triangle_scene(uri=uri, byte_length=36))


def deep_json(out):
    document = triangle_scene()
    text = json.dumps(document)
    depth = 4000
    nested = "[" * depth + "]" * depth
    text = text[:-1] + ', "extras": {"deep": ' + nested + "}}"
    os.makedirs(os.path.join(out, "deep_json"), exist_ok=True)
    with open(os.path.join(out, "deep_json", "scene.gltf"), "w") as f:
        f.write(text)


def many_values(out, count=2_100_000):
    """A small scene with an extras array of more values than the import reads (4 MB)."""
    text = json.dumps(triangle_scene())
    text = text[:-1] + ', "extras": {"bulk": [' + ",".join(["1"] * count) + "]}}"
    os.makedirs(os.path.join(out, "many_values"), exist_ok=True)
    with open(os.path.join(out, "many_values", "scene.gltf"), "w") as f:
        f.write(text)


def wide_integer(out, name, edit):
    document = triangle_scene()
    edit(document)
    write_json(os.path.join(out, name), document)


def sparse(out, name, count):
    document = triangle_scene()
    indices = struct.pack("<H", 1) + b"\0\0"
    values = struct.pack("<3f", 5, 5, 5)
    document["buffers"].append({"byteLength": 16, "uri": data_uri(indices + values)})
    document["bufferViews"] += [{"buffer": 1, "byteLength": 2},
                                {"buffer": 1, "byteOffset": 4, "byteLength": 12}]
    document["accessors"][0]["sparse"] = {
        "count": count,
        "indices": {"bufferView": 1, "componentType": 5123},
        "values": {"bufferView": 2}}
    write_json(os.path.join(out, name), document)


def four_indices(out):
    document = triangle_scene()
    indices = struct.pack("<4H", 0, 1, 2, 0)
    document["buffers"].append({"byteLength": 8, "uri": data_uri(indices)})
    document["bufferViews"].append({"buffer": 1, "byteLength": 8, "target": 34963})
    document["accessors"].append({"bufferView": 1, "componentType": 5123, "count": 4,
                                  "type": "SCALAR"})
    document["meshes"][0]["primitives"][0]["indices"] = 1
    write_json(os.path.join(out, "four_indices"), document)


def animated(out, name, times, nodes=1):
    """`nodes` nodes under the body, each keyed by one translation sampler at `times`."""
    document = triangle_scene()
    keys = struct.pack(f"<{len(times)}f", *times)
    values = struct.pack(f"<{3 * len(times)}f", *([0.0] * 3 * len(times)))
    document["buffers"].append({"byteLength": len(keys) + len(values),
                                "uri": data_uri(keys + values)})
    document["bufferViews"] += [{"buffer": 1, "byteLength": len(keys)},
                                {"buffer": 1, "byteOffset": len(keys),
                                 "byteLength": len(values)}]
    finite = [t for t in times if math.isfinite(t)]
    document["accessors"] += [
        {"bufferView": 1, "componentType": 5126, "count": len(times), "type": "SCALAR",
         "min": [min(finite)], "max": [max(finite)]},
        {"bufferView": 2, "componentType": 5126, "count": len(times), "type": "VEC3"}]
    first = len(document["nodes"])
    document["nodes"][0]["children"] = list(range(first, first + nodes))
    document["nodes"] += [{"name": f"part{n}"} for n in range(nodes)]
    document["animations"] = [{
        "name": "walk",
        "samplers": [{"input": 1, "output": 2}],
        "channels": [{"sampler": 0, "target": {"node": first + n, "path": "translation"}}
                     for n in range(nodes)]}]
    write_json(os.path.join(out, name), document)


def nan_weights(out):
    document = triangle_scene()
    joints = struct.pack("<12B", *([0] * 12))
    weights = struct.pack("<12f", *([float("nan"), 0, 0, 0] * 3))
    matrix = struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
    data = joints + weights + matrix
    document["buffers"].append({"byteLength": len(data), "uri": data_uri(data)})
    document["bufferViews"] += [{"buffer": 1, "byteLength": 12},
                                {"buffer": 1, "byteOffset": 12, "byteLength": 48},
                                {"buffer": 1, "byteOffset": 60, "byteLength": 64}]
    document["accessors"] += [
        {"bufferView": 1, "componentType": 5121, "count": 3, "type": "VEC4"},
        {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC4"},
        {"bufferView": 3, "componentType": 5126, "count": 1, "type": "MAT4"}]
    attributes = document["meshes"][0]["primitives"][0]["attributes"]
    attributes.update({"JOINTS_0": 1, "WEIGHTS_0": 2})
    document["scenes"][0]["nodes"] = [0, 1]
    document["nodes"][0]["skin"] = 0
    document["nodes"].append({"name": "joint"})
    document["skins"] = [{"joints": [1], "inverseBindMatrices": 3}]
    write_json(os.path.join(out, "nan_weights"), document)


def many_vertices(out):
    """64 primitives over one accessor without a view: 2^20 positions each, all zero."""
    document = triangle_scene()
    document["accessors"].append({"componentType": 5126, "count": 1 << 20, "type": "VEC3",
                                  "min": [0, 0, 0], "max": [0, 0, 0]})
    document["meshes"][0]["primitives"] = [{"attributes": {"POSITION": 1}}] * 64
    write_json(os.path.join(out, "many_vertices"), document)


def many_roots(out, count=5000):
    document = triangle_scene()
    document["nodes"] = [{"name": f"tree{n}", "mesh": 0} for n in range(count)]
    document["scenes"][0]["nodes"] = list(range(count))
    write_json(os.path.join(out, "many_roots"), document)


def main():
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        print(__doc__, file=sys.stderr if len(sys.argv) != 2 else sys.stdout)
        return 0 if sys.argv[1:] in (["--help"], ["-h"]) else 2
    out = sys.argv[1]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    with open(os.path.join(out, "secret.bin"), "wb") as f:
        f.write(b"a maker's private bytes, 36 of them")
        f.write(b"!")
    outside_uri(out, "uri_parent", "../secret.bin")
    outside_uri(out, "uri_percent", "..%2Fsecret.bin")
    outside_uri(out, "uri_backslash", "..\\secret.bin")
    outside_uri(out, "uri_absolute", os.path.abspath(os.path.join(out, "secret.bin")))
    outside_uri(out, "uri_drive", "C:/secret.bin")
    outside_uri(out, "uri_device", "../" * 16 + "dev/zero")
    outside_uri(out, "uri_fifo", "pipe.bin")
    os.mkfifo(os.path.join(out, "uri_fifo", "pipe.bin"))
    outside_uri(out, "uri_folder", "folder.bin")
    os.makedirs(os.path.join(out, "uri_folder", "folder.bin"))
    os.makedirs(os.path.join(out, "fifo"))
    os.mkfifo(os.path.join(out, "fifo", "scene.gltf"))
    write_json(os.path.join(out, "map_fifo"), triangle_scene())
    os.mkfifo(os.path.join(out, "map_fifo", "map.json"))
    # A scene far past the size limit that takes no room on disk.
    os.makedirs(os.path.join(out, "huge_scene"))
    with open(os.path.join(out, "huge_scene", "scene.gltf"), "wb") as f:
        f.truncate(300 << 20)
    deep_json(out)
    many_values(out)
    wide_integer(out, "count_wide",
                 lambda d: d["accessors"][0].update(count=(1 << 32) + 3))
    wide_integer(out, "offset_wide",
                 lambda d: d["bufferViews"][0].update(byteOffset=1 << 32))
    wide_integer(out, "length_wide",
                 lambda d: d["buffers"][0].update(byteLength=(1 << 32) + 48))
    sparse(out, "sparse_negative", -1)
    sparse(out, "sparse_huge", 3_000_000_000)
    four_indices(out)
    animated(out, "times_negative", [-1.0, 0.0, 1.0])
    animated(out, "times_flat", [1.0, 1.0, 1.0])
    # 599 s on 255 nodes: under the ten minutes a motion may last, past the node frames.
    animated(out, "long_animation", [0.0, 599.0], nodes=254)
    nan_weights(out)
    many_vertices(out)
    many_roots(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
