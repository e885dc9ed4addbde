// qvkit import and export: the interchange library on files, with its findings in qvkit's
// diagnostic form ("FILE: error: message [code]") and, with --json, one document
// ("format": "qvkit-import" or "qvkit-export", "version": 1).
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "authoring/plugin_folder_writer.hpp"
#include "interchange/gltf_document.hpp"
#include "interchange/interchange.hpp"
#include "tools/qvkit/commands.hpp"
#include "tools/qvkit/shown_path.hpp"

namespace qvkit {
namespace {

namespace interchange = tovik::interchange;
using json = nlohmann::ordered_json;

constexpr int kInterchangeJsonVersion = 1;

void printFindings(const std::string& file, const interchange::Report& report, std::ostream& err) {
  for (const interchange::Diagnostic& finding : report.findings) {
    err << shownPath(file) << ": " << interchange::severityName(finding.severity) << ": "
        << finding.message << " [" << finding.code << "]\n";
  }
}

json findingsJson(const interchange::Report& report) {
  json findings = json::array();
  for (const interchange::Diagnostic& finding : report.findings) {
    findings.push_back({{"severity", interchange::severityName(finding.severity)},
                        {"code", finding.code},
                        {"message", finding.message}});
  }
  return findings;
}

bool holdsFiles(const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return false;
  return std::filesystem::directory_iterator(folder, error) !=
         std::filesystem::directory_iterator();
}

}  // namespace

int importCommand(const ImportArguments& arguments, std::ostream& out, std::ostream& err) {
  interchange::ImportOptions options;
  options.scale = arguments.scale;
  options.metal = !arguments.noMetal;
  interchange::Report mapReport;
  if (arguments.map) {
    std::ifstream stream(*arguments.map, std::ios::binary);
    if (!stream) {
      err << shownPath(*arguments.map) << ": error: cannot open the map file [map-file]\n";
      return kExitFailed;
    }
    const std::string text((std::istreambuf_iterator<char>(stream)),
                           std::istreambuf_iterator<char>());
    options.map = interchange::parseMapFile(text, mapReport);
    printFindings(*arguments.map, mapReport, err);
    if (mapReport.refused()) return kExitFailed;
  }
  if (arguments.scale && !(*arguments.scale > 0 && *arguments.scale < 1e6f)) {
    err << "qvkit import: --scale must be a positive number\n";
    return kExitUsage;
  }
  interchange::ImportResult result = interchange::importFile(arguments.scene, options);
  bool written = false;
  if (!result.report.refused()) {
    if (!arguments.force && holdsFiles(arguments.folder)) {
      result.report.error("folder-not-empty", arguments.folder +
                                                  " already holds files; nothing was written "
                                                  "(give --force to write into it anyway)");
    } else {
      try {
        interchange::writeCharacter(arguments.folder, result.character);
        written = true;
      } catch (const std::exception& failure) {
        result.report.error("write-failed", failure.what());
      }
    }
  }
  printFindings(arguments.scene, result.report, err);
  if (arguments.json) {
    json document;
    document["format"] = "qvkit-import";
    document["version"] = kInterchangeJsonVersion;
    document["scene"] = arguments.scene;
    document["folder"] = arguments.folder;
    document["written"] = written;
    document["scale"] = result.scale;
    json models = json::array();
    for (const interchange::Model& model : result.character.models) {
      std::size_t vertices = 0;
      std::size_t triangles = 0;
      std::set<const interchange::Mesh*> counted;  // as the file holds them: a shared mesh once
      for (const interchange::Node& node : model.nodes) {
        if (!node.mesh || !counted.insert(node.mesh.get()).second) continue;
        vertices += node.mesh->vertices.size();
        for (const auto& group : node.mesh->groups) triangles += group.triangles.size();
      }
      models.push_back({{"file", model.fileName},
                        {"nodes", model.nodes.size()},
                        {"vertices", vertices},
                        {"triangles", triangles}});
    }
    document["models"] = models;
    json animations = json::array();
    for (const interchange::AnimationEntry& entry : result.character.standard) {
      uint32_t frames = 0;
      for (const auto& motion : result.character.motions) {
        if (motion.name == entry.motion) frames = motion.frameCount;
      }
      animations.push_back({{"entry", entry.index},
                            {"motion", entry.motion},
                            {"frames", frames},
                            {"model", entry.modelSlot},
                            {"property", entry.property},
                            {"nextAnimation", entry.nextAnimation},
                            {"transitionSpeed", entry.transitionSpeed},
                            {"animationSpeed", entry.animationSpeed}});
    }
    document["animations"] = animations;
    json slots = json::object();
    for (const interchange::Model& model : result.character.models) {
      for (const interchange::Node& node : model.nodes) {
        for (int32_t slot : node.slots) slots[std::to_string(slot)] = node.label;
      }
    }
    document["slots"] = slots;
    document["findings"] = findingsJson(result.report);
    out << document.dump(2) << "\n";
  } else if (written) {
    out << "Imported " << shownPath(arguments.scene) << " into " << shownPath(arguments.folder)
        << ": " << result.character.models.size() << " model file(s), "
        << result.character.standard.size() << " animation(s), scale " << result.scale << "\n";
  }
  return written ? kExitOk : kExitFailed;
}

int exportCommand(const ExportArguments& arguments, std::ostream& out, std::ostream& err) {
  interchange::Report report;
  std::error_code error;
  const std::filesystem::path source = arguments.source;
  interchange::Character character;
  std::string label = arguments.source;
  if (std::filesystem::is_directory(source, error)) {
    if (!arguments.motions.empty()) {
      err << "qvkit export: --motion goes with a model file, not with a folder\n";
      return kExitUsage;
    }
    character = interchange::readPluginFolder(source, report);
  } else {
    std::vector<std::filesystem::path> motions(arguments.motions.begin(), arguments.motions.end());
    character = interchange::readModelFiles(source, motions, report);
  }
  bool written = false;
  std::vector<uint8_t> bytes;
  if (!report.refused()) {
    const tinygltf::Model document = interchange::exportDocument(character, report);
    bytes = interchange::glbBytes(document);
    if (!arguments.force && std::filesystem::exists(arguments.output, error)) {
      report.error("output-exists", arguments.output +
                                        " already exists; nothing was written (give --force "
                                        "to replace it)");
    } else {
      try {
        tovik::authoring::writeBytes(arguments.output, bytes);
        written = true;
      } catch (const std::exception& failure) {
        report.error("write-failed", failure.what());
      }
    }
  }
  printFindings(label, report, err);
  if (arguments.json) {
    json document;
    document["format"] = "qvkit-export";
    document["version"] = kInterchangeJsonVersion;
    document["source"] = arguments.source;
    document["output"] = arguments.output;
    document["written"] = written;
    document["bytes"] = written ? bytes.size() : 0;
    document["models"] = character.models.size();
    document["animations"] = character.standard.size();
    document["findings"] = findingsJson(report);
    out << document.dump(2) << "\n";
  } else if (written) {
    out << "Exported " << shownPath(arguments.source) << " to " << shownPath(arguments.output)
        << ": " << character.models.size() << " model tree(s), " << character.standard.size()
        << " animation(s), " << bytes.size() << " bytes\n";
  }
  return written ? kExitOk : kExitFailed;
}

}  // namespace qvkit
