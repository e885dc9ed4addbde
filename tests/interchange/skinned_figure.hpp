// A small plug-in folder with every part the export carries: a three-node tree whose last node
// closes a smooth skin weighted over all three, texture coordinates, textured and plain faces, a
// rigid mesh beside the skin, texture lists (one file in upper case, a JPEG, one that is no
// image) and a motion that bends the tree. Written with the authoring writers, for the export's
// tests.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/model_file_writer.hpp"

namespace tovik::interchange::testing {

struct SkinnedFigure {
  // Rest positions (host units, the model's space) of the skin's vertices, and their
  // influences as written: per vertex (node, weight) pairs, nodes 0 hips, 1 spine, 2 head.
  std::vector<std::array<float, 3>> skinRest;
  std::vector<std::vector<std::pair<std::size_t, float>>> influences;
  // Each influence's vertex in its node's rest space, as its weighted chunk holds it.
  std::vector<std::vector<refhost::ChunkVertex>> locals;
  std::vector<authoring::TextureCoordinate> coordinates;  // the head's drawn vertices
  std::vector<uint8_t> standardTexture;                   // standard_0.png's bytes
  std::vector<uint8_t> alternateTexture;                  // ALTERNATE_0.PNG's bytes
  std::vector<uint8_t> metalTexture;                      // metal_0.jpeg's (a JPEG)
  uint32_t motionFrames = 0;
};

// Writes the folder below `folder` (which must not hold another character).
SkinnedFigure writeSkinnedFigure(const std::filesystem::path& folder);

}  // namespace tovik::interchange::testing
