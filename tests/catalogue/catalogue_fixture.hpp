// A scratch folder per test, and a clean catalogue: the slot map and both animation tables are
// process-lifetime globals, so each test starts from what library load gives (all empty, all
// zero).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/animation_table.hpp"
#include "catalogue/model_slot_map.hpp"

namespace tovik {

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              (std::string("tovik-catalogue-") + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    resetCatalogue();
  }

  void TearDown() override {
    resetCatalogue();
    std::filesystem::remove_all(folder_);
  }

  // The folder as the plug-in receives one: its own string, ending in a backslash (the POSIX
  // platform layer turns backslashes into slashes).
  std::string folder() const { return folder_.string() + "\\"; }

  // Native path of a file in the folder, for the writers.
  std::string pathOf(const std::string& name) const { return (folder_ / name).string(); }

  void writeText(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }

  // Back to the state at library load: no slot, both tables zero.
  static void resetCatalogue() {
    // The plug-in never releases an Action; keep the ones the tables held reachable, as the
    // tables would have kept them, before zeroing the tables.
    static auto* kept = new std::vector<Action*>;
    for (AnimationEntry* table : {standardAnimationTable, metalAnimationTable}) {
      for (int i = 0; i < kAnimationCount; ++i) {
        if (table[i].action != nullptr) kept->push_back(table[i].action);
      }
    }
    std::memset(standardAnimationTable, 0, sizeof standardAnimationTable);
    std::memset(metalAnimationTable, 0, sizeof metalAnimationTable);
    ModelSlotMap::clear();
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace tovik
