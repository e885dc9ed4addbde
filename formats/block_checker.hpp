// The one rule for damaged input that both file readers apply, and the bookkeeping behind it.
// Internal to formats/.
//
// A reader loads a file by copying its data block into an allocation of its own and rewriting
// pointer fields there. The checker holds both: the file's bytes, which it never changes and
// from which every offset, count and flag is read, and the block copy, into which relocated
// pointers are written. Reading from the untouched file makes the load independent of the order
// in which records are reached, however records overlap.
//
// The rule: a file is refused only when loading it would read or write outside its blocks, or
// rewrite one byte in two ways. In detail:
//  - A record the reader reads (followRecord) must lie whole inside the block; one of length 0
//    may stand at its very end. Only records that other code reads through typed pointers must
//    start on a 4-byte boundary; the reader itself reads and writes through byte copies.
//  - A pointer that is only relocated and never followed (relocateOnly) may name any byte of the
//    block or the block's very end (an empty array placed last).
//  - Every pointer field is relocated at most once. A field reached again as the same field
//    (two records holding the same word as a pointer, such as two parts sharing one keyframe
//    array) keeps its first relocation. A field that overlaps another relocated field only in
//    part, or a value the reader relied on (a count, a flag word), is refused: one of them would
//    no longer say what the reader checked.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tovik::detail {

inline uint32_t loadWord(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline uint16_t loadHalf(const uint8_t* at) {
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline void storePointer(uint8_t* at, const void* address) {
  static_assert(sizeof address == 4, "the records hold 32-bit pointers");
  std::memcpy(at, &address, sizeof address);
}

// Why a record or pointer was refused; each reader names these in its own Problem.
enum class BlockFault {
  none,
  outside,     // the offset names a byte outside the block (or its end, for a record of bytes)
  pastEnd,     // the record starts inside the block but runs past its end
  misaligned,  // a record read through typed pointers does not start on a 4-byte boundary
  overlap,     // a field would be rewritten in two ways, or a relied-on value rewritten
};

class BlockChecker {
 public:
  // How a pointer field is rewritten: to the address of its own file byte, or to the address of
  // a converted copy of the record it names. The same field must always be rewritten one way.
  enum class Rewrite : uint8_t { relocate = 1, toCopy = 2 };

  // The block copy holds the bytes of `file` from `blockStart` on, `blockSize` of them.
  BlockChecker(const uint8_t* file, uint8_t* block, uint32_t blockStart, uint32_t blockSize)
      : file_(file),
        block_(block),
        blockStart_(blockStart),
        blockSize_(blockSize),
        marks_(blockSize, kFree) {}

  // The untouched file word at a file offset inside the block (the caller has checked it).
  uint32_t word(uint32_t fileOffset) const { return loadWord(file_ + fileOffset); }
  uint16_t half(uint32_t fileOffset) const { return loadHalf(file_ + fileOffset); }
  const uint8_t* fileBytes(uint32_t fileOffset) const { return file_ + fileOffset; }
  // The address in the block copy of file byte `fileOffset`.
  uint8_t* at(uint32_t fileOffset) const { return block_ + (fileOffset - blockStart_); }

  // A record of `length` bytes at `offset` that the reader reads.
  BlockFault checkRecord(uint32_t offset, uint32_t length, bool aligned) const {
    if (offset < blockStart_) return BlockFault::outside;
    const uint32_t from = offset - blockStart_;
    if (from > blockSize_ || (from == blockSize_ && length != 0)) return BlockFault::outside;
    if (length > blockSize_ - from) return BlockFault::pastEnd;
    if (aligned && offset % 4 != 0) return BlockFault::misaligned;
    return BlockFault::none;
  }

  // Relocates the pointer field at file offset `field` (inside the block) in the block copy,
  // after its target has passed checkRecord(target, length, aligned). `target` is set to the
  // field's file value; 0 stays 0 and is not checked.
  BlockFault relocate(uint32_t field, uint32_t length, bool aligned, uint32_t& target) {
    target = word(field);
    if (target == 0) return BlockFault::none;
    if (const BlockFault fault = checkRecord(target, length, aligned); fault != BlockFault::none) {
      return fault;
    }
    bool again = false;
    if (!claimField(field, Rewrite::relocate, again)) return BlockFault::overlap;
    if (!again) storePointer(at(field), at(target));
    return BlockFault::none;
  }
  BlockFault relocateOnly(uint32_t field) {
    uint32_t ignored;
    return relocate(field, 0, false, ignored);
  }

  // Reserves the 4 bytes of the field at `field` for one rewrite of kind `how`; `again` tells
  // that the same field was reserved the same way before (and so holds its rewrite already).
  bool claimField(uint32_t field, Rewrite how, bool& again) {
    uint8_t* mark = &marks_[field - blockStart_];
    again = mark[0] == static_cast<uint8_t>(how);
    if (again) return true;
    for (int i = 0; i < 4; ++i) {
      if (mark[i] != kFree) return false;
    }
    mark[0] = static_cast<uint8_t>(how);
    mark[1] = mark[2] = mark[3] = kInside;
    return true;
  }

  // Marks `length` bytes at `offset` as a value the reader relied on: no pointer may be written
  // over them. False when one already was.
  bool claimValue(uint32_t offset, uint32_t length) {
    uint8_t* mark = &marks_[offset - blockStart_];
    for (uint32_t i = 0; i < length; ++i) {
      if (mark[i] != kFree && mark[i] != kValue) return false;
    }
    std::memset(mark, kValue, length);
    return true;
  }

 private:
  static constexpr uint8_t kFree = 0;
  static constexpr uint8_t kInside = 3;  // bytes 1-3 of a rewritten field
  static constexpr uint8_t kValue = 4;

  const uint8_t* file_;
  uint8_t* block_;
  uint32_t blockStart_;
  uint32_t blockSize_;
  std::vector<uint8_t> marks_;  // one per byte of the block
};

}  // namespace tovik::detail
