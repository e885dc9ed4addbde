// Runs `qvkit check` on a folder written from a description, each run in a qvkit process of its
// own: the check uses the plug-in's process-wide tables and slot map.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "authoring/plugin_folder_writer.hpp"
#include "tests/tools/run_process.hpp"

namespace qvkit::testing {

struct CheckRun {
  int exitCode = -1;
  nlohmann::json report;  // null when the output was not JSON
  std::string output;
  std::string errors;  // the diagnostics, one per line
};

class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("tovik-qvkit-" + std::to_string(std::random_device{}()))) {}
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// "\r\n" made "\n", where the C runtime writes the streams in text mode.
inline std::string withLineFeeds(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') out += text[i];
  }
  return out;
}

// A path written with '/' as qvkit shows it on this system: with '\' on Windows.
inline std::string shown(std::string path) {
  if (std::filesystem::path::preferred_separator == '\\') {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
  }
  return path;
}

inline tovik::testing::ProcessResult runQvkit(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), QVKIT_PATH);
  tovik::testing::ProcessResult result = tovik::testing::runProcess(arguments);
  result.output = withLineFeeds(result.output);
  result.errors = withLineFeeds(result.errors);
  return result;
}

// `qvkit check FOLDER [--json]` on `folder` as written from `description`.
inline CheckRun checkFolder(const ScratchFolder& folder,
                            const tovik::authoring::PluginFolder& description, bool json = true,
                            std::vector<std::string> options = {}) {
  tovik::authoring::writePluginFolder(folder.path(), description);
  std::vector<std::string> arguments{"check", folder.path().string()};
  if (json) arguments.push_back("--json");
  arguments.insert(arguments.end(), options.begin(), options.end());
  const tovik::testing::ProcessResult result = runQvkit(arguments);
  CheckRun run;
  run.exitCode = result.exitCode;
  run.output = result.output;
  run.errors = result.errors;
  if (json) run.report = nlohmann::json::parse(result.output, nullptr, /*allow_exceptions=*/false);
  return run;
}

}  // namespace qvkit::testing
