"""Builds a small character in Blender the way a maker does, and exports it as a binary glTF file.

An armature with a tail chain, one mesh parented to it with automatic weights (limited to four
bones a vertex and normalised), a UV-mapped image texture made here and packed into the file,
four materials, looping actions (idle, walk, run) and one that plays once (spin), and the custom
properties that say which bone is which slot and which action is which table entry. Run it
headless:

    scripts/blender-run authoring/blender/make_character.py -- OUT.glb

The result is committed as authoring/blender/character.glb, so nothing else needs Blender.
"""

import math
import sys

# Debian's numpy no longer has numpy.bool, which the glTF add-on still uses.
import numpy

if not hasattr(numpy, "bool"):
    numpy.bool = numpy.bool_

import bmesh  # noqa: E402  (after the numpy fix on purpose)
import bpy  # noqa: E402
from mathutils import Quaternion, Vector  # noqa: E402

FPS = 60  # the host's tick rate: one motion frame per tick

# Blender is z up and the character faces -y, which the exporter turns into glTF's y up, +z
# forward. Metres: the figure stands 1.8 tall; the importer fits it to the sample's size.
# Slot 0, the node the host draws the character from and every motion poses, is the armature
# itself: the exporter makes it the parent of every bone. So the lowest bone, which carries the
# body's rise and fall, has a name that no default rule reads as the root, and deforms nothing.
# The feet point down from the ankle with their z axis forward: the game reads a foot's
# direction along its node's z axis, which must lie level (a bone along the foot would have it
# point up or down). The tail is a chain: its first bone holds slot 21.
# name: (head, tail, roll in degrees, parent, slot, label)
ROOT_SLOT, ROOT_LABEL = 0, "tovik_root"
TAIL_BONES = 4
BONES = {
    "base": ((0, 0, 0), (0, 0, 0.25), 0, None, None, None),
    "hips": ((0, 0, 0.88), (0, 0, 1.04), 0, "base", 3, "tovik_hips"),
    "spine": ((0, 0, 1.04), (0, 0, 1.46), 0, "hips", 2, "tovik_torso"),
    "head": ((0, 0, 1.5), (0, 0, 1.8), 0, "spine", 419, "tovik_head"),
    "arm.l": ((0.25, 0, 1.42), (0.25, 0, 1.06), 0, "spine", None, None),
    "hand.l": ((0.25, 0, 1.06), (0.25, 0, 0.92), 0, "arm.l", 11, "tovik_hand_l"),
    "arm.r": ((-0.25, 0, 1.42), (-0.25, 0, 1.06), 0, "spine", None, None),
    "hand.r": ((-0.25, 0, 1.06), (-0.25, 0, 0.92), 0, "arm.r", 12, "tovik_hand_r"),
    "leg.l": ((0.1, 0, 0.88), (0.1, 0, 0.12), 0, "hips", None, None),
    "foot.l": ((0.1, 0, 0.12), (0.1, 0, 0.0), 0, "leg.l", 15, "tovik_foot_l"),
    "leg.r": ((-0.1, 0, 0.88), (-0.1, 0, 0.12), 0, "hips", None, None),
    "foot.r": ((-0.1, 0, 0.12), (-0.1, 0, 0.0), 0, "leg.r", 16, "tovik_foot_r"),
}
TAIL_START, TAIL_END = Vector((0, 0.1, 0.94)), Vector((0, 0.66, 0.78))
for _k in range(TAIL_BONES):
    _name = "tail" if _k == 0 else f"tail.{_k:03d}"
    _parent = "hips" if _k == 0 else ("tail" if _k == 1 else f"tail.{_k - 1:03d}")
    BONES[_name] = (tuple(TAIL_START.lerp(TAIL_END, _k / TAIL_BONES)),
                    tuple(TAIL_START.lerp(TAIL_END, (_k + 1) / TAIL_BONES)), 0, _parent,
                    21 if _k == 0 else None, "tovik_tail" if _k == 0 else None)
TAIL_CHAIN = [n for n in BONES if n.startswith("tail")]

# The boxes of the mesh: (centre, size, segments along x, y, z, material). Long parts have
# several rings, so that the automatic weights blend along them and a joint bends smoothly.
BOXES = [
    ((0, 0, 0.95), (0.34, 0.2, 0.16), (2, 1, 2), "cloth"),  # hips
    ((0, 0, 1.25), (0.38, 0.22, 0.44), (2, 1, 4), "cloth"),  # body
    ((0, -0.01, 1.63), (0.24, 0.24, 0.26), (2, 2, 2), "skin"),  # head
    ((0, -0.15, 1.62), (0.05, 0.07, 0.05), (1, 1, 1), "skin"),  # the nose shows the facing
    ((0.25, 0, 1.2), (0.09, 0.09, 0.44), (1, 1, 5), "cloth"),  # arm
    ((0.25, 0, 0.97), (0.08, 0.1, 0.1), (1, 1, 1), "skin"),  # hand
    ((-0.25, 0, 1.2), (0.09, 0.09, 0.44), (1, 1, 5), "cloth"),
    ((-0.25, 0, 0.97), (0.08, 0.1, 0.1), (1, 1, 1), "skin"),
    ((0.1, 0, 0.5), (0.12, 0.12, 0.8), (1, 1, 8), "cloth"),  # leg
    ((0.1, -0.05, 0.05), (0.11, 0.24, 0.1), (1, 3, 1), "boots"),  # foot
    ((-0.1, 0, 0.5), (0.12, 0.12, 0.8), (1, 1, 8), "cloth"),
    ((-0.1, -0.05, 0.05), (0.11, 0.24, 0.1), (1, 3, 1), "boots"),
]
# name: (base colour, texture or None). A textured material's colour multiplies its texels.
MATERIALS = {
    "cloth": ((1, 1, 1, 1), "cloth_pattern"),
    "skin": ((0.9, 0.7, 0.55, 1), None),
    "boots": ((0.25, 0.15, 0.1, 1), None),
    "tail": ((0.85, 0.45, 0.1, 1), None),
}
# The tail has a plain colour of its own, so the jiggle's copy shows against the cloth.
TEXTURE_SIZE = 32
TAIL_RINGS = 12  # rings along the tail, so the chain has something to bend

# The actions and their table entries: property 4 loops; spin plays once, then entry 0.
ACTIONS = {
    "idle": {"entry": 0, "property": 4, "transitionSpeed": 0.25, "animationSpeed": 1.0},
    "walk": {"entry": 1, "property": 4, "transitionSpeed": 0.25, "animationSpeed": 1.0},
    "run": {"entry": 2, "property": 4, "transitionSpeed": 0.25, "animationSpeed": 1.0},
    "spin": {"entry": 14, "property": 1, "nextAnimation": 0, "transitionSpeed": 0.25,
             "animationSpeed": 1.0},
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
    for name, (head, tail, roll, parent, _, _) in BONES.items():
        bone = data.edit_bones.new(name)
        bone.head = head
        bone.tail = tail
        bone.roll = math.radians(roll)
        if parent:
            bone.parent = data.edit_bones[parent]
            bone.use_connect = parent in TAIL_CHAIN
    bpy.ops.object.mode_set(mode="OBJECT")
    data.bones["base"].use_deform = False
    armature["tovik_slot"] = ROOT_SLOT
    armature["tovik_label"] = ROOT_LABEL
    for name, (_, _, _, _, slot, label) in BONES.items():
        if slot is not None:
            data.bones[name]["tovik_slot"] = slot
            data.bones[name]["tovik_label"] = label
    return armature


def box(bm, centre, size, segments):
    """A box of quads, `segments` faces along each axis (outward once the normals are
    recalculated), its faces' corners shared."""
    made = []
    for axis in range(3):
        a, b = [i for i in range(3) if i != axis]
        for sign in (-1, 1):
            grid = {}
            for i in range(segments[a] + 1):
                for j in range(segments[b] + 1):
                    co = [0.0, 0.0, 0.0]
                    co[axis] = centre[axis] + sign * size[axis] / 2
                    co[a] = centre[a] + size[a] * (i / segments[a] - 0.5)
                    co[b] = centre[b] + size[b] * (j / segments[b] - 0.5)
                    grid[i, j] = bm.verts.new(co)
                    made.append(grid[i, j])
            for i in range(segments[a]):
                for j in range(segments[b]):
                    bm.faces.new((grid[i, j], grid[i + 1, j], grid[i + 1, j + 1], grid[i, j + 1]))
    bmesh.ops.remove_doubles(bm, verts=made, dist=1e-6)


def tail_tube(bm):
    """A tapered square tube along the tail chain, in rings, closed at both ends."""
    axis = (TAIL_END - TAIL_START).normalized()
    side = Vector((1, 0, 0))
    up = axis.cross(side).normalized()
    rings = []
    for ring in range(TAIL_RINGS + 1):
        t = ring / TAIL_RINGS
        centre = TAIL_START.lerp(TAIL_END, t)
        half = 0.06 * (1 - 0.7 * t)
        rings.append([bm.verts.new(centre + side * (ss * half) + up * (su * half))
                      for su, ss in ((-1, -1), (-1, 1), (1, 1), (1, -1))])
    for a, b in zip(rings, rings[1:]):
        for k in range(4):
            bm.faces.new((a[k], a[(k + 1) % 4], b[(k + 1) % 4], b[k]))
    bm.faces.new(tuple(reversed(rings[0])))
    bm.faces.new(tuple(rings[-1]))


def make_texture(name, colours):
    """A small image made here (a checker of two colours under a band of a third), packed into
    the .blend and so into the .glb."""
    image = bpy.data.images.new(name, TEXTURE_SIZE, TEXTURE_SIZE, alpha=False)
    pixels = []
    for y in range(TEXTURE_SIZE):
        for x in range(TEXTURE_SIZE):
            index = 2 if y < 4 else (x // 8 + y // 8) % 2
            pixels.extend(colours[index])
    image.pixels = pixels
    image.pack()
    return image


def make_material(name, colour, texture):
    material = bpy.data.materials.new(name)
    material.diffuse_color = colour
    material.use_nodes = True
    shader = material.node_tree.nodes["Principled BSDF"]
    shader.inputs["Base Color"].default_value = colour
    if texture:
        colours = {"cloth_pattern": [(0.1, 0.3, 0.85, 1), (0.9, 0.85, 0.2, 1), (0.8, 0.1, 0.1, 1)]}
        colours = colours[texture]
        node = material.node_tree.nodes.new("ShaderNodeTexImage")
        node.image = make_texture(texture, colours)
        node.interpolation = "Closest"
        material.node_tree.links.new(node.outputs["Color"], shader.inputs["Base Color"])
    return material


def box_uvs(mesh):
    """Each face mapped by the plane it faces most, two repeats a metre."""
    layer = mesh.uv_layers.new(name="UVMap")
    for polygon in mesh.polygons:
        n = polygon.normal
        axis = max(range(3), key=lambda i: abs(n[i]))
        a, b = [i for i in range(3) if i != axis]
        for loop in polygon.loop_indices:
            co = mesh.vertices[mesh.loops[loop].vertex_index].co
            layer.data[loop].uv = (2 * co[a] + 0.5, 2 * co[b] + 0.5)


def make_mesh(scene, armature):
    bm = bmesh.new()
    material_names = list(MATERIALS)
    for centre, size, segments, material in BOXES:
        before = len(bm.faces)
        box(bm, centre, size, segments)
        bm.faces.ensure_lookup_table()
        for face in list(bm.faces)[before:]:
            face.material_index = material_names.index(material)
    before = len(bm.faces)
    tail_tube(bm)
    bm.faces.ensure_lookup_table()
    for face in list(bm.faces)[before:]:
        face.material_index = material_names.index("tail")
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    mesh = bpy.data.meshes.new("body")
    bm.to_mesh(mesh)
    bm.free()
    for name, (colour, texture) in MATERIALS.items():
        mesh.materials.append(make_material(name, colour, texture))
    for polygon in mesh.polygons:
        polygon.use_smooth = False
    box_uvs(mesh)
    mesh.update()

    body = bpy.data.objects.new("body", mesh)
    scene.collection.objects.link(body)
    # The usual way: select the mesh, then the armature, and parent with automatic weights;
    # then at most four bones a vertex, the weights of each vertex summing to 1.
    bpy.ops.object.select_all(action="DESELECT")
    body.select_set(True)
    armature.select_set(True)
    bpy.context.view_layer.objects.active = armature
    bpy.ops.object.parent_set(type="ARMATURE_AUTO")
    bpy.ops.object.select_all(action="DESELECT")
    body.select_set(True)
    bpy.context.view_layer.objects.active = body
    bpy.ops.object.vertex_group_limit_total(group_select_mode="ALL", limit=4)
    bpy.ops.object.vertex_group_normalize_all(group_select_mode="ALL", lock_active=False)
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
    if "turn" in pose:
        base.rotation_quaternion = Quaternion((0, 0, 1), math.radians(pose["turn"]))
        base.keyframe_insert("rotation_quaternion", frame=frame)


def sway(frames, degrees, phase):
    """The tail chain's sway: each bone a share of the bend, a little later than the one before."""
    for k, name in enumerate(TAIL_CHAIN):
        frames[name] = ((0, 0, 1), degrees * math.sin(phase - 0.6 * k) / len(TAIL_CHAIN) * 1.5)


def gait(length, swing, lean, lift, tail):
    """A walking or running cycle of `length` frames: legs and arms swing opposite each other,
    the body rises at each step and the tail sways across."""
    frames = {}
    for frame in range(0, length + 1, length // 8):
        phase = 2 * math.pi * frame / length
        s = math.sin(phase)
        pose = {
            "leg.l": ((1, 0, 0), swing * s),
            "leg.r": ((1, 0, 0), -swing * s),
            "arm.l": ((1, 0, 0), -0.7 * swing * s),
            "arm.r": ((1, 0, 0), 0.7 * swing * s),
            "foot.l": ((1, 0, 0), max(0.0, -0.5 * swing * s)),
            "foot.r": ((1, 0, 0), max(0.0, 0.5 * swing * s)),
            "spine": ((1, 0, 0), lean),
            "head": ((1, 0, 0), -0.5 * lean),
            "lift": (0, 0, lift * abs(math.sin(phase))),
        }
        sway(pose, tail, phase)
        frames[frame] = pose
    return frames


def idle(length):
    frames = {}
    for frame in range(0, length + 1, length // 4):
        phase = 2 * math.pi * frame / length
        s = math.sin(phase)
        pose = {
            "spine": ((1, 0, 0), 2 * s),
            "head": ((0, 1, 0), 6 * s),
            "arm.l": ((0, 1, 0), 3 * s),
            "arm.r": ((0, 1, 0), -3 * s),
        }
        sway(pose, 12, phase)
        frames[frame] = pose
    return frames


def spin(length):
    """One whole turn about the vertical with the arms out, played once."""
    frames = {}
    for frame in range(0, length + 1, length // 6):
        t = frame / length
        pose = {
            "arm.l": ((0, 1, 0), 70 * math.sin(math.pi * t)),
            "arm.r": ((0, 1, 0), -70 * math.sin(math.pi * t)),
            "turn": 360 * t,
            "lift": (0, 0, 0.1 * math.sin(math.pi * t)),
        }
        sway(pose, -30 * math.sin(math.pi * t), 0)
        frames[frame] = pose
    return frames


def make_actions(armature):
    cycles = {
        "idle": idle(60),
        "walk": gait(40, swing=28, lean=4, lift=0.03, tail=15),
        "run": gait(24, swing=48, lean=16, lift=0.07, tail=28),
        "spin": spin(36),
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
        export_texcoords=True,
        export_normals=True,
        export_colors=False,
        export_materials="EXPORT",
        export_image_format="AUTO",
        export_skins=True,
        export_all_influences=False,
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
