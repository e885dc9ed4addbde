// Shared fixture of the drawing tests: the plug-in's drawing routines run in-process against the
// reference host, whose image sits at the binding's addresses, so every host call the routines
// make reaches the reference host's implementation and is recorded there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "catalogue/animation_table.hpp"
#include "host/host_records.hpp"
#include "jiggle/jiggle_driver.hpp"
#include "jiggle/jiggle_instance.hpp"
#include "conventions/host_definitions.hpp"
#include "conventions/matrix.hpp"
#include "refhost/game/players.hpp"
#include "refhost/recorder/recorder.hpp"

namespace drawing_test {

using refhost::DrawRecord;
using refhost::HostRoutine;
using refhost::Matrix4;
using refhost::RoutineCall;

// A node of the test character with a chunk model of its own, so that each draw names its node.
struct SceneNode {
  tovik::ObjectNode node{};
  tovik::ChunkModel model{};
};

// A small character tree in memory, posed by a null motion (every node keeps its own transform):
//   root -> lean (slot 2) -> leanChild
//        -> lean419 (slot 419) -> slot23 -> slot11 -> slot12 -> slot3 -> slot15 -> slot16
//        -> slot21 -> tail (slot 21's first child, the jiggle's node)
// plus three free nodes for the extra models (slots 26, 14, 13) and the jiggle's working copy.
// Every node is moved and turned differently, so every matrix in a pass is distinct.
struct CharacterScene {
  CharacterScene();
  CharacterScene(const CharacterScene&) = delete;
  CharacterScene& operator=(const CharacterScene&) = delete;

  // Enters every slot of the tree and the extra models into the ModelSlotMap.
  void assignSlots();

  SceneNode root, lean, leanChild, lean419, slot23, slot11, slot12, slot3, slot15, slot16, slot21,
      tail;
  SceneNode extra26, extra14, extra13;
  SceneNode working;

  tovik::JiggleInstance instance{};
  tovik::JiggleTracker tracker{};

  // Distinct Actions over the same tree, so that a drawAction call shows which one was chosen.
  tovik::Action tableAction{};      // every entry of both tables but 32
  tovik::Action overrideAction{};   // entry 32
  tovik::Action alternateAction{};  // the CharacterRecord's alternate Action
};

// Lays the reference host afresh, clears the plug-in state the drawing routines use (display
// globals, tracker slots, slot map, both tables), builds the scene and makes player 0 with the
// plug-in's standard table. Restores the plug-in state when the test ends.
class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Drops what the host recorded so far (set-up calls), so that a test sees only its own calls.
  static void clearRecord();

  static const std::vector<RoutineCall>& calls();
  static const std::vector<DrawRecord>& draws();
  static std::vector<const RoutineCall*> callsOf(HostRoutine routine);

  // The draws of `model` (chunk-model draws and node-tree draws alike).
  static std::vector<const DrawRecord*> drawsOf(const void* model);
  // The one draw of `node`'s own model; fails the test when there is not exactly one.
  static Matrix4 matrixOfOnlyDraw(const SceneNode& node);

  // The calls that the node callbacks made during the pass whose drawAction call was given
  // `drawModel`: the calls logged after that drawAction until the first call of another kind.
  static std::vector<const RoutineCall*> passCalls(tovik::DrawModelRoutine drawModel);

  // The routines called in order, for sequence checks.
  static std::vector<HostRoutine> routineSequence();

  // Whether `sequence` holds `expected` as a contiguous run.
  static bool containsRun(const std::vector<HostRoutine>& sequence,
                          std::initializer_list<HostRoutine> expected);

  CharacterScene scene;
  refhost::Player* player = nullptr;
  tovik::EntityRecord* entity = nullptr;
  tovik::CharacterRecord* character = nullptr;
};

Matrix4 toMatrix4(const float* matrix);
uint32_t wordOf(const void* pointer);
uint32_t wordOf(void (*routine)(tovik::ChunkModel*));

}  // namespace drawing_test
