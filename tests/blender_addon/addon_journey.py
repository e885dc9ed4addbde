"""A maker's journey through the add-on, in Blender without its window:

    scripts/blender-run tests/blender_addon/addon_journey.py -- --zip ZIP --qvkit QVKIT
        --showcase SHOWCASE --work DIR

Installs the add-on from its zip into the private user folders that run_journey.sh gives
Blender, imports the sample through it, builds a small rigged character, sets its slots and its
actions' table settings through the add-on's properties, exports it, checks it and shows it,
and breaks it. Every folder the add-on writes is judged by running qvkit itself.
"""

import argparse
import hashlib
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import types

import bpy
from mathutils import Quaternion, Vector

ADDON = "tovik"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"addon_journey: FAIL: {message}", flush=True)
    return condition


def step(message):
    print(f"addon_journey: {message}", flush=True)


def raised(operator, **arguments):
    """The message of the error the operator reports, or None when it reports none."""
    try:
        operator(**arguments)
    except RuntimeError as error:
        return str(error)
    return None


def qvkit_check(options, folder):
    done = subprocess.run([options.qvkit, "check", folder, "--json", "--strict"],
                          capture_output=True, text=True)
    return done.returncode, json.loads(done.stdout)


def leftovers():
    folder = tempfile.gettempdir()
    return [name for name in os.listdir(folder) if name.startswith("tovik-")]


def folder_digest(folder):
    digest = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                digest[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return digest


def filled(report):
    """Entry number -> its playback values, for the entries the standard list fills."""
    return {index: (entry["property"], entry["nextAnimation"], entry["transitionSpeed"],
                    entry["animationSpeed"])
            for index, entry in enumerate(report["tables"]["standard"])
            if entry["source"] == "section"}


def clear_data():
    for collection in (bpy.data.objects, bpy.data.meshes, bpy.data.armatures, bpy.data.actions,
                       bpy.data.materials):
        for item in list(collection):
            collection.remove(item)
    for key in list(bpy.context.scene.keys()):
        del bpy.context.scene[key]


# A figure whose bone names no default rule of the import reads as a slot, so every slot it
# ends up with came through the add-on's properties. name: (head, tail, parent)
BONES = {
    "core": ((0, 0, 0.9), (0, 0, 1.05), None),
    "upper": ((0, 0, 1.05), (0, 0, 1.45), "core"),
    "skull": ((0, 0, 1.5), (0, 0, 1.8), "upper"),
    "grip.left": ((0.25, 0, 1.1), (0.25, 0, 0.9), "upper"),
    "grip.right": ((-0.25, 0, 1.1), (-0.25, 0, 0.9), "upper"),
    "leg": ((0, 0, 0.9), (0, 0, 0.1), "core"),
}
SLOTS = {"core": {"3"}, "upper": {"2"}, "skull": {"419"}, "grip.left": {"11"},
         "grip.right": {"12"}}
# action: (entry, property, nextAnimation, transitionSpeed, animationSpeed); "jump" is left to
# the import's defaults.
ACTIONS = {"idle": (0, 4, 0, 0.5, 1.0), "strut": (7, 1, 0, 0.125, 2.0)}


def build_figure(scene):
    data = bpy.data.armatures.new("figure")
    figure = bpy.data.objects.new("figure", data)
    scene.collection.objects.link(figure)
    bpy.context.view_layer.objects.active = figure
    bpy.ops.object.mode_set(mode="EDIT")
    for name, (head, tail, parent) in BONES.items():
        bone = data.edit_bones.new(name)
        bone.head, bone.tail, bone.roll = head, tail, 0
        if parent:
            bone.parent = data.edit_bones[parent]
    bpy.ops.object.mode_set(mode="OBJECT")

    vertices, faces, groups = [], [], []
    for name, (head, tail, _) in BONES.items():
        centre = (Vector(head) + Vector(tail)) / 2
        half = Vector((0.06, 0.06, abs(tail[2] - head[2]) / 2 or 0.06))
        base = len(vertices)
        vertices += [tuple(centre + Vector((sx * half.x, sy * half.y, sz * half.z)))
                     for sz in (-1, 1) for sy in (-1, 1) for sx in (-1, 1)]
        faces += [tuple(base + i for i in face) for face in
                  ((0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2),
                   (1, 3, 7, 5))]
        groups.append((name, range(base, base + 8)))
    mesh = bpy.data.meshes.new("body")
    mesh.from_pydata(vertices, [], faces)
    body = bpy.data.objects.new("body", mesh)
    scene.collection.objects.link(body)
    body.modifiers.new("skin", "ARMATURE").object = figure
    for name, members in groups:
        body.vertex_groups.new(name=name).add(list(members), 1.0, "REPLACE")

    figure.animation_data_create()
    for name, swing in (("idle", 5), ("strut", 30), ("jump", 15)):
        action = bpy.data.actions.new(name)
        action.use_fake_user = True
        figure.animation_data.action = action
        for frame in (0, 10, 20, 30, 40):
            for bone_name in BONES:
                pose_bone = figure.pose.bones[bone_name]
                pose_bone.rotation_mode = "QUATERNION"
                degrees = swing * math.sin(2 * math.pi * frame / 40) if bone_name != "core" else 0
                pose_bone.rotation_quaternion = Quaternion(Vector((1, 0, 0)),
                                                           math.radians(degrees))
                pose_bone.keyframe_insert("rotation_quaternion", frame=frame)
        track = figure.animation_data.nla_tracks.new()
        track.name = name
        track.strips.new(name, 0, action)
        track.mute = True
    figure.animation_data.action = None
    return figure


ICONS = set(bpy.types.UILayout.bl_rna.functions["label"].parameters["icon"].enum_items.keys())


class Layout:
    """Stands in for a panel's layout (headless Blender draws none) and judges each call: every
    property, operator, list and icon a panel names must exist."""

    def __init__(self, labels):
        self.labels = labels

    def _icon(self, icon):
        check(icon in ICONS, f"a panel draws the unknown icon {icon!r}")

    def row(self, **_):
        return Layout(self.labels)

    column = box = row

    def label(self, text="", icon="NONE"):
        self._icon(icon)
        self.labels.append(text)

    def prop(self, owner, name, **arguments):
        self._icon(arguments.get("icon", "NONE"))
        check(name in owner.bl_rna.properties, f"a panel draws {owner!r}.{name}, which is none")

    def operator(self, idname, icon="NONE", **_):
        self._icon(icon)
        module, name = idname.split(".")
        try:
            properties = getattr(getattr(bpy.ops, module), name).get_rna_type().properties
        except (AttributeError, KeyError):
            check(False, f"a panel draws the unknown operator {idname}")
            return types.SimpleNamespace()
        return OperatorButton(idname, properties)

    def template_list(self, list_type, list_id, data, name, active_data, active_name, **_):
        check(hasattr(bpy.types, list_type), f"a panel draws the unknown list {list_type}")
        check(name in data.bl_rna.properties and active_name in active_data.bl_rna.properties,
              f"a panel lists {name} with {active_name}, which are not both properties")
        for index, item in enumerate(getattr(data, name)):
            ui_list = getattr(bpy.types, list_type)
            ui_list.draw_item(ui_list, bpy.context, Layout(self.labels), data, item, 0,
                              active_data, active_name, index)


class OperatorButton:
    def __init__(self, idname, properties):
        object.__setattr__(self, "idname", idname)
        object.__setattr__(self, "properties", properties)

    def __setattr__(self, name, value):
        check(name in self.properties, f"a panel sets {self.idname}.{name}, which is none")


def draw_panels(figure, bone):
    """Draws the add-on's panels for the figure and one of its bones; returns their labels."""
    labels = []
    context = types.SimpleNamespace(
        object=figure, bone=bone, edit_bone=None, armature=figure.data, scene=bpy.context.scene,
        window_manager=bpy.context.window_manager, mode="OBJECT")
    for panel in ("TOVIK_PT_object", "TOVIK_PT_bone", "TOVIK_PT_character"):
        cls = getattr(bpy.types, panel)
        check(cls.poll(context), f"{panel} does not show for an armature and its bone")
        cls.draw(types.SimpleNamespace(layout=Layout(labels)), context)
    return labels


class Manager:
    """The window manager, with the timer and the modal handler that headless Blender lacks
    recorded instead."""

    def __init__(self):
        self.timers, self.handlers = [], []

    def __getattr__(self, name):
        return getattr(bpy.context.window_manager, name)

    def event_timer_add(self, step, window=None):
        self.timers.append(object())
        return self.timers[-1]

    def event_timer_remove(self, timer):
        self.timers.remove(timer)

    def modal_handler_add(self, operator):
        self.handlers.append(operator)


class Context:
    def __init__(self, manager):
        self.window, self.window_manager = None, manager

    def __getattr__(self, name):
        return getattr(bpy.context, name)


def show_from_a_button(action, stop):
    """Runs Show as a button does (invoke, then modal on timer events, or Esc when `stop`), on a
    stand-in of the operator. Returns (what modal returned, the reports, timers left)."""
    cls = bpy.types.TOVIK_OT_show
    reports = []
    operator = types.SimpleNamespace(folder="", action=action, brief=False, open_picture=False,
                                     report=lambda kind, text: reports.append((kind, text)))
    for name in ("_start", "_finish", "folder_path", "invoke", "modal"):
        setattr(operator, name, types.MethodType(getattr(cls, name), operator))
    manager = Manager()
    context = Context(manager)
    if operator.invoke(context, None) != {"RUNNING_MODAL"} or manager.handlers != [operator]:
        return None, reports, manager.timers
    if stop:
        return operator.modal(context, types.SimpleNamespace(type="ESC")), reports, manager.timers
    check(operator.modal(context, types.SimpleNamespace(type="MOUSEMOVE")) == {"PASS_THROUGH"},
          "Show's modal takes an event that is not its timer")
    while (result := operator.modal(context, types.SimpleNamespace(type="TIMER"))) == \
            {"PASS_THROUGH"}:
        time.sleep(0.1)  # showcase runs meanwhile
    return result, reports, manager.timers


def plain_export(path):
    """What a maker without the add-on does: Blender's glTF exporter with custom properties."""
    import numpy
    if "bool" not in vars(numpy):  # Debian's numpy lacks what Blender 3.4's glTF add-on uses
        numpy.bool = numpy.bool_
    bpy.ops.export_scene.gltf(
        filepath=path, export_format="GLB", export_extras=True, export_apply=True,
        export_yup=True, export_texcoords=True, export_normals=True, export_colors=False,
        export_materials="EXPORT", export_skins=True, export_animations=True,
        export_frame_range=False, export_force_sampling=True, export_nla_strips=True,
        export_anim_single_armature=True, export_cameras=False, export_lights=False)


def journey(options):
    work = options.work
    session = bpy.context.window_manager

    step("installing the add-on from its zip")
    bpy.ops.preferences.addon_install(filepath=options.zip)
    bpy.ops.preferences.addon_enable(module=ADDON)
    if not check(ADDON in bpy.context.preferences.addons, "the add-on is not enabled"):
        return
    installed = os.path.join(bpy.utils.user_resource("SCRIPTS"), "addons", ADDON)
    check(os.path.isfile(os.path.join(installed, "__init__.py")) and
          installed.startswith(work), f"the add-on is not installed below {work}: {installed}")
    prefs = bpy.context.preferences.addons[ADDON].preferences
    programs = os.path.join(work, "programs")
    os.makedirs(programs)
    os.symlink(options.qvkit, os.path.join(programs, "qvkit"))
    os.symlink(options.showcase, os.path.join(programs, "showcase"))

    sample = os.path.join(work, "sample")
    subprocess.run([options.qvkit, "sample", sample], check=True, capture_output=True)
    _, sample_report = qvkit_check(options, sample)

    step("no qvkit where the add-on looks")
    prefs.programs_folder = os.path.join(work, "empty")
    message = raised(bpy.ops.import_scene.tovik_folder, directory=sample)
    check(message is not None and "qvkit was not found" in message and "preferences" in message,
          f"a missing qvkit is not told as such: {message!r}")
    prefs.programs_folder = programs

    step("importing the sample")
    message = raised(bpy.ops.import_scene.tovik_folder, directory=sample)
    check(message is None, f"the sample's import reported an error: {message}")
    check(not leftovers(), f"the import left {leftovers()} in the temporary folder")
    entries = {}
    for action in bpy.data.actions:
        if action.tovik_settings:
            entries[action.tovik_entry] = (action.tovik_property, action.tovik_next_animation,
                                           action.tovik_transition_speed,
                                           action.tovik_animation_speed)
    check(entries == filled(sample_report),
          f"the imported actions' table settings {entries} are not the sample's "
          f"{filled(sample_report)}")
    # A skinned character's nodes come in as the bones of an armature.
    slots = {}
    for obj in bpy.data.objects:
        for number in obj.tovik_slots:
            slots[number] = obj.name
        if obj.type == "ARMATURE":
            for bone in obj.data.bones:
                for number in bone.tovik_slots:
                    slots[number] = bone.name
    check(set(slots) == set(sample_report["slots"]),
          f"the imported nodes hold slots {sorted(slots)}, the sample {sorted(sample_report['slots'])}")
    check("tovik_animations" not in bpy.context.scene,
          "the scene still holds the table after it was moved onto the actions")

    # The sample came into Blender's default scene: its cube is exported with it, and told as
    # a model the plug-in never draws, which the maker then deletes.
    step("exporting the imported sample with the default scene's cube beside it")
    check("Cube" in bpy.data.objects, "Blender's default scene holds no Cube")
    with_cube = os.path.join(work, "sample-with-cube")
    message = raised(bpy.ops.export_scene.tovik_folder, filepath=with_cube)
    check(message is None, f"the export beside the cube reported an error: {message}")
    told = [(f.severity, f.code) for f in session.tovik_findings
            if "Cube" in f.message or "Cube" in f.place]
    status, report = qvkit_check(options, with_cube)
    flagged = {(d["code"], d["file"]) for d in report["diagnostics"] if d["severity"] != "note"}
    check(told == [("warning", "tree-not-drawn")] and status != 0 and
          flagged == {("model-not-drawn", "system/tovikmdl/Cube.qv2mdl")},
          f"the stray cube: the add-on's findings {told}, check status {status}, {flagged}")
    bpy.data.objects.remove(bpy.data.objects["Cube"])

    step("exporting the imported sample again")
    again = os.path.join(work, "sample-again")
    message = raised(bpy.ops.export_scene.tovik_folder, filepath=again)
    check(message is None, f"the sample's export reported an error: {message}")
    status, report = qvkit_check(options, again)
    check(status == 0 and filled(report) == filled(sample_report) and
          set(report["slots"]) == set(sample_report["slots"]),
          f"the sample exported again: check status {status}, entries {filled(report)}, "
          f"slots {sorted(report['slots'])}")

    step("importing a folder whose walk two entries play, and exporting it again")
    clear_data()
    twice = os.path.join(work, "sample-twice")
    shutil.copytree(sample, twice)
    with open(os.path.join(twice, "system", "tovikmtn", "Animation List.ini"), "a",
              encoding="latin-1", newline="") as f:
        f.write("[20]\r\nAnimation=walk\r\nModel=0\r\nProperty=1\r\nNextAnimation=2\r\n"
                "TransitionSpeed=0.5\r\nAnimationSpeed=2\r\n")
    _, twice_report = qvkit_check(options, twice)
    message = raised(bpy.ops.import_scene.tovik_folder, directory=twice)
    check(message is None, f"the import of a motion of two entries reported an error: {message}")
    walks = [action.name for action in bpy.data.actions if "walk" in action.name]
    entries = {}
    for action in bpy.data.actions:
        for item in action.get("entries", []):
            entries[int(item["entry"])] = (item["property"], item["nextAnimation"],
                                           item["transitionSpeed"], item["animationSpeed"])
        if "entries" not in action and action.tovik_settings:
            entries[action.tovik_entry] = (action.tovik_property, action.tovik_next_animation,
                                           action.tovik_transition_speed,
                                           action.tovik_animation_speed)
    check(len(walks) == 1 and entries == filled(twice_report),
          f"the walk of entries 1 and 20 came in as the actions {walks}, the table settings "
          f"{entries}, not one action of the folder's {filled(twice_report)}")
    armature = next((o for o in bpy.data.objects if o.type == "ARMATURE"), None)
    if walks and armature is not None:
        session.tovik_action_index = list(bpy.data.actions).index(bpy.data.actions[walks[0]])
        labels = draw_panels(armature, armature.data.bones[0])
        listed = labels[labels.index("Played by several entries (custom property entries):") + 1:] \
            if "Played by several entries (custom property entries):" in labels else []
        shown = [text.split(":")[0].strip() for text in listed if text.startswith("    entry ")]
        check(shown == ["entry 1", "entry 20"],
              f"the character panel shows the walk's entries as {shown}: {labels}")
    twice_again = os.path.join(work, "sample-twice-again")
    message = raised(bpy.ops.export_scene.tovik_folder, filepath=twice_again)
    check(message is None, f"the export of a motion of two entries reported an error: {message}")
    status, report = qvkit_check(options, twice_again)
    check(status == 0 and filled(report) == filled(twice_report),
          f"a motion of two entries exported again: check status {status}, entries "
          f"{filled(report)}, not {filled(twice_report)}")

    step("building a rigged figure and setting it up through the add-on's properties")
    clear_data()
    scene = bpy.context.scene
    figure = build_figure(scene)
    figure.tovik_slots = {"0"}
    for name, slots in SLOTS.items():
        figure.data.bones[name].tovik_slots = slots
    figure.data.bones["core"].tovik_label = "tovik_hips"
    for name, (entry, prop, next_animation, transition, speed) in ACTIONS.items():
        action = bpy.data.actions[name]
        action.tovik_settings = True
        action.tovik_entry = entry
        action.tovik_property = prop
        action.tovik_next_animation = next_animation
        action.tovik_transition_speed = transition
        action.tovik_animation_speed = speed
    # The add-on's properties are the custom properties the import reads, nothing else.
    check(figure.data.bones["core"].get("tovik_slot") == 3 and figure.get("tovik_slot") == 0,
          "the slots are not the custom property tovik_slot")
    strut = bpy.data.actions["strut"]
    check({key: strut[key] for key in strut.keys()} ==
          {"entry": 7, "property": 1, "nextAnimation": 0, "transitionSpeed": 0.125,
           "animationSpeed": 2.0},
          f"the action's custom properties are {dict(strut.items())}")
    figure.data.bones["grip.left"].tovik_slots = {"11", "13"}
    check(list(figure.data.bones["grip.left"]["tovik_slot"]) == [11, 13],
          "two slots of one bone are not a list")
    figure.data.bones["grip.left"].tovik_slots = {"11"}
    labels = draw_panels(figure, figure.data.bones["core"])
    check(any(text.startswith("3 Hips: ") for text in labels) and
          any(text.startswith("0 Body: ") for text in labels),
          f"the slot panels do not say what the figure's slot 0 and core's slot 3 do: {labels}")
    missing = labels[labels.index("Slots no object or bone claims:") + 1:][:7]
    check([text.split()[0] for text in missing] == ["13", "14", "15", "16", "21", "23", "26"],
          f"the character panel's missing slots: {missing}")

    step("exporting the figure")
    folder = os.path.join(work, "figure")
    message = raised(bpy.ops.export_scene.tovik_folder, filepath=folder)
    check(message is None, f"the figure's export reported an error: {message}")
    check(not leftovers(), f"the export left {leftovers()} in the temporary folder")
    check(session.tovik_folder == folder, f"the last folder is {session.tovik_folder!r}")
    status, report = qvkit_check(options, folder)
    check(status == 0, f"qvkit check --strict on the export: status {status}, "
                       f"{[d['message'] for d in report['diagnostics']]}")
    labels = {number: (given or {}).get("label") for number, given in report["slots"].items()}
    # The import hands a lean slot to a fixed node below the bone, named after it.
    expected = {"0": ("figure",), "3": ("tovik_hips",), "2": ("upper", "upper_lean"),
                "419": ("skull", "skull_lean"), "11": ("grip.left",), "12": ("grip.right",)}
    check(set(labels) == set(expected) and
          all(labels[n] in names for n, names in expected.items()),
          f"the export's slots {labels}, expected {expected}")
    # What the panel shows for an action without settings is what the import gave it.
    jump = bpy.data.actions["jump"]
    table = {values[0]: values[1:] for values in ACTIONS.values()}
    table[jump.tovik_entry] = (jump.tovik_property, jump.tovik_next_animation,
                               jump.tovik_transition_speed, jump.tovik_animation_speed)
    check(not jump.tovik_settings and not jump.keys() and filled(report) == table,
          f"the export's table {filled(report)}, expected {table}")

    step("the same figure exported without the add-on")
    bpy.ops.preferences.addon_disable(module=ADDON)
    plain = os.path.join(work, "plain")
    plain_export(plain + ".glb")
    subprocess.run([options.qvkit, "import", plain + ".glb", plain], check=True,
                   capture_output=True)
    bpy.ops.preferences.addon_enable(module=ADDON)
    # Disabling an add-on drops its preferences.
    bpy.context.preferences.addons[ADDON].preferences.programs_folder = programs
    check(folder_digest(plain) == folder_digest(folder),
          "the figure exported without the add-on imports to another folder")

    labels = draw_panels(figure, figure.data.bones["skull"])
    check(any(text.startswith("Findings of qvkit import") for text in labels),
          f"the character panel shows no findings after the export: {labels}")

    step("findings that name a bone select it")
    with_bone = [f for f in session.tovik_findings if f.bone_name]
    if check(with_bone, f"no finding of the export names a bone: "
                        f"{[f.message for f in session.tovik_findings]}"):
        index = list(session.tovik_findings).index(with_bone[0])
        session.tovik_finding_index = index
        check(figure.data.bones.active and figure.data.bones.active.name ==
              with_bone[0].bone_name and bpy.context.view_layer.objects.active == figure,
              f"clicking \"{with_bone[0].message}\" did not select {with_bone[0].bone_name}")

    step("a folder that holds files is replaced only when asked")
    message = raised(bpy.ops.export_scene.tovik_folder, filepath=folder)
    check(message is not None and "[folder-not-empty]" in message and "already holds" in message
          and 'Tick "Replace a Folder That Holds Files"' in message,
          f"an export over a folder did not report qvkit's refusal: {message!r}")
    check(not os.path.exists(folder + ".backup"), "the refused export made a backup")
    message = raised(bpy.ops.export_scene.tovik_folder, filepath=folder, replace=True)
    check(message is None and os.path.isdir(folder + ".backup"),
          f"the export with replace: {message!r}, backup {os.path.isdir(folder + '.backup')}")

    step("check and show")
    message = raised(bpy.ops.tovik.check)
    check(message is None and session.tovik_findings_of == "qvkit check" and
          not [f for f in session.tovik_findings if f.severity != "note"],
          f"the check of a clean folder: {message!r}, "
          f"{[f.message for f in session.tovik_findings]}")
    for action, picture in (("strut", folder + "-7.gif"), ("", folder + ".gif")):
        message = raised(bpy.ops.tovik.show, action=action, brief=True)
        check(message is None and os.path.isfile(picture),
              f"show of \"{action}\": {message!r}, {picture} written: {os.path.isfile(picture)}")
        if os.path.isfile(picture):
            with open(picture, "rb") as f:
                check(f.read(6) == b"GIF89a", f"{picture} is no GIF")

    step("show from a button: beside Blender, and stopped by Esc")
    picture = folder + "-7.gif"
    os.remove(picture)
    result, reports, timers = show_from_a_button("strut", stop=True)
    check(result == {"CANCELLED"} and not timers and not os.path.exists(picture) and
          ({"WARNING"}, "showcase stopped") in reports,
          f"Esc on Show: {result}, timers left {timers}, reports {reports}, "
          f"picture written {os.path.exists(picture)}")
    result, reports, timers = show_from_a_button("strut", stop=False)
    check(result == {"FINISHED"} and not timers and os.path.isfile(picture),
          f"Show from a button: {result}, timers left {timers}, reports {reports}")

    step("a folder without slot 0")
    ini = os.path.join(folder, "system", "tovikmdl", "tovikmdl.ini")
    with open(ini, "rb") as f:
        lines = f.read().split(b"\r\n")
    with open(ini, "wb") as f:
        f.write(b"\r\n".join(line for line in lines if not line.startswith(b"0=")))
    _, broken = qvkit_check(options, folder)
    errors = [d for d in broken["diagnostics"] if d["severity"] == "error"]
    message = raised(bpy.ops.tovik.check)
    check(errors and message is not None and all(e["message"] in message for e in errors),
          f"the check without slot 0 reported {message!r}; qvkit's errors: "
          f"{[e['message'] for e in errors]}")
    shown = {(f.severity, f.code) for f in session.tovik_findings}
    check(all(("error", e["code"]) in shown for e in errors),
          f"the findings list {shown} lacks qvkit's errors")
    check(not leftovers(), f"{leftovers()} left in the temporary folder")


def main():
    parser = argparse.ArgumentParser(prog="addon_journey.py")
    for name in ("--zip", "--qvkit", "--showcase", "--work"):
        parser.add_argument(name, required=True)
    options = parser.parse_args(sys.argv[sys.argv.index("--") + 1:])
    for name in ("zip", "qvkit", "showcase", "work"):
        setattr(options, name, os.path.realpath(getattr(options, name)))
    journey(options)
    if failures:
        print(f"addon_journey: {len(failures)} failure(s)", file=sys.stderr)
        sys.exit(1)
    print("addon_journey: passed")


main()
