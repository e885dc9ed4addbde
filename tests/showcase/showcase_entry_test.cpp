// One entry alone (`showcase --animation N`): the scenario, how much of its trace is drawn, and
// which frames a contact sheet shows; the entry showcase of the sample's spin through the
// reference host program with the real plug-in library.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tools/showcase/contact_sheet.hpp"
#include "tests/showcase/showcase_fixture.hpp"

namespace tovik::showcase_tests {
namespace {

using refhost::showcase::kEntryAfterFrames;
using refhost::showcase::kEntryLeadFrames;

struct Played {
  int entry;
  double weight;
  double motionFrame;
};

// A trace of player 0 playing `played` from frame kEntryLeadFrames + 1 on (idle before it).
json traceOf(const std::vector<Played>& played) {
  json frames = json::array();
  for (int f = 0; f <= kEntryLeadFrames; ++f) {
    frames.push_back(
        {{"frame", f},
         {"players", {{{"index", 0}, {"entry", 0}, {"transitionWeight", 1}, {"motionFrame", 0}}}}});
  }
  for (std::size_t n = 0; n < played.size(); ++n) {
    frames.push_back({{"frame", kEntryLeadFrames + 1 + static_cast<int>(n)},
                      {"players",
                       {{{"index", 0},
                         {"entry", played[n].entry},
                         {"transitionWeight", played[n].weight},
                         {"motionFrame", played[n].motionFrame}}}}});
  }
  return {{"frames", frames}};
}

TEST(EntryShowcase, IsAScenarioTheHostAcceptsThatStandsOnIdleAndThenSetsTheEntry) {
  const refhost::showcase::Showcase built = refhost::showcase::makeEntryShowcase(14);
  std::istringstream in(built.scenario.dump());
  refhost::scenario::Scenario scenario;
  refhost::scenario::ScenarioProblem problem;
  ASSERT_TRUE(refhost::scenario::readScenario(in, scenario, problem)) << problem.message;
  EXPECT_EQ(scenario.frames, kEntryLeadFrames + refhost::showcase::kEntryRunFrames);
  const json& keys = built.scenario["players"][0]["keys"];
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_FALSE(keys[0]["set"].contains("animation"));
  EXPECT_EQ(keys[1]["frame"], kEntryLeadFrames + 1);
  EXPECT_EQ(keys[1]["set"]["animation"], 14);
}

TEST(EntryShowcase, EndsAfterTheEntryAndWhatItLeadsToOrAfterTwoLoopsOrWhenItHolds) {
  const int first = kEntryLeadFrames + 1;
  struct Case {
    std::string name;
    std::vector<Played> played;
    int end;
  };
  std::vector<Played> once, loops, holds, blendsBack, plays;
  // Four frames of entry 14, then entry 0 blending in over three frames.
  for (int m = 0; m < 4; ++m) once.push_back({14, m == 0 ? 0.5 : 1, double(m)});
  for (const double w : {0.25, 0.5, 0.75, 1.0}) once.push_back({0, w, 0});
  for (int n = 0; n < 60; ++n) once.push_back({0, 1, 0.5 * n});
  // A loop of three frames, round and round: it ends at a time round once it has run fully
  // blended in for kEntryAfterFrames; a long loop after its second time round.
  std::vector<Played> blendedLoop, longLoop;
  for (int n = 0; n < 80; ++n) loops.push_back({2, 1, double(n % 3)});
  for (int n = 0; n < 80; ++n)
    blendedLoop.push_back({2, std::min(1.0, 0.1 * (n + 1)), double(n % 3)});
  for (int n = 0; n < 200; ++n) longLoop.push_back({0, 1, double(n % 50)});
  // Stuck on its last frame from the third tick.
  for (int n = 0; n < 80; ++n) holds.push_back({5, 1, double(std::min(n, 2))});
  // Leaving the entry for one that has not settled by the end of the trace.
  blendsBack.push_back({7, 1, 0});
  for (int n = 0; n < 5; ++n) blendsBack.push_back({0, 0.1 * (n + 1), 0});
  // Still playing when the trace ends.
  for (int n = 0; n < 10; ++n) plays.push_back({3, 1, double(n)});
  const std::vector<Case> cases = {
      {"goes on and settles", once, first + 7 + kEntryAfterFrames},
      {"loops", loops, first + 29},
      {"loops, blending in", blendedLoop, first + 38},
      {"a long loop", longLoop, first + 99},
      {"holds", holds, first + 2 + kEntryAfterFrames},
      {"leaves but has not settled", blendsBack, first + 5},
      {"still playing", plays, first + 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int entry = c.played.front().entry;
    EXPECT_EQ(refhost::showcase::entryShowcaseEnd(traceOf(c.played), entry, 0), c.end);
    // Another player is not the one followed: nothing of it ends the showcase early.
    EXPECT_EQ(refhost::showcase::entryShowcaseEnd(traceOf(c.played), entry, 1),
              first + static_cast<int>(c.played.size()) - 1);
  }
}

TEST(ContactSheet, ShowsEveryEntryPlayedOnceAtTheMiddleOfItsLongestStretchThenSpreadsOut) {
  struct Case {
    std::string name;
    std::vector<std::string> played;  // "TABLE ENTRY" a frame, "TABLE ENTRY extras" with the
                                      // extra models on; "" for a frame without one
    std::size_t every;
    std::size_t fewest;
    std::vector<std::size_t> expected;
  };
  auto times = [](std::vector<std::string> list, const std::string& what, int count) {
    list.insert(list.end(), static_cast<std::size_t>(count), what);
    return list;
  };
  std::vector<std::string> showcase = times({}, "standard 0", 6);
  showcase = times(showcase, "standard 14", 3);
  showcase = times(showcase, "standard 0", 2);
  showcase = times(showcase, "metal 0", 4);
  const std::vector<Case> cases = {
      {"three entries, more than the fewest", showcase, 1, 2, {3, 7, 13}},
      {"one entry, spread out to six", times({}, "standard 1", 12), 1, 6, {0, 2, 4, 6, 8, 10}},
      {"a trace without entries", times({}, "", 12), 1, 6, {0, 2, 4, 6, 8, 10}},
      {"every second frame", showcase, 2, 2, {2, 8, 14}},
      {"nothing chosen", {}, 1, 6, {}},
      {"an entry with the extra models on and off",
       times(times(times({}, "standard 1", 6), "standard 1 extras", 4), "standard 1", 2), 1, 2,
       {3, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json frames = json::array();
    std::vector<std::size_t> chosen;
    for (std::size_t n = 0; n < c.played.size(); ++n) {
      json player = {{"index", 0}};
      if (!c.played[n].empty()) {
        const auto space = c.played[n].find(' ');
        player["animationTable"] = c.played[n].substr(0, space);
        player["entry"] = std::stoi(c.played[n].substr(space + 1));
        player["extraModels"] = c.played[n].find(" extras") != std::string::npos ? 3 : 0;
      }
      frames.push_back({{"frame", n}, {"players", {player}}});
      if (n % c.every == 0) chosen.push_back(n);
    }
    EXPECT_EQ(refhost::showcase::sheetFrames(frames, chosen, 0, c.fewest), c.expected);
  }
}

// The sample's folder copied, with lines of its standard list's section [14] (the spin) set
// anew.
fs::path spinFolderWith(const fs::path& sample, const fs::path& copy,
                        const std::vector<std::pair<std::string, std::string>>& lines) {
  fs::remove_all(copy);
  fs::copy(sample, copy, fs::copy_options::recursive);
  const fs::path list = copy / "system" / "tovikmtn" / "Animation List.ini";
  std::ifstream in(list, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  const std::size_t section = text.find("[14]");
  for (const auto& [key, value] : lines) {
    const std::size_t at = text.find(key + "=", section);
    const std::size_t end = text.find_first_of("\r\n", at);
    text.replace(at, end - at, key + "=" + value);
  }
  std::ofstream(list, std::ios::binary | std::ios::trunc) << text;
  return copy;
}

// The entry showcase of the spin (entry 14: plays once, then entry 0) run by the host program
// with the plug-in library, as the sample writes it and with its speeds changed: what the list
// says is what the host plays, and the picture (the hips' draw) changes with it.
TEST(EntryShowcase, TheSpinPlaysOnceFromIdleAtItsListedSpeedsAndGoesOnToIdleThroughTheHost) {
  const ShowcaseRun& run = ShowcaseRun::get();
  const json& idle = run.report["tables"]["standard"][0];
  const json& spin = run.report["tables"]["standard"][14];
  ASSERT_EQ(spin["nextAnimation"], 0);
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> lines;
    double speed, transition;
  };
  const std::vector<Case> cases = {
      {"as written",
       {},
       spin["animationSpeed"].get<double>(),
       spin["transitionSpeed"].get<double>()},
      {"three frames a tick, a quarter a tick",
       {{"AnimationSpeed", "3"}, {"TransitionSpeed", "0.25"}},
       3,
       0.25},
      {"half a frame a tick",
       {{"AnimationSpeed", "0.5"}},
       0.5,
       spin["transitionSpeed"].get<double>()},
  };
  const fs::path results = fs::path(run.folder).parent_path();
  const int first = kEntryLeadFrames + 1;
  std::vector<json> hipsAfterTwoTicks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = spinFolderWith(run.folder, results / "spin_folder", c.lines);
    const fs::path scenario = results / "entry14.json";
    const fs::path tracePath = results / "entry14.trace.json";
    std::ofstream(scenario, std::ios::binary) << refhost::showcase::makeEntryShowcase(14).scenario;
    const testing::ProcessResult hosted =
        testing::runProcess({REFHOST_PROGRAM, TOVIK_PLUGIN_LIBRARY, folder.string(), "--scenario",
                             scenario.string(), "--trace", tracePath.string()});
    ASSERT_EQ(hosted.exitCode, 0) << hosted.output;
    std::ifstream in(tracePath, std::ios::binary);
    const json trace = json::parse(in, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(trace.is_object());
    auto player = [&](int frame) -> const json& { return trace["frames"][frame]["players"][0]; };

    EXPECT_EQ(player(first - 1)["entry"], 0);
    EXPECT_EQ(player(first)["entry"], 14);
    EXPECT_EQ(player(first)["motionFrame"], 0);
    EXPECT_DOUBLE_EQ(player(first)["transitionWeight"].get<double>(), c.transition);
    EXPECT_DOUBLE_EQ(player(first)["speed"].get<double>(), c.speed);
    // It plays through once and goes on to entry 0 at frame 0, blending in at entry 0's speed.
    int back = first + 1;
    while (back < first + 200 && player(back)["entry"] == 14) ++back;
    ASSERT_EQ(player(back)["entry"], 0);
    EXPECT_EQ(player(back)["animation"], 0);
    EXPECT_EQ(player(back)["motionFrame"], 0);
    EXPECT_EQ(player(back)["transitionWeight"], idle["transitionSpeed"]);
    EXPECT_GT(player(back - 1)["motionFrame"].get<double>() + c.speed, 8);
    for (int f = first + 1; f < back; ++f) {
      EXPECT_DOUBLE_EQ(player(f)["motionFrame"].get<double>(),
                       player(f - 1)["motionFrame"].get<double>() + c.speed)
          << f;
      const double weight = std::min(1.0, c.transition * (f - first + 1));
      EXPECT_NEAR(player(f)["transitionWeight"].get<double>(), weight, 1e-6) << f;
    }
    // The drawing ends kEntryAfterFrames after idle has blended in.
    const int end = refhost::showcase::entryShowcaseEnd(trace, 14, 0);
    EXPECT_EQ(player(end - kEntryAfterFrames)["transitionWeight"], 1);
    EXPECT_LT(player(end - kEntryAfterFrames - 1)["transitionWeight"].get<double>(), 1);
    EXPECT_GT(end - kEntryAfterFrames, back);
    for (const json& draw : trace["frames"][first + 2]["draws"]) {
      if (draw["node"] == "tovik_hips" && draw["pass"] == "visible") {
        hipsAfterTwoTicks.push_back(draw["matrix"]);
      }
    }
  }
  // Each speed draws the hips somewhere else two ticks into the spin.
  ASSERT_EQ(hipsAfterTwoTicks.size(), cases.size());
  EXPECT_NE(hipsAfterTwoTicks[0], hipsAfterTwoTicks[1]);
  EXPECT_NE(hipsAfterTwoTicks[0], hipsAfterTwoTicks[2]);
  EXPECT_NE(hipsAfterTwoTicks[1], hipsAfterTwoTicks[2]);
}

}  // namespace
}  // namespace tovik::showcase_tests
