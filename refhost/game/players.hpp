// The host's players. A player is made as the host makes one: its records are allocated
// full-size and zeroed, entered in hostPlayerEntities and hostPlayerCharacters, and its
// CharacterRecord is set up by the hand-assembled routine at TOVIK_HOST_PLAYER_SETUP, so that
// patch site 1 decides which animation table it gets. Each player has two scheduled objects:
// - the player object: main routine playerMain (below), display routine the routine at
//   TOVIK_HOST_PLAYER_DISPLAY, auxiliary record whose first field points to the CharacterRecord;
// - its jiggle driver object: main routine the routine at TOVIK_HOST_JIGGLE_DRIVER_MAIN, a
//   zeroed auxiliary block, entity action 0 and the player index.
//
// Start values: position (0, 0, 0); rotation x 0, y 0x8000 (the host's forward, for which the
// display turns nothing), z 0; CharacterRecord limit 1.0 and compared value 0 (the lean is
// live); animation 0, frame 0. Every host record the display follows exists: the refresh
// target (offset 324) and the entity's records at offsets 56 and 60 (alternative display off).
//
// Animation (playerMain, once per frame while `animate` is set): the playback rules of
// conventions/playback.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "host/host_records.hpp"
#include "conventions/playback.hpp"

namespace refhost {

using tovik::kMaxPlayers;
inline constexpr std::size_t kCharacterBytes = 512;
inline constexpr std::size_t kPlayerAuxiliaryBytes = 512;
inline constexpr std::size_t kJiggleDriverAuxiliaryBytes = 32;

struct Player {
  int index = 0;
  tovik::HostObject* object = nullptr;
  tovik::EntityRecord* entity = nullptr;
  tovik::PlayerAuxiliary* auxiliary = nullptr;
  tovik::CharacterRecord* character = nullptr;
  tovik::HostObject* jiggleDriver = nullptr;  // null once removed
  tovik::RefreshTargetRecord* refreshTarget = nullptr;
  tovik::DisplayStateRecord* displayState = nullptr;
  tovik::AlternatePositionLink* alternateLink = nullptr;
  tovik::AlternatePositionRecord* alternatePosition = nullptr;
  bool animate = true;
  Playback playback;
};

class Players {
 public:
  Players();
  ~Players();

  // Makes player `index` (0 to 7, not present yet); null when it cannot.
  Player* add(int index);
  // Makes the player with the lowest free index; null when all eight exist.
  Player* add();
  // Deletes the player's two objects (their delete routines run) and takes it out of the
  // host's tables; its records are released at the next collect.
  void remove(int index);
  // Runs the set-up routine again for the player's CharacterRecord.
  void setUpAgain(int index);
  // Deletes the player's jiggle driver object (its delete routine runs); the player object
  // stays. A player without a driver is left alone.
  void removeJiggleDriver(int index);
  // Gives the player a new jiggle driver object, as add() made the first one (a zeroed
  // auxiliary block, entity action 0, the player index); a driver it still has is deleted
  // first. Null when the player is missing or spawning is refused.
  tovik::HostObject* addJiggleDriver(int index);

  Player* find(int index);
  void collect();
  void discardAll();

 private:
  struct Slot;
  std::array<std::unique_ptr<Slot>, kMaxPlayers> slots_;
  std::vector<std::unique_ptr<Slot>> retired_;
};

Players& players();

// The player object's main routine: plays its player's animation entry.
void playerMain(tovik::HostObject* object);

}  // namespace refhost
