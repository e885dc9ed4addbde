// The built-in showcase as the plug-in plays it: made from the check report of the sample, run
// by the reference host program with the real plug-in library, read back from the trace.
#include <cmath>
#include <optional>
#include <set>
#include <sstream>

#include "tools/preview/follow_view.hpp"
#include "tools/showcase/gif_writer.hpp"
#include "tests/showcase/showcase_fixture.hpp"

namespace tovik::showcase_tests {
namespace {

using refhost::showcase::Phase;

const json& frameOf(const json& trace, int number) {
  static const json none;
  const json& frames = trace["frames"];
  const auto index = static_cast<std::size_t>(number);
  return index < frames.size() && frames[index]["frame"] == number ? frames[index] : none;
}

const json& player0(const json& trace, int number) {
  static const json none;
  const json& frame = frameOf(trace, number);
  if (!frame.is_object()) return none;
  for (const json& player : frame["players"]) {
    if (player["index"] == 0) return player;
  }
  return none;
}

// The mean lean the host saw over the second half of a phase (the first half still swings
// over from the phase before), in binary angle units.
double meanLean(const json& trace, const Phase& phase) {
  double sum = 0;
  int count = 0;
  for (int f = (phase.first + phase.last) / 2; f <= phase.last; ++f) {
    const json& lean = player0(trace, f)["lean"]["visible"];
    if (lean.is_number()) sum += lean.get<double>(), ++count;
  }
  return count > 0 ? sum / count : 0;
}

TEST(ShowcaseScenario, IsAScenarioTheHostAcceptsAndItsPhasesFollowEachOther) {
  const ShowcaseRun& run = ShowcaseRun::get();
  std::istringstream in(run.scenarioText);
  refhost::scenario::Scenario scenario;
  refhost::scenario::ScenarioProblem problem;
  ASSERT_TRUE(refhost::scenario::readScenario(in, scenario, problem)) << problem.message;
  const auto& phases = run.showcase.phases;
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.front().first, 1);
  for (std::size_t i = 1; i < phases.size(); ++i) {
    EXPECT_EQ(phases[i].first, phases[i - 1].last + 1) << phases[i].name;
  }
  EXPECT_EQ(scenario.frames, phases.back().last);
}

TEST(GifTiming, TheDelaysAddUpToTheHostsTimeAfterEveryFrame) {
  using refhost::showcase::gifDelay;
  for (const int each : {2, 3, 4, 5, 7, 10, 31}) {
    long long hundredths = 0;
    for (std::size_t frame = 0; frame < 2000; ++frame) {
      const int delay = gifDelay(frame, each);
      ASSERT_GE(delay, refhost::showcase::kShortestGifDelay) << each << " " << frame;
      hundredths += delay;
      // The host's time so far, in hundredths: (frame + 1) * each frames of 1/60 s.
      const double host = (frame + 1.0) * each * 100 / 60;
      ASSERT_LE(std::fabs(hundredths - host), 0.5) << each << " " << frame;
    }
  }
  // Three host frames are exactly 5/100 s: nothing to carry.
  for (std::size_t frame = 0; frame < 10; ++frame) EXPECT_EQ(gifDelay(frame, 3), 5);
  // Two are 3.33: 3, 4, 3, then again.
  EXPECT_EQ(gifDelay(0, 2) + gifDelay(1, 2) + gifDelay(2, 2), 10);
}

TEST(FollowView, TheTopLineKeepsItsSizeWhetherOrNotABlendRuns) {
  // Two frames alike but for a transition's weight, which adds "BLEND 50%" to the top line; at
  // the default width that line is too long for the large letters.
  auto playerAt = [](double weight) {
    return json{{"index", 0},
                {"animation", 14},
                {"animationTable", "standard|metal"},
                {"position", {0, 0, 0}},
                {"rotation", {0, 0, 0}},
                {"speed", 0.5},
                {"transitionWeight", weight},
                {"lean", {{"visible", -1200}}},
                {"jiggle", {{"speed", 1.25}}}};
  };
  json frames = json::array();
  frames.push_back({{"frame", 0},
                    {"draws", json::array()},
                    {"players", json::array()},
                    {"afterImages", json::array()}});
  frames.push_back({{"frame", 101},
                    {"draws", json::array()},
                    {"players", {playerAt(0.5)}},
                    {"afterImages", json::array()}});
  frames.push_back({{"frame", 102},
                    {"draws", json::array()},
                    {"players", {playerAt(1)}},
                    {"afterImages", json::array()}});
  const json trace = {{"models", json::object()}, {"frames", frames}};
  refhost::preview::FollowView view;
  view.motions.standard[14] = "SPIN.QVANIM";
  const refhost::preview::FollowTrack track = refhost::preview::followTrack(trace, 0);
  const auto blending = refhost::preview::renderFollowFrame(trace, track, 1, view);
  const auto settled = refhost::preview::renderFollowFrame(trace, track, 2, view);
  ASSERT_EQ(blending.rgb.size(), settled.rgb.size());
  // The band behind the line, left of its letters, is as tall in both: same pixels down the
  // left edge through both text lines and below.
  const int width = blending.width;
  int band = 0;
  for (int y = 0; y < 60; ++y) {
    for (int c = 0; c < 3; ++c) {
      const std::size_t at = (static_cast<std::size_t>(y) * width + 2) * 3 + c;
      EXPECT_EQ(blending.rgb[at], settled.rgb[at]) << "row " << y;
    }
    band += blending.rgb[(static_cast<std::size_t>(y) * width + 2) * 3] !=
            blending.rgb[(static_cast<std::size_t>(59) * width + 2) * 3];
  }
  EXPECT_GT(band, 10);  // the band is there at all
}

// A check report's standard table entry with a section of its own and a motion.
json filledEntry(int property, double speed, int frameCount) {
  return {{"source", "section"},
          {"motion", {{"loaded", true}, {"frameCount", frameCount}}},
          {"property", property},
          {"animationSpeed", speed}};
}

TEST(ShowcaseScenario, AnEntryThatPlaysOnceKeepsItsStretchUntilItHasPlayedToItsEnd) {
  json standard = json::array();
  for (int i = 0; i < 147; ++i) standard.push_back({{"source", "copy"}});
  standard[0] = filledEntry(4, 1, 60);    // loops: the stretch's own length
  standard[3] = filledEntry(1, 1, 100);   // once: 100 host frames
  standard[4] = filledEntry(0, 0.5, 30);  // once at half speed: 60
  standard[5] = filledEntry(1, 0, 90);    // held on its frame: never ends
  standard[6] = filledEntry(2, 4, 20);    // once, over within the stretch
  const json report = {{"tables", {{"standard", standard}}}};
  const auto entries = refhost::showcase::showcaseEntries(report);
  ASSERT_EQ(entries.size(), 5u);
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {3, 100}, {4, 60}, {5, 0}, {6, 5}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].entry, expected[i].first);
    EXPECT_EQ(entries[i].playFrames, expected[i].second) << entries[i].entry;
  }
  const refhost::showcase::Showcase full = refhost::showcase::makeShowcase(entries, false);
  auto length = [&](int entry) {
    for (const Phase& phase : full.phases) {
      if (phase.name == "standard entry " + std::to_string(entry)) {
        return phase.last - phase.first + 1;
      }
    }
    return 0;
  };
  const int shortest = length(0);
  EXPECT_GT(shortest, 0);
  EXPECT_EQ(length(3), 100 + refhost::showcase::kFramesAfterOnce);
  EXPECT_EQ(length(4), std::max(shortest, 60 + refhost::showcase::kFramesAfterOnce));
  EXPECT_EQ(length(5), shortest);
  EXPECT_EQ(length(6), shortest);
  // The brief showcase for tests keeps every entry short.
  for (const Phase& phase : refhost::showcase::makeShowcase(entries, true).phases) {
    if (phase.name.rfind("standard entry", 0) == 0) {
      EXPECT_LT(phase.last - phase.first, 20);
    }
  }
}

TEST(ShowcaseScenario, TheSamplesSpinPlaysWholeInTheFullShowcase) {
  const ShowcaseRun& run = ShowcaseRun::get();
  const auto entries = refhost::showcase::showcaseEntries(run.report);
  const auto spin =
      std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.entry == 14; });
  ASSERT_NE(spin, entries.end());
  const json& section = run.report["tables"]["standard"][14];
  ASSERT_NE(section["property"], 4);
  EXPECT_EQ(spin->playFrames, std::ceil(section["motion"]["frameCount"].get<double>() /
                                        section["animationSpeed"].get<double>()));
  for (const auto& entry : entries) {
    if (entry.entry != 14) {
      EXPECT_EQ(entry.playFrames, 0) << entry.entry;
    }
  }
}

TEST(ShowcaseScenario, PlaysEveryFilledEntryWithAMotionOfTheSample) {
  const ShowcaseRun& run = ShowcaseRun::get();
  // The sample's list fills 0, 1, 2, 14, 32 and 134, each with its own motion.
  EXPECT_EQ(run.entries, (std::vector<int>{0, 1, 2, 14, 32, 134}));
  for (const int entry : run.entries) {
    const Phase* phase = run.phase("standard entry " + std::to_string(entry));
    ASSERT_NE(phase, nullptr) << entry;
    const json& player = player0(run.trace, phase->first + 1);
    EXPECT_EQ(player["animation"], entry);
    EXPECT_EQ(player["animationTable"], "standard") << entry;
  }
}

TEST(ShowcaseRun, TheLeanFollowsEachTurnAndChangesSideWithIt) {
  const ShowcaseRun& run = ShowcaseRun::get();
  for (const std::string gait : {"walk", "run"}) {
    const Phase* oneWay = run.phase(gait + ", turning one way");
    const Phase* otherWay = run.phase(gait + ", turning the other way");
    ASSERT_TRUE(oneWay && otherWay);
    const double a = meanLean(run.trace, *oneWay), b = meanLean(run.trace, *otherWay);
    // More than a degree each way, on opposite sides.
    EXPECT_GT(std::fabs(a), 65536.0 / 360) << gait;
    EXPECT_GT(std::fabs(b), 65536.0 / 360) << gait;
    EXPECT_LT(a * b, 0) << gait << ": " << a << " then " << b;
  }
  // Running leans further than walking.
  EXPECT_GT(std::fabs(meanLean(run.trace, *run.phase("run, turning one way"))),
            std::fabs(meanLean(run.trace, *run.phase("walk, turning one way"))));
}

TEST(ShowcaseRun, AfterTheStopTheTailSwingsOutAndSettles) {
  const ShowcaseRun& run = ShowcaseRun::get();
  const Phase* stop = run.phase("stop: the tail swings out and settles");
  ASSERT_NE(stop, nullptr);
  const refhost::preview::FollowTrack track = refhost::preview::followTrack(run.trace, 0);
  // How far the tail's tip moves from one frame to the next, over the first and the last third
  // of the stop (the player stands still: its position does not change).
  auto motion = [&](int from, int to) {
    double sum = 0;
    int count = 0;
    for (int f = from + 1; f <= to; ++f) {
      const auto& a = track.tailTip[static_cast<std::size_t>(f - 1)];
      const auto& b = track.tailTip[static_cast<std::size_t>(f)];
      if (!a || !b) continue;
      const refhost::preview::Vec d = *b - *a;
      sum += std::sqrt(refhost::preview::dot(d, d)), ++count;
    }
    EXPECT_GT(count, 0);
    return count > 0 ? sum / count : 0;
  };
  // It swings out at once; then, as the plug-in's jiggle speed falls frame by frame, it
  // settles (slowly: the sample's tail still swings after the short stop).
  const int third = (stop->last - stop->first) / 3;
  EXPECT_GT(motion(stop->first + 1, stop->first + third), 0.02) << "the tail does not swing out";
  double speed = 1e30;
  for (int f = stop->first + 2; f <= stop->last; ++f) {
    const json& jiggle = player0(run.trace, f)["jiggle"];
    ASSERT_TRUE(jiggle.is_object()) << f;
    EXPECT_LT(jiggle["speed"].get<double>(), speed) << f;
    speed = jiggle["speed"].get<double>();
  }
  EXPECT_LT(speed, 0.9 * player0(run.trace, stop->first + 1)["jiggle"]["speed"].get<double>());
  const refhost::preview::Vec still = track.position[static_cast<std::size_t>(stop->last)] -
                                      track.position[static_cast<std::size_t>(stop->first + 1)];
  EXPECT_EQ(refhost::preview::dot(still, still), 0);
}

// The extra models, which no other stretch turns on: the shield and both gloves in every frame
// of their stretch, and none in the stretches before it.
TEST(ShowcaseRun, WalksWithTheShieldAndTheGlovesOnInAStretchOfTheirOwn) {
  const ShowcaseRun& run = ShowcaseRun::get();
  const Phase* extras = run.phase("extra models on: the shield on the back, the gloves, walking");
  ASSERT_NE(extras, nullptr);
  auto extraDraws = [&](int f) {
    std::multiset<std::string> nodes;
    for (const json& draw : frameOf(run.trace, f)["draws"]) {
      if (draw["object"] == "player 0" && draw["pass"] == "extra") {
        nodes.insert(draw["node"].get<std::string>());
      }
    }
    return nodes;
  };
  for (int f = extras->first + 1; f <= extras->last; ++f) {
    const std::multiset<std::string> nodes = extraDraws(f);
    EXPECT_EQ(nodes.count("tovik_shield"), 1u) << f;
    EXPECT_EQ(nodes.size(), 3u) << f;
  }
  for (int f = 1; f < extras->first; ++f) EXPECT_TRUE(extraDraws(f).empty()) << f;
}

TEST(ShowcaseRun, EndsOnTheMetalTableAfterASetUpWithTheMetalFlag) {
  const ShowcaseRun& run = ShowcaseRun::get();
  const Phase* metal = run.phase("metal flag on, set up again: the metal table, running");
  ASSERT_NE(metal, nullptr);
  EXPECT_EQ(player0(run.trace, metal->first - 1)["animationTable"], "standard");
  const json& setUps = frameOf(run.trace, metal->first)["setUps"];
  ASSERT_EQ(setUps.size(), 1u);
  EXPECT_EQ(setUps[0]["metalFlag"], 1);
  const int last = run.showcase.phases.back().last;
  EXPECT_EQ(player0(run.trace, last)["animationTable"], "metal");
  EXPECT_EQ(run.trace["frames"].size(), static_cast<std::size_t>(last) + 1);
}

}  // namespace
}  // namespace tovik::showcase_tests
