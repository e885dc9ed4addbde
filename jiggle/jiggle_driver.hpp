// The jiggle driver: the main and delete routines of each player's jiggle driver object,
// which the host enters through a jump (plain cdecl functions taking the HostObject).
#pragma once

#include <cstddef>

#include "host/host_records.hpp"
#include "jiggle/jiggle_instance.hpp"

namespace tovik {

// The driver object's auxiliary block (host-allocated, host-released); the plug-in uses its
// first 28 bytes. It must arrive with `instance` null.
struct JiggleTracker {
  JiggleInstance* instance;   // owned through the driver object; null without a jiggle
  Vector3 previousPosition;   // slot 3's node at the previous update
  Vector3 currentPosition;    // slot 3's node as the latest tracking pass wrote it
};
static_assert(offsetof(JiggleTracker, instance) == 0);
static_assert(offsetof(JiggleTracker, previousPosition) == 4);
static_assert(offsetof(JiggleTracker, currentPosition) == 16);
static_assert(sizeof(JiggleTracker) == 28);

// Tracker of each player by index 0..7, null while the player has no running driver object.
// Only the driver writes it.
extern JiggleTracker* trackerSlots[8];

// Main routine of the driver object. First call (action byte 0): unless the metal flag is set,
// creates the instance from the first child of slot 21's node when isJiggleSource accepts it;
// always sets the action byte to 1, publishes the tracker and installs jiggleDriverDelete.
// Later calls with an instance measure the movement of slot 3's node, raise the speed, set
// the phase and deform. An object whose player index lies outside 0..7 is ignored entirely
// (nothing is read beyond the index, nothing written), since it has no tracker slot.
void jiggleDriverMain(HostObject* object);

// Delete routine of the driver object: releases the instance, clears the tracker's instance
// and the player's tracker slot. Ignores an object whose player index lies outside 0..7.
void jiggleDriverDelete(HostObject* object);

}  // namespace tovik
