// qvkit dump: one model or motion file as the plug-in's reader loaded it.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/model_file_reader.hpp"
#include "formats/motion_file_reader.hpp"
#include "conventions/host_definitions.hpp"
#include "interchange/regular_file.hpp"
#include "os/paths.hpp"
#include "tools/qvkit/commands.hpp"
#include "tools/qvkit/model_view.hpp"
#include "tools/qvkit/report_values.hpp"
#include "tools/qvkit/shown_path.hpp"

namespace qvkit {
namespace {

namespace interchange = tovik::interchange;

using json = nlohmann::ordered_json;

// Reads a file's bytes to tell a model from a motion, then lets the matching plug-in reader open
// the same path again and judge it. What the reader holds is turned into one ordered JSON
// document, and both outputs come from that document: the JSON form writes it as it is, the text
// form walks it by key. A key renamed or left out while building must therefore change in the
// print functions too. The exit status follows whether the reader accepted the file, except that a
// file that could not be opened beforehand gives a failure.
enum class FileKind { model, motion };

// By the magic of `bytes` (the file's, when it could be read), else by the name.
FileKind kindOf(const std::string& path, const std::vector<uint8_t>& bytes) {
  const char* magic = reinterpret_cast<const char*>(bytes.data());
  // Shorter input, such as the empty vector left when the path is a folder, must not reach the
  // six-byte compares; the name decides for it.
  if (bytes.size() >= 6) {
    if (std::memcmp(magic, "QVANIM", 6) == 0) return FileKind::motion;
    if (std::memcmp(magic, "QV1MDL", 6) == 0 || std::memcmp(magic, "QV2MDL", 6) == 0) {
      return FileKind::model;
    }
  }
  std::string lower = path;
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7f can have.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string suffix = ".qvanim";
  // The size test comes first because the subtraction would wrap for a shorter path. "walk.QVANIM"
  // has 11 characters and the suffix 7, so the compare starts at 4 and matches.
  const bool motion = lower.size() >= suffix.size() &&
                      lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
  // Everything else goes to the model reader, whose problem then explains a file that is neither
  // kind.
  return motion ? FileKind::motion : FileKind::model;
}

// Four tag bytes as letters when they are printable ("LABL"), else as a hexadecimal number.
std::string tagText(uint32_t tag) {
  std::string letters;
  for (int i = 0; i < 4; ++i) {
    // The lowest byte is the first letter: 0x4c42414c gives 4c, 41, 42, 4c, which is "LABL".
    const auto c = static_cast<unsigned char>(tag >> (8 * i));
    // A zero is accepted only as the fourth byte, so a three-letter tag shows its three letters; a
    // zero earlier on fails the next test and gives the number.
    if (c == 0 && i == 3) break;
    if (c < 0x20 || c > 0x7e) return hexText(tag);
    letters += static_cast<char>(c);
  }
  return letters;
}

// A missing offset becomes null rather than 0, since 0 is itself a position in a file.
json offsetJson(const std::optional<uint32_t>& offset) {
  return offset ? json(*offset) : json(nullptr);
}

// The second list is the reference host's face list: a face chunk counts triangles where a
// vertex chunk counts vertices, and its word after them is reserved.
enum class ListKind { vertices, faces };

json chunkListJson(const tovik::ModelFileReader& reader, const void* list, ListKind kind) {
  const std::optional<ChunkListView> view = chunkList(reader, list);
  // Null here is what chunkListText prints as "none"; a list that exists but holds no chunks keeps
  // its offset and an empty array.
  if (!view) return nullptr;
  json chunks = json::array();
  for (const VertexChunkView& chunk : view->chunks) {
    if (kind == ListKind::vertices) {
      chunks.push_back({{"type", chunk.type},
                        {"sizeInWords", chunk.sizeInWords},
                        {"vertexCount", chunk.vertexCount}});
    } else {
      // The triangleCount key stays even when the chunk type has no such count, with null as its
      // value. chunkListText tells the two lists apart by whether vertexCount is there, so that
      // key must not appear here.
      chunks.push_back(
          {{"type", chunk.type},
           {"sizeInWords", chunk.sizeInWords},
           {"triangleCount",
            chunk.type == refhost::kFaceChunkType ? json(chunk.hostHalf) : json(nullptr)}});
    }
  }
  return {{"offset", view->offset}, {"chunks", chunks}, {"ended", view->ended}};
}

json labelNames(const tovik::ModelFileReader& reader, const void* address) {
  json names = json::array();
  // The copy into a std::map puts the names in sorted order, so the report does not depend on the
  // order of the reader's table. Several labels may share one address, and each of them is listed.
  for (const auto& [name, target] :
       std::map<std::string, void*>(reader.labelsByName().begin(), reader.labelsByName().end())) {
    if (target == address) names.push_back(textJson(name));
  }
  return names;
}

// The result is null for a node without a model, else an object whose "kind" tells printModel
// which other keys it may read: only "chunk" has an offset and chunk lists, only "basic" a mesh
// set count.
json modelJson(const tovik::ModelFileReader& reader, const tovik::ObjectNode* node) {
  if (node->model == nullptr) return nullptr;
  // isChunkModel is asked before the model's bytes are read as a ChunkModel. A format 2 model that
  // fails it ends as "unknown" below, with nothing behind its pointer read.
  if (reader.format() == 2 && reader.isChunkModel(node->model)) {
    tovik::ChunkModel model;
    // Copied out rather than read through a cast pointer, so the block need not be aligned for the
    // type.
    std::memcpy(&model, node->model, sizeof model);
    return {{"kind", "chunk"},
            {"offset", offsetJson(fileOffset(reader, node->model))},
            {"labels", labelNames(reader, node->model)},
            {"vertexChunks", chunkListJson(reader, model.vertexChunks, ListKind::vertices)},
            {"secondChunks", chunkListJson(reader, model.secondChunks, ListKind::faces)}};
  }
  if (reader.format() == 1) {
    tovik::NJS_MODEL_OKRX model;
    std::memcpy(&model, node->model, sizeof model);
    return {{"kind", "basic"},
            {"labels", labelNames(reader, node->model)},
            {"meshSetCount", model.meshSetCount}};
  }
  return {{"kind", "unknown"}};
}

json textListJson(const std::list<std::string>& texts) {
  json list = json::array();
  for (const std::string& text : texts) list.push_back(textJson(text));
  return list;
}

// `present` decides, not the offset, because a real problem can have offset 0. A null result is
// how printProblem and dumpCommand recognise a file without a problem.
json problemJson(const char* reason, uint32_t offset, bool present) {
  if (!present) return nullptr;
  return {{"reason", reason}, {"offset", offset}};
}

// Fills every key for a rejected file as well, from whatever the reader holds then, so a JSON
// consumer finds the same shape either way. printModel stops early on "accepted" instead.
json modelDocument(const std::string& path, const tovik::ModelFileReader& reader) {
  using Problem = tovik::ModelFileReader::Problem;
  json nodes = json::array();
  for (const TreeNode& entry : treeNodes(reader)) {
    const tovik::ObjectNode* node = entry.node;
    nodes.push_back({{"offset", entry.offset},
                     {"depth", entry.depth},
                     {"parent", offsetJson(entry.parent)},
                     {"child", offsetJson(fileOffset(reader, node->child))},
                     {"sibling", offsetJson(fileOffset(reader, node->sibling))},
                     {"labels", labelNames(reader, node)},
                     {"model", modelJson(reader, node)}});
  }
  json labels = json::array();
  for (const auto& [name, address] :
       std::map<std::string, void*>(reader.labelsByName().begin(), reader.labelsByName().end())) {
    labels.push_back(
        {{"name", textJson(name)}, {"offset", offsetJson(fileOffset(reader, address))}});
  }
  json others = json::array();
  // Sorted by the tag's number, not by its letters. "tagValue" keeps the exact number beside the
  // text, which drops a zero fourth byte.
  for (const auto& [tag, chunk] : std::map<uint32_t, tovik::ModelFileReader::OtherChunk>(
           reader.otherChunks().begin(), reader.otherChunks().end())) {
    others.push_back({{"tag", tagText(tag)}, {"tagValue", tag}, {"size", chunk.size}});
  }
  return {{"kind", "model"},
          {"file", textJson(path)},
          {"accepted", reader.format() != 0},
          {"format", reader.format()},
          {"problem", problemJson(tovik::ModelFileReader::describe(reader.problem()),
                                  reader.problemOffset(), reader.problem() != Problem::none)},
          {"root", offsetJson(fileOffset(reader, reader.root()))},
          {"nodes", nodes},
          {"labels", labels},
          {"animations", textListJson(reader.animations())},
          {"morphs", textListJson(reader.morphs())},
          {"tool", textJson(reader.tool())},
          {"author", textJson(reader.author())},
          {"description", textJson(reader.description())},
          {"otherChunks", others}};
}

// Channel numbers of the two pointer channels, as the motion reader numbers them.
std::vector<unsigned> pointerChannels(uint16_t flags) {
  // A channel's number is the count of channels present before it. With one earlier flag and both
  // pointer flags set the result is 1 and 2; with the second pointer flag alone beside that
  // earlier flag it is just 1.
  unsigned before = 0;
  for (const uint16_t bit : tovik::channel::kBeforePointerChannels) before += (flags & bit) ? 1 : 0;
  std::vector<unsigned> channels;
  if (flags & tovik::channel::kFirstPointer) channels.push_back(before);
  if (flags & tovik::channel::kSecondPointer) {
    channels.push_back(before + ((flags & tovik::channel::kFirstPointer) ? 1 : 0));
  }
  return channels;
}

json motionDocument(const std::string& path, const tovik::MotionFileReader& reader) {
  using Problem = tovik::MotionFileReader::Problem;
  json document = {{"kind", "motion"},
                   {"file", textJson(path)},
                   {"accepted", reader.motion != nullptr},
                   {"problem", problemJson(tovik::MotionFileReader::describe(reader.problem),
                                           reader.problemOffset, reader.problem != Problem::none)},
                   {"partCount", reader.partCount},
                   {"label", textJson(reader.label)}};
  // A rejected motion ends here, without frameCount, entries and the keys between them.
  // printMotion must check "accepted" before it reads any of those.
  if (reader.motion == nullptr) return document;

  tovik::Motion motion;
  std::memcpy(&motion, reader.motion, sizeof motion);
  // Only the masked bits are the count and may size the table's entries; the whole word is
  // reported separately as channelCountWord.
  const unsigned channels = motion.channelCount & tovik::channel::kCountMask;
  document["frameCount"] = motion.frameCount;
  document["typeFlags"] = motion.typeFlags;
  document["channelCountWord"] = motion.channelCount;
  document["channelCount"] = channels;
  document["pointerChannels"] = pointerChannels(motion.typeFlags);
  document["channelTable"] = motion.channelTable != nullptr;
  json entries = json::array();
  // The reader accepted the table: partCount entries of 8 x channels bytes in its block.
  if (motion.channelTable != nullptr) {
    const auto* table = static_cast<const uint8_t*>(motion.channelTable);
    for (int32_t e = 0; e < reader.partCount; ++e) {
      // An entry holds all its key pointers first, then all its counts, 4 bytes each. With 3
      // channels an entry takes 24 bytes, so entry 2 starts at byte 48; its channel 1 has the
      // pointer at +4 and the count at 12 + 4 = +16. Starting the product with std::size_t keeps
      // it out of 32-bit signed arithmetic.
      const uint8_t* entry = table + std::size_t{8} * channels * static_cast<std::size_t>(e);
      json list = json::array();
      for (unsigned i = 0; i < channels; ++i) {
        // The 4-byte steps below match sizeof keys only in a 32-bit build, which this layout
        // requires.
        void* keys;
        int32_t count;
        std::memcpy(&keys, entry + 4 * i, sizeof keys);
        std::memcpy(&count, entry + 4 * channels + 4 * i, sizeof count);
        // The count is reported as stored even when the pointer is null; the text form shows "-"
        // for such a channel and leaves the count out.
        list.push_back({{"present", keys != nullptr}, {"keyframes", count}});
      }
      entries.push_back({{"channels", list}});
    }
  }
  // Set even without a channel table, as an empty array, so printMotion can loop over it
  // unconditionally.
  document["entries"] = entries;
  return document;
}

std::string flagsText(uint16_t flags) {
  // "0x", four digits and the terminator take 7 bytes; a uint16_t cannot need more digits.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%04x", static_cast<unsigned>(flags));
  return buffer;
}

void printProblem(std::ostream& out, const json& document) {
  if (document["problem"].is_null()) return;
  // A problem does not imply rejection: a reader can report one and still have loaded the file,
  // which is then called damaged and printed in full.
  out << (document["accepted"].get<bool>() ? "Damaged: " : "Rejected: ")
      << document["problem"]["reason"].get<std::string>() << " (offset "
      << hexText(document["problem"]["offset"].get<uint32_t>()) << ")\n";
}

std::string namesText(const json& names) {
  std::string text;
  for (const json& name : names) {
    // Each name brings its own leading space, so an empty list adds nothing to the line.
    text += ' ';
    text += quoted(name.get<std::string>());
  }
  return text;
}

std::string chunkListText(const json& list) {
  if (list.is_null()) return "none";
  std::string text = "@ " + hexText(list["offset"].get<uint32_t>()) + ":";
  for (const json& chunk : list["chunks"]) {
    text += " type " + std::to_string(chunk["type"].get<int>());
    // A vertex chunk of type 41 with 8 vertices in 49 words gives " type 41 x8 (49 words)". A
    // second-list chunk whose triangleCount is null shows only its type and size.
    if (chunk.contains("vertexCount")) {
      text += " x" + std::to_string(chunk["vertexCount"].get<int>());
    } else if (chunk["triangleCount"].is_number()) {
      text += " x" + std::to_string(chunk["triangleCount"].get<int>()) + " triangles";
    }
    text += " (" + std::to_string(chunk["sizeInWords"].get<int>()) + " words)";
  }
  if (!list["ended"].get<bool>()) text += " (no end word)";
  return text;
}

void printModel(std::ostream& out, const json& document) {
  out << "Model file " << shownPath(document["file"].get<std::string>()) << "\n";
  printProblem(out, document);
  if (!document["accepted"].get<bool>()) return;
  const int format = document["format"].get<int>();
  out << "Format " << format << (format == 2 ? " (chunk models)" : " (basic models)") << "\n";
  out << "Tree (" << countText(document["nodes"].size(), "node", "nodes") << ", depth first):\n";
  for (const json& node : document["nodes"]) {
    // Two spaces for the list and two more per level: a node at depth 3 is indented by 8.
    out << "  " << std::string(2 * node["depth"].get<std::size_t>(), ' ') << "node @ "
        << hexText(node["offset"].get<uint32_t>()) << namesText(node["labels"]);
    const json& model = node["model"];
    if (model.is_null()) {
      out << ", no model\n";
      continue;
    }
    if (model["kind"] == "chunk") {
      out << ", chunk model @ " << hexText(model["offset"].get<uint32_t>())
          << namesText(model["labels"]) << ", vertices " << chunkListText(model["vertexChunks"])
          << ", second list " << chunkListText(model["secondChunks"]) << "\n";
    } else if (model["kind"] == "basic") {
      out << ", basic model (host-layout copy)" << namesText(model["labels"]) << ", "
          << model["meshSetCount"].get<int>() << " mesh sets\n";
    } else {
      out << ", a model this reader did not relocate\n";
    }
  }
  out << "Labels:\n";
  for (const json& label : document["labels"]) {
    // A label without a file offset points at something the reader built in memory, not at a place
    // in the file.
    out << "  " << quoted(label["name"].get<std::string>()) << " "
        << (label["offset"].is_null() ? std::string("(host-layout copy)")
                                      : "@ " + hexText(label["offset"].get<uint32_t>()))
        << "\n";
  }
  for (const char* list : {"animations", "morphs"}) {
    // The keys are compared by content, as equal string literals need not share an address.
    out << (std::strcmp(list, "animations") == 0 ? "Animations:" : "Morphs:");
    for (const json& name : document[list]) out << " " << quoted(name.get<std::string>());
    out << "\n";
  }
  out << "Tool: " << quoted(document["tool"].get<std::string>()) << "\n";
  out << "Author: " << quoted(document["author"].get<std::string>()) << "\n";
  out << "Description: " << quoted(document["description"].get<std::string>()) << "\n";
  out << "Other chunks:";
  if (document["otherChunks"].empty()) out << " none";
  for (const json& chunk : document["otherChunks"]) {
    out << " " << chunk["tag"].get<std::string>() << " (" << chunk["size"].get<uint32_t>()
        << " bytes)";
  }
  out << "\n";
}

void printMotion(std::ostream& out, const json& document) {
  out << "Motion file " << shownPath(document["file"].get<std::string>()) << "\n";
  printProblem(out, document);
  if (!document["accepted"].get<bool>()) return;
  out << "Frames: " << document["frameCount"].get<uint32_t>() << "\n";
  out << "Flags: " << flagsText(document["typeFlags"].get<uint16_t>()) << ", "
      << document["channelCount"].get<unsigned>() << " channels per entry (channel word "
      << flagsText(document["channelCountWord"].get<uint16_t>()) << ")\n";
  out << "Pointer channels:";
  if (document["pointerChannels"].empty()) out << " none";
  for (const json& channel : document["pointerChannels"]) out << " " << channel.get<unsigned>();
  out << "\n";
  // The part count comes from the reader, so it can be above zero while no entry lines follow,
  // when there is no channel table.
  out << "Parts: " << document["partCount"].get<int32_t>()
      << (document["channelTable"].get<bool>() ? "" : " (no channel table)") << "\n";
  out << "Label: " << quoted(document["label"].get<std::string>()) << "\n";
  std::size_t index = 0;
  for (const json& entry : document["entries"]) {
    out << "  entry " << index++ << ":";
    std::size_t channel = 0;
    for (const json& item : entry["channels"]) {
      out << "  [" << channel++ << "] ";
      out << (item["present"].get<bool>()
                  ? std::to_string(item["keyframes"].get<int32_t>()) + " keys"
                  : std::string("-"));
    }
    out << "\n";
  }
}

// Why `path` cannot be opened as a file, or nothing when it can, with its bytes then. Only a
// regular file is opened, so a FIFO or device is refused without waiting on it.
std::optional<std::string> cannotOpen(const std::string& path, std::vector<uint8_t>& bytes) {
  std::error_code error;
  const std::filesystem::path file = tovik::os::pathOf(path);
  // The error_code overload keeps a bad path from throwing. Its error is not looked at: a path
  // that cannot be examined counts as no folder, and readRegularFile then supplies the reason.
  if (std::filesystem::is_directory(file, error)) return "it is a folder, not a file";
  const auto read = interchange::readRegularFile(file, interchange::kMaxInputBytes, bytes);
  if (read == interchange::FileRead::ok) return std::nullopt;
  return interchange::fileReadProblem(read, interchange::kMaxInputBytes);
}

}  // namespace

int dumpCommand(const std::string& path, bool asJson, std::ostream& out, std::ostream& err) {
  const std::string shown = readableText(shownPath(path));
  std::vector<uint8_t> bytes;
  const std::optional<std::string> unopenable = cannotOpen(path, bytes);
  if (unopenable) {
    err << shown << ": error: the file cannot be opened: " << *unopenable << "\n";
    // The JSON document still comes, with the reader's problem, for a program that reads it.
    if (!asJson) {
      // Text output ends here. With JSON the run goes on to the reader, but the early return
      // further down still makes the status a failure.
      out << shown << ": cannot be opened: " << *unopenable << "\n";
      return kExitFailed;
    }
  }
  json document;
  bool accepted = false;
  if (kindOf(path, bytes) == FileKind::motion) {
    // The plug-in's readers open files by the ANSI calls.
    const tovik::MotionFileReader reader(tovik::os::ansiPath(tovik::os::pathOf(path)));
    document = motionDocument(path, reader);
    // Taken inside the branch because the reader is destroyed at its end; the document holds its
    // own copies of the values and outlives it.
    accepted = reader.motion != nullptr;
  } else {
    const tovik::ModelFileReader reader(tovik::os::ansiPath(tovik::os::pathOf(path)).c_str());
    document = modelDocument(path, reader);
    accepted = reader.format() != 0;
  }
  if (asJson) {
    out << jsonText(document) << "\n";
  } else if (document["kind"] == "motion") {
    printMotion(out, document);
  } else {
    printModel(out, document);
  }
  // Flushed before anything more goes to `err`, so that on a shared terminal the report comes
  // ahead of the complaint about it.
  out.flush();
  // The complaint about an unopenable file is already on `err`, so the reader's problem is not
  // told there a second time.
  if (unopenable) return kExitFailed;
  if (!document["problem"].is_null()) {
    err << shown << ": " << (accepted ? "warning" : "error") << ": "
        << (accepted ? "the file loaded only in part: " : "the file was rejected: ")
        << document["problem"]["reason"].get<std::string>();
    // An offset of 0 is left out of this line, though printProblem does print it in the report.
    if (document["problem"]["offset"].get<uint32_t>() != 0) {
      err << " (offset " << hexText(document["problem"]["offset"].get<uint32_t>()) << ")";
    }
    err << "\n";
  }
  // A file loaded only in part counts as accepted: it gets a warning above and still returns
  // kExitOk.
  return accepted ? kExitOk : kExitFailed;
}

}  // namespace qvkit
