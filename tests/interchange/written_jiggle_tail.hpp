// What the plug-in makes of an imported character's jiggle tail once it is written: the model
// file read back by the plug-in's own reader and its tail checked by the plug-in's own test.
#pragma once

#include <string>

#include "formats/loaded_models.hpp"
#include "formats/model_file_reader.hpp"
#include "interchange/interchange.hpp"
#include "jiggle/jiggle_instance.hpp"
#include "tests/interchange/temporary_folder.hpp"

namespace tovik::interchange::testing {

// The label of the node the plug-in bends below the node labelled `tail` in `model`'s file (that
// node's first child), or why there is none: "(no tail)", "(no child)", "(not bent)".
inline std::string writtenJiggleTail(const Character& character, const Model& model,
                                     const std::string& tail = "tail") {
  TemporaryFolder folder("tovik-jiggle-tail-");
  writeCharacter(folder.path(), character);
  const std::string file = (folder.path() / "system/tovikmdl" / model.fileName).string();
  ModelFileReader reader(file.c_str());
  const auto found = reader.labelsByName().find(tail);
  if (reader.root() == nullptr || found == reader.labelsByName().end()) return "(no tail)";
  const ObjectNode* source = static_cast<const ObjectNode*>(found->second)->child;
  if (source == nullptr) return "(no child)";
  registerLoadedModelFile(&reader);
  const bool bent = isJiggleSource(source);
  clearLoadedModelFiles();
  if (!bent) return "(not bent)";
  const auto label = reader.labelsByAddress().find(const_cast<ObjectNode*>(source));
  return label != reader.labelsByAddress().end() ? label->second : "(no label)";
}

}  // namespace tovik::interchange::testing
