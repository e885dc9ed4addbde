// What the host saw, frame by frame: every routine call with its arguments, every draw with the
// matrix and render state it was made with, and the values of the probe routines. Tests and
// trace writers read it; the host routines write it.
//
// Recording can be switched off (a run that only plays, such as a long run under a memory
// checker): then the recorder keeps a single frame record, whose number, probe values and
// matrix stack figures still follow the frames but whose call and draw lists stay empty, and a
// frame allocates nothing here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "conventions/host_definitions.hpp"
#include "conventions/matrix.hpp"
#include "conventions/skin_chunks.hpp"
#include "refhost/routines/render_state.hpp"
#include "refhost/routines/routines.hpp"

namespace refhost {

// Which routine of which host object the host was running when a call or draw was made, so
// that a reader of the record can tell the players' displays and the after-images apart.
enum class ObjectPhase : uint8_t {
  none,      // outside the frame's phases (set-up, a test calling a routine itself)
  main,      // the object's main routine
  display,   // its display routine
  deletion,  // its delete routine
};
const char* objectPhaseName(ObjectPhase phase);

struct RunningObject {
  const tovik::HostObject* object = nullptr;
  ObjectPhase phase = ObjectPhase::none;
};

struct RoutineCall {
  HostRoutine routine{};
  std::array<uint32_t, 5> words{};  // the arguments as passed: pointers and integers by value,
                                    // floats by their bits
  Vector3 vector{};                 // the Vector3 that the routine's vector argument points to
  int32_t detail = 0;               // hostCharacterStateRefresh: the refresh mode it found
  RunningObject running;
  const tovik::ObjectNode* posedNode = nullptr;  // inside hostDrawAction: the node being posed,
                                                 // so the node callback's calls carry their node
  float floatWord(std::size_t i) const;
};

enum class DrawSource : uint8_t {
  chunkModel,          // hostDrawChunkModel
  nodeTree,            // a node of hostDrawNodeTree
  alternateCharacter,  // hostDrawCharacterAlternate
  hostPlayerDisplay,   // the host's own player display (unpatched)
};
const char* drawSourceName(DrawSource source);

struct DrawRecord {
  DrawSource source{};
  const void* model = nullptr;
  const void* vertexChunks = nullptr;
  const void* secondChunks = nullptr;
  const tovik::ObjectNode* node = nullptr;      // the node being posed or walked, if any
  const tovik::EntityRecord* entity = nullptr;  // alternate and host display draws
  RunningObject running;                        // whose routine made the draw
  Matrix4 matrix{};                             // the current matrix at the draw
  RenderState state;
  bool inDrawAction = false;          // made inside hostDrawAction
  int32_t drawActionFlag = 0;         // that call's flag argument
  float altDrawValue = 0;             // hostAltDrawValue at the draw
  std::vector<ChunkVertex> vertices;  // chunkModel and nodeTree: the list's type-41
                                      // vertices as they stood at the draw, in model
                                      // space; after them, on a draw that closed a
                                      // skin, the skin's vertices in the draw's space
  bool closedSkin = false;
  std::optional<SkinCounts> skin;  // draws whose vertex list held skin chunks: the counts of
                                   // the skin being drawn, as they stood after this draw
};

struct ProbeValues {
  int32_t probe2 = 0;
  int32_t probe5 = 0;
  int32_t probe6 = 0;
};

struct FrameRecord {
  uint32_t number = 0;
  std::vector<RoutineCall> calls;
  std::vector<DrawRecord> draws;
  ProbeValues probes;
  std::size_t matrixStackDepth = 1;   // levels left on the matrix stack at the frame's end
  std::size_t matrixStackFaults = 0;  // refused pushes and pops up to then

  std::size_t callCount(HostRoutine routine) const;
  std::size_t drawCount(DrawSource source) const;
};

class Recorder {
 public:
  Recorder();

  // Drops every frame and starts frame 0; recording is on.
  void reset();
  // Closes the current frame and starts the next one.
  void beginFrame();
  // Keeps at most `frames` frames (the oldest are dropped); 0 keeps all.
  void setFrameLimit(std::size_t frames);
  // Off: calls and draws are dropped, and beginFrame reuses the one frame record.
  void setRecording(bool recording);
  bool recording() const { return recording_; }

  FrameRecord& current() { return frames_.back(); }
  const std::deque<FrameRecord>& frames() const { return frames_; }

  void logCall(const RoutineCall& call) {
    if (recording_) current().calls.push_back(call);
  }
  void addDraw(DrawRecord draw) {
    if (recording_) current().draws.push_back(std::move(draw));
  }

  // The context that every call and draw is stamped with: the scheduler sets the running
  // object, hostDrawAction the node it is posing (null outside it).
  const RunningObject& running() const { return running_; }
  void setRunning(const RunningObject& running) { running_ = running; }
  const tovik::ObjectNode* posedNode() const { return posedNode_; }
  void setPosedNode(const tovik::ObjectNode* node) { posedNode_ = node; }

 private:
  std::deque<FrameRecord> frames_;
  std::size_t frameLimit_ = 0;
  bool recording_ = true;
  RunningObject running_;
  const tovik::ObjectNode* posedNode_ = nullptr;
};

// Stamps the calls and draws made while it lives with `object` and `phase`; restores the outer
// context (a delete routine run from inside another object's main) when it ends.
class RunningScope {
 public:
  RunningScope(const tovik::HostObject* object, ObjectPhase phase);
  ~RunningScope();
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;

 private:
  RunningObject outer_;
};

Recorder& recorder();

// Logging helpers for the routine implementations.
uint32_t callWord(const void* pointer);
uint32_t callWord(float value);
uint32_t callWord(int32_t value);
uint32_t callWord(uint32_t value);
void logCall(HostRoutine routine, std::initializer_list<uint32_t> words,
             const Vector3* vector = nullptr, int32_t detail = 0);

}  // namespace refhost
