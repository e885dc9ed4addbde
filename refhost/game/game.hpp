// The reference host's game: a fresh start, the frame loop and the after-image spawner. Every
// step is a plain call, so that a test, the command line or a scenario file can drive it.
//
// A frame (runFrame): the recorder starts the frame's record; the probe routines are called and
// their values recorded; every object's main routine runs, then every object's display routine
// (HostObject offset 20), both in spawn order; deleted objects and removed players are
// released; the matrix stack's depth is recorded. Calls made before the first frame (players
// being set up, the plug-in's Init) land in frame record 0.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_records.hpp"

namespace refhost {

// Lays the image afresh and returns every part of the host to its start: matrix stack at one
// identity level, render state, drawing context, recorder (every frame kept), no objects (released
// without their delete routines), no players, everything visible, frame not held. False, with a
// message, when the image cannot be mapped.
bool resetHost(std::string& error);

// Spawns the host's after-image spawner object: its main routine is the routine at
// TOVIK_HOST_AFTER_IMAGE_MAIN, its entity's remaining count (offset 12) is `count` and its
// player index 0. Null when spawning is refused.
tovik::HostObject* startAfterImages(int32_t count);

void runFrame();
void runFrames(int count);

// Ends the game as the host does before it quits: every player is removed and every other live
// object deleted (their delete routines run), then all of it is released.
void endGame();

}  // namespace refhost
