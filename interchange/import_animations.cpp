// Import of animations: every channel evaluated (STEP, LINEAR, CUBICSPLINE) at each whole frame
// of the host's 60 a second. A file that keys each joint in an animation of its own
// ("Walk_hips", "Walk_torso", ...) gets its animations merged back into one per name.
#include <algorithm>
#include <cmath>
#include <map>

#include "interchange/gltf_reading.hpp"
#include "interchange/import_scene.hpp"
#include "interchange/scene_limits.hpp"

namespace tovik::interchange {
namespace {

constexpr double kFramesPerSecond = 60.0;
constexpr double kMaxFrames = 36000;  // ten minutes: longer is a damaged file, not a motion

enum class Path { translation, rotation, scale };

// One channel's keys. at() relies on what sampleAnimations checks beforehand: at least one key,
// finite times that never decrease, and exactly as many values as the keys, width and
// interpolation call for.
struct Curve {
  std::vector<double> times;
  std::vector<double> values;  // `width` per key, three times that for CUBICSPLINE
  // 4 marks a rotation; at() tells quaternions from vectors by this alone.
  int width = 3;
  std::string interpolation;

  // Component `c` of key `k`'s value (the middle element for CUBICSPLINE).
  double value(std::size_t k, int c) const {
    // CUBICSPLINE stores an in-tangent, a value and an out-tangent for each key. With width 3, the
    // value of key 2 starts at (2 * 3 + 1) * 3 = 21, against 2 * 3 = 6 for the other modes.
    const std::size_t stride = interpolation == "CUBICSPLINE" ? 3 : 1;
    const std::size_t element = interpolation == "CUBICSPLINE" ? 1 : 0;
    return values[(k * stride + element) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(c)];
  }
  // Valid for the CUBICSPLINE layout alone; in the others the index would land on other keys or
  // past the end.
  double tangent(std::size_t k, int which, int c) const {  // which 0: in, 2: out
    return values[(k * 3 + static_cast<std::size_t>(which)) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(c)];
  }

  // Finds the last key at or before `t`, returns a key that nearly coincides with `t` unchanged,
  // and otherwise blends towards the next key. Outside the keyed range the first or last value is
  // held.
  std::vector<double> at(double t) const {
    std::vector<double> result(static_cast<std::size_t>(width));
    const std::size_t count = times.size();
    std::size_t k = 0;
    if (t <= times.front()) {
      k = 0;
    } else if (t >= times.back()) {
      k = count - 1;
    } else {
      // upper_bound gives the first key later than `t`, so the one before it is in force. For
      // times 0, 1, 1, 2 and t = 1 this is key 2, the later of the two that share a time.
      k = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) -
                                   times.begin()) -
          1;
    }
    // A key within a thousandth of a frame of `t` is taken as it is: times stored as floats
    // (1/60 has no exact float) must give back the keys of a file keyed on whole frames.
    constexpr double kSnap = 1.0 / 60000.0;
    // The next key matters when `t` falls just short of it: STEP would otherwise show the old
    // value for one frame more.
    for (std::size_t near : {k, k + 1}) {
      if (near < count && std::fabs(times[near] - t) < kSnap) {
        for (int c = 0; c < width; ++c) result[static_cast<std::size_t>(c)] = value(near, c);
        return result;
      }
    }
    const bool between = t > times.front() && t < times.back() && k + 1 < count;
    const double span = between ? times[k + 1] - times[k] : 0.0;
    // Outside the range `k` is already the end key to hold, and STEP holds key `k` until the next
    // one. The span test keeps the division below from meeting zero.
    if (!between || interpolation == "STEP" || !(span > 0)) {
      for (int c = 0; c < width; ++c) result[static_cast<std::size_t>(c)] = value(k, c);
      return result;
    }
    const double s = (t - times[k]) / span;
    if (interpolation == "CUBICSPLINE") {
      // Cubic Hermite weights. Tangents are per second, hence the factor `span`. Halfway (s = 0.5)
      // the values weigh 0.5 each and the scaled tangents 0.125 and -0.125.
      const double s2 = s * s;
      const double s3 = s2 * s;
      for (int c = 0; c < width; ++c) {
        result[static_cast<std::size_t>(c)] =
            (2 * s3 - 3 * s2 + 1) * value(k, c) + (s3 - 2 * s2 + s) * span * tangent(k, 2, c) +
            (-2 * s3 + 3 * s2) * value(k + 1, c) + (s3 - s2) * span * tangent(k + 1, 0, c);
      }
      // Blending component by component does not keep unit length, so a rotation is normalized
      // again.
      if (width == 4) {
        const Quat q = normalizedQuat({result[0], result[1], result[2], result[3]});
        result.assign(q.begin(), q.end());
      }
      return result;
    }
    // A straight blend of two quaternions would shorten them and turn at an uneven speed; slerp
    // follows the arc.
    if (width == 4) {
      const Quat q = slerp({value(k, 0), value(k, 1), value(k, 2), value(k, 3)},
                           {value(k + 1, 0), value(k + 1, 1), value(k + 1, 2), value(k + 1, 3)}, s);
      result.assign(q.begin(), q.end());
      return result;
    }
    for (int c = 0; c < width; ++c) {
      result[static_cast<std::size_t>(c)] = value(k, c) + (value(k + 1, c) - value(k, c)) * s;
    }
    return result;
  }
};

// The prefix of a per-joint animation's name ("Walk" of "Walk_hips" keying only "hips").
std::optional<std::string> groupPrefix(const std::string& name, const std::string& node) {
  // Something must remain before the separator: "_hips" on node "hips" has no prefix.
  if (node.empty() || name.size() <= node.size() + 1) return std::nullopt;
  if (name.compare(name.size() - node.size(), node.size(), node) != 0) return std::nullopt;
  // A name that merely ends in the node's name does not count: "Walkhips" has "k" here and stays
  // whole.
  const char separator = name[name.size() - node.size() - 1];
  if (separator != '_' && separator != '|' && separator != '.' && separator != '-') {
    return std::nullopt;
  }
  return name.substr(0, name.size() - node.size() - 1);
}

// Lengthens a track to frames + 1 samples by repeating its last one. A track that was never keyed
// stays absent.
template <typename T>
void holdTo(std::optional<std::vector<T>>& keys, uint32_t frames) {
  if (keys && !keys->empty()) keys->resize(frames + 1, keys->back());
}

struct Channel {
  std::size_t node;
  Path path;
  Curve curve;
};

enum class ChannelRead { read, dropped, refused };

// What the stages of sampleAnimations share across the document's animations.
struct AnimationSampling {
  const tinygltf::Model& document;
  const WorkScene& scene;
  Report& report;
  std::size_t droppedChannels = 0;  // of nodes outside the scene or of paths the host lacks
};

// The sampler's interpolation, times and values, each checked. False when refused.
bool readCurve(const tinygltf::Model& document, const tinygltf::AnimationSampler& sampler,
               const std::string& what, Curve& curve, Report& report) {
  curve.interpolation = sampler.interpolation.empty() ? "LINEAR" : sampler.interpolation;
  if (curve.interpolation != "LINEAR" && curve.interpolation != "STEP" &&
      curve.interpolation != "CUBICSPLINE") {
    report.error("bad-animation",
                 what + " uses interpolation \"" + curve.interpolation + "\", not one of glTF's");
    return false;
  }
  std::string problem;
  if (!readAccessor(document, sampler.input, 1, curve.times, problem) ||
      !readAccessor(document, sampler.output, curve.width, curve.values, problem)) {
    report.error("bad-animation", what + ": " + problem);
    return false;
  }
  const std::size_t keys = curve.times.size();
  const std::size_t perKey = curve.interpolation == "CUBICSPLINE" ? 3 : 1;
  bool ordered = keys > 0;
  for (std::size_t k = 0; k < keys; ++k) {
    ordered = ordered && std::isfinite(curve.times[k]) &&
              (k == 0 || curve.times[k] >= curve.times[k - 1]);
  }
  if (!ordered || curve.values.size() != keys * perKey * static_cast<std::size_t>(curve.width)) {
    report.error("bad-animation", what +
                                      " has a sampler whose times are empty, not finite or not "
                                      "in order, or whose values do not match them");
    return false;
  }
  for (double value : curve.values) {
    if (!std::isfinite(value)) {
      report.error("bad-animation", what + " has a key value that is not finite");
      return false;
    }
  }
  return true;
}

// A channel of a node in the scene and of a path the host keys; morph target weights refuse
// the file.
ChannelRead readChannel(AnimationSampling& sampling, const tinygltf::Animation& animation,
                        const tinygltf::AnimationChannel& channel, const std::string& what,
                        Channel& sampled) {
  Report& report = sampling.report;
  if (channel.target_path == "weights") {
    report.error("morph-targets", what +
                                      " animates morph target weights, which the host "
                                      "cannot play");
    return ChannelRead::refused;
  }
  const auto node = sampling.scene.ofSource.find(channel.target_node);
  if (node == sampling.scene.ofSource.end()) return ChannelRead::dropped;
  sampled.node = node->second;
  if (channel.target_path == "translation") {
    sampled.path = Path::translation;
  } else if (channel.target_path == "rotation") {
    sampled.path = Path::rotation;
    sampled.curve.width = 4;
  } else if (channel.target_path == "scale") {
    sampled.path = Path::scale;
  } else {
    return ChannelRead::dropped;
  }
  if (channel.sampler < 0 ||
      static_cast<std::size_t>(channel.sampler) >= animation.samplers.size()) {
    report.error("bad-animation", what + " has a channel naming sampler " +
                                      std::to_string(channel.sampler) + ", which does not exist");
    return ChannelRead::refused;
  }
  const tinygltf::AnimationSampler& sampler =
      animation.samplers[static_cast<std::size_t>(channel.sampler)];
  return readCurve(sampling.document, sampler, what, sampled.curve, report) ? ChannelRead::read
                                                                            : ChannelRead::refused;
}

// The first key's time of all the channels, and their length in frames (not yet whole). False
// when the animation lasts longer than a motion may.
bool measureSpan(const std::vector<Channel>& channels, const std::string& what, double& start,
                 double& frames, Report& report) {
  start = channels.front().curve.times.front();
  double end = channels.front().curve.times.back();
  for (const Channel& channel : channels) {
    start = std::min(start, channel.curve.times.front());
    end = std::max(end, channel.curve.times.back());
  }
  frames = (end - start) * kFramesPerSecond;
  if (frames > kMaxFrames) {
    report.error("bad-animation", what + " lasts " + std::to_string(end - start) +
                                      " s, more than the ten minutes a motion may last");
    return false;
  }
  return true;
}

// Every channel evaluated at the whole frames 0..result.frames after `start`.
void sampleChannels(const std::vector<Channel>& channels, double start, SampledAnimation& result) {
  for (const Channel& channel : channels) {
    SampledTrack& track = result.tracks[channel.node];
    std::vector<Vec3> vectors;
    std::vector<Quat> rotations;
    for (uint32_t frame = 0; frame <= result.frames; ++frame) {
      const std::vector<double> value = channel.curve.at(start + frame / kFramesPerSecond);
      if (channel.path == Path::rotation) {
        rotations.push_back(normalizedQuat({value[0], value[1], value[2], value[3]}));
      } else {
        vectors.push_back({value[0], value[1], value[2]});
      }
    }
    if (channel.path == Path::translation) track.translation = std::move(vectors);
    if (channel.path == Path::rotation) track.rotation = std::move(rotations);
    if (channel.path == Path::scale) track.scale = std::move(vectors);
  }
}

// Animation `a` sampled into `animations`, or skipped (with a warning) when it keys no node of
// the scene. False when refused.
bool sampleAnimation(AnimationSampling& sampling, std::size_t a,
                     std::vector<SampledAnimation>& animations) {
  Report& report = sampling.report;
  const tinygltf::Animation& animation = sampling.document.animations[a];
  const std::string name =
      animation.name.empty() ? "animation " + std::to_string(a) : animation.name;
  const std::string what = "animation \"" + name + "\"";
  std::vector<Channel> channels;
  for (const tinygltf::AnimationChannel& channel : animation.channels) {
    Channel sampled;
    switch (readChannel(sampling, animation, channel, what, sampled)) {
      case ChannelRead::refused:
        return false;
      case ChannelRead::dropped:
        ++sampling.droppedChannels;
        break;
      case ChannelRead::read:
        channels.push_back(std::move(sampled));
        break;
    }
  }
  if (channels.empty()) {
    report.warning("animation-empty", what + " keys no node of the scene; skipped");
    return true;
  }
  double start = 0;
  double exact = 0;
  if (!measureSpan(channels, what, start, exact, report)) return false;
  SampledAnimation result;
  result.name = name;
  result.extras = animationSettingsFrom(animation.extras, what, report);
  result.frames = static_cast<uint32_t>(std::lround(exact));
  if (std::fabs(exact - result.frames) > 1e-3) {
    report.note("animation-length", what + " lasts " + std::to_string(exact) +
                                        " frames at 60 a second; rounded to " +
                                        std::to_string(result.frames));
  }
  sampleChannels(channels, start, result);
  animations.push_back(std::move(result));
  return true;
}

// Per-joint animations ("Walk_hips", "Walk_torso") back into one per name, every track held
// at its last key to the merged animation's end. False when the merged keys pass the node-frame
// limit, before they are held.
bool mergePerJointAnimations(const WorkScene& scene, std::vector<SampledAnimation>& animations,
                             Report& report) {
  std::map<std::string, std::size_t> groupOf;
  std::vector<SampledAnimation> merged;
  std::size_t mergedCount = 0;
  const auto prefixOf = [&](const SampledAnimation& animation) -> std::optional<std::string> {
    if (animation.tracks.size() != 1) return std::nullopt;
    return groupPrefix(animation.name, scene.nodes[animation.tracks.begin()->first].name);
  };
  std::map<std::string, std::size_t> prefixCount;
  for (const SampledAnimation& animation : animations) {
    if (const auto prefix = prefixOf(animation)) ++prefixCount[*prefix];
  }
  for (SampledAnimation& animation : animations) {
    std::optional<std::string> prefix = prefixOf(animation);
    if (prefix && prefixCount[*prefix] < 2) prefix.reset();
    if (!prefix) {
      merged.push_back(std::move(animation));
      continue;
    }
    const auto found = groupOf.find(*prefix);
    if (found == groupOf.end()) {
      groupOf[*prefix] = merged.size();
      animation.name = *prefix;
      merged.push_back(std::move(animation));
      continue;
    }
    SampledAnimation& group = merged[found->second];
    group.frames = std::max(group.frames, animation.frames);
    for (auto& [node, track] : animation.tracks) group.tracks[node] = std::move(track);
    ++mergedCount;
  }
  if (!checkSampledFrames(merged, report)) return false;
  for (SampledAnimation& animation : merged) {
    for (auto& [node, track] : animation.tracks) {
      (void)node;
      holdTo(track.translation, animation.frames);
      holdTo(track.rotation, animation.frames);
      holdTo(track.scale, animation.frames);
    }
  }
  if (mergedCount > 0) {
    report.note("animations-merged", std::to_string(mergedCount + groupOf.size()) +
                                         " animations that each key one node were merged into " +
                                         std::to_string(groupOf.size()) + " by name");
  }
  animations = std::move(merged);
  return true;
}

}  // namespace

bool sampleAnimations(const tinygltf::Model& document, const WorkScene& scene,
                      std::vector<SampledAnimation>& animations, Report& report) {
  AnimationSampling sampling{document, scene, report};
  for (std::size_t a = 0; a < document.animations.size(); ++a) {
    if (!sampleAnimation(sampling, a, animations)) return false;
  }
  if (sampling.droppedChannels > 0) {
    report.warning("channels-dropped", std::to_string(sampling.droppedChannels) +
                                           " animation channel(s) key nodes outside the scene "
                                           "or an unknown path; dropped");
  }
  return mergePerJointAnimations(scene, animations, report);
}

}  // namespace tovik::interchange
