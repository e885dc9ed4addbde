// The one rule for damaged input that both file readers apply, and the bookkeeping behind it.
// Internal to formats/.
//
// A reader reads its file in one piece; the data block is a part of those bytes, and pointer
// fields are rewritten there in place. The checker lets the reader walk its records over the
// bytes as read: every check and every offset, count and flag comes from them, and each
// rewrite the walk asks for is only noted. Once the walk is done, settle() looks at all the
// rewrites together, and apply() makes them. So the load does not depend on the order in which
// records are reached, however they overlap, and strings read after the walk (which may lie
// anywhere in the file, in the data block too) see the file's own bytes until apply().
//
// The rule: a file is refused only when loading it would read or write outside its blocks, or
// rewrite one byte in two ways. In detail:
//  - A record the reader reads (checkRecord) must lie whole inside the block; one of length 0
//    may stand at its very end. Only records that other code reads through typed pointers must
//    start on a 4-byte boundary; the reader itself reads and writes through byte copies.
//  - A pointer that is only relocated and never followed (relocateOnly) may name any byte of the
//    block or the block's very end (an empty array placed last).
//  - Every pointer field is rewritten at most once. A field reached again as the same field
//    with the same new value (two records holding the same word as a pointer, such as two parts
//    sharing one keyframe array) is rewritten once. A field that overlaps another rewritten field
//    only in part, or would get two different values, or overlaps a value the reader relied on (a
//    count, a flag word), is refused: one of them would no longer say what the reader checked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tovik::previous::detail {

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
};

// The reader's own problem for a fault: `outside` names what lay outside (each reader says
// which pointer it was); both readers' Problem enums name the other two faults alike.
template <typename Problem>
Problem problemFor(BlockFault fault, Problem outside) {
  switch (fault) {
    case BlockFault::pastEnd:
      return Problem::recordPastEnd;
    case BlockFault::misaligned:
      return Problem::misalignedRecord;
    case BlockFault::outside:
    case BlockFault::none:
      break;
  }
  return outside;
}

class BlockChecker {
 public:
  // `file` holds the whole file; the data block is its `blockSize` bytes from `blockStart`.
  BlockChecker(uint8_t* file, uint32_t blockStart, uint32_t blockSize)
      : file_(file), blockStart_(blockStart), blockSize_(blockSize) {
    rewrites_.reserve(64);
  }

  // The file's word at a file offset inside the block (the caller has checked it). Nothing is
  // rewritten before apply(), so these are the bytes as read.
  uint32_t word(uint32_t fileOffset) const { return loadWord(file_ + fileOffset); }
  uint16_t half(uint32_t fileOffset) const { return loadHalf(file_ + fileOffset); }
  const uint8_t* fileBytes(uint32_t fileOffset) const { return file_ + fileOffset; }
  // The address in memory of file byte `fileOffset`.
  uint8_t* at(uint32_t fileOffset) const { return file_ + fileOffset; }

  // A record of `length` bytes at `offset` that the reader reads.
  BlockFault checkRecord(uint32_t offset, uint32_t length, bool aligned) const {
    if (offset < blockStart_) return BlockFault::outside;
    const uint32_t from = offset - blockStart_;
    if (from > blockSize_ || (from == blockSize_ && length != 0)) return BlockFault::outside;
    if (length > blockSize_ - from) return BlockFault::pastEnd;
    if (aligned && offset % 4 != 0) return BlockFault::misaligned;
    return BlockFault::none;
  }

  // Notes the relocation of the pointer field at file offset `field` (inside the block), after
  // its target has passed checkRecord(target, length, aligned). `target` is set to the field's
  // value; 0 stays 0 and is not checked.
  BlockFault relocate(uint32_t field, uint32_t length, bool aligned, uint32_t& target) {
    target = word(field);
    if (target == 0) return BlockFault::none;
    if (const BlockFault fault = checkRecord(target, length, aligned); fault != BlockFault::none) {
      return fault;
    }
    rewrite(field, at(target));
    return BlockFault::none;
  }
  BlockFault relocateOnly(uint32_t field) {
    uint32_t ignored;
    return relocate(field, 0, false, ignored);
  }

  // Notes that the pointer field at `field` is to hold `address` (a converted copy).
  void rewrite(uint32_t field, const void* address) { rewrites_.push_back({field, address}); }

  // Notes `length` bytes at `offset` as a value the reader relied on: no pointer may be
  // written over them.
  void keepValue(uint32_t offset, uint32_t length) { values_.push_back({offset, length}); }

  // After the walk: true when the rewrites can all be made, each field once, none over another
  // in part or over a kept value. Otherwise false, with `field` the offset of the rewritten
  // field of the first clash (the later field of the two, in file order).
  bool settle(uint32_t& field) {
    const auto byField = [](const Rewrite& a, const Rewrite& b) { return a.field < b.field; };
    // A walk over records laid out in order notes its rewrites in order already.
    if (!std::is_sorted(rewrites_.begin(), rewrites_.end(), byField)) {
      std::sort(rewrites_.begin(), rewrites_.end(), byField);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rewrites_.size(); ++i) {
      const Rewrite& next = rewrites_[i];
      if (kept != 0) {
        const Rewrite& last = rewrites_[kept - 1];
        if (next.field == last.field && next.address == last.address) continue;  // the same
        if (next.field - last.field < 4) {
          field = next.field;
          return false;
        }
      }
      rewrites_[kept++] = next;
    }
    rewrites_.resize(kept);
    for (const Value& value : values_) {
      // The first rewritten field that ends after the value starts.
      const auto first =
          std::lower_bound(rewrites_.begin(), rewrites_.end(), value.offset,
                           [](const Rewrite& r, uint32_t offset) { return r.field + 4 <= offset; });
      if (first != rewrites_.end() && first->field < value.offset + value.length) {
        field = first->field;
        return false;
      }
    }
    return true;
  }

  // Makes the rewrites that settle() accepted.
  void apply() const {
    for (const Rewrite& r : rewrites_) storePointer(at(r.field), r.address);
  }

 private:
  struct Rewrite {
    uint32_t field;
    const void* address;
  };
  struct Value {
    uint32_t offset;
    uint32_t length;
  };

  uint8_t* file_;
  uint32_t blockStart_;
  uint32_t blockSize_;
  std::vector<Rewrite> rewrites_;
  std::vector<Value> values_;
};

}  // namespace tovik::previous::detail
