// The host's after-image effect, replaced: the spawner object leaves one after-image object per
// step where player 0 stands; each draws the character translucently and fades out. All three
// are host object routines called by the host with the object; the records they reach through
// it and through the player-0 look-ups belong to the host.
#pragma once

#include "host/host_records.hpp"

namespace tovik {

// Main routine of the spawner: counts the spawner's remaining count down and spawns one
// after-image per step; deletes the spawner once the count falls below 0.
void afterImageSpawner(HostObject* object);

// Main routine of an after-image: draws it, fades it by 0.1 (single precision) and deletes it
// once its opacity is no longer above 0.
void afterImageMain(HostObject* object);

// Display routine of an after-image: player 0's current pose at the after-image's place and
// turn, with the metal texture list, blended by the opacity; no jiggle. An animation number
// outside the table draws nothing.
void afterImageDisplay(HostObject* object);

}  // namespace tovik
