// Export of animations: each motion the standard list plays, once however many entries play it
// (a tool makes one action of it to edit), posed by the host's own interpolation
// (conventions/posing.hpp) at every whole frame, so a viewer that interpolates linearly between
// those keys shows what the host shows on each frame.
#include <algorithm>

#include "interchange/export_builder.hpp"
#include "interchange/geometry.hpp"
#include "conventions/posing.hpp"

namespace tovik::interchange {
namespace {

// Frame f lands at f / 60 seconds, so frame 30 is keyed at 0.5 s.
constexpr double kFramesPerSecond = 60.0;

// Joins one node property to a pair of accessors, given by index. The sampler is pushed first
// because the channel refers to it by its place in this animation's own list.
void addChannel(tinygltf::Animation& animation, int node, const char* path, int input, int output) {
  tinygltf::AnimationSampler sampler;
  sampler.input = input;
  sampler.output = output;
  sampler.interpolation = "LINEAR";
  animation.samplers.push_back(sampler);
  tinygltf::AnimationChannel channel;
  channel.sampler = static_cast<int>(animation.samplers.size() - 1);
  channel.target_node = node;
  channel.target_path = path;
  animation.channels.push_back(channel);
}

}  // namespace

void exportAnimations(const Character& character, const std::vector<std::vector<int>>& nodesOf,
                      GltfBuilder& builder, Report& report) {
  tinygltf::Value::Object settings;
  // Motion by motion, each with the entries that play it in entry order, so that an import lists
  // the motions in the order the character does.
  for (const Motion& m : character.motions) {
    const Motion* motion = &m;
    std::vector<const AnimationEntry*> played;
    for (const AnimationEntry& e : character.standard) {
      if (e.motion == m.name) played.push_back(&e);
    }
    if (played.empty() || motion->model >= nodesOf.size()) continue;
    const std::vector<int>& nodes = nodesOf[motion->model];
    tinygltf::Animation animation;
    // Named by its first entry, as one animation per entry was before: unique, and read back
    // by every import of this tool's exports.
    animation.name = std::to_string(played.front()->index) + " " + motion->name;
    const uint32_t last = motion->frameCount;
    std::vector<float> times;
    for (uint32_t f = 0; f <= last; ++f) times.push_back(static_cast<float>(f / kFramesPerSecond));
    int input = -1;
    const auto inputAccessor = [&] {
      if (input < 0) input = builder.floatAccessor(times, 1, true, 0);
      return input;
    };
    for (std::size_t i = 0; i < motion->tracks.size() && i < nodes.size(); ++i) {
      const Track& track = motion->tracks[i];
      const auto vectors = [&](const std::vector<refhost::VectorKeyframe>& keys) {
        std::vector<float> values;
        for (uint32_t f = 0; f <= last; ++f) {
          const Vector3 v = refhost::sampleVectorKeys(
              keys.data(), static_cast<int32_t>(keys.size()), static_cast<float>(f));
          values.insert(values.end(), {v.x, v.y, v.z});
        }
        return values;
      };
      if (track.position && !track.position->empty()) {
        addChannel(animation, nodes[i], "translation", inputAccessor(),
                   builder.floatAccessor(vectors(*track.position), 3, false, 0));
      }
      if (track.rotation && !track.rotation->empty()) {
        std::vector<float> values;
        Quat previous = kIdentityQuat;
        for (uint32_t f = 0; f <= last; ++f) {
          int32_t angles[3];
          refhost::sampleAngleKeys(track.rotation->data(),
                                   static_cast<int32_t>(track.rotation->size()),
                                   static_cast<float>(f), angles);
          Quat q = quatFromHostAngles({angles[0], angles[1], angles[2]});
          // Of q and -q the one nearer the last key, so a viewer's blend takes the short way.
          if (f > 0 &&
              q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] + q[3] * previous[3] <
                  0) {
            q = {-q[0], -q[1], -q[2], -q[3]};
          }
          previous = q;
          values.insert(values.end(), {static_cast<float>(q[0]), static_cast<float>(q[1]),
                                       static_cast<float>(q[2]), static_cast<float>(q[3])});
        }
        addChannel(animation, nodes[i], "rotation", inputAccessor(),
                   builder.floatAccessor(values, 4, false, 0));
      }
      if (track.scale && !track.scale->empty()) {
        addChannel(animation, nodes[i], "scale", inputAccessor(),
                   builder.floatAccessor(vectors(*track.scale), 3, false, 0));
      }
    }
    if (animation.channels.empty()) {
      std::string entries;
      for (const AnimationEntry* entry : played) {
        entries += (entries.empty() ? "" : ", ") + std::to_string(entry->index);
      }
      report.warning("still-motion", (played.size() == 1 ? "entry " : "entries ") + entries +
                                         " (" + motion->name + ") keys no node; not written");
      continue;
    }
    const auto valuesOf = [](const AnimationEntry& entry) {
      tinygltf::Value::Object values;
      values["entry"] = tinygltf::Value(entry.index);
      values["property"] = tinygltf::Value(static_cast<double>(entry.property));
      values["nextAnimation"] = tinygltf::Value(static_cast<double>(entry.nextAnimation));
      values["transitionSpeed"] = tinygltf::Value(static_cast<double>(entry.transitionSpeed));
      values["animationSpeed"] = tinygltf::Value(static_cast<double>(entry.animationSpeed));
      return values;
    };
    // One entry keeps the flat form every earlier reader knows; several go in a list.
    if (played.size() == 1) {
      settings[animation.name] = tinygltf::Value(valuesOf(*played.front()));
    } else {
      tinygltf::Value::Array list;
      for (const AnimationEntry* entry : played) list.emplace_back(valuesOf(*entry));
      tinygltf::Value::Object values;
      values["entries"] = tinygltf::Value(std::move(list));
      settings[animation.name] = tinygltf::Value(std::move(values));
    }
    builder.document.animations.push_back(std::move(animation));
  }
  if (!settings.empty()) {
    tinygltf::Value::Object extras;
    extras["tovik_animations"] = tinygltf::Value(settings);
    builder.document.scenes[0].extras = tinygltf::Value(extras);
  }
}

}  // namespace tovik::interchange
