/*
 * Writes small tovikmdl.ini files into the test's folder, runs assignModelSlots on them and
 * compares the global ModelSlotMap with the slots expected. A line's key gives the slot number and
 * its value a label, which the LabelMap turns into a node pointer, compared by identity. The slot
 * map outlives a call, so table-driven tests clear it before each row. A recording observer
 * captures the order of the hooks, even when a bad key ends the run with an exception.
 */
#include "catalogue/slot_assignment.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "authoring/model_file_writer.hpp"
#include "catalogue/model_slot_map.hpp"
#include "formats/model_file_reader.hpp"
#include "tests/catalogue/catalogue_fixture.hpp"

namespace tovik {
namespace {

using Slots = std::map<int32_t, ObjectNode*>;

// Copies the whole map, so a comparison also fails on a slot that should not be there. entries()
// is called twice per copy, so both calls must refer to the same container.
Slots slotsNow() { return Slots(ModelSlotMap::entries().begin(), ModelSlotMap::entries().end()); }

// Records the hooks as text, in the order they come.
class RecordingObserver : public StartupObserver {
 public:
  void slotFileOpened(const std::string& path, bool opened) override {
    events.push_back(std::string(opened ? "opened " : "missing ") + path);
  }
  void numberSite(const std::string& file, const std::string& group, const std::string& key,
                  const std::string& value) override {
    events.push_back("number " + file + " [" + group + "] " + key + "=" + value);
  }
  // The node is recorded as a word, not an address, so that the expected text is the same on every
  // run.
  void slotAssigned(const std::string& key, const std::string& label, int32_t slot,
                    ObjectNode* node) override {
    events.push_back("slot " + key + "=" + label + " -> " + std::to_string(slot) +
                     (node ? " node" : " null"));
  }
  std::vector<std::string> events;
};

// The slot map ends up holding pointers to these members; the base TearDown clears it before they
// are destroyed.
class SlotAssignment : public CatalogueTest {
 protected:
  ObjectNode body{};
  ObjectNode hand{};
  LabelMap labels{{"Body", &body}, {"Hand", &hand}};
};

struct SlotCase {
  const char* name;
  std::string ini;
  Slots expected;
};

TEST_F(SlotAssignment, RootGroupKeysReadAsSlotNumbers) {
  // Keys are taken in string order, not file order, and the last one assigned to a slot stays. In
  // GreaterKeyOfASlotWins "+5" sorts before "05" and "05" before "5", so slot 5 ends as body
  // although its line comes first. The lowest slot is written as -2147483647 - 1 because
  // 2147483648 alone does not fit an int.
  const std::vector<SlotCase> cases = {
      {"SpacesBeforeDigits", "  21=Body\n", {{21, &body}}},
      {"TextAfterDigits", "21 left hand=Hand\n", {{21, &hand}}},
      {"Signs", "-3=Body\n+4=Hand\n", {{-3, &body}, {4, &hand}}},
      {"TrailingSpaceInLabel", "7=Body \n", {{7, nullptr}}},
      {"UnknownLabel", "8=Nobody\n", {{8, nullptr}}},
      {"OnlyTheRootGroup", "1=Body\n[other]\n2=Hand\n[]\n3=Hand\n", {{1, &body}, {3, &hand}}},
      {"LaterLineOfAKeyWins", "5=Body\n5=Hand\n", {{5, &hand}}},
      {"GreaterKeyOfASlotWins", "5=Body\n05=Hand\n+5=Hand\n", {{5, &body}}},
      {"RangeLimits",
       "2147483647=Hand\n-2147483648=Body\n",
       {{2147483647, &hand}, {-2147483647 - 1, &body}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelSlotMap::clear();
    writeText("tovikmdl.ini", c.ini);
    assignModelSlots(folder(), labels);
    EXPECT_EQ(slotsNow(), c.expected);
  }
}

// A lookup that inserted on a miss would make the label count 3 or 4 instead of 2. contains()
// tells a slot assigned null from one never assigned, which node() alone does not show.
TEST_F(SlotAssignment, MissingLabelGivesANullNodeAndIsNotEntered) {
  writeText("tovikmdl.ini", "8=Nobody\n9=Body \n");
  assignModelSlots(folder(), labels);
  EXPECT_EQ(labels.count("Nobody"), 0u);
  EXPECT_EQ(labels.count("Body "), 0u);
  EXPECT_EQ(labels.at("Body"), &body);
  EXPECT_EQ(labels.size(), 2u);
  EXPECT_TRUE(ModelSlotMap::contains(8));
  EXPECT_EQ(ModelSlotMap::node(8), nullptr);
  EXPECT_TRUE(ModelSlotMap::contains(9));
  EXPECT_EQ(ModelSlotMap::node(9), nullptr);
}

// Later entries of a name replace earlier ones, as a later file's label does in the scan.
TEST(LabelMap, TheEntryMadeLastWins) {
  int first = 0, second = 0, third = 0;
  LabelMap labels;
  labels.enter("b", &first);
  labels.enter("a", &second);
  // Looking up between entries checks that names entered after a find still take effect.
  EXPECT_EQ(labels.find("b"), &first);
  labels.enter("b", &third);
  labels.enter("c", &first);
  labels.enter("b", &second);
  EXPECT_EQ(labels.find("b"), &second);
  EXPECT_EQ(labels.find("a"), &second);
  EXPECT_EQ(labels.find("c"), &first);
  EXPECT_EQ(labels.find("d"), nullptr);
  EXPECT_EQ(labels.find("b "), nullptr);
  EXPECT_EQ(labels.size(), 3u);
}

// A missing file is no error: the observer hears of it once and the call returns normally.
TEST_F(SlotAssignment, MissingFileAssignsNothing) {
  RecordingObserver observer;
  assignModelSlots(folder(), labels, &observer);
  EXPECT_TRUE(ModelSlotMap::entries().empty());
  EXPECT_EQ(observer.events, (std::vector<std::string>{"missing " + folder() + "tovikmdl.ini"}));
}

struct BadKeyCase {
  const char* name;
  std::string ini;
  std::string message;
  Slots assignedBefore;
};

// Slots assigned before the bad key stay; nothing is rolled back. In AfterGoodKeys "1" and "2"
// sort before "x", so both are in the map when it throws. The range is that of 32 bits even where
// long is wider and std::stol itself would accept 2147483648. The message is compared word for
// word.
TEST_F(SlotAssignment, KeyThatIsNoSlotNumberStops) {
  const std::vector<BadKeyCase> cases = {
      {"NoEquals", "Body\n", "invalid stol argument", {}},
      {"EqualsFirst", "=Body\n", "invalid stol argument", {}},
      {"AboveTheRange", "2147483648=Body\n", "stol argument out of range", {}},
      {"BelowTheRange", "-2147483649=Body\n", "stol argument out of range", {}},
      {"AfterGoodKeys",
       "1=Body\n2=Hand\nx=Hand\n",
       "invalid stol argument",
       {{1, &body}, {2, &hand}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelSlotMap::clear();
    writeText("tovikmdl.ini", c.ini);
    try {
      assignModelSlots(folder(), labels);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    } catch (const std::out_of_range& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_EQ(slotsNow(), c.assignedBefore);
  }
}

// The file lists 2 before 1, but the events follow key order. The last key has a "number" event
// and no "slot" event, which shows that the hook runs before the conversion throws.
TEST_F(SlotAssignment, ObserverSeesEachNumberBeforeItIsRead) {
  writeText("tovikmdl.ini", "2=Hand\n1=Body\nbad=Body\n");
  RecordingObserver observer;
  EXPECT_THROW(assignModelSlots(folder(), labels, &observer), std::invalid_argument);
  const std::string path = folder() + "tovikmdl.ini";
  EXPECT_EQ(observer.events, (std::vector<std::string>{
                                 "opened " + path,
                                 "number " + path + " [] 1=Body",
                                 "slot 1=Body -> 1 node",
                                 "number " + path + " [] 2=Hand",
                                 "slot 2=Hand -> 2 node",
                                 "number " + path + " [] bad=Body",
                             }));
}

TEST_F(SlotAssignment, LabelsFromAModelFileNameItsNodes) {
  authoring::ModelFile model;
  const int root = model.addNode();
  const int arm = model.addNode();
  model.nodes[root].child = arm;
  model.label("Root", authoring::Target::node(root));
  model.label("Arm", authoring::Target::node(arm));
  authoring::writeFile(pathOf("body.qv2mdl"), authoring::writeModelFile(model).bytes);
  const ModelFileReader reader(pathOf("body.qv2mdl").c_str());
  // Fatal, because root() is dereferenced below.
  ASSERT_NE(reader.root(), nullptr);

  LabelMap fromFile(reader.labelsByName().begin(), reader.labelsByName().end());
  writeText("tovikmdl.ini", "3=Root\n21=Arm\n");
  assignModelSlots(folder(), fromFile);
  EXPECT_EQ(ModelSlotMap::node(3), reader.root());
  EXPECT_EQ(ModelSlotMap::node(21), reader.root()->child);
}

}  // namespace
}  // namespace tovik
