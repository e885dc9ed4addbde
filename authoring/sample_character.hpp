// The sample character: a small figure of our own design built of closed, coloured solids
// (each model a face list), with a flat tail that the jiggle bends, as a complete plug-in folder
// (model files, slot INI, both animation lists and their motion files). It is the fixture of
// the scenario tests and of the demo; `qvkit sample` writes it.
//
// Units are the reference host's: the figure stands about 11 units tall on its root's origin,
// y up, facing +z; the torso and the head are laid with their -x axis forward, so that the
// plug-in's turn about their x axis leans the figure into a turn (docs/host-conventions.md).
// Motions pose the body tree in depth-first order (child before sibling) with position and
// rotation channels (binary angles); the hips, which carry slot 3, move by well over a unit per
// frame in the walk and the run, so the jiggle's frame movement rises with them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "authoring/plugin_folder_writer.hpp"

namespace tovik::authoring {

// One section of an animation list as the sample writes it.
struct SampleAnimation {
  int index = 0;            // animation number (the section name)
  std::string motionFile;   // file name in the motion folder, with ".qvanim"
  int32_t modelSlot = 0;    // the "Model" value
  uint32_t frameCount = 0;  // the motion's frame count
};

// What the sample holds, for tests that check what the plug-in built from it.
struct SampleCharacter {
  PluginFolder folder;

  std::map<std::string, int32_t> slotOfLabel;      // every line of tovikmdl.ini
  std::map<std::string, std::string> fileOfLabel;  // label -> model file that defines it
  std::vector<std::string> modelFiles;             // file names in system/tovikmdl/

  std::string bodyFile;                             // the model file of the animated tree
  std::vector<std::string> bodyNodes;               // the body tree's node names, depth-first
  std::map<std::string, uint32_t> bodyNodeOffsets;  // node name -> file offset in bodyFile
  std::string movingLabel;                          // label of slot 3's node (moved by the motions)
  std::string tailLabel;  // label of slot 21's first child (the jiggle's node)

  std::vector<SampleAnimation> standard;  // sections of system/tovikmtn/Animation List.ini
  std::vector<SampleAnimation> metal;     // sections of system/metaltovikmtn/Animation List.ini
};

// The sample character's description; the same every time.
SampleCharacter sampleCharacter();

// Writes the sample character's plug-in folder below `folder` (created if missing) and returns
// its description. Throws as writePluginFolder does.
SampleCharacter writeSampleCharacter(const std::filesystem::path& folder);

}  // namespace tovik::authoring
