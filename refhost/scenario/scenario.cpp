/*
 * Turns the JSON text of a scenario into the plain model and stops at the first thing that does
 * not fit. Control runs from readScenario through scenarioFrom to playerScript and event, which
 * hand their members to small readers that check type and range and carry the member's path for
 * the message. A failed check travels as one exception type up to readScenario, so the readers
 * need no error returns. The frame count is read before players and events because their frames
 * are checked against it, and the players come before the events because an event may name only a
 * listed player.
 */
#include "refhost/scenario/scenario.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "refhost/game/players.hpp"

namespace refhost::scenario {

namespace {

using nlohmann::json;

// Every reading error is thrown as this, with the path of the member, and caught once in
// readScenario.
struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Callers rely on this not returning: after a check they go on to use the value without an else
// branch.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw ScenarioError(where + ": " + what);
}

// Names are compared exactly, case included. Only surplus members are refused here; a required
// member that is missing has to be tested by the caller.
void expectObject(const json& value, const std::string& where,
                  std::initializer_list<const char*> members) {
  if (!value.is_object()) fail(where, "expected an object");
  for (const auto& [name, member] : value.items()) {
    const bool known =
        std::any_of(members.begin(), members.end(), [&name](const char* m) { return name == m; });
    if (!known) fail(where, "unknown member \"" + name + "\"");
  }
}

// Both bounds are inclusive. The test looks at how the number was written, so 2.0 is refused
// although its value is whole.
int64_t integer(const json& value, const std::string& where, int64_t low, int64_t high) {
  if (!value.is_number_integer()) fail(where, "expected an integer");
  // The parser holds a non-negative integer as unsigned, and a plain cast could turn a huge one
  // negative. It is cut to the int64_t maximum first: 18446744073709551615 becomes
  // 9223372036854775807, which still fails the range check against the bounds used here.
  const int64_t number =
      value.is_number_unsigned()
          ? static_cast<int64_t>(std::min<uint64_t>(
                value.get<uint64_t>(), static_cast<uint64_t>(std::numeric_limits<int64_t>::max())))
          : value.get<int64_t>();
  if (number < low || number > high) {
    fail(where, "must lie in " + std::to_string(low) + " .. " + std::to_string(high));
  }
  return number;
}

// The maximum of T has to fit int64_t, as it does for uint8_t (0 .. 255) and uint16_t (0 ..
// 65535). With uint64_t it would become -1 and refuse every number.
template <typename T>
T unsignedField(const json& value, const std::string& where) {
  return static_cast<T>(integer(value, where, 0, std::numeric_limits<T>::max()));
}

// A 32-bit field given as a signed or an unsigned number; the bits are kept.
int32_t wordField(const json& value, const std::string& where) {
  // The step through uint32_t lets both spellings of a word meet: -1 and 4294967295 both give -1,
  // and 2147483648 gives -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(integer(
      value, where, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max())));
}

// Whole numbers are accepted too. The value is rounded to float precision, so 16777217 is stored
// as 16777216.
float floatField(const json& value, const std::string& where) {
  if (!value.is_number()) fail(where, "expected a number");
  return value.get<float>();
}

bool boolField(const json& value, const std::string& where) {
  if (!value.is_boolean()) fail(where, "expected true or false");
  return value.get<bool>();
}

// Returns its own argument, so the result lives only as long as the caller's value. Only the count
// is checked; the type of each item is left to the reader that follows.
const json& threeItems(const json& value, const std::string& where) {
  if (!value.is_array() || value.size() != 3) fail(where, "expected an array of three numbers");
  return value;
}

Triple triple(const json& value, const std::string& where) {
  const json& items = threeItems(value, where);
  Triple result{};
  for (std::size_t i = 0; i < 3; ++i) {
    result[i] = floatField(items[i], where + "[" + std::to_string(i) + "]");
  }
  return result;
}

AngleTriple angles(const json& value, const std::string& where) {
  const json& items = threeItems(value, where);
  AngleTriple result{};
  for (std::size_t i = 0; i < 3; ++i) {
    result[i] = wordField(items[i], where + "[" + std::to_string(i) + "]");
  }
  return result;
}

// With a frame count of 0 the range 1 .. 0 is empty, so such a scenario can hold neither keys nor
// events.
int frameField(const json& value, const std::string& where, int frames) {
  return static_cast<int>(integer(value, where, 1, frames));
}

// Order and repeats are kept, and an empty array is accepted. Whether the players exist in the
// scenario is checked later in scenarioFrom, which knows them.
std::vector<int> playerList(const json& value, const std::string& where) {
  if (!value.is_array()) fail(where, "expected an array of player indices");
  std::vector<int> indices;
  for (std::size_t i = 0; i < value.size(); ++i) {
    indices.push_back(static_cast<int>(
        integer(value[i], where + "[" + std::to_string(i) + "]", 0, kMaxPlayers - 1)));
  }
  return indices;
}

// The list of names and the tests below must be kept in step: a name that stands only in the list
// would be accepted and then dropped without a message. Members not given stay empty optionals,
// which is how a key leaves a field alone.
PlayerFields playerFields(const json& value, const std::string& where) {
  expectObject(value, where,
               {"action", "status", "byte6", "rotation", "position", "animation",
                "alternateAnimation", "animationMode", "animationFrame", "animate", "extraModels",
                "override", "limit", "compared", "alternativeDisplay", "alternatePosition"});
  PlayerFields fields;
  auto member = [&](const char* name) { return where + "." + name; };
  for (const auto& [name, item] : value.items()) {
    const std::string at = member(name.c_str());
    if (name == "action") fields.action = unsignedField<uint8_t>(item, at);
    if (name == "status") fields.status = unsignedField<uint16_t>(item, at);
    if (name == "byte6") fields.byte6 = unsignedField<uint8_t>(item, at);
    if (name == "rotation") fields.rotation = angles(item, at);
    if (name == "position") fields.position = triple(item, at);
    if (name == "animation") fields.animation = unsignedField<uint16_t>(item, at);
    if (name == "alternateAnimation") fields.alternateAnimation = unsignedField<uint16_t>(item, at);
    if (name == "animationMode") fields.animationMode = unsignedField<uint16_t>(item, at);
    if (name == "animationFrame") fields.animationFrame = floatField(item, at);
    if (name == "animate") fields.animate = boolField(item, at);
    if (name == "extraModels") fields.extraModels = unsignedField<uint16_t>(item, at);
    if (name == "override") fields.overrideBits = unsignedField<uint8_t>(item, at);
    if (name == "limit") fields.limit = floatField(item, at);
    if (name == "compared") fields.compared = floatField(item, at);
    if (name == "alternativeDisplay") fields.alternativeDisplay = wordField(item, at);
    if (name == "alternatePosition") fields.alternatePosition = triple(item, at);
  }
  return fields;
}

// A part left out is zero, not the step in force before. A step that gives only a rotation
// therefore carries a position step of 0, 0, 0, and an empty object carries zero for both.
PlayerSteps playerSteps(const json& value, const std::string& where) {
  expectObject(value, where, {"rotation", "position"});
  PlayerSteps steps;
  if (value.contains("rotation")) steps.rotation = angles(value["rotation"], where + ".rotation");
  if (value.contains("position")) steps.position = triple(value["position"], where + ".position");
  return steps;
}

PlayerScript playerScript(const json& value, const std::string& where, int frames) {
  expectObject(value, where, {"index", "keys"});
  if (!value.contains("index")) fail(where, "missing member \"index\"");
  PlayerScript script;
  script.index = static_cast<int>(integer(value["index"], where + ".index", 0, kMaxPlayers - 1));
  if (value.contains("keys")) {
    const json& keys = value["keys"];
    if (!keys.is_array()) fail(where + ".keys", "expected an array");
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string at = where + ".keys[" + std::to_string(i) + "]";
      expectObject(keys[i], at, {"frame", "set", "step"});
      if (!keys[i].contains("frame")) fail(at, "missing member \"frame\"");
      PlayerKey key;
      key.frame = frameField(keys[i]["frame"], at + ".frame", frames);
      if (keys[i].contains("set")) key.set = playerFields(keys[i]["set"], at + ".set");
      if (keys[i].contains("step")) key.step = playerSteps(keys[i]["step"], at + ".step");
      script.keys.push_back(key);
    }
    // The file may give keys in any order. The sort is stable, so keys of one frame keep their
    // file order: frames 5, 2, 5 become 2, then the first 5, then the second 5.
    std::stable_sort(script.keys.begin(), script.keys.end(),
                     [](const PlayerKey& a, const PlayerKey& b) { return a.frame < b.frame; });
  }
  return script;
}

// Reads one entry on its own; the players it names are checked by the caller. As in playerFields,
// a member must appear both in the list and among the tests.
Event event(const json& value, const std::string& where, int frames) {
  expectObject(
      value, where,
      {"frame", "metalFlag", "frameHeld", "watchedValue", "altDrawSwitch", "drawModeSelect",
       "showAll", "hide", "setUp", "deleteDriver", "createDriver", "afterImages"});
  if (!value.contains("frame")) fail(where, "missing member \"frame\"");
  Event result;
  for (const auto& [name, item] : value.items()) {
    const std::string at = where + "." + name;
    if (name == "frame") result.frame = frameField(item, at, frames);
    if (name == "metalFlag") result.metalFlag = unsignedField<uint8_t>(item, at);
    if (name == "frameHeld") result.frameHeld = boolField(item, at);
    if (name == "watchedValue") result.watchedValue = wordField(item, at);
    if (name == "altDrawSwitch") result.altDrawSwitch = wordField(item, at);
    if (name == "drawModeSelect") result.drawModeSelect = unsignedField<uint8_t>(item, at);
    if (name == "showAll") result.showAll = boolField(item, at);
    if (name == "hide") {
      if (!item.is_array()) fail(at, "expected an array of boxes");
      for (std::size_t i = 0; i < item.size(); ++i) {
        // The path grows with each level, so a bad number is reported as, for example,
        // events[2].hide[0].min[1].
        const std::string box = at + "[" + std::to_string(i) + "]";
        expectObject(item[i], box, {"min", "max"});
        if (!item[i].contains("min") || !item[i].contains("max")) {
          fail(box, "a box needs \"min\" and \"max\"");
        }
        result.hide.push_back(
            HiddenBox{triple(item[i]["min"], box + ".min"), triple(item[i]["max"], box + ".max")});
      }
    }
    if (name == "setUp") result.setUp = playerList(item, at);
    if (name == "deleteDriver") result.deleteDriver = playerList(item, at);
    if (name == "createDriver") result.createDriver = playerList(item, at);
    if (name == "afterImages") {
      // A single count may stand without an array: 3 is read as [3]. Its path then still ends in
      // [0].
      const json counts = item.is_array() ? item : json::array({item});
      for (std::size_t i = 0; i < counts.size(); ++i) {
        result.afterImages.push_back(wordField(counts[i], at + "[" + std::to_string(i) + "]"));
      }
    }
  }
  return result;
}

// Builds the whole model before anything reaches the caller. Events stay in file order and are not
// sorted by frame here.
Scenario scenarioFrom(const json& document) {
  expectObject(document, "scenario", {"description", "frames", "metalFlag", "players", "events"});
  if (!document.contains("frames")) fail("scenario", "missing member \"frames\"");
  Scenario scenario;
  scenario.frames = static_cast<int>(integer(document["frames"], "frames", 0, 1000000));
  // The description is checked for its type but not kept in the model.
  if (document.contains("description") && !document["description"].is_string()) {
    fail("description", "expected a string");
  }
  if (document.contains("metalFlag")) {
    scenario.metalFlag = unsignedField<uint8_t>(document["metalFlag"], "metalFlag");
  }
  std::set<int> indices;
  if (document.contains("players")) {
    const json& players = document["players"];
    if (!players.is_array()) fail("players", "expected an array");
    for (std::size_t i = 0; i < players.size(); ++i) {
      const std::string at = "players[" + std::to_string(i) + "]";
      scenario.players.push_back(playerScript(players[i], at, scenario.frames));
      // insert reports false in second when the index is already in the set, which is how a
      // repeated player is found. The same set serves the events below.
      if (!indices.insert(scenario.players.back().index).second) {
        fail(at + ".index",
             "player " + std::to_string(scenario.players.back().index) + " is given twice");
      }
    }
  }
  if (document.contains("events")) {
    const json& events = document["events"];
    if (!events.is_array()) fail("events", "expected an array");
    for (std::size_t i = 0; i < events.size(); ++i) {
      const std::string at = "events[" + std::to_string(i) + "]";
      Event read = event(events[i], at, scenario.frames);
      // Without this check an event could ask for a routine of a player that was never added. It
      // needs the complete set of indices, so it cannot move above the players' loop.
      for (const std::vector<int>* list : {&read.setUp, &read.deleteDriver, &read.createDriver}) {
        for (int index : *list) {
          if (indices.count(index) == 0) {
            fail(at, "names player " + std::to_string(index) + ", which the scenario lacks");
          }
        }
      }
      scenario.events.push_back(std::move(read));
    }
  }
  return scenario;
}

// The line and column of the byte at `position` (counted from 1, as the parser counts).
void locate(const std::string& text, std::size_t position, ScenarioProblem& problem) {
  const std::size_t end = std::min(position == 0 ? 0 : position - 1, text.size());
  problem.line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++problem.line;
      lineStart = i + 1;
    }
  }
  problem.column = end - lineStart + 1;
}

// The parser's own words without its "[json.exception...] parse error at ...: " lead.
std::string syntaxMessage(const json::parse_error& error) {
  const std::string what = error.what();
  // The search begins at the closing bracket, so a colon inside the brackets cannot match. When
  // either mark is missing, find yields npos and the whole text is returned.
  const std::size_t lead = what.find(": ", what.find(']'));
  return lead == std::string::npos ? what : what.substr(lead + 2);
}

}  // namespace

// The problem is cleared first, so nothing of an earlier read remains. The scenario is assigned
// only once scenarioFrom has returned, so a refused file leaves the caller's object as it was.
bool readScenario(std::istream& in, Scenario& scenario, ScenarioProblem& problem) {
  problem = ScenarioProblem{};
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error& error) {
    problem.message = syntaxMessage(error);
    locate(text, error.byte, problem);
    return false;
  }
  try {
    scenario = scenarioFrom(document);
  } catch (const ScenarioError& error) {
    problem.message = error.what();
    return false;
  }
  return true;
}

}  // namespace refhost::scenario
