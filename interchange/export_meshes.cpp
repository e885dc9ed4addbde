// Export of model trees: each node with its transform (the host's binary angles as a
// quaternion), slots and label in extras, each chunk model as a mesh with a primitive per run of
// face chunks of one colour.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "interchange/export_builder.hpp"
#include "interchange/geometry.hpp"

namespace tovik::interchange {

// The one buffer exists from here on, which `view` relies on. The builder keeps a reference, so
// the document must outlive it.
GltfBuilder::GltfBuilder(tinygltf::Model& target) : document(target) { document.buffers.resize(1); }

// Appends a copy of the bytes to the buffer and returns the index of the view over them. Padding
// goes in before the data: with 6 bytes present, two zeros are added and the view starts at 8. The
// padding belongs to no view.
int GltfBuilder::view(const void* bytes, std::size_t size, int target) {
  std::vector<unsigned char>& data = document.buffers[0].data;
  while (data.size() % 4 != 0) data.push_back(0);
  tinygltf::BufferView view;
  view.buffer = 0;
  // Read after the padding and before the insert, while the buffer's size is still the start of
  // the new data.
  view.byteOffset = data.size();
  view.byteLength = size;
  view.target = target;
  const auto* first = static_cast<const unsigned char*>(bytes);
  data.insert(data.end(), first, first + size);
  document.bufferViews.push_back(view);
  return static_cast<int>(document.bufferViews.size() - 1);
}

// `values` is flat, element after element, and its size should be a multiple of `components`: 93
// floats of 3 components make 31 elements. Component counts other than 1 and 3 are typed as VEC4.
int GltfBuilder::floatAccessor(const std::vector<float>& values, int components, bool bounds,
                               int target) {
  tinygltf::Accessor accessor;
  accessor.bufferView = view(values.data(), values.size() * sizeof(float), target);
  accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  accessor.count = values.size() / static_cast<std::size_t>(components);
  accessor.type = components == 1   ? TINYGLTF_TYPE_SCALAR
                  : components == 3 ? TINYGLTF_TYPE_VEC3
                                    : TINYGLTF_TYPE_VEC4;
  // With no elements the bounds are left out, since the starting infinities would otherwise remain
  // and JSON has no number for them.
  if (bounds && accessor.count > 0) {
    accessor.minValues.assign(static_cast<std::size_t>(components), INFINITY);
    accessor.maxValues.assign(static_cast<std::size_t>(components), -INFINITY);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The remainder picks the component: with 3 components, value 4 is the y of the second
      // element.
      const std::size_t c = i % static_cast<std::size_t>(components);
      accessor.minValues[c] = std::min(accessor.minValues[c], static_cast<double>(values[i]));
      accessor.maxValues[c] = std::max(accessor.maxValues[c], static_cast<double>(values[i]));
    }
  }
  document.accessors.push_back(accessor);
  return static_cast<int>(document.accessors.size() - 1);
}

int GltfBuilder::indexAccessor(const std::vector<uint32_t>& indices) {
  tinygltf::Accessor accessor;
  accessor.type = TINYGLTF_TYPE_SCALAR;
  accessor.count = indices.size();
  // An empty list is handled apart because max_element would return the end iterator, which must
  // not be read.
  const uint32_t largest = indices.empty() ? 0 : *std::max_element(indices.begin(), indices.end());
  // 65535 itself goes to the 32-bit form, as glTF reserves the largest value of an index type for
  // primitive restart. A largest index of 65534 still fits in 16 bits.
  if (largest < 0xFFFF) {
    // This copy can be a local, because `view` copies its bytes into the buffer before the block
    // ends.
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

// Looks the colour up in `materials_` and adds a material only on the first request, so primitives
// of one colour share an index. The colour 255, 128, 0 is named "colour ff8000" and has the
// factors 1, about 0.502, and 0.
int GltfBuilder::material(const Colour& colour) {
  const auto found = materials_.find(colour);
  if (found != materials_.end()) return found->second;
  tinygltf::Material material;
  char name[32];
  std::snprintf(name, sizeof name, "colour %02x%02x%02x", colour[0], colour[1], colour[2]);
  material.name = name;
  material.pbrMetallicRoughness.baseColorFactor = {colour[0] / 255.0, colour[1] / 255.0,
                                                   colour[2] / 255.0, 1.0};
  // Set explicitly because glTF's default metallic factor is 1, which would show the faces as
  // metal.
  material.pbrMetallicRoughness.metallicFactor = 0.0;
  material.pbrMetallicRoughness.roughnessFactor = 1.0;
  document.materials.push_back(material);
  const int index = static_cast<int>(document.materials.size() - 1);
  materials_[colour] = index;
  return index;
}

namespace {

// Returns the index of the new glTF mesh. The two counters are added to, not reset, so the caller
// can total them over a whole model.
int exportMesh(const Mesh& mesh, const std::string& name, GltfBuilder& builder,
               std::size_t& zeroNormals, std::size_t& faceless) {
  std::vector<float> positions;
  std::vector<float> normals;
  for (const refhost::ChunkVertex& vertex : mesh.vertices) {
    positions.insert(positions.end(), {vertex.position.x, vertex.position.y, vertex.position.z});
    Vec3 normal{vertex.normal.x, vertex.normal.y, vertex.normal.z};
    // A normal already within 1e-6 of unit length keeps its exact values, and others are scaled to
    // the unit length glTF asks for.
    if (std::fabs(length(normal) - 1) >= 1e-6) normal = normalized(normal);
    // A zero normal has no direction to keep, so it gets a fixed one and is counted for the
    // caller's warning.
    if (length(normal) == 0) {
      ++zeroNormals;
      normal = {0, 1, 0};
    }
    normals.insert(normals.end(), {static_cast<float>(normal[0]), static_cast<float>(normal[1]),
                                   static_cast<float>(normal[2])});
  }
  // Positions and normals are written once and shared by the primitives below. A group's indices
  // can therefore stay as they are, counting from the start of the mesh's whole vertex list.
  const int position = builder.floatAccessor(positions, 3, true, TINYGLTF_TARGET_ARRAY_BUFFER);
  const int normal = builder.floatAccessor(normals, 3, false, TINYGLTF_TARGET_ARRAY_BUFFER);
  tinygltf::Mesh written;
  written.name = name;
  for (const FaceGroup& group : mesh.groups) {
    if (group.triangles.empty()) continue;
    std::vector<uint32_t> indices;
    for (const Triangle& triangle : group.triangles) {
      indices.insert(indices.end(), triangle.begin(), triangle.end());
    }
    tinygltf::Primitive primitive;
    primitive.attributes["POSITION"] = position;
    primitive.attributes["NORMAL"] = normal;
    primitive.indices = builder.indexAccessor(indices);
    primitive.material = builder.material(group.colour);
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    written.primitives.push_back(primitive);
  }
  // Reached both when there are no groups and when every group was empty, since empty ones add no
  // primitive.
  if (written.primitives.empty()) {
    // A chunk model without faces (the host draws none of it): its vertices as points, marked
    // so that this tool's import takes them back as a vertex list.
    tinygltf::Primitive primitive;
    primitive.attributes["POSITION"] = position;
    primitive.attributes["NORMAL"] = normal;
    primitive.mode = TINYGLTF_MODE_POINTS;
    written.primitives.push_back(primitive);
    tinygltf::Value::Object extras;
    extras["tovik_vertex_list"] = tinygltf::Value(true);
    written.extras = tinygltf::Value(extras);
    ++faceless;
  }
  builder.document.meshes.push_back(written);
  return static_cast<int>(builder.document.meshes.size() - 1);
}

}  // namespace

// Works in two passes: the first gives every node its document index, the second fills the nodes
// in. The result is in the order of `model.nodes`; `exportDocument` puts its first element in the
// scene as the root, and `exportAnimations` uses it to find a track's node.
std::vector<int> exportModel(const Model& model, GltfBuilder& builder, Report& report) {
  tinygltf::Model& document = builder.document;
  std::vector<int> nodes(model.nodes.size());
  const int first = static_cast<int>(document.nodes.size());
  // With 12 nodes already in the document, a model of three gets 12, 13 and 14. Having these
  // beforehand lets a node name a child that comes later in the list.
  for (std::size_t i = 0; i < model.nodes.size(); ++i) nodes[i] = first + static_cast<int>(i);
  // All the room is made before the loop. Growing the vector inside it could move the nodes and
  // leave the reference `written` dangling.
  document.nodes.resize(document.nodes.size() + model.nodes.size());
  std::size_t zeroNormals = 0;
  std::size_t faceless = 0;
  std::map<const Mesh*, int> meshes;  // a chunk model that nodes share: one glTF mesh
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const Node& node = model.nodes[i];
    tinygltf::Node& written = document.nodes[static_cast<std::size_t>(nodes[i])];
    written.name = node.label;
    const refhost::NodeTransform& t = node.transform;
    // A zero position, zero angles or a scale of one is left out, because glTF's defaults mean the
    // same.
    if (t.position.x != 0 || t.position.y != 0 || t.position.z != 0) {
      written.translation = {t.position.x, t.position.y, t.position.z};
    }
    if (t.rotation[0] != 0 || t.rotation[1] != 0 || t.rotation[2] != 0) {
      const Quat q = quatFromHostAngles({t.rotation[0], t.rotation[1], t.rotation[2]});
      written.rotation = {q[0], q[1], q[2], q[3]};
    }
    if (t.scale.x != 1 || t.scale.y != 1 || t.scale.z != 1) {
      written.scale = {t.scale.x, t.scale.y, t.scale.z};
    }
    // Children are stored as places within the model, and `nodes` turns them into document
    // indices.
    for (std::size_t child : node.children) written.children.push_back(nodes[child]);
    if (node.mesh) {
      // The -1 only holds the place until the mesh is exported on the next line. Nodes sharing a
      // chunk model reuse the stored index, so the mesh carries the label of the first such node
      // and its vertices are counted once in the warnings.
      const auto [entry, added] = meshes.try_emplace(node.mesh.get(), -1);
      if (added) entry->second = exportMesh(*node.mesh, node.label, builder, zeroNormals, faceless);
      written.mesh = entry->second;
    }
    tinygltf::Value::Object extras;
    // A single slot is written as a plain number. Several slots become an array, and a node with
    // none gets an empty array, so a reader must accept both forms.
    if (node.slots.size() == 1) {
      extras["tovik_slot"] = tinygltf::Value(node.slots.front());
    } else {
      tinygltf::Value::Array slots;
      for (int32_t slot : node.slots) slots.emplace_back(slot);
      extras["tovik_slot"] = tinygltf::Value(slots);
    }
    extras["tovik_label"] = tinygltf::Value(node.label);
    written.extras = tinygltf::Value(extras);
  }
  // The counts cover the whole model, giving at most one warning of each kind per model.
  if (zeroNormals > 0) {
    report.warning("zero-normals", model.fileName + ": " + std::to_string(zeroNormals) +
                                       " vertices have a zero normal; written as (0, 1, 0)");
  }
  if (faceless > 0) {
    report.warning("faceless-models", model.fileName + ": " + std::to_string(faceless) +
                                          " chunk model(s) have vertices but no face list; "
                                          "written as points");
  }
  return nodes;
}

}  // namespace tovik::interchange
