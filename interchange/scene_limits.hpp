// The bounds an import keeps to, whatever a scene claims, so that a small hostile file cannot
// overflow the stack, exhaust memory or fill a disk, and the rules of glTF that the import
// would otherwise pass over in silence. Each refusal is an error with its own code and the
// figure that crossed the bound; nothing is written then.
//
// Checked on the bytes before tinygltf parses them:
// - JSON nested deeper than kMaxJsonDepth ("json-depth"): tinygltf's value reader recurses once
//   a level. More than kMaxJsonValues values ("json-size"): the parsed text takes tens of bytes a
//   value, in a 32-bit process, and the parser cannot be stopped cleanly when memory runs out.
// - An integer beyond 32 bits in a member glTF defines ("integer-range"): tinygltf keeps counts,
//   offsets and lengths in a 32-bit size_t, so 2^32 + 3 would be read as 3. Members below
//   "extras" and "extensions" are left alone; they are not read into sizes.
// Checked on the parsed document before the import:
// - A sparse count below 1 ("sparse-count"); animation times negative or not strictly
//   increasing ("animation-times"); skin weights that are not finite ("weights-not-finite").
// - An index count that is not a multiple of 3 in a triangle list is a warning
//   ("index-count"): the last one or two indices draw nothing and are dropped.
// Checked while the import reads positions: a float position accessor whose declared min or
// max its values do not keep is a warning ("accessor-bounds"): the values are used, the bounds
// never.
// - More than kMaxVertices vertices or kMaxTriangles triangles over the meshes the nodes use
//   ("vertex-limit"), and more than kMaxNodeFrames node frames (each animation's frames times
//   the nodes it keys, summed; "animation-limit").
// Checked on the character before it is written: more than kMaxWrittenFiles files or
// kMaxWrittenBytes bytes ("output-limit").
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interchange/character.hpp"
#include "interchange/gltf_document.hpp"
#include "interchange/import_scene.hpp"
#include "interchange/report.hpp"

namespace tovik::interchange {

inline constexpr std::size_t kMaxJsonDepth = 64;
inline constexpr uint64_t kMaxJsonValues = 2'000'000;
inline constexpr uint64_t kMaxVertices = uint64_t{1} << 20;
inline constexpr uint64_t kMaxTriangles = uint64_t{1} << 21;
inline constexpr uint64_t kMaxNodeFrames = 2'000'000;
inline constexpr uint64_t kMaxWrittenFiles = 4096;
inline constexpr uint64_t kMaxWrittenBytes = uint64_t{256} << 20;

// The byte checks on a scene's JSON text. False, with an error in `report`, when refused.
bool guardJsonText(const uint8_t* text, std::size_t size, Report& report);

// guardJsonText on a scene file's JSON: all of a .gltf, the first chunk of a .glb (nothing when
// the binary header is too short to name one; tinygltf refuses that file itself).
bool guardSceneBytes(const std::vector<uint8_t>& bytes, Report& report);

// How accessor `index`'s declared min and max differ from the extremes of its `width`
// components, compared at float precision as they are stored; empty when they agree or are
// not declared. The import finds the extremes of positions as it reads them
// ("accessor-bounds").
std::string declaredBoundsProblem(const tinygltf::Model& document, int index, const float* low,
                                  const float* high, std::size_t width);

// The document checks. False, with an error in `report`, when refused; warnings go to `report`
// either way.
bool checkDocumentRules(const tinygltf::Model& document, Report& report);

// The node frames of sampled animations, counted again after those that key one node each were
// merged by name (a merge holds each node to the group's longest length). False, with an error
// in `report`, past kMaxNodeFrames.
bool checkSampledFrames(const std::vector<SampledAnimation>& animations, Report& report);

// The files and bytes the character's folder takes (the bytes counted from the vertices,
// triangles, nodes and keys it holds, which is less than the files take). False, with an
// error in `report`, past the limits.
bool checkOutputLimits(const Character& character, Report& report);

}  // namespace tovik::interchange
