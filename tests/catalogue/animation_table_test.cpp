/*
 * Checks how an animation list becomes the table of animation entries, by building real tables
 * from files written to a test folder. A test writes its motion files first, then passes the list
 * text to build, which writes the list and runs buildAnimationTable at once. Results are read from
 * two places: the global tables, compared field by field, and a recording observer, which keeps
 * the order of the build's steps. Every fixture test starts with one known node in slot 21, so a
 * list saying Model=21 must give an entry that points to it.
 */
#include "catalogue/animation_table.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "authoring/motion_file_writer.hpp"
#include "catalogue/model_slot_map.hpp"
#include "catalogue/startup_observer.hpp"
#include "formats/motion_file_reader.hpp"
#include "tests/catalogue/catalogue_fixture.hpp"

namespace tovik {
namespace {

// Records every hook, and the readers by entry index.
class RecordingObserver : public StartupObserver {
 public:
  void animationListOpened(const AnimationEntry*, const std::string& path, bool opened) override {
    // Kept in the same list as the later hooks, so a test can check order as well as content: this
    // is the first event of a build, whether or not the list exists.
    events.push_back(std::string(opened ? "opened " : "missing ") + path);
  }
  void motionFileRead(const AnimationEntry*, int index, const std::string& path,
                      const MotionFileReader& reader) override {
    events.push_back("motion " + std::to_string(index) + " " + path);
    // Only the address is kept. Tests follow it after the build has returned, so the reader has to
    // outlive buildAnimationTable, just as the entry's motion pointer needs it to.
    readers[index] = &reader;
  }
  void numberSite(const std::string&, const std::string& group, const std::string& key,
                  const std::string& value) override {
    // The value is recorded as its raw text. The hook comes before the conversion, so a value that
    // fails to convert is still the last event.
    events.push_back("number [" + group + "] " + key + "=" + value);
  }
  void sectionFilled(const AnimationEntry*, int index, int32_t slot) override {
    events.push_back("filled " + std::to_string(index) + " slot " + std::to_string(slot));
  }
  void sectionCopied(const AnimationEntry*, int index) override {
    // Copies are counted apart from events. Otherwise a list with one section would add an event
    // for every other entry, and comparing the whole event list would be unwieldy.
    ++copied;
    copiedIndices.push_back(index);
  }
  std::vector<std::string> events;
  std::map<int, const MotionFileReader*> readers;
  int copied = 0;
  std::vector<int> copiedIndices;
};

// Compares raw bytes, so a single field left set, the Action's address included, makes an entry
// count as filled.
bool isZero(const AnimationEntry& entry) {
  static const AnimationEntry zero{};
  return std::memcmp(&entry, &zero, sizeof entry) == 0;
}

// Indices of the entries of the standard table that are not all zero bytes.
std::vector<int> nonZeroEntries() {
  std::vector<int> indices;
  for (int i = 0; i < kAnimationCount; ++i) {
    if (!isZero(standardAnimationTable[i])) indices.push_back(i);
  }
  return indices;
}

// The fields of an entry apart from the Action's address.
struct Filled {
  // The order of the fields matters: tests fill this by position, and whatever they leave off the
  // end is expected to be zero or null. {&body, true, 3, 1} means a motion of 3 parts, property 1
  // and zero for the rest.
  ObjectNode* object = nullptr;
  bool motion = false;
  uint8_t partCount = 0;
  uint8_t property = 0;
  uint16_t nextAnimation = 0;
  float transitionSpeed = 0.0f;
  float animationSpeed = 0.0f;
};

void expectEntry(const AnimationEntry& entry, const Filled& expected) {
  // Even an entry with no motion must have an Action. A failure here leaves only this helper,
  // before the pointer is followed; the calling test goes on.
  ASSERT_NE(entry.action, nullptr);
  EXPECT_EQ(entry.action->object, expected.object);
  EXPECT_EQ(entry.action->motion != nullptr, expected.motion);
  EXPECT_EQ(entry.partCount, expected.partCount);
  // The expected property is the stored value, which can be one less than the number in the list.
  EXPECT_EQ(entry.property, expected.property);
  EXPECT_EQ(entry.nextAnimation, expected.nextAnimation);
  EXPECT_EQ(entry.transitionSpeed, expected.transitionSpeed);
  EXPECT_EQ(entry.animationSpeed, expected.animationSpeed);
}

class AnimationTableTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    // Has to follow the base class's set-up. Tests compare the entry's object with this address,
    // so the node's contents play no part.
    ModelSlotMap::node(21) = &body;
  }

  // A motion file of `parts` channel-table entries, named name + ".qvanim".
  void writeMotion(const std::string& name, int parts) const {
    authoring::MotionFile motion;
    // The number of entries is what the table later reports as partCount; the entries themselves
    // stay at their defaults.
    motion.entries.resize(static_cast<std::size_t>(parts));
    motion.label = name;
    authoring::writeFile(pathOf(name + ".qvanim"), authoring::writeMotionFile(motion).bytes);
  }

  void build(const std::string& list, StartupObserver* observer = nullptr) {
    writeText("Animation List.ini", list);
    // Number errors pass straight through to the caller, which the test of failing values relies
    // on.
    buildAnimationTable(standardAnimationTable, folder(), observer);
  }

  ObjectNode body{};
};

TEST_F(AnimationTableTest, FullSectionFillsItsEntry) {
  writeMotion("stand", 3);
  RecordingObserver observer;
  build(
      "[0]\nAnimation=stand\nModel=21\nProperty=6\nNextAnimation=3\n"
      "TransitionSpeed=0.25\nAnimationSpeed=1.5\nUnknown=x\n",
      &observer);
  const AnimationEntry& entry = standardAnimationTable[0];
  // Property=6 is stored as 5; the other numbers arrive unchanged.
  expectEntry(entry, {&body, true, 3, 5, 3, 0.25f, 1.5f});
  ASSERT_EQ(observer.readers.count(0), 1u);
  EXPECT_EQ(entry.action->motion, observer.readers[0]->motion);

  const std::string path = folder() + "Animation List.ini";
  // The numbers are read in this fixed order, after the motion file. The unknown key causes no
  // event.
  const std::vector<std::string> expectedEvents = {
      "opened " + path,
      "motion 0 " + folder() + "stand.qvanim",
      "number [0] Model=21",
      "number [0] Property=6",
      "number [0] NextAnimation=3",
      "number [0] TransitionSpeed=0.25",
      "number [0] AnimationSpeed=1.5",
      "filled 0 slot 21",
  };
  EXPECT_EQ(observer.events, expectedEvents);
}

TEST_F(AnimationTableTest, AbsentSectionsCopyEntryZeroAndShareItsAction) {
  writeMotion("stand", 2);
  RecordingObserver observer;
  build("[0]\nAnimation=stand\nModel=21\nProperty=1\nAnimationSpeed=2\n", &observer);
  ASSERT_NE(standardAnimationTable[0].action, nullptr);
  for (int i = 1; i < kAnimationCount; ++i) {
    SCOPED_TRACE(i);
    // Equal bytes mean an equal Action address too, so the copies share entry 0's Action and own
    // none.
    EXPECT_EQ(
        std::memcmp(&standardAnimationTable[i], &standardAnimationTable[0], sizeof(AnimationEntry)),
        0);
  }
  EXPECT_EQ(observer.copied, kAnimationCount - 1);
  EXPECT_EQ(observer.readers.size(), 1u);
}

TEST_F(AnimationTableTest, WithoutSectionZeroOnlyPresentSectionsAreFilled) {
  writeMotion("walk", 1);
  build("[7]\nAnimation=walk\nModel=21\n");
  // The other entries are still copied from entry 0, but that one is all zero here.
  EXPECT_EQ(nonZeroEntries(), std::vector<int>{7});
  expectEntry(standardAnimationTable[7], {&body, true, 1});
}

TEST_F(AnimationTableTest, OnlyPlainDecimalNamesAreSections) {
  writeMotion("walk", 1);
  RecordingObserver observer;
  // A name must match the index's own decimal text, so 07, +7 and padded forms of 7 do not reach
  // entry 7. Every entry, 0 included, therefore counts as copied.
  build(
      "[07]\nAnimation=walk\n[+7]\nAnimation=walk\n[ 7]\nAnimation=walk\n[7 ]\n"
      "Animation=walk\n[147]\nAnimation=walk\n[-0]\nAnimation=walk\n[0x7]\nAnimation=walk\n",
      &observer);
  EXPECT_TRUE(nonZeroEntries().empty());
  EXPECT_TRUE(observer.readers.empty());
  EXPECT_EQ(observer.copied, kAnimationCount);
}

TEST_F(AnimationTableTest, SectionWithoutKeysReadsTheBareExtension) {
  // The file named only by the extension is a real candidate: the empty name is concatenated.
  writeMotion("", 2);
  RecordingObserver observer;
  // Key names are matched exactly: another case, or a space on either side, makes a different key.
  // So both Animation and Model count as absent here.
  build("[3]\nmodel=21\n Model=21\nModel =21\nanimation=walk\n", &observer);
  ASSERT_EQ(observer.readers.count(3), 1u);
  EXPECT_EQ(observer.events.at(1), "motion 3 " + folder() + ".qvanim");
  expectEntry(standardAnimationTable[3], {nullptr, true, 2});
  // An absent Model reads as slot 0, and looking that slot up leaves an empty place in the map.
  // This is asked before node(0), so that the test's own lookup cannot be what adds it.
  EXPECT_TRUE(ModelSlotMap::contains(0));
  EXPECT_EQ(ModelSlotMap::node(0), nullptr);
  EXPECT_EQ(nonZeroEntries(), std::vector<int>{3});
}

TEST_F(AnimationTableTest, PropertyIsItsLowByteLessOneFrom5To127) {
  // The low byte is taken first, then lowered if it lies in 5 to 127. 261 is 256 + 5, so it gives
  // 5 and then 4; -123 has the low byte 133, outside the range, and stays 133.
  const std::vector<std::pair<std::string, uint8_t>> cases = {
      {"0", 0},     {"4", 4},     {"5", 4},   {"6", 5},    {"127", 126},  {"128", 128},
      {"200", 200}, {"255", 255}, {"261", 4}, {"-1", 255}, {"-123", 133}, {"+5", 4},
  };
  std::string list;
  // The section number is the case's index, so one build covers all the cases and entry i holds
  // the result of case i.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the chained operator+.
    list.append("[").append(std::to_string(i)).append("]\nProperty=").append(cases[i].first);
    list.append("\n");
  }
  build(list);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("Property=" + cases[i].first);
    EXPECT_EQ(standardAnimationTable[i].property, cases[i].second);
  }
}

TEST_F(AnimationTableTest, IntegerValuesKeepTheirLowBits) {
  // Model keeps 32 bits: 4294967317 is 2^32 + 21 and -4294967275 is -2^32 + 21, so both mean slot
  // 21. NextAnimation keeps 16: 65537 gives 1, while -1 and the largest 64-bit number give 0xFFFF.
  // Leading spaces and trailing text are ignored.
  build(
      "[0]\nModel=4294967317\nNextAnimation=-1\n"
      "[1]\nModel=-4294967275\nNextAnimation=65537\n"
      "[2]\nModel=  21 hips\nNextAnimation=9223372036854775807\nTransitionSpeed=1.5xyz\n");
  expectEntry(standardAnimationTable[0], {&body, false, 0, 0, 0xFFFF});
  expectEntry(standardAnimationTable[1], {&body, false, 0, 0, 1});
  expectEntry(standardAnimationTable[2], {&body, false, 0, 0, 0xFFFF, 1.5f});
}

TEST_F(AnimationTableTest, MissingMotionStillFillsTheEntry) {
  build("[0]\nAnimation=absent\nModel=21\nProperty=2\nNextAnimation=4\nAnimationSpeed=0.5\n");
  // A motion file that cannot be found is no error: the Action exists with a null motion,
  // partCount is 0 and the numbers are still read.
  expectEntry(standardAnimationTable[0], {&body, false, 0, 2, 4, 0.0f, 0.5f});
}

TEST_F(AnimationTableTest, EachSectionGetsItsOwnReaderAndAction) {
  writeMotion("walk", 4);
  RecordingObserver observer;
  build("[0]\nAnimation=walk\nModel=21\n[1]\nAnimation=walk\nModel=21\n", &observer);
  const AnimationEntry& first = standardAnimationTable[0];
  const AnimationEntry& second = standardAnimationTable[1];
  ASSERT_EQ(observer.readers.size(), 2u);
  // Naming the same file twice reads it twice; nothing is shared by file name.
  EXPECT_NE(observer.readers[0], observer.readers[1]);
  ASSERT_NE(first.action, nullptr);
  ASSERT_NE(second.action, nullptr);
  EXPECT_NE(first.action, second.action);
  ASSERT_NE(first.action->motion, nullptr);
  ASSERT_NE(second.action->motion, nullptr);
  EXPECT_NE(first.action->motion, second.action->motion);
  EXPECT_EQ(first.action->object, second.action->object);
  // Entries 2 on copy entry 0, not entry 1.
  EXPECT_EQ(standardAnimationTable[2].action, first.action);
}

TEST_F(AnimationTableTest, MissingListLeavesTheTableZero) {
  RecordingObserver observer;
  buildAnimationTable(standardAnimationTable, folder(), &observer);
  EXPECT_TRUE(nonZeroEntries().empty());
  EXPECT_EQ(observer.events.at(0), "missing " + folder() + "Animation List.ini");
  // Without a list no section is found, so even entry 0 is reported as copied, and zeros are
  // copied throughout.
  EXPECT_EQ(observer.copied, kAnimationCount);
}

TEST_F(AnimationTableTest, TablesAreBuiltFromTheirOwnFolders) {
  writeMotion("stand", 1);
  writeText("Animation List.ini", "[0]\nAnimation=stand\nProperty=3\n");
  std::filesystem::create_directories(pathOf("metal"));
  writeText("metal/Animation List.ini", "[0]\nAnimation=stand\nProperty=2\n");
  buildAnimationTable(standardAnimationTable, folder());
  buildAnimationTable(metalAnimationTable, folder() + "metal\\");
  expectEntry(standardAnimationTable[0], {nullptr, true, 1, 3});
  // The metal folder has no stand.qvanim, so its motion is null although the parent folder has a
  // file of that name: a motion is looked for only beside its own list.
  expectEntry(metalAnimationTable[0], {nullptr, false, 0, 2});
}

struct NumberErrorCase {
  const char* name;
  std::string section;  // the keys of section 1
  std::string message;
  std::string site;  // the value being read when the error came
  Filled partial;    // entry 1 as the error leaves it
};

// Section 0 is complete; section 1 fails at one value; everything after it stays zero.
TEST_F(AnimationTableTest, NumberErrorLeavesTheEntryFilledUpToTheValue) {
  writeMotion("walk", 3);
  // The partial entries show the order of filling. The Action is in place before Model is
  // converted, but its object, its motion and partCount are set only afterwards, so a bad Model
  // leaves them empty. A key present with no value is an error, unlike an absent key, which reads
  // as 0.
  const std::vector<NumberErrorCase> cases = {
      {"EmptyModel",
       "Model=\nProperty=5\nTransitionSpeed=2\n",
       "invalid stoll argument",
       "Model=",
       {}},
      {"ModelOutOfRange",
       "Model=9223372036854775808\n",
       "stoll argument out of range",
       "Model=9223372036854775808",
       {}},
      {"BadProperty",
       "Model=21\nProperty=high\nNextAnimation=2\n",
       "invalid stoll argument",
       "Property=high",
       {&body, true, 3}},
      {"BadNextAnimation",
       "Property=6\nNextAnimation=next\n",
       "invalid stoll argument",
       "NextAnimation=next",
       {nullptr, true, 3, 5}},
      {"BadTransitionSpeed",
       "Model=21\nNextAnimation=2\nTransitionSpeed=fast\nAnimationSpeed=1\n",
       "invalid stof argument",
       "TransitionSpeed=fast",
       {&body, true, 3, 0, 2}},
      {"TransitionSpeedOutOfRange",
       "TransitionSpeed=1e39\n",
       "stof argument out of range",
       "TransitionSpeed=1e39",
       {nullptr, true, 3}},
      {"BadAnimationSpeed",
       "Model=21\nTransitionSpeed=0.5\nAnimationSpeed=\n",
       "invalid stof argument",
       "AnimationSpeed=",
       {&body, true, 3, 0, 0, 0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetCatalogue();
    // Each case starts from a reset catalogue, so the node has to be put back in its slot.
    ModelSlotMap::node(21) = &body;
    RecordingObserver observer;
    try {
      build("[0]\nAnimation=walk\nModel=21\nProperty=1\n[1]\nAnimation=walk\n" + c.section +
                "[2]\nAnimation=walk\n",
            &observer);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    } catch (const std::out_of_range& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    expectEntry(standardAnimationTable[0], {&body, true, 3, 1});
    expectEntry(standardAnimationTable[1], c.partial);
    // The exception ends the whole build: section 2 is never read, and the later entries do not
    // even get their copy of entry 0.
    EXPECT_EQ(nonZeroEntries(), (std::vector<int>{0, 1}));
    // Entry 1's motion file was read before the number failed, so it has a reader even where the
    // entry shows no motion.
    EXPECT_EQ(observer.readers.size(), 2u);
    EXPECT_EQ(observer.events.back(), "number [1] " + c.site);
  }
}

}  // namespace
}  // namespace tovik
