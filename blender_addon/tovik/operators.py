"""The operators: export to a plug-in folder and import one (both through Blender's own glTF
add-on and qvkit), check the folder, show it, and select what a finding names.

Every run of a program goes through programs.py; its failure becomes a Blender error with the
program's own words. Temporary files live in one folder per run, removed whatever happens.
"""

import json
import os
import platform
import subprocess
import tempfile

import bpy

from . import character, programs

HOST_FPS = 60  # the host's tick rate: a motion frame a tick

# What the import needs of Blender's glTF exporter: extras (the slots and the table), modifiers
# applied, skins and every action as an animation of its own, sampled. Options that a Blender
# version lacks are left out (checked against the operator's own properties).
EXPORT_OPTIONS = {
    "export_format": "GLB",
    "export_extras": True,
    "export_apply": True,
    "export_yup": True,
    "export_texcoords": True,
    "export_normals": True,
    "export_colors": False,
    "export_materials": "EXPORT",
    "export_skins": True,
    "export_animations": True,
    "export_frame_range": False,
    "export_force_sampling": True,
    "export_nla_strips": True,
    "export_animation_mode": "ACTIONS",
    "export_anim_single_armature": True,
    "export_cameras": False,
    "export_lights": False,
}
IMPORT_OPTIONS = {
    "merge_vertices": False,
    "import_shading": "NORMALS",
    "guess_original_bind_pose": True,
    "bone_heuristic": "BLENDER",
}
SCENE_ANIMATIONS_KEY = "tovik_animations"


def _numpy_fix():
    # Debian's numpy no longer has numpy.bool, which the glTF add-on of Blender 3.4 still uses.
    import numpy
    if "bool" not in vars(numpy):  # hasattr would warn through numpy's module __getattr__
        numpy.bool = numpy.bool_


def _supported(operator, options):
    known = operator.get_rna_type().properties.keys()
    return {key: value for key, value in options.items() if key in known}


def _preferences(context):
    addon = context.preferences.addons.get(__package__)
    return addon.preferences if addon else None


def program_folders(context):
    prefs = _preferences(context)
    folder = bpy.path.abspath(prefs.programs_folder) if prefs and prefs.programs_folder else ""
    return [folder, os.path.dirname(os.path.abspath(__file__))]


def find(context, name):
    return programs.find_program(name, program_folders(context))


def _session(context):
    return context.window_manager


def store_findings(context, findings, what):
    """Puts findings into the panel's list, each with the object or bone its message names."""
    session = _session(context)
    session.tovik_findings.clear()
    session.tovik_findings_of = what
    for finding in findings:
        item = session.tovik_findings.add()
        item.severity = finding.severity
        item.code = finding.code
        item.message = finding.message
        item.place = (finding.file or "") + (f":{finding.line}" if finding.line else "")
        for name in programs.quoted_names(finding.message):
            target = _node_named(name)
            if target:
                item.object_name, item.bone_name = target
                break
    session["tovik_finding_index"] = -1  # no selection without a click


def _node_named(name):
    """(object, bone) of the glTF node of that name: objects and bones export under their own
    names."""
    if name in bpy.data.objects:
        return name, ""
    for obj in bpy.data.objects:
        if obj.type == "ARMATURE" and name in obj.data.bones:
            return obj.name, name
    return None


def select_target(context, finding):
    obj = bpy.data.objects.get(finding.object_name) if finding.object_name else None
    if obj is None or obj.name not in context.view_layer.objects:
        return False
    if context.mode == "OBJECT":
        for other in context.view_layer.objects:
            other.select_set(False)
    obj.select_set(True)
    context.view_layer.objects.active = obj
    bone = obj.data.bones.get(finding.bone_name) if obj.type == "ARMATURE" else None
    if bone is not None:
        for other in obj.data.bones:
            other.select = False
        bone.select = True
        obj.data.bones.active = bone
    return True


def _report_findings(operator, findings):
    """Errors and warnings to the report bar; notes only to the panel's list."""
    for finding in findings:
        if finding.severity in ("warning", "error"):
            operator.report({"ERROR" if finding.severity == "error" else "WARNING"},
                            finding.text())


def claimed_slots(scene):
    claimed = set()
    for obj in scene.objects:
        claimed.update(character.slots_of(obj.get(character.SLOT_KEY)))
        if obj.type == "ARMATURE":
            for bone in obj.data.bones:
                claimed.update(character.slots_of(bone.get(character.SLOT_KEY)))
    return claimed


def _folder_of(path):
    path = bpy.path.abspath(path)
    return os.path.normpath(path) if path else ""


def _entry_of(context, action):
    listed = character.listed_entries(action)
    if listed and character.ENTRY_KEY in listed[0]:
        return int(listed[0][character.ENTRY_KEY])
    entries = json.loads(_session(context).tovik_last_entries or "{}")
    return entries.get(action.name)


class TOVIK_OT_export(bpy.types.Operator):
    """Export the scene as a plug-in folder for the tovik plug-in, through glTF and qvkit"""
    bl_idname = "export_scene.tovik_folder"
    bl_label = "Export Plug-in Folder"
    bl_options = {"REGISTER"}

    filepath: bpy.props.StringProperty(
        name="Folder", subtype="FILE_PATH",
        description="The plug-in folder to write (it will hold system/)")
    filter_folder: bpy.props.BoolProperty(default=True, options={"HIDDEN"})
    use_selection: bpy.props.BoolProperty(
        name="Selected Only", default=False, description="Export the selected objects only")
    replace: bpy.props.BoolProperty(
        name="Replace a Folder That Holds Files", default=False,
        description="Replace the folder when it already holds files; qvkit keeps the old one "
                    "whole as a backup beside it")
    scale: bpy.props.FloatProperty(
        name="Scale", default=0.0, min=0.0,
        description="Lengths times this; 0: qvkit fits the figure to the sample's height")

    @classmethod
    def poll(cls, context):
        return len(context.scene.objects) > 0

    def invoke(self, context, event):
        if not self.filepath:
            last = _session(context).tovik_folder
            blend = bpy.path.display_name_from_filepath(bpy.data.filepath) or "character"
            self.filepath = last or os.path.join(os.path.dirname(bpy.data.filepath) or
                                                 os.path.expanduser("~"), blend)
        context.window_manager.fileselect_add(self)
        return {"RUNNING_MODAL"}

    def execute(self, context):
        folder = _folder_of(self.filepath)
        if not folder:
            self.report({"ERROR"}, "Export: no folder given")
            return {"CANCELLED"}
        try:
            qvkit = find(context, "qvkit")
        except programs.ProgramError as failure:
            self.report({"ERROR"}, str(failure))
            return {"CANCELLED"}
        edit = context.object if context.object and context.object.mode == "EDIT" else None
        if edit:
            bpy.ops.object.mode_set(mode="OBJECT")  # edit bones' properties reach their bones
        try:
            with tempfile.TemporaryDirectory(prefix="tovik-") as temporary:
                scene = os.path.join(temporary, "character.glb")
                _numpy_fix()
                options = dict(_supported(bpy.ops.export_scene.gltf, EXPORT_OPTIONS),
                               filepath=scene, use_selection=self.use_selection)
                bpy.ops.export_scene.gltf(**options)
                arguments = ["import", scene, folder, "--json"]
                if self.replace:
                    arguments.append("--force")
                if self.scale > 0:
                    arguments += ["--scale", repr(self.scale)]
                run = programs.run(qvkit, arguments)
        except programs.ProgramError as failure:
            self.report({"ERROR"}, str(failure))
            return {"CANCELLED"}
        finally:
            if edit:
                bpy.ops.object.mode_set(mode="EDIT")
        document = run.document()
        findings = programs.findings_of(document)
        store_findings(context, findings, "qvkit import")
        if run.status != 0 or not document or not document.get("written"):
            message = programs.failure_message("qvkit import", run, findings)
            if any(f.code == "folder-not-empty" for f in findings):
                # qvkit's advice names its option; here the option is the export's own.
                message += f"\nTick \"{self.rna_type.properties['replace'].name}\" to replace it"
            self.report({"ERROR"}, message)
            return {"CANCELLED"}
        session = _session(context)
        session.tovik_folder = folder
        session.tovik_last_slots = json.dumps(document.get("slots") or {})
        first_entries = {}  # motion -> its first entry
        for a in document.get("animations") or []:
            if isinstance(a, dict) and "motion" in a and "entry" in a:
                first_entries.setdefault(a["motion"], a["entry"])
        session.tovik_last_entries = json.dumps(first_entries)
        _report_findings(self, findings)
        backup = document.get("backup")
        self.report({"INFO"}, f"Exported {len(document.get('models') or [])} model file(s) and "
                              f"{len(document.get('animations') or [])} animation(s) to {folder}"
                              + (f"; the old folder is kept as {backup}" if backup else ""))
        return {"FINISHED"}


class TOVIK_OT_import(bpy.types.Operator):
    """Import a plug-in folder of the tovik plug-in, through qvkit and glTF"""
    bl_idname = "import_scene.tovik_folder"
    bl_label = "Import Plug-in Folder"
    bl_options = {"REGISTER", "UNDO"}

    directory: bpy.props.StringProperty(
        name="Folder", subtype="DIR_PATH", description="The plug-in folder (it holds system/)")
    filter_folder: bpy.props.BoolProperty(default=True, options={"HIDDEN"})

    @classmethod
    def poll(cls, context):
        return context.scene is not None and context.mode == "OBJECT"

    def invoke(self, context, event):
        context.window_manager.fileselect_add(self)
        return {"RUNNING_MODAL"}

    def execute(self, context):
        folder = _folder_of(self.directory)
        try:
            qvkit = find(context, "qvkit")
            with tempfile.TemporaryDirectory(prefix="tovik-") as temporary:
                scene = os.path.join(temporary, "character.glb")
                run = programs.run(qvkit, ["export", folder, scene, "--json"])
                document = run.document()
                findings = programs.findings_of(document)
                store_findings(context, findings, "qvkit export")
                if run.status != 0 or not os.path.isfile(scene):
                    self.report({"ERROR"}, programs.failure_message("qvkit export", run,
                                                                    findings))
                    return {"CANCELLED"}
                # Keys at whole host frames land on whole Blender frames.
                context.scene.render.fps = HOST_FPS
                context.scene.render.fps_base = 1
                before = set(bpy.data.actions)
                _numpy_fix()
                bpy.ops.import_scene.gltf(filepath=scene,
                                          **_supported(bpy.ops.import_scene.gltf,
                                                       IMPORT_OPTIONS))
        except programs.ProgramError as failure:
            self.report({"ERROR"}, str(failure))
            return {"CANCELLED"}
        moved = _settings_onto_actions(context.scene,
                                       [a for a in bpy.data.actions if a not in before])
        _report_findings(self, findings)
        self.report({"INFO"}, f"Imported {folder}: {moved} action(s) with their table settings")
        return {"FINISHED"}


def _settings_onto_actions(scene, actions):
    """Moves the scene's "tovik_animations" (what qvkit export writes) onto the actions it
    describes, where the panel shows them; the glTF importer names an action after its
    animation, or the animation and its object. A motion that several entries play is one
    action with their list ("entries"). Returns how many actions got settings."""
    table = scene.get(SCENE_ANIMATIONS_KEY)
    if table is None:
        return 0
    table = table.to_dict() if hasattr(table, "to_dict") else dict(table)
    moved, used = 0, set()
    for action in actions:
        name = max((n for n in table if action.name == n or action.name.startswith(n + "_")),
                   key=len, default=None)
        if name is None or not isinstance(table[name], dict):
            continue
        for key in character.ACTION_KEYS + (character.ENTRIES_KEY,):
            if key in table[name]:
                action[key] = table[name][key]
        used.add(name)
        moved += 1
    left = {n: v for n, v in table.items() if n not in used}
    if left:
        scene[SCENE_ANIMATIONS_KEY] = left
    else:
        del scene[SCENE_ANIMATIONS_KEY]
    return moved


def _folder_property():
    return bpy.props.StringProperty(
        name="Folder", subtype="DIR_PATH",
        description="The plug-in folder; empty: the last exported one")


class _FolderOperator:
    @classmethod
    def poll(cls, context):
        if not _session(context).tovik_folder:
            cls.poll_message_set("Export the character first (File > Export > Plug-in Folder)")
            return False
        return True

    def folder_path(self, context):
        return _folder_of(self.folder or _session(context).tovik_folder)


class TOVIK_OT_check(_FolderOperator, bpy.types.Operator):
    """Check the plug-in folder as the plug-in loads it (qvkit check --strict)"""
    bl_idname = "tovik.check"
    bl_label = "Check"
    bl_options = {"REGISTER"}

    folder: _folder_property()

    def execute(self, context):
        folder = self.folder_path(context)
        try:
            run = programs.run(find(context, "qvkit"), ["check", folder, "--json", "--strict"])
        except programs.ProgramError as failure:
            self.report({"ERROR"}, str(failure))
            return {"CANCELLED"}
        document = run.document()
        if document is None:
            self.report({"ERROR"}, f"qvkit check: {run.message()}")
            return {"CANCELLED"}
        findings = programs.findings_of(document)
        store_findings(context, findings, "qvkit check")
        _report_findings(self, findings)
        counts = {s: sum(f.severity == s for f in findings) for s in ("error", "warning", "note")}
        summary = (f"qvkit check {folder}: {document.get('outcome')}, {counts['error']} "
                   f"error(s), {counts['warning']} warning(s), {counts['note']} note(s)")
        if document.get("error"):
            summary += f"; the start-up stopped: {document['error']}"
        self.report({"INFO"} if run.status == 0 else {"ERROR"}, summary)
        return {"FINISHED"}


class TOVIK_OT_show(_FolderOperator, bpy.types.Operator):
    """Draw the plug-in folder as an animated GIF through the real plug-in (showcase)"""
    bl_idname = "tovik.show"
    bl_label = "Show"
    bl_options = {"REGISTER"}

    folder: _folder_property()
    action: bpy.props.StringProperty(
        name="Action", description="Play this action's entry alone; empty: the whole showcase")
    brief: bpy.props.BoolProperty(
        name="Short", default=False,
        description="A short showcase, 12 frames an entry (the whole showcase only)")
    open_picture: bpy.props.BoolProperty(
        name="Open", default=True, description="Open the GIF in the system's picture viewer")

    def _start(self, context):
        """Starts showcase; None when it cannot (reported)."""
        folder = self.folder_path(context)
        arguments = [folder]
        self._picture = folder + ".gif"
        if self.action:
            action = bpy.data.actions.get(self.action)
            entry = _entry_of(context, action) if action else None
            if entry is None:
                self.report({"ERROR"}, f"Show: the action \"{self.action}\" has no table entry: "
                                       f"give it one, or export it first")
                return None
            arguments += ["--animation", str(entry)]
            self._picture = f"{folder}-{entry}.gif"
        elif self.brief:
            arguments.append("--brief")  # an entry alone is short already
        arguments += ["--out", self._picture]
        try:
            return programs.start(find(context, "showcase"), arguments, own_temporary=True)
        except programs.ProgramError as failure:
            self.report({"ERROR"}, str(failure))
            return None

    def _finish(self, run):
        if run.status != 0:
            self.report({"ERROR"}, f"showcase: {run.message()}")
            return {"CANCELLED"}
        if self.open_picture and not bpy.app.background:
            _open_file(self._picture)
        self.report({"INFO"}, f"showcase wrote {self._picture}")
        return {"FINISHED"}

    def execute(self, context):
        started = self._start(context)
        return self._finish(started.wait()) if started else {"CANCELLED"}

    # From a button, showcase runs while Blender goes on; Esc stops it.
    def invoke(self, context, event):
        self._started = self._start(context)
        if not self._started:
            return {"CANCELLED"}
        manager = context.window_manager
        self._timer = manager.event_timer_add(0.25, window=context.window)
        manager.modal_handler_add(self)
        self.report({"INFO"}, "showcase is drawing the character (Esc stops it)")
        return {"RUNNING_MODAL"}

    def modal(self, context, event):
        if event.type == "ESC":
            self._started.cancel()
            context.window_manager.event_timer_remove(self._timer)
            self.report({"WARNING"}, "showcase stopped")
            return {"CANCELLED"}
        if event.type != "TIMER":
            return {"PASS_THROUGH"}
        run = self._started.poll()
        if run is None:
            return {"PASS_THROUGH"}
        context.window_manager.event_timer_remove(self._timer)
        return self._finish(run)


def _open_file(path):
    system = platform.system()
    if system == "Windows":
        os.startfile(path)  # noqa: the Windows-only call
    else:
        subprocess.Popen(["open" if system == "Darwin" else "xdg-open", path],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class TOVIK_OT_select_finding(bpy.types.Operator):
    """Select the object or bone the finding names"""
    bl_idname = "tovik.select_finding"
    bl_label = "Select"
    bl_options = {"REGISTER", "UNDO"}

    index: bpy.props.IntProperty(default=-1)

    @classmethod
    def poll(cls, context):
        return len(_session(context).tovik_findings) > 0

    def execute(self, context):
        findings = _session(context).tovik_findings
        index = self.index if self.index >= 0 else _session(context).tovik_finding_index
        if not 0 <= index < len(findings) or not select_target(context, findings[index]):
            self.report({"WARNING"}, "The finding names no object or bone of this file")
            return {"CANCELLED"}
        return {"FINISHED"}


def menu_export(self, context):
    self.layout.operator(TOVIK_OT_export.bl_idname, text="Tovik Plug-in Folder")


def menu_import(self, context):
    self.layout.operator(TOVIK_OT_import.bl_idname, text="Tovik Plug-in Folder")


CLASSES = (TOVIK_OT_export, TOVIK_OT_import, TOVIK_OT_check, TOVIK_OT_show,
           TOVIK_OT_select_finding)


def register():
    for cls in CLASSES:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_export.append(menu_export)
    bpy.types.TOPBAR_MT_file_import.append(menu_import)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(menu_import)
    bpy.types.TOPBAR_MT_file_export.remove(menu_export)
    for cls in reversed(CLASSES):
        bpy.utils.unregister_class(cls)
