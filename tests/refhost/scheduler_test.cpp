// The host's scheduled objects: spawning, the frame's phases and deletion.
#include "refhost/scheduler.hpp"

#include <algorithm>

#include "host/host_routines.hpp"
#include "tests/refhost/host_fixture.hpp"

namespace refhost::test {
namespace {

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
void deleteSelf(tovik::HostObject* object) {
  events.push_back({object, 'm'});
  tovik::hostDeleteObject(object);
}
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

}  // namespace
}  // namespace refhost::test
