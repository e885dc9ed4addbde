// The host's own versions of the three routines that code patches 3, 4 and 7 replace. Each
// leaves a trace that cannot be mistaken for the plug-in's, so a test sees which one ran:
// - player display: one draw record of source hostPlayerDisplay at the player's position;
// - after-image spawner main: counts the entity's remaining count (offset 12) down and deletes
//   its object when it falls below 0, making no after-image;
// - jiggle driver main: nothing but its logged call.
// Each logs a call under its own HostRoutine number.
#pragma once

#include "host/host_records.hpp"
#include TOVIK_HOST_BINDING_HEADER

namespace refhost {

void TOVIK_HOST_CALL hostOwnPlayerDisplay(tovik::HostObject* object);
void TOVIK_HOST_CALL hostOwnAfterImageMain(tovik::HostObject* object);
void TOVIK_HOST_CALL hostOwnJiggleDriverMain(tovik::HostObject* object);

}  // namespace refhost
