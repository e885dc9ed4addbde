// The host's own reading of the plug-in folder, so that a trace can name what the plug-in hands
// the host. The plug-in exports nothing but Init and its module record, so the host reads the
// same files again with the plug-in's readers and recognises the plug-in's records by content:
//
// - Records. Every node and chunk model of every model file gets an id: its label when the
//   file labels it, else "FILE@0xOFFSET" (file offset); a model without a label is "NODE/model"
//   after the first node that holds it. A node tree that the plug-in hands the host (the
//   object of an Action, a node given to hostDrawNodeTree) is matched against the tree of each
//   file: same shape, same node fields, same model fields and vertex chunk bytes. Each of its
//   records then takes the id of its counterpart. When several files hold trees that cannot be
//   told apart, the id names every counterpart, joined by "|".
// - Slots. The slot INI is read as the plug-in reads it, so that the trace can find the node
//   of a slot (the lean is observed at the node of slot 2).
// - Animation tables. The two animation lists are built into tables of the host's own with the
//   plug-in's builder; a table in a CharacterRecord is named "standard" or "metal" when every
//   entry agrees with that build in all but the Action's address (the Action's motion frame
//   count and whether there is one are compared), "standard|metal" when both agree, "host" for
//   the host's own table, and its address otherwise.
//
// One view per process: the builder's tables live in static storage, as the plug-in's do.
// Reading plug-in records follows only pointers that the plug-in's own readers relocated.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/model_file_reader.hpp"
#include "formats/scene_records.hpp"
#include "conventions/face_chunks.hpp"
#include "conventions/host_definitions.hpp"
#include "conventions/texture_chunks.hpp"

namespace refhost::scenario {

struct CataloguedModel {
  std::string file;
  uint32_t offset = 0;
  std::string node;  // id of the first node that holds it
  std::vector<ChunkVertex> vertices;
  bool hasFaceList = false;  // the model's second chunk list is not null
  FaceList faces;            // read within the bytes the file holds after the list's start
  TextureCoordinates uvs;    // for its drawn vertices: its own, then a skin's it closes
};

class FolderView {
 public:
  // `folder` as handed to Init. Files that are missing or damaged leave gaps, never errors.
  explicit FolderView(const std::string& folder);
  ~FolderView();
  FolderView(const FolderView&) = delete;
  FolderView& operator=(const FolderView&) = delete;

  // Every chunk model of the folder's files by id, in file then walk order of first sight.
  const std::map<std::string, CataloguedModel>& models() const { return models_; }
  // The slot INI's lines that read as slot numbers: slot -> label.
  const std::map<int32_t, std::string>& slotLabels() const { return slotLabels_; }

  // Matches the plug-in's tree at `root` once (later calls with the same root do nothing).
  void learnTree(const tovik::ObjectNode* root);

  // The id of a plug-in node or model that a learnt tree holds; empty when unknown.
  std::string idOf(const void* pluginRecord) const;

  // The plug-in's node for `slot`, once a learnt tree holds it unambiguously; else null.
  const tovik::ObjectNode* pluginNodeOfSlot(int32_t slot) const;

  // The name of an animation table pointer, as above; null pointer: empty string.
  std::string tableName(const void* table) const;

 private:
  struct File;
  struct Match;

  void catalogue(File& file);
  std::string hostId(const File& file, const void* record) const;
  bool tablesAgree(const void* table, int which) const;

  std::string folder_;
  std::vector<std::unique_ptr<File>> files_;
  std::map<std::string, CataloguedModel> models_;
  std::map<int32_t, std::string> slotLabels_;
  std::unordered_map<std::string, const void*> hostLabels_;  // label -> host record, later wins
  std::unordered_set<const void*> triedRoots_;
  std::unordered_map<const void*, std::string> pluginIds_;
  std::unordered_map<const void*, const void*> pluginOfHost_;  // unambiguous matches only
  bool tablesBuilt_[2] = {false, false};
};

}  // namespace refhost::scenario
