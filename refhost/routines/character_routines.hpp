// The character routines of the host. hostIsFrameHeld answers the host's held-frame flag
// (false after a reset); hostHeldFrameStep and hostCharacterStateRefresh are logged only (the
// refresh with the refresh mode it found in the CharacterRecord, RoutineCall::detail);
// hostDrawCharacterAlternate records a draw of source alternateCharacter for the entity.
#pragma once

namespace refhost {

bool& frameHeldFlag();

}  // namespace refhost
