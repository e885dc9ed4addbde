#include "conventions/playback.hpp"

#include <algorithm>
#include <cmath>

#include "conventions/posing.hpp"

namespace refhost {

namespace {

constexpr uint16_t kAlternateAnimationMode = 2;

const HostAnimationEntry* entryOf(const tovik::CharacterRecord& character, int number) {
  const auto* table = reinterpret_cast<const HostAnimationEntry*>(character.animationTable);
  if (table == nullptr || number < 0 || number >= kHostAnimationCount) {
    return nullptr;
  }
  return &table[number];
}

bool plays(float speed) { return std::isfinite(speed) && speed > 0.0f; }

// The weight a transition at `speed` starts with: 1 when it cuts.
float firstWeight(float speed) {
  return std::isfinite(speed) && speed > 0.0f && speed < 1.0f ? speed : 1.0f;
}

uint32_t frameCountOf(const tovik::Action* action) {
  return action != nullptr && action->motion != nullptr ? action->motion->frameCount : 0;
}

bool canGoTo(const tovik::CharacterRecord& character, int number) {
  const HostAnimationEntry* entry = entryOf(character, number);
  return entry != nullptr && entry->action != nullptr && entry->action->motion != nullptr;
}

// Read afresh every tick: a set-up may have stored another table under the same number.
void readSpeeds(Playback& playback, const tovik::CharacterRecord& character) {
  const HostAnimationEntry* entry = entryOf(character, playback.entry);
  playback.hasSpeed = entry != nullptr;
  playback.speed = entry != nullptr ? entry->animationSpeed : 0.0f;
  playback.transitionSpeed = entry != nullptr ? entry->transitionSpeed : 1.0f;
}

void takeEntry(Playback& playback, const tovik::CharacterRecord& character, int number) {
  playback.entry = number;
  playback.held = false;
  readSpeeds(playback, character);
}

// The tick of a change: no advance; the blend starts from what was shown last.
void changeEntry(Playback& playback, tovik::CharacterRecord& character, int number, float frame) {
  takeEntry(playback, character, number);
  character.animationNumber = static_cast<uint16_t>(number);
  character.animationFrame = frame;
  playback.transitionWeight = firstWeight(playback.transitionSpeed);
  if (playback.transitionWeight < 1.0f) {
    playback.from.shape = playback.shown.shape;
    std::copy_n(playback.shown.nodes.begin(), playback.shown.shape.nodes,
                playback.from.nodes.begin());
  }
}

void advance(Playback& playback, tovik::CharacterRecord& character) {
  if (playback.transitionWeight < 1.0f) {
    playback.transitionWeight =
        std::min(1.0f, playback.transitionWeight + playback.transitionSpeed);
  }
  if (playback.held || !plays(playback.speed)) {
    return;
  }
  const HostAnimationEntry* entry = entryOf(character, playback.entry);
  const uint32_t count = frameCountOf(entry->action);
  float frame = character.animationFrame + playback.speed;
  if (count > 0 && entry->property == kLoopingProperty) {
    frame = wrapFrame(*entry->action->motion, frame);
  } else if (count > 0 && frame >= static_cast<float>(count)) {
    if (canGoTo(character, entry->nextAnimation)) {
      changeEntry(playback, character, entry->nextAnimation, 0.0f);
      return;
    }
    playback.held = true;
    frame = static_cast<float>(count - 1);
  }
  character.animationFrame = frame;
}

void playAlternate(Playback& playback, tovik::CharacterRecord& character) {
  playback.entry = kNoEntry;
  playback.hasSpeed = true;
  playback.speed = 1.0f;
  playback.transitionWeight = 1.0f;
  playback.held = false;
  character.animationFrame += 1.0f;
  const tovik::Action* action = character.alternateAction;
  if (action != nullptr && action->motion != nullptr) {
    character.animationFrame = wrapFrame(*action->motion, character.animationFrame);
  }
}

struct ShapeWalk {
  uint32_t nodes = 0;
  uint32_t layout = 2166136261u;
};

void walkShape(const tovik::ObjectNode* node, ShapeWalk& walk) {
  for (; node != nullptr && walk.nodes <= kMaxBlendNodes; node = node->sibling) {
    ++walk.nodes;
    const uint32_t links =
        (node->child != nullptr ? 1u : 0u) | (node->sibling != nullptr ? 2u : 0u);
    walk.layout = (walk.layout ^ links) * 16777619u;
    walkShape(node->child, walk);
  }
}

}  // namespace

TreeShape treeShapeOf(const tovik::ObjectNode* root) {
  ShapeWalk walk;
  walkShape(root, walk);
  if (walk.nodes > kMaxBlendNodes) {
    return {};
  }
  return {walk.nodes, walk.layout};
}

void startPlayback(Playback& playback, const tovik::CharacterRecord& character) {
  takeEntry(playback, character, character.animationNumber);
  playback.transitionWeight = 1.0f;
  playback.motionFrame = character.animationFrame;
  playback.shown.shape = {};
  playback.from.shape = {};
}

void playAnimation(Playback& playback, tovik::CharacterRecord& character) {
  if (character.animationMode == kAlternateAnimationMode) {
    playAlternate(playback, character);
  } else if (character.animationNumber != playback.entry) {
    const bool frameWritten = character.animationFrame != playback.motionFrame;
    changeEntry(playback, character, character.animationNumber,
                frameWritten ? character.animationFrame : 0.0f);
  } else {
    if (character.animationFrame != playback.motionFrame) {
      playback.held = false;
    }
    readSpeeds(playback, character);
    advance(playback, character);
  }
  playback.motionFrame = character.animationFrame;
}

}  // namespace refhost
