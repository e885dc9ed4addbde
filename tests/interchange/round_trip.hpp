// The round trips' steps: a character through a .glb and back in, and a folder's files compared
// byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "authoring/plugin_folder_writer.hpp"
#include "interchange/gltf_document.hpp"
#include "interchange/interchange.hpp"

namespace tovik::interchange::testing {

// Every file of the folder by a short name: model files, the slot INI, both motion folders with
// their lists, and the other files (the texture lists) by their paths.
inline std::map<std::string, std::vector<uint8_t>> folderFiles(
    const authoring::PluginFolder& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& file : folder.modelFiles) files["mdl/" + file.name] = file.bytes;
  if (folder.slotIni) {
    const std::string slots = authoring::iniText(*folder.slotIni);
    files["mdl/ini"] = std::vector<uint8_t>(slots.begin(), slots.end());
  }
  for (const auto& [name, motions] :
       {std::pair{"mtn/", &folder.standard}, std::pair{"metal/", &folder.metal}}) {
    for (const auto& file : motions->motions) files[std::string(name) + file.name] = file.bytes;
    if (motions->animationList) {
      const std::string text = authoring::iniText(*motions->animationList);
      files[std::string(name) + "list"] = std::vector<uint8_t>(text.begin(), text.end());
    }
  }
  for (const auto& file : folder.extraFiles) files[file.name] = file.bytes;
  return files;
}

// Exported to .glb bytes and imported from them.
inline ImportResult throughGlb(const Character& character, const ImportOptions& options = {}) {
  Report report;
  const std::vector<uint8_t> bytes = glbBytes(exportDocument(character, report));
  EXPECT_FALSE(report.refused());
  return importBytes(bytes, options);
}

// The two characters' folders hold the same files, byte for byte (a slot INI that differs is
// shown whole).
inline void expectSameFiles(const Character& a, const Character& b) {
  const auto filesA = folderFiles(pluginFolder(a));
  const auto filesB = folderFiles(pluginFolder(b));
  for (const auto& [name, bytes] : filesA) {
    ASSERT_TRUE(filesB.count(name)) << name;
    const std::vector<uint8_t>& other = filesB.at(name);
    EXPECT_TRUE(bytes == other)
        << name << " differs"
        << (name == "mdl/ini" ? ":\n" + std::string(bytes.begin(), bytes.end()) + "against\n" +
                                    std::string(other.begin(), other.end())
                              : "");
  }
  EXPECT_EQ(filesA.size(), filesB.size());
}

}  // namespace tovik::interchange::testing
