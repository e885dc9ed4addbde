/*
 * Loads a motion file by editing its bytes where they lie instead of building new records. The
 * constructor reads the file and runs a one-use Loader, which tests the header, finds the Motion,
 * then walks table entries and keyframes, noting each pointer field with a BlockChecker. Notes
 * become writes only at the end of load(), so sizes and counts are still read as the file stored
 * them. Helpers record a problem and return false; load() then clears the results through
 * reject().
 */
#include "formats/motion_file_reader.hpp"

#include <cstring>
#include <optional>

#include "formats/block_checker.hpp"
#include "formats/c_string.hpp"
#include "platform/file_system.hpp"
#include "formats/reader_scratch.hpp"

namespace tovik {
namespace {

// Also where the data block starts, so it serves as the lowest legal label offset and as the base
// given to the checker.
constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kMagicHead = 0x4E415651;  // "QVAN" as a little-endian word
constexpr uint16_t kMagicTail = 0x4D49;      // "IM"
constexpr uint8_t kVersion = 1;

constexpr uint32_t kMotionSize = sizeof(Motion);
constexpr uint32_t kPointerKeySize = sizeof(PointerKeyframe);
constexpr uint32_t kTableField = offsetof(Motion, channelTable);
constexpr uint32_t kTypeFlagsField = offsetof(Motion, typeFlags);
constexpr uint32_t kChannelCountField = offsetof(Motion, channelCount);
constexpr uint32_t kKeyDataField = offsetof(PointerKeyframe, data);
// Cannot equal a channel index, which stays below 5, so an absent pointer channel never matches in
// fixChannels().
constexpr uint32_t kNoChannel = 0xFFFFFFFF;

struct PointerChannels {
  uint32_t first = kNoChannel;   // channel number of 0x0010
  uint32_t second = kNoChannel;  // channel number of 0x0020
};

// A channel's place in an entry is the number of present channels ahead of it, which is not plain
// bit order: 0x0040 and 0x2000 also come first. Flags 0x0033 give first 2 and second 3; flags
// 0x0021 give second 1 and no first. The result may reach past the entry's channel count, and then
// matches nothing.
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

using Fault = detail::BlockFault;

}  // namespace

class MotionFileReader::Loader {
 public:
  // file_ comes from owner_ because the parameter has been moved from by then; this needs owner_
  // declared before file_.
  Loader(MotionFileReader& reader, std::shared_ptr<uint8_t[]> file, uint32_t fileSize,
         ReaderScratch& scratch)
      : r_(reader),
        owner_(std::move(file)),
        file_(owner_.get()),
        fileSize_(fileSize),
        scratch_(scratch) {}

  void load();

 private:
  using Problem = MotionFileReader::Problem;

  // Keeps the earliest problem, and returns false so that callers can record and leave in one
  // statement.
  bool fail(Problem found, uint32_t offset) {
    if (r_.problem == Problem::none) {
      r_.problem = found;
      r_.problemOffset = offset;
    }
    return false;
  }
  bool check(Fault fault, uint32_t fieldOffset, Problem outside = Problem::pointerOutside);
  void reject(Problem found, uint32_t offset);

  uint8_t* at(uint32_t fileOffset) const { return checker_->at(fileOffset); }
  bool fixChannels(uint32_t table, uint32_t channels, uint16_t flags, uint32_t entries);
  bool fixPointerKeys(uint32_t field, int32_t count);

  MotionFileReader& r_;
  std::shared_ptr<uint8_t[]> owner_;
  const uint8_t* file_;
  uint32_t fileSize_;
  uint32_t blockSize_ = 0;
  ReaderScratch& scratch_;
  // Empty until load() knows the block's bounds; at(), fixChannels() and fixPointerKeys() may run
  // only after that.
  std::optional<detail::BlockChecker> checker_;
};

bool MotionFileReader::Loader::check(Fault fault, uint32_t fieldOffset, Problem outside) {
  return fault == Fault::none || fail(detail::problemFor(fault, outside), fieldOffset);
}

// Callers may pass the reader's own problem back: fail() leaves it alone and only the clearing
// takes effect. The bytes outlive buffers.clear() because owner_ still holds them.
void MotionFileReader::Loader::reject(Problem found, uint32_t offset) {
  fail(found, offset);
  r_.motion = nullptr;
  r_.partCount = 0;
  r_.label.clear();
  r_.buffers.clear();
}

void MotionFileReader::Loader::load() {
  // Bytes 0 to 7 are judged before the full header: a 12-byte file with a wrong magic reports
  // badMagic, one with good magic and version reports headerTruncated at offset 12.
  const uint32_t got = fileSize_ < kHeaderSize ? fileSize_ : kHeaderSize;
  if (got < 8) return reject(Problem::tooShort, 0);
  const uint16_t tail = detail::loadHalf(file_ + 4);
  if (detail::loadWord(file_) != kMagicHead || tail != kMagicTail) {
    return reject(Problem::badMagic, 0);
  }
  if (file_[7] != kVersion) return reject(Problem::badVersion, 7);
  if (got < kHeaderSize) return reject(Problem::headerTruncated, got);

  const uint32_t motionOffset = detail::loadWord(file_ + 8);
  const uint32_t labelOffset = detail::loadWord(file_ + 12);
  r_.partCount = static_cast<int32_t>(detail::loadWord(file_ + 16));
  // These two tests keep the block size below from wrapping and the block inside the file. With
  // 100 bytes and a label at 80, the block is bytes 20 to 79, 60 in all.
  if (labelOffset < kHeaderSize) return reject(Problem::labelBeforeData, 12);
  if (labelOffset > fileSize_) return reject(Problem::dataBlockPastEnd, 12);

  // The data block stays where it was read, owned with the rest of the file.
  blockSize_ = labelOffset - kHeaderSize;
  // The aliasing constructor points at byte 20 but shares ownership of the whole allocation, so
  // this entry keeps the Motion alive after the Loader is gone.
  r_.buffers.push_back(std::shared_ptr<void>(owner_, owner_.get() + kHeaderSize));
  checker_.emplace(owner_.get(), kHeaderSize, blockSize_, scratch_);

  // Aligned: the Motion is handed on as a typed record that the host and tools read in place.
  if (!check(checker_->checkRecord(motionOffset, kMotionSize, true), 8, Problem::motionOutside)) {
    return reject(r_.problem, r_.problemOffset);
  }
  r_.motion = reinterpret_cast<Motion*>(at(motionOffset));

  const uint32_t tableField = motionOffset + kTableField;
  // A zero word means there is no table: flags and channel count go unexamined and the part count
  // is kept.
  if (checker_->word(tableField) != 0) {
    const uint16_t flags = checker_->half(motionOffset + kTypeFlagsField);
    const uint32_t channels =
        checker_->half(motionOffset + kChannelCountField) & channel::kCountMask;
    // Refusing 0 here also protects the division by entryBytes below.
    if (channels == 0 || channels > channel::kMaxChannels) {
      return reject(Problem::badChannelCount, motionOffset + kChannelCountField);
    }
    // The table's size follows from these two words: no pointer may be written over them.
    checker_->keepValue(motionOffset + kTypeFlagsField, 4);
    const uint32_t entryBytes = 8 * channels;
    const uint32_t entries = r_.partCount > 0 ? static_cast<uint32_t>(r_.partCount) : 0;
    // Dividing avoids a product that could wrap in 32 bits. For 3 channels an entry takes 24
    // bytes, so a 100-byte block admits 4 entries and a part count of 5 is refused.
    if (entries > blockSize_ / entryBytes) return reject(Problem::recordPastEnd, tableField);
    // Read through byte copies only, so the table may start anywhere.
    uint32_t table;
    if (!check(checker_->relocate(tableField, entries * entryBytes, false, table), tableField)) {
      return reject(r_.problem, r_.problemOffset);
    }
    if (!fixChannels(table, channels, flags, entries)) return reject(r_.problem, r_.problemOffset);
  }
  // Must come before apply(), which changes the bytes: a clash found here leaves them as read.
  if (uint32_t clash; !checker_->settle(clash)) return reject(Problem::overlappingRecords, clash);
  checker_->apply();

  std::size_t end;
  // A failure here does not reject: the motion stays usable with a problem set, so success is told
  // by `motion`, not by `problem`.
  if (!readCString(file_, fileSize_, labelOffset, r_.label, end)) {
    r_.label.clear();
    fail(Problem::stringUnterminated, labelOffset);
  }
}

bool MotionFileReader::Loader::fixChannels(uint32_t table, uint32_t channels, uint16_t flags,
                                           uint32_t entries) {
  const PointerChannels pointers = pointerChannels(flags);
  for (uint32_t e = 0; e < entries; ++e) {
    const uint32_t entry = table + 8 * channels * e;
    // The host walks as many keyframes as each count says, of every channel: no pointer may be
    // written over any of them, whichever entry is reached first.
    checker_->keepValue(entry + 4 * channels, 4 * channels);
    for (uint32_t i = 0; i < channels; ++i) {
      // An entry holds all its pointers, then all its counts. With 3 channels and an entry at 40,
      // channel 1 has its pointer at 44 and its count at 56.
      const uint32_t field = entry + 4 * i;
      const uint32_t countField = entry + 4 * channels + 4 * i;
      const auto count = static_cast<int32_t>(checker_->word(countField));
      const bool pointerChannel = i == pointers.first || i == pointers.second;
      // The count is signed, so a word of 0x80000000 or above is negative and takes the
      // relocate-only branch.
      if (pointerChannel && count > 0 && checker_->word(field) != 0) {
        if (!fixPointerKeys(field, count)) return false;
      } else if (!check(checker_->relocateOnly(field), field)) {
        return false;
      }
    }
  }
  return true;
}

// Relocates the channel pointer at `field` and the data pointer of each of its `count` keyframes.
// Keyframes that another part's channel reached already keep their one relocation.
bool MotionFileReader::Loader::fixPointerKeys(uint32_t field, int32_t count) {
  const auto keyCount = static_cast<uint32_t>(count);
  // The caller passes only counts above 0. This bound keeps the product below from wrapping: a
  // 60-byte block allows at most 7 keyframes.
  if (keyCount > blockSize_ / kPointerKeySize) return fail(Problem::recordPastEnd, field);
  const uint32_t length = keyCount * kPointerKeySize;
  uint32_t keys;
  // Read and written through byte copies only, so the keyframes may start anywhere.
  if (!check(checker_->relocate(field, length, false, keys), field)) return false;
  for (uint32_t k = 0; k < keyCount; ++k) {
    const uint32_t data = keys + k * kPointerKeySize + kKeyDataField;
    if (!check(checker_->relocateOnly(data), data)) return false;
  }
  return true;
}

MotionFileReader::MotionFileReader(const std::string& path, ReaderScratch* scratch) {
  std::shared_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  if (!platform::readWholeFile(path, bytes, size)) {
    problem = Problem::cannotOpen;
    return;
  }
  // Declared outside the Loader expression because the Loader keeps a reference to it throughout
  // load().
  ReaderScratch own;
  Loader(*this, std::move(bytes), size, scratch != nullptr ? *scratch : own).load();
}

const char* MotionFileReader::describe(Problem kind) {
  // Without a default label, compilers can warn when a new Problem has no text; the last return
  // covers values outside the enum.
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
      return "the Motion does not start on a 4-byte boundary";
    case Problem::overlappingRecords:
      return "a pointer field overlaps another one or a checked count";
    case Problem::stringUnterminated:
      return "the label has no 0 byte before the end of the file";
  }
  return "unknown problem";
}

}  // namespace tovik
