/*
 * Serves tinygltf the files a scene names and holds them to the scene's folder and to one shared
 * byte budget. The loader asks exists(), which judges the URI, and then read(), which adds the
 * size of each file to used_. Refusals from these callbacks, readImages and readNamedTextures
 * gather in refusals_ until takeRefusals moves them into a Report, while checkImages writes to its
 * Report directly. Since read() does not judge where a path leads, checkImages has to pass before
 * readImages runs; readNamedTextures judges its own URIs.
 */
#include "interchange/scene_files.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <system_error>

#include "interchange/regular_file.hpp"
#include "os/paths.hpp"

namespace tovik::interchange {
namespace {

// Percent-decoding as tinygltf applies it to buffer URIs (it leaves image URIs as written).
std::string decoded(const std::string& uri) {
  std::string text;
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // A percent sign without two hex digits after it is kept as written: "%41" becomes "A", but
    // "%4" and "%zz" stay. The text is decoded once only, so "%2541" gives "%41".
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      text.push_back(static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2])));
      i += 2;
    } else {
      text.push_back(uri[i]);
    }
  }
  return text;
}

// Control bytes and quotes of a URI escaped, so a message quotes it on one line.
std::string quotedUri(const std::string& uri) {
  std::string text = "\"";
  for (char c : uri) {
    // Made unsigned first, because a plain char may be negative and bytes of UTF-8 text from 0x80
    // up would then count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '"') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      text += escape;
    } else {
      text.push_back(c);
    }
  }
  return text + "\"";
}

bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto a = outer.begin();
  auto b = inner.begin();
  for (; a != outer.end(); ++a, ++b) {
    if (a->empty()) continue;  // a trailing separator
    if (b == inner.end() || *a != *b) return false;
  }
  return true;
}

}  // namespace

// Judges the URI by its text alone and returns the reason it leads outside, or an empty string
// when it does not. Both slashes count as separators on every platform, so a scene gets the same
// verdict everywhere.
std::string outsideByText(const std::string& uri) {
  if (uri.empty()) return "";
  if (uri.front() == '/' || uri.front() == '\\') return "it is an absolute path";
  if (uri.find(':') != std::string::npos) {
    return "it holds a colon (a drive letter, a scheme or a stream name)";
  }
  // Depth counts the folders below the scene's own and may never go negative, even if a later part
  // would climb back in. "a/../b" goes 1, 0, 1 and passes; "a/../../b" goes 1, 0, -1 and is
  // refused.
  long depth = 0;
  std::size_t start = 0;
  while (start <= uri.size()) {
    std::size_t end = uri.find_first_of("/\\", start);
    if (end == std::string::npos) end = uri.size();
    const std::string part = uri.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return "it climbs above the scene's folder";
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return "";
}

// `used` starts the running total, so bytes the caller has already counted reduce what read() may
// still take.
SceneFiles::SceneFiles(std::string folder, bool allowOutside, uint64_t used)
    : folder_(std::move(folder)), allowOutside_(allowOutside), used_(used) {}

// The callbacks carry a plain pointer to this object, so it must outlive the loader's use of them
// and stay at the same address. Paths are handed back unexpanded, so that uriOf still finds the
// folder prefix in them.
tinygltf::FsCallbacks SceneFiles::callbacks() {
  tinygltf::FsCallbacks callbacks{};
  callbacks.ExpandFilePath = [](const std::string& path, void*) { return path; };
  callbacks.FileExists = exists;
  callbacks.ReadWholeFile = read;
  callbacks.WriteWholeFile = [](std::string* error, const std::string&,
                                const std::vector<unsigned char>&, void*) {
    if (error) *error += "nothing is written while loading\n";
    return false;
  };
  callbacks.user_data = this;
  return callbacks;
}

// Recovers the URI by cutting the folder off the path that the loader joined. The slash belongs to
// the prefix: with folder "a/b", "a/b/t.bin" gives "t.bin", but "a/bc/t.bin" does not match.
// folder_ must not be empty, because back() needs a character.
bool SceneFiles::uriOf(const std::string& path, std::string& uri) const {
  const std::string prefix = folder_.back() == '/' ? folder_ : folder_ + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  uri = path.substr(prefix.size());
  return true;
}

std::string SceneFiles::outside(const std::string& uri) const {
  if (allowOutside_) return "";
  std::string why = outsideByText(uri);
  if (!why.empty()) return why;
  // Inside by its text: a symbolic link on the way may still lead out.
  std::error_code error;
  const std::filesystem::path root = std::filesystem::weakly_canonical(os::pathOf(folder_), error);
  if (error) return "";
  // weakly_canonical follows the links in the part of the path that exists and accepts a missing
  // rest, so a file that is merely absent is not called outside.
  const std::filesystem::path target =
      std::filesystem::weakly_canonical(os::pathOf(folder_) / os::pathOf(uri), error);
  if (error || !within(target, root)) return "it leads outside the folder by a symbolic link";
  return "";
}

bool SceneFiles::exists(const std::string& path, void* self) {
  auto& files = *static_cast<SceneFiles*>(self);
  std::string uri;
  // The working folder, which tinygltf tries after the scene's own, is never looked in.
  if (!files.uriOf(path, uri)) return false;
  const std::string why = files.outside(uri);
  if (!why.empty()) {
    files.refusals_.error(
        "uri-outside", "the URI " + quotedUri(uri) + " names a file outside the scene's folder (" +
                           why + "); it is not read (give " + kAllowOutsideOption + " to read it)");
    return false;
  }
  // A missing file is told by the read, in our words.
  return true;
}

// Reads one file within what is left of the budget. Only a file of the wrong kind or size becomes
// a refusal; a missing or unreadable one just returns false with its reason in `error`, and the
// caller decides what that means.
bool SceneFiles::read(std::vector<unsigned char>* out, std::string* error, const std::string& path,
                      void* self) {
  auto& files = *static_cast<SceneFiles*>(self);
  std::string uri;
  if (!files.uriOf(path, uri)) uri = path;
  // With 200 MiB used, 56 MiB are left. The min keeps the unsigned subtraction from wrapping when
  // used_ is already past the limit.
  const uint64_t room = kMaxInputBytes - std::min(files.used_, kMaxInputBytes);
  const FileRead result = readRegularFile(os::pathOf(path), room, *out);
  if (result == FileRead::ok) {
    files.used_ += out->size();
    return true;
  }
  if (result == FileRead::notRegular || result == FileRead::tooLarge) {
    // The size message speaks of the scene as a whole, since the file may be small and only the
    // remaining room too little for it.
    files.refusals_.error(
        result == FileRead::notRegular ? "not-a-file" : "file-too-large",
        "the URI " + quotedUri(uri) + " names a file that is not read: " +
            (result == FileRead::notRegular ? fileReadProblem(result, kMaxInputBytes)
                                            : "the scene and its files would hold more than " +
                                                  std::to_string(kMaxInputBytes >> 20) + " MiB"));
  }
  if (error) *error += fileReadProblem(result, kMaxInputBytes);
  return false;
}

// Looks at every image before returning, so the report names each outside URI and not just the
// first.
bool SceneFiles::checkImages(const tinygltf::Model& document, Report& report) {
  bool ok = true;
  for (const tinygltf::Image& image : document.images) {
    // An empty URI means the image's bytes lie in a buffer, and a data URI carries them itself;
    // neither names a file.
    if (image.uri.empty() || image.uri.rfind("data:", 0) == 0) continue;
    // Decoded before it is judged, as readImages decodes before reading: "%2e%2e/a.png" has to be
    // seen as "../a.png".
    const std::string uri = decoded(image.uri);
    const std::string why = outside(uri);
    if (why.empty()) continue;
    report.error("uri-outside", "the image URI " + quotedUri(uri) +
                                    " names a file outside the scene's folder (" + why +
                                    "); the scene is not read (give " + kAllowOutsideOption +
                                    " to allow it)");
    ok = false;
  }
  return ok;
}

// Fills in images that still have no bytes. An image that is missing stays empty and does not make
// this return false, but a refusal still waiting from an earlier step does.
bool SceneFiles::readImages(tinygltf::Model& document) {
  const std::string prefix = folder_.back() == '/' ? folder_ : folder_ + "/";
  for (tinygltf::Image& image : document.images) {
    if (image.uri.empty() || image.uri.rfind("data:", 0) == 0 || !image.image.empty()) continue;
    std::vector<unsigned char> bytes;
    std::string ignored;
    if (read(&bytes, &ignored, prefix + decoded(image.uri), this)) {
      image.image = std::move(bytes);
      // Marks the bytes as the file's own encoded contents, not decoded pixels.
      image.as_is = true;
    }
  }
  return refusals_.findings.empty();
}

// Loads the textures that materials name in their extras and turns each name into an index into
// document.images. With two images present, the first one loaded becomes index 2. A second run
// skips what was converted, because the member is then no longer a string.
bool SceneFiles::readNamedTextures(tinygltf::Model& document) {
  const std::string prefix = folder_.back() == '/' ? folder_ : folder_ + "/";
  for (tinygltf::Material& material : document.materials) {
    for (const char* key : {"tovik_metal", "tovik_alternate"}) {
      if (!material.extras.IsObject() || !material.extras.Has(key) ||
          !material.extras.Get(key).IsString()) {
        continue;
      }
      const std::string uri = decoded(material.extras.Get(key).Get<std::string>());
      const std::string why = outside(uri);
      if (!why.empty()) {
        refusals_.error("uri-outside", "material \"" + material.name + "\"'s \"" + key +
                                           "\" names " + quotedUri(uri) +
                                           ", a file outside the scene's folder (" + why +
                                           "); the scene is not read (give " + kAllowOutsideOption +
                                           " to allow it)");
        continue;
      }
      std::vector<unsigned char> bytes;
      std::string ignored;
      if (!read(&bytes, &ignored, prefix + uri, this)) continue;  // told by the import
      tinygltf::Image image;
      image.name = uri;
      image.image = std::move(bytes);
      image.as_is = true;
      document.images.push_back(std::move(image));
      // The members are copied, changed and put back as a new value, so the material's other
      // extras are kept.
      tinygltf::Value::Object members = material.extras.Get<tinygltf::Value::Object>();
      members[key] = tinygltf::Value(static_cast<int>(document.images.size() - 1));
      material.extras = tinygltf::Value(std::move(members));
    }
  }
  return refusals_.findings.empty();
}

// Hands the gathered refusals over once and tells whether there were any. The clear() matters
// because moving the findings leaves emptied elements behind, which would count as refusals in
// later calls.
bool SceneFiles::takeRefusals(Report& report) {
  auto& found = refusals_.findings;
  const bool any = !found.empty();
  report.findings.insert(report.findings.end(), std::make_move_iterator(found.begin()),
                         std::make_move_iterator(found.end()));
  found.clear();
  return any;
}

}  // namespace tovik::interchange
