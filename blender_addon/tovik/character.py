"""The character's vocabulary as the add-on shows it: the model slots with their meaning, the
custom properties the import reads, and the defaults it takes where a property is absent.

Blender-free, so that plain Python tests it. The import stays the authority: these tables only
label the panels and fill in the values a maker is about to change.
"""

import re

# The custom properties, named and shaped exactly as `qvkit import` reads them from glTF extras:
# on an object or bone, "tovik_slot" (a number, or a list when one node stands for several
# slots) and "tovik_label"; on an action, one key per playback value, or, for an action that
# several entries play, "entries": a list of those keys, one item per entry.
SLOT_KEY = "tovik_slot"
LABEL_KEY = "tovik_label"
ENTRY_KEY = "entry"
PROPERTY_KEY = "property"
NEXT_ANIMATION_KEY = "nextAnimation"
TRANSITION_SPEED_KEY = "transitionSpeed"
ANIMATION_SPEED_KEY = "animationSpeed"
ACTION_KEYS = (ENTRY_KEY, PROPERTY_KEY, NEXT_ANIMATION_KEY, TRANSITION_SPEED_KEY,
               ANIMATION_SPEED_KEY)
ENTRIES_KEY = "entries"

ENTRY_COUNT = 147  # entries 0 to 146 of the animation table
LOOP_PROPERTY = 4

# (slot, name, what the plug-in does with it), in the order the sample fills them.
SLOTS = (
    (0, "Body", "the character's tree: every animation poses it unless its entry names another "
                "slot"),
    (2, "Torso", "leans into the bend while running (action 2), with everything below it"),
    (419, "Head", "leans as the torso does; give both to one node and it leans once"),
    (3, "Hips", "how far it moves from frame to frame drives the tail's swing"),
    (11, "Left hand", "its matrix is kept: the left glove (13) is drawn there"),
    (12, "Right hand", "its matrix is kept: the right glove (14) is drawn there"),
    (13, "Left glove", "drawn at the left hand when extra-model bit 1 is set (optional)"),
    (14, "Right glove", "drawn at the right hand when extra-model bit 1 is set; without it "
                        "neither glove is drawn"),
    (15, "Left foot", "its point and its +z direction go to the game every frame"),
    (16, "Right foot", "its point and its -z direction go to the game every frame"),
    (21, "Tail root", "its first child, one mesh, is bent every frame: the jiggle"),
    (23, "Back", "its matrix is kept: the shield is drawn there"),
    (26, "Shield", "drawn at the back when extra-model bit 0 is set"),
)
SLOT_NUMBERS = tuple(number for number, _, _ in SLOTS)
SLOT_NAMES = {number: name for number, name, _ in SLOTS}

# Entries the import gives by name (case-insensitive, "contains"), and the words that make a
# motion play once.
ENTRY_BY_NAME = (("idle", 0), ("walk", 1), ("run", 2), ("spin", 14), ("hold", 32),
                 ("crouch", 134))
ONCE_WORDS = ("once", "spin", "jump")
FIRST_FREE_ENTRY = 3
NUMBERED_NAME = re.compile(r"^([0-9]{1,3}) ")

# Entries the plug-in treats in a way of its own.
ENTRY_NOTES = {
    14: "drawn tilted and squashed while the game's status bits 0 or 1 are set",
    32: "the game may switch a character to it; no extra models",
}
ALTERNATE_ENTRIES = range(134, 146)


def slots_of(value):
    """The slot numbers a "tovik_slot" value gives: [] for none or for a value the import would
    ignore (it warns `bad-extras` then)."""
    if value is None or isinstance(value, (bool, str, bytes)):
        return []
    if isinstance(value, int):
        return [value]
    if isinstance(value, float):
        return [int(value)] if value.is_integer() else []
    try:
        items = list(value)
    except TypeError:
        return []
    numbers = []
    for item in items:
        more = slots_of(item) if not isinstance(item, (list, tuple)) else []
        if len(more) != 1:
            return []
        numbers.append(more[0])
    return numbers


def slot_value(numbers):
    """The "tovik_slot" value for these slots: None for none, a number for one, else a list."""
    numbers = list(dict.fromkeys(numbers))
    if not numbers:
        return None
    return numbers[0] if len(numbers) == 1 else numbers


def missing_slots(claimed):
    """The slots of a complete character (the sample's) that no node claims, in table order."""
    claimed = set(claimed)
    return [number for number in SLOT_NUMBERS if number not in claimed]


def listed_entries(settings):
    """The entries an action's settings (its custom properties, or an item of the scene's
    "tovik_animations") fill, each as a dict of the keys it sets: the items of "entries", else
    the one entry of the flat keys; [] when no entry is set. Items that are no dict, and the
    flat "entry" beside a list, are left out as the import leaves them."""
    if ENTRIES_KEY in settings:
        items = settings[ENTRIES_KEY]
        try:
            items = list(items)
        except TypeError:
            return []
        found = []
        for item in items:
            item = item.to_dict() if hasattr(item, "to_dict") else item
            if isinstance(item, dict):
                found.append({key: item[key] for key in ACTION_KEYS if key in item})
        return found
    if ENTRY_KEY in settings:
        return [{key: settings[key] for key in ACTION_KEYS if key in settings}]
    return []


def entry_note(entry):
    if entry in ENTRY_NOTES:
        return ENTRY_NOTES[entry]
    if entry in ALTERNATE_ENTRIES:
        return "drawn with the alternate texture list; no extra models"
    return ""


def default_settings(name, taken):
    """The playback values the import gives an animation of this name when nothing is set,
    `taken` being the entries other animations hold: so that setting them explicitly in the
    panel starts from what an export would have done anyway."""
    lower = name.lower()
    entry = None
    numbered = NUMBERED_NAME.match(name)  # "14 spin", as qvkit export names an animation
    if numbered and int(numbered.group(1)) < ENTRY_COUNT:
        entry = int(numbered.group(1))
    for word, number in ([] if entry is not None else ENTRY_BY_NAME):
        if word in lower and number not in taken:
            entry = number
            break
    if entry is None:
        entry = FIRST_FREE_ENTRY
        while entry in taken and entry < ENTRY_COUNT - 1:
            entry += 1
    once = any(word in lower for word in ONCE_WORDS)
    return {ENTRY_KEY: entry, PROPERTY_KEY: 1 if once else LOOP_PROPERTY, NEXT_ANIMATION_KEY: 0,
            TRANSITION_SPEED_KEY: 0.25, ANIMATION_SPEED_KEY: 1.0}


def property_meaning(value):
    """What a stored Property does, as the plug-in stores it (5 to 127 lose one)."""
    stored = value & 0xFF
    if 5 <= stored <= 127:
        stored -= 1
    if stored == LOOP_PROPERTY:
        return "loops"
    return "plays once, then NextAnimation"
