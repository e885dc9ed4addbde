// A plug-in folder (or single files) read back into a character the way the plug-in loads it:
// model files through the plug-in's model reader, motions through its motion reader, the INI
// files through its INI reader; the face lists as the reference host draws them.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "config/ini_file.hpp"
#include "conventions/face_chunks.hpp"
#include "conventions/texture_chunks.hpp"
#include "conventions/texture_lists.hpp"
#include "formats/model_file_reader.hpp"
#include "formats/motion_file_reader.hpp"
#include "interchange/interchange.hpp"
#include "os/paths.hpp"
#include "platform/file_system.hpp"

namespace tovik::interchange {
namespace {

// One visit of a node's vertex list as the host takes it: its own type-41 vertices, the
// weighted entries that go into the open skin and the skin it closes, each chunk taken in list
// order as the host's walk does.
struct VertexListRead {
  std::vector<refhost::ChunkVertex> vertices;
  bool hasSkinChunks = false;
  std::optional<Skin> closed;  // the skin this list's skin end closed
  std::size_t skippedSkinChunks = 0;
};

// The skin being gathered while a tree is walked: per skin vertex its influences so far.
struct OpenSkin {
  std::vector<std::vector<SkinInfluence>> vertices;
  std::size_t droppedInfluences = 0;
};

template <typename Record>
Record recordAt(const uint8_t* bytes) {
  Record record;
  std::memcpy(&record, bytes, sizeof record);
  return record;
}

// A weighted chunk into `open`, whole or not at all (as the host checks it).
bool addWeightedChunk(const uint8_t* chunk, std::size_t length, uint16_t entries, std::size_t node,
                      OpenSkin& open) {
  if (refhost::kWeightedVertexOffset + sizeof(refhost::WeightedVertex) * entries > length)
    return false;
  const uint8_t* first = chunk + refhost::kWeightedVertexOffset;
  for (uint16_t i = 0; i < entries; ++i) {
    const auto entry =
        recordAt<refhost::WeightedVertex>(first + sizeof(refhost::WeightedVertex) * i);
    if (entry.skinVertex >= refhost::kMaxSkinVertices ||
        !(entry.weight >= 0.0f && entry.weight <= 1.0f)) {
      return false;
    }
  }
  for (uint16_t i = 0; i < entries; ++i) {
    const auto entry =
        recordAt<refhost::WeightedVertex>(first + sizeof(refhost::WeightedVertex) * i);
    if (open.vertices.size() <= entry.skinVertex) open.vertices.resize(entry.skinVertex + 1u);
    std::vector<SkinInfluence>& influences = open.vertices[entry.skinVertex];
    if (influences.size() >= refhost::kMaxInfluences) {
      ++open.droppedInfluences;
      continue;
    }
    influences.push_back(
        SkinInfluence{node, entry.weight, refhost::ChunkVertex{entry.position, entry.normal}});
  }
  return true;
}

// The vertex list at `list` (no byte read at or past `limit`), drawn at node `node`.
VertexListRead readVertexList(const uint8_t* list, std::size_t limit, std::size_t node,
                              OpenSkin& open) {
  VertexListRead read;
  std::size_t at = 0;
  while (list != nullptr && limit >= 4 && at <= limit - 4) {
    if (recordAt<uint32_t>(list + at) == kChunkListEndWord) break;
    const uint8_t type = list[at];
    const std::size_t size = 4 + 4 * std::size_t{recordAt<uint16_t>(list + at + 2)};
    const bool skinType = type == refhost::kWeightedChunkType || type == refhost::kSkinEndChunkType;
    read.hasSkinChunks = read.hasSkinChunks || skinType;
    if (size > limit - at) {
      if (skinType) ++read.skippedSkinChunks;
      break;
    }
    const uint8_t* chunk = list + at;
    if (type == refhost::kVertexChunkType && size >= sizeof(VertexChunkHeader)) {
      const auto header = recordAt<VertexChunkHeader>(chunk);
      const std::size_t count = std::min<std::size_t>(
          header.vertexCount, (size - refhost::kChunkVertexOffset) / sizeof(refhost::ChunkVertex));
      for (std::size_t v = 0; v < count; ++v) {
        read.vertices.push_back(recordAt<refhost::ChunkVertex>(chunk + refhost::kChunkVertexOffset +
                                                               sizeof(refhost::ChunkVertex) * v));
      }
    } else if (skinType) {
      bool used = size >= sizeof(VertexChunkHeader);
      const auto header = used ? recordAt<VertexChunkHeader>(chunk) : VertexChunkHeader{};
      if (used && type == refhost::kWeightedChunkType) {
        used = addWeightedChunk(chunk, size, header.vertexCount, node, open);
      } else if (used) {
        used = !read.closed && header.vertexCount <= refhost::kMaxSkinVertices;
        if (used) {
          // Closing empties the whole buffer, vertices past the count too.
          open.vertices.resize(std::max<std::size_t>(open.vertices.size(), header.vertexCount));
          Skin skin;
          skin.vertices.assign(open.vertices.begin(), open.vertices.begin() + header.vertexCount);
          read.closed = std::move(skin);
          open.vertices.clear();
        }
      }
      if (!used) ++read.skippedSkinChunks;
    }
    at += size;
  }
  return read;
}

// The face list as the host draws it, its chunks of one look in a row one group (the writer
// splits a group into as many chunks as the 16-bit counts need).
std::vector<FaceGroup> faceGroupsOf(const refhost::FaceList& faces) {
  std::vector<FaceGroup> groups;
  for (const refhost::FaceChunk& chunk : faces.chunks) {
    const bool same = !groups.empty() && groups.back().colour == chunk.colour &&
                      groups.back().texture == chunk.texture &&
                      groups.back().wrapU == chunk.wrapU && groups.back().wrapV == chunk.wrapV;
    if (!same)
      groups.push_back(FaceGroup{chunk.colour, {}, chunk.texture, chunk.wrapU, chunk.wrapV});
    groups.back().triangles.insert(groups.back().triangles.end(), chunk.triangles.begin(),
                                   chunk.triangles.end());
  }
  return groups;
}

// The node pointers in nodeIndex point into memory that the reader manages, so the reader has to
// live as long as they are used. Holding it by unique_ptr lets a LoadedFile move into a vector
// while the reader itself stays where it is.
struct LoadedFile {
  std::string name;
  std::unique_ptr<ModelFileReader> reader;
  std::size_t model = 0;  // index into Character::models
  // Gives a node's index in Model::nodes by its address. readTree uses it to spot nodes it has
  // already read, and readPluginFolder to turn a labelled address into an index.
  std::map<const ObjectNode*, std::size_t> nodeIndex;
};

// The tree at `root` depth-first into `model`; a node reached twice is not followed again.
void readTree(LoadedFile& file, Model& model, Report& report) {
  const ModelFileReader& reader = *file.reader;
  struct Item {
    const ObjectNode* node;
    std::optional<std::size_t> parent;
  };
  std::vector<Item> stack{{reader.root(), std::nullopt}};
  // A chunk model that several nodes point at is read once, and they share its mesh, unless
  // it closes a skin: each close takes what the walk gathered up to it.
  std::map<const void*, std::shared_ptr<const Mesh>> meshes;
  OpenSkin open;
  std::size_t twice = 0;
  std::size_t basic = 0;
  std::size_t skippedSkinChunks = 0;
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const ObjectNode* node = item.node;
    if (file.nodeIndex.count(node)) {
      ++twice;
      continue;
    }
    const std::size_t index = model.nodes.size();
    file.nodeIndex[node] = index;
    Node read;
    read.transform = refhost::readNodeTransform(*node);
    const auto label = reader.labelsByAddress().find(const_cast<ObjectNode*>(node));
    const std::string stem = file.name.substr(0, file.name.rfind('.'));
    read.label = label != reader.labelsByAddress().end() ? label->second
                                                         : stem + "_node_" + std::to_string(index);
    if (node->model != nullptr && reader.isChunkModel(node->model)) {
      ChunkModel chunkModel;
      std::memcpy(&chunkModel, node->model, sizeof chunkModel);
      const auto* vertexChunks = static_cast<const uint8_t*>(chunkModel.vertexChunks);
      VertexListRead list =
          readVertexList(vertexChunks, reader.bytesFrom(chunkModel.vertexChunks), index, open);
      skippedSkinChunks += list.skippedSkinChunks;
      const auto shared = meshes.find(node->model);
      if (shared != meshes.end() && !list.closed) {
        read.mesh = shared->second;
      } else {
        Mesh mesh;
        mesh.vertices = std::move(list.vertices);
        mesh.skin = std::move(list.closed);
        const std::size_t drawn = mesh.drawnVertexCount();
        const std::size_t faceBytes = reader.bytesFrom(chunkModel.secondChunks);
        // The vertex list's coordinates, else the face list's (where a jiggle model has them).
        refhost::TextureCoordinates coordinates = refhost::readTextureCoordinates(
            vertexChunks, reader.bytesFrom(chunkModel.vertexChunks), drawn);
        if (!coordinates.present) {
          coordinates = refhost::readTextureCoordinates(chunkModel.secondChunks, faceBytes, drawn);
        }
        if (coordinates.present) mesh.textureCoordinates = std::move(coordinates.coordinates);
        const refhost::FaceList faces =
            refhost::readFaceList(chunkModel.secondChunks, faceBytes, drawn);
        mesh.groups = faceGroupsOf(faces);
        if (faces.skippedChunks > 0) {
          report.warning("folder-faces", file.name + ": " + std::to_string(faces.skippedChunks) +
                                             " face chunk(s) of node \"" + read.label +
                                             "\" are not drawn by the host; left out");
        }
        if (drawn > 0) read.mesh = std::make_shared<const Mesh>(std::move(mesh));
        if (!read.mesh || !read.mesh->skin) meshes.emplace(node->model, read.mesh);
      }
    } else if (node->model != nullptr) {
      ++basic;
    }
    model.nodes.push_back(std::move(read));
    if (item.parent) model.nodes[*item.parent].children.push_back(index);
    // Siblings after the node's own subtree: the sibling goes on the stack first.
    if (node->sibling != nullptr) stack.push_back({node->sibling, item.parent});
    if (node->child != nullptr) stack.push_back({node->child, index});
  }
  if (skippedSkinChunks > 0) {
    report.warning("folder-skin", file.name + ": " + std::to_string(skippedSkinChunks) +
                                      " weighted or skin end chunk(s) are not used by the host; "
                                      "left out");
  }
  if (open.droppedInfluences > 0) {
    report.warning("folder-skin", file.name + ": " + std::to_string(open.droppedInfluences) +
                                      " influence(s) past a skin vertex's " +
                                      std::to_string(refhost::kMaxInfluences) +
                                      " are dropped by the host; left out");
  }
  if (twice > 0) {
    report.warning("folder-shared-nodes", file.name + ": " + std::to_string(twice) +
                                              " node(s) are reached twice; exported once");
  }
  if (basic > 0) {
    report.warning("folder-basic-models", file.name + ": " + std::to_string(basic) +
                                              " basic model(s) have no vertices the reference "
                                              "host draws; exported as empty nodes");
  }
}

// `path` as the plug-in opens it; `name` is how the findings name the file.
std::optional<LoadedFile> loadModelFile(const std::string& path, const std::string& name,
                                        Character& character, Report& report) {
  LoadedFile file;
  file.name = name;
  file.reader = std::make_unique<ModelFileReader>(path.c_str());
  if (file.reader->root() == nullptr) {
    report.warning("folder-model", file.name + ": the plug-in's reader refuses it (" +
                                       ModelFileReader::describe(file.reader->problem()) +
                                       "); the plug-in skips it, and so does the export");
    return std::nullopt;
  }
  Model model;
  model.fileName = file.name;
  readTree(file, model, report);
  file.model = character.models.size();
  character.models.push_back(std::move(model));
  return file;
}

// Keyframe arrays of the channel table as the host reads them.
template <typename Key>
std::vector<Key> keysOf(const void* keys, int32_t count) {
  // A null pointer or a count of zero or less gives an empty vector.
  std::vector<Key> result;
  if (keys == nullptr || count <= 0) return result;
  result.resize(static_cast<std::size_t>(count));
  std::memcpy(result.data(), keys, sizeof(Key) * result.size());
  return result;
}

// The motion file at `path` (as the plug-in opens it), called `stem` in the character.
std::optional<Motion> readMotion(const std::string& path, const std::string& stem,
                                 std::size_t modelIndex, std::size_t nodes, Report& report) {
  const MotionFileReader reader(path);
  const std::string name = stem + ".qvanim";
  if (reader.motion == nullptr) {
    report.warning("folder-motion", name + ": the plug-in's reader refuses it (" +
                                        MotionFileReader::describe(reader.problem) +
                                        "); the plug-in plays nothing for it, and the export "
                                        "leaves it out");
    return std::nullopt;
  }
  Motion motion;
  motion.name = stem;
  motion.model = modelIndex;
  tovik::Motion record;
  std::memcpy(&record, reader.motion, sizeof record);
  motion.frameCount = record.frameCount;
  motion.tracks.resize(nodes);
  const std::size_t channels = record.channelCount & 0xF;
  const std::size_t entries = std::min<std::size_t>(
      nodes, reader.partCount > 0 ? static_cast<std::size_t>(reader.partCount) : 0);
  if (record.channelTable == nullptr) return motion;
  const auto* table = static_cast<const uint8_t*>(record.channelTable);
  for (std::size_t e = 0; e < entries; ++e) {
    const uint8_t* entry = table + 8 * channels * e;
    std::size_t slot = 0;
    for (uint16_t bit :
         {refhost::kPositionChannel, refhost::kRotationChannel, refhost::kScaleChannel}) {
      if ((record.typeFlags & bit) == 0) continue;
      if (slot >= channels) break;
      void* keys;
      int32_t count;
      std::memcpy(&keys, entry + 4 * slot, sizeof keys);
      std::memcpy(&count, entry + 4 * channels + 4 * slot, sizeof count);
      ++slot;
      if (keys == nullptr || count <= 0) continue;
      Track& track = motion.tracks[e];
      if (bit == refhost::kPositionChannel)
        track.position = keysOf<refhost::VectorKeyframe>(keys, count);
      if (bit == refhost::kRotationChannel)
        track.rotation = keysOf<refhost::AngleKeyframe>(keys, count);
      if (bit == refhost::kScaleChannel) track.scale = keysOf<refhost::VectorKeyframe>(keys, count);
    }
  }
  if (reader.partCount > 0 && static_cast<std::size_t>(reader.partCount) < nodes) {
    report.warning("folder-motion", name + ": poses " + std::to_string(reader.partCount) +
                                        " of the tree's " + std::to_string(nodes) +
                                        " nodes; the others keep their own values");
  }
  return motion;
}

// The INI reader's numbers, leniently: a value that does not read as a number gives `fallback`.
int64_t integerOf(const std::pmr::string* value, int64_t fallback) {
  if (value == nullptr) return fallback;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise spoil a good number.
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(value->c_str(), &end, 10);
  // Text after the digits is ignored: "12abc" gives 12. "abc" and a number too large for 64 bits
  // give the fallback.
  return end == value->c_str() || errno != 0 ? fallback : number;
}
float floatOf(const std::pmr::string* value, float fallback) {
  if (value == nullptr) return fallback;
  char* end = nullptr;
  const float number = std::strtof(value->c_str(), &end);
  // The test covers text with no number at its start. errno is not looked at, so "1e99" gives
  // infinity and not the fallback.
  return end == value->c_str() ? fallback : number;
}

// The folder's paths as the plug-in builds them (backslashes, each found as the plug-in finds
// it: without regard to letter case on every system).
struct FolderPaths {
  // The plug-in's readers open files by the ANSI calls: the folder in the form they reach.
  explicit FolderPaths(const std::filesystem::path& folder)
      : models(os::ansiPath(folder) + "\\system\\tovikmdl\\"),
        motions(os::ansiPath(folder) + "\\system\\tovikmtn\\"),
        shownModels(os::textOf(folder / authoring::kModelFolder)) {}
  std::string models;
  std::string motions;
  std::string shownModels;  // for messages
};

// Every model file the plug-in's start-up enumerates, in its order, through the plug-in's reader.
std::vector<LoadedFile> loadModelFolder(const FolderPaths& paths, Character& character,
                                        Report& report) {
  std::vector<std::string> names;
  platform::forEachMatchingEntry(paths.models + "*.qv2mdl",
                                 [&](const std::string& name) { names.push_back(name); });
  std::vector<LoadedFile> loaded;
  if (names.empty()) {
    report.error("folder-empty", paths.shownModels + " holds no model file (.qv2mdl)");
    return loaded;
  }
  for (const std::string& name : names) {
    if (auto file = loadModelFile(paths.models + name, name, character, report)) {
      loaded.push_back(std::move(*file));
    }
  }
  if (loaded.empty()) {
    report.error("folder-model",
                 "no model file of " + paths.shownModels + " is accepted by the plug-in's reader");
  }
  return loaded;
}

// The slot INI as the plug-in reads it: a label of any file names that file's node. Gives the
// node of each slot.
std::map<int32_t, const void*> readSlots(const FolderPaths& paths, std::vector<LoadedFile>& loaded,
                                         Character& character, Report& report) {
  std::map<int32_t, const void*> nodeOfSlot;
  IniFile slotIni;
  if (!loadIniFile(paths.models + authoring::kSlotIniName, slotIni)) {
    report.warning("folder-slot",
                   "no " + std::string(authoring::kSlotIniName) + ": no node has a slot");
    return nodeOfSlot;
  }
  const IniGroup* root = slotIni.findGroup("");
  if (root == nullptr) return nodeOfSlot;
  std::map<int64_t, std::string> ordered;
  for (const auto& [key, label] : *root) {
    const int64_t slot = integerOf(&key, INT64_MIN);
    if (slot != INT64_MIN) ordered[slot] = label;
  }
  for (const auto& [slot, label] : ordered) {
    bool found = false;
    for (LoadedFile& file : loaded) {
      const auto named = file.reader->labelsByName().find(label);
      if (named == file.reader->labelsByName().end()) continue;
      const auto node = file.nodeIndex.find(static_cast<const ObjectNode*>(named->second));
      if (node == file.nodeIndex.end()) continue;
      character.models[file.model].nodes[node->second].slots.push_back(static_cast<int32_t>(slot));
      nodeOfSlot[static_cast<int32_t>(slot)] = named->second;
      found = true;
      break;
    }
    if (!found) {
      report.warning("folder-slot", "slot " + std::to_string(slot) + " names \"" + label +
                                        "\", which no model file's tree holds");
    }
  }
  return nodeOfSlot;
}

// A section's playback values, read as leniently as integerOf and floatOf.
AnimationEntry entryOf(const IniGroup& section, int index) {
  const std::pmr::string* animation = section.find("Animation");
  AnimationEntry entry;
  entry.index = index;
  entry.motion = animation ? *animation : "";
  entry.modelSlot = static_cast<int32_t>(integerOf(section.find("Model"), 0));
  entry.property = integerOf(section.find("Property"), 0);
  entry.nextAnimation = integerOf(section.find("NextAnimation"), 0);
  entry.transitionSpeed = floatOf(section.find("TransitionSpeed"), 0.0f);
  entry.animationSpeed = floatOf(section.find("AnimationSpeed"), 0.0f);
  return entry;
}

// The standard list: every section the plug-in reads whose slot names a model file's root, with
// its motion (read once per motion and model).
void readStandardList(const FolderPaths& paths, const std::vector<LoadedFile>& loaded,
                      const std::map<int32_t, const void*>& nodeOfSlot, Character& character,
                      Report& report) {
  IniFile list;
  if (!loadIniFile(paths.motions + authoring::kAnimationListName, list)) {
    report.warning("folder-animations", "no standard animation list: no animation is exported");
    return;
  }
  std::map<std::pair<std::string, std::size_t>, std::string> motionOf;
  for (int index = 0; index < refhost::kHostAnimationCount; ++index) {
    const IniGroup* section = list.findGroup(std::to_string(index));
    if (section == nullptr) continue;
    AnimationEntry entry = entryOf(*section, index);
    const auto slot = nodeOfSlot.find(entry.modelSlot);
    std::optional<std::size_t> model;
    for (const LoadedFile& file : loaded) {
      if (slot != nodeOfSlot.end() && file.reader->root() == slot->second) model = file.model;
    }
    if (!model) {
      report.warning("folder-animations", "entry " + std::to_string(index) + " plays slot " +
                                              std::to_string(entry.modelSlot) +
                                              ", which names no model file's root; not exported");
      continue;
    }
    const auto key = std::make_pair(entry.motion, *model);
    if (!motionOf.count(key)) {
      std::optional<Motion> motion =
          readMotion(paths.motions + entry.motion + ".qvanim", entry.motion, *model,
                     character.models[*model].nodes.size(), report);
      if (!motion) continue;
      std::set<std::string> names;
      for (const Motion& other : character.motions) names.insert(other.name);
      if (names.count(motion->name)) motion->name += "_" + std::to_string(*model);
      motionOf[key] = motion->name;
      character.motions.push_back(std::move(*motion));
    }
    entry.motion = motionOf[key];
    character.standard.push_back(entry);
  }
}

// The motions in the order their model files list them (their "ANIM" chunks), which is the
// order the import wrote them in; a motion no file lists keeps its place after those listed.
void orderMotionsAsListed(const std::vector<LoadedFile>& loaded, Character& character) {
  std::map<std::pair<std::size_t, std::string>, std::size_t> place;
  for (const LoadedFile& file : loaded) {
    for (const std::string& name : file.reader->animations()) {
      place.emplace(std::make_pair(file.model, name), place.size());
    }
  }
  const auto rank = [&](const Motion& motion) {
    const auto found = place.find({motion.model, motion.name});
    return found == place.end() ? place.size() : found->second;
  };
  std::stable_sort(character.motions.begin(), character.motions.end(),
                   [&](const Motion& a, const Motion& b) { return rank(a) < rank(b); });
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The bytes of the texture file at `path` (as the plug-in opens it), refused past `limit` bytes
// before it is read whole.
bool readTextureFile(const std::string& path, std::size_t limit, std::vector<uint8_t>& bytes,
                     std::string& problem) {
  FILE* file = tovik::platform::openFile(path, "rb");
  if (file == nullptr) {
    problem = "cannot be opened as a file";
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> closing(file, std::fclose);
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    problem = "cannot be read";
    return false;
  }
  if (static_cast<unsigned long>(size) > limit) {
    problem = "larger than " + std::to_string(limit >> 20) + " MiB";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    problem = "cannot be read";
    return false;
  }
  return true;
}

// The texture lists of system/toviktex as the host finds their files, each file's bytes as they
// are; a file the host cannot use (it draws those faces plain) is left out, reported.
TextureLists readTextureLists(const std::filesystem::path& folder, Report& report) {
  TextureLists lists;
  // Found through the plug-in's file layer, as the host finds them: every part of the path
  // without regard to letter case.
  std::string textures = os::ansiPath(folder) + "\\" + refhost::kTextureFolder + "\\";
  for (char& c : textures) {
    if (c == '/') c = '\\';
  }
  std::map<std::string, std::string> byName;  // lower-case name -> the name as stored
  tovik::platform::forEachMatchingEntry(textures + "*", [&byName](const std::string& name) {
    byName.emplace(lowerCase(name), name);
  });
  for (const refhost::TextureListKind kind : refhost::kTextureListKinds) {
    std::vector<std::optional<Texture>>& list =
        kind == refhost::TextureListKind::standard    ? lists.standard
        : kind == refhost::TextureListKind::alternate ? lists.alternate
                                                      : lists.metal;
    for (std::size_t n = 0; n < refhost::kMaxTexturesPerList; ++n) {
      const std::string stem = refhost::textureFileStem(kind, n);
      for (const char* extension : refhost::kTextureExtensions) {
        const auto found = byName.find(stem + extension);
        if (found == byName.end()) continue;
        const std::string shown = std::string(refhost::kTextureFolder) + "/" + found->second;
        std::vector<uint8_t> bytes;
        std::string problem;
        // A link could lead out of the folder; the host reads only the folder's own files.
        std::error_code unknown;
        const bool link = std::filesystem::symlink_status(
                              folder / refhost::kTextureFolder / os::pathOf(found->second),
                              unknown)
                              .type() == std::filesystem::file_type::symlink;
        if (link) problem = "a link, not a file of the folder";
        if (link ||
            !readTextureFile(textures + found->second, refhost::kMaxTextureFileBytes, bytes,
                             problem) ||
            !refhost::decodeImage(bytes.data(), bytes.size(), problem)) {
          if (problem.empty()) problem = "unreadable";
          report.warning("folder-texture", shown + ": " + problem +
                                               "; the host draws its faces in their colour alone, "
                                               "and the export leaves it out");
          break;
        }
        list.resize(n + 1);
        list[n] =
            Texture{shown, std::string(extension) == ".png" ? ".png" : ".jpg", std::move(bytes)};
        break;
      }
    }
  }
  return lists;
}

}  // namespace

Character readPluginFolder(const std::filesystem::path& folder, Report& report) {
  Character character;
  const FolderPaths paths(folder);
  std::vector<LoadedFile> loaded = loadModelFolder(paths, character, report);
  if (loaded.empty()) return character;
  const std::map<int32_t, const void*> nodeOfSlot = readSlots(paths, loaded, character, report);
  readStandardList(paths, loaded, nodeOfSlot, character, report);
  orderMotionsAsListed(loaded, character);
  character.textures = readTextureLists(folder, report);
  return character;
}

Character readModelFiles(const std::filesystem::path& modelFile,
                         const std::vector<std::filesystem::path>& motionFiles, Report& report) {
  Character character;
  std::optional<LoadedFile> file =
      loadModelFile(os::ansiPath(modelFile), os::textOf(modelFile.filename()), character, report);
  if (!file) {
    report.error("folder-model", modelFile.filename().string() +
                                     ": the plug-in's reader refuses it; nothing to export");
    return character;
  }
  for (std::size_t i = 0; i < motionFiles.size(); ++i) {
    std::optional<Motion> motion =
        readMotion(os::ansiPath(motionFiles[i]), os::textOf(motionFiles[i].stem()), 0,
                   character.models[0].nodes.size(), report);
    if (!motion) continue;
    AnimationEntry entry;
    entry.index = static_cast<int>(i);
    entry.motion = motion->name;
    character.motions.push_back(std::move(*motion));
    character.standard.push_back(entry);
  }
  return character;
}

}  // namespace tovik::interchange
