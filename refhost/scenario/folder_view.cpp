/*
 * Reads the model files, the slot INI and the two animation lists of a character folder, and uses
 * them to put names to records that are known only by address. The constructor builds the
 * catalogue of ids and candidate roots; learnTree then lays a plug-in tree over those candidates
 * and stores what it paired. idOf and pluginNodeOfSlot only look up these stored pairs, so they
 * find nothing until a matching tree has been learnt. tableName needs no learnt tree, since it
 * compares a table's contents with the tables built in the constructor.
 */
#include "os/paths.hpp"
#include "refhost/scenario/folder_view.hpp"

#include "conventions/skin_chunks.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "catalogue/animation_table.hpp"
#include "catalogue/number_parsing.hpp"
#include "config/ini_file.hpp"
#include "platform/file_system.hpp"
#include "refhost/routines/image.hpp"
#include "conventions/vertex_chunks.hpp"

namespace refhost::scenario {

namespace {

using tovik::ChunkModel;
using tovik::ObjectNode;

// The builder's Actions and motion readers are never released, as in the plug-in; tables in
// static storage keep them reachable for the life of the process.
tovik::AnimationTable expectedTables[2];
// The index into this array is the same one used for kMotionFolders, expectedTables and
// tablesBuilt_, so their order must change together.
constexpr const char* kTableNames[2] = {"standard", "metal"};
constexpr const char* kMotionFolders[2] = {"\\system\\tovikmtn\\", "\\system\\metaltovikmtn\\"};

// Upper-case digits without padding: 26 becomes "0x1A".
std::string hexText(uintptr_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// Whether two vertex chunk lists hold the same bytes; `limit` bounds the host's list. The
// plug-in's list is read only as far as the host's agrees with it, chunk header by header.
bool sameChunkList(const void* plugin, const void* host, std::size_t limit) {
  // Two absent lists agree, but an absent list never agrees with a present one.
  if ((plugin == nullptr) != (host == nullptr)) return false;
  if (host == nullptr) return true;
  const auto* a = static_cast<const uint8_t*>(plugin);
  const auto* b = static_cast<const uint8_t*>(host);
  // A chunk header takes 4 bytes, so with fewer left there is nothing more to read.
  while (limit >= 4) {
    // Once the headers agree, the end word and the size can be taken from the host's copy and hold
    // for the plug-in's too.
    if (std::memcmp(a, b, 4) != 0) return false;
    uint32_t firstWord;
    std::memcpy(&firstWord, b, sizeof firstWord);
    if (firstWord == tovik::kChunkListEndWord) return true;
    uint16_t words;
    std::memcpy(&words, b + 2, sizeof words);
    // The header's second half-word counts the 4-byte words that follow it: 6 words make a chunk
    // of 4 + 24 = 28 bytes.
    const std::size_t size = 4 + 4 * static_cast<std::size_t>(words);
    // The size is tested first, so that a chunk claiming more than the bytes left is refused
    // before its body is compared.
    if (size > limit || std::memcmp(a + 4, b + 4, size - 4) != 0) return false;
    a += size;
    b += size;
    limit -= size;
  }
  // The bytes ran out before an end word was met, which counts as no match.
  return false;
}

}  // namespace

// The keys of ids and the candidates point at records the reader holds, so they are valid only as
// long as the reader lives.
struct FolderView::File {
  std::string name;
  std::unique_ptr<tovik::ModelFileReader> reader;
  std::unordered_map<const void*, std::string> ids;  // host record -> id
  std::vector<const ObjectNode*> candidates;         // roots a plug-in tree may stand for

  // The record must lie in this reader's data block. Offsets in the block are 16 less than those
  // in the file, so a record 0x20 bytes into the block gets 0x30.
  uint32_t fileOffset(const void* record) const {
    const auto* byte = static_cast<const uint8_t*>(record);
    return static_cast<uint32_t>(byte - reader->dataBlock()) + 16;
  }
};

// One attempt to lay a plug-in tree over a host tree of one file.
struct FolderView::Match {
  // After a failed attempt the pairs hold whatever agreed up to that point, so a Match is of use
  // only when nodes returned true.
  const File& file;
  std::vector<std::pair<const void*, const void*>> pairs;  // plug-in record, host record
  std::unordered_set<const void*> seen;

  bool model(const void* plugin, const void* host) {
    if ((plugin == nullptr) != (host == nullptr)) return false;
    if (host == nullptr) return true;
    // Any other kind of model is paired on its presence alone. For a chunk model the vertex list
    // is compared by content, but of the second list only whether there is one.
    if (file.reader->isChunkModel(host)) {
      const auto* p = static_cast<const ChunkModel*>(plugin);
      const auto* h = static_cast<const ChunkModel*>(host);
      if (std::memcmp(p->hostBlock, h->hostBlock, sizeof h->hostBlock) != 0 ||
          (p->secondChunks == nullptr) != (h->secondChunks == nullptr) ||
          !sameChunkList(p->vertexChunks, h->vertexChunks,
                         file.reader->bytesFrom(h->vertexChunks))) {
        return false;
      }
    }
    pairs.emplace_back(plugin, host);
    return true;
  }

  // The node, everything below it and, when `siblings`, the nodes after it in its chain.
  bool nodes(const ObjectNode* plugin, const ObjectNode* host, bool siblings) {
    // Siblings are followed by this loop and children by recursion, so a long sibling chain does
    // not deepen the call stack.
    while (true) {
      if ((plugin == nullptr) != (host == nullptr)) return false;
      // Either both chains end here or the host node was met before. Stopping at a known node
      // keeps shared or circular links from being walked without end.
      if (host == nullptr || !seen.insert(host).second) return true;
      if (plugin->hostWord != host->hostWord ||
          std::memcmp(plugin->hostBlock, host->hostBlock, sizeof host->hostBlock) != 0 ||
          !model(plugin->model, host->model)) {
        return false;
      }
      // A node's model is entered before the node, and the node before its children. learnTree
      // lines up the matches of several files by this order.
      pairs.emplace_back(plugin, host);
      if (!nodes(plugin->child, host->child, true)) return false;
      // Only the starting node can stop here, as the recursive call always asks for siblings.
      if (!siblings) return true;
      plugin = plugin->sibling;
      host = host->sibling;
    }
  }
};

FolderView::FolderView(const std::string& folder) : folder_(folder) {
  // Read through the plug-in's own layer, so with the folder as the plug-in was handed it.
  const std::string handed = tovik::os::ansiPath(tovik::os::pathOf(folder));
  const std::string modelFolder = handed + "\\system\\tovikmdl\\";
  tovik::platform::forEachMatchingEntry(modelFolder + "*.qv2mdl", [&](const std::string& name) {
    auto file = std::make_unique<File>();
    file->name = name;
    file->reader = std::make_unique<tovik::ModelFileReader>((modelFolder + name).c_str());
    // A file without a root is left out altogether, and its reader goes with the local pointer.
    if (file->reader->root() == nullptr) return;
    for (const auto& [label, address] : file->reader->labelsByName()) hostLabels_[label] = address;
    // This has to come before the move below, which leaves file empty.
    catalogue(*file);
    files_.push_back(std::move(file));
  });

  tovik::IniFile slots;
  if (tovik::loadIniFile(modelFolder + "tovikmdl.ini", slots)) {
    if (const tovik::IniGroup* root = slots.findGroup("")) {
      // In the plug-in's order, so that of two keys for one slot the same one wins; a key that
      // is not a number stops the plug-in's assignment there, and this reading with it.
      std::vector<std::pair<std::string, std::string>> pairs(root->begin(), root->end());
      // The order is that of text, so "10" comes before "2".
      std::sort(pairs.begin(), pairs.end());
      try {
        // The slots assigned before a key fails to parse are kept. A later key for the same slot
        // replaces the label of an earlier one.
        for (const auto& [key, label] : pairs) slotLabels_[tovik::parseSlotNumber(key)] = label;
      } catch (const std::exception&) {
      }
    }
  }

  // Each table has its own try block, so one list that fails does not cost the other. The flag is
  // set only once the build has returned, which keeps a half-built table out of every comparison.
  for (int which = 0; which < 2; ++which) {
    try {
      tovik::buildAnimationTable(expectedTables[which], handed + kMotionFolders[which]);
      tablesBuilt_[which] = true;
    } catch (const std::exception&) {
    }
  }
}

// Defined here because destroying files_ needs the complete File, which the header only declares.
FolderView::~FolderView() = default;

// Walks one file's tree with a stack of its own, gives ids to nodes and chunk models, and fills
// models_. It runs once per file, and models_ is shared by all of them.
void FolderView::catalogue(File& file) {
  std::unordered_set<const void*> walked;
  std::vector<const ObjectNode*> pending{file.reader->root()};
  // The root is a candidate even without a label, and it stands first so that learnTree tries the
  // whole tree before any labelled part.
  file.candidates.push_back(file.reader->root());
  auto labelOf = [&file](const void* record) -> std::string {
    const auto found = file.reader->labelsByAddress().find(const_cast<void*>(record));
    return found != file.reader->labelsByAddress().end() ? found->second : std::string();
  };
  // Depth first, child before sibling, as the host poses a tree.
  while (!pending.empty()) {
    const ObjectNode* node = pending.back();
    pending.pop_back();
    // Null links are pushed without a test and dropped here, along with nodes already reached by
    // another link.
    if (node == nullptr || !walked.insert(node).second) continue;
    std::string id = labelOf(node);
    if (!id.empty()) {
      file.candidates.push_back(node);
    } else {
      id = file.name + "@" + hexText(file.fileOffset(node));
    }
    file.ids[node] = id;
    // A model shared by several nodes is catalogued at the first one only, which also supplies its
    // id when it has no label.
    if (node->model != nullptr && file.reader->isChunkModel(node->model) &&
        file.ids.count(node->model) == 0) {
      std::string modelId = labelOf(node->model);
      if (modelId.empty()) modelId = id + "/model";
      // Another file may already have taken this id, for example by using the same label. The file
      // name and offset then keep the earlier entry from being overwritten.
      if (models_.count(modelId) != 0) {
        modelId = file.name + "@" + hexText(file.fileOffset(node->model));
      }
      file.ids[node->model] = modelId;
      const auto* model = static_cast<const ChunkModel*>(node->model);
      CataloguedModel& entry = models_[modelId];
      entry.file = file.name;
      entry.offset = file.fileOffset(model);
      entry.node = id;
      entry.vertices =
          readChunkVertices(model->vertexChunks, file.reader->bytesFrom(model->vertexChunks));
      entry.hasFaceList = model->secondChunks != nullptr;
      // A skin's closing model draws its own vertices and then the skin's.
      const std::size_t skinVertices =
          skinVertexCount(model->vertexChunks, file.reader->bytesFrom(model->vertexChunks));
      // The count passed on covers both sets of vertices: 10 of its own and 6 from the skin give
      // 16.
      entry.faces = readFaceList(model->secondChunks, file.reader->bytesFrom(model->secondChunks),
                                 entry.vertices.size() + skinVertices);
      entry.uvs = readTextureCoordinates(model->vertexChunks,
                                         file.reader->bytesFrom(model->vertexChunks),
                                         entry.vertices.size() + skinVertices);
      // A jiggle model's vertex list must stay one type-41 chunk, so its coordinates stand in
      // the face list, which its working copy shares.
      if (!entry.uvs.present) {
        TextureCoordinates inFaceList = readTextureCoordinates(
            model->secondChunks, file.reader->bytesFrom(model->secondChunks),
            entry.vertices.size() + skinVertices);
        // A list whose chunks were all skipped is kept too, so that the skipped count is not lost.
        if (inFaceList.present || inFaceList.skippedChunks != 0) entry.uvs = std::move(inFaceList);
      }
    }
    // The child is pushed last so that it is popped first, which gives the order named above.
    pending.push_back(node->sibling);
    pending.push_back(node->child);
  }
}

// Only nodes and chunk models get ids in catalogue, so a model of another kind is named by its
// address.
std::string FolderView::hostId(const File& file, const void* record) const {
  const auto found = file.ids.find(record);
  return found != file.ids.end() ? found->second : hexText(reinterpret_cast<uintptr_t>(record));
}

void FolderView::learnTree(const ObjectNode* root) {
  // A root that an earlier tree already contained needs no search. A root that matched nothing is
  // remembered as well and is not tried again.
  if (root == nullptr || pluginIds_.count(root) != 0 || !triedRoots_.insert(root).second) return;
  std::vector<Match> matches;
  for (const auto& file : files_) {
    for (const ObjectNode* candidate : file->candidates) {
      Match match{*file, {}, {}};
      // Nodes beside the starting node are compared only for the file's own root; a labelled node
      // inside the file is matched with just what hangs below it.
      if (match.nodes(root, candidate, candidate == file->reader->root())) {
        matches.push_back(std::move(match));
        break;  // one counterpart per file is enough to name it
      }
    }
  }
  if (matches.empty()) return;
  for (std::size_t i = 0; i < matches.front().pairs.size(); ++i) {
    const void* plugin = matches.front().pairs[i].first;
    std::vector<std::string> counterparts;
    for (const Match& match : matches) {
      // A match can have fewer pairs than the first one, as nodes a host tree shares are entered
      // once.
      if (i >= match.pairs.size()) continue;
      std::string one = hostId(match.file, match.pairs[i].second);
      // Files that give a record the same id add it once, so the result is "a" and not "a|a".
      if (std::find(counterparts.begin(), counterparts.end(), one) == counterparts.end()) {
        counterparts.push_back(std::move(one));
      }
    }
    std::string id;
    for (const std::string& one : counterparts) {
      if (!id.empty()) id += '|';
      id += one;
    }
    // emplace leaves an existing entry alone, so a record shared with an earlier tree keeps its
    // first id.
    pluginIds_.emplace(plugin, id);
    // With two or more matching files the record stays out of this map, and pluginNodeOfSlot
    // returns null for it.
    if (matches.size() == 1) pluginOfHost_[matches.front().pairs[i].second] = plugin;
  }
}

std::string FolderView::idOf(const void* pluginRecord) const {
  const auto found = pluginIds_.find(pluginRecord);
  return found != pluginIds_.end() ? found->second : std::string();
}

// Goes from slot to label, from label to host record and from there to the plug-in's node; a gap
// at any step gives null.
const ObjectNode* FolderView::pluginNodeOfSlot(int32_t slot) const {
  const auto label = slotLabels_.find(slot);
  if (label == slotLabels_.end()) return nullptr;
  const auto host = hostLabels_.find(label->second);
  if (host == hostLabels_.end()) return nullptr;
  const auto plugin = pluginOfHost_.find(host->second);
  return plugin != pluginOfHost_.end() ? static_cast<const ObjectNode*>(plugin->second) : nullptr;
}

// The table must hold kAnimationCount entries, as every one may be read.
bool FolderView::tablesAgree(const void* table, int which) const {
  if (!tablesBuilt_[which]) return false;
  const auto* entries = static_cast<const tovik::AnimationEntry*>(table);
  for (int i = 0; i < tovik::kAnimationCount; ++i) {
    const tovik::AnimationEntry& seen = entries[i];
    const tovik::AnimationEntry& built = expectedTables[which][i];
    // The compared range begins at partCount and is as long as the entry without its action
    // pointer. This relies on action being the first member with partCount directly behind it.
    if (std::memcmp(&seen.partCount, &built.partCount, sizeof seen - sizeof seen.action) != 0 ||
        (seen.action == nullptr) != (built.action == nullptr)) {
      return false;
    }
    // The test above makes both actions null here, so there is no motion to compare.
    if (seen.action == nullptr) continue;
    const tovik::Motion* a = seen.action->motion;
    const tovik::Motion* b = built.action->motion;
    if ((a == nullptr) != (b == nullptr)) return false;
    // Motions are compared by these two fields, not by their key data.
    if (a != nullptr && (a->frameCount != b->frameCount || a->typeFlags != b->typeFlags))
      return false;
  }
  return true;
}

std::string FolderView::tableName(const void* table) const {
  if (table == nullptr) return {};
  // The host's own table is recognised by address before any entry is read.
  if (reinterpret_cast<uintptr_t>(table) == kHostAnimationTableAddress) return "host";
  std::string name;
  for (int which = 0; which < 2; ++which) {
    if (!tablesAgree(table, which)) continue;
    if (!name.empty()) name += '|';
    name += kTableNames[which];
  }
  return name.empty() ? hexText(reinterpret_cast<uintptr_t>(table)) : name;
}

}  // namespace refhost::scenario
