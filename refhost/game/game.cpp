/*
 * Drives the shared scheduler, players, recorder and image through a reset, a frame and the end of
 * a game, in the order their pointers demand. Main and display routines run first and memory is
 * released only after both, so a routine can still read what another deleted in the same frame.
 */
#include "refhost/game/game.hpp"

#include "refhost/routines/character_routines.hpp"
#include "refhost/routines/drawing.hpp"
#include "refhost/routines/image.hpp"
#include "refhost/routines/matrix_stack.hpp"
#include "refhost/game/players.hpp"
#include "refhost/routines/probes.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/routines/render_state.hpp"
#include "refhost/game/scheduler.hpp"
#include "refhost/game/visibility.hpp"

namespace refhost {

bool resetHost(std::string& error) {
  // Objects first: releasing them must not reach into a re-laid image.
  players().discardAll();
  scheduler().discardAll();
  // A failed mapping returns here with players and objects already gone, but recorder, render
  // state and view volume still as they were.
  if (!layImage(error)) {
    return false;
  }
  resetRenderState();
  resetDrawing();
  recorder().reset();
  recorder().setFrameLimit(0);
  viewVolume().clear();
  frameHeldFlag() = false;
  return true;
}

tovik::HostObject* startAfterImages(int32_t count) {
  tovik::HostObject* spawner = scheduler().spawn(
      2, 4, reinterpret_cast<tovik::HostObjectRoutine>(TOVIK_HOST_AFTER_IMAGE_MAIN));
  if (spawner != nullptr) {
    spawner->entity->remainingCount = count;
    spawner->entity->playerIndex = 0;
  }
  return spawner;
}

void runFrame() {
  Recorder& record = recorder();
  record.beginFrame();
  record.current().probes = readProbes();
  scheduler().runMains();
  scheduler().runDisplays();
  scheduler().collect();
  players().collect();
  record.current().matrixStackDepth = matrixStack().size();
  record.current().matrixStackFaults = matrixStack().faults();
}

void runFrames(int count) {
  for (int i = 0; i < count; ++i) {
    runFrame();
  }
}

void endGame() {
  for (int index = 0; index < kMaxPlayers; ++index) {
    players().remove(index);
  }
  // The list is a copy, so delete routines may change the scheduler during the loop; an object one
  // of them has already deleted is ignored by remove.
  for (tovik::HostObject* object : scheduler().liveObjects()) {
    scheduler().remove(object);
  }
  scheduler().collect();
  players().collect();
}

}  // namespace refhost
