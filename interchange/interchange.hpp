// The interchange library: glTF 2.0 scenes into plug-in folders and plug-in folders (or single
// model and motion files) back into glTF 2.0. qvkit's import and export commands, the tests, the
// fuzz target and the benchmark all go through these functions.
//
//   import:  document --importDocument--> Character --pluginFolder/writeCharacter--> folder
//   export:  folder --readPluginFolder--> Character --exportDocument--> document --glbBytes--> .glb
//
// Every function collects its findings in a Report instead of throwing; a Report that refused()
// means the Character is not to be written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "authoring/plugin_folder_writer.hpp"
#include "interchange/character.hpp"
#include "interchange/report.hpp"

namespace tinygltf {
class Model;
}

namespace tovik::interchange {

// Which slots a node stands for and its label, as node extras ("tovik_slot", "tovik_label")
// or a map file's "nodes" member give them.
struct NodeSettings {
  std::optional<std::vector<int32_t>> slots;
  std::optional<std::string> label;
};

// An animation's table entry and playback values, as scene extras ("tovik_animations"),
// animation extras or a map file's "animations" member give them; unset members take the
// defaults by name. A motion that several entries play lists them in `entries` ("entries":
// [{"entry": N, "property": P, ...}, ...]), each with its own values; what an item leaves
// unset it takes from the members beside the list, then from the defaults.
struct AnimationSettings {
  std::optional<int> entry;
  std::optional<int64_t> property;
  std::optional<int64_t> nextAnimation;
  std::optional<float> transitionSpeed;
  std::optional<float> animationSpeed;
  std::vector<AnimationSettings> entries;  // empty: the one entry above
};

// A map file: {"format": 1, "nodes": {NAME: {"slot": N | [N...], "label": "..."}},
// "animations": {NAME: {"entry": N, "property": P, ...} | {"entries": [{"entry": N, ...},
// ...]}}}.
struct MapFile {
  std::map<std::string, NodeSettings> nodes;
  std::map<std::string, AnimationSettings> animations;
};

// Reads a map file's text; problems go to `report` as errors (code "map-file").
MapFile parseMapFile(const std::string& text, Report& report);

struct ImportOptions {
  std::optional<float> scale;  // unset: fit the figure to the sample's height
  MapFile map;
  bool metal = true;  // write the metal folder as a copy of the standard one
  // Let buffer and image URIs name files outside the scene's folder (interchange/scene_files.hpp).
  bool allowOutsideUris = false;
};

struct ImportResult {
  Character character;
  Report report;
  float scale = 1.0f;  // the factor applied to every length
};

// The whole import of a loaded document; pure (no files).
ImportResult importDocument(const tinygltf::Model& document, const ImportOptions& options);

// Loads `path` (".gltf" with its buffers, or ".glb") and imports it. A file that does not load
// is refused with code "unreadable"; a glTF 1.0 file with "gltf-version"; a path that is no
// regular file, or a file past kMaxInputBytes, with "not-a-file" or "file-too-large"; the files
// it names are read as interchange/scene_files.hpp says, and its bytes and document are held to
// the bounds of interchange/scene_limits.hpp.
ImportResult importFile(const std::filesystem::path& path, const ImportOptions& options);

// Parses glTF text or binary bytes (binary when they start with "glTF") with external files
// refused; for the fuzz target and tests.
ImportResult importBytes(const std::vector<uint8_t>& bytes, const ImportOptions& options);

// The plug-in folder that holds `character`, through the authoring writers; pure.
authoring::PluginFolder pluginFolder(const Character& character);

// Writes pluginFolder(character) below `folder`, file by file and over files of the same names:
// for a folder of its own (qvkit writes into a new sibling and renames it into place, so a
// maker's folder is never half written). Throws as authoring::writePluginFolder does.
void writeCharacter(const std::filesystem::path& folder, const Character& character);

// Reads a plug-in folder back as the plug-in loads it: the model files of system/tovikmdl/ that
// the slot INI or the standard animation list reach, the slot INI, and the standard animation
// list's filled sections with their motions. Unreadable parts are reported ("folder-*" codes).
Character readPluginFolder(const std::filesystem::path& folder, Report& report);

// One model file, and motions that pose its tree (each must have an entry for every node).
Character readModelFiles(const std::filesystem::path& modelFile,
                         const std::vector<std::filesystem::path>& motionFiles, Report& report);

// The character as a glTF 2.0 document: each model a tree of the scene, each motion the
// standard list plays one animation, named "ENTRY MOTION" after its first entry and keyed at
// every whole frame by the host's own interpolation; slots, labels and the playback values of
// every entry that plays a motion in extras so that a new import reads them back. Pure.
tinygltf::Model exportDocument(const Character& character, Report& report);

// A document as the bytes of a binary glTF file (one buffer).
std::vector<uint8_t> glbBytes(const tinygltf::Model& document);

}  // namespace tovik::interchange
