// Loads one motion file: a Motion record with its channel table and keyframes, stored with file
// offsets in place of pointers, followed by a label string.
//
// File layout (little-endian): bytes 0-5 "QVANIM", byte 6 not examined, byte 7 version 1, then
// the motion offset, the label offset (both unsigned 32-bit) and the part count (signed 32-bit,
// the number of channel-table entries). The data block is the bytes from 20 up to the label
// offset; the label is a NUL-terminated string there.
//
// The constructor does the whole load: one read of the file into one allocation, whose bytes
// from offset 20 up to the label are the data block; then, in place: the channel table pointer,
// every channel pointer of each of the part count entries, and the data pointer of every
// keyframe of the two pointer channels (those of typeFlags bits 0x0010 and 0x0020) are
// relocated (offset p becomes data block + p - 20). Nothing else is touched. Offsets, counts
// and flags are taken from the file's bytes as read: the pointers are rewritten only once all
// of them are checked. The reader owns the block; the Motion stays valid for as long as the
// reader lives, and the plug-in never destroys it.
//
// Damaged files. The rule shared with the model reader (formats/block_checker.hpp): a file is
// refused only when loading it would read or write outside its block, or rewrite a byte in two
// ways. `problem` and `problemOffset` (a file offset) tell the first thing found wrong.
//  - Rejected (motion null, partCount 0, label empty, no block): the file cannot be opened or
//    read, holds fewer than the 20 header bytes, has a wrong magic or version, a label offset
//    below 20 or past the end of the file; the Motion (12 bytes) does not fit in the data block
//    or is not 4-byte aligned (it is handed on as a typed record that the host and the tools
//    read in place); or the channel table is not 0 and cannot be fixed safely:
//     * channelCount bits 0-3 are 0 or above 5;
//     * the table (part count entries of 8 x n bytes, none for a part count of 0 or below), or
//       the keyframes of a pointer channel with a count above 0 (count x 8 bytes), do not lie
//       whole inside the data block from their offset. Both are read and written through byte
//       copies only, so they may start anywhere;
//     * a pointer that is only relocated (the channel pointers of the other channels, a
//       pointer channel's with a count of 0 or below, every keyframe's data pointer) names
//       neither a byte of the data block nor its very end (an empty array placed last);
//     * a pointer field that only partly overlaps another one rewritten before, or a pointer
//       written over a value the reader checked the records by or the host walks them by
//       (typeFlags, channelCount, any keyframe count of the table's entries): the host would
//       read the records by an address.
//    A keyframe that two parts' channels share (one keyframe array for both) is relocated
//    once, and the motion loads. A table whose channelCount is bad is rejected even when the
//    part count is 0. The keyframes of the other channels are the host's: their pointers name
//    a byte of the data block or its end, but their length is not known here.
//  - Loaded with an empty label: the label has no 0 byte before the end of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/scene_records.hpp"

namespace tovik {

struct ReaderScratch;

class MotionFileReader {
 public:
  enum class Problem {
    none,
    cannotOpen,          // the file cannot be opened or its size taken
    tooShort,            // fewer than 8 bytes
    badMagic,            // not "QVANIM"
    badVersion,          // byte 7 is not 1
    headerTruncated,     // fewer than the 20 header bytes
    labelBeforeData,     // label offset below 20
    dataBlockPastEnd,    // label offset past the end of the file
    motionOutside,       // the motion offset does not name a Motion inside the data block
    badChannelCount,     // channelCount bits 0-3 are 0 or above 5
    pointerOutside,      // the pointer field at problemOffset names a byte outside the data block
    recordPastEnd,       // the table or keyframes named by the field at problemOffset run past it
    misalignedRecord,    // the Motion is not 4-byte aligned
    overlappingRecords,  // the field at problemOffset would be rewritten in two ways, or over a
                         // count or flag word that the reader checked
    stringUnterminated,  // the label has no 0 byte before the end of the file
  };

  // `path`: full path, opened in binary mode through the platform layer and closed before the
  // constructor returns. `scratch` (may be null) is working memory shared with other reads
  // (formats/reader_scratch.hpp). Failed allocations are not caught.
  explicit MotionFileReader(const std::string& path, ReaderScratch* scratch = nullptr);

  MotionFileReader(const MotionFileReader&) = delete;
  MotionFileReader& operator=(const MotionFileReader&) = delete;

  Motion* motion = nullptr;
  int32_t partCount = 0;  // from the header, even when 0 or negative
  std::string label;
  std::vector<std::shared_ptr<void>> buffers;  // owns the data block

  Problem problem = Problem::none;
  uint32_t problemOffset = 0;
  static const char* describe(Problem kind);

 private:
  class Loader;
};

}  // namespace tovik
