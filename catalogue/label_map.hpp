// Start-up-only map from a label name (exact bytes) to the address of the record it labels.
// It refers to the names of the model file readers (which are never released) instead of
// copying them, and keeps its entries in one array, sorted on the first look-up: the scan
// enters every file's labels in scan order and a later entry of a name replaces an earlier one.
// The addresses belong to the readers; the map owns none of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik {

class LabelMap {
 public:
  using Entry = std::pair<std::string_view, void*>;

  LabelMap() = default;
  LabelMap(std::initializer_list<Entry> entries) : entries_(entries) {}
  // (name, address) pairs, as a reader's labelsByName holds them; the names must outlive the map.
  template <typename Iterator>
  LabelMap(Iterator first, Iterator last) {
    for (; first != last; ++first) enter(first->first, first->second);
  }

  // Enters `name` (whose bytes must outlive the map) after every entry before it.
  void enter(std::string_view name, void* address) {
    entries_.emplace_back(name, address);
    sorted_ = false;
  }
  // Room for `more` entries after those entered. The scan asks once per file, so room grows
  // at least twofold: sized to the request alone, every file would copy the whole array.
  void reserve(std::size_t more) {
    const std::size_t wanted = entries_.size() + more;
    if (wanted <= entries_.capacity()) return;
    entries_.reserve(std::max(wanted, 2 * entries_.capacity()));
  }

  // The address entered last for `name`, or null when the name was never entered.
  void* find(std::string_view name) const {
    const auto found = locate(name);
    return found == entries_.end() ? nullptr : found->second;
  }
  std::size_t count(std::string_view name) const { return locate(name) == entries_.end() ? 0 : 1; }
  void* at(std::string_view name) const {
    const auto found = locate(name);
    if (found == entries_.end()) throw std::out_of_range("no such label");
    return found->second;
  }
  std::size_t size() const {
    settle();
    return entries_.size();
  }
  bool empty() const { return entries_.empty(); }

 private:
  // Sorts by name, keeping only the entry of each name that was entered last.
  void settle() const {
    if (sorted_) return;
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (i + 1 < entries_.size() && entries_[i + 1].first == entries_[i].first) continue;
      entries_[kept++] = entries_[i];
    }
    entries_.resize(kept);
    sorted_ = true;
  }
  std::vector<Entry>::const_iterator locate(std::string_view name) const {
    settle();
    const auto found = std::lower_bound(
        entries_.begin(), entries_.end(), name,
        [](const Entry& entry, std::string_view wanted) { return entry.first < wanted; });
    return found != entries_.end() && found->first == name ? found : entries_.end();
  }

  mutable std::vector<Entry> entries_;
  mutable bool sorted_ = false;
};

}  // namespace tovik
