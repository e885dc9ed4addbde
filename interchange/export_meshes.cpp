// Export of model trees: each node with its transform (the host's binary angles as a
// quaternion), slots and label in extras, each chunk model as a mesh with a primitive per face
// group; a model that closes skins as a glTF skin over all its nodes, each skin's mesh on a root
// node of its own in the rest pose's positions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <array>
#include <map>
#include <string>

#include "interchange/export_builder.hpp"
#include "interchange/geometry.hpp"

namespace tovik::interchange {

// Opens the document's one buffer, index 0, which view() appends to and exportDocument() pads or
// drops at the end. The texture lists are held by pointer, so they have to outlive the builder.
// With a null pointer image() answers -1 for every request, and materials then carry their colour
// and extras without a picture.
GltfBuilder::GltfBuilder(tinygltf::Model& target, const TextureLists* textures)
    : document(target), textures_(textures) {
  document.buffers.resize(1);
}

// Copies `size` bytes to the end of buffer 0 as a new buffer view and returns the view's index.
// `bytes` must not point into that buffer, because the insert can move its storage. `target` is
// glTF's vertex or index target, or 0 for data that is neither, such as images and inverse bind
// matrices.
int GltfBuilder::view(const void* bytes, std::size_t size, int target) {
  std::vector<unsigned char>& data = document.buffers[0].data;
  while (data.size() % 4 != 0) data.push_back(0);
  tinygltf::BufferView view;
  view.buffer = 0;
  // Taken after the padding, so each view starts on a multiple of 4, which glTF's alignment rule
  // asks for floats and 32-bit indices: a buffer of 10 bytes is first filled to 12, and the view
  // starts at 12.
  view.byteOffset = data.size();
  view.byteLength = size;
  view.target = target;
  const auto* first = static_cast<const unsigned char*>(bytes);
  data.insert(data.end(), first, first + size);
  document.bufferViews.push_back(view);
  return static_cast<int>(document.bufferViews.size() - 1);
}

// Writes a flat list as packed elements of `components` floats each and returns the accessor's
// index. The list's length has to be a multiple of `components`: 12 floats with 3 components give
// 4 elements. `bounds` adds the minimum and maximum of each component, which glTF requires for
// POSITION.
int GltfBuilder::floatAccessor(const std::vector<float>& values, int components, bool bounds,
                               int target) {
  tinygltf::Accessor accessor;
  accessor.bufferView = view(values.data(), values.size() * sizeof(float), target);
  accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  accessor.count = values.size() / static_cast<std::size_t>(components);
  accessor.type = components == 1   ? TINYGLTF_TYPE_SCALAR
                  : components == 2 ? TINYGLTF_TYPE_VEC2
                  : components == 3 ? TINYGLTF_TYPE_VEC3
                                    : TINYGLTF_TYPE_VEC4;
  if (bounds && accessor.count > 0) {
    // Starting from the infinities lets the first element set both bounds. An empty list skips
    // this block, since the infinities would otherwise stay in the accessor and JSON has no number
    // for them.
    accessor.minValues.assign(static_cast<std::size_t>(components), INFINITY);
    accessor.maxValues.assign(static_cast<std::size_t>(components), -INFINITY);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The component a flat position belongs to: in a list of VEC3, float 7 is component 1, the y
      // of the third element.
      const std::size_t c = i % static_cast<std::size_t>(components);
      accessor.minValues[c] = std::min(accessor.minValues[c], static_cast<double>(values[i]));
      accessor.maxValues[c] = std::max(accessor.maxValues[c], static_cast<double>(values[i]));
    }
  }
  document.accessors.push_back(accessor);
  return static_cast<int>(document.accessors.size() - 1);
}

// Writes one primitive's indices in the narrowest form chosen here, 16 or 32 bits, by first
// finding the largest index. An empty list counts as largest 0 and takes the 16-bit form.
int GltfBuilder::indexAccessor(const std::vector<uint32_t>& indices) {
  tinygltf::Accessor accessor;
  accessor.type = TINYGLTF_TYPE_SCALAR;
  accessor.count = indices.size();
  const uint32_t largest = indices.empty() ? 0 : *std::max_element(indices.begin(), indices.end());
  // Strictly less, because 65535 is the restart value of 16-bit indices and glTF forbids it as an
  // index: a largest index of 65534 still goes out as shorts, while 65535 moves the whole list to
  // 32 bits.
  if (largest < 0xFFFF) {
    std::vector<uint16_t> narrow(indices.begin(), indices.end());
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    accessor.bufferView =
        view(narrow.data(), narrow.size() * 2, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
  } else {
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    accessor.bufferView =
        view(indices.data(), indices.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
  }
  document.accessors.push_back(accessor);
  return static_cast<int>(document.accessors.size() - 1);
}

// Writes four unsigned values per vertex, used here for joint numbers. glTF allows bytes or shorts
// for these but not 32-bit values, hence the 16-bit input.
int GltfBuilder::unsignedVec4Accessor(const std::vector<uint16_t>& values) {
  tinygltf::Accessor accessor;
  accessor.type = TINYGLTF_TYPE_VEC4;
  accessor.count = values.size() / 4;
  const uint16_t largest = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  // Joint numbers have no reserved value, so 255 still fits the byte form; a single 256 turns the
  // whole list into shorts. Either way an element takes 4 or 8 bytes and vertices stay aligned to
  // 4.
  if (largest <= 0xFF) {
    std::vector<uint8_t> narrow(values.begin(), values.end());
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    accessor.bufferView = view(narrow.data(), narrow.size(), TINYGLTF_TARGET_ARRAY_BUFFER);
  } else {
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    accessor.bufferView = view(values.data(), values.size() * 2, TINYGLTF_TARGET_ARRAY_BUFFER);
  }
  document.accessors.push_back(accessor);
  return static_cast<int>(document.accessors.size() - 1);
}

namespace {

// Repeat leaves the switch and shares the final return, so a value outside the enumerators also
// becomes repeat, which is glTF's own default.
int wrapMode(TextureWrap wrap) {
  switch (wrap) {
    case TextureWrap::clampToEdge:
      return TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
    case TextureWrap::mirroredRepeat:
      return TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT;
    case TextureWrap::repeat:
      break;
  }
  return TINYGLTF_TEXTURE_WRAP_REPEAT;
}

// Names for the "wrap" pair that material() puts in its extras. They keep the wrap readable there
// even when the picture is absent and no sampler gets written.
const char* wrapName(TextureWrap wrap) {
  switch (wrap) {
    case TextureWrap::clampToEdge:
      return "clampToEdge";
    case TextureWrap::mirroredRepeat:
      return "mirroredRepeat";
    case TextureWrap::repeat:
      break;
  }
  return "repeat";
}

// The image's type from its first bytes, so that a file named .png that holds a JPEG is
// declared as what it is.
std::string mimeTypeOf(const std::vector<uint8_t>& bytes) {
  // A JPEG starts with FF D8. Everything else, an empty or one-byte file included, is declared
  // PNG, the other of the two types core glTF accepts; the size test comes first so that short
  // data is not read past its end.
  return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8 ? "image/jpeg" : "image/png";
}

}  // namespace

// Gives the glTF image for one entry of a texture list, writing it on first request. It returns -1
// when there are no lists, the index is past the list's end or the entry is empty, so callers have
// to test for a negative result before using it.
int GltfBuilder::image(refhost::TextureListKind kind, std::size_t index) {
  if (textures_ == nullptr) return -1;
  const std::vector<std::optional<Texture>>& list =
      kind == refhost::TextureListKind::standard    ? textures_->standard
      : kind == refhost::TextureListKind::alternate ? textures_->alternate
                                                    : textures_->metal;
  if (index >= list.size() || !list[index]) return -1;
  // One lookup both finds an earlier image and reserves the place for a new one. The -1 is a
  // placeholder, replaced below once the image's index is known, so a picture used by many
  // materials is stored once.
  const auto [entry, added] = images_.try_emplace({kind, index}, -1);
  if (!added) return entry->second;
  tinygltf::Image image;
  image.name = refhost::textureFileStem(kind, index);
  image.mimeType = mimeTypeOf(list[index]->encoded);
  // The bytes as the folder holds them, so that an import writes the same file again.
  image.bufferView = view(list[index]->encoded.data(), list[index]->encoded.size(), 0);
  document.images.push_back(image);
  entry->second = static_cast<int>(document.images.size() - 1);
  return entry->second;
}

// Gives the glTF texture that pairs an image with two wrap modes. Textures are shared per image
// and wrap pair, samplers per wrap pair alone: two images that both repeat in u and v make two
// textures and one sampler. `image` must be a real index, which material() checks first.
int GltfBuilder::texture(int image, TextureWrap wrapU, TextureWrap wrapV) {
  const auto [entry, added] = textureObjects_.try_emplace({image, wrapU, wrapV}, -1);
  if (!added) return entry->second;
  const auto [sampler, newSampler] = samplers_.try_emplace({wrapU, wrapV}, -1);
  if (newSampler) {
    tinygltf::Sampler written;
    written.wrapS = wrapMode(wrapU);
    written.wrapT = wrapMode(wrapV);
    written.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    written.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    document.samplers.push_back(written);
    sampler->second = static_cast<int>(document.samplers.size() - 1);
  }
  tinygltf::Texture written;
  written.source = image;
  written.sampler = sampler->second;
  document.textures.push_back(written);
  entry->second = static_cast<int>(document.textures.size() - 1);
  return entry->second;
}

// Finds or writes the material for a face group. Groups from different meshes and models share one
// material when colour, texture and wraps agree, because the cache lives in the builder for the
// whole document.
int GltfBuilder::material(const FaceGroup& group) {
  const Colour& colour = group.colour;
  // Wraps mean nothing without a texture, so they enter the key as the default value then. Two
  // plain groups of the same colour but different wraps would otherwise produce two identical
  // materials.
  const auto key =
      std::make_tuple(colour, group.texture, group.texture ? group.wrapU : TextureWrap{},
                      group.texture ? group.wrapV : TextureWrap{});
  const auto found = materials_.find(key);
  if (found != materials_.end()) return found->second;
  tinygltf::Material material;
  char name[48];
  if (group.texture) {
    std::snprintf(name, sizeof name, "texture %u colour %02x%02x%02x", unsigned{*group.texture},
                  colour[0], colour[1], colour[2]);
  } else {
    std::snprintf(name, sizeof name, "colour %02x%02x%02x", colour[0], colour[1], colour[2]);
  }
  material.name = name;
  // Stored colours are sRGB-encoded; glTF's factor is linear.
  material.pbrMetallicRoughness.baseColorFactor = {refhost::srgbToLinear(colour[0] / 255.0f),
                                                   refhost::srgbToLinear(colour[1] / 255.0f),
                                                   refhost::srgbToLinear(colour[2] / 255.0f), 1.0};
  // glTF's default metallic factor is 1, which would render these surfaces as metal, so 0 has to
  // be written out.
  material.pbrMetallicRoughness.metallicFactor = 0.0;
  material.pbrMetallicRoughness.roughnessFactor = 1.0;
  if (group.texture) {
    // A group may name a texture that the list does not hold. The material then has its colour and
    // no base texture, but the extras below still record the index and wraps, so that information
    // is not lost.
    const int source = image(refhost::TextureListKind::standard, *group.texture);
    if (source >= 0) {
      material.pbrMetallicRoughness.baseColorTexture.index =
          texture(source, group.wrapU, group.wrapV);
    }
    tinygltf::Value::Object extras;
    extras["index"] = tinygltf::Value(int{*group.texture});
    extras["wrap"] = tinygltf::Value(
        tinygltf::Value::Array{tinygltf::Value(std::string(wrapName(group.wrapU))),
                               tinygltf::Value(std::string(wrapName(group.wrapV)))});
    tinygltf::Value::Object materialExtras;
    materialExtras[kTextureExtra] = tinygltf::Value(extras);
    // The other lists' textures of this index, as the import reads them.
    for (const auto& [kind, extra] :
         {std::pair{refhost::TextureListKind::alternate, "tovik_alternate"},
          std::pair{refhost::TextureListKind::metal, "tovik_metal"}}) {
      // These values are image indices, not texture indices, and a list without this entry adds no
      // key.
      const int other = image(kind, *group.texture);
      if (other >= 0) materialExtras[extra] = tinygltf::Value(other);
    }
    material.extras = tinygltf::Value(materialExtras);
  }
  document.materials.push_back(material);
  const int index = static_cast<int>(document.materials.size() - 1);
  materials_[key] = index;
  return index;
}

// Records for each texture list which glTF image stands at each position. Asking the builder for
// every entry also writes pictures that no material uses, while those already written come back
// from its cache. The builder must have been made with this same character's textures, as
// exportDocument() does.
void exportTextureLists(const Character& character, GltfBuilder& builder) {
  tinygltf::Value::Object lists;
  bool any = false;
  for (const refhost::TextureListKind kind : refhost::kTextureListKinds) {
    const std::vector<std::optional<Texture>>& list =
        kind == refhost::TextureListKind::standard    ? character.textures.standard
        : kind == refhost::TextureListKind::alternate ? character.textures.alternate
                                                      : character.textures.metal;
    tinygltf::Value::Array images;
    for (std::size_t n = 0; n < list.size(); ++n) {
      const int image = builder.image(kind, n);
      // Empty entries are kept as -1 so that positions still equal texture indices: with no image
      // written before, a list whose middle entry of three is missing becomes 0, -1, 1.
      images.push_back(tinygltf::Value(image));
      any = any || image >= 0;
    }
    lists[refhost::textureListName(kind)] = tinygltf::Value(images);
  }
  // With no picture in any list the scene's extras stay as they were, rather than gaining lists
  // made of nothing but -1.
  if (!any) return;
  tinygltf::Value& extras = builder.document.scenes[0].extras;
  tinygltf::Value::Object object;
  // Starts from the extras already on the scene, so that adding the lists does not drop other
  // keys.
  if (extras.IsObject()) object = extras.Get<tinygltf::Value::Object>();
  object[kTextureListsExtra] = tinygltf::Value(lists);
  extras = tinygltf::Value(object);
}

namespace {

// Oddities tallied over all meshes of one model. The mesh writers add to them and exportModel()
// turns each non-zero count into a single warning, instead of one per vertex.
struct MeshCounts {
  std::size_t zeroNormals = 0;
  std::size_t faceless = 0;
  std::size_t unweighted = 0;
};

// Makes a normal fit for glTF, which requires unit length. A zero vector has no direction to
// scale, so it becomes (0, 1, 0) and is counted.
std::array<float, 3> unitNormal(Vec3 normal, MeshCounts& counts) {
  // A normal already within 1e-6 of unit length passes unscaled, so that its stored floats are not
  // changed by a needless rounding.
  if (std::fabs(length(normal) - 1) >= 1e-6) normal = normalized(normal);
  if (length(normal) == 0) {
    ++counts.zeroNormals;
    normal = {0, 1, 0};
  }
  return {static_cast<float>(normal[0]), static_cast<float>(normal[1]),
          static_cast<float>(normal[2])};
}

Vec3 vec(const Vector3& v) { return {v.x, v.y, v.z}; }

// The vertex attributes of one glTF mesh; its primitives share them.
struct Attributes {
  // Flat arrays with 3, 3 and 2 floats per vertex, all in the same vertex order, since one index
  // addresses every attribute. Empty coordinates mean the mesh gets no TEXCOORD_0.
  std::vector<float> positions, normals, coordinates;
  std::map<std::string, int> extra;  // more attributes, already written
};

// Writes the shared vertex accessors once, then one primitive for each face group that has
// triangles, and returns the mesh's index. `extras` is taken by value because the branch for
// meshes without faces adds its own mark to it.
int writeMesh(const Mesh& mesh, const std::string& name, const Attributes& attributes,
              GltfBuilder& builder, MeshCounts& counts, tinygltf::Value::Object extras) {
  const int position =
      builder.floatAccessor(attributes.positions, 3, true, TINYGLTF_TARGET_ARRAY_BUFFER);
  const int normal =
      builder.floatAccessor(attributes.normals, 3, false, TINYGLTF_TARGET_ARRAY_BUFFER);
  const int coordinate =
      attributes.coordinates.empty()
          ? -1
          : builder.floatAccessor(attributes.coordinates, 2, false, TINYGLTF_TARGET_ARRAY_BUFFER);
  // Every primitive refers to the same accessors, so splitting a mesh by material repeats no
  // vertex data; just the index lists differ.
  const auto withAttributes = [&](tinygltf::Primitive& primitive) {
    primitive.attributes["POSITION"] = position;
    primitive.attributes["NORMAL"] = normal;
    if (coordinate >= 0) primitive.attributes["TEXCOORD_0"] = coordinate;
    for (const auto& [semantic, accessor] : attributes.extra)
      primitive.attributes[semantic] = accessor;
  };
  tinygltf::Mesh written;
  written.name = name;
  for (const FaceGroup& group : mesh.groups) {
    // An empty group would give a primitive with nothing to draw and might write a material nobody
    // uses.
    if (group.triangles.empty()) continue;
    std::vector<uint32_t> indices;
    for (const Triangle& triangle : group.triangles) {
      indices.insert(indices.end(), triangle.begin(), triangle.end());
    }
    tinygltf::Primitive primitive;
    withAttributes(primitive);
    primitive.indices = builder.indexAccessor(indices);
    primitive.material = builder.material(group);
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    written.primitives.push_back(primitive);
  }
  // glTF requires at least one primitive in a mesh, so this case needs a substitute; without
  // indices, a point primitive draws every vertex in order.
  if (written.primitives.empty()) {
    // A chunk model without faces (the host draws none of it): its vertices as points, marked
    // so that this tool's import takes them back as a vertex list.
    tinygltf::Primitive primitive;
    withAttributes(primitive);
    primitive.mode = TINYGLTF_MODE_POINTS;
    written.primitives.push_back(primitive);
    extras["tovik_vertex_list"] = tinygltf::Value(true);
    ++counts.faceless;
  }
  if (!extras.empty()) written.extras = tinygltf::Value(extras);
  builder.document.meshes.push_back(written);
  return static_cast<int>(builder.document.meshes.size() - 1);
}

// Returns two floats for each drawn vertex, or nothing when the mesh has no coordinates and no
// textured group. The list is filled to the full vertex count because glTF wants all attributes of
// a primitive equally long.
std::vector<float> coordinatesOf(const Mesh& mesh, bool textured) {
  std::vector<float> coordinates;
  if (mesh.textureCoordinates.empty() && !textured) return coordinates;
  // A textured face reads (0, 0) at a vertex without a coordinate, as the host does.
  for (std::size_t v = 0; v < mesh.drawnVertexCount(); ++v) {
    // With 4 drawn vertices and 2 stored coordinates, the result is 8 floats of which the last 4
    // are zero.
    const TextureCoordinate c =
        v < mesh.textureCoordinates.size() ? mesh.textureCoordinates[v] : TextureCoordinate{0, 0};
    coordinates.insert(coordinates.end(), {c.u, c.v});
  }
  return coordinates;
}

bool hasTexturedGroup(const Mesh& mesh) {
  return std::any_of(mesh.groups.begin(), mesh.groups.end(),
                     [](const FaceGroup& group) { return group.texture.has_value(); });
}

// Writes vertices in the node's own space, unlike exportSkinnedMesh(), because the glTF node that
// holds the mesh still applies its transform. That is also what lets several nodes share the
// result.
int exportRigidMesh(const Mesh& mesh, const std::string& name, GltfBuilder& builder,
                    MeshCounts& counts) {
  Attributes attributes;
  for (const refhost::ChunkVertex& vertex : mesh.vertices) {
    attributes.positions.insert(attributes.positions.end(),
                                {vertex.position.x, vertex.position.y, vertex.position.z});
    const auto normal = unitNormal(vec(vertex.normal), counts);
    attributes.normals.insert(attributes.normals.end(), normal.begin(), normal.end());
  }
  attributes.coordinates = coordinatesOf(mesh, hasTexturedGroup(mesh));
  return writeMesh(mesh, name, attributes, builder, counts, {});
}

// The node's glTF transform as a matrix, from the values the node is written with.
Mat4 localMatrix(const refhost::NodeTransform& t) {
  return matrixFromTrs(vec(t.position),
                       quatFromHostAngles({t.rotation[0], t.rotation[1], t.rotation[2]}),
                       vec(t.scale));
}

// The mesh of `node` that closes a skin, in the rest pose of the model's nodes (`rest`: each
// node's matrix in the scene) where the host's sums put it: the node's own vertices move with it
// alone, each skin vertex with its influences, weights normalised as the host divides by their
// sum. The influences themselves travel exactly in the _TOVIK_ attributes. `mesh` holds own
// vertices only where a triangle joins them to the skin's.
int exportSkinnedMesh(const Mesh& mesh, std::size_t node, const std::string& name,
                      const std::vector<Mat4>& rest, GltfBuilder& builder, MeshCounts& counts) {
  Attributes attributes;
  std::vector<uint16_t> joints, exactJoints;
  std::vector<float> weights, exactWeights;
  std::size_t slots = 0;
  for (const auto& influences : mesh.skin->vertices) slots = std::max(slots, influences.size());
  // The number of local position and normal attributes to write: the longest influence list, at
  // least 1 when there are own vertices to store, at most kMaxInfluences. Lists of 1 and 3
  // influences give 3. The arrays below have four places per vertex, so kMaxInfluences must not
  // exceed 4.
  slots = std::min<std::size_t>(std::max<std::size_t>(slots, mesh.vertices.empty() ? 0 : 1),
                                refhost::kMaxInfluences);
  // One list per influence slot, with an element for every vertex. Each vertex must therefore add
  // to all `slots` lists, even where it has fewer influences, or the attributes would end up with
  // different lengths.
  std::vector<std::vector<float>> locals(slots), localNormals(slots);
  const auto point = [&](const Vec3& position, const Vec3& normal) {
    attributes.positions.insert(attributes.positions.end(),
                                {static_cast<float>(position[0]), static_cast<float>(position[1]),
                                 static_cast<float>(position[2])});
    const auto unit = unitNormal(normal, counts);
    attributes.normals.insert(attributes.normals.end(), unit.begin(), unit.end());
  };
  // Ties a vertex wholly to the closing node. The joint number is the node's index in the model,
  // which works because exportSkin() lists the joints in the model's node order.
  const auto rigid = [&] {
    joints.insert(joints.end(), {static_cast<uint16_t>(node), 0, 0, 0});
    weights.insert(weights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
  };
  // Own vertices go in before the skin's, matching the numbering that the triangles use;
  // splitOwnVertices() rests on the same order.
  for (const refhost::ChunkVertex& vertex : mesh.vertices) {
    // Moved into the scene's space, because the mesh hangs on a root node without a transform. The
    // inverse bind matrices undo exactly this rest placement when a joint moves.
    point(transformPoint(rest[node], vec(vertex.position)),
          transformDirection(rest[node], vec(vertex.normal)));
    rigid();
    // Exactly: the closing node's own vertex, as one influence of all the weight.
    exactJoints.insert(exactJoints.end(), {static_cast<uint16_t>(node), 0, 0, 0});
    exactWeights.insert(exactWeights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
    for (std::size_t k = 0; k < slots; ++k) {
      // The vertex as stored, before the rest matrix, takes slot 0, and the other slots are filled
      // with a default vertex to keep the lists equally long.
      const refhost::ChunkVertex local = k == 0 ? vertex : refhost::ChunkVertex{};
      locals[k].insert(locals[k].end(), {local.position.x, local.position.y, local.position.z});
      localNormals[k].insert(localNormals[k].end(),
                             {local.normal.x, local.normal.y, local.normal.z});
    }
  }
  for (const std::vector<SkinInfluence>& all : mesh.skin->vertices) {
    const std::size_t used = std::min<std::size_t>(all.size(), refhost::kMaxInfluences);
    // glTF's weights: one per node (an influence of a node twice adds up), those above 0.
    std::vector<std::pair<std::size_t, double>> byNode;
    Vec3 position{0, 0, 0};
    Vec3 normal{0, 0, 0};
    double sum = 0;
    for (std::size_t k = 0; k < used; ++k) {
      const SkinInfluence& influence = all[k];
      // Written as a negated comparison so that a NaN weight is skipped as well as zero and
      // negative ones. A node outside the model has no rest matrix to apply.
      if (!(influence.weight > 0.0f) || influence.node >= rest.size()) continue;
      const Mat4& m = rest[influence.node];
      // Sums the weighted positions without dividing yet. Weights 1.5 and 0.5 that place the
      // vertex at x = 2 and x = 6 add up to 6; divided by their sum, 2, this gives x = 3, and the
      // glTF weights become 0.75 and 0.25.
      position =
          add(position, scaled(transformPoint(m, vec(influence.local.position)), influence.weight));
      normal =
          add(normal, scaled(transformDirection(m, vec(influence.local.normal)), influence.weight));
      sum += influence.weight;
      // glTF does not allow a joint to appear twice with weight on one vertex, so node 3 with 0.25
      // and again with 0.5 becomes one entry of 0.75. The linear search is over a handful of
      // entries.
      const auto same = std::find_if(byNode.begin(), byNode.end(), [&](const auto& entry) {
        return entry.first == influence.node;
      });
      if (same != byNode.end()) {
        same->second += influence.weight;
      } else {
        byNode.emplace_back(influence.node, influence.weight);
      }
    }
    // The exact record keeps what the loop above drops or merges: zero weights, repeated nodes and
    // weights that do not sum to 1. It runs before the test for missing weight, so that unweighted
    // vertices get their elements too.
    for (std::size_t k = 0; k < 4; ++k) {
      const bool present = k < used;
      exactJoints.push_back(present ? static_cast<uint16_t>(all[k].node) : 0);
      exactWeights.push_back(present ? all[k].weight : 0.0f);
      // Joints and weights have four places each, but local attributes exist just for the slots in
      // use.
      if (k >= slots) continue;
      const refhost::ChunkVertex local = present ? all[k].local : refhost::ChunkVertex{};
      locals[k].insert(locals[k].end(), {local.position.x, local.position.y, local.position.z});
      localNormals[k].insert(localNormals[k].end(),
                             {local.normal.x, local.normal.y, local.normal.z});
    }
    // Reached with an empty influence list or when every influence was skipped. The `continue`
    // also keeps such a vertex away from the divisions by `sum`, which is 0 here.
    if (byNode.empty()) {
      // The host leaves a vertex without weight at the origin of the closing draw.
      ++counts.unweighted;
      point(transformPoint(rest[node], {0, 0, 0}), transformDirection(rest[node], {0, 1, 0}));
      rigid();
      continue;
    }
    // The normal is passed on undivided, since unitNormal() brings it to unit length anyway.
    point(scaled(position, 1.0 / sum), normal);
    // Normalised in float with the largest weight taking the remainder, so that the four sum to
    // 1 as closely as float allows.
    std::array<float, 4> written{0, 0, 0, 0};
    // The comparison below is strict, so the first of equal weights is chosen. The remainder goes
    // to the largest because a rounding error matters least there.
    std::size_t largest = 0;
    for (std::size_t k = 0; k < byNode.size(); ++k) {
      written[k] = static_cast<float>(byNode[k].second / sum);
      if (written[k] > written[largest]) largest = k;
    }
    float others = 0.0f;
    for (std::size_t k = 0; k < byNode.size(); ++k) {
      if (k != largest) others += written[k];
    }
    // For three equal influences the second and third keep their rounded thirds, and the first
    // becomes 1 minus the sum of those two.
    written[largest] = 1.0f - others;
    for (std::size_t k = 0; k < 4; ++k) {
      joints.push_back(k < byNode.size() ? static_cast<uint16_t>(byNode[k].first) : 0);
      weights.push_back(written[k]);
    }
  }
  attributes.coordinates = coordinatesOf(mesh, hasTexturedGroup(mesh));
  // JOINTS_0 and WEIGHTS_0 are what a viewer uses: merged and normalised. The exact attributes
  // after them carry the influences as stored.
  attributes.extra["JOINTS_0"] = builder.unsignedVec4Accessor(joints);
  attributes.extra["WEIGHTS_0"] =
      builder.floatAccessor(weights, 4, false, TINYGLTF_TARGET_ARRAY_BUFFER);
  attributes.extra[kExactJointsAttribute] = builder.unsignedVec4Accessor(exactJoints);
  attributes.extra[kExactWeightsAttribute] =
      builder.floatAccessor(exactWeights, 4, false, TINYGLTF_TARGET_ARRAY_BUFFER);
  for (std::size_t k = 0; k < slots; ++k) {
    attributes.extra[numbered(kExactLocalAttribute, k)] =
        builder.floatAccessor(locals[k], 3, false, TINYGLTF_TARGET_ARRAY_BUFFER);
    attributes.extra[numbered(kExactLocalNormalAttribute, k)] =
        builder.floatAccessor(localNormals[k], 3, false, TINYGLTF_TARGET_ARRAY_BUFFER);
  }
  tinygltf::Value::Object extras;
  if (!mesh.vertices.empty()) {
    // Records how many leading vertices are the node's own; in the joints and weights alone they
    // look like skin vertices with a single influence.
    extras[kOwnVerticesExtra] = tinygltf::Value(static_cast<int>(mesh.vertices.size()));
  }
  return writeMesh(mesh, name, attributes, builder, counts, extras);
}

// A mesh that closes a skin as its own vertices' rigid mesh (none when it has no own vertex)
// and the skin's mesh, when no triangle joins the two; else the whole mesh goes with the skin.
std::pair<std::optional<Mesh>, Mesh> splitOwnVertices(const Mesh& mesh) {
  // Vertex numbers below `own` are the mesh's own vertices and the rest are the skin's. With 4 own
  // vertices, triangle (3, 4, 5) joins the two kinds and prevents the split, while (0, 1, 2) and
  // (5, 6, 7) do not.
  const auto own = static_cast<uint32_t>(mesh.vertices.size());
  bool joined = false;
  for (const FaceGroup& group : mesh.groups) {
    for (const Triangle& triangle : group.triangles) {
      const bool first = triangle[0] < own;
      joined = joined || (triangle[1] < own) != first || (triangle[2] < own) != first;
    }
  }
  // With no own vertices there is nothing to split off. Otherwise a joining triangle forces a
  // common mesh, because a primitive's indices can reach just one set of vertices.
  if (joined || own == 0) return {std::nullopt, mesh};
  Mesh rigid;
  Mesh skinned;
  rigid.vertices = mesh.vertices;
  skinned.skin = mesh.skin;
  if (!mesh.textureCoordinates.empty()) {
    rigid.textureCoordinates.assign(mesh.textureCoordinates.begin(),
                                    mesh.textureCoordinates.begin() + own);
    skinned.textureCoordinates.assign(mesh.textureCoordinates.begin() + own,
                                      mesh.textureCoordinates.end());
  }
  for (const FaceGroup& group : mesh.groups) {
    FaceGroup mine = group;
    FaceGroup theirs = group;
    mine.triangles.clear();
    theirs.triangles.clear();
    for (const Triangle& triangle : group.triangles) {
      // The first corner decides for all three, since mixed triangles were ruled out above.
      if (triangle[0] < own) {
        mine.triangles.push_back(triangle);
      } else {
        // The skin's vertices start at 0 in their own mesh: with 4 own vertices, (5, 6, 7) becomes
        // (1, 2, 3).
        theirs.triangles.push_back({triangle[0] - own, triangle[1] - own, triangle[2] - own});
      }
    }
    // A group can end up in both meshes, each copy with its colour, texture and wraps, or in one.
    // If no triangle uses the own vertices, the rigid mesh has no groups and writeMesh() puts it
    // out as points.
    if (!mine.triangles.empty()) rigid.groups.push_back(std::move(mine));
    if (!theirs.triangles.empty()) skinned.groups.push_back(std::move(theirs));
  }
  return {std::move(rigid), std::move(skinned)};
}

// The model's skin: every node a joint, in the model's order, its inverse bind matrix the
// inverse of its rest matrix in the scene.
int exportSkin(const Model& model, const std::vector<int>& nodes, const std::vector<Mat4>& rest,
               GltfBuilder& builder) {
  // Sixteen floats per node in the same order as `nodes`, because glTF pairs joints and inverse
  // bind matrices by position. The bottom row sits at 3, 7, 11 and 15, so the matrices are already
  // column by column, as glTF stores them.
  std::vector<float> matrices;
  for (const Mat4& matrix : rest) {
    Mat4 inverse = inverseAffine(matrix);
    // The bottom row exactly (0, 0, 0, 1), which glTF requires of an inverse bind matrix.
    inverse[3] = inverse[7] = inverse[11] = 0;
    inverse[15] = 1;
    for (double value : inverse) matrices.push_back(static_cast<float>(value));
  }
  tinygltf::Skin skin;
  skin.name = model.fileName;
  skin.joints = nodes;
  // There is at least one node here, because exportModel() calls this while visiting one.
  skin.skeleton = nodes.front();
  tinygltf::Accessor accessor;
  accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  accessor.type = TINYGLTF_TYPE_MAT4;
  // floatAccessor() has no matrix form, so the floats go in as scalars and the accessor's type and
  // count are corrected afterwards: 2 nodes give 32 scalars, which become 2 matrices over the same
  // bytes.
  const int flat = builder.floatAccessor(matrices, 1, false, 0);
  builder.document.accessors[static_cast<std::size_t>(flat)].type = TINYGLTF_TYPE_MAT4;
  builder.document.accessors[static_cast<std::size_t>(flat)].count = rest.size();
  skin.inverseBindMatrices = flat;
  builder.document.skins.push_back(skin);
  return static_cast<int>(builder.document.skins.size() - 1);
}

}  // namespace

// Writes one model in three passes: it reserves the glTF nodes, works out rest matrices, then
// fills in each node with its mesh and extras. The result maps a model's node index to its glTF
// index; exportDocument() puts the first entry in the scene and hands the whole map to the
// animation export.
std::vector<int> exportModel(const Model& model, GltfBuilder& builder, Report& report) {
  tinygltf::Model& document = builder.document;
  std::vector<int> nodes(model.nodes.size());
  const int first = static_cast<int>(document.nodes.size());
  for (std::size_t i = 0; i < model.nodes.size(); ++i) nodes[i] = first + static_cast<int>(i);
  // Reserving all nodes at once gives them consecutive indices before any is filled, so children
  // can be linked ahead of their turn. With 10 nodes present, a model of 3 gets 10 to 12, and its
  // first skin holder becomes 13.
  document.nodes.resize(document.nodes.size() + model.nodes.size());
  MeshCounts counts;
  std::map<const Mesh*, int> meshes;  // a chunk model that nodes share: one glTF mesh
  // Each node's rest matrix in the scene; a parent comes before its children.
  std::vector<Mat4> rest(model.nodes.size(), kIdentityMatrix);
  // Marks nodes whose matrix a parent has already set. A node still unmarked at its turn is a
  // root, and its local matrix is its scene matrix.
  std::vector<bool> reached(model.nodes.size(), false);
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    if (!reached[i]) rest[i] = localMatrix(model.nodes[i].transform);
    for (std::size_t child : model.nodes[i].children) {
      // A child has to come later than its parent, or its matrix would be set after its own
      // children had used the old value; such links and those out of range are left out of the
      // rest pose.
      if (child <= i || child >= model.nodes.size()) continue;
      rest[child] = multiply(rest[i], localMatrix(model.nodes[child].transform));
      reached[child] = true;
    }
  }
  // Made at the first node that closes a skin and shared by the later ones, so a model has at most
  // one glTF skin and a rigid model has none.
  int skin = -1;
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const Node& node = model.nodes[i];
    // This reference holds until a node is appended to the document. The rigid branch may use it,
    // as it appends none, but code after a skin holder has to index again.
    tinygltf::Node& written = document.nodes[static_cast<std::size_t>(nodes[i])];
    written.name = node.label;
    const refhost::NodeTransform& t = node.transform;
    // Values equal to glTF's defaults are left out, here and for rotation and scale, which keeps
    // untransformed nodes free of them.
    if (t.position.x != 0 || t.position.y != 0 || t.position.z != 0) {
      written.translation = {t.position.x, t.position.y, t.position.z};
    }
    if (t.rotation[0] != 0 || t.rotation[1] != 0 || t.rotation[2] != 0) {
      // glTF orders a rotation x, y, z, w, so the quaternion has to come with its w last.
      const Quat q = quatFromHostAngles({t.rotation[0], t.rotation[1], t.rotation[2]});
      written.rotation = {q[0], q[1], q[2], q[3]};
    }
    if (t.scale.x != 1 || t.scale.y != 1 || t.scale.z != 1) {
      written.scale = {t.scale.x, t.scale.y, t.scale.z};
    }
    for (std::size_t child : node.children) written.children.push_back(nodes[child]);
    if (node.mesh && node.mesh->skin) {
      // glTF ignores a skinned mesh's node transform, and viewers want that node at the root.
      if (skin < 0) skin = exportSkin(model, nodes, rest, builder);
      // When the split succeeds, the rigid part stays on this node in local space and just the
      // skin's part moves to a holder. Neither is shared through `meshes`, since the skinned
      // positions depend on this node's place in the rest pose.
      const auto [own, skinned] = splitOwnVertices(*node.mesh);
      if (own) {
        document.nodes[static_cast<std::size_t>(nodes[i])].mesh =
            exportRigidMesh(*own, node.label, builder, counts);
      }
      tinygltf::Node holder;
      holder.name = node.label + ".skin";
      holder.mesh = exportSkinnedMesh(skinned, i, node.label + ".skin", rest, builder, counts);
      holder.skin = skin;
      tinygltf::Value::Object extras;
      extras[kSkinOfExtra] = tinygltf::Value(node.label);
      // A label and no slot: an import guesses no slot from the holder's name.
      extras["tovik_label"] = tinygltf::Value(holder.name);
      holder.extras = tinygltf::Value(extras);
      document.nodes.push_back(holder);
      // The holder is no child of the model's tree, so it would not be drawn unless
      // exportDocument() added it to the scene from this list.
      builder.extraRoots.push_back(static_cast<int>(document.nodes.size() - 1));
    } else if (node.mesh) {
      // Sharing goes by the mesh object itself, not by equal contents. The glTF mesh takes the
      // label of the first node that uses it, and its oddities are counted once however many nodes
      // show it.
      const auto [entry, added] = meshes.try_emplace(node.mesh.get(), -1);
      if (added) entry->second = exportRigidMesh(*node.mesh, node.label, builder, counts);
      written.mesh = entry->second;
    }
    tinygltf::Value::Object extras;
    // A node of no slot has its label alone (an empty list would be written as null).
    if (node.slots.size() == 1) {
      extras["tovik_slot"] = tinygltf::Value(node.slots.front());
    } else if (!node.slots.empty()) {
      tinygltf::Value::Array slots;
      for (int32_t slot : node.slots) slots.emplace_back(slot);
      extras["tovik_slot"] = tinygltf::Value(slots);
    }
    extras["tovik_label"] = tinygltf::Value(node.label);
    // `written` may have moved when a skinned mesh's node was added.
    document.nodes[static_cast<std::size_t>(nodes[i])].extras = tinygltf::Value(extras);
  }
  if (counts.zeroNormals > 0) {
    report.warning("zero-normals", model.fileName + ": " + std::to_string(counts.zeroNormals) +
                                       " vertices have a zero normal; written as (0, 1, 0)");
  }
  if (counts.faceless > 0) {
    report.warning("faceless-models", model.fileName + ": " + std::to_string(counts.faceless) +
                                          " chunk model(s) have vertices but no face list; "
                                          "written as points");
  }
  if (counts.unweighted > 0) {
    report.warning("unweighted-skin", model.fileName + ": " + std::to_string(counts.unweighted) +
                                          " skin vertices have no weight; written at their "
                                          "closing node's origin, as the host draws them");
  }
  return nodes;
}

}  // namespace tovik::interchange
