// Small glTF scenes built in memory, for the import tests: each helper appends to the document
// and returns the index of what it added.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interchange/gltf_document.hpp"

namespace tovik::interchange::testing {

// Packs all vertex, index, key and image bytes into one shared buffer and describes them with
// buffer views and accessors. The data helpers go through view(), which pads and copies, and
// mesh(), texturedMaterial() and channel() combine those pieces into whole glTF objects. Objects
// refer to each other by index, so a material, mesh or parent node has to be added before whatever
// names it. Indices aren't checked, and the finished model is read directly from the public
// document member.
class SceneBuilder {
 public:
  SceneBuilder() {
    document.asset.version = "2.0";
    document.buffers.resize(1);
    document.scenes.resize(1);
    document.defaultScene = 0;
  }

  int floats(const std::vector<float>& values, int type, bool bounds = false) {
    // Any type other than the four named counts as 16 components, the size of a MAT4.
    const int components = type == TINYGLTF_TYPE_SCALAR ? 1
                           : type == TINYGLTF_TYPE_VEC2 ? 2
                           : type == TINYGLTF_TYPE_VEC3 ? 3
                           : type == TINYGLTF_TYPE_VEC4 ? 4
                                                        : 16;
    tinygltf::Accessor accessor;
    // view() copies the bytes, so the caller's vector may be a temporary.
    accessor.bufferView = view(values.data(), values.size() * 4);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = type;
    // The division rounds down: seven floats given as VEC3 make a count of 2, with the seventh
    // still in the view.
    accessor.count = values.size() / static_cast<std::size_t>(components);
    if (bounds) {
      // The bounds start inverted so that the first value of each component replaces both. For the
      // positions of triangle() they end as {0, 0, 0} and {1, 1, 0}; an empty list would leave
      // them inverted.
      accessor.minValues.assign(static_cast<std::size_t>(components), 1e30);
      accessor.maxValues.assign(static_cast<std::size_t>(components), -1e30);
      for (std::size_t i = 0; i < values.size(); ++i) {
        auto& low = accessor.minValues[i % static_cast<std::size_t>(components)];
        auto& high = accessor.maxValues[i % static_cast<std::size_t>(components)];
        low = std::min(low, static_cast<double>(values[i]));
        high = std::max(high, static_cast<double>(values[i]));
      }
    }
    document.accessors.push_back(accessor);
    return static_cast<int>(document.accessors.size() - 1);
  }

  int indices(const std::vector<uint32_t>& values) {
    tinygltf::Accessor accessor;
    accessor.bufferView = view(values.data(), values.size() * 4);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    accessor.type = TINYGLTF_TYPE_SCALAR;
    accessor.count = values.size();
    document.accessors.push_back(accessor);
    return static_cast<int>(document.accessors.size() - 1);
  }

  int bytes4(const std::vector<uint8_t>& values) {  // unsigned byte VEC4 (joints)
    tinygltf::Accessor accessor;
    accessor.bufferView = view(values.data(), values.size());
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    accessor.type = TINYGLTF_TYPE_VEC4;
    // Four joint bytes belong to one vertex, so eight bytes give a count of 2.
    accessor.count = values.size() / 4;
    document.accessors.push_back(accessor);
    return static_cast<int>(document.accessors.size() - 1);
  }

  // A mesh of one triangle-list primitive; normals only when given.
  int mesh(const std::vector<float>& positions, const std::vector<uint32_t>& triangleIndices,
           const std::vector<float>& normals = {}, int material = -1) {
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    // glTF requires min and max on POSITION accessors, hence the bounds here and none on the
    // normals.
    primitive.attributes["POSITION"] = floats(positions, TINYGLTF_TYPE_VEC3, true);
    if (!normals.empty()) primitive.attributes["NORMAL"] = floats(normals, TINYGLTF_TYPE_VEC3);
    primitive.indices = indices(triangleIndices);
    // tinygltf uses -1 for an unset index, so the default leaves the primitive without a material.
    primitive.material = material;
    tinygltf::Mesh mesh;
    mesh.primitives.push_back(primitive);
    document.meshes.push_back(mesh);
    return static_cast<int>(document.meshes.size() - 1);
  }

  // One triangle in the xy plane, counter-clockwise seen from +z.
  int triangle() { return mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}); }

  int node(const std::string& name, int parent = -1, int meshIndex = -1) {
    tinygltf::Node node;
    node.name = name;
    node.mesh = meshIndex;
    document.nodes.push_back(node);
    const int index = static_cast<int>(document.nodes.size() - 1);
    // A negative parent makes the node a root of the one scene. Otherwise the parent must already
    // be in the list; it is looked up after the push_back, which may have moved the nodes.
    if (parent < 0) {
      document.scenes[0].nodes.push_back(index);
    } else {
      document.nodes[static_cast<std::size_t>(parent)].children.push_back(index);
    }
    return index;
  }

  // The reference lasts until the next node() call, which can reallocate the node list.
  tinygltf::Node& at(int index) { return document.nodes[static_cast<std::size_t>(index)]; }

  // A material whose base colour texture is a PNG held in the buffer; its index.
  int texturedMaterial(const std::vector<uint8_t>& png) {
    tinygltf::Image image;
    // An image held in a buffer view has no file name to tell its format, so glTF requires the
    // mimeType set below.
    image.bufferView = view(png.data(), png.size());
    image.mimeType = "image/png";
    document.images.push_back(image);
    tinygltf::Texture texture;
    texture.source = static_cast<int>(document.images.size() - 1);
    document.textures.push_back(texture);
    tinygltf::Material material;
    material.pbrMetallicRoughness.baseColorTexture.index =
        static_cast<int>(document.textures.size() - 1);
    document.materials.push_back(material);
    return static_cast<int>(document.materials.size() - 1);
  }

  // A channel of a new or existing animation named `name`.
  void channel(const std::string& name, int node, const std::string& path,
               const std::vector<float>& times, const std::vector<float>& values,
               const std::string& interpolation = "LINEAR") {
    tinygltf::Animation* animation = nullptr;
    for (auto& existing : document.animations) {
      if (existing.name == name) animation = &existing;
    }
    // The pointer is taken after emplace_back and stays valid below, because floats() grows the
    // accessors, views and buffer but not the animations.
    if (animation == nullptr) {
      document.animations.emplace_back();
      animation = &document.animations.back();
      animation->name = name;
    }
    tinygltf::AnimationSampler sampler;
    // glTF requires min and max on the key times as well.
    sampler.input = floats(times, TINYGLTF_TYPE_SCALAR, true);
    // Rotations are quaternions with four floats per key; every other path is stored with three.
    sampler.output = floats(values, path == "rotation" ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3);
    sampler.interpolation = interpolation;
    animation->samplers.push_back(sampler);
    tinygltf::AnimationChannel channel;
    // Sampler indices count within their own animation, not across the document.
    channel.sampler = static_cast<int>(animation->samplers.size() - 1);
    channel.target_node = node;
    channel.target_path = path;
    animation->channels.push_back(channel);
  }

  tinygltf::Model document;

 private:
  int view(const void* bytes, std::size_t size) {
    // Zeros are added up to a multiple of four before the offset is taken, because glTF wants
    // float and 32-bit index data aligned. After a 5-byte image the next view starts at 8, and the
    // padding belongs to neither view.
    auto& data = document.buffers[0].data;
    while (data.size() % 4 != 0) data.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = data.size();
    view.byteLength = size;
    const auto* first = static_cast<const unsigned char*>(bytes);
    data.insert(data.end(), first, first + size);
    document.bufferViews.push_back(view);
    return static_cast<int>(document.bufferViews.size() - 1);
  }
};

// A value of extras from its parts.
inline tinygltf::Value object(
    std::initializer_list<std::pair<const std::string, tinygltf::Value>> members) {
  // Object is a std::map, so members end up sorted by key and a repeated key keeps its first
  // value.
  return tinygltf::Value(tinygltf::Value::Object(members));
}

}  // namespace tovik::interchange::testing
