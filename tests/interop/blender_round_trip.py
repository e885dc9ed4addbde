"""Blender, headless, imports a glTF file and exports it again:

    scripts/blender-run tests/interop/blender_round_trip.py -- IN.glb OUT.glb

The scene runs at the host's 60 frames a second before the import, so keys at whole host
frames land on whole Blender frames and the export samples them there again. Custom
properties go both ways (the slots, labels and table entries travel in them), and texture
coordinates with the materials, so that textured faces stay textured.
"""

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
        print("usage: blender_round_trip.py -- IN.glb OUT.glb", file=sys.stderr)
        sys.exit(2)
    source, out = arguments

    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = FPS
    scene.render.fps_base = 1
    bpy.ops.import_scene.gltf(filepath=source, merge_vertices=False, import_shading="NORMALS",
                              guess_original_bind_pose=True, bone_heuristic="BLENDER")
    actions = sorted(action.name for action in bpy.data.actions)
    print(f"blender_round_trip: {len(bpy.data.objects)} objects, actions {actions}")

    bpy.ops.export_scene.gltf(
        filepath=out,
        export_format="GLB",
        export_extras=True,
        export_yup=True,
        export_texcoords=True,
        export_normals=True,
        export_colors=False,
        export_materials="EXPORT",
        export_skins=True,
        export_animations=True,
        export_frame_range=False,
        export_force_sampling=True,
        export_nla_strips=True,
        export_anim_single_armature=True,
        export_cameras=False,
        export_lights=False,
        # A chunk model without faces travels as points: keep them.
        use_mesh_vertices=True,
    )
    print(f"blender_round_trip: wrote {out}")


main()
