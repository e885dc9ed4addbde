// hostDrawAction, hostDrawNodeTree, hostDrawChunkModel and the draw set-up routines.
#include "refhost/routines/drawing.hpp"

#include <algorithm>

#include "host/host_variables.hpp"
#include "refhost/routines/matrix_stack.hpp"
#include "refhost/game/players.hpp"
#include "conventions/posing.hpp"
#include "refhost/routines/render_state.hpp"
#include "conventions/skin_chunks.hpp"
#include "conventions/vertex_chunks.hpp"

namespace refhost {

namespace {

struct DrawContext {
  const ObjectNode* node = nullptr;
  bool inDrawAction = false;
  int32_t drawActionFlag = 0;
};

DrawContext& context() {
  static DrawContext current;
  return current;
}

// The host reads a vertex list as the plug-in hands it, up to this many bytes for a list
// without its end word, as readChunkVertices does.
constexpr std::size_t kVertexListLimit = std::size_t{1} << 20;

SkinBuffer& skinBuffer() {
  static SkinBuffer buffer;
  return buffer;
}

// Skins the model's vertex list at the current matrix; when recording, the draw gets the list's
// own vertices, then a closed skin's, and the skin's counts.
void drawVertexList(const void* vertexChunks, DrawRecord* draw) {
  const SkinBuffer::Step step =
      skinBuffer().addList(vertexChunks, kVertexListLimit, tovik::hostCurrentMatrix);
  if (draw == nullptr) return;
  draw->vertices = readChunkVertices(vertexChunks);
  if (step.closed) {
    const SkinBuffer& skin = skinBuffer();
    draw->vertices.insert(draw->vertices.end(), skin.resolved(),
                          skin.resolved() + skin.resolvedCount());
    draw->closedSkin = true;
  }
  if (step.skinChunks) draw->skin = skinBuffer().counts();
}

struct PoseWalk {
  const tovik::Motion* motion;
  float frame;
  DrawModelRoutine drawModel;
  std::size_t nextEntry;
  const PosedTree* blendFrom = nullptr;  // with `weight`, while a transition runs
  float weight = 1.0f;
  PosedTree* shown = nullptr;  // where the poses drawn are kept
};

// Depth-first, child before sibling, one channel-table entry per node reached.
void poseChain(ObjectNode* node, PoseWalk& walk) {
  for (; node != nullptr; node = node->sibling) {
    const std::size_t index = walk.nextEntry++;
    NodeTransform pose = poseNode(*node, walk.motion, index, walk.frame);
    if (index < kMaxBlendNodes) {
      if (walk.blendFrom != nullptr) {
        pose = blendNodeTransforms(walk.blendFrom->nodes[index], pose, walk.weight);
      }
      if (walk.shown != nullptr) {
        walk.shown->nodes[index] = pose;
      }
    }
    if (!matrixStack().push(nullptr)) {
      return;
    }
    applyNodeTransform(matrixStack().top(), pose);
    context().node = node;
    recorder().setPosedNode(node);
    // The callback may turn the current matrix: the change holds for this node and below.
    if (tovik::hostNodeCallback != nullptr) {
      tovik::hostNodeCallback(node);
    }
    if (node->model != nullptr && walk.drawModel != nullptr) {
      context().node = node;
      walk.drawModel(static_cast<ChunkModel*>(node->model));
    }
    poseChain(node->child, walk);
    matrixStack().pop(1);
  }
}

// The player whose display routine is running, or null (after-images, tests calling directly).
Player* displayedPlayer() {
  const RunningObject& running = recorder().running();
  if (running.phase != ObjectPhase::display || running.object == nullptr ||
      running.object->entity == nullptr) {
    return nullptr;
  }
  Player* player = players().find(running.object->entity->playerIndex);
  return player != nullptr && player->object == running.object ? player : nullptr;
}

// Whether `action` at `frame` is the entry the player is playing, as the host left it.
bool posesCurrentEntry(const Player& player, const tovik::Action* action, float frame) {
  const tovik::CharacterRecord& character = *player.character;
  const auto* table = reinterpret_cast<const HostAnimationEntry*>(character.animationTable);
  const int entry = player.playback.entry;
  return table != nullptr && entry >= 0 && entry < kHostAnimationCount &&
         entry == character.animationNumber && table[entry].action == action &&
         frame == character.animationFrame;
}

// A display of the player poses from, and keeps, the pose it shows; only its current entry
// blends, and a transition that cannot blend (no pose kept, another shape) is cut.
void prepareBlend(PoseWalk& walk, const tovik::Action& action, float frame) {
  Player* player = displayedPlayer();
  if (player == nullptr) {
    return;
  }
  Playback& playback = player->playback;
  const TreeShape shape = treeShapeOf(action.object);
  if (playback.transitionWeight < 1.0f && posesCurrentEntry(*player, &action, frame)) {
    if (shape.nodes != 0 && playback.from.shape == shape) {
      walk.blendFrom = &playback.from;
      walk.weight = playback.transitionWeight;
    } else {
      playback.transitionWeight = 1.0f;
    }
  }
  playback.shown.shape = shape;
  walk.shown = &playback.shown;
}

void drawNodeModel(const ObjectNode& node) {
  if (!recorder().recording()) {
    drawVertexList(static_cast<const ChunkModel*>(node.model)->vertexChunks, nullptr);
    return;
  }
  DrawRecord draw = makeDrawRecord(DrawSource::nodeTree);
  draw.model = node.model;
  const auto* model = static_cast<const ChunkModel*>(node.model);
  draw.vertexChunks = model->vertexChunks;
  draw.secondChunks = model->secondChunks;
  drawVertexList(model->vertexChunks, &draw);
  recorder().addDraw(std::move(draw));
}

void walkNode(const ObjectNode* node);

void walkChain(const ObjectNode* node) {
  for (; node != nullptr; node = node->sibling) {
    walkNode(node);
  }
}

void walkNode(const ObjectNode* node) {
  if (!matrixStack().push(nullptr)) {
    return;
  }
  applyNodeTransform(matrixStack().top(), readNodeTransform(*node));
  context().node = node;
  if (node->model != nullptr) {
    drawNodeModel(*node);
  }
  walkChain(node->child);
  matrixStack().pop(1);
}

}  // namespace

DrawRecord makeDrawRecord(DrawSource source) {
  DrawRecord draw;
  draw.source = source;
  draw.node = context().node;
  std::copy_n(tovik::hostCurrentMatrix, 16, draw.matrix.begin());
  draw.state = renderState();
  draw.inDrawAction = context().inDrawAction;
  draw.drawActionFlag = context().drawActionFlag;
  draw.altDrawValue = tovik::hostAltDrawValue;
  draw.running = recorder().running();
  return draw;
}

void resetDrawing() { context() = DrawContext{}; }

void TOVIK_HOST_CALL hostDrawAction(Action* action, float frame, int32_t flag, int32_t reserved,
                                    DrawModelRoutine drawModel) {
  logCall(HostRoutine::drawAction,
          {callWord(action), callWord(frame), callWord(flag), callWord(reserved),
           callWord(reinterpret_cast<uintptr_t>(drawModel))});
  if (action == nullptr || action->object == nullptr) {
    return;
  }
  const DrawContext outer = context();
  const ObjectNode* outerPosed = recorder().posedNode();
  context().inDrawAction = true;
  context().drawActionFlag = flag;
  skinBuffer().reset();
  PoseWalk walk{action->motion, frame, drawModel, 0};
  prepareBlend(walk, *action, frame);
  poseChain(action->object, walk);
  context() = outer;
  recorder().setPosedNode(outerPosed);
}

void TOVIK_HOST_CALL hostDrawChunkModel(void* vertexChunks, void* secondChunks, ChunkModel* model) {
  logCall(HostRoutine::drawChunkModel,
          {callWord(vertexChunks), callWord(secondChunks), callWord(model)});
  if (!recorder().recording()) {
    drawVertexList(vertexChunks, nullptr);
    return;
  }
  DrawRecord draw = makeDrawRecord(DrawSource::chunkModel);
  draw.model = model;
  draw.vertexChunks = vertexChunks;
  draw.secondChunks = secondChunks;
  drawVertexList(vertexChunks, &draw);
  recorder().addDraw(std::move(draw));
}

void TOVIK_HOST_CALL hostDrawNodeTree(ObjectNode* node) {
  logCall(HostRoutine::drawNodeTree, {callWord(node)});
  if (node == nullptr) {
    return;
  }
  const DrawContext outer = context();
  skinBuffer().reset();
  walkNode(node);
  context() = outer;
}

void TOVIK_HOST_CALL hostDrawSetupFirst() {
  logCall(HostRoutine::drawSetupFirst, {});
  std::copy_n(tovik::hostCurrentMatrix, 16, tovik::hostDrawBaseMatrix);
}

void TOVIK_HOST_CALL hostDrawSetupSecond() {
  logCall(HostRoutine::drawSetupSecond, {});
  const Matrix4 identity = identityMatrix();
  std::copy_n(identity.begin(), 16, tovik::hostCurrentMatrix);
}

void TOVIK_HOST_CALL hostDrawBegin() {
  logCall(HostRoutine::drawBegin, {});
  ++renderState().drawDepth;
}

void TOVIK_HOST_CALL hostDrawEnd() {
  logCall(HostRoutine::drawEnd, {});
  --renderState().drawDepth;
}

}  // namespace refhost
