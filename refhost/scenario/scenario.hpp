// A scenario: what the reference host does to its players and host variables, frame by frame,
// read from a JSON file (format in docs/scenarios.md). The model is plain data; runner.hpp runs
// it against a loaded plug-in.
//
// Frames are numbered as the recorder numbers them: 1 is the first frame that runs; the players
// are set up before it, in the frame the recorder calls 0. Everything a scenario names for frame
// f is applied before frame f runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace refhost::scenario {

using Triple = std::array<float, 3>;
using AngleTriple = std::array<int32_t, 3>;  // binary angles, all 32 bits kept

// Fields of a player's records that a key sets; absent ones are left as they are.
struct PlayerFields {
  std::optional<uint8_t> action;               // EntityRecord offset 0
  std::optional<uint16_t> status;              // offset 4
  std::optional<uint8_t> byte6;                // offset 6
  std::optional<AngleTriple> rotation;         // offsets 20, 24, 28
  std::optional<Triple> position;              // offset 32
  std::optional<uint16_t> animation;           // CharacterRecord offset 292
  std::optional<uint16_t> alternateAnimation;  // 294
  std::optional<uint16_t> animationMode;       // 288
  std::optional<float> animationFrame;         // 304
  std::optional<bool> animate;                 // whether the host advances the frame
  std::optional<uint16_t> extraModels;         // 4
  std::optional<uint8_t> overrideBits;         // 126
  std::optional<float> limit;                  // 56
  std::optional<float> compared;               // 196
  std::optional<int32_t> alternativeDisplay;   // DisplayStateRecord offset 64
  std::optional<Triple> alternatePosition;     // AlternatePositionRecord offset 8
};

// Per-frame changes that last from the frame after their key until a later key replaces them.
struct PlayerSteps {
  AngleTriple rotation{};
  Triple position{};
};

struct PlayerKey {
  int frame = 1;
  PlayerFields set;
  std::optional<PlayerSteps> step;  // absent: the steps in force stay
};

struct PlayerScript {
  int index = 0;
  std::vector<PlayerKey> keys;  // in ascending frame order
};

struct HiddenBox {
  Triple minimum{};
  Triple maximum{};
};

// One entry of the event list. Its parts are applied in the order of the members below.
struct Event {
  int frame = 1;
  std::optional<uint8_t> metalFlag;
  std::optional<bool> frameHeld;
  std::optional<int32_t> watchedValue;
  std::optional<int32_t> altDrawSwitch;
  std::optional<uint8_t> drawModeSelect;
  bool showAll = false;  // forget every hidden box
  std::vector<HiddenBox> hide;
  std::vector<int> setUp;            // players whose set-up routine runs again
  std::vector<int> deleteDriver;     // players whose jiggle driver object is deleted
  std::vector<int> createDriver;     // players that get a new jiggle driver object
  std::vector<int32_t> afterImages;  // a spawner started with each count
};

struct Scenario {
  int frames = 0;
  uint8_t metalFlag = 0;  // before the players are set up
  std::vector<PlayerScript> players;
  std::vector<Event> events;  // in file order; applied by frame, file order within a frame
};

// Why a scenario was refused. A JSON syntax error has the line and column (both from 1, the
// column counted in bytes) of the last character the parser read, the end of the offending
// token; every other problem has a message that names the offending member, and line 0.
struct ScenarioProblem {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
};

// Reads a scenario. False, with the problem, when the text is not JSON, a member is unknown,
// misspelt or of the wrong type, a number is out of its field's range, a frame lies outside
// 1..frames, a player index is outside 0..7 or given twice, or an event names a player the
// scenario does not have.
bool readScenario(std::istream& in, Scenario& scenario, ScenarioProblem& problem);

}  // namespace refhost::scenario
