// The built-in showcase of the sample character, run once per test program: qvkit check --json
// on the sample's folder, the showcase scenario made from its report, and the reference host
// program running it against the real plug-in library (libtovik.so, or tovik.dll with
// refhost.exe under Wine). The Windows tree leaves the trace and the report at
// SHOWCASE_RESULT_FOLDER, where its rendering test picks them up; elsewhere every test process
// (one a test case) has a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "authoring/sample_character.hpp"
#include "refhost/scenario/scenario.hpp"
#include "tools/showcase/showcase_scenario.hpp"
#include "tests/tools/run_process.hpp"

namespace tovik::showcase_tests {

using nlohmann::json;
namespace fs = std::filesystem;

class ShowcaseRun {
 public:
  static const ShowcaseRun& get() {
    static const ShowcaseRun run;
    return run;
  }

  fs::path folder;
  json report;
  std::vector<int> entries;
  refhost::showcase::Showcase showcase;
  std::string scenarioText;
  json trace;

  const refhost::showcase::Phase* phase(const std::string& name) const {
    for (const auto& p : showcase.phases) {
      if (p.name == name) return &p;
    }
    return nullptr;
  }

 private:
#ifdef SHOWCASE_RESULT_FOLDER
  const fs::path results = SHOWCASE_RESULT_FOLDER;
  const bool temporary = false;
#else
  const fs::path results =
      fs::temp_directory_path() / ("tovik-showcase-run-" + std::to_string(std::random_device{}()));
  const bool temporary = true;
#endif

  ~ShowcaseRun() {
    std::error_code ignored;
    if (temporary) fs::remove_all(results, ignored);
  }

  ShowcaseRun() {
    fs::create_directories(results);
    folder = results / "sample";
    fs::remove_all(folder);
    authoring::writeSampleCharacter(folder);
    const testing::ProcessResult checked =
        testing::runProcess({QVKIT_PROGRAM, "check", "--json", pathArgument(folder)});
    report = json::parse(checked.output, nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(report.is_discarded()) << "qvkit check --json gave no report";
    if (report.is_discarded()) return;
    std::ofstream(results / "sample.check.json", std::ios::binary) << report.dump(1);
    entries = refhost::showcase::filledEntriesWithMotion(report);
    showcase = refhost::showcase::makeShowcase(entries, /*brief=*/true);
    scenarioText = showcase.scenario.dump(1);
    const fs::path scenario = results / "showcase.json";
    const fs::path tracePath = results / "showcase.trace.json";
    std::ofstream(scenario, std::ios::binary) << scenarioText;
    const testing::ProcessResult hosted = testing::runProcess(
        {REFHOST_PROGRAM, TOVIK_PLUGIN_LIBRARY, pathArgument(folder), "--scenario",
         pathArgument(scenario), "--trace", pathArgument(tracePath)});
    EXPECT_EQ(hosted.exitCode, 0) << hosted.output;
    std::ifstream in(tracePath, std::ios::binary);
    trace = json::parse(in, nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(trace.is_discarded()) << "the trace is not JSON";
    if (trace.is_discarded()) trace = json();
  }

  // The folder is already spelt for the system the test runs on (under Wine, on drive Z:).
  static std::string pathArgument(const fs::path& path) { return path.string(); }
};

}  // namespace tovik::showcase_tests
