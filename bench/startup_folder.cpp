/*
 * Generates a plug-in folder from fixed formulas, so its models, motions and INI lists do not vary
 * between runs. The pieces are built in memory, gathered in one au::PluginFolder and written by a
 * single call; the directory is then walked to list what is on disk. Names tie the pieces
 * together: slots refer to node labels, and animation sections to motion files without their
 * extension, so both sides must be formatted alike.
 */
#include "bench/startup_folder.hpp"

#include <cmath>
#include <cstdio>
#include <cstdint>

#include "authoring/model_file_writer.hpp"
#include "authoring/motion_file_writer.hpp"
#include "catalogue/animation_table.hpp"

namespace tovik_bench {
namespace {

namespace au = tovik::authoring;

constexpr int kModelFiles = kStartupModelFiles;
constexpr int kNodesPerModel = kStartupNodesPerModel;
constexpr int kVerticesPerNode = 265;
constexpr int kSlots = 640;
constexpr int kKeysPerChannel = 16;

std::string labelOf(int file, int node) {
  char text[32];
  std::snprintf(text, sizeof text, "model%02d_part%02d", file, node);
  return text;
}

// Node 0 is the root; nodes 1 to 31 hang below it as eight limbs of four nodes each (the first
// node of a limb is the root's child or the previous limb's sibling; the rest are a chain).
au::NamedFile modelFile(int file, int labels) {
  au::ModelFile model;
  for (int n = 0; n < kNodesPerModel; ++n) {
    std::vector<au::Vertex> vertices(kVerticesPerNode);
    for (int v = 0; v < kVerticesPerNode; ++v) {
      const float angle = static_cast<float>(v) * 0.1f;
      // The points climb a helix of radius 1, from height 0 to 2.64; the second triple is the unit
      // vector pointing straight outwards.
      vertices[static_cast<std::size_t>(v)] =
          au::Vertex{{std::cos(angle), static_cast<float>(v) * 0.01f, std::sin(angle)},
                     {std::cos(angle), 0.0f, std::sin(angle)}};
    }
    au::Node node;
    node.position(0.0f, 1.0f, 0.0f);
    node.model = model.addChunkModel(vertices);
    model.addNode(node);
    // Nodes from `labels` upwards stay unlabelled. The slot INI names parts up to 16, so a model
    // it refers to needs at least 17 labels.
    if (n < labels) model.label(labelOf(file, n), au::Target::node(n));
  }
  // Each link is a node index stored on an earlier node: 5 starts a limb and becomes the sibling
  // of node 1, while 6 becomes the child of 5. The last limb runs from 29 to 31.
  for (int n = 1; n < kNodesPerModel; ++n) {
    const bool limbStart = (n - 1) % 4 == 0;
    if (n == 1) {
      model.nodes[0].child = 1;
    } else if (limbStart) {
      model.nodes[static_cast<std::size_t>(n - 4)].sibling = n;
    } else {
      model.nodes[static_cast<std::size_t>(n - 1)].child = n;
    }
  }
  model.chunks.push_back(au::textChunk(au::kTagTool, "bench generator"));
  model.chunks.push_back(au::textChunk(au::kTagAuthor, "tovik"));
  model.chunks.push_back(au::textChunk(au::kTagDescription, "a large generated model"));
  char name[32];
  std::snprintf(name, sizeof name, "model_%02d.qv2mdl", file);
  return au::NamedFile{name, au::writeModelFile(model).bytes};
}

au::NamedFile motionFile(const std::string& name, int seed) {
  au::MotionFile motion;
  // Keys fall on frames 0, 4 and so on to 60, inside the 64 frames.
  motion.frameCount = static_cast<uint32_t>(kKeysPerChannel * 4);
  motion.typeFlags = 0x0003;
  motion.channelCount = 2;
  motion.label = name;
  for (int e = 0; e < kNodesPerModel; ++e) {
    std::vector<au::VectorKey> positions;
    std::vector<au::AngleKey> angles;
    for (int k = 0; k < kKeysPerChannel; ++k) {
      const auto frame = static_cast<uint32_t>(k * 4);
      const float wobble = static_cast<float>((seed + e + k) % 7) * 0.1f;
      positions.push_back({frame, wobble, 1.0f, -wobble});
      // The wobble repeats every seven seeds, but 97 is odd, so under the 16-bit mask the seeds
      // used here still give different first angles.
      angles.push_back({frame, (seed * 97 + k * 512) & 0xFFFF, e * 256, -k * 128});
    }
    motion.entries.push_back(au::MotionEntry{{au::vectorKeys(positions), au::angleKeys(angles)}});
  }
  return au::NamedFile{name + ".qvanim", au::writeMotionFile(motion).bytes};
}

au::MotionFolder animationList(const std::string& prefix, int seed) {
  au::MotionFolder folder;
  au::IniDocument list;
  for (int index = 0; index < tovik::kAnimationCount; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "%s_%03d", prefix.c_str(), index);
    au::AnimationSpec entry;
    entry.index = index;
    entry.animation = name;
    entry.model = index % kModelFiles;  // slots 0 to 39 hold the model roots
    // Covers 0 to 8, both sides of the table builder's threshold: it keeps 4 as 4 and lowers 5 to
    // 4.
    entry.property = index % 9;
    entry.nextAnimation = (index + 1) % tovik::kAnimationCount;
    entry.transitionSpeed = 0.25f;
    entry.animationSpeed = 0.5f + static_cast<float>(index % 4) * 0.25f;
    list.sections.push_back(au::animationSection(entry));
    folder.motions.push_back(motionFile(name, seed + index));
  }
  folder.animationList = std::move(list);
  return folder;
}

}  // namespace

tovik::authoring::NamedFile startupModelFile(int file, int labels) {
  return modelFile(file, labels);
}

FolderFiles filesOf(const std::filesystem::path& root) {
  FolderFiles files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // The Windows benchmark compares this sum with the bytes it read to detect a short read.
    files.bytes += static_cast<std::size_t>(entry.file_size());
    (entry.path().extension() == ".qv2mdl" ? files.modelPaths : files.otherPaths)
        .push_back(entry.path().string());
  }
  return files;
}

FolderFiles writeStartupFolder(const std::filesystem::path& root) {
  au::PluginFolder folder;
  for (int file = 0; file < kModelFiles; ++file) {
    folder.modelFiles.push_back(modelFile(file, kNodesPerModel));
  }
  au::IniDocument slots;
  for (int slot = 0; slot < kSlots; ++slot) {
    // Slots 0 to 39 name the roots; the rest spread over every file's parts.
    const int file = slot % kModelFiles;
    // Slot 40 gives file 0, node 2; slot 639 gives file 39, node 16.
    const int node = slot < kModelFiles ? 0 : 1 + (slot / kModelFiles) % (kNodesPerModel - 1);
    slots.rootEntries.emplace_back(std::to_string(slot), labelOf(file, node));
  }
  folder.slotIni = std::move(slots);
  folder.standard = animationList("std", 0);
  // Seeds 1000 to 1146 stay clear of the standard list's 0 to 146, so no motion is generated
  // twice.
  folder.metal = animationList("metal", 1000);
  au::writePluginFolder(root, folder);
  return filesOf(root);
}

}  // namespace tovik_bench
