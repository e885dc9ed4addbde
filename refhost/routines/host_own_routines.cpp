/*
 * Three object routines, each of which logs its call before anything else, so the log shows a run
 * even when the routine then returns early or does nothing more.
 */
#include "refhost/routines/host_own_routines.hpp"

#include "refhost/routines/drawing.hpp"
#include "conventions/matrix.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/routines/routines.hpp"
#include "refhost/game/scheduler.hpp"

namespace refhost {

void TOVIK_HOST_CALL hostOwnPlayerDisplay(tovik::HostObject* object) {
  logCall(HostRoutine::ownPlayerDisplay, {callWord(object)});
  if (!recorder().recording()) {
    return;
  }
  DrawRecord draw = makeDrawRecord(DrawSource::hostPlayerDisplay);
  draw.entity = object->entity;
  const Vector3& at = object->entity->position;
  translateMatrix(draw.matrix.data(), at.x, at.y, at.z);
  recorder().addDraw(std::move(draw));
}

void TOVIK_HOST_CALL hostOwnAfterImageMain(tovik::HostObject* object) {
  logCall(HostRoutine::ownAfterImageMain, {callWord(object)});
  // The count drops before it is tested: starting from 2, two calls leave 1 and 0, and the third
  // reaches -1 and removes the object.
  if (--object->entity->remainingCount < 0) {
    scheduler().remove(object);
  }
}

void TOVIK_HOST_CALL hostOwnJiggleDriverMain(tovik::HostObject* object) {
  logCall(HostRoutine::ownJiggleDriverMain, {callWord(object)});
}

}  // namespace refhost
