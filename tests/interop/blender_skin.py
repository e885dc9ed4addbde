"""Blender, headless, imports a glTF file and says what it made of it, as JSON:

    scripts/blender-run tests/interop/blender_skin.py -- IN.glb OUT.json

{"armatures": {NAME: BONES}, "meshes": {NAME: {"vertices": N, "armature": NAME | null,
 "groups": N, "images": [NAME, ...]}}, "actions": {NAME: [FIRST, LAST]}}
"armature" is the object of the mesh's armature modifier; "groups" its vertex groups; "images"
the images its materials' node trees read.
"""

import json
import sys

# Debian's numpy no longer has numpy.bool, which the glTF add-on still uses.
import numpy

if not hasattr(numpy, "bool"):
    numpy.bool = numpy.bool_

import bpy  # noqa: E402  (after the numpy fix on purpose)

FPS = 60


def images_of(mesh_object):
    names = set()
    for slot in mesh_object.material_slots:
        material = slot.material
        if material is None or not material.use_nodes:
            continue
        for node in material.node_tree.nodes:
            if node.type == "TEX_IMAGE" and node.image is not None:
                names.add(node.image.name)
    return sorted(names)


def main():
    arguments = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if len(arguments) != 2:
        print("usage: blender_skin.py -- IN.glb OUT.json", file=sys.stderr)
        sys.exit(2)
    source, out = arguments
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = FPS
    scene.render.fps_base = 1
    bpy.ops.import_scene.gltf(filepath=source, guess_original_bind_pose=True)
    made = {"armatures": {}, "meshes": {}, "actions": {}}
    for thing in bpy.data.objects:
        if thing.type == "ARMATURE":
            made["armatures"][thing.name] = len(thing.data.bones)
        elif thing.type == "MESH":
            armature = next((m.object.name for m in thing.modifiers
                             if m.type == "ARMATURE" and m.object is not None), None)
            made["meshes"][thing.name] = {"vertices": len(thing.data.vertices),
                                          "armature": armature,
                                          "groups": len(thing.vertex_groups),
                                          "images": images_of(thing)}
    for action in bpy.data.actions:
        made["actions"][action.name] = [round(f) for f in action.frame_range]
    with open(out, "w") as f:
        json.dump(made, f, indent=1, sort_keys=True)
    print("blender_skin:", json.dumps(made, sort_keys=True))


main()
