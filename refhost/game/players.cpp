/*
 * Builds players out of two scheduled objects and a set of zeroed records, and takes them apart
 * again. The scheduler owns the objects with their entity and auxiliary blocks, while a Slot owns
 * the remaining records, and the two point into each other. Removal therefore happens in two
 * steps: the objects are deleted and the Slot is set aside, then collect frees it at the end of
 * the frame, when no routine is running.
 */
#include "refhost/game/players.hpp"

#include <cmath>

#include "host/host_variables.hpp"
#include "conventions/host_definitions.hpp"
#include "refhost/routines/image.hpp"
#include "conventions/posing.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/routines/routines.hpp"
#include "refhost/game/scheduler.hpp"

namespace refhost {

namespace {

// make_unique value-initialises the array, which is what zeroes the block.
std::unique_ptr<uint8_t[]> zeroedBlock(std::size_t bytes) {
  return std::make_unique<uint8_t[]>(bytes);
}

template <typename Record>
Record* recordIn(const std::unique_ptr<uint8_t[]>& block) {
  return reinterpret_cast<Record*>(block.get());
}

tovik::HostObjectRoutine routineAt(uintptr_t address) {
  return reinterpret_cast<tovik::HostObjectRoutine>(address);
}

// Gives null when the scheduler refuses. The entity fields are written after the spawn because
// spawning zeroes the whole block.
tovik::HostObject* spawnJiggleDriver(int index) {
  tovik::HostObject* driver = scheduler().spawn(1, 1, routineAt(TOVIK_HOST_JIGGLE_DRIVER_MAIN),
                                                kJiggleDriverAuxiliaryBytes);
  if (driver != nullptr) {
    driver->entity->action = 0;
    driver->entity->playerIndex = static_cast<int8_t>(index);
  }
  return driver;
}

}  // namespace

// The pointers in player lead into the blocks beside it, so both must live and die together. Slots
// are held by unique_ptr, and moving one from slots_ to retired_ leaves every such address
// unchanged. The 64 spare bytes keep reads slightly past a declared record inside zeroed memory.
struct Players::Slot {
  Player player;
  std::unique_ptr<uint8_t[]> character = zeroedBlock(kCharacterBytes);
  std::unique_ptr<uint8_t[]> refreshTarget = zeroedBlock(sizeof(tovik::RefreshTargetRecord) + 64);
  std::unique_ptr<uint8_t[]> displayState = zeroedBlock(sizeof(tovik::DisplayStateRecord) + 64);
  std::unique_ptr<uint8_t[]> alternateLink = zeroedBlock(sizeof(tovik::AlternatePositionLink) + 64);
  std::unique_ptr<uint8_t[]> alternatePosition =
      zeroedBlock(sizeof(tovik::AlternatePositionRecord) + 64);
};

// Room for every player's records to wait for the next collect, so a removal allocates nothing.
Players::Players() { retired_.reserve(kMaxPlayers); }
Players::~Players() = default;

// Both objects are spawned before anything else is touched, so a refusal leaves the host's tables
// and slots_ unchanged. The player object is spawned first and so runs ahead of its driver in each
// phase.
Player* Players::add(int index) {
  if (index < 0 || index >= kMaxPlayers || slots_[index] != nullptr) {
    return nullptr;
  }
  tovik::HostObject* object = scheduler().spawn(1, 0, playerMain, kPlayerAuxiliaryBytes);
  tovik::HostObject* driver = object != nullptr ? spawnJiggleDriver(index) : nullptr;
  if (driver == nullptr) {
    // object is null here if the first spawn failed, and remove then finds no entry and does
    // nothing. Otherwise its scheduler slot stays taken until the next collect.
    scheduler().remove(object);
    return nullptr;
  }

  auto slot = std::make_unique<Slot>();
  Player& player = slot->player;
  player.index = index;
  player.object = object;
  player.entity = object->entity;
  player.auxiliary = static_cast<tovik::PlayerAuxiliary*>(object->auxiliary);
  player.character = recordIn<tovik::CharacterRecord>(slot->character);
  player.jiggleDriver = driver;
  player.refreshTarget = recordIn<tovik::RefreshTargetRecord>(slot->refreshTarget);
  player.displayState = recordIn<tovik::DisplayStateRecord>(slot->displayState);
  player.alternateLink = recordIn<tovik::AlternatePositionLink>(slot->alternateLink);
  player.alternatePosition = recordIn<tovik::AlternatePositionRecord>(slot->alternatePosition);

  object->displayRoutine = routineAt(TOVIK_HOST_PLAYER_DISPLAY);
  player.auxiliary->character = player.character;

  tovik::EntityRecord& entity = *player.entity;
  entity.playerIndex = static_cast<int8_t>(index);
  entity.rotationY = 0x8000;
  entity.alternatePositionLink = player.alternateLink;
  entity.displayState = player.displayState;
  player.alternateLink->target = player.alternatePosition;

  tovik::CharacterRecord& character = *player.character;
  character.limit = 1.0f;
  character.refreshTarget = player.refreshTarget;

  tovik::hostPlayerEntities[index] = player.entity;
  tovik::hostPlayerCharacters[index] = player.character;
  // The set-up routine chooses the animation table, so it comes before playback starts. The host's
  // tables already name the player at this point, but find does not know it until slots_ is filled
  // below.
  callPlayerSetup(player.character);
  startPlayback(player.playback, *player.character);

  slots_[index] = std::move(slot);
  return &slots_[index]->player;
}

Player* Players::add() {
  for (int index = 0; index < kMaxPlayers; ++index) {
    if (slots_[index] == nullptr) {
      return add(index);
    }
  }
  return nullptr;
}

// The host's tables are cleared first, so the delete routines no longer see the player there,
// though find still returns it until the last line. That line empties the index, so a new player
// may take it before the old records are collected.
void Players::remove(int index) {
  Player* player = find(index);
  if (player == nullptr) {
    return;
  }
  tovik::hostPlayerEntities[index] = nullptr;
  tovik::hostPlayerCharacters[index] = nullptr;
  scheduler().remove(player->jiggleDriver);
  scheduler().remove(player->object);
  retired_.push_back(std::move(slots_[index]));
}

void Players::setUpAgain(int index) {
  if (Player* player = find(index)) {
    callPlayerSetup(player->character);
  }
}

void Players::removeJiggleDriver(int index) {
  Player* player = find(index);
  if (player == nullptr || player->jiggleDriver == nullptr) {
    return;
  }
  tovik::HostObject* driver = player->jiggleDriver;
  // Cleared before the delete routine runs, so a nested call for the same player finds no driver
  // and returns.
  player->jiggleDriver = nullptr;
  scheduler().remove(driver);
}

tovik::HostObject* Players::addJiggleDriver(int index) {
  Player* player = find(index);
  if (player == nullptr) {
    return nullptr;
  }
  removeJiggleDriver(index);
  // The old driver holds its scheduler slot until the next collect, so the new one needs another
  // free slot. If the spawn is refused, the player is left without a driver.
  player->jiggleDriver = spawnJiggleDriver(index);
  return player->jiggleDriver;
}

Player* Players::find(int index) {
  if (index < 0 || index >= kMaxPlayers || slots_[index] == nullptr) {
    return nullptr;
  }
  return &slots_[index]->player;
}

void Players::collect() { retired_.clear(); }

// Frees the records at once and runs no delete routine. The scheduled objects are untouched, which
// is why resetHost discards them right afterwards.
void Players::discardAll() {
  for (auto& slot : slots_) {
    slot.reset();
  }
  retired_.clear();
}

Players& players() {
  static Players instance;
  return instance;
}

void playerMain(tovik::HostObject* object) {
  Player* player = players().find(object->entity->playerIndex);
  // The index comes from the entity, which other code can write. Comparing the object as well
  // keeps one that names somebody else's player from advancing that player's animation a second
  // time.
  if (player != nullptr && player->object == object && player->animate) {
    playAnimation(player->playback, *player->character);
  }
}

HostObject* TOVIK_HOST_CALL hostGetPlayerObject(int32_t index) {
  // Logged before the lookup, so requests answered with null are recorded too.
  logCall(HostRoutine::getPlayerObject, {callWord(index)});
  Player* player = players().find(index);
  return player != nullptr ? player->object : nullptr;
}

CharacterRecord* TOVIK_HOST_CALL hostGetCharacterRecord(int32_t index) {
  logCall(HostRoutine::getCharacterRecord, {callWord(index)});
  Player* player = players().find(index);
  return player != nullptr ? player->character : nullptr;
}

}  // namespace refhost
