/*
 * Checks a process-wide map from slot numbers to node pointers, in which asking and accessing
 * differ: `contains` leaves the map as it was, while `node` enters a null pointer for an unknown
 * slot and returns a reference to it. The fixture empties the map before and after each test, so
 * the sizes checked here count only the test's own entries.
 */
#include "catalogue/model_slot_map.hpp"

#include <gtest/gtest.h>

#include "tests/catalogue/catalogue_fixture.hpp"

namespace tovik {
namespace {

using ModelSlotMapTest = CatalogueTest;

TEST_F(ModelSlotMapTest, ContainsNeverAddsAnEntry) {
  EXPECT_FALSE(ModelSlotMap::contains(3));
  EXPECT_FALSE(ModelSlotMap::contains(3));
  EXPECT_TRUE(ModelSlotMap::entries().empty());
}

TEST_F(ModelSlotMapTest, NodeOfAnUnknownSlotAddsANullEntry) {
  EXPECT_EQ(ModelSlotMap::node(3), nullptr);
  EXPECT_TRUE(ModelSlotMap::contains(3));
  EXPECT_FALSE(ModelSlotMap::contains(4));
  ASSERT_EQ(ModelSlotMap::entries().size(), 1u);
  EXPECT_EQ(ModelSlotMap::entries().at(3), nullptr);
}

TEST_F(ModelSlotMapTest, StoredNodeSurvivesLaterEntries) {
  ObjectNode body{};
  ObjectNode*& slot = ModelSlotMap::node(21);
  // The range holds 1000 numbers, -500 to 499. Slot 21 is skipped because it is already entered,
  // so 999 insertions plus that one give the size checked below.
  for (int32_t other = -500; other < 500; ++other) {
    if (other != 21) ModelSlotMap::node(other);
  }
  slot = &body;  // the reference taken before a thousand insertions still names slot 21
  EXPECT_EQ(ModelSlotMap::node(21), &body);
  EXPECT_EQ(ModelSlotMap::entries().size(), 1000u);
}

TEST_F(ModelSlotMapTest, ClearRemovesEveryEntry) {
  ObjectNode body{};
  ModelSlotMap::node(1) = &body;  // a node the map does not own: clearing must not free it
  ModelSlotMap::node(2);
  ModelSlotMap::clear();
  EXPECT_FALSE(ModelSlotMap::contains(1));
  EXPECT_FALSE(ModelSlotMap::contains(2));
  EXPECT_TRUE(ModelSlotMap::entries().empty());
}

}  // namespace
}  // namespace tovik
