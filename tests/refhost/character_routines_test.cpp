// The host's character routines and its view volume, as the plug-in calls them.
#include "refhost/routines/character_routines.hpp"

#include "host/host_routines.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/game/visibility.hpp"
#include "tests/refhost/host_fixture.hpp"

namespace refhost::test {
namespace {

using CharacterRoutinesTest = HostTest;

// The flag is raised through the host's own storage and read back through the plug-in's routine,
// so both must refer to the same value. The reset in the middle has to lower it again, or a held
// frame would leak into the next test.
TEST_F(CharacterRoutinesTest, FrameHeldFollowsTheHostFlag) {
  EXPECT_FALSE(tovik::hostIsFrameHeld());
  frameHeldFlag() = true;
  EXPECT_TRUE(tovik::hostIsFrameHeld());
  std::string error;
  ASSERT_TRUE(resetHost(error)) << error;
  EXPECT_FALSE(tovik::hostIsFrameHeld());
}

TEST_F(CharacterRoutinesTest, StateRefreshLogsTheRefreshModeItFinds) {
  tovik::CharacterRecord character{};
  tovik::EntityRecord entity{};
  // Nonzero first, then zero: the second entry can only be 0 if the routine reads the record again
  // on that call.
  for (uint16_t mode : {2, 0}) {
    character.refreshMode = mode;
    tovik::hostCharacterStateRefresh(&entity, &character, &character);
  }
  const std::vector<RoutineCall>& calls = recorder().current().calls;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].detail, 2);
  EXPECT_EQ(calls[1].detail, 0);
}

TEST_F(CharacterRoutinesTest, AlternateDrawIsRecordedForTheEntityAtTheCurrentMatrix) {
  tovik::EntityRecord entity{};
  // A null matrix argument means the current matrix, which is where the draw takes its place from.
  tovik::hostTranslateXYZ(nullptr, 4, 5, 6);
  tovik::hostDrawCharacterAlternate(&entity);
  const std::vector<DrawRecord>& draws = recorder().current().draws;
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].source, DrawSource::alternateCharacter);
  EXPECT_EQ(draws[0].entity, &entity);
  expectNear(originOf(draws[0].matrix), {4, 5, 6});
}

TEST_F(CharacterRoutinesTest, SphereIsHiddenExactlyWhenItsCentreIsInAHiddenRegion) {
  viewVolume().hide({{0, 0, 0}, {10, 10, 10}});
  struct Case {
    Vector3 centre;
    bool visible;
  };
  // The box includes its faces, so both corners are hidden. The radius plays no part: a sphere of
  // 15 around (10.5, 5, 5) reaches deep into the box, yet it counts as visible because its centre
  // lies 0.5 outside.
  const Case cases[] = {
      {{5, 5, 5}, false},    {{0, 0, 0}, false}, {{10, 10, 10}, false},
      {{10.5f, 5, 5}, true}, {{5, -1, 5}, true}, {{5, 5, 11}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.centre.x);
    EXPECT_EQ(tovik::hostIsSphereVisible(&c.centre, 15.0f), c.visible);
  }
  viewVolume().clear();
  const Vector3 inside{5, 5, 5};
  EXPECT_TRUE(tovik::hostIsSphereVisible(&inside, 15.0f));
}

}  // namespace
}  // namespace refhost::test
