"""Blender, headless, poses a glTF character at every whole frame of each of its actions and
writes where each vertex of its skinned meshes lies, in glTF axes (y up), as JSON:

    scripts/blender-run tests/interop/blender_pose.py -- IN.glb OUT.json

{"ACTION": {"frames": N, "vertices": [[[x, y, z], ...] per frame], "tail": [[...] per frame]}}
"tail" holds the vertices that the jiggle tail's chain moves most: the bone whose "tovik_slot"
is 21 (or, without one, the bone named "tail") and the bones below it, whether weighted to them
or in a mesh hung on one of them. The plug-in bends that
part itself, so it is compared apart.
"""

import json
import sys

# Debian's numpy no longer has numpy.bool, which the glTF add-on still uses.
import numpy

if not hasattr(numpy, "bool"):
    numpy.bool = numpy.bool_

import bpy  # noqa: E402  (after the numpy fix on purpose)

FPS = 60


def main():
    arguments = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if len(arguments) != 2:
        print("usage: blender_pose.py -- IN.glb OUT.json", file=sys.stderr)
        sys.exit(2)
    source, out = arguments
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = FPS
    scene.render.fps_base = 1
    bpy.ops.import_scene.gltf(filepath=source, guess_original_bind_pose=True)
    armature = next(o for o in bpy.data.objects if o.type == "ARMATURE")
    meshes = [o for o in bpy.data.objects if o.type == "MESH"]
    bones = armature.data.bones
    first = next((b for b in bones if b.get("tovik_slot") == 21), bones.get("tail"))
    chain = {first.name} | {b.name for b in first.children_recursive} if first else set()
    poses = {}
    for action in bpy.data.actions:
        # The importer names an action ANIMATION_OBJECT; the animation's own name comes first.
        name = action.name.rsplit("_", 1)[0]
        armature.animation_data.action = action
        first, last = (round(f) for f in action.frame_range)
        frames, tails = [], []
        for frame in range(first, last + 1):
            scene.frame_set(frame)
            graph = bpy.context.evaluated_depsgraph_get()
            points, tail = [], []
            for mesh_object in meshes:
                evaluated = mesh_object.evaluated_get(graph)
                mesh = evaluated.to_mesh()
                groups = {g.index: g.name for g in mesh_object.vertex_groups}
                # A mesh hung on a bone moves with that bone alone.
                on_bone = mesh_object.parent_bone if mesh_object.parent_type == "BONE" else None
                for vertex in mesh.vertices:
                    p = evaluated.matrix_world @ vertex.co
                    heaviest = max(vertex.groups, key=lambda g: g.weight, default=None)
                    bone = groups.get(heaviest.group) if heaviest is not None else on_bone
                    in_tail = bone in chain
                    (tail if in_tail else points).append([p.x, p.z, -p.y])
                evaluated.to_mesh_clear()
            frames.append(points)
            tails.append(tail)
        poses[name] = {"frames": last - first, "vertices": frames, "tail": tails}
    with open(out, "w") as f:
        json.dump(poses, f)
    print("blender_pose:", {name: pose["frames"] for name, pose in poses.items()})


main()
