// The checks on a scene's bytes before tinygltf parses them: nesting depth and integers past 32
// bits, counted outside strings, with extras and extensions left to the maker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interchange/interchange.hpp"
#include "interchange/scene_limits.hpp"

namespace tovik::interchange {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// `count` values in a comma-separated list: numbers, literals and strings in turn.
std::string values(std::size_t count) {
  static const char* const kinds[] = {"1", "true", "\"a\"", "null", "-2.5e3", "false"};
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += kinds[i % 6];
  }
  return text;
}

Report guarded(const std::string& text) {
  Report report;
  guardJsonText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), report);
  return report;
}

TEST(SceneLimits, JsonTextIsJudgedByDepthAndIntegerWidth) {
  const struct {
    std::string text;
    const char* code;  // null: passes
  } cases[] = {
      // The whole document is one level, so an extras value of depth - 1 brings it to depth.
      {R"({"extras": )" + nested(kMaxJsonDepth - 1) + "}", nullptr},
      {R"({"extras": )" + nested(kMaxJsonDepth) + "}", "json-depth"},
      // Brackets inside strings, escaped quotes among them, are text.
      {R"({"name": ")" + std::string(500, '[') + R"(\"[[[[", "x": 1})", nullptr},
      {R"({"name": "\\", "x": )" + nested(kMaxJsonDepth) + "}", "json-depth"},
      // Integers at and past the 32-bit bounds, in members glTF defines.
      {R"({"accessors": [{"count": 4294967295}]})", nullptr},
      {R"({"accessors": [{"count": 4294967296}]})", "integer-range"},
      {R"({"bufferViews": [{"byteOffset": 4294967296}]})", "integer-range"},
      {R"({"buffers": [{"byteLength": 99999999999999999999999}]})", "integer-range"},
      {R"({"scenes": [{"nodes": [0, -2147483648]}]})", nullptr},
      {R"({"scenes": [{"nodes": [0, -2147483649]}]})", "integer-range"},
      // A number with a fraction or exponent is no integer that tinygltf would cut.
      {R"({"accessors": [{"count": 5e12, "min": [-4294967296.5]}]})", nullptr},
      // Extras and extensions are the maker's, however wide; what follows them is checked.
      {R"({"extras": {"a": [{"b": 99999999999}]}, "extensions": {"X": {"n": -99999999999}}})",
       nullptr},
      {R"({"extras": {"a": 99999999999}, "asset": {"n": 99999999999}})", "integer-range"},
      {R"({"nodes": [{"extras": 1}, {"mesh": 4294967296}]})", "integer-range"},
      // Values are counted wherever they stand, extras too; the text of strings is not.
      {std::string("[") + values(kMaxJsonValues - 1) + "]", nullptr},
      {std::string("[") + values(kMaxJsonValues) + "]", "json-size"},
      {std::string(R"({"extras": [)") + values(kMaxJsonValues) + "]}", "json-size"},
      {std::string("[\"") + std::string(1 << 20, 'n') + "\", true, false, null]", nullptr},
  };
  for (const auto& item : cases) {
    const Report report = guarded(item.text);
    if (item.code == nullptr) {
      EXPECT_FALSE(report.refused()) << item.text.substr(0, 120);
    } else {
      EXPECT_TRUE(report.has(item.code)) << item.text.substr(0, 120);
      ASSERT_FALSE(report.findings.empty());
      EXPECT_EQ(report.findings.front().severity, Severity::error);
    }
  }
}

TEST(SceneLimits, MessagesGiveTheFigureAndTheMember) {
  const Report wide = guarded(R"({"accessors": [{"count": 4294967299}]})");
  ASSERT_EQ(wide.findings.size(), 1u);
  EXPECT_NE(wide.findings[0].message.find("\"count\""), std::string::npos);
  EXPECT_NE(wide.findings[0].message.find("4294967299"), std::string::npos);
  const Report deep = guarded(nested(4000));
  ASSERT_EQ(deep.findings.size(), 1u);
  EXPECT_NE(deep.findings[0].message.find(std::to_string(kMaxJsonDepth)), std::string::npos);
}

// Through the import, deep JSON is refused before tinygltf's parser recurses into it, in a text
// file and in a binary one's JSON chunk alike.
TEST(SceneLimits, DeepJsonIsRefusedBeforeItIsParsed) {
  const std::string json = R"({"asset": {"version": "2.0"}, "extras": )" + nested(100000) + "}";
  std::vector<uint8_t> text(json.begin(), json.end());
  EXPECT_TRUE(importBytes(text, {}).report.has("json-depth"));

  std::string padded = json;
  while (padded.size() % 4 != 0) padded += ' ';
  std::vector<uint8_t> binary = {'g', 'l', 'T', 'F', 2, 0, 0, 0};
  const auto word = [&](uint32_t value) {
    for (int i = 0; i < 4; ++i) binary.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  word(static_cast<uint32_t>(20 + padded.size()));
  word(static_cast<uint32_t>(padded.size()));
  word(0x4E4F534A);  // "JSON"
  binary.insert(binary.end(), padded.begin(), padded.end());
  EXPECT_TRUE(importBytes(binary, {}).report.has("json-depth"));
}

// What tinygltf would read as 3 is refused, where without the check the file imported.
TEST(SceneLimits, ACountPast32BitsIsRefusedNotCut) {
  const std::string json = R"({"asset": {"version": "2.0"}, "scene": 0,
    "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4294967299, "type": "VEC3"}],
    "bufferViews": [{"buffer": 0, "byteLength": 36}],
    "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]})";
  const ImportResult result = importBytes(std::vector<uint8_t>(json.begin(), json.end()), {});
  EXPECT_TRUE(result.report.has("integer-range"));
  EXPECT_TRUE(result.character.models.empty());
}

}  // namespace
}  // namespace tovik::interchange
