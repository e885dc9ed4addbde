// The host's scheduled objects: spawning, the frame's phases and deletion.
#include "refhost/game/scheduler.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "host/host_routines.hpp"
#include "tests/refhost/host_fixture.hpp"

namespace refhost::test {
namespace {

// Checks the order in which the host runs an object's routines and how its pool hands out slots.
// The routines append an object address and a letter to the shared event list, and a test compares
// the whole list with the sequence it expects, so a missing, extra or misplaced call fails.
// Addresses are only compared there, which lets a deleted object still stand in an expected
// sequence. The list and spawnedByMain are globals, so the fixture's SetUp resets them before each
// test. The pool tests instead count live objects and slots around delete, runFrame and endGame.
struct Event {
  const tovik::HostObject* object;
  char what;  // 'm' main, 'd' display, 'x' delete routine
  bool operator==(const Event&) const = default;
};
std::vector<Event> events;
tovik::HostObject* spawnedByMain = nullptr;

void logMain(tovik::HostObject* object) { events.push_back({object, 'm'}); }
void logDisplay(tovik::HostObject* object) { events.push_back({object, 'd'}); }
void logDelete(tovik::HostObject* object) { events.push_back({object, 'x'}); }
// Logs before it deletes, so the main call is on record first; a display or a second main
// afterwards would add an event.
void deleteSelf(tovik::HostObject* object) {
  events.push_back({object, 'm'});
  tovik::hostDeleteObject(object);
}
// Spawns on its first call only, because spawnedByMain then stays set; a second frame would
// otherwise add another object and its events.
void spawnOther(tovik::HostObject* object) {
  events.push_back({object, 'm'});
  if (spawnedByMain == nullptr) {
    spawnedByMain = tovik::hostSpawnObject(2, 4, logMain);
    spawnedByMain->displayRoutine = logDisplay;
  }
}

class SchedulerTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    events.clear();
    spawnedByMain = nullptr;
  }

  // Sets the display routine after the spawn, since hostSpawnObject takes only the main one. Null
  // for either leaves the object without a call in that phase.
  static tovik::HostObject* spawn(tovik::HostObjectRoutine main,
                                  tovik::HostObjectRoutine display = nullptr) {
    tovik::HostObject* object = tovik::hostSpawnObject(2, 4, main);
    object->displayRoutine = display;
    return object;
  }
};

TEST_F(SchedulerTest, SpawnGivesAnObjectWithZeroedRecords) {
  tovik::HostObject* object = tovik::hostSpawnObject(2, 4, logMain);
  ASSERT_NE(object, nullptr);
  ASSERT_NE(object->entity, nullptr);
  ASSERT_NE(object->auxiliary, nullptr);
  const auto* entity = reinterpret_cast<const uint8_t*>(object->entity);
  const auto* auxiliary = static_cast<const uint8_t*>(object->auxiliary);
  EXPECT_TRUE(std::all_of(entity, entity + kEntityBytes, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(
      std::all_of(auxiliary, auxiliary + kAuxiliaryBytes, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(object->displayRoutine, nullptr);
  EXPECT_EQ(object->deleteRoutine, nullptr);
  EXPECT_EQ(scheduler().mainRoutine(object), logMain);
}

TEST_F(SchedulerTest, EveryMainRunsBeforeEveryDisplayInSpawnOrder) {
  tovik::HostObject* a = spawn(logMain, logDisplay);
  tovik::HostObject* b = spawn(logMain, nullptr);
  tovik::HostObject* c = spawn(nullptr, logDisplay);
  // Two frames show that the order repeats. b has no display and c no main, so a frame gives four
  // events, not six.
  runFrames(2);
  const std::vector<Event> frame = {{a, 'm'}, {b, 'm'}, {a, 'd'}, {c, 'd'}};
  std::vector<Event> expected = frame;
  expected.insert(expected.end(), frame.begin(), frame.end());
  EXPECT_EQ(events, expected);
}

TEST_F(SchedulerTest, DeleteRoutineRunsOnceAndTheObjectRunsNoMore) {
  tovik::HostObject* object = spawn(logMain, logDisplay);
  object->deleteRoutine = logDelete;
  tovik::HostObject* other = spawn(logMain);
  runFrame();
  events.clear();

  // The second call must not run the delete routine again. The list is compared before any frame
  // runs, so the routine has to run inside the first call.
  tovik::hostDeleteObject(object);
  tovik::hostDeleteObject(object);
  EXPECT_EQ(events, (std::vector<Event>{{object, 'x'}}));
  EXPECT_FALSE(scheduler().isLive(object));
  runFrames(2);
  EXPECT_EQ(events, (std::vector<Event>{{object, 'x'}, {other, 'm'}, {other, 'm'}}));
  EXPECT_EQ(scheduler().liveObjects(), (std::vector<tovik::HostObject*>{other}));
}

TEST_F(SchedulerTest, ObjectDeletedByItsOwnMainIsNotDisplayed) {
  tovik::HostObject* object = spawn(deleteSelf, logDisplay);
  runFrames(2);
  EXPECT_EQ(events, (std::vector<Event>{{object, 'm'}}));
}

TEST_F(SchedulerTest, ObjectSpawnedDuringMainsIsDisplayedAtOnceAndRunsNextFrame) {
  tovik::HostObject* spawner = spawn(spawnOther);
  // The new object misses this frame's mains but not its displays, so it is displayed once before
  // its main has ever run.
  runFrame();
  ASSERT_NE(spawnedByMain, nullptr);
  EXPECT_EQ(events, (std::vector<Event>{{spawner, 'm'}, {spawnedByMain, 'd'}}));
  events.clear();
  runFrame();
  EXPECT_EQ(events,
            (std::vector<Event>{{spawner, 'm'}, {spawnedByMain, 'm'}, {spawnedByMain, 'd'}}));
}

TEST_F(SchedulerTest, RefusedSpawnGivesNull) {
  scheduler().setSpawnRefused(true);
  EXPECT_EQ(tovik::hostSpawnObject(2, 4, logMain), nullptr);
  EXPECT_TRUE(scheduler().liveObjects().empty());
}

// The pool: every slot can be taken, the one past the last gives null, and a slot comes back
// only with the collect that releases its object (a deleted object keeps its slot until then).
TEST_F(SchedulerTest, FullPoolRefusesUntilADeletedObjectIsCollected) {
  std::vector<tovik::HostObject*> objects;
  for (std::size_t i = 0; i < kObjectSlots; ++i) {
    objects.push_back(tovik::hostSpawnObject(2, 4, logMain));
    ASSERT_NE(objects.back(), nullptr) << "slot " << i;
  }
  // As many distinct addresses as spawns: no two live objects share a slot.
  EXPECT_EQ(std::set<tovik::HostObject*>(objects.begin(), objects.end()).size(), kObjectSlots);
  EXPECT_EQ(tovik::hostSpawnObject(2, 4, logMain), nullptr);

  // The live count drops with the delete itself, while the slot stays taken until the next frame,
  // so the spawn between the two is refused.
  tovik::hostDeleteObject(objects[7]);
  EXPECT_EQ(tovik::hostSpawnObject(2, 4, logMain), nullptr);
  EXPECT_EQ(scheduler().liveCount(), kObjectSlots - 1);
  runFrame();
  EXPECT_EQ(scheduler().slotsInUse(), kObjectSlots - 1);
  tovik::HostObject* again = tovik::hostSpawnObject(2, 4, logMain);
  // Only one slot is free here, so the pool can give no other address than that of objects[7].
  EXPECT_EQ(again, objects[7]);
  EXPECT_EQ(tovik::hostSpawnObject(2, 4, logMain), nullptr);

  // The pool is whole again once the game has ended.
  endGame();
  EXPECT_EQ(scheduler().slotsInUse(), 0u);
  for (std::size_t i = 0; i < kObjectSlots; ++i) {
    ASSERT_NE(tovik::hostSpawnObject(2, 4, logMain), nullptr) << "slot " << i;
  }
  EXPECT_EQ(tovik::hostSpawnObject(2, 4, logMain), nullptr);
}

// A slot taken again starts as a fresh one: zeroed records and no routines of its last object.
TEST_F(SchedulerTest, ReusedSlotIsZeroedAgain) {
  tovik::HostObject* first = spawn(logMain, logDisplay);
  first->deleteRoutine = logDelete;
  // Fills both records with non-zero bytes, so that anything left over from the first object shows
  // after the reuse.
  std::memset(first->entity, 0xA5, kEntityBytes);
  std::memset(first->auxiliary, 0x5A, kAuxiliaryBytes);
  tovik::hostDeleteObject(first);
  runFrame();
  // Released slots are reused oldest first: the freed one comes after every never-used slot.
  tovik::HostObject* reused = nullptr;
  for (std::size_t i = 0; i < kObjectSlots && reused != first; ++i) {
    reused = tovik::hostSpawnObject(2, 4, logMain);
    ASSERT_NE(reused, nullptr);
    // One slot has been used, so kObjectSlots - 1 untouched ones come first: with 4 slots, spawns
    // 0 to 2 would give those and spawn 3 would give first.
    EXPECT_EQ(reused == first, i == kObjectSlots - 1) << "spawn " << i;
  }
  ASSERT_EQ(reused, first);
  const auto* entity = reinterpret_cast<const uint8_t*>(reused->entity);
  const auto* auxiliary = static_cast<const uint8_t*>(reused->auxiliary);
  EXPECT_TRUE(std::all_of(entity, entity + kEntityBytes, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(
      std::all_of(auxiliary, auxiliary + kAuxiliaryBytes, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(reused->displayRoutine, nullptr);
  EXPECT_EQ(reused->deleteRoutine, nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
// A pooled slot is not freed memory, so the sanitizer is told: reading a collected object's
// records, or past the auxiliary record it asked for, is still reported.
TEST_F(SchedulerTest, StaleAndOverrunningReadsAreStillCaught) {
  tovik::HostObject* object = scheduler().spawn(2, 4, logMain, 32);
  // volatile keeps the compiler from dropping reads whose value is not used. Of the 32 bytes asked
  // for, index 31 is the last and 32 the first past them.
  const auto* auxiliary = static_cast<volatile const uint8_t*>(object->auxiliary);
  EXPECT_EQ(auxiliary[31], 0);
  EXPECT_DEATH(static_cast<void>(auxiliary[32]), "use-after-poison");
  // Taken while the object is live, so the last read touches the entity record directly and does
  // not go through the collected object.
  tovik::EntityRecord* entity = object->entity;
  tovik::hostDeleteObject(object);
  runFrame();
  EXPECT_DEATH(static_cast<void>(*reinterpret_cast<volatile const uint8_t*>(entity)),
               "use-after-poison");
}
#endif

TEST_F(SchedulerTest, AuxiliaryRecordLargerThanASlotHoldsIsRefused) {
  EXPECT_NE(scheduler().spawn(2, 4, logMain, kMaxAuxiliaryBytes), nullptr);
  // One byte over the limit gives null and adds no live object, so the count below stays at the
  // one accepted spawn.
  EXPECT_EQ(scheduler().spawn(2, 4, logMain, kMaxAuxiliaryBytes + 1), nullptr);
  EXPECT_EQ(scheduler().liveCount(), 1u);
}

}  // namespace
}  // namespace refhost::test
