// qvkit import and export: the interchange library on files, with its findings in qvkit's
// diagnostic form ("FILE: error: message [code]") and, with --json, one document
// ("format": "qvkit-import" or "qvkit-export", "version": 1). Both write whole or not at all
// (whole_write.hpp): a refusal, a failure or a kill leaves DIR or OUT as it was.
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "authoring/plugin_folder_writer.hpp"
#include "interchange/device_names.hpp"
#include "interchange/gltf_document.hpp"
#include "interchange/interchange.hpp"
#include "interchange/regular_file.hpp"
#include "os/paths.hpp"
#include "tools/qvkit/commands.hpp"
#include "tools/qvkit/report_values.hpp"
#include "tools/qvkit/shown_path.hpp"
#include "tools/qvkit/whole_write.hpp"

namespace qvkit {
namespace {

namespace interchange = tovik::interchange;
using json = nlohmann::ordered_json;

// Both documents carry this one number, so raising it for a change in the import document raises
// it for export too.
constexpr int kInterchangeJsonVersion = 1;

// Names from a scene or a folder reach the messages as they were written, control bytes and
// all; as in check's report, none reaches the terminal raw (a line feed would forge a line).
void printFindings(const std::string& file, const interchange::Report& report, std::ostream& err) {
  for (const interchange::Diagnostic& finding : report.findings) {
    err << visibleText(shownPath(file)) << ": " << interchange::severityName(finding.severity)
        << ": " << visibleText(finding.message) << " [" << finding.code << "]\n";
  }
}

// Builds the findings list for both documents. It starts from an explicit array, so a report
// without findings gives [] and not null. Unlike printFindings it does not pass the messages
// through visibleText; they go into the JSON value as they are.
json findingsJson(const interchange::Report& report) {
  json findings = json::array();
  for (const interchange::Diagnostic& finding : report.findings) {
    findings.push_back({{"severity", interchange::severityName(finding.severity)},
                        {"code", finding.code},
                        {"message", finding.message}});
  }
  return findings;
}

// Tests the last step of a command's output path and, on a match, adds the error to the report
// itself, so the caller has nothing to add. Both commands call it after refused() in the same
// condition, so a report that is already refused gets no device-name error on top.
bool deviceNameRefused(const std::string& path, interchange::Report& report) {
  if (!interchange::isWindowsDeviceName(targetName(tovik::os::pathOf(path)))) return false;
  report.error("device-name", path +
                                  " has a name that Windows takes for a device; nothing was "
                                  "written (choose another name)");
  return true;
}

// Whether `output` lies where the export reads: anywhere below the source folder (even a new
// file there would be read as part of the folder), or the model file and motions given.
bool partOfSource(const std::filesystem::path& output, const std::filesystem::path& source,
                  const std::vector<std::string>& motions, bool folder) {
  std::error_code error;
  if (!folder) {
    // equivalent compares the files themselves and not their spelling, so a link or a roundabout
    // path to the source is caught too. With an error_code it answers false instead of throwing
    // when the output does not exist yet, and a file that does not exist cannot be one of the
    // sources.
    if (std::filesystem::equivalent(output, source, error)) return true;
    for (const std::string& motion : motions) {
      if (std::filesystem::equivalent(output, tovik::os::pathOf(motion), error)) return true;
    }
    return false;
  }
  // Steps such as ".." are folded away before the path is split, so that filename() is a real
  // name. With the source /w/char, an output /w/char/sub/../new.glb becomes /w/char/new.glb, which
  // is new.glb relative to the root and so inside; /w/out.glb becomes ../out.glb and is outside.
  const std::filesystem::path normal = std::filesystem::absolute(output).lexically_normal();
  // Links are resolved in the parent alone. The last name stays as given, so an output that is
  // itself a link counts by where the link lies and not by where it points. weakly_canonical also
  // accepts a parent that does not exist yet.
  const std::filesystem::path at =
      std::filesystem::weakly_canonical(normal.parent_path(), error) / normal.filename();
  const std::filesystem::path root = std::filesystem::weakly_canonical(source, error);
  const std::filesystem::path inside = at.lexically_relative(root);
  // An empty result means that no relative path leads from the root to the output, as between two
  // drives, and counts as outside. The source folder itself gives "." and counts as inside.
  return !inside.empty() && *inside.begin() != "..";
}

// Looks at the name itself without following a link, so a link that points nowhere still counts as
// present. So does a path whose status cannot be read for another reason than not being found;
// export then asks for --force.
bool present(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

}  // namespace

// Runs in stages: the map, the scale, the scene, the write, then the output. A failure in the map
// or the scale returns at once with a line on err and no JSON document; refusals from the scene
// onwards gather in result.report, which feeds both err and the document.
int importCommand(const ImportArguments& arguments, std::ostream& out, std::ostream& err) {
  interchange::ImportOptions options;
  options.scale = arguments.scale;
  options.metal = !arguments.noMetal;
  options.allowOutsideUris = arguments.allowOutsideUris;
  interchange::Report mapReport;
  if (arguments.map) {
    std::vector<uint8_t> bytes;
    const interchange::FileRead read = interchange::readRegularFile(
        tovik::os::pathOf(*arguments.map), interchange::kMaxInputBytes, bytes);
    if (read != interchange::FileRead::ok) {
      err << shownPath(*arguments.map) << ": error: cannot open the map file: "
          << interchange::fileReadProblem(read, interchange::kMaxInputBytes) << " [map-file]\n";
      return kExitFailed;
    }
    const std::string text(bytes.begin(), bytes.end());
    options.map = interchange::parseMapFile(text, mapReport);
    // The map's findings are printed here under the map's own name. They are not merged into
    // result.report, so the JSON findings do not hold them.
    printFindings(*arguments.map, mapReport, err);
    if (mapReport.refused()) return kExitFailed;
  }
  // The test is written as a negated range so that a NaN, for which both comparisons are false, is
  // refused as well. The bounds are exclusive: 0 and 1e6 are refused, and so is infinity.
  if (arguments.scale && !(*arguments.scale > 0 && *arguments.scale < 1e6f)) {
    err << "qvkit import: --scale must be a positive number\n";
    return kExitUsage;
  }
  interchange::ImportResult result =
      interchange::importFile(tovik::os::pathOf(arguments.scene), options);
  bool written = false;
  WholeWrite replaced;
  // The order matters: deviceNameRefused adds its error to the same report that is printed below,
  // and neither the settling nor the write touches the disk after a refusal.
  if (!result.report.refused() && !deviceNameRefused(arguments.folder, result.report)) {
    try {
      // A run killed halfway through its last step left the new folder beside DIR.
      settleInterruptedWrite(tovik::os::pathOf(arguments.folder));
      // Asked after the settling above, so that the answer is about DIR as that step leaves it.
      if (!arguments.force && occupied(tovik::os::pathOf(arguments.folder))) {
        result.report.error("folder-not-empty",
                            arguments.folder +
                                " already holds files; nothing was written (give --force to "
                                "replace it: what it holds is kept whole as a backup beside it)");
      } else {
        // The character is written into the folder that writeFolderWhole hands to the callback,
        // which need not be DIR. If anything in here throws, the assignment does not happen:
        // replaced keeps its empty backup, written stays false and the handler below reports the
        // failure.
        replaced = writeFolderWhole(tovik::os::pathOf(arguments.folder),
                                    [&](const std::filesystem::path& folder) {
                                      interchange::writeCharacter(folder, result.character);
                                    });
        written = true;
      }
    } catch (const std::exception& failure) {
      result.report.error("write-failed", std::string(failure.what()) +
                                              "; nothing was written, and " + arguments.folder +
                                              " is as it was");
    }
  }
  // Printed this late because the name check, the folder check and the write can each add an
  // error. It comes before the choice of output form, so err carries the findings with --json too.
  printFindings(arguments.scene, result.report, err);
  if (arguments.json) {
    json document;
    document["format"] = "qvkit-import";
    document["version"] = kInterchangeJsonVersion;
    document["scene"] = arguments.scene;
    document["folder"] = arguments.folder;
    document["written"] = written;
    // Null stands for no backup, so a reader need not tell an empty path from a real one.
    document["backup"] =
        replaced.backup.empty() ? json() : json(backupAsGiven(arguments.folder, replaced));
    document["scale"] = result.scale;
    json models = json::array();
    for (const interchange::Model& model : result.character.models) {
      std::size_t vertices = 0;
      std::size_t triangles = 0;
      std::set<const interchange::Mesh*> counted;  // as the file holds them: a shared mesh once
      for (const interchange::Node& node : model.nodes) {
        // insert reports false for a mesh already counted: two nodes that share a mesh of 12
        // triangles add 12, not 24. The set is made anew for each model, so a mesh shared between
        // two models counts in both.
        if (!node.mesh || !counted.insert(node.mesh.get()).second) continue;
        vertices += node.mesh->drawnVertexCount();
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
      // Stays 0 when no motion bears the entry's name. If several do, the last one in the list
      // gives the count, as the loop does not stop at a match.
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
        // JSON keys are text, so slot 3 becomes "3". One object serves all models, and a slot
        // named by more than one node keeps the label of the last node visited.
        for (int32_t slot : node.slots) slots[std::to_string(slot)] = node.label;
      }
    }
    document["slots"] = slots;
    document["findings"] = findingsJson(result.report);
    out << jsonText(document) << "\n";
  } else if (written) {
    out << "Imported " << shownPath(arguments.scene) << " into " << shownPath(arguments.folder)
        << ": " << result.character.models.size() << " model file(s), "
        << result.character.standard.size() << " animation(s), scale " << result.scale << "\n";
    if (!replaced.backup.empty()) {
      out << "The folder it replaced is kept as "
          << shownPath(backupAsGiven(arguments.folder, replaced)) << "\n";
    }
  }
  return written ? kExitOk : kExitFailed;
}

// Reads the source into a Character, turns that into GLB bytes in memory and touches the output
// last. Unlike import, a source that is refused still gets its JSON document, with written false.
int exportCommand(const ExportArguments& arguments, std::ostream& out, std::ostream& err) {
  interchange::Report report;
  std::error_code error;
  const std::filesystem::path source = tovik::os::pathOf(arguments.source);
  interchange::Character character;
  std::string label = arguments.source;
  // The error_code form does not throw: a source that is missing or cannot be examined counts as
  // not a folder and goes to readModelFiles, with its findings in report.
  const bool folder = std::filesystem::is_directory(source, error);
  if (folder) {
    if (!arguments.motions.empty()) {
      err << "qvkit export: --motion goes with a model file, not with a folder\n";
      return kExitUsage;
    }
    character = interchange::readPluginFolder(source, report);
  } else {
    std::vector<std::filesystem::path> motions;
    for (const std::string& motion : arguments.motions) {
      motions.push_back(tovik::os::pathOf(motion));
    }
    character = interchange::readModelFiles(source, motions, report);
  }
  bool written = false;
  std::vector<uint8_t> bytes;
  WholeWrite replaced;
  std::size_t animationCount = 0;  // one a motion, however many entries play it
  if (!report.refused() && !deviceNameRefused(arguments.output, report)) {
    const tinygltf::Model document = interchange::exportDocument(character, report);
    // Taken before the output checks, so an export refused for its output path still tells how
    // many animations it would have held. It stays 0 when the source itself was refused.
    animationCount = document.animations.size();
    bytes = interchange::glbBytes(document);
    const bool exists = present(tovik::os::pathOf(arguments.output));
    // Asked before the --force test, so --force does not let an export replace its own source.
    if (partOfSource(tovik::os::pathOf(arguments.output), source, arguments.motions, folder)) {
      report.error("output-in-source", arguments.output +
                                           " lies in the export's own source; nothing was "
                                           "written (choose an output outside it)");
    } else if (exists && !arguments.force) {
      report.error("output-exists", arguments.output +
                                        " already exists; nothing was written (give --force "
                                        "to replace it: the old file is kept as a backup)");
    } else {
      try {
        replaced = writeFileWhole(tovik::os::pathOf(arguments.output), bytes);
        written = true;
      } catch (const std::exception& failure) {
        report.error("write-failed", std::string(failure.what()) + "; nothing was written, and " +
                                         arguments.output + " is as it was");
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
    document["backup"] =
        replaced.backup.empty() ? json() : json(backupAsGiven(arguments.output, replaced));
    // The buffer is already filled when an output check or the write fails, so its size is given
    // only for a file that was really written.
    document["bytes"] = written ? bytes.size() : 0;
    document["models"] = character.models.size();
    document["animations"] = animationCount;
    document["entries"] = character.standard.size();
    document["findings"] = findingsJson(report);
    out << jsonText(document) << "\n";
  } else if (written) {
    out << "Exported " << shownPath(arguments.source) << " to " << shownPath(arguments.output)
        << ": " << character.models.size() << " model tree(s), " << animationCount
        << " animation(s) of " << character.standard.size() << " entries, " << bytes.size()
        << " bytes\n";
    if (!replaced.backup.empty()) {
      out << "The file it replaced is kept as "
          << shownPath(backupAsGiven(arguments.output, replaced)) << "\n";
    }
  }
  // The status follows the write alone: warnings in the report do not change it.
  return written ? kExitOk : kExitFailed;
}

}  // namespace qvkit
