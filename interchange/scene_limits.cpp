/*
 * Holds an import to fixed bounds at three stages, along with some rules of glTF. The byte scan
 * has to run on the raw text before parsing, since it protects the parser; the document checks
 * then count geometry and animation through the accessors, and the output check sums up the
 * finished character. A refusal is an error in the caller's report plus a false return, while a
 * warning leaves the result true. Data that another stage refuses is skipped or counted as
 * nothing, so true means that these bounds hold, not that the scene is valid.
 */
#include "interchange/scene_limits.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "interchange/gltf_reading.hpp"

namespace tovik::interchange {
namespace {

// As sampleAnimations counts them; a longer animation is refused there, not counted here.
constexpr double kFramesPerSecond = 60.0;
// At 60 frames a second this is 600 seconds, or ten minutes, between an animation's first and last
// key.
constexpr double kLongestFrames = 36000;
// As readAccessor holds an accessor without a buffer view (all zeros).
constexpr uint64_t kViewlessElements = uint64_t{1} << 20;

// Bytes each record takes in the written files, for the lower bound of checkOutputLimits.
constexpr uint64_t kVertexBytes = 24;
constexpr uint64_t kTriangleBytes = 6;
constexpr uint64_t kNodeBytes = 52;
constexpr uint64_t kKeyBytes = 16;

// A comma goes before a digit when the digits left, that one included, are a multiple of three.
// 1234567 has seven digits, so commas fall at i = 1 (six left) and i = 4 (three left), giving
// 1,234,567. Position 0 is left out, or 123 would start with a comma.
std::string figure(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// A mesh without a name is told by its index, so the message still points at one mesh.
std::string meshName(const tinygltf::Mesh& mesh, int index) {
  return mesh.name.empty() ? "mesh " + std::to_string(index) : "mesh \"" + mesh.name + "\"";
}

}  // namespace

// Returns at the first difference found, min before max within a component, so one accessor yields
// at most one message. `index` must name an accessor of the document, and `low` and `high` must
// hold `width` values each.
std::string declaredBoundsProblem(const tinygltf::Model& document, int index, const float* low,
                                  const float* high, std::size_t width) {
  const tinygltf::Accessor& accessor = document.accessors[static_cast<std::size_t>(index)];
  for (std::size_t c = 0; c < width; ++c) {
    // The declared double is narrowed before the comparison: 0.1 as a double is not equal to 0.1f,
    // and without the cast a correct bound would be reported. A component past the end of the
    // declared list counts as agreeing, which covers accessors that declare no bounds.
    const auto differs = [&](const std::vector<double>& declared, float actual) {
      return c < declared.size() && static_cast<float>(declared[c]) != actual;
    };
    char text[160];
    if (differs(accessor.minValues, low[c])) {
      std::snprintf(text, sizeof text, "accessor %d: min %g of component %zu, the values reach %g",
                    index, accessor.minValues[c], c, static_cast<double>(low[c]));
      return text;
    }
    if (differs(accessor.maxValues, high[c])) {
      std::snprintf(text, sizeof text, "accessor %d: max %g of component %zu, the values reach %g",
                    index, accessor.maxValues[c], c, static_cast<double>(high[c]));
      return text;
    }
  }
  return "";
}

namespace {

bool isExemptKey(const std::string& key) { return key == "extras" || key == "extensions"; }

// Shared by the document check and the recount of sampled animations, so both refuse with the same
// code and wording. A total of exactly kMaxNodeFrames passes.
bool nodeFramesWithin(uint64_t nodeFrames, Report& report) {
  if (nodeFrames <= kMaxNodeFrames) return true;
  report.error("animation-limit", "the animations key " + figure(nodeFrames) +
                                      " node frames (frames times the nodes keyed, summed); an "
                                      "import takes at most " +
                                      figure(kMaxNodeFrames));
  return false;
}

}  // namespace

// The open objects and arrays are kept on an explicit stack instead of by recursion, so deep input
// costs no call stack here. `key` and `expectKey` follow the member names, which the exemption and
// the integer message depend on.
bool guardJsonText(const uint8_t* text, std::size_t size, Report& report) {
  // One pass over the bytes, strings skipped; it judges nesting, size and integers only and
  // leaves every other fault of the text to the parser. It runs over the whole of every scene,
  // so each byte is looked at once, by one switch.
  struct Level {
    // False for an array, whose commas are not followed by member names.
    bool object;
    // Set for a level opened under "extras" or "extensions" and inherited by the levels inside it.
    bool exempt;
  };
  std::vector<Level> levels;
  std::string key;  // the last member name read
  bool expectKey = false;
  uint64_t values = 0;  // strings (names too), numbers, literals, objects and arrays
  // Runs before each value is scanned, so the pass ends at the first value over the limit, however
  // long the text is.
  const auto counted = [&](std::size_t at) {
    if (++values <= kMaxJsonValues) return true;
    report.error("json-size", "the JSON holds more than " + figure(kMaxJsonValues) +
                                  " values (at byte " + figure(at) +
                                  "); a glTF scene keeps its bulk in buffers, so it is not read");
    return false;
  };
  for (std::size_t at = 0; at < size; ++at) {
    switch (text[at]) {
      case '"': {
        if (!counted(at)) return false;
        const std::size_t start = ++at;
        for (; at < size && text[at] != '"'; ++at) {
          // Steps over the escaped character, so that \" does not end the string. Text that breaks
          // off after a backslash can leave `at` one past `size`, which is why the length of the
          // key below is clamped.
          if (text[at] == '\\') ++at;
        }
        // Only a string in name position replaces `key`; a string value leaves it as it is.
        if (expectKey) {
          key.assign(reinterpret_cast<const char*>(text) + start, (at < size ? at : size) - start);
          expectKey = false;
        }
        break;
      }
      case '{':
      case '[': {
        if (!counted(at)) return false;
        // The test for an object is needed because `key` outlives the object it was read in. In
        // [{"extras": {}}, {"mesh": 0}] it still holds "extras" at the second element's brace, but
        // the enclosing level is an array, so that element is not exempt.
        const bool exempt =
            !levels.empty() && (levels.back().exempt || (levels.back().object && isExemptKey(key)));
        levels.push_back({text[at] == '{', exempt});
        // Tested after the push: 64 levels pass, and the 65th is refused before anything in it is
        // read.
        if (levels.size() > kMaxJsonDepth) {
          report.error("json-depth", "the JSON nests more than " + std::to_string(kMaxJsonDepth) +
                                         " levels deep (at byte " + figure(at) +
                                         "); a glTF scene needs far fewer, so it is not read");
          return false;
        }
        expectKey = text[at] == '{';
        break;
      }
      case '}':
      case ']':
        // Brackets are not matched by kind here. The test for empty is needed because pop_back on
        // an empty vector is undefined, and the text may hold a stray closing bracket.
        if (!levels.empty()) levels.pop_back();
        expectKey = false;
        break;
      case ',':
        // In an array the next string is a value, so it must not be taken for a name.
        expectKey = !levels.empty() && levels.back().object;
        break;
      case 't':
      case 'f':
      case 'n':
        if (!counted(at)) return false;
        while (at + 1 < size && text[at + 1] >= 'a' && text[at + 1] <= 'z') ++at;
        break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        if (!counted(at)) return false;
        const std::size_t start = at;
        const bool negative = text[at] == '-';
        std::size_t digits = 0;
        bool integer = true;
        for (at += negative ? 1 : 0; at < size; ++at) {
          const uint8_t d = text[at];
          // The cast wraps characters below '0' round to large values ('.' gives 254), so one
          // comparison tests both ends of the range.
          if (static_cast<uint8_t>(d - '0') <= 9) {
            ++digits;
          } else if (d == '.' || d == 'e' || d == 'E' || d == '+' || d == '-') {
            integer = false;
          } else {
            break;
          }
        }
        // `end` is one past the number. Stepping back lets the outer loop's increment land on the
        // character that ended it, so a ',' or '}' there is still handled.
        const std::size_t end = at--;
        // Nine digits always fit; only a longer integer is read for its value.
        if (!integer || digits < 10 || (!levels.empty() && levels.back().exempt)) break;
        uint64_t magnitude = 0;
        // Nineteen digits are at most 9,999,999,999,999,999,999, which fits 64 bits; a longer run
        // is refused without being summed.
        bool huge = digits > 19;
        for (std::size_t d = start + (negative ? 1 : 0); !huge && d < end; ++d) {
          if (magnitude > (UINT64_MAX - 9) / 10) huge = true;
          magnitude = magnitude * 10 + static_cast<uint64_t>(text[d] - '0');
        }
        // The two ends differ because signed and unsigned members are both let through:
        // -2,147,483,648 and 4,294,967,295 pass, -2,147,483,649 and 4,294,967,296 do not.
        if (huge || (negative ? magnitude > uint64_t{1} << 31 : magnitude > UINT32_MAX)) {
          report.error("integer-range",
                       "member \"" + key + "\" holds " +
                           std::string(reinterpret_cast<const char*>(text) + start, end - start) +
                           " (at byte " + figure(start) +
                           "), beyond the 32 bits that glTF's counts, offsets and indices are "
                           "read into; the file is not read");
          return false;
        }
        break;
      }
      default:
        break;  // white space, ':' and whatever the parser is left to refuse
    }
  }
  return true;
}

bool guardSceneBytes(const std::vector<uint8_t>& bytes, Report& report) {
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "glTF", 4) != 0) {
    return guardJsonText(bytes.data(), bytes.size(), report);
  }
  // A 12-byte file header, then the first chunk's 4-byte length and 4-byte type, come before the
  // JSON.
  if (bytes.size() < 20) return true;
  uint32_t length;
  std::memcpy(&length, bytes.data() + 12, sizeof length);
  // The chunk may claim more than the file holds, so its length is cut to the bytes present. The
  // size test above keeps the subtraction from wrapping.
  return guardJsonText(bytes.data() + 20, std::min<std::size_t>(length, bytes.size() - 20), report);
}

// Sparse, weight and vertex findings only clear `ok`, so that one run can report several; bad key
// times end the check at once.
bool checkDocumentRules(const tinygltf::Model& document, Report& report) {
  bool ok = true;
  for (std::size_t a = 0; a < document.accessors.size(); ++a) {
    const tinygltf::Accessor& accessor = document.accessors[a];
    if (!accessor.sparse.isSparse) continue;
    // The first test also guards the cast in the second: a negative count never reaches the
    // conversion to unsigned.
    if (accessor.sparse.count < 1 ||
        static_cast<uint64_t>(accessor.sparse.count) > uint64_t{accessor.count}) {
      // tinygltf reads the count as a signed 32-bit number: 3,000,000,000 comes as negative.
      report.error("sparse-count", "accessor " + std::to_string(a) +
                                       " has a sparse count outside 1 to its " +
                                       figure(accessor.count) + " elements (read as " +
                                       std::to_string(accessor.sparse.count) + ")");
      ok = false;
    }
  }

  // Geometry over the meshes that nodes use, each once however many nodes share it.
  std::set<int> used;
  for (const tinygltf::Node& node : document.nodes) {
    if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) < document.meshes.size()) {
      used.insert(node.mesh);
    }
  }
  // An accessor that claims more than it can hold is refused where it is read (as
  // "bad-accessor"), so it is counted as nothing here.
  const auto countOf = [&](int index) -> uint64_t {
    if (index < 0 || static_cast<std::size_t>(index) >= document.accessors.size()) return 0;
    const tinygltf::Accessor& accessor = document.accessors[static_cast<std::size_t>(index)];
    const int size =
        tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(accessor.componentType));
    const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type));
    // Also keeps the division below from dividing by zero.
    if (size <= 0 || components <= 0) return 0;
    uint64_t room = kViewlessElements;
    if (accessor.bufferView >= 0) {
      if (static_cast<std::size_t>(accessor.bufferView) >= document.bufferViews.size()) return 0;
      // Offset and stride are left out, so this is an upper bound. A view of 1,200 bytes has room
      // for 100 float VEC3 elements of 12 bytes; a claim of 101 counts as 0.
      room = document.bufferViews[static_cast<std::size_t>(accessor.bufferView)].byteLength /
             (uint64_t{static_cast<uint32_t>(size)} * static_cast<uint32_t>(components));
    }
    return accessor.count <= room ? accessor.count : 0;
  };
  uint64_t vertices = 0;
  uint64_t triangles = 0;
  uint64_t strayIndices = 0;
  std::string strayWhere;
  for (int m : used) {
    const tinygltf::Mesh& mesh = document.meshes[static_cast<std::size_t>(m)];
    for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
      const tinygltf::Primitive& primitive = mesh.primitives[p];
      const auto position = primitive.attributes.find("POSITION");
      const uint64_t positions =
          position == primitive.attributes.end() ? 0 : countOf(position->second);
      // Added before the mode is tested, so points and lines use up the vertex limit too.
      vertices += positions;
      if (primitive.mode != TINYGLTF_MODE_TRIANGLES) continue;
      const uint64_t corners = primitive.indices >= 0 ? countOf(primitive.indices) : positions;
      // Ten corners make 3 triangles and 1 stray index.
      triangles += corners / 3;
      if (corners % 3 != 0) {
        // Only the first place is kept, for a single warning that gives the total of all.
        if (strayIndices == 0) {
          strayWhere = meshName(mesh, m) + " primitive " + std::to_string(p) + " has " +
                       figure(corners) + (primitive.indices >= 0 ? " indices" : " vertices");
        }
        strayIndices += corners % 3;
      }
      for (const auto& [name, index] : primitive.attributes) {
        // With position 0, rfind looks at the start of the name only, so this is a prefix test.
        if (name.rfind("WEIGHTS_", 0) != 0) continue;
        std::vector<double> weights;
        std::string problem;
        if (!readAccessor(document, index, 4, weights, problem)) continue;  // refused later
        for (double weight : weights) {
          if (!std::isfinite(weight)) {
            report.error("weights-not-finite", meshName(mesh, m) + " primitive " +
                                                   std::to_string(p) + " has a " + name +
                                                   " value that is not a finite number (accessor " +
                                                   std::to_string(index) + ")");
            ok = false;
            // Leaves the loop over values only: one error per attribute, and the next attribute is
            // still checked.
            break;
          }
        }
      }
    }
  }
  if (strayIndices > 0) {
    report.warning("index-count", strayWhere + ", not a multiple of 3, in a triangle list (" +
                                      figure(strayIndices) +
                                      " in all); the last one or two draw nothing and are "
                                      "dropped");
  }
  if (vertices > kMaxVertices || triangles > kMaxTriangles) {
    report.error("vertex-limit", "the meshes hold " + figure(vertices) + " vertices and " +
                                     figure(triangles) + " triangles; an import takes at most " +
                                     figure(kMaxVertices) + " and " + figure(kMaxTriangles));
    ok = false;
  }

  uint64_t nodeFrames = 0;
  for (std::size_t a = 0; a < document.animations.size(); ++a) {
    const tinygltf::Animation& animation = document.animations[a];
    const std::string what =
        "animation \"" + (animation.name.empty() ? std::to_string(a) : animation.name) + "\"";
    // The entry is made before the accessor is read, so a sampler shared by several channels is
    // read once, even if that read fails.
    std::map<int, std::vector<double>> times;  // by sampler
    std::set<int> nodes;
    double start = INFINITY;
    double end = -INFINITY;
    for (const tinygltf::AnimationChannel& channel : animation.channels) {
      if (channel.sampler < 0 ||
          static_cast<std::size_t>(channel.sampler) >= animation.samplers.size()) {
        continue;  // refused where the animation is sampled
      }
      // A set, so a node keyed in translation, rotation and scale counts once.
      nodes.insert(channel.target_node);
      if (times.count(channel.sampler)) continue;
      std::vector<double>& keys = times[channel.sampler];
      std::string problem;
      if (!readAccessor(document,
                        animation.samplers[static_cast<std::size_t>(channel.sampler)].input, 1,
                        keys, problem)) {
        continue;
      }
      for (std::size_t k = 0; k < keys.size(); ++k) {
        // Written as a negated "greater than", so that equal times and a NaN after the first key
        // are refused as well.
        if (keys[k] < 0 || (k > 0 && !(keys[k] > keys[k - 1]))) {
          report.error("animation-times",
                       what + " has key time " + std::to_string(keys[k]) + " at key " +
                           std::to_string(k) +
                           (keys[k] < 0 ? ", below 0" : ", not after the key before it") +
                           "; key times start at 0 or later and increase strictly");
          return false;
        }
      }
      if (!keys.empty()) {
        start = std::min(start, keys.front());
        end = std::max(end, keys.back());
      }
    }
    // When no keys were read, `start` is still +infinity and `end` -infinity, and the animation
    // adds nothing.
    if (!(end >= start)) continue;
    const double frames = std::round((end - start) * kFramesPerSecond);
    // Must come before the cast below, since converting a double too large for the integer type is
    // undefined.
    if (!(frames <= kLongestFrames)) continue;  // refused where the animation is sampled
    // Both end frames count: keys from 0.5 s to 2.5 s span 120 steps, so 121 frames, and with 10
    // nodes 1,210 node frames.
    nodeFrames += (static_cast<uint64_t>(frames) + 1) * nodes.size();
  }
  // The frame check stands first so that its error is reported even when `ok` is already false.
  return nodeFramesWithin(nodeFrames, report) && ok;
}

bool checkSampledFrames(const std::vector<SampledAnimation>& animations, Report& report) {
  uint64_t nodeFrames = 0;
  for (const SampledAnimation& animation : animations) {
    // Widened to 64 bits before the addition and the product; the extra one is the frame at the
    // far end, as in the document check.
    nodeFrames += (uint64_t{animation.frames} + 1) * animation.tracks.size();
  }
  return nodeFramesWithin(nodeFrames, report);
}

bool checkOutputLimits(const Character& character, Report& report) {
  // Motions count twice when there is a metal part. With it, 3 models and 10 motions make 3 + 2 *
  // (10 + 1) + 1 = 26 files.
  const uint64_t copies = character.metal.empty() ? 1 : 2;
  // Model files, motion files and an animation list per motion folder, the slot file.
  const uint64_t files = character.models.size() + copies * (character.motions.size() + 1) + 1;
  uint64_t bytes = 0;
  std::set<const Mesh*> meshes;
  for (const Model& model : character.models) {
    bytes += kNodeBytes * model.nodes.size();
    for (const Node& node : model.nodes) {
      // A mesh that several nodes share, even across models, is counted once, by its address.
      if (!node.mesh || !meshes.insert(node.mesh.get()).second) continue;
      // 1,000 vertices and 2,000 triangles add 24,000 + 12,000 = 36,000 bytes.
      bytes += kVertexBytes * node.mesh->vertices.size();
      for (const FaceGroup& group : node.mesh->groups) {
        bytes += kTriangleBytes * group.triangles.size();
      }
    }
  }
  for (const Motion& motion : character.motions) {
    uint64_t keys = 0;
    for (const Track& track : motion.tracks) {
      // A channel that the track lacks adds no keys.
      keys += (track.position ? track.position->size() : 0) +
              (track.rotation ? track.rotation->size() : 0) +
              (track.scale ? track.scale->size() : 0);
    }
    bytes += copies * kKeyBytes * keys;
  }
  if (files <= kMaxWrittenFiles && bytes <= kMaxWrittenBytes) return true;
  report.error("output-limit", "the folder would hold " + figure(files) + " files and at least " +
                                   figure(bytes) + " bytes; an import writes at most " +
                                   figure(kMaxWrittenFiles) + " files and " +
                                   figure(kMaxWrittenBytes) + " bytes");
  return false;
}

}  // namespace tovik::interchange
