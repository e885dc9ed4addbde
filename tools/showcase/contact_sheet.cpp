/*
 * Picks frames that show what a player is doing, and tiles pictures into one sheet at half size.
 * The choice reads JSON frame states, groups neighbouring chosen frames by the entry being played,
 * takes one frame from the longest run of each entry and tops the result up with evenly spread
 * frames. The tiling works on pictures alone and shares no state with the choice.
 */
#include "tools/showcase/contact_sheet.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace refhost::showcase {

// The first frame sets the cell size, so the others must be at least as wide and high. No frames,
// or fewer than one column, gives an empty picture.
preview::Picture contactSheet(const std::vector<preview::Picture>& frames, int columns) {
  preview::Picture sheet;
  if (frames.empty() || columns < 1) return sheet;
  const int cellWidth = frames.front().width / 2, cellHeight = frames.front().height / 2;
  const int count = static_cast<int>(frames.size());
  columns = std::min(columns, count);
  // Rounds up so that a part-filled last row counts: 5 frames in 3 columns make (5 + 2) / 3 = 2
  // rows, and the unused cell stays white.
  const int rows = (count + columns - 1) / columns;
  const int gap = 4;
  sheet.width = columns * cellWidth + (columns + 1) * gap;
  sheet.height = rows * cellHeight + (rows + 1) * gap;
  sheet.rgb.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 3, 255);
  for (int n = 0; n < count; ++n) {
    const preview::Picture& frame = frames[static_cast<std::size_t>(n)];
    const int left = gap + (n % columns) * (cellWidth + gap);
    const int top = gap + (n / columns) * (cellHeight + gap);
    for (int y = 0; y < cellHeight; ++y) {
      for (int x = 0; x < cellWidth; ++x) {
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
              sum +=
                  frame.rgb[(static_cast<std::size_t>(2 * y + dy) * frame.width + 2 * x + dx) * 3 +
                            c];
            }
          }
          // Averages a 2 x 2 block per channel. Adding 2 rounds to nearest: a sum of 6 gives 2,
          // where plain division would give 1.
          sheet.rgb[(static_cast<std::size_t>(top + y) * sheet.width + left + x) * 3 + c] =
              static_cast<uint8_t>((sum + 2) / 4);
        }
      }
    }
  }
  return sheet;
}

namespace {

using nlohmann::json;

// The entry a frame shows the player playing, as "TABLE ENTRY" ("TABLE ENTRY extras" while
// the CharacterRecord asks for the extra models, so that they show on the sheet too), or empty.
std::string playingIn(const json& frame, int player) {
  if (!frame.is_object() || !frame.contains("players")) return {};
  for (const json& state : frame["players"]) {
    if (!state.is_object() || state.value("index", -1) != player) continue;
    const auto entry = state.find("entry");
    if (entry == state.end() || !entry->is_number_integer()) return {};
    const auto table = state.find("animationTable");
    const auto extras = state.find("extraModels");
    const bool withExtras =
        extras != state.end() && extras->is_number_integer() && extras->get<int64_t>() != 0;
    return (table != state.end() && table->is_string() ? table->get<std::string>() : "?") + " " +
           std::to_string(entry->get<int>()) + (withExtras ? " extras" : "");
  }
  return {};
}

}  // namespace

std::vector<std::size_t> sheetFrames(const json& frames, const std::vector<std::size_t>& chosen,
                                     int player, std::size_t fewest) {
  // The longest stretch of each entry: where it starts among `chosen`, and how long it is.
  std::map<std::string, std::pair<std::size_t, std::size_t>> longest;
  std::size_t start = 0;
  std::string current;
  // The extra pass at n == chosen.size() closes the last stretch, which no change of entry would
  // end.
  for (std::size_t n = 0; n <= chosen.size(); ++n) {
    const std::string playing =
        n < chosen.size() && chosen[n] < frames.size() ? playingIn(frames[chosen[n]], player) : "";
    if (n < chosen.size() && playing == current) continue;
    if (!current.empty()) {
      auto& best = longest[current];
      // The strict comparison keeps the earlier of two equally long stretches.
      if (n - start > best.second) best = {start, n - start};
    }
    start = n;
    current = playing;
  }
  std::vector<std::size_t> picked;
  for (const auto& [entry, stretch] : longest) {
    // The middle of a stretch shows the entry well under way: start 10 and length 5 give
    // chosen[12].
    picked.push_back(chosen[stretch.first + stretch.second / 2]);
  }
  // With 100 chosen and fewest 4, the candidates are positions 0, 25, 50 and 75. Frames already
  // picked are skipped, so the result can still hold fewer than asked.
  for (std::size_t n = 0; picked.size() < fewest && n < fewest && !chosen.empty(); ++n) {
    const std::size_t spread = chosen[chosen.size() * n / fewest];
    if (std::find(picked.begin(), picked.end(), spread) == picked.end()) picked.push_back(spread);
  }
  // The map yields entries by name, so sorting restores frame order.
  std::sort(picked.begin(), picked.end());
  return picked;
}

}  // namespace refhost::showcase
