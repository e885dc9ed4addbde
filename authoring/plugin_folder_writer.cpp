#include "authoring/plugin_folder_writer.hpp"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace tovik::authoring {
namespace {

enum class Part { key, value, groupName };

constexpr const char* kLineEnd = "\r\n";

// Escapes exactly the bytes the INI grammar would read with a meaning of their own.
std::string escaped(const std::string& text, Part part) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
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
        if (part != Part::key || i != 0) {
          out += c;
          continue;
        }
        break;
      case ']':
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
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

void appendEntries(std::string& text, const std::vector<IniEntry>& entries) {
  for (const auto& [key, value] : entries) {
    text += escaped(key, Part::key);
    text += '=';
    text += escaped(value, Part::value);
    text += kLineEnd;
  }
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void writeMotionFolder(const std::filesystem::path& folder, const MotionFolder& motions) {
  std::filesystem::create_directories(folder);
  if (motions.animationList)
    writeText(folder / kAnimationListName, iniText(*motions.animationList));
  for (const NamedFile& file : motions.motions) writeBytes(folder / file.name, file.bytes);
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
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // The stream keeps no reason of its own; errno holds the failed call's (a full disk, say).
  const auto failure = [&](const char* what) {
    const int error = errno;
    return std::runtime_error(std::string(what) + " " + path.string() +
                              (error != 0 ? ": " + std::generic_category().message(error) : ""));
  };
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw failure("cannot create");
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw failure("cannot write");
}

void writePluginFolder(const std::filesystem::path& folder, const PluginFolder& description) {
  const std::filesystem::path models = folder / kModelFolder;
  std::filesystem::create_directories(models);
  for (const NamedFile& file : description.modelFiles) writeBytes(models / file.name, file.bytes);
  if (description.slotIni) writeText(models / kSlotIniName, iniText(*description.slotIni));
  writeMotionFolder(folder / kStandardMotionFolder, description.standard);
  writeMotionFolder(folder / kMetalMotionFolder, description.metal);
  for (const NamedFile& file : description.extraFiles) writeBytes(folder / file.name, file.bytes);
}

}  // namespace tovik::authoring
