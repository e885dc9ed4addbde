"""The add-on's properties on the data they describe.

Every property here reads and writes the plain custom properties that `qvkit import` reads from
glTF extras (character.py names them), through get/set functions, so it stores nothing of its
own: a file made with the add-on exports and imports the same without it. What only lasts a
session (the last folder, the findings) lives on the window manager, which no export writes.
"""

import bpy

from . import character

_SLOT_ITEMS = [(str(number), f"{number} {name}", meaning, 1 << index)
               for index, (number, name, meaning) in enumerate(character.SLOTS)]


def _slots_get(self):
    numbers = character.slots_of(self.get(character.SLOT_KEY))
    return sum(1 << index for index, number in enumerate(character.SLOT_NUMBERS)
               if number in numbers)


def _slots_set(self, mask):
    # Slots outside the panel's list stay as they were.
    numbers = character.slots_of(self.get(character.SLOT_KEY))
    kept = [number for number in numbers if number not in character.SLOT_NUMBERS]
    chosen = [number for index, number in enumerate(character.SLOT_NUMBERS)
              if mask & (1 << index)]
    value = character.slot_value(kept + chosen)
    if value is None:
        if character.SLOT_KEY in self:
            del self[character.SLOT_KEY]
    else:
        self[character.SLOT_KEY] = value


def _label_get(self):
    value = self.get(character.LABEL_KEY)
    return value if isinstance(value, str) else ""


def _label_set(self, value):
    if value:
        self[character.LABEL_KEY] = value
    elif character.LABEL_KEY in self:
        del self[character.LABEL_KEY]


def _slot_properties():
    return {
        "tovik_slots": bpy.props.EnumProperty(
            name="Slots", items=_SLOT_ITEMS, options={"ENUM_FLAG"}, get=_slots_get,
            set=_slots_set,
            description="The model slots this node stands for (custom property tovik_slot)"),
        "tovik_label": bpy.props.StringProperty(
            name="Label", get=_label_get, set=_label_set,
            description="The label written for this node (custom property tovik_label); "
                        "empty: its name"),
    }


def _taken_entries(action):
    taken = set()
    for other in bpy.data.actions:
        if other == action:
            continue
        for listed in character.listed_entries(other):
            try:
                taken.add(int(listed[character.ENTRY_KEY]))
            except (KeyError, TypeError, ValueError):
                pass
    return taken


def _action_value(key, kind):
    def get(self):
        if key in self:
            try:
                return kind(self[key])
            except (TypeError, ValueError):
                pass
        return kind(character.default_settings(self.name, _taken_entries(self))[key])

    def set(self, value):
        self[key] = kind(value)

    return get, set


def _settings_get(self):
    return any(key in self for key in character.ACTION_KEYS + (character.ENTRIES_KEY,))


def _settings_set(self, value):
    if value:
        defaults = character.default_settings(self.name, _taken_entries(self))
        for key in character.ACTION_KEYS:
            if key not in self:
                self[key] = defaults[key]
    else:
        for key in character.ACTION_KEYS + (character.ENTRIES_KEY,):
            if key in self:
                del self[key]


def _action_properties():
    entry = _action_value(character.ENTRY_KEY, int)
    prop = _action_value(character.PROPERTY_KEY, int)
    next_animation = _action_value(character.NEXT_ANIMATION_KEY, int)
    transition = _action_value(character.TRANSITION_SPEED_KEY, float)
    speed = _action_value(character.ANIMATION_SPEED_KEY, float)
    return {
        "tovik_settings": bpy.props.BoolProperty(
            name="Own table settings", get=_settings_get, set=_settings_set,
            description="Give this action its table entry and playback values as custom "
                        "properties; off: the import's defaults for its name"),
        "tovik_entry": bpy.props.IntProperty(
            name="Entry", min=0, max=character.ENTRY_COUNT - 1, get=entry[0], set=entry[1],
            description="The animation table entry this action fills (0 to 146)"),
        "tovik_property": bpy.props.IntProperty(
            name="Property", min=0, max=255, get=prop[0], set=prop[1],
            description="4: the motion loops; 0 to 3: it plays once, then NextAnimation"),
        "tovik_next_animation": bpy.props.IntProperty(
            name="NextAnimation", min=0, max=character.ENTRY_COUNT - 1,
            get=next_animation[0], set=next_animation[1],
            description="The entry to go on to after a motion that plays once"),
        "tovik_transition_speed": bpy.props.FloatProperty(
            name="TransitionSpeed", min=0.0, soft_max=1.0, get=transition[0],
            set=transition[1],
            description="The blend into this motion grows by this much a tick (0.25: four "
                        "ticks); 0 or 1 and above: a cut"),
        "tovik_animation_speed": bpy.props.FloatProperty(
            name="AnimationSpeed", min=0.0, soft_max=4.0, get=speed[0], set=speed[1],
            description="Motion frames per tick; 0 holds the motion on its frame"),
    }


class TovikFinding(bpy.types.PropertyGroup):
    severity: bpy.props.StringProperty()
    code: bpy.props.StringProperty()
    message: bpy.props.StringProperty()
    place: bpy.props.StringProperty()
    object_name: bpy.props.StringProperty()
    bone_name: bpy.props.StringProperty()


def _select_finding(self, context):
    from . import operators  # the selection lives beside the operators that use it
    findings = self.tovik_findings
    if 0 <= self.tovik_finding_index < len(findings):
        operators.select_target(context, findings[self.tovik_finding_index])


def _session_properties():
    return {
        "tovik_findings": bpy.props.CollectionProperty(type=TovikFinding),
        "tovik_finding_index": bpy.props.IntProperty(
            name="Finding", default=-1, update=_select_finding,
            description="Click a finding that names a node or bone to select it"),
        "tovik_findings_of": bpy.props.StringProperty(
            description="The run the findings come from"),
        "tovik_folder": bpy.props.StringProperty(
            name="Plug-in folder", subtype="DIR_PATH",
            description="The folder of the last export, which Check and Show use"),
        "tovik_last_slots": bpy.props.StringProperty(
            description="The slots of the last export, as qvkit reported them (JSON)"),
        "tovik_last_entries": bpy.props.StringProperty(
            description="The entries of the last export by motion name (JSON)"),
        "tovik_action_index": bpy.props.IntProperty(name="Action", default=0),
    }


_TYPES = (
    (bpy.types.Object, _slot_properties),
    (bpy.types.Bone, _slot_properties),
    (bpy.types.EditBone, _slot_properties),
    (bpy.types.Action, _action_properties),
    (bpy.types.WindowManager, _session_properties),
)


def register():
    bpy.utils.register_class(TovikFinding)
    for owner, make in _TYPES:
        for name, value in make().items():
            setattr(owner, name, value)


def unregister():
    for owner, make in reversed(_TYPES):
        for name in make():
            if hasattr(owner, name):
                delattr(owner, name)
    bpy.utils.unregister_class(TovikFinding)
