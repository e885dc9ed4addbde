// A hash table from a file offset to a 32-bit value, stored in one array that clear() keeps, so
// the readers' bookkeeping reuses its memory from file to file. Offset 0 is never a key: every
// record the readers reach lies past the file's header. Internal to formats/.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovik::detail {

class OffsetTable {
 public:
  // The value stored for `key`, or null.
  uint32_t* find(uint32_t key) {
    if (used_ == 0) return nullptr;
    for (std::size_t i = slotOf(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (slots_[i].key == 0) return nullptr;
    }
  }
  bool contains(uint32_t key) { return find(key) != nullptr; }

  // Stores `value` for `key` unless the key is present; returns the stored value's slot and
  // whether it was added.
  std::pair<uint32_t*, bool> insert(uint32_t key, uint32_t value) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    for (std::size_t i = slotOf(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return {&slots_[i].value, false};
      if (slots_[i].key == 0) {
        slots_[i] = {key, value};
        ++used_;
        return {&slots_[i].value, true};
      }
    }
  }

  void clear() {
    if (used_ != 0) std::fill(slots_.begin(), slots_.end(), Slot{});
    used_ = 0;
  }

 private:
  struct Slot {
    uint32_t key = 0;
    uint32_t value = 0;
  };

  std::size_t slotOf(uint32_t key) const {
    return static_cast<std::size_t>((key * 2654435761u) >> shift_) & mask_;
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    const std::size_t size = old.empty() ? 64 : 2 * old.size();
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    shift_ = 32;
    for (std::size_t s = size; s > 1; s /= 2) --shift_;
    used_ = 0;
    for (const Slot& slot : old) {
      if (slot.key != 0) insert(slot.key, slot.value);
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
  uint32_t shift_ = 32;
};

}  // namespace tovik::detail
