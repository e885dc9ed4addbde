// The plug-in's replacement for the host's player display, and the drawing core that the
// player display and the after-images share. Everything runs on the host's game thread, inside
// the host's calls; nothing here allocates.
#pragma once

#include <cstdint>

#include "formats/scene_records.hpp"
#include "host/host_records.hpp"

namespace tovik {

struct JiggleTracker;

// Radius of the sphere about the entity's position that the host's visibility test is given for
// a character, the player's and its after-images' alike.
inline constexpr float kVisibilityRadius = 15.0f;

// The host's display routine of a player object: updates the player's lean, sets the render
// state and the character's transform, then draws the visible pass and runs the tracking pass.
// The object, its records and the host's tables must be valid (the host guarantees it).
void displayPlayer(HostObject* object);

// Draws the visible pass of `action` at the character's animation frame, with the jiggle's
// working copy standing in for the first child of the jiggle slot's node when `tracker` (may be
// null) has an instance, then the extra models at the captured matrices. `anim` is the animation
// number after any override; it only decides whether extra models are drawn.
void drawCharacterCore(CharacterRecord* character, uint32_t anim, Action* action,
                       JiggleTracker* tracker);

// Model routines handed to hostDrawAction: the visible pass draws each node's chunk model, the
// tracking pass draws nothing.
void drawModelCallback(ChunkModel* model);
void skipModelCallback(ChunkModel* model);

// Per-player display state, indexed by the player index. Zero at load, never freed.
extern uint16_t angleHistory[kMaxPlayers][256];  // ring of the low 16 bits of the y rotation
extern uint8_t angleHistoryIndex[kMaxPlayers];   // ring position written next
extern int16_t smoothedLean[kMaxPlayers];        // binary angle, within -7424..7424
// Player index of the character displayed last; read by the node callbacks.
extern int8_t currentPlayer;
// The current matrix at the nodes of the back and of the left and right hands during the last
// visible pass (one set for all players); a slot the pass did not reach keeps its previous
// matrix.
extern Matrix capturedMatrices[3];

// Indices into capturedMatrices.
inline constexpr int kCapturedAtBack = 0;
inline constexpr int kCapturedAtLeftHand = 1;
inline constexpr int kCapturedAtRightHand = 2;

}  // namespace tovik
