/*
 * Renders INI documents as text and writes them with the binary files into a plug-in folder tree.
 * Text from the structured form passes through one escaping function, which is told where in a
 * line the text stands; raw text skips it. Folders are made before the files that go into them,
 * and extra files are written last, so one with the path of an earlier file replaces it.
 */
#include "authoring/plugin_folder_writer.hpp"

#include <charconv>
#include <stdexcept>

#include "authoring/file_output.hpp"

namespace tovik::authoring {
namespace {

// Where a text stands in its line, which decides whether "=", "[" and "]" need escaping.
enum class Part { key, value, groupName };

constexpr const char* kLineEnd = "\r\n";

// Escapes exactly the bytes the INI grammar would read with a meaning of their own.
std::string escaped(const std::string& text, Part part) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // In this switch `continue` means the character is finished, while `break` leads to the code
    // below that puts a backslash before it. The key "a=b;c" becomes "a\=b\;c", but as a value
    // only the ";" is escaped.
    switch (c) {
      case '\0':
        throw std::invalid_argument("an INI line cannot hold a NUL byte");
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case ';':
      case '\\':
        break;
      case '=':
        if (part != Part::key) {
          out += c;
          continue;
        }
        break;
      case '[':
        // Only a "[" that opens a key could make the line look like a group header.
        if (part != Part::key || i != 0) {
          out += c;
          continue;
        }
        break;
      case ']':
        // Only inside a group name would a "]" end the header too early.
        if (part != Part::groupName) {
          out += c;
          continue;
        }
        break;
      default:
        out += c;
        continue;
    }
    out += '\\';
    out += c;
  }
  return out;
}

std::string shortestFloat(float value) {
  char buffer[64];
  // Without a precision argument, to_chars gives the shortest text that reads back as the same
  // float, whatever the locale: 0.1f becomes "0.1". That is far shorter than the buffer.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Entries keep their order, and duplicate keys are all written.
void appendEntries(std::string& text, const std::vector<IniEntry>& entries) {
  for (const auto& [key, value] : entries) {
    text += escaped(key, Part::key);
    text += '=';
    text += escaped(value, Part::value);
    text += kLineEnd;
  }
}

// Into a folder that the caller made: no look at it again per file, unless the name has
// folders of its own.
void writeInto(const std::filesystem::path& folder, const NamedFile& file) {
  const std::filesystem::path name(file.name);
  // A name such as "sub/a.bin" needs "sub" made first; a plain name relies on the caller having
  // made `folder`.
  if (name.has_parent_path()) std::filesystem::create_directories(folder / name.parent_path());
  detail::writeWholeFile(folder / name, file.bytes.data(), file.bytes.size());
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  detail::writeWholeFile(path, text.data(), text.size());
}

void writeMotionFolder(const std::filesystem::path& folder, const MotionFolder& motions) {
  std::filesystem::create_directories(folder);
  if (motions.animationList)
    writeText(folder / kAnimationListName, iniText(*motions.animationList));
  for (const NamedFile& file : motions.motions) writeInto(folder, file);
}

}  // namespace

IniSection animationSection(const AnimationSpec& spec) {
  return IniSection{std::to_string(spec.index),
                    {{"Animation", spec.animation},
                     {"Model", std::to_string(spec.model)},
                     {"Property", std::to_string(spec.property)},
                     {"NextAnimation", std::to_string(spec.nextAnimation)},
                     {"TransitionSpeed", shortestFloat(spec.transitionSpeed)},
                     {"AnimationSpeed", shortestFloat(spec.animationSpeed)}}};
}

std::string iniText(const IniDocument& document) {
  if (document.rawText) return *document.rawText;
  std::string text;
  // Root entries must come before the first header, since a line after "[name]" belongs to that
  // group.
  appendEntries(text, document.rootEntries);
  for (const IniSection& section : document.sections) {
    text += '[';
    text += escaped(section.name, Part::groupName);
    text += ']';
    text += kLineEnd;
    appendEntries(text, section.entries);
  }
  return text;
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // A bare file name has no parent path, so there is no folder to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  detail::writeWholeFile(path, bytes.data(), bytes.size());
}

void writePluginFolder(const std::filesystem::path& folder, const PluginFolder& description) {
  const std::filesystem::path models = folder / kModelFolder;
  std::filesystem::create_directories(models);
  for (const NamedFile& file : description.modelFiles) writeInto(models, file);
  if (description.slotIni) writeText(models / kSlotIniName, iniText(*description.slotIni));
  writeMotionFolder(folder / kStandardMotionFolder, description.standard);
  writeMotionFolder(folder / kMetalMotionFolder, description.metal);
  // Extra files may lie in folders not made above, so they go through writeBytes(), which creates
  // the parents of each.
  for (const NamedFile& file : description.extraFiles) writeBytes(folder / file.name, file.bytes);
}

}  // namespace tovik::authoring
