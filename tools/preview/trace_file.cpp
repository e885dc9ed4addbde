/*
 * Loads a trace into memory and lets it through only once its shape has been checked, so that
 * later code can index it without asking first. readTrace takes its stages in order: the bytes of
 * the file, the parse, the members that mark a trace, then the walk by TraceShape; the first that
 * fails fills `error` and ends the call. frameIndex and frameRange rely on that walk and read
 * frame numbers with no check of their own.
 */
#include "tools/preview/trace_file.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "os/paths.hpp"

namespace refhost::preview {

using nlohmann::json;

namespace {

// The members the pictures read, checked once so that drawing can take them as given. A
// failed check names the member: "frames[3].draws[2].matrix: ...".
class TraceShape {
 public:
  std::string problem;

  // "frames" must already be known to be an array, which readTrace tests first. The other look-ups
  // stand behind a `contains`, in the same condition or an earlier one; keep that order, as a
  // const look-up cannot add what is missing.
  bool check(const json& trace) {
    if (!trace.contains("models") || !trace["models"].is_object()) {
      return fail("models", "must be an object");
    }
    for (const auto& [id, model] : trace["models"].items()) {
      const std::string at = "models." + id;
      if (!model.is_object() || !points(model, "vertices", at) || !points(model, "normals", at)) {
        // An empty problem means the model was no object, as `points` never ran. Otherwise
        // `points` has left its message, which goes behind the model's own path: "models.a:
        // models.a.vertices: must be a list of [x, y, z]".
        return fail(at, problem.empty() ? "must be an object" : problem);
      }
      if (model.contains("uvs") && !model["uvs"].is_null()) {
        if (!model["uvs"].is_array()) return fail(at + ".uvs", "must be a list of [u, v] or null");
        for (const json& uv : model["uvs"]) {
          if (!numbers(uv, 2)) return fail(at + ".uvs", "must be a list of [u, v] or null");
        }
      }
    }
    const json& frames = trace["frames"];
    for (std::size_t f = 0; f < frames.size(); ++f) {
      const std::string at = "frames[" + std::to_string(f) + "]";
      const json& frame = frames[f];
      if (!frame.is_object()) return fail(at, "must be an object");
      if (!frame.contains("frame") || !frame["frame"].is_number_integer()) {
        return fail(at + ".frame", "must be a whole number");
      }
      for (const char* list : {"draws", "players", "afterImages"}) {
        if (!frame.contains(list) || !frame[list].is_array()) {
          return fail(at + "." + list, "must be a list");
        }
      }
      for (std::size_t d = 0; d < frame["draws"].size(); ++d) {
        if (!draw(frame["draws"][d], at + ".draws[" + std::to_string(d) + "]")) return false;
      }
      for (std::size_t p = 0; p < frame["players"].size(); ++p) {
        if (!player(frame["players"][p], at + ".players[" + std::to_string(p) + "]")) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  bool fail(const std::string& at, const std::string& what) {
    problem = at + ": " + what;
    return false;
  }
  // The length must match exactly, so a list of four fails where three are wanted; whole and
  // fractional numbers both pass.
  static bool numbers(const json& value, std::size_t count) {
    if (!value.is_array() || value.size() != count) return false;
    for (const json& n : value) {
      if (!n.is_number()) return false;
    }
    return true;
  }
  bool points(const json& owner, const char* name, const std::string& at) {
    if (!owner.contains(name) || !owner[name].is_array()) {
      return fail(at + "." + name, "must be a list of [x, y, z]");
    }
    for (const json& p : owner[name]) {
      if (!numbers(p, 3)) return fail(at + "." + name, "must be a list of [x, y, z]");
    }
    return true;
  }
  bool draw(const json& d, const std::string& at) {
    if (!d.is_object()) return fail(at, "must be an object");
    if (!d.contains("object") || !d["object"].is_string())
      return fail(at + ".object", "must be a string");
    if (!d.contains("pass") || !d["pass"].is_string())
      return fail(at + ".pass", "must be a string");
    if (!d.contains("model") || !(d["model"].is_string() || d["model"].is_null())) {
      return fail(at + ".model", "must be a string or null");
    }
    if (!d.contains("matrix") || !numbers(d["matrix"], 16)) {
      return fail(at + ".matrix", "must be 16 numbers");
    }
    if (d.contains("constantMaterial") && !d["constantMaterial"].is_null() &&
        !numbers(d["constantMaterial"], 4)) {
      return fail(at + ".constantMaterial", "must be [a, r, g, b] or null");
    }
    // Either both or neither: after this, testing for vertices alone is enough to know that
    // normals are there too.
    if (d.contains("vertices") != d.contains("normals")) {
      return fail(at, "vertices and normals come together");
    }
    return !d.contains("vertices") || (points(d, "vertices", at) && points(d, "normals", at));
  }
  bool player(const json& p, const std::string& at) {
    if (!p.is_object()) return fail(at, "must be an object");
    for (const char* whole : {"index", "animation"}) {
      if (!p.contains(whole) || !p[whole].is_number_integer()) {
        return fail(at + "." + whole, "must be a whole number");
      }
    }
    for (const char* vector : {"position", "rotation"}) {
      if (!p.contains(vector) || !numbers(p[vector], 3)) {
        return fail(at + "." + vector, "must be three numbers");
      }
    }
    if (!p.contains("lean") || !p["lean"].is_object() || !p["lean"].contains("visible") ||
        !(p["lean"]["visible"].is_number() || p["lean"]["visible"].is_null())) {
      return fail(at + ".lean.visible", "must be a number or null");
    }
    if (!p.contains("jiggle") ||
        !(p["jiggle"].is_null() || (p["jiggle"].is_object() && p["jiggle"].contains("speed") &&
                                    p["jiggle"]["speed"].is_number()))) {
      return fail(at + ".jiggle", "must be null or hold a speed");
    }
    if (!p.contains("animationTable")) return fail(at + ".animationTable", "is missing");
    return true;
  }
};

}  // namespace

std::optional<json> readTrace(const std::string& path, std::string& error) {
  std::ifstream in(tovik::os::pathOf(path), std::ios::binary);
  if (!in) {
    error = path + ": error: cannot be read";
    return std::nullopt;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  try {
    json trace = json::parse(text);
    // The tests stop at the first that fails. `trace` is not const here, so looking up "format"
    // ahead of `contains` would insert a null member into an object without one.
    if (!trace.is_object() || !trace.contains("format") ||
        trace["format"] != "tovik-refhost-trace" || !trace.contains("frames") ||
        !trace["frames"].is_array()) {
      error = path + ":1: error: not a trace of the reference host (no \"format\": " +
              "\"tovik-refhost-trace\" with \"frames\")";
      return std::nullopt;
    }
    TraceShape shape;
    if (!shape.check(trace)) {
      error = path + ":1: error: " + shape.problem;
      return std::nullopt;
    }
    return trace;
  } catch (const json::parse_error& failure) {
    // The byte the parser stopped at, as a line and a column.
    const std::size_t at = std::min(text.size(), failure.byte == 0 ? 0 : failure.byte - 1);
    // The parser counts bytes from 1, so `at` is the byte's index, kept within the text. For "{",
    // a line break and " x" with byte 4, `at` is 3; one line break lies before it, so the line is
    // 2.
    const auto line =
        1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    // The search starts one before `at`, so that a line break which is itself the failing byte
    // does not start its own line. In the same example the break is at index 1 and the column is 3
    // - 1 = 2, counted in bytes; on the first line it is at + 1.
    const std::size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t column = lineStart == std::string::npos || at == 0 ? at + 1 : at - lineStart;
    error = path + ":" + std::to_string(line) + ": error: not a JSON document at column " +
            std::to_string(column);
    return std::nullopt;
  }
}

// Goes through the frames in order and takes the first match, as a number is not a position: in a
// trace numbered 10, 11, 12 the number 11 gives position 1.
std::optional<std::size_t> frameIndex(const json& trace, int number) {
  const json& frames = trace["frames"];
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i]["frame"] == number) return i;
  }
  return std::nullopt;
}

// Takes the first and last frame in list order and does not search for the smallest and largest
// number. The empty test comes first because front and back need an element.
std::string frameRange(const json& trace) {
  const json& frames = trace["frames"];
  if (frames.empty()) return "no frames";
  return "frames " + std::to_string(frames.front()["frame"].get<int>()) + " to " +
         std::to_string(frames.back()["frame"].get<int>());
}

}  // namespace refhost::preview
