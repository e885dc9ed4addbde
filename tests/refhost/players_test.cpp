// The host's players: how they are made, looked up, animated and removed.
#include "refhost/game/players.hpp"

#include <algorithm>

#include "host/host_routines.hpp"
#include "host/host_variables.hpp"
#include "refhost/routines/image.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/game/scheduler.hpp"
#include "tests/refhost/host_fixture.hpp"

namespace refhost::test {
namespace {

using PlayersTest = HostTest;

// Turns a pointer into a number, so it can be compared with the host's fixed addresses.
uintptr_t address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// A template because the routines compared here have different pointer types.
template <typename Routine>
uintptr_t routineAddress(Routine routine) {
  return reinterpret_cast<uintptr_t>(routine);
}

TEST_F(PlayersTest, PlayerIsMadeAsTheHostMakesOne) {
  Player* player = players().add(3);
  ASSERT_NE(player, nullptr);

  EXPECT_EQ(tovik::hostPlayerEntities[3], player->entity);
  EXPECT_EQ(tovik::hostPlayerCharacters[3], player->character);
  EXPECT_EQ(player->object->entity, player->entity);
  EXPECT_EQ(static_cast<tovik::PlayerAuxiliary*>(player->object->auxiliary)->character,
            player->character);
  EXPECT_EQ(routineAddress(player->object->displayRoutine), uintptr_t{TOVIK_HOST_PLAYER_DISPLAY});
  EXPECT_EQ(player->entity->playerIndex, 3);

  // Set up by the routine that holds patch site 1.
  EXPECT_EQ(address(player->character->animationTable), kHostAnimationTableAddress);
  // The set-up must reach the check with the character record's address in ebx. The count of
  // completions is 1 because add runs the set-up once.
  EXPECT_EQ(registerCheck().ebx, address(player->character));
  EXPECT_EQ(registerCheck().completions, 1u);

  // Every record the display follows is there.
  ASSERT_NE(player->entity->displayState, nullptr);
  EXPECT_EQ(player->entity->displayState->alternativeDisplay, 0);
  ASSERT_NE(player->entity->alternatePositionLink, nullptr);
  EXPECT_EQ(player->entity->alternatePositionLink->target, player->alternatePosition);
  EXPECT_EQ(player->character->refreshTarget, player->refreshTarget);

  // The jiggle driver object: the host's routine, a zeroed tracker block, action 0.
  tovik::HostObject* driver = player->jiggleDriver;
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(routineAddress(scheduler().mainRoutine(driver)),
            uintptr_t{TOVIK_HOST_JIGGLE_DRIVER_MAIN});
  EXPECT_EQ(driver->entity->action, 0);
  EXPECT_EQ(driver->entity->playerIndex, 3);
  // Looks at every byte of the block, so a single leftover value fails the test.
  const auto* tracker = static_cast<const uint8_t*>(driver->auxiliary);
  EXPECT_TRUE(std::all_of(tracker, tracker + kJiggleDriverAuxiliaryBytes,
                          [](uint8_t b) { return b == 0; }));
}

TEST_F(PlayersTest, LookupsGiveNullForAbsentPlayers) {
  Player* player = players().add(2);
  ASSERT_NE(player, nullptr);
  // A second add for the same index returns null rather than the player already there.
  EXPECT_EQ(players().add(2), nullptr);  // already there
  EXPECT_EQ(tovik::hostGetPlayerObject(2), player->object);
  EXPECT_EQ(tovik::hostGetCharacterRecord(2), player->character);
  // 0x102 has 2, the index of the present player, in its low byte, so a lookup that kept only that
  // byte would wrongly find a player. -1 covers a negative index.
  for (int32_t absent : {0, 1, 7, 8, -1, 0x102}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(tovik::hostGetPlayerObject(absent), nullptr);
    EXPECT_EQ(tovik::hostGetCharacterRecord(absent), nullptr);
  }
}

TEST_F(PlayersTest, UnpatchedHostDisplaysPlayersWithItsOwnRoutines) {
  Player* first = players().add();
  Player* second = players().add();
  // Moves only the second player, so its drawn matrix shows that each display uses its own
  // entity's position. The draws are expected in the order the players were added.
  second->entity->position = {5, 6, 7};
  runFrame();

  const FrameRecord& frame = recorder().current();
  ASSERT_EQ(frame.draws.size(), 2u);
  EXPECT_EQ(frame.draws[0].source, DrawSource::hostPlayerDisplay);
  EXPECT_EQ(frame.draws[0].entity, first->entity);
  EXPECT_EQ(frame.draws[1].entity, second->entity);
  expectNear(originOf(frame.draws[1].matrix), {5, 6, 7});
  EXPECT_EQ(frame.callCount(HostRoutine::ownPlayerDisplay), 2u);
  EXPECT_EQ(frame.callCount(HostRoutine::ownJiggleDriverMain), 2u);
}

TEST_F(PlayersTest, SetUpAgainStoresWhatThePatchSiteNowStores) {
  Player* player = players().add(0);
  // Another store at site 1, as a patch would make; only a new set-up sees it.
  const uint8_t store[] = {0xC7, 0x83, 0x40, 0x01, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11};
  std::memcpy(reinterpret_cast<void*>(TOVIK_HOST_TABLE_STORE_SITE), store, sizeof store);
  // Changing the code at the site does not touch a record that is already set up; the old address
  // stays until setUpAgain runs the routine again.
  EXPECT_EQ(address(player->character->animationTable), kHostAnimationTableAddress);
  players().setUpAgain(0);
  EXPECT_EQ(address(player->character->animationTable), 0x11223344u);
  // One completion comes from add and one from setUpAgain.
  EXPECT_EQ(registerCheck().completions, 2u);
}

TEST_F(PlayersTest, AnimationFrameAdvancesAndWrapsByTheMotionShown) {
  Player* player = players().add(0);
  tovik::Motion fourFrames{};
  fourFrames.frameCount = 4;
  tovik::Action tableAction{nullptr, &fourFrames};
  // The motion is a local variable that the table points to, so frames may be run only while it is
  // in scope.
  hostAnimationTable()[5] = {&tableAction, 1, kLoopingProperty, 0, 1.0f, 1.0f};
  player->character->animationNumber = 5;

  // The tick of the change starts entry 5 at frame 0; it advances from the next.
  std::vector<float> frames;
  for (int i = 0; i < 5; ++i) {
    runFrame();
    frames.push_back(player->character->animationFrame);
  }
  EXPECT_EQ(frames, (std::vector<float>{0, 1, 2, 3, 0}));

  // Mode 2 shows the alternate Action, whose motion decides the wrap.
  tovik::Motion threeFrames{};
  threeFrames.frameCount = 3;
  tovik::Action alternate{nullptr, &threeFrames};
  player->character->animationMode = 2;
  player->character->alternateAction = &alternate;
  // The frame is 0 here, so three ticks give 1, 2 and 0. If entry 5's four-frame motion still
  // decided the wrap, the result would be 3.
  runFrames(3);
  EXPECT_EQ(player->character->animationFrame, 0);

  // With animation off the frame must stay at 0; two more ticks of the alternate motion would have
  // brought it to 2.
  player->animate = false;
  runFrames(2);
  EXPECT_EQ(player->character->animationFrame, 0);
}

// Filled by recordDeletion, which is a plain function and so needs a list outside the test. The
// test clears it before use.
std::vector<tovik::HostObject*> deleted;
void recordDeletion(tovik::HostObject* object) { deleted.push_back(object); }

TEST_F(PlayersTest, RemovedPlayerDeletesItsObjectsAndLeavesTheTables) {
  deleted.clear();
  Player* player = players().add(1);
  // Both object pointers are taken before the removal, because the player is not to be used after
  // it.
  tovik::HostObject* driver = player->jiggleDriver;
  tovik::HostObject* object = player->object;
  // Only the driver gets the recording routine, so the list must hold the driver exactly once. The
  // player's own object is checked through the scheduler instead.
  driver->deleteRoutine = recordDeletion;
  players().remove(1);

  EXPECT_EQ(deleted, (std::vector<tovik::HostObject*>{driver}));
  EXPECT_EQ(tovik::hostPlayerEntities[1], nullptr);
  EXPECT_EQ(tovik::hostPlayerCharacters[1], nullptr);
  EXPECT_EQ(tovik::hostGetPlayerObject(1), nullptr);
  EXPECT_FALSE(scheduler().isLive(object));
  EXPECT_FALSE(scheduler().isLive(driver));
  // Runs a frame after the removal to show that nothing of the player is still displayed.
  runFrame();
  EXPECT_EQ(recorder().current().draws.size(), 0u);
  EXPECT_NE(players().add(1), nullptr);  // the index is free again
}

}  // namespace
}  // namespace refhost::test
