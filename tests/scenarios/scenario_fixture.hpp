// Runs the reference host program on a scenario of scenarios/ against the real plug-in library
// (libtovik.so, or tovik.dll with refhost.exe under Wine) and reads back its trace. Each run is a
// process of its own, since the plug-in's globals live as long as its process; each scenario
// runs once per test program and its trace is shared by the tests that read it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "authoring/sample_character.hpp"
#include "tests/tools/run_process.hpp"

namespace tovik::scenarios {

using nlohmann::json;

class ScenarioTraces {
 public:
  // The trace of scenarios/NAME.json; a failed run fails the calling test and gives null.
  static const json& of(const std::string& name) {
    ScenarioTraces& traces = instance();
    auto found = traces.traces_.find(name);
    if (found == traces.traces_.end()) found = traces.traces_.emplace(name, traces.run(name)).first;
    return found->second;
  }

  // The sample character, as written into the folder every run loads.
  static const authoring::SampleCharacter& sample() { return instance().sample_; }
  static std::string pluginFolder() { return (instance().root_ / "plugin").string(); }

 private:
  ScenarioTraces()
      : root_(std::filesystem::temp_directory_path() /
              ("tovik-scenarios-" + std::to_string(std::random_device{}()))),
        sample_(authoring::writeSampleCharacter(root_ / "plugin")) {}
  ~ScenarioTraces() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  static ScenarioTraces& instance() {
    static ScenarioTraces traces;
    return traces;
  }

  json run(const std::string& name) const {
    const std::filesystem::path trace = root_ / (name + ".trace.json");
    const testing::ProcessResult result = testing::runProcess(
        {REFHOST_PROGRAM, TOVIK_PLUGIN_LIBRARY, (root_ / "plugin").string(), "--scenario",
         std::string(SCENARIO_FOLDER) + "/" + name + ".json", "--trace", trace.string()});
    EXPECT_EQ(result.exitCode, 0) << name << ": " << result.output;
    std::ifstream in(trace, std::ios::binary);
    json document = json::parse(in, nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(document.is_discarded()) << name << ": the trace is not JSON";
    return document.is_discarded() ? json() : document;
  }

  std::filesystem::path root_;
  authoring::SampleCharacter sample_;
  std::map<std::string, json> traces_;
};

// Views of one frame of a trace.
inline const json& frameOf(const json& trace, int number) {
  static const json none;
  if (!trace.is_object()) return none;
  const json& frames = trace["frames"];
  const auto index = static_cast<std::size_t>(number);
  if (index < frames.size() && frames[index]["frame"] == number) return frames[index];
  return none;
}

inline const json& playerIn(const json& frame, int index) {
  static const json none;
  if (!frame.is_object()) return none;
  for (const json& player : frame["players"]) {
    if (player["index"] == index) return player;
  }
  return none;
}

inline std::vector<json> drawsOf(const json& frame, const std::string& object,
                                 const std::string& phase = "") {
  std::vector<json> found;
  if (!frame.is_object()) return found;
  for (const json& draw : frame["draws"]) {
    if (draw["object"] == object && (phase.empty() || draw["phase"] == phase)) {
      found.push_back(draw);
    }
  }
  return found;
}

// The draw of `object` whose node is `node` in the given pass, or null.
inline json drawOfNode(const json& frame, const std::string& object, const std::string& node,
                       const std::string& pass = "visible") {
  for (const json& draw : drawsOf(frame, object)) {
    if (draw["node"] == node && draw["pass"] == pass) return draw;
  }
  return nullptr;
}

inline std::vector<float> floats(const json& list) {
  std::vector<float> values;
  for (const json& value : list) values.push_back(value.get<float>());
  return values;
}

inline void expectNearAll(const std::vector<float>& actual, const std::vector<float>& expected,
                          float tolerance, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
  }
}

}  // namespace tovik::scenarios
