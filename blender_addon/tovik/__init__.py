"""Makes characters for the tovik plug-in without leaving Blender: File > Export and File >
Import of a plug-in folder, the slots and the animation table in the properties, and Check and
Show. It drives the kit's own programs (qvkit, showcase), which hold every rule of the formats.
"""

bl_info = {
    "name": "Tovik Character",
    "description": "Export, check and show a character for the tovik plug-in; import one",
    "version": (0, 0, 0),  # the build writes the project's version here
    "blender": (3, 4, 0),
    "location": "File > Import/Export > Tovik Plug-in Folder; Properties > Armature, Bone",
    "category": "Import-Export",
}

if "bpy" in locals():
    import importlib
    for module in (character, programs, properties, operators, panels):  # noqa: F821
        importlib.reload(module)
else:
    from . import character, programs, properties, operators, panels

import bpy  # noqa: E402


class TovikPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    programs_folder: bpy.props.StringProperty(
        name="Programs folder", subtype="DIR_PATH",
        description="The folder of qvkit and showcase (the maker's kit); empty: the add-on's "
                    "own folder, then PATH")

    def draw(self, context):
        self.layout.prop(self, "programs_folder")
        self.layout.label(text="qvkit and showcase are looked for here, then beside the add-on, "
                               "then on PATH")


def register():
    bpy.utils.register_class(TovikPreferences)
    properties.register()
    operators.register()
    panels.register()


def unregister():
    panels.unregister()
    operators.unregister()
    properties.unregister()
    bpy.utils.unregister_class(TovikPreferences)
