// Reading scenario files: what a scenario says, and why a file is refused.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "refhost/scenario/scenario.hpp"

namespace refhost::scenario {
namespace {

// These tests feed JSON text to readScenario through a string stream and check either the Scenario
// it fills or the ScenarioProblem it reports. The helper here serves the first two tests, which
// cover well-formed JSON: one accepted text checked member by member, then a table of texts
// refused for their content. Such refusals are located by a member path inside the message. The
// last test calls readScenario directly, because a syntax error is located by line and column
// instead, which the helper would count as a failure.
bool read(const std::string& text, Scenario& scenario, std::string& error) {
  std::istringstream in(text);
  ScenarioProblem problem;
  const bool read = readScenario(in, scenario, problem);
  error = problem.message;
  // Checked on success too, so an accepted file must also leave the line at 0. EXPECT records the
  // failure and still lets the caller see the result.
  EXPECT_EQ(problem.line, 0u) << "a problem of a member has no position: " << problem.message;
  return read;
}

TEST(ScenarioFile, KeysEventsAndWordsAreReadAsWritten) {
  // The key for frame 9 stands before the one for frame 2 so that sorting shows. The angle
  // 4294934528 is 2^32 - 32768, so its 32 bits read as signed give -32768.
  const std::string text = R"({
    "description": "every kind of member",
    "frames": 20, "metalFlag": 1,
    "players": [{"index": 3, "keys": [
      {"frame": 9, "set": {"animation": 134}},
      {"frame": 2, "set": {"action": 2, "rotation": [4294934528, -1, 65536], "limit": 0.5,
                           "animate": false, "override": 17},
       "step": {"position": [0.25, 0, -1]}}]}],
    "events": [{"frame": 4, "afterImages": 3, "setUp": [3]},
               {"frame": 5, "afterImages": [0, 2], "hide": [{"min": [1, 2, 3], "max": [4, 5, 6]}]}]
  })";
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(read(text, scenario, error)) << error;
  EXPECT_EQ(scenario.frames, 20);
  EXPECT_EQ(scenario.metalFlag, 1);
  ASSERT_EQ(scenario.players.size(), 1u);
  const PlayerScript& player = scenario.players[0];
  EXPECT_EQ(player.index, 3);
  ASSERT_EQ(player.keys.size(), 2u);
  // Keys run in frame order whatever the file's order.
  EXPECT_EQ(player.keys[0].frame, 2);
  EXPECT_EQ(player.keys[1].frame, 9);
  // After sorting, this is the key written second in the file.
  const PlayerFields& set = player.keys[0].set;
  EXPECT_EQ(set.action, 2);
  // Angles keep all 32 bits, given signed or unsigned.
  EXPECT_EQ(set.rotation, (AngleTriple{-32768, -1, 65536}));
  EXPECT_EQ(set.limit, 0.5f);
  EXPECT_EQ(set.animate, false);
  EXPECT_EQ(set.overrideBits, 17);
  // The same key gives a position under "step", which must not leak into "set".
  EXPECT_FALSE(set.position.has_value());
  ASSERT_TRUE(player.keys[0].step.has_value());
  EXPECT_EQ(player.keys[0].step->position, (Triple{0.25f, 0.0f, -1.0f}));
  // A member left out of a step reads as zero, while one left out of "set" stays empty.
  EXPECT_EQ(player.keys[0].step->rotation, (AngleTriple{0, 0, 0}));
  EXPECT_FALSE(player.keys[1].step.has_value());
  EXPECT_EQ(player.keys[1].set.animation, 134);

  ASSERT_EQ(scenario.events.size(), 2u);
  // A bare number is read as a list of one; the second event gives a list outright.
  EXPECT_EQ(scenario.events[0].afterImages, std::vector<int32_t>{3});
  EXPECT_EQ(scenario.events[0].setUp, std::vector<int>{3});
  EXPECT_EQ(scenario.events[1].afterImages, (std::vector<int32_t>{0, 2}));
  ASSERT_EQ(scenario.events[1].hide.size(), 1u);
  EXPECT_EQ(scenario.events[1].hide[0].maximum, (Triple{4, 5, 6}));
}

TEST(ScenarioFile, RefusesWhatItCannotRunAndSaysWhere) {
  // Each message starts with the path of the faulty member, or of the object that holds it. Ranges
  // can depend on other members: with 5 frames, a key at frame 6 is refused.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"players": []})", "scenario: missing member \"frames\""},
      {R"({"frames": 5, "player": []})", "scenario: unknown member \"player\""},
      {R"({"frames": 5, "players": [{"index": 8}]})", "players[0].index: must lie in 0 .. 7"},
      {R"({"frames": 5, "players": [{"index": 1}, {"index": 1}]})",
       "players[1].index: player 1 is given twice"},
      {R"({"frames": 5, "players": [{"index": 0, "keys": [{"frame": 6}]}]})",
       "players[0].keys[0].frame: must lie in 1 .. 5"},
      {R"({"frames": 5, "players": [{"index": 0, "keys": [{"frame": 1, "set": {"rotation": [0, 1]}}]}]})",
       "players[0].keys[0].set.rotation: expected an array of three numbers"},
      {R"({"frames": 5, "players": [{"index": 0, "keys": [{"frame": 1, "set": {"animation": 65536}}]}]})",
       "players[0].keys[0].set.animation: must lie in 0 .. 65535"},
      {R"({"frames": 5, "players": [{"index": 0, "keys": [{"frame": 1, "set": {"spin": 1}}]}]})",
       "players[0].keys[0].set: unknown member \"spin\""},
      {R"({"frames": 5, "events": [{"frame": 2, "setUp": [3]}]})",
       "events[0]: names player 3, which the scenario lacks"},
      {R"({"frames": 5, "events": [{"metalFlag": 1}]})", "events[0]: missing member \"frame\""},
      {R"({"frames": 5, "events": [{"frame": 1, "frameHeld": 1}]})",
       "events[0].frameHeld: expected true or false"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so nothing left by an earlier one can satisfy the checks.
    Scenario scenario;
    std::string error;
    EXPECT_FALSE(read(c.text, scenario, error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
}

// A syntax error is placed at the last character the parser read (the end of the offending
// token), counting lines from 1 and bytes within the line from 1, whatever the line ends are.
TEST(ScenarioFile, SyntaxErrorsGiveTheirLineAndColumn) {
  // In the second case the stray brace is the 14th byte. In the fourth, 0 is a complete number, so
  // the x at byte 14 is the error. Input that ends early is placed one past its last byte: 12
  // bytes give column 13, and empty text gives 1.
  const struct {
    const char* text;
    std::size_t line;
    std::size_t column;
    const char* words;  // part of the parser's message
  } cases[] = {
      {"frames: 3", 1, 2, "invalid literal"},
      {"{\"frames\": 3,}", 1, 14, "syntax error"},
      {"{\n  \"frames\": 3\n  \"players\": []\n}", 3, 11, "expected '}'"},
      {"{\r\n\"frames\": 3,\r\n\"players\": [\r\n  {\"index\": 0x1}]}", 4, 14, "syntax error"},
      {"{\"frames\": 3", 1, 13, "unexpected end of input"},
      {"", 1, 1, "unexpected end of input"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    Scenario scenario;
    ScenarioProblem problem;
    EXPECT_FALSE(readScenario(in, scenario, problem)) << c.text;
    EXPECT_EQ(problem.line, c.line) << c.text;
    EXPECT_EQ(problem.column, c.column) << c.text;
    EXPECT_NE(problem.message.find(c.words), std::string::npos) << problem.message;
    // The JSON library puts its exception name in front of its own messages; that prefix must not
    // reach the user.
    EXPECT_EQ(problem.message.find("json.exception"), std::string::npos) << problem.message;
  }
}

}  // namespace
}  // namespace refhost::scenario
