// A character into the files of a plug-in folder, through the authoring writers: each model a
// model file (its meshes split into as many type-41 and type-64 chunks as the 16-bit counts
// need), the slot INI, each motion a motion file and the animation lists.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <span>

#include "authoring/model_file_writer.hpp"
#include "conventions/texture_lists.hpp"
#include "authoring/motion_file_writer.hpp"
#include "catalogue/model_slots.hpp"
#include "interchange/interchange.hpp"

namespace tovik::interchange {
namespace {

namespace authoring = tovik::authoring;

constexpr uint32_t kIndexReach = 0xFFFF;  // a 16-bit index past the chunk's base vertex

// vertexChunkOf copies raw bytes from one type to the other, so a change in the size of either, or
// in the place of the normal, has to stop the build.
static_assert(sizeof(authoring::Vertex) == sizeof(refhost::ChunkVertex) &&
              offsetof(refhost::ChunkVertex, normal) == offsetof(authoring::Vertex, normal));

template <typename T>
std::span<const uint8_t> bytesOf(const T* items, std::size_t count) {
  return {reinterpret_cast<const uint8_t*>(items), count * sizeof(T)};
}

// What the chunks of one model file borrow beyond the character itself: built once, kept until
// the file's bytes are written, so that nothing is copied twice on the way into the file.
struct Borrowed {
  std::vector<std::unique_ptr<authoring::Triangle[]>> faces;
  std::vector<std::vector<refhost::ChunkVertex>> vertices;  // a mesh's own, then the copies
  std::vector<std::vector<TextureCoordinate>> coordinates;
};

// Entries of one weighted chunk: its size in words (1 + 8 per entry) is 16-bit.
constexpr std::size_t kMaxWeightedEntries = (0xFFFF - 1) / 8;
// Pairs of one texture coordinate chunk (1 + 2 words each).
constexpr std::size_t kMaxCoordinates = (0xFFFF - 1) / 2;

// Vertices past a mesh's own, for triangles that no 16-bit base reaches, and the own vertex
// each copies (for its texture coordinate).
struct Copies {
  std::vector<refhost::ChunkVertex> vertices;
  std::vector<uint32_t> from;
};

// The face chunks of `groups`: each of at most kMaxChunkTriangles triangles whose indices all
// lie within 16 bits of its base, the lowest index of its first triangle. A triangle that no
// base reaches is drawn from copies of its vertices, side by side past the `own` vertices
// (always its own vertices: a skin's triangles lie within 4,096 of each other). The 16-bit
// indices are written once, into `store`, room for every triangle, which the chunks borrow.
void addFaceChunks(authoring::ChunkList& faces, const std::vector<FaceGroup>& groups,
                   const std::vector<refhost::ChunkVertex>& own, authoring::Triangle* store,
                   Copies& copies) {
  authoring::Triangle* out = store;
  for (const FaceGroup& group : groups) {
    authoring::Triangle* first = out;  // the open chunk's first triangle
    uint32_t base = 0;
    const auto close = [&] {
      if (out == first) return;
      authoring::VertexChunk chunk =
          group.texture ? authoring::texturedFaceChunk(group.colour, *group.texture, base, {},
                                                       group.wrapU, group.wrapV)
                        : authoring::faceChunk(group.colour, base, {});
      chunk.hostHalf = static_cast<uint16_t>(out - first);
      chunk.borrowed = bytesOf(first, static_cast<std::size_t>(out - first));
      faces.chunks.push_back(std::move(chunk));
      first = out;
    };
    const Triangle* next = group.triangles.data();
    const Triangle* const end = next + group.triangles.size();
    while (next != end) {
      if (out != first) {
        // The run that the open chunk's base reaches, the bulk of a mesh: an index reaches when
        // its distance past the base has no bit above the 16th, which one test tells for all
        // three (below the base, the distance wraps to a large number).
        const std::size_t room = kMaxChunkTriangles - static_cast<std::size_t>(out - first);
        const Triangle* const stop = next + std::min(room, static_cast<std::size_t>(end - next));
        for (; next != stop; ++next, ++out) {
          const uint32_t a = (*next)[0] - base;
          const uint32_t b = (*next)[1] - base;
          const uint32_t c = (*next)[2] - base;
          if (((a | b | c) >> 16) != 0) break;
          (*out)[0] = static_cast<uint16_t>(a);
          (*out)[1] = static_cast<uint16_t>(b);
          (*out)[2] = static_cast<uint16_t>(c);
        }
        if (next == end) break;
      }
      Triangle triangle = *next++;
      uint32_t low = std::min(std::min(triangle[0], triangle[1]), triangle[2]);
      uint32_t high = std::max(std::max(triangle[0], triangle[1]), triangle[2]);
      if (high - low > kIndexReach) {
        for (uint32_t& index : triangle) {
          const bool mine = index < own.size();
          copies.from.push_back(mine ? index : 0);
          copies.vertices.push_back(mine ? own[index] : refhost::ChunkVertex{});
          index = static_cast<uint32_t>(own.size() + copies.vertices.size() - 1);
        }
        low = triangle[0];
        high = triangle[2];
      }
      if (out != first && (static_cast<std::size_t>(out - first) >= kMaxChunkTriangles ||
                           low < base || high - base > kIndexReach)) {
        close();
      }
      if (out == first) base = low;
      (*out)[0] = static_cast<uint16_t>(triangle[0] - base);
      (*out)[1] = static_cast<uint16_t>(triangle[1] - base);
      (*out)[2] = static_cast<uint16_t>(triangle[2] - base);
      ++out;
    }
    close();
  }
}

// The chunk model of `source` (null: none) with the weighted entries of its node: vertex chunks
// of at most kMaxChunkVertices, then the weighted chunks, the skin end of a skin it closes and
// the texture coordinates; then the face chunks. Every chunk borrows its contents from the
// mesh, `weighted` or `borrowed`.
int addMesh(authoring::ModelFile& file, Borrowed& borrowed, const Mesh* mesh,
            const std::vector<authoring::WeightedVertex>& weighted, bool coordinatesInFaces) {
  static const Mesh kEmpty;
  const Mesh& source = mesh != nullptr ? *mesh : kEmpty;
  const std::size_t own = source.vertices.size();
  // Vertices past the mesh's own: copies for triangles that no 16-bit base reaches. They come
  // before a closed skin's vertices, which therefore move up by their number.
  std::size_t copyCount = 0;
  std::size_t triangleCount = 0;
  for (const FaceGroup& group : source.groups) {
    triangleCount += group.triangles.size();
    for (std::size_t t = 0; source.skin && t < group.triangles.size(); ++t) {
      const Triangle& triangle = group.triangles[t];
      const uint32_t low = std::min(std::min(triangle[0], triangle[1]), triangle[2]);
      const uint32_t high = std::max(std::max(triangle[0], triangle[1]), triangle[2]);
      if (high - low > kIndexReach) copyCount += 3;
    }
  }
  // A closed skin's vertices move up past the copies: the faces with them renumbered first (a
  // skin's triangles name its vertices only, which lie within 4,096 of each other, so none of
  // them needs copies).
  std::vector<FaceGroup> shifted;
  if (copyCount != 0) {
    shifted = source.groups;
    for (FaceGroup& group : shifted) {
      for (Triangle& triangle : group.triangles) {
        if (std::max(std::max(triangle[0], triangle[1]), triangle[2]) < own) continue;
        for (uint32_t& index : triangle) index += static_cast<uint32_t>(copyCount);
      }
    }
  }
  authoring::ChunkList faces;
  Copies copies;
  // Every element is written before the file is: no need to clear them first.
  borrowed.faces.emplace_back(new authoring::Triangle[triangleCount]);
  addFaceChunks(faces, copyCount != 0 ? shifted : source.groups, source.vertices,
                borrowed.faces.back().get(), copies);

  authoring::ChunkList vertexList;
  const refhost::ChunkVertex* vertices = source.vertices.data();
  if (!copies.vertices.empty()) {
    std::vector<refhost::ChunkVertex>& all = borrowed.vertices.emplace_back();
    all.reserve(own + copies.vertices.size());
    all.insert(all.end(), source.vertices.begin(), source.vertices.end());
    all.insert(all.end(), copies.vertices.begin(), copies.vertices.end());
    vertices = all.data();
  }
  const std::size_t total = own + copies.vertices.size();
  for (std::size_t first = 0; first < total; first += kMaxChunkVertices) {
    authoring::VertexChunk& chunk = vertexList.chunks.emplace_back();
    const std::size_t count = std::min(total - first, kMaxChunkVertices);
    chunk.vertexCount = static_cast<uint16_t>(count);
    chunk.borrowed = bytesOf(vertices + first, count);
  }
  for (std::size_t first = 0; first < weighted.size(); first += kMaxWeightedEntries) {
    authoring::VertexChunk chunk = authoring::weightedChunk({});
    const std::size_t count = std::min(weighted.size() - first, kMaxWeightedEntries);
    chunk.vertexCount = static_cast<uint16_t>(count);
    chunk.borrowed = bytesOf(weighted.data() + first, count);
    vertexList.chunks.push_back(std::move(chunk));
  }
  if (source.skin) {
    vertexList.chunks.push_back(
        authoring::skinEndChunk(static_cast<uint16_t>(source.skin->vertices.size())));
  }
  if (!source.textureCoordinates.empty()) {
    // Own vertices, the copies, then the skin's: the order the host draws them in.
    const std::vector<TextureCoordinate>* coordinates = &source.textureCoordinates;
    if (!copies.from.empty()) {
      std::vector<TextureCoordinate>& ordered = borrowed.coordinates.emplace_back(
          source.textureCoordinates.begin(),
          source.textureCoordinates.begin() + static_cast<std::ptrdiff_t>(own));
      for (uint32_t from : copies.from) ordered.push_back(source.textureCoordinates[from]);
      ordered.insert(ordered.end(),
                     source.textureCoordinates.begin() + static_cast<std::ptrdiff_t>(own),
                     source.textureCoordinates.end());
      coordinates = &ordered;
    }
    for (std::size_t first = 0; first < coordinates->size(); first += kMaxCoordinates) {
      authoring::VertexChunk chunk = authoring::textureCoordinateChunk({});
      const std::size_t count = std::min(coordinates->size() - first, kMaxCoordinates);
      chunk.hostHalf = static_cast<uint16_t>(count);
      chunk.borrowed = bytesOf(coordinates->data() + first, count);
      (coordinatesInFaces ? faces : vertexList).chunks.push_back(std::move(chunk));
    }
  }
  authoring::ChunkModelDef model;
  model.vertexChunks = file.addChunkList(std::move(vertexList));
  model.secondChunks = file.addChunkList(std::move(faces));
  return file.addChunkModel(model);
}

// Per node of the model, the weighted entries of every skin the model's meshes close.
std::vector<std::vector<authoring::WeightedVertex>> weightedEntries(const Model& model) {
  std::vector<std::vector<authoring::WeightedVertex>> entries(model.nodes.size());
  std::set<const Mesh*> seen;
  for (const Node& node : model.nodes) {
    if (!node.mesh || !node.mesh->skin || !seen.insert(node.mesh.get()).second) continue;
    const auto& vertices = node.mesh->skin->vertices;
    for (std::size_t v = 0; v < vertices.size(); ++v) {
      for (const SkinInfluence& influence : vertices[v]) {
        authoring::WeightedVertex& entry = entries.at(influence.node).emplace_back();
        entry.skinVertex = static_cast<uint16_t>(v);
        entry.reserved = 0;
        entry.weight = influence.weight;
        const refhost::ChunkVertex& local = influence.local;
        entry.position[0] = local.position.x;
        entry.position[1] = local.position.y;
        entry.position[2] = local.position.z;
        entry.normal[0] = local.normal.x;
        entry.normal[1] = local.normal.y;
        entry.normal[2] = local.normal.z;
      }
    }
  }
  return entries;
}

std::vector<uint8_t> modelFileBytes(const Model& model, const std::vector<std::string>& motions) {
  authoring::ModelFile file;
  Borrowed borrowed;
  std::map<const Mesh*, int> chunkModels;  // a mesh that nodes share: one chunk model
  const std::vector<std::vector<authoring::WeightedVertex>> weighted = weightedEntries(model);
  // The jiggle's model: that of the first child of slot 21's node.
  std::size_t jiggleModel = model.nodes.size();
  for (const Node& node : model.nodes) {
    const bool tail =
        std::find(node.slots.begin(), node.slots.end(), kJiggleSlot) != node.slots.end();
    if (tail && !node.children.empty()) jiggleModel = node.children.front();
  }
  for (std::size_t i = 0; i < model.nodes.size(); ++i) file.addNode();
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const Node& node = model.nodes[i];
    authoring::Node& target = file.nodes[i];
    const float position[3] = {node.transform.position.x, node.transform.position.y,
                               node.transform.position.z};
    const float scale[3] = {node.transform.scale.x, node.transform.scale.y, node.transform.scale.z};
    target.hostBlock = authoring::transformBlock(position, node.transform.rotation, scale);
    const bool drawn = node.mesh && node.mesh->drawnVertexCount() > 0;
    if (!weighted[i].empty() || (drawn && node.mesh->skin)) {
      // Weighted entries are this node's alone, so its chunk model is too.
      target.model = addMesh(file, borrowed, drawn ? node.mesh.get() : nullptr, weighted[i], false);
    } else if (drawn && i == jiggleModel) {
      // The plug-in bends this model only while its vertex list is one type-41 chunk: its
      // texture coordinates go into its face list, which the host reads them from.
      target.model = addMesh(file, borrowed, node.mesh.get(), {}, true);
    } else if (drawn) {
      const auto [entry, first] = chunkModels.try_emplace(node.mesh.get(), authoring::kNone);
      if (first) entry->second = addMesh(file, borrowed, node.mesh.get(), {}, false);
      target.model = entry->second;
    }
    int previous = authoring::kNone;
    for (std::size_t child : node.children) {
      if (previous == authoring::kNone) {
        target.child = static_cast<int>(child);
      } else {
        file.nodes[static_cast<std::size_t>(previous)].sibling = static_cast<int>(child);
      }
      previous = static_cast<int>(child);
    }
    file.label(node.label, authoring::Target::node(static_cast<int>(i)));
  }
  file.root = 0;
  file.chunks.push_back(authoring::textChunk(authoring::kTagTool, "qvkit import"));
  if (!motions.empty())
    file.chunks.push_back(authoring::stringListChunk(authoring::kTagAnimations, motions));
  return authoring::writeModelFile(file).bytes;
}

std::vector<uint8_t> motionFileBytes(const Motion& motion) {
  uint16_t flags = 0;
  for (const Track& track : motion.tracks) {
    if (track.position) flags |= refhost::kPositionChannel;
    if (track.rotation) flags |= refhost::kRotationChannel;
    if (track.scale) flags |= refhost::kScaleChannel;
  }
  if (flags == 0) flags = refhost::kRotationChannel;
  authoring::MotionFile file;
  file.frameCount = motion.frameCount;
  file.typeFlags = flags;
  file.channelCount =
      static_cast<uint16_t>(((flags & 1) != 0) + ((flags & 2) != 0) + ((flags & 4) != 0));
  file.label = motion.name;
  for (const Track& track : motion.tracks) {
    authoring::MotionEntry entry;
    const auto vectors = [](const std::vector<refhost::VectorKeyframe>& keys) {
      std::vector<authoring::VectorKey> written;
      for (const auto& key : keys) written.push_back({key.frame, key.x, key.y, key.z});
      return authoring::vectorKeys(written);
    };
    if (flags & refhost::kPositionChannel) {
      entry.channels.push_back(track.position ? vectors(*track.position) : authoring::Channel{});
    }
    if (flags & refhost::kRotationChannel) {
      if (track.rotation) {
        std::vector<authoring::AngleKey> written;
        for (const auto& key : *track.rotation) written.push_back({key.frame, key.x, key.y, key.z});
        entry.channels.push_back(authoring::angleKeys(written));
      } else {
        entry.channels.push_back(authoring::Channel{});
      }
    }
    if (flags & refhost::kScaleChannel) {
      entry.channels.push_back(track.scale ? vectors(*track.scale) : authoring::Channel{});
    }
    file.entries.push_back(std::move(entry));
  }
  return authoring::writeMotionFile(file).bytes;
}

authoring::MotionFolder motionFolder(const Character& character,
                                     const std::vector<AnimationEntry>& entries) {
  authoring::MotionFolder folder;
  // Without entries the folder stays as constructed, with no animation list and no motions.
  if (entries.empty()) return folder;
  authoring::IniDocument list;
  std::vector<std::string> written;
  for (const AnimationEntry& entry : entries) {
    authoring::AnimationSpec spec;
    spec.index = entry.index;
    spec.animation = entry.motion;
    spec.model = entry.modelSlot;
    spec.property = entry.property;
    spec.nextAnimation = entry.nextAnimation;
    spec.transitionSpeed = entry.transitionSpeed;
    spec.animationSpeed = entry.animationSpeed;
    list.sections.push_back(authoring::animationSection(spec));
    // Several entries may play one motion. Each gets its section above, but the file is written
    // once.
    if (std::find(written.begin(), written.end(), entry.motion) != written.end()) continue;
    for (const Motion& motion : character.motions) {
      // The match is by name alone, so names must be unique in the character or the first motion
      // found is written for both.
      if (motion.name == entry.motion) {
        folder.motions.push_back({motion.name + ".qvanim", motionFileBytes(motion)});
        written.push_back(entry.motion);
        break;
      }
    }
  }
  folder.animationList = std::move(list);
  return folder;
}

}  // namespace

authoring::PluginFolder pluginFolder(const Character& character) {
  authoring::PluginFolder folder;
  std::map<int32_t, std::string> slots;
  for (std::size_t m = 0; m < character.models.size(); ++m) {
    const Model& model = character.models[m];
    std::vector<std::string> motions;
    for (const Motion& motion : character.motions) {
      if (motion.model == m) motions.push_back(motion.name);
    }
    folder.modelFiles.push_back({model.fileName, modelFileBytes(model, motions)});
    for (const Node& node : model.nodes) {
      for (int32_t slot : node.slots) slots.emplace(slot, node.label);
    }
  }
  authoring::IniDocument slotIni;
  for (const auto& [slot, label] : slots)
    slotIni.rootEntries.emplace_back(std::to_string(slot), label);
  folder.slotIni = std::move(slotIni);
  // The texture lists' files, their bytes as the scene held them.
  const std::pair<refhost::TextureListKind, const std::vector<std::optional<Texture>>*> lists[] = {
      {refhost::TextureListKind::standard, &character.textures.standard},
      {refhost::TextureListKind::alternate, &character.textures.alternate},
      {refhost::TextureListKind::metal, &character.textures.metal}};
  for (const auto& [kind, list] : lists) {
    for (std::size_t n = 0; n < list->size(); ++n) {
      const std::optional<Texture>& texture = (*list)[n];
      if (!texture) continue;
      folder.extraFiles.push_back({std::string(refhost::kTextureFolder) + "/" +
                                       refhost::textureFileStem(kind, n) + texture->extension,
                                   texture->encoded});
    }
  }
  folder.standard = motionFolder(character, character.standard);
  folder.metal = motionFolder(character, character.metal);
  return folder;
}

// All file contents are built in memory before the writer is called, so an exception while
// building them leaves the disk untouched.
void writeCharacter(const std::filesystem::path& folder, const Character& character) {
  authoring::writePluginFolder(folder, pluginFolder(character));
}

}  // namespace tovik::interchange
