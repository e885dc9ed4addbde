"""The panels: a node's slots in the object's and the bone's properties, and the character
(its missing slots, its actions' table settings, the findings, Check and Show) in the
armature's."""

import json

import bpy

from . import character, operators

NODE_TYPES = {"MESH", "ARMATURE", "EMPTY", "CURVE", "SURFACE", "META", "FONT"}


def _draw_slots(layout, owner, what):
    column = layout.column(align=True)
    column.label(text=f"Slots of this {what}:")
    column.prop(owner, "tovik_slots", expand=True)
    numbers = character.slots_of(owner.get(character.SLOT_KEY))
    meanings = layout.column(align=True)
    for number, name, meaning in character.SLOTS:
        if number in numbers:
            meanings.label(text=f"{number} {name}: {meaning}")
    others = [n for n in numbers if n not in character.SLOT_NUMBERS]
    if others:
        meanings.label(text="Also " + ", ".join(map(str, others)) + ": no role of their own (an animation's Model slot may name them)")
    layout.prop(owner, "tovik_label")


class TOVIK_PT_object(bpy.types.Panel):
    bl_label = "Tovik Slots"
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "object"

    @classmethod
    def poll(cls, context):
        # The kinds of object that the glTF export writes as nodes.
        return context.object is not None and context.object.type in NODE_TYPES

    def draw(self, context):
        _draw_slots(self.layout, context.object, "object")


class TOVIK_PT_bone(bpy.types.Panel):
    bl_label = "Tovik Slots"
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "bone"

    @classmethod
    def poll(cls, context):
        return (context.edit_bone or context.bone) is not None

    def draw(self, context):
        _draw_slots(self.layout, context.edit_bone or context.bone, "bone")


class TOVIK_UL_actions(bpy.types.UIList):
    def draw_item(self, context, layout, data, item, icon, active_data, active_property,
                  index=0, flt_flag=0):
        row = layout.row()
        row.label(text=item.name, icon="ACTION")
        if character.ENTRIES_KEY in item:
            row.label(text="entries " + ", ".join(
                str(e.get(character.ENTRY_KEY, "?")) for e in character.listed_entries(item)))
        elif item.tovik_settings:
            row.label(text=f"entry {item.tovik_entry}")
        else:
            row.label(text="by name")


class TOVIK_UL_findings(bpy.types.UIList):
    ICONS = {"error": "ERROR", "warning": "ERROR", "note": "INFO"}

    def draw_item(self, context, layout, data, item, icon, active_data, active_property,
                  index=0, flt_flag=0):
        row = layout.row()
        place = f"{item.place}: " if item.place else ""
        row.label(text=f"{place}{item.message} [{item.code}]",
                  icon=self.ICONS.get(item.severity, "DOT"))
        if item.object_name:
            row.label(text="", icon="RESTRICT_SELECT_OFF")


def _draw_entry(column, action):
    settings = column.column()
    settings.enabled = action.tovik_settings
    settings.prop(action, "tovik_entry")
    note = character.entry_note(action.tovik_entry)
    if note:
        settings.label(text=note)
    settings.prop(action, "tovik_property")
    settings.label(text=character.property_meaning(action.tovik_property))
    settings.prop(action, "tovik_next_animation")
    settings.prop(action, "tovik_transition_speed")
    settings.prop(action, "tovik_animation_speed")


def _shown(key, value):
    """A whole-number setting without the ".0" that JSON's numbers bring into Blender."""
    if key in (character.PROPERTY_KEY, character.NEXT_ANIMATION_KEY) and \
            isinstance(value, float) and value.is_integer():
        return int(value)
    return value


def _draw_listed_entries(column, action):
    """An action that several entries play: each entry's values, as its custom property
    "entries" holds them (where they are edited)."""
    column.label(text="Played by several entries (custom property entries):", icon="INFO")
    for listed in character.listed_entries(action):
        entry = listed.get(character.ENTRY_KEY, "?")
        values = ", ".join(f"{key} {_shown(key, listed[key])}"
                           for key in character.ACTION_KEYS[1:] if key in listed)
        column.label(text=f"    entry {entry}: {values}")
        note = character.entry_note(entry)
        if note:
            column.label(text=f"        {note}")


class TOVIK_PT_character(bpy.types.Panel):
    bl_label = "Tovik Character"
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "data"

    @classmethod
    def poll(cls, context):
        return context.armature is not None

    def draw(self, context):
        layout = self.layout
        session = context.window_manager
        box = layout.box()
        claimed = operators.claimed_slots(context.scene)
        missing = character.missing_slots(claimed)
        box.label(text="Slots no object or bone claims:" if missing else
                  "Every slot is claimed", icon="INFO")
        for number in missing:
            box.label(text=f"    {number} {character.SLOT_NAMES[number]}")
        if missing:
            # The import's own defaults, which "Last export" below shows as it applied them.
            box.label(text="The export gives 0 to the root of the animated tree, and some by "
                           "name (hand.l, foot.r, tail, spine, head...)")
        if session.tovik_last_slots:
            given = json.loads(session.tovik_last_slots)
            box.label(text="Last export: " + ", ".join(
                f"{n} {label}" for n, label in sorted(given.items(), key=lambda i: int(i[0]))))

        layout.label(text="Actions:")
        layout.template_list("TOVIK_UL_actions", "", bpy.data, "actions", session,
                             "tovik_action_index", rows=3)
        actions = bpy.data.actions
        if 0 <= session.tovik_action_index < len(actions):
            action = actions[session.tovik_action_index]
            column = layout.column()
            column.prop(action, "tovik_settings")
            if character.ENTRIES_KEY in action:
                _draw_listed_entries(column, action)
            else:
                _draw_entry(column, action)
            row = layout.row()
            row.operator("tovik.show", text="Show This Action").action = action.name

        row = layout.row(align=True)
        row.operator("export_scene.tovik_folder", text="Export", icon="EXPORT")
        row.operator("tovik.check", icon="CHECKMARK")
        row.operator("tovik.show", icon="RENDER_ANIMATION").action = ""
        if session.tovik_folder:
            layout.label(text=session.tovik_folder, icon="FILE_FOLDER")
        if session.tovik_findings_of:
            layout.label(text=f"Findings of {session.tovik_findings_of} "
                              f"({len(session.tovik_findings)}):")
            layout.template_list("TOVIK_UL_findings", "", session, "tovik_findings", session,
                                 "tovik_finding_index", rows=4)


CLASSES = (TOVIK_PT_object, TOVIK_PT_bone, TOVIK_UL_actions, TOVIK_UL_findings,
           TOVIK_PT_character)


def register():
    for cls in CLASSES:
        bpy.utils.register_class(cls)


def unregister():
    for cls in reversed(CLASSES):
        bpy.utils.unregister_class(cls)
