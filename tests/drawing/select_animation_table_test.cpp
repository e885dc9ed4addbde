#include "drawing/select_animation_table.hpp"

#include <gtest/gtest.h>

#include "catalogue/animation_table.hpp"
#include "host/host_variables.hpp"
#include "plugin/code_patches.hpp"
#include "refhost/routines/host_code.hpp"
#include "refhost/routines/image.hpp"
#include "tests/drawing/drawing_fixture.hpp"

namespace drawing_test {
namespace {

// The host's player set-up reaches the landing by the jump that patch 1 writes at its table
// store, and expects every register but the scratch one back as it left them.
class SelectAnimationTable : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    const refhost::JumpInstruction jump = refhost::jumpFrom(
        TOVIK_HOST_TABLE_STORE_SITE, reinterpret_cast<uintptr_t>(&tovik::selectAnimationTable));
    tovik::writeHostCode(TOVIK_HOST_TABLE_STORE_SITE, reinterpret_cast<const uint8_t*>(&jump),
                         sizeof jump);
  }

  // Runs the host's set-up on the CharacterRecord and checks what the host relies on afterwards.
  void setUp(uint8_t metalFlag) {
    tovik::hostMetalFlag = metalFlag;
    refhost::RegisterCheck& check = refhost::registerCheck();
    const uint32_t completions = check.completions;
    refhost::callPlayerSetup(character);
    EXPECT_EQ(check.completions, completions + 1);
    EXPECT_EQ(check.ecx, refhost::kSetupEcx);
    EXPECT_EQ(check.edx, refhost::kSetupEdx);
    EXPECT_EQ(check.esi, refhost::kSetupEsi);
    EXPECT_EQ(check.edi, refhost::kSetupEdi);
    EXPECT_EQ(check.ebp, refhost::kSetupEbp);
    EXPECT_EQ(check.ebx, wordOf(character));
    EXPECT_EQ(check.argumentThroughEsp, check.ebx) << "the stack was left as it was";
  }
};

TEST_F(SelectAnimationTable, MetalFlagChoosesTheTableAndRegistersSurvive) {
  struct Case {
    uint8_t flag;
    const tovik::AnimationEntry* expected;
  };
  for (const Case c :
       {Case{0, tovik::standardAnimationTable}, Case{1, tovik::metalAnimationTable},
        Case{0x80, tovik::metalAnimationTable}, Case{0xFF, tovik::metalAnimationTable}}) {
    SCOPED_TRACE(static_cast<int>(c.flag));
    character->animationTable = nullptr;
    setUp(c.flag);
    EXPECT_EQ(character->animationTable, c.expected);
  }
}

TEST_F(SelectAnimationTable, LaterSetUpDecidesTheTable) {
  setUp(1);
  EXPECT_EQ(character->animationTable, tovik::metalAnimationTable);
  tovik::hostMetalFlag = 0;  // a flag change alone does not move the character
  EXPECT_EQ(character->animationTable, tovik::metalAnimationTable);
  setUp(0);
  EXPECT_EQ(character->animationTable, tovik::standardAnimationTable);
}

TEST_F(SelectAnimationTable, UnpatchedSetUpStoresTheHostsOwnTable) {
  // The contrast that shows the jump, not the host, stored the plug-in's table.
  std::string error;
  ASSERT_TRUE(refhost::layImage(error)) << error;
  refhost::callPlayerSetup(character);
  EXPECT_EQ(static_cast<const void*>(character->animationTable), refhost::hostAnimationTable());
}

}  // namespace
}  // namespace drawing_test
