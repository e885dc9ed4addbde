/*
 * Stands in for the host's character routines: each logs its call, and the alternate draw also
 * adds a draw record stamped with the current drawing context.
 */
#include "refhost/routines/character_routines.hpp"

#include "refhost/routines/drawing.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/routines/routines.hpp"

namespace refhost {

// Returns a reference, so callers set the flag through it.
bool& frameHeldFlag() {
  static bool held = false;
  return held;
}

int32_t TOVIK_HOST_CALL hostIsFrameHeld() {
  logCall(HostRoutine::isFrameHeld, {});
  return frameHeldFlag() ? 1 : 0;
}

void TOVIK_HOST_CALL hostHeldFrameStep(EntityRecord* entity, void* heldFrameField) {
  logCall(HostRoutine::heldFrameStep, {callWord(entity), callWord(heldFrameField)});
}

void TOVIK_HOST_CALL hostDrawCharacterAlternate(EntityRecord* entity) {
  logCall(HostRoutine::drawCharacterAlternate, {callWord(entity)});
  // addDraw would drop the record anyway; leaving here saves building it.
  if (!recorder().recording()) {
    return;
  }
  DrawRecord draw = makeDrawRecord(DrawSource::alternateCharacter);
  draw.entity = entity;
  recorder().addDraw(std::move(draw));
}

void TOVIK_HOST_CALL hostCharacterStateRefresh(EntityRecord* entity, void* auxiliary,
                                               CharacterRecord* character) {
  // refreshMode is read before logCall tests for recording, so `character` must be valid even with
  // recording off.
  logCall(HostRoutine::characterStateRefresh,
          {callWord(entity), callWord(auxiliary), callWord(character)}, nullptr,
          character->refreshMode);
}

}  // namespace refhost
