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
  JiggleInstance* instance;  // owned through the driver object; null without a jiggle
  Vector3 previousPosition;  // the jiggle measure's node at the previous update
  Vector3 currentPosition;   // the jiggle measure's node as the latest tracking pass wrote it
};
static_assert(offsetof(JiggleTracker, instance) == 0);
static_assert(offsetof(JiggleTracker, previousPosition) == 4);
static_assert(offsetof(JiggleTracker, currentPosition) == 16);
static_assert(sizeof(JiggleTracker) == 28);

// Tracker of each player by index, null while the player has no running driver object. Only
// the driver writes it.
extern JiggleTracker* trackerSlots[kMaxPlayers];

// Main routine of the driver object. First call (action byte 0): unless the metal flag is set,
// creates the instance from the first child of the jiggle slot's node when isJiggleSource accepts
// it (type 18, speed 0.4, slowBlendFrames 0, previousPosition from the player's entity); always
// sets the action byte to 1, publishes the tracker and installs jiggleDriverDelete. Each later
// call with an instance draws r = rand() % 32768 (RAND_MAX differs between runtimes), measures
// m = 0.25 * |currentPosition - previousPosition|, raises the speed to m when |speed| < |m|,
// sets the phase to 16384 when 0.4 < m < 0.8 or to the integer part (toward zero) of
// phase + 8192 + r / 4 when m >= 0.8, wrapping modulo 2^32, and deforms. Any other call does
// nothing. An object whose player index lies outside 0..kMaxPlayers-1 has no tracker slot and is
// ignored entirely: nothing is written, no instance made.
void jiggleDriverMain(HostObject* object);

// Delete routine of the driver object: releases the instance (if any) and clears the
// tracker's instance and the player's tracker slot (the slot only for an index in range).
void jiggleDriverDelete(HostObject* object);

}  // namespace tovik
