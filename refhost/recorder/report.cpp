/*
 * Formats start-up results, patch sites, players and frame records as text on a stream the caller
 * supplies. The load and frame functions work only from the record they are given, while the patch
 * site and player functions ask for the host's state when called, so their output depends on when
 * they run.
 */
#include "refhost/recorder/report.hpp"

#include <cstdio>

#include "refhost/routines/image.hpp"
#include "refhost/game/players.hpp"

namespace refhost {

namespace {

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// Prints the low 32 bits; prefix, eight digits and end zero take 11 of the 16 bytes.
std::string hex(uintptr_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// `length` must not exceed 5, as the index is unchecked. Bytes D1 E0 with length 2 give "D1 E0".
std::string bytesText(const std::array<uint8_t, 5>& bytes, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += byte;
  }
  return text;
}

}  // namespace

void printLoadReport(std::ostream& out, const std::string& path, const LoadReport& report) {
  out << "plug-in " << path << "\n";
  out << "  loaded: " << yesNo(report.loaded);
  if (!report.loaded) {
    out << " (" << report.error << ")\n";
    return;
  }
  out << " at " << hex(report.range.base) << "\n";
  out << "  exports: Init " << yesNo(report.initFound) << ", OKRXModInfo "
      << yesNo(report.modInfoFound) << "\n";
  if (report.modInfoFound) {
    out << "  interface version: " << report.version
        << (report.versionAccepted ? " (accepted)" : " (refused)") << "\n";
  }
  out << "  Init called and returned: " << yesNo(report.initCalled) << "\n";
}

// The tests follow the order of start-up, so the earliest failed stage is the one named. The last
// branch is reached by elimination and takes a refused version for granted.
void printLoadFailure(std::ostream& err, const std::string& path, const LoadReport& report) {
  std::string why;
  if (!report.loaded) {
    why = "cannot load the library: " + report.error;
  } else if (!report.initFound || !report.modInfoFound) {
    why = "the library does not export Init and OKRXModInfo, so it is no plug-in";
  } else {
    why = "the library's interface version " + std::to_string(report.version) +
          " is not the one the loader accepts, so Init was not called";
  }
  err << path << ": error: " << why << "\n";
}

void printPatchSites(std::ostream& out) {
  out << "patch sites:\n";
  for (const PatchSiteState& state : inspectPatchSites()) {
    out << "  " << state.site.number << " at " << hex(state.site.address) << ": "
        << (state.changed ? "plug-in" : "host") << " bytes "
        << bytesText(state.current, state.site.length);
    // Only a 5-byte site has room for a jump opcode and its 32-bit offset; shorter sites show
    // their bytes alone.
    if (state.changed && state.jumpTarget != 0 && state.site.length == 5) {
      out << " (jump to " << hex(state.jumpTarget) << ")";
    }
    out << "\n";
  }
}

void printPlayers(std::ostream& out) {
  for (int index = 0; index < kMaxPlayers; ++index) {
    const Player* player = players().find(index);
    if (player == nullptr) {
      continue;
    }
    // The table pointer is compared and printed but not followed; the player's character record
    // must exist.
    const auto table = reinterpret_cast<uintptr_t>(player->character->animationTable);
    out << "player " << index << ": animation table " << hex(table)
        << (table == kHostAnimationTableAddress ? " (the host's own)" : "") << "\n";
  }
}

void printFrame(std::ostream& out, const FrameRecord& frame) {
  out << "frame " << frame.number << ": " << frame.draws.size() << " draws";
  const DrawSource sources[] = {DrawSource::chunkModel, DrawSource::nodeTree,
                                DrawSource::alternateCharacter, DrawSource::hostPlayerDisplay};
  // The first source with draws opens the bracket and later ones add a comma: "4 draws (chunk
  // model 3, host display 1)".
  const char* separator = " (";
  for (DrawSource source : sources) {
    if (const std::size_t count = frame.drawCount(source); count != 0) {
      out << separator << drawSourceName(source) << " " << count;
      separator = ", ";
    }
  }
  // The closing bracket depends on the draw list, not on what the loop printed, so a new
  // DrawSource must also join the array above.
  out << (frame.draws.empty() ? "" : ")") << ", probes " << frame.probes.probe2 << " "
      << frame.probes.probe5 << " " << frame.probes.probe6 << ", matrix stack "
      << frame.matrixStackDepth << "\n";
}

}  // namespace refhost
