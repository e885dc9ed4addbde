#include "plugin/code_patches.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "drawing/after_images.hpp"
#include "drawing/player_display.hpp"
#include "drawing/select_animation_table.hpp"
#include "jiggle/jiggle_driver.hpp"
#include "platform/process_memory.hpp"
#include "refhost/routines/image.hpp"

#include TOVIK_HOST_BINDING_HEADER

namespace tovik {
namespace {

// The host image as bytes, to compare before and after the patches.
std::vector<uint8_t> imageBytes() {
  const auto* base = reinterpret_cast<const uint8_t*>(TOVIK_HOST_IMAGE_BASE);
  return {base, base + TOVIK_HOST_IMAGE_SIZE};
}

// In the order writeCodePatches writes them.
struct ExpectedPatch {
  const char* name;
  uintptr_t site;
  std::vector<uint8_t> bytes;  // for a jump: only the opcode; the displacement is checked apart
  uintptr_t jumpTarget;        // 0 for the edits
};

std::vector<ExpectedPatch> expectedPatches() {
  return {
      {"table selector",
       TOVIK_HOST_TABLE_STORE_SITE,
       {0xE9},
       reinterpret_cast<uintptr_t>(&selectAnimationTable)},
      {"site 2", TOVIK_HOST_DOUBLING_SITE, {0x90, 0x90}, 0},
      {"player display",
       TOVIK_HOST_PLAYER_DISPLAY,
       {0xE9},
       reinterpret_cast<uintptr_t>(&displayPlayer)},
      {"after-image spawner",
       TOVIK_HOST_AFTER_IMAGE_MAIN,
       {0xE9},
       reinterpret_cast<uintptr_t>(&afterImageSpawner)},
      {"site 5", TOVIK_HOST_NEGATION_SITE, {0x90, 0x90}, 0},
      {"site 6", TOVIK_HOST_FORCED_BRANCH_SITE, {0xEB}, 0},
      {"jiggle driver",
       TOVIK_HOST_JIGGLE_DRIVER_MAIN,
       {0xE9},
       reinterpret_cast<uintptr_t>(&jiggleDriverMain)},
  };
}

class CodePatchesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(refhost::layImage(error)) << error;
  }
};

TEST_F(CodePatchesTest, EachSiteGetsItsBytesAndNothingElseChanges) {
  const std::vector<uint8_t> before = imageBytes();
  writeCodePatches();
  const std::vector<uint8_t> after = imageBytes();

  std::vector<bool> patched(before.size(), false);
  for (const ExpectedPatch& patch : expectedPatches()) {
    SCOPED_TRACE(patch.name);
    const std::size_t offset = patch.site - TOVIK_HOST_IMAGE_BASE;
    const std::size_t length = patch.jumpTarget ? 5 : patch.bytes.size();
    EXPECT_EQ(std::memcmp(&after[offset], patch.bytes.data(), patch.bytes.size()), 0);
    if (patch.jumpTarget) {
      int32_t displacement;
      std::memcpy(&displacement, &after[offset + 1], sizeof displacement);
      EXPECT_EQ(patch.site + 5 + static_cast<uint32_t>(displacement), patch.jumpTarget);
    }
    for (std::size_t i = offset; i < offset + length; ++i) patched[i] = true;
  }
  // Patch 6 keeps the short jump's displacement byte; the two edits of two bytes and every
  // other byte of the image stay as the host laid them.
  std::size_t changedElsewhere = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!patched[i] && before[i] != after[i]) ++changedElsewhere;
  }
  EXPECT_EQ(changedElsewhere, 0u);
  const std::size_t site6 = TOVIK_HOST_FORCED_BRANCH_SITE - TOVIK_HOST_IMAGE_BASE;
  EXPECT_NE(before[site6], 0xEB);  // the edit is visible: the host had another opcode there
}

std::vector<std::pair<uintptr_t, std::size_t>> writesSeen;

void recordWrite(uintptr_t site, std::size_t length) { writesSeen.emplace_back(site, length); }

// The order is part of the patches' meaning: from the first write on the host may enter the
// plug-in, and the table selector comes first.
TEST_F(CodePatchesTest, SevenWritesInTheirFixedOrder) {
  writesSeen.clear();
  observeHostCodeWrites(&recordWrite);
  writeCodePatches();
  observeHostCodeWrites(nullptr);

  const std::vector<ExpectedPatch> expected = expectedPatches();
  ASSERT_EQ(writesSeen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(writesSeen[i].first, expected[i].site) << "write " << i + 1;
    EXPECT_EQ(writesSeen[i].second, expected[i].jumpTarget ? 5u : expected[i].bytes.size());
  }
}

TEST_F(CodePatchesTest, HostReportsThePluginRoutinesAsJumpTargets) {
  writeCodePatches();
  const auto sites = refhost::inspectPatchSites();
  const std::vector<ExpectedPatch> expected = expectedPatches();
  ASSERT_EQ(sites.size(), expected.size());
  for (std::size_t i = 0; i < sites.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(sites[i].site.address, expected[i].site);
    EXPECT_TRUE(sites[i].changed);
    EXPECT_EQ(sites[i].jumpTarget, expected[i].jumpTarget);
  }
}

TEST_F(CodePatchesTest, ProcessHandleIsObtainedOnceForEveryWrite) {
  writeCodePatches();
  const uint8_t byte = 0x90;
  writeHostCode(TOVIK_HOST_DOUBLING_SITE, &byte, 1);
  writeCodePatches();
  // Only the patcher asks for the handle in this process, and only at its first write.
  EXPECT_EQ(platform::processHandleRequests(), 1);
}

}  // namespace
}  // namespace tovik
