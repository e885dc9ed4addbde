#include "formats/motion_file_reader.hpp"

#include <cstring>

#include "formats/file_stream.hpp"

namespace tovik {
namespace {

using detail::loadWord;
using detail::storePointer;

constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kMagicHead = 0x4E415651;  // "QVAN" as a little-endian word
constexpr uint16_t kMagicTail = 0x4D49;      // "IM"
constexpr uint8_t kVersion = 1;

constexpr uint32_t kMotionSize = sizeof(Motion);
constexpr uint32_t kPointerKeySize = sizeof(PointerKeyframe);
constexpr uint32_t kTableField = offsetof(Motion, channelTable);
constexpr uint32_t kChannelCountField = offsetof(Motion, channelCount);
constexpr uint32_t kKeyDataField = offsetof(PointerKeyframe, data);
constexpr uint32_t kNoChannel = 0xFFFFFFFF;

struct Need {
  uint32_t length;
  bool aligned;
};
constexpr Need kAnyByte{1, false};

struct PointerChannels {
  uint32_t first = kNoChannel;   // channel number of 0x0010
  uint32_t second = kNoChannel;  // channel number of 0x0020
};

PointerChannels pointerChannels(uint16_t flags) {
  uint32_t before = 0;
  for (uint16_t bit : channel::kBeforePointerChannels) {
    if ((flags & bit) != 0) ++before;
  }
  PointerChannels found;
  if ((flags & channel::kFirstPointer) != 0) found.first = before;
  if ((flags & channel::kSecondPointer) != 0) {
    found.second = (flags & channel::kFirstPointer) != 0 ? before + 1 : before;
  }
  return found;
}

}  // namespace

class MotionFileReader::Loader {
 public:
  Loader(MotionFileReader& reader, FILE* stream, uint32_t fileSize)
      : r_(reader), stream_(stream), fileSize_(fileSize) {}

  void load();

 private:
  using Problem = MotionFileReader::Problem;

  bool fail(Problem found, uint32_t offset) {
    if (r_.problem == Problem::none) {
      r_.problem = found;
      r_.problemOffset = offset;
    }
    return false;
  }
  void reject(Problem found, uint32_t offset);

  uint8_t* at(uint32_t fileOffset) const { return block_ + (fileOffset - kHeaderSize); }
  bool target(uint32_t offset, Need need, uint32_t fieldOffset, Problem outside);
  bool claim(uint32_t offset, uint32_t length, uint32_t fieldOffset);
  bool relocate(uint32_t fieldOffset, Need need, uint32_t& targetOffset);
  bool fixChannels(uint32_t table, uint32_t channels);
  bool fixPointerKeys(uint32_t field, uint32_t keys, int32_t count);

  MotionFileReader& r_;
  FILE* stream_;
  uint32_t fileSize_;
  uint8_t* block_ = nullptr;
  uint32_t blockSize_ = 0;
  std::vector<bool> claimed_;  // one flag per word of the data block
};

void MotionFileReader::Loader::reject(Problem found, uint32_t offset) {
  fail(found, offset);
  r_.motion = nullptr;
  r_.partCount = 0;
  r_.label.clear();
  r_.buffers.clear();
  r_.visited.clear();
}

bool MotionFileReader::Loader::target(uint32_t offset, Need need, uint32_t fieldOffset,
                                      Problem outside) {
  // A record of known length 0 may sit at the very end; anything else must name a byte.
  if (offset < kHeaderSize) return fail(outside, fieldOffset);
  const uint32_t from = offset - kHeaderSize;
  if (from > blockSize_ || (from == blockSize_ && need.length != 0)) {
    return fail(outside, fieldOffset);
  }
  if (need.length > blockSize_ - from) return fail(Problem::recordPastEnd, fieldOffset);
  if (need.aligned && offset % 4 != 0) return fail(Problem::misalignedRecord, fieldOffset);
  return true;
}

bool MotionFileReader::Loader::claim(uint32_t offset, uint32_t length, uint32_t fieldOffset) {
  const uint32_t first = (offset - kHeaderSize) / 4;
  const uint32_t words = length / 4;
  for (uint32_t i = first; i < first + words; ++i) {
    if (claimed_[i]) return fail(Problem::overlappingRecords, fieldOffset);
  }
  for (uint32_t i = first; i < first + words; ++i) claimed_[i] = true;
  return true;
}

bool MotionFileReader::Loader::relocate(uint32_t fieldOffset, Need need, uint32_t& targetOffset) {
  uint8_t* field = at(fieldOffset);
  targetOffset = loadWord(field);
  if (targetOffset == 0) return true;
  if (!target(targetOffset, need, fieldOffset, Problem::pointerOutside)) return false;
  storePointer(field, at(targetOffset));
  return true;
}

void MotionFileReader::Loader::load() {
  uint8_t header[kHeaderSize];
  const std::size_t got = std::fread(header, 1, sizeof header, stream_);
  if (got < 8) return reject(got == fileSize_ ? Problem::tooShort : Problem::cannotOpen, 0);
  uint16_t tail;
  std::memcpy(&tail, header + 4, sizeof tail);
  if (loadWord(header) != kMagicHead || tail != kMagicTail) return reject(Problem::badMagic, 0);
  if (header[7] != kVersion) return reject(Problem::badVersion, 7);
  if (got < kHeaderSize) return reject(Problem::headerTruncated, static_cast<uint32_t>(got));

  const uint32_t motionOffset = loadWord(header + 8);
  const uint32_t labelOffset = loadWord(header + 12);
  r_.partCount = static_cast<int32_t>(loadWord(header + 16));
  if (labelOffset < kHeaderSize) return reject(Problem::labelBeforeData, 12);
  if (labelOffset > fileSize_) return reject(Problem::dataBlockPastEnd, 12);

  blockSize_ = labelOffset - kHeaderSize;
  auto block = std::shared_ptr<uint8_t[]>(new uint8_t[blockSize_]);
  if (std::fread(block.get(), 1, blockSize_, stream_) != blockSize_) {
    return reject(Problem::dataBlockPastEnd, 12);
  }
  block_ = block.get();
  r_.buffers.push_back(std::shared_ptr<void>(block, block.get()));
  claimed_.assign((blockSize_ + 3) / 4, false);

  if (!target(motionOffset, {kMotionSize, true}, 8, Problem::motionOutside)) {
    return reject(r_.problem, r_.problemOffset);
  }
  claim(motionOffset, kMotionSize, 8);
  r_.motion = reinterpret_cast<Motion*>(at(motionOffset));

  const uint32_t tableField = motionOffset + kTableField;
  if (loadWord(at(tableField)) != 0) {
    const uint32_t channels = r_.motion->channelCount & channel::kCountMask;
    if (channels == 0 || channels > channel::kMaxChannels) {
      return reject(Problem::badChannelCount, motionOffset + kChannelCountField);
    }
    const uint32_t entryBytes = 8 * channels;
    const uint32_t entries = r_.partCount > 0 ? static_cast<uint32_t>(r_.partCount) : 0;
    if (entries > blockSize_ / entryBytes) return reject(Problem::recordPastEnd, tableField);
    uint32_t table;
    if (!relocate(tableField, {entries * entryBytes, true}, table) ||
        !claim(table, entries * entryBytes, tableField)) {
      return reject(r_.problem, r_.problemOffset);
    }
    if (r_.visited.insert(at(table)).second && !fixChannels(table, channels)) {
      return reject(r_.problem, r_.problemOffset);
    }
  }
  r_.visited.clear();

  if (!readCString(stream_, r_.label)) {
    r_.label.clear();
    fail(Problem::stringUnterminated, labelOffset);
  }
}

bool MotionFileReader::Loader::fixChannels(uint32_t table, uint32_t channels) {
  const PointerChannels pointers = pointerChannels(r_.motion->typeFlags);
  const uint32_t entries = r_.partCount > 0 ? static_cast<uint32_t>(r_.partCount) : 0;
  for (uint32_t e = 0; e < entries; ++e) {
    const uint32_t entry = table + 8 * channels * e;
    for (uint32_t i = 0; i < channels; ++i) {
      const uint32_t field = entry + 4 * i;
      const auto count = static_cast<int32_t>(loadWord(at(entry + 4 * channels + 4 * i)));
      const bool pointerChannel = i == pointers.first || i == pointers.second;
      if (!pointerChannel || count <= 0) {
        uint32_t ignored;
        if (!relocate(field, kAnyByte, ignored)) return false;
        continue;
      }
      const uint32_t keys = loadWord(at(field));
      if (keys != 0 && !fixPointerKeys(field, keys, count)) return false;
    }
  }
  return true;
}

// Relocates the channel pointer at `field` and the data pointer of each of its `count` keyframes.
bool MotionFileReader::Loader::fixPointerKeys(uint32_t field, uint32_t keys, int32_t count) {
  const auto keyCount = static_cast<uint32_t>(count);
  if (keyCount > blockSize_ / kPointerKeySize) return fail(Problem::recordPastEnd, field);
  const uint32_t length = keyCount * kPointerKeySize;
  uint32_t relocated;
  if (!relocate(field, {length, true}, relocated) || !claim(keys, length, field)) return false;
  for (uint32_t k = 0; k < keyCount; ++k) {
    uint32_t ignored;
    if (!relocate(keys + k * kPointerKeySize + kKeyDataField, kAnyByte, ignored)) return false;
  }
  return true;
}

MotionFileReader::MotionFileReader(const std::string& path) {
  const detail::FileHandle stream = detail::openForReading(path);
  uint32_t size = 0;
  if (!stream || !detail::fileSize(stream.get(), size)) {
    problem = Problem::cannotOpen;
    return;
  }
  Loader(*this, stream.get(), size).load();
}

const char* MotionFileReader::describe(Problem kind) {
  switch (kind) {
    case Problem::none:
      return "no problem";
    case Problem::cannotOpen:
      return "the file cannot be opened or read";
    case Problem::tooShort:
      return "the file is shorter than 8 bytes";
    case Problem::badMagic:
      return "the file does not start with QVANIM";
    case Problem::badVersion:
      return "the version byte is not 1";
    case Problem::headerTruncated:
      return "the file ends inside the 20-byte header";
    case Problem::labelBeforeData:
      return "the label offset is below 20";
    case Problem::dataBlockPastEnd:
      return "the label offset lies past the end of the file";
    case Problem::motionOutside:
      return "the motion offset does not name a Motion inside the data block";
    case Problem::badChannelCount:
      return "the channel count (bits 0-3) is not 1 to 5";
    case Problem::pointerOutside:
      return "a pointer field names a byte outside the data block";
    case Problem::recordPastEnd:
      return "a channel table or keyframe array runs past the data block";
    case Problem::misalignedRecord:
      return "a record does not start on a 4-byte boundary";
    case Problem::overlappingRecords:
      return "a record overlaps another record";
    case Problem::stringUnterminated:
      return "the label has no 0 byte before the end of the file";
  }
  return "unknown problem";
}

}  // namespace tovik
