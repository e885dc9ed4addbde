"""Builds a small character in Blender and exports it as a binary glTF file.

A maker's workflow in one script: an armature with a tail, one skinned mesh of boxes (each box
weighted wholly to its bone), three actions (idle, walk, run) and the custom properties that
say which bone is which slot and which action is which table entry. Run it headless:

    scripts/blender-run authoring/blender/make_character.py -- OUT.glb

The result is committed as authoring/blender/character.glb, so nothing else needs Blender.
"""

import math
import sys

# Debian's numpy no longer has numpy.bool, which the glTF add-on still uses.
import numpy

if not hasattr(numpy, "bool"):
    numpy.bool = numpy.bool_

import bpy  # noqa: E402  (after the numpy fix on purpose)
from mathutils import Quaternion, Vector  # noqa: E402

FPS = 60  # the host's tick rate: one motion frame per tick

# Blender is z up and the character faces -y, which the exporter turns into glTF's y up, +z
# forward. Metres: the figure stands 1.8 tall; the importer fits it to the sample's size.
# Slot 0, the node the host draws the character from and every motion poses, is the armature
# itself: the exporter makes it the parent of every bone. So the lowest bone, which carries the
# body's rise and fall, has a name that no default rule reads as the root.
# name: (head, tail, parent, slot, label)
ROOT_SLOT, ROOT_LABEL = 0, "tovik_root"
BONES = {
    "base": ((0, 0, 0), (0, 0, 0.25), None, None, None),
    "hips": ((0, 0, 0.88), (0, 0, 1.04), "base", 3, "tovik_hips"),
    "spine": ((0, 0, 1.04), (0, 0, 1.46), "hips", 2, "tovik_torso"),
    "head": ((0, 0, 1.5), (0, 0, 1.8), "spine", 419, "tovik_head"),
    "arm.l": ((0.25, 0, 1.42), (0.25, 0, 1.06), "spine", None, None),
    "hand.l": ((0.25, 0, 1.06), (0.25, 0, 0.92), "arm.l", 11, "tovik_hand_l"),
    "arm.r": ((-0.25, 0, 1.42), (-0.25, 0, 1.06), "spine", None, None),
    "hand.r": ((-0.25, 0, 1.06), (-0.25, 0, 0.92), "arm.r", 12, "tovik_hand_r"),
    "leg.l": ((0.1, 0, 0.88), (0.1, 0, 0.12), "hips", None, None),
    "foot.l": ((0.1, 0, 0.12), (0.1, -0.14, 0.03), "leg.l", 15, "tovik_foot_l"),
    "leg.r": ((-0.1, 0, 0.88), (-0.1, 0, 0.12), "hips", None, None),
    "foot.r": ((-0.1, 0, 0.12), (-0.1, -0.14, 0.03), "leg.r", 16, "tovik_foot_r"),
    "tail": ((0, 0.1, 0.94), (0, 0.62, 0.8), "hips", 21, "tovik_tail"),
}

# The boxes of the mesh: (bone, centre, size, material).
BOXES = [
    ("hips", (0, 0, 0.95), (0.34, 0.2, 0.16), "cloth"),
    ("spine", (0, 0, 1.25), (0.38, 0.22, 0.4), "cloth"),
    ("head", (0, -0.01, 1.63), (0.24, 0.24, 0.26), "skin"),
    ("head", (0, -0.15, 1.62), (0.05, 0.07, 0.05), "skin"),  # the nose shows the facing
    ("arm.l", (0.25, 0, 1.24), (0.09, 0.09, 0.36), "cloth"),
    ("hand.l", (0.25, 0, 0.99), (0.08, 0.1, 0.13), "skin"),
    ("arm.r", (-0.25, 0, 1.24), (0.09, 0.09, 0.36), "cloth"),
    ("hand.r", (-0.25, 0, 0.99), (0.08, 0.1, 0.13), "skin"),
    ("leg.l", (0.1, 0, 0.5), (0.12, 0.12, 0.76), "cloth"),
    ("foot.l", (0.1, -0.05, 0.05), (0.11, 0.24, 0.1), "boots"),
    ("leg.r", (-0.1, 0, 0.5), (0.12, 0.12, 0.76), "cloth"),
    ("foot.r", (-0.1, -0.05, 0.05), (0.11, 0.24, 0.1), "boots"),
]
MATERIALS = {
    "cloth": (0.15, 0.35, 0.8, 1),
    "skin": (0.9, 0.7, 0.55, 1),
    "boots": (0.25, 0.15, 0.1, 1),
    "tail": (0.85, 0.45, 0.1, 1),
}
TAIL_SEGMENTS = 4  # rings along the tail, so the jiggle has something to bend

# The actions and their table entries (entry, property 4: loop; the rest as the defaults).
ACTIONS = {
    "idle": {"entry": 0, "property": 4, "transitionSpeed": 0.25, "animationSpeed": 1.0},
    "walk": {"entry": 1, "property": 4, "transitionSpeed": 0.25, "animationSpeed": 1.0},
    "run": {"entry": 2, "property": 4, "transitionSpeed": 0.25, "animationSpeed": 1.0},
}


def clear_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = FPS
    scene.render.fps_base = 1
    scene.frame_start = 0
    scene.frame_end = 60
    return scene


def make_armature(scene):
    data = bpy.data.armatures.new("character")
    armature = bpy.data.objects.new("character", data)
    scene.collection.objects.link(armature)
    bpy.context.view_layer.objects.active = armature
    bpy.ops.object.mode_set(mode="EDIT")
    for name, (head, tail, parent, _, _) in BONES.items():
        bone = data.edit_bones.new(name)
        bone.head = head
        bone.tail = tail
        bone.roll = 0
        if parent:
            bone.parent = data.edit_bones[parent]
            bone.use_connect = False
    bpy.ops.object.mode_set(mode="OBJECT")
    armature["tovik_slot"] = ROOT_SLOT
    armature["tovik_label"] = ROOT_LABEL
    for name, (_, _, _, slot, label) in BONES.items():
        if slot is not None:
            data.bones[name]["tovik_slot"] = slot
            data.bones[name]["tovik_label"] = label
    return armature


def box(centre, size):
    cx, cy, cz = centre
    hx, hy, hz = (s / 2 for s in size)
    corners = [(cx + sx * hx, cy + sy * hy, cz + sz * hz)
               for sz in (-1, 1) for sy in (-1, 1) for sx in (-1, 1)]
    # Counter-clockwise seen from outside.
    faces = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return corners, faces


def tail_tube():
    """A tapered square tube along the tail bone, in rings, closed at both ends."""
    head = Vector(BONES["tail"][0])
    tail = Vector(BONES["tail"][1])
    axis = (tail - head).normalized()
    side = Vector((1, 0, 0))
    up = axis.cross(side).normalized()
    corners = []
    for ring in range(TAIL_SEGMENTS + 1):
        t = ring / TAIL_SEGMENTS
        centre = head.lerp(tail, t)
        half = 0.06 * (1 - 0.7 * t)
        for su, ss in ((-1, -1), (-1, 1), (1, 1), (1, -1)):
            corners.append(tuple(centre + side * (ss * half) + up * (su * half)))
    faces = []
    for ring in range(TAIL_SEGMENTS):
        a, b = 4 * ring, 4 * (ring + 1)
        for k in range(4):
            faces.append((a + k, a + (k + 1) % 4, b + (k + 1) % 4, b + k))
    last = 4 * TAIL_SEGMENTS
    faces.append((3, 2, 1, 0))
    faces.append((last, last + 1, last + 2, last + 3))
    return corners, faces


def make_mesh(scene, armature):
    vertices, faces, face_material, vertex_bone = [], [], [], []
    parts = [(bone, *box(centre, size), material) for bone, centre, size, material in BOXES]
    parts.append(("tail", *tail_tube(), "tail"))
    material_names = list(MATERIALS)
    for bone, corners, part_faces, material in parts:
        base = len(vertices)
        vertices.extend(corners)
        vertex_bone.extend([bone] * len(corners))
        faces.extend(tuple(base + i for i in face) for face in part_faces)
        face_material.extend([material_names.index(material)] * len(part_faces))

    mesh = bpy.data.meshes.new("body")
    mesh.from_pydata(vertices, [], faces)
    mesh.validate()
    for name, colour in MATERIALS.items():
        material = bpy.data.materials.new(name)
        material.diffuse_color = colour
        material.use_nodes = True
        material.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = colour
        mesh.materials.append(material)
    for polygon, material in zip(mesh.polygons, face_material):
        polygon.material_index = material
        polygon.use_smooth = False
    # Outward normals as the winding gives them; recalculating would hide a winding fault.
    mesh.update()

    body = bpy.data.objects.new("body", mesh)
    scene.collection.objects.link(body)
    # Skinned but not parented: a skinned mesh's node belongs at the root of the glTF scene.
    modifier = body.modifiers.new("skin", "ARMATURE")
    modifier.object = armature
    for bone in BONES:
        group = body.vertex_groups.new(name=bone)
        members = [i for i, b in enumerate(vertex_bone) if b == bone]
        if members:
            group.add(members, 1.0, "REPLACE")
    return body


def key_pose(armature, frame, pose):
    """pose: bone -> (axis, degrees) of a turn from the rest pose; "lift" moves the base."""
    for name in BONES:
        pose_bone = armature.pose.bones[name]
        axis, degrees = pose.get(name, ((1, 0, 0), 0))
        pose_bone.rotation_mode = "QUATERNION"
        pose_bone.rotation_quaternion = Quaternion(Vector(axis), math.radians(degrees))
        pose_bone.keyframe_insert("rotation_quaternion", frame=frame)
    base = armature.pose.bones["base"]
    base.location = pose.get("lift", (0, 0, 0))
    base.keyframe_insert("location", frame=frame)


def gait(length, swing, lean, lift, sway):
    """A walking or running cycle of `length` frames: legs and arms swing opposite each other,
    the body rises at each step and the tail sways across."""
    frames = {}
    for frame in range(0, length + 1, length // 8):
        phase = 2 * math.pi * frame / length
        s = math.sin(phase)
        frames[frame] = {
            "leg.l": ((1, 0, 0), swing * s),
            "leg.r": ((1, 0, 0), -swing * s),
            "arm.l": ((1, 0, 0), -0.7 * swing * s),
            "arm.r": ((1, 0, 0), 0.7 * swing * s),
            "foot.l": ((1, 0, 0), max(0.0, -0.5 * swing * s)),
            "foot.r": ((1, 0, 0), max(0.0, 0.5 * swing * s)),
            "spine": ((1, 0, 0), lean),
            "head": ((1, 0, 0), -0.5 * lean),
            "tail": ((0, 0, 1), sway * s),
            "lift": (0, 0, lift * abs(math.sin(phase))),
        }
    return frames


def idle(length):
    frames = {}
    for frame in range(0, length + 1, length // 4):
        s = math.sin(2 * math.pi * frame / length)
        frames[frame] = {
            "spine": ((1, 0, 0), 2 * s),
            "head": ((0, 1, 0), 6 * s),
            "tail": ((0, 0, 1), 12 * s),
            "arm.l": ((0, 1, 0), 3 * s),
            "arm.r": ((0, 1, 0), -3 * s),
        }
    return frames


def make_actions(armature):
    cycles = {
        "idle": idle(60),
        "walk": gait(40, swing=28, lean=4, lift=0.03, sway=15),
        "run": gait(24, swing=48, lean=16, lift=0.07, sway=28),
    }
    armature.animation_data_create()
    for name, frames in cycles.items():
        action = bpy.data.actions.new(name)
        action.use_fake_user = True
        armature.animation_data.action = action
        for frame, pose in sorted(frames.items()):
            key_pose(armature, frame, pose)
        track = armature.animation_data.nla_tracks.new()
        track.name = name
        track.strips.new(name, 0, action)
        track.mute = True
    armature.animation_data.action = None
    for pose_bone in armature.pose.bones:
        pose_bone.rotation_quaternion = Quaternion()
        pose_bone.location = Vector()


def main():
    arguments = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if len(arguments) != 1:
        print("usage: make_character.py -- OUT.glb", file=sys.stderr)
        sys.exit(2)
    out = arguments[0]

    scene = clear_scene()
    armature = make_armature(scene)
    make_mesh(scene, armature)
    make_actions(armature)
    scene["tovik_animations"] = ACTIONS

    bpy.ops.export_scene.gltf(
        filepath=out,
        export_format="GLB",
        export_extras=True,
        export_yup=True,
        export_texcoords=False,
        export_normals=True,
        export_colors=False,
        export_materials="EXPORT",
        export_skins=True,
        export_animations=True,
        export_frame_range=False,
        export_force_sampling=True,
        export_optimize_animation_size=True,
        export_nla_strips=True,
        export_anim_single_armature=True,
        export_cameras=False,
        export_lights=False,
    )
    print(f"make_character: wrote {out}")


main()
