/*
 * Builds motion files in memory, reads them back and checks which words the reader turns into
 * addresses: the channel table, the channel pointers in its entries, and the keyframe pointers of
 * certain channels. The type flags and channel count decide which channels those are, and the part
 * count decides how many entries are visited. Other tests cover tables that are null, empty or not
 * to be walked, and headers that must be rejected.
 */
#include "formats/motion_file_reader.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "authoring/file_corruptor.hpp"
#include "authoring/motion_file_writer.hpp"
#include "tests/formats/reader_fixture.hpp"

namespace tovik {
namespace {

using namespace authoring;
using fixtures::addressOf;
using fixtures::pointerAt;
using fixtures::readMotion;
using fixtures::wordAt;

// Two parts posed by position, rotation and scale keys.
MotionFile walkCycle() {
  MotionFile file;
  file.frameCount = 30;
  file.typeFlags = 0x0007;
  file.channelCount = 0x0013;  // 3 channels; the high bits are the host's
  // The second entry starts with an empty channel and gives two channels out of three, so the
  // table also holds null channel pointers.
  file.entries = {
      {{vectorKeys({{0, 1, 2, 3}, {29, 4, 5, 6}}), angleKeys({{0, 0, 0x4000, 0}}),
        vectorKeys({{0, 1, 1, 1}})}},
      {{Channel{}, angleKeys({{10, 1, 2, 3}, {20, 4, 5, 6}})}},
  };
  file.label = "walk";
  return file;
}

TEST(MotionFileReader, RelocatesTheTableAndChannelPointersOnly) {
  const WrittenMotionFile w = writeMotionFile(walkCycle());
  const auto reader = readMotion(w.bytes);

  ASSERT_NE(reader->motion, nullptr);
  EXPECT_EQ(reader->problem, MotionFileReader::Problem::none);
  EXPECT_EQ(reader->partCount, 2);
  EXPECT_EQ(reader->label, "walk");
  const auto at = [&](uint32_t offset) { return addressOf(*reader, w.motion, offset); };
  const Motion* motion = reader->motion;
  EXPECT_EQ(motion->channelTable, at(w.channelTable));
  EXPECT_EQ(motion->frameCount, 30u);
  EXPECT_EQ(motion->typeFlags, 0x0007);
  EXPECT_EQ(motion->channelCount, 0x0013);

  const uint8_t* table = at(w.channelTable);
  for (int e = 0; e < 2; ++e) {
    // With three channels an entry is three 4-byte pointers followed by three 4-byte counts: 3 * 8
    // = 24 bytes, with the counts starting at byte 12.
    const uint8_t* entry = table + 24 * e;
    for (int i = 0; i < 3; ++i) {
      const uint32_t offset = w.keyframes[e][i];
      // Offset 0 means that the channel has no keyframes and must stay null, not become the
      // address of the block's start.
      EXPECT_EQ(pointerAt(entry + 4 * i), offset == 0 ? nullptr : at(offset)) << e << "," << i;
      // The counts sit right behind the pointers, so comparing them with the file catches a
      // relocation that runs too far.
      EXPECT_EQ(wordAt(entry + 12 + 4 * i), wordAt(&w.bytes[w.channelTable + 24 * e + 12 + 4 * i]));
    }
  }
  // Keyframes of these channels are not touched.
  EXPECT_EQ(std::memcmp(at(w.keyframes[0][0]), &w.bytes[w.keyframes[0][0]], 32), 0);
  EXPECT_EQ(reader->buffers.size(), 1u);
}

// Every channel of one entry holds two 8-byte keyframes whose second word is the blob's offset;
// the reader relocates that word exactly in the pointer channels.
struct PointerCase {
  const char* name;
  uint16_t typeFlags;
  uint16_t channels;
  // Indices of the channels whose keyframe pointers must be relocated; in the others the word must
  // keep its file value.
  std::set<int> pointerChannels;
};

void PrintTo(const PointerCase& row, std::ostream* out) { *out << row.name; }

class MotionPointerChannels : public ::testing::TestWithParam<PointerCase> {};

TEST_P(MotionPointerChannels, KeyframePointersAreRelocatedInPointerChannelsOnly) {
  const PointerCase& c = GetParam();
  MotionFile file;
  file.typeFlags = c.typeFlags;
  file.channelCount = c.channels;
  file.blobs = {{1, 2, 3, 4}};
  MotionEntry entry;
  for (int i = 0; i < c.channels; ++i) {
    // The first word carries the channel index, 0x100 + i, so a mix-up of channels is visible. The
    // second keyframe has a null pointer, which must stay null even in a pointer channel.
    entry.channels.push_back(pointerKeys({{0x100u + i, 0}, {0x200u + i, kNone}}));
  }
  // Two equal entries show that the choice of pointer channels is applied to each part, not only
  // to the first.
  file.entries = {entry, entry};
  const WrittenMotionFile w = writeMotionFile(file);
  const auto reader = readMotion(w.bytes);
  ASSERT_NE(reader->motion, nullptr) << MotionFileReader::describe(reader->problem);

  void* blob = addressOf(*reader, w.motion, w.blobs[0]);
  for (int e = 0; e < 2; ++e) {
    for (int i = 0; i < c.channels; ++i) {
      const uint8_t* keys = addressOf(*reader, w.motion, w.keyframes[e][i]);
      const bool relocated = c.pointerChannels.count(i) != 0;
      // In an ordinary channel the word is just data, so the expected value is the raw file offset
      // viewed as a pointer.
      EXPECT_EQ(pointerAt(keys + 4), relocated ? blob : reinterpret_cast<void*>(w.blobs[0]))
          << "entry " << e << " channel " << i;
      EXPECT_EQ(wordAt(keys), 0x100u + i);
      EXPECT_EQ(wordAt(keys + 12), 0u) << "a null keyframe pointer stays null";
    }
  }
}

// Flags 0x10 and 0x20 each add a pointer channel, placed after the channels of the counted flags,
// with 0x10 first. In 0x0031 the flag 0x01 takes channel 0, so channels 1 and 2 hold pointers;
// with a channel count of 2 only channel 1 remains. Position does not follow bit order: in 0x2050
// both 0x40 and 0x2000 come before 0x10, which lands on channel 2. The other flags in 0x5F90 add
// no channel, so its pointer channel is 0.
INSTANTIATE_TEST_SUITE_P(Cases, MotionPointerChannels,
                         ::testing::Values(PointerCase{"NoPointerChannel", 0x0003, 2, {}},
                                           PointerCase{"BothAfterOneChannel", 0x0031, 3, {1, 2}},
                                           PointerCase{"SecondAlone", 0x0020, 1, {0}},
                                           PointerCase{"FirstAfterTwo", 0x0013, 3, {2}},
                                           PointerCase{"BothAtTheStart", 0x0030, 2, {0, 1}},
                                           PointerCase{"AfterEveryCountedBit", 0x207F, 5, {}},
                                           PointerCase{
                                               "BitsSixtyFourAndTwoThousandCount", 0x2050, 3, {2}},
                                           PointerCase{"BeyondTheChannelCount", 0x0017, 3, {}},
                                           PointerCase{"SecondBeyondTheCount", 0x0031, 2, {1}},
                                           PointerCase{"UncountedBitsDoNotMove", 0x5F90, 1, {0}}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Flag 0x10 alone makes channel 0 a pointer channel, so only the count can keep its keyframes from
// being relocated.
TEST(MotionFileReader, PointerChannelWithoutPositiveCountWalksNoKeyframe) {
  MotionFile file;
  file.typeFlags = 0x0010;
  file.channelCount = 1;
  file.blobs = {{9, 9, 9, 9}};
  Channel keys = pointerKeys({{1, 0}});
  // The keyframe is still written to the file; only its count says there is none. A reader that
  // touched it anyway would change the word checked below.
  keys.count = 0;
  Channel negative = pointerKeys({{1, 0}});
  // The count is signed: treated as unsigned, -3 would become a huge number of keyframes to walk.
  negative.count = -3;
  file.entries = {{{keys}}, {{negative}}};
  const WrittenMotionFile w = writeMotionFile(file);
  const auto reader = readMotion(w.bytes);
  ASSERT_NE(reader->motion, nullptr);
  for (int e = 0; e < 2; ++e) {
    const uint8_t* table = addressOf(*reader, w.motion, w.channelTable);
    const uint8_t* array = addressOf(*reader, w.motion, w.keyframes[e][0]);
    // One channel makes an entry 8 bytes long, a pointer and a count.
    EXPECT_EQ(pointerAt(table + 8 * e), array) << "the channel pointer is still relocated";
    EXPECT_EQ(wordAt(array + 4), w.blobs[0]);
  }
}

TEST(MotionFileReader, NullChannelTableIsNotExamined) {
  MotionFile file = walkCycle();
  file.channelTable = false;
  file.channelCount = 0;  // would be rejected if examined
  // Four parts are claimed with no table behind them; the number is reported as stored, and no
  // entry is looked up.
  file.partCount = 4;
  const WrittenMotionFile w = writeMotionFile(file);
  const auto reader = readMotion(w.bytes);
  ASSERT_NE(reader->motion, nullptr);
  EXPECT_EQ(reader->motion->channelTable, nullptr);
  EXPECT_EQ(reader->partCount, 4);
  EXPECT_EQ(reader->label, "walk");
  EXPECT_EQ(reader->problem, MotionFileReader::Problem::none);
}

// The file still holds two entries of 24 bytes. Their 48 bytes must equal the file's, although the
// pointer to the table itself is relocated as usual.
TEST(MotionFileReader, NonPositivePartCountTouchesNoEntry) {
  for (int32_t parts : {0, -1}) {
    MotionFile file = walkCycle();
    file.partCount = parts;
    const WrittenMotionFile w = writeMotionFile(file);
    const auto reader = readMotion(w.bytes);
    ASSERT_NE(reader->motion, nullptr) << parts;
    EXPECT_EQ(reader->partCount, parts);
    const uint8_t* table = addressOf(*reader, w.motion, w.channelTable);
    EXPECT_EQ(reader->motion->channelTable, table);
    EXPECT_EQ(std::memcmp(table, &w.bytes[w.channelTable], 48), 0) << parts;
  }
}

// With no parts the table takes no bytes, so its offset can equal the end of the data block, where
// the label begins. A bounds check that demands at least one byte there would reject a valid file.
TEST(MotionFileReader, EmptyTableAtTheEndOfTheDataBlockLoads) {
  MotionFile file;
  file.label = "still";
  const WrittenMotionFile w = writeMotionFile(file);
  ASSERT_EQ(w.channelTable, w.label);
  const auto reader = readMotion(w.bytes);
  ASSERT_NE(reader->motion, nullptr);
  EXPECT_EQ(reader->partCount, 0);
  EXPECT_EQ(reader->label, "still");
}

// As in the model header cases, one header byte is overwritten. The flag says whether the motion
// still loads, since there is no format number to compare.
struct MotionHeaderCase {
  const char* name;
  std::size_t offset;
  uint8_t value;
  bool loads;
  MotionFileReader::Problem problem;
};

void PrintTo(const MotionHeaderCase& row, std::ostream* out) { *out << row.name; }

class MotionFileHeader : public ::testing::TestWithParam<MotionHeaderCase> {};

TEST_P(MotionFileHeader, MagicAndVersionDecideWhetherItLoads) {
  const MotionHeaderCase& c = GetParam();
  WrittenMotionFile w = writeMotionFile(walkCycle());
  patchByte(w.bytes, c.offset, c.value);
  const auto reader = readMotion(w.bytes);
  EXPECT_EQ(reader->problem, c.problem);
  EXPECT_EQ(reader->motion != nullptr, c.loads);
  EXPECT_EQ(reader->partCount, c.loads ? 2 : 0);
  EXPECT_EQ(reader->label, c.loads ? "walk" : "");
  // A rejected file must leave no buffer behind, just as it leaves no parts and no label.
  EXPECT_EQ(reader->buffers.empty(), !c.loads);
}

using MP = MotionFileReader::Problem;
// The magic and the version have separate problem codes, and byte 6 may hold any value tried here
// without affecting the load.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotionFileHeader,
    ::testing::Values(MotionHeaderCase{"Version2", 7, 2, false, MP::badVersion},
                      MotionHeaderCase{"Version0", 7, 0, false, MP::badVersion},
                      MotionHeaderCase{"FirstLetter", 0, 'X', false, MP::badMagic},
                      MotionHeaderCase{"FourthLetter", 3, 'X', false, MP::badMagic},
                      MotionHeaderCase{"SixthLetter", 5, 'X', false, MP::badMagic},
                      MotionHeaderCase{"Byte6", 6, 0xA5, true, MP::none}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Failure to open shows only in the problem code; the other fields keep their empty values.
TEST(MotionFileReader, MissingFileLeavesTheReaderEmpty) {
  const MotionFileReader reader("/nonexistent/tovik/walk.qvanim");
  EXPECT_EQ(reader.motion, nullptr);
  EXPECT_EQ(reader.partCount, 0);
  EXPECT_TRUE(reader.buffers.empty());
  EXPECT_EQ(reader.problem, MotionFileReader::Problem::cannotOpen);
}

}  // namespace
}  // namespace tovik
