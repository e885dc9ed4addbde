// Writes a whole plug-in folder to disk from a description: the model files and the slot INI in
// "system/tovikmdl/", and in "system/tovikmtn/" and "system/metaltovikmtn/" each an
// "Animation List.ini" with the motion files it names. Tests, qvkit and the demo build their
// folders with it. Files are written as given; nothing is checked, so a description can just
// as well make a broken folder (a missing file, a malformed line, a bad number).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovik::authoring {

// A file to write, by name (relative to the folder that holds it) and contents.
struct NamedFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// One INI line "key=value". Both strings are stored bytes: the writer escapes every byte that
// the INI grammar would otherwise read as special (";", "\", line ends, "=" in a key, "[" at
// the start of a key), so the reader gives back exactly these strings.
using IniEntry = std::pair<std::string, std::string>;

struct IniSection {
  std::string name;  // the group header "[name]", escaped like a key
  std::vector<IniEntry> entries;
};

// An INI document: root entries, then sections, in this order. `rawText`, when set, is
// written instead, byte for byte, for cases the structured form cannot express.
struct IniDocument {
  std::vector<IniEntry> rootEntries;
  std::vector<IniSection> sections;
  std::optional<std::string> rawText;
};

// The well-formed keys of one animation-list section. Values are numbers here; a section that
// needs a malformed value is written as an IniSection (see animationSection()).
struct AnimationSpec {
  int index = 0;          // section name, written with "%d"
  std::string animation;  // motion file name without ".qvanim"
  int64_t model = 0;      // slot whose node the animation poses
  int64_t property = 0;
  int64_t nextAnimation = 0;
  float transitionSpeed = 0.0f;
  float animationSpeed = 0.0f;
};

// The section for `spec`: every key present, floats written so that they read back as the
// same single-precision value.
IniSection animationSection(const AnimationSpec& spec);

// A motion folder: its animation list (absent when not set) and its motion files (names
// normally ending in ".qvanim").
struct MotionFolder {
  std::optional<IniDocument> animationList;
  std::vector<NamedFile> motions;
};

struct PluginFolder {
  std::vector<NamedFile> modelFiles;   // into system/tovikmdl/
  std::optional<IniDocument> slotIni;  // system/tovikmdl/tovikmdl.ini; absent when not set
  MotionFolder standard;               // system/tovikmtn/
  MotionFolder metal;                  // system/metaltovikmtn/
  std::vector<NamedFile> extraFiles;   // any other file, by path relative to the folder
};

// Folder and file names below the plug-in folder, relative, with '/' separators.
inline constexpr const char* kModelFolder = "system/tovikmdl";
inline constexpr const char* kSlotIniName = "tovikmdl.ini";
inline constexpr const char* kStandardMotionFolder = "system/tovikmtn";
inline constexpr const char* kMetalMotionFolder = "system/metaltovikmtn";
inline constexpr const char* kAnimationListName = "Animation List.ini";

// The bytes of an INI document as the writer puts it on disk: "\r\n" line ends, since makers
// open these files on Windows, where an older Notepad shows bare line feeds as one long line
// (the reader takes either ending).
std::string iniText(const IniDocument& document);

// Creates `folder` (and its parents) and writes everything the description holds. The three
// system folders are created even when empty, so that "absent file" and "absent folder" are
// told apart by the description alone (an extra file can still be used to make odd shapes).
// Existing files of the same names are replaced; nothing else in the folder is removed.
// Throws std::filesystem::filesystem_error or std::runtime_error when a write fails.
void writePluginFolder(const std::filesystem::path& folder, const PluginFolder& description);

// Writes `bytes` to `path`, replacing the file; creates the parent folders. Throws on failure.
void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace tovik::authoring
