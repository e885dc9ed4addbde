// The sample character: a small figure of our own design built of closed, coloured solids
// (each model a face list), with a flat tail that the jiggle bends, as a complete plug-in folder
// (model files, slot INI, both animation lists and their motion files, its textures). It is the
// fixture of the scenario tests and of the demo; `qvkit sample` writes it.
//
// Its hips, torso, arms and legs are one smooth skin (docs/host-conventions.md, "Smooth
// skins"): every node from the hips to the shins carries a weighted chunk, and the right shin,
// the last of them in the walk, closes the skin and holds its faces, so the waist, the hips,
// the elbows and the knees bend without a seam. The head, the hands and the feet are rigid
// models of their own nodes; the tail stays one plain chunk of vertices, as the jiggle needs.
// The skin, the head and the hands are textured (shirt, trousers, skin and hair: textures 0 to
// 3 of each list), with an alternate list for its entries 134 to 145 and a metal list.
//
// Units are the reference host's: the figure stands about 11 units tall on its root's origin,
// y up, facing +z; the torso and the head are laid with their -x axis forward, so that the
// plug-in's turn about their x axis leans the figure into a turn (docs/host-conventions.md).
// Motions pose the body tree in depth-first order (child before sibling) with position and
// rotation channels (binary angles); the hips, which carry slot 3, move by well over a unit per
// frame in the walk and the run, so the jiggle's frame movement rises with them.
#pragma once

#include <array>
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

// One influence on a skin vertex: the body node (by name, as in bodyNodes), its weight and the
// vertex in that node's rest space, as its weighted chunk holds it.
struct SampleInfluence {
  std::string node;
  float weight = 0;
  std::array<float, 3> local{};
};

// The skin as written: per skin vertex (in the order of the closing model's drawn vertices,
// after its own) its influences.
struct SampleSkin {
  std::string closingNode;  // the body node whose model holds the skin end and the faces
  std::vector<std::vector<SampleInfluence>> vertices;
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
  std::map<std::string, std::string> labelOfNode;   // node name -> its label, for those labelled
  std::string movingLabel;                          // label of slot 3's node (moved by the motions)
  std::string tailLabel;  // label of slot 21's first child (the jiggle's node)

  SampleSkin skin;
  std::vector<std::string> textureFiles;  // paths of folder.extraFiles under system/toviktex

  std::vector<SampleAnimation> standard;  // sections of system/tovikmtn/Animation List.ini
  std::vector<SampleAnimation> metal;     // sections of system/metaltovikmtn/Animation List.ini
};

// The sample character's description; the same every time.
SampleCharacter sampleCharacter();

// Writes the sample character's plug-in folder below `folder` (created if missing) and returns
// its description. Throws as writePluginFolder does.
SampleCharacter writeSampleCharacter(const std::filesystem::path& folder);

}  // namespace tovik::authoring
