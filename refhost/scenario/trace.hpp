// The trace of a scenario run: one JSON document (format in docs/scenarios.md), written as the
// frames end so that only one frame's record is held at a time. A header, then one line per
// frame: what was drawn and how, each player's records, the jiggle instances, the live
// after-images, the host variables that the plug-in writes and the set-ups that ran.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host_records.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/scenario/folder_view.hpp"

namespace refhost::scenario {

// Floats stay single precision, so each prints as the shortest text that reads back exactly.
using TraceJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                       std::int64_t, std::uint64_t, float>;

// The header's "textures": the character folder and the host's three lists after the fallback.
TraceJson texturesHeader(const std::string& folder);

class Tracer {
 public:
  Tracer(std::ostream& out, FolderView& view);

  // Writes the opening of the document: `header`'s members, the model catalogue, then the
  // start of the frame list.
  void begin(const TraceJson& header);

  // Names an object that the scenario made (an after-image spawner).
  void nameObject(const tovik::HostObject* object, std::string name);

  // Notes a run of the player set-up routine that has just returned, with the register-check
  // record as it left it; the next frame written lists it.
  void noteSetUp(int player);

  // Writes the frame that has just ended (the recorder's current frame).
  void writeFrame(const FrameRecord& frame);

  // Closes the document.
  void finish();

 private:
  std::string objectName(const tovik::HostObject* object) const;
  void nameNewObjects();
  void forgetDeadObjects();
  TraceJson draw(const DrawRecord& draw) const;
  TraceJson playerEntries(const FrameRecord& frame) const;
  TraceJson afterImages() const;
  TraceJson spawners() const;
  std::string modelId(const void* model) const;
  std::string nodeId(const void* node) const;

  std::ostream& out_;
  FolderView& view_;
  bool firstFrame_ = true;
  std::unordered_map<const tovik::HostObject*, std::string> names_;
  std::unordered_map<const tovik::HostObject*, int> afterImageIds_;
  int afterImagesSeen_ = 0;
  std::unordered_map<const void*, int> jiggleModels_;  // working model -> player, this frame
  std::unordered_map<const void*, const void*> jiggleSources_;  // working model -> source model
  TraceJson setUps_ = TraceJson::array();
};

}  // namespace refhost::scenario
