// Textures, colours and the jiggle tail's chain on import: a base colour texture from each
// place a scene keeps it, written into the folder's texture list byte for byte; factors
// converted to sRGB; sampler wraps and texture transforms; vertex colours; the other lists
// named by a material; and a tail of several bones folded into the one model the plug-in bends.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "conventions/texture_lists.hpp"
#include "interchange/geometry.hpp"
#include "interchange/interchange.hpp"
#include "tests/interchange/scene_builder.hpp"
#include "tests/interchange/written_jiggle_tail.hpp"

namespace tovik::interchange::testing {
namespace {

namespace fs = std::filesystem;

// A 2 x 2 image: red, green / blue, white.
std::vector<uint8_t> smallPng() {
  refhost::Image image;
  image.width = 2;
  image.height = 2;
  image.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  return refhost::encodePng(image);
}

// The smallest baseline JPEG header a decoder's size check reads (SOI, SOF0 of 3 x 5, EOI
// padding): enough for the import, which copies the bytes and reads only their header.
std::vector<uint8_t> jpegHeader() {
  return {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x05, 0x00, 0x03, 0x03,
          0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
}

std::string base64(const std::vector<uint8_t>& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t chunk = (uint32_t(bytes[i]) << 16) |
                           (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0);
    text += digits[(chunk >> 18) & 63];
    text += digits[(chunk >> 12) & 63];
    text += i + 1 < bytes.size() ? digits[(chunk >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? digits[chunk & 63] : '=';
  }
  return text;
}

// sRGB encoding of a linear value, as the colour space defines it.
uint8_t srgb(double linear) {
  const double encoded =
      linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(encoded * 255));
}

const std::vector<float> kCoordinates{0, 0, 1, 0, 0, 1};

// One textured triangle whose material reads image `image` through sampler `sampler`.
struct TexturedScene {
  SceneBuilder scene;
  int image = -1;
  tinygltf::Material& material() { return scene.document.materials[0]; }
};

TexturedScene texturedTriangle() {
  TexturedScene built;
  SceneBuilder& scene = built.scene;
  const int mesh = scene.triangle();
  auto& primitive = scene.document.meshes[static_cast<std::size_t>(mesh)].primitives[0];
  primitive.attributes["TEXCOORD_0"] = scene.floats(kCoordinates, TINYGLTF_TYPE_VEC2);
  primitive.material = 0;
  scene.document.images.emplace_back();
  built.image = 0;
  tinygltf::Texture texture;
  texture.source = 0;
  texture.sampler = 0;
  scene.document.textures.push_back(texture);
  scene.document.samplers.emplace_back();
  tinygltf::Material material;
  material.name = "skin";
  material.pbrMetallicRoughness.baseColorTexture.index = 0;
  scene.document.materials.push_back(material);
  scene.node("figure", -1, mesh);
  return built;
}

// Puts `bytes` into the document's buffer as image `image`'s buffer view.
void inBuffer(SceneBuilder& scene, int image, const std::vector<uint8_t>& bytes) {
  const int accessor = scene.bytes4(bytes);  // a view of the bytes (the accessor is unused)
  auto& target = scene.document.images[static_cast<std::size_t>(image)];
  target.bufferView = scene.document.accessors[static_cast<std::size_t>(accessor)].bufferView;
  target.mimeType = "image/png";
  scene.document.accessors.pop_back();
}

class SceneFolder {
 public:
  SceneFolder()
      : root_(fs::temp_directory_path() /
              ("tovik-textures-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(root_ / "scene");
  }
  ~SceneFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }
  fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const fs::path path = root_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  fs::path writeText(const std::string& name, const tinygltf::Model& document) const {
    tinygltf::TinyGLTF writer;
    std::ostringstream stream;
    writer.WriteGltfSceneToStream(&document, stream, false, false);
    const std::string text = stream.str();
    return write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }

 private:
  fs::path root_;
};

std::vector<uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each place a scene keeps its image: the texture list's entry 0 holds its bytes unchanged, the
// folder's system/toviktex file too, and the triangle draws with it at the file's coordinates.
TEST(ImportTextures, TheBaseColourTextureComesFromWhereverTheSceneKeepsIt) {
  const std::vector<uint8_t> png = smallPng();
  const std::vector<uint8_t> jpeg = jpegHeader();
  const struct {
    const char* name;
    const char* file;  // the scene file, in the folder's "scene"
    const std::vector<uint8_t>* image;
    const char* extension;
  } cases[] = {{"data URI", "scene/embedded.gltf", &png, ".png"},
               {"buffer of a .glb", "scene/binary.glb", &png, ".png"},
               {"PNG beside the file", "scene/beside.gltf", &png, ".png"},
               {"JPEG beside the file", "scene/jpeg.gltf", &jpeg, ".jpg"}};
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    SceneFolder folder;
    TexturedScene built = texturedTriangle();
    tinygltf::Image& image = built.scene.document.images[0];
    const std::string file = item.file;
    if (file.find("embedded") != std::string::npos) {
      image.uri = "data:image/png;base64," + base64(*item.image);
      folder.writeText(file, built.scene.document);
    } else if (file.find(".glb") != std::string::npos) {
      inBuffer(built.scene, 0, *item.image);
      folder.write(file, glbBytes(built.scene.document));
    } else {
      image.uri = std::string("textures/skin") + item.extension;
      fs::create_directories(folder.root() / "scene/textures");
      folder.write("scene/" + image.uri, *item.image);
      folder.writeText(file, built.scene.document);
    }
    ImportOptions options;
    options.scale = 1.0f;
    const ImportResult result = importFile(folder.root() / file, options);
    ASSERT_FALSE(result.report.refused()) << result.report.findings.front().message;
    EXPECT_FALSE(result.report.has("textures-dropped"));
    const TextureLists& lists = result.character.textures;
    ASSERT_EQ(lists.standard.size(), 1u);
    ASSERT_TRUE(lists.standard[0].has_value());
    EXPECT_EQ(lists.standard[0]->encoded, *item.image);
    EXPECT_EQ(lists.standard[0]->extension, item.extension);
    const Mesh& mesh = *result.character.models.at(0).nodes.at(0).mesh;
    ASSERT_EQ(mesh.groups.size(), 1u);
    EXPECT_EQ(mesh.groups[0].texture, std::optional<uint16_t>(0));
    ASSERT_EQ(mesh.textureCoordinates.size(), 3u);
    for (std::size_t v = 0; v < 3; ++v) {
      EXPECT_FLOAT_EQ(mesh.textureCoordinates[v].u, kCoordinates[2 * v]);
      EXPECT_FLOAT_EQ(mesh.textureCoordinates[v].v, kCoordinates[2 * v + 1]);
    }
    writeCharacter(folder.root() / "plugin", result.character);
    EXPECT_EQ(fileBytes(folder.root() / "plugin/system/toviktex" /
                        (std::string("standard_0") + item.extension)),
              *item.image);
  }
}

// An image the scene's folder does not hold is refused as buffers are; one that is missing or
// not an image leaves the faces in their colour, said in a warning.
TEST(ImportTextures, ImagesOutsideTheFolderAreRefusedAndUnusableOnesWarned) {
  const struct {
    const char* uri;
    bool refused;
    const char* code;
  } cases[] = {{"../outside.png", true, "uri-outside"},
               {"missing.png", false, "textures-dropped"},
               {"not_an_image.png", false, "textures-dropped"}};
  for (const auto& item : cases) {
    SCOPED_TRACE(item.uri);
    SceneFolder folder;
    folder.write("outside.png", smallPng());
    folder.write("scene/not_an_image.png", {'t', 'e', 'x', 't'});
    TexturedScene built = texturedTriangle();
    built.scene.document.images[0].uri = item.uri;
    const ImportResult result =
        importFile(folder.writeText("scene/scene.gltf", built.scene.document), {});
    EXPECT_EQ(result.report.refused(), item.refused);
    EXPECT_TRUE(result.report.has(item.code));
    if (item.refused) continue;
    EXPECT_TRUE(result.character.textures.standard.empty());
    const Mesh& mesh = *result.character.models.at(0).nodes.at(0).mesh;
    EXPECT_FALSE(mesh.groups.at(0).texture.has_value());
  }
}

// The material's linear factor is stored sRGB-encoded, times the average of the vertex
// colours; the sampler's wraps reach the face group; a texture transform moves the coordinates.
TEST(ImportTextures, FactorsWrapsAndTransformsAsTheHostDrawsThem) {
  constexpr double kQuarter = 1.5707963267948966;
  const struct {
    const char* name;
    std::vector<double> factor;
    std::vector<float> vertexColours;  // empty: none
    int wrapS, wrapT;
    TextureWrap wrapU, wrapV;
    std::vector<double> offset, scale;
    double rotation;
  } cases[] = {
      {"factor only",
       {0.5, 0.2, 1.0, 1},
       {},
       TINYGLTF_TEXTURE_WRAP_REPEAT,
       TINYGLTF_TEXTURE_WRAP_REPEAT,
       TextureWrap::repeat,
       TextureWrap::repeat,
       {},
       {},
       0},
      {"vertex colours",
       {1, 0.8, 0.6, 1},
       {0.2f, 0.4f, 1, 0.4f, 0.4f, 1, 0.6f, 0.4f, 1},
       TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE,
       TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT,
       TextureWrap::clampToEdge,
       TextureWrap::mirroredRepeat,
       {},
       {},
       0},
      {"offset and scale",
       {1, 1, 1, 1},
       {},
       TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT,
       TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE,
       TextureWrap::mirroredRepeat,
       TextureWrap::clampToEdge,
       {0.5, 0.25},
       {2, 3},
       0},
      {"rotation",
       {0.01, 0.002, 0.9, 1},
       {},
       TINYGLTF_TEXTURE_WRAP_REPEAT,
       TINYGLTF_TEXTURE_WRAP_REPEAT,
       TextureWrap::repeat,
       TextureWrap::repeat,
       {0.1, 0.2},
       {1, 2},
       kQuarter},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    TexturedScene built = texturedTriangle();
    SceneBuilder& scene = built.scene;
    inBuffer(scene, 0, smallPng());
    built.material().pbrMetallicRoughness.baseColorFactor = item.factor;
    scene.document.samplers[0].wrapS = item.wrapS;
    scene.document.samplers[0].wrapT = item.wrapT;
    if (!item.vertexColours.empty()) {
      scene.document.meshes[0].primitives[0].attributes["COLOR_0"] =
          scene.floats(item.vertexColours, TINYGLTF_TYPE_VEC3);
    }
    if (!item.offset.empty()) {
      tinygltf::Value::Object transform;
      transform["offset"] = tinygltf::Value(
          tinygltf::Value::Array{tinygltf::Value(item.offset[0]), tinygltf::Value(item.offset[1])});
      transform["scale"] = tinygltf::Value(
          tinygltf::Value::Array{tinygltf::Value(item.scale[0]), tinygltf::Value(item.scale[1])});
      transform["rotation"] = tinygltf::Value(item.rotation);
      built.material().pbrMetallicRoughness.baseColorTexture.extensions["KHR_texture_transform"] =
          tinygltf::Value(transform);
    }
    ImportOptions options;
    options.scale = 1.0f;
    const ImportResult result = importDocument(scene.document, options);
    ASSERT_FALSE(result.report.refused());
    const Mesh& mesh = *result.character.models.at(0).nodes.at(0).mesh;
    ASSERT_EQ(mesh.groups.size(), 1u);
    const FaceGroup& group = mesh.groups[0];
    // Linear light: the factor times the vertex colours' mean, then encoded.
    double mean[3] = {1, 1, 1};
    if (!item.vertexColours.empty()) {
      for (int c = 0; c < 3; ++c) {
        mean[c] =
            (item.vertexColours[c] + item.vertexColours[3 + c] + item.vertexColours[6 + c]) / 3;
      }
    }
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(group.colour[c], srgb(item.factor[c] * mean[c])) << "channel " << c;
    }
    EXPECT_EQ(result.report.has("vertex-colours-averaged"), !item.vertexColours.empty());
    EXPECT_EQ(group.wrapU, item.wrapU);
    EXPECT_EQ(group.wrapV, item.wrapV);
    // The extension's matrix: translation x rotation x scale of (u, v, 1).
    const double c = std::cos(item.rotation), s = std::sin(item.rotation);
    const double su = item.scale.empty() ? 1 : item.scale[0];
    const double sv = item.scale.empty() ? 1 : item.scale[1];
    const double ou = item.offset.empty() ? 0 : item.offset[0];
    const double ov = item.offset.empty() ? 0 : item.offset[1];
    ASSERT_EQ(mesh.textureCoordinates.size(), 3u);
    for (std::size_t v = 0; v < 3; ++v) {
      const double u0 = kCoordinates[2 * v] * su, v0 = kCoordinates[2 * v + 1] * sv;
      EXPECT_NEAR(mesh.textureCoordinates[v].u, c * u0 + s * v0 + ou, 1e-6);
      EXPECT_NEAR(mesh.textureCoordinates[v].v, -s * u0 + c * v0 + ov, 1e-6);
    }
  }
}

// A material names its metal and alternate textures by image index; they take the standard
// texture's index in their lists, and the other indices fall back to the standard list.
TEST(ImportTextures, AMaterialNamesItsMetalAndAlternateTextures) {
  TexturedScene built = texturedTriangle();
  SceneBuilder& scene = built.scene;
  const std::vector<uint8_t> standard = smallPng();
  refhost::Image metalImage;
  metalImage.width = 1;
  metalImage.height = 1;
  metalImage.rgba = {200, 200, 210, 255};
  const std::vector<uint8_t> metal = refhost::encodePng(metalImage);
  inBuffer(scene, 0, standard);
  scene.document.images.emplace_back();
  inBuffer(scene, 1, metal);
  built.material().extras = object({{"tovik_metal", tinygltf::Value(1)}});
  const ImportResult result = importDocument(scene.document, {});
  ASSERT_FALSE(result.report.refused());
  const TextureLists& lists = result.character.textures;
  ASSERT_EQ(lists.standard.size(), 1u);
  ASSERT_EQ(lists.metal.size(), 1u);
  ASSERT_TRUE(lists.metal[0].has_value());
  EXPECT_EQ(lists.metal[0]->encoded, metal);
  EXPECT_EQ(lists.standard[0]->encoded, standard);
  EXPECT_TRUE(lists.alternate.empty());
  SceneFolder folder;
  writeCharacter(folder.root() / "plugin", result.character);
  EXPECT_EQ(fileBytes(folder.root() / "plugin/system/toviktex/metal_0.png"), metal);
  EXPECT_FALSE(fs::exists(folder.root() / "plugin/system/toviktex/alternate_0.png"));
}

// A maker's custom property names the file: beside the scene it is read (as its URIs are),
// outside the scene's folder the scene is refused.
TEST(ImportTextures, AMaterialNamesItsMetalTextureByFile) {
  refhost::Image metalImage;
  metalImage.width = 1;
  metalImage.height = 1;
  metalImage.rgba = {180, 190, 200, 255};
  const std::vector<uint8_t> metal = refhost::encodePng(metalImage);
  for (const char* name : {"shiny.png", "../shiny.png"}) {
    SCOPED_TRACE(name);
    SceneFolder folder;
    folder.write("scene/shiny.png", metal);
    folder.write("shiny.png", metal);
    TexturedScene built = texturedTriangle();
    built.scene.document.images[0].uri = "data:image/png;base64," + base64(smallPng());
    built.material().extras = object({{"tovik_metal", tinygltf::Value(std::string(name))}});
    const ImportResult result =
        importFile(folder.writeText("scene/scene.gltf", built.scene.document), {});
    const bool inside = std::string(name).find("..") == std::string::npos;
    EXPECT_EQ(result.report.refused(), !inside);
    if (!inside) {
      EXPECT_TRUE(result.report.has("uri-outside"));
      continue;
    }
    const TextureLists& lists = result.character.textures;
    ASSERT_EQ(lists.metal.size(), 1u);
    ASSERT_TRUE(lists.metal[0].has_value());
    EXPECT_EQ(lists.metal[0]->encoded, metal);
    EXPECT_EQ(lists.standard.at(0)->encoded, smallPng());
  }
}

// A textured tail stays a jiggle source: its coordinates go where the plug-in's check of the
// vertex list does not see them.
TEST(ImportTextures, ATexturedTailStillJiggles) {
  TexturedScene built = texturedTriangle();
  SceneBuilder& scene = built.scene;
  inBuffer(scene, 0, smallPng());
  // The triangle's node becomes the tail's first bone, below slot 21's node.
  const int tail = scene.node("tail");
  const int figure = 0;
  scene.document.scenes[0].nodes = {tail};
  scene.at(tail).children = {figure};
  scene.at(figure).name = "tail_bone";
  ImportOptions options;
  options.scale = 1.0f;
  const ImportResult result = importDocument(scene.document, options);
  ASSERT_FALSE(result.report.refused());
  const Model& model = result.character.models.at(0);
  EXPECT_EQ(writtenJiggleTail(result.character, model), "tail_bone");
  const Node* bone = nullptr;
  for (const Node& node : model.nodes) {
    if (node.label == "tail_bone") bone = &node;
  }
  ASSERT_TRUE(bone && bone->mesh);
  EXPECT_EQ(bone->mesh->textureCoordinates.size(), 3u);
  EXPECT_EQ(bone->mesh->groups.at(0).texture, std::optional<uint16_t>(0));
}

// A tail of three bones under slot 21's node: their meshes join the first bone's, where they
// rest, so the plug-in bends the whole tail as one model; a slot below keeps the chain apart.
TEST(ImportTailChain, TheBonesBelowTheTailsFirstJoinItsModel) {
  for (const bool slotBelow : {false, true}) {
    SCOPED_TRACE(slotBelow ? "a slot below" : "plain chain");
    SceneBuilder scene;
    const int root = scene.node("body", -1, scene.triangle());
    const int tail = scene.node("tail", root);
    scene.at(tail).translation = {0, 1, -0.5};
    // Each bone reaches 1 along -x from its own origin and turns a little.
    const std::vector<float> strip{0, 0, -0.3f, 0, 0, 0.3f, -1, 0, -0.3f, -1, 0, 0.3f};
    int parent = tail;
    std::vector<int> bones;
    for (int b = 0; b < 3; ++b) {
      const int bone =
          scene.node("segment" + std::to_string(b), parent, scene.mesh(strip, {0, 2, 1, 1, 2, 3}));
      if (b > 0) scene.at(bone).translation = {-1, 0, 0};
      scene.at(bone).rotation = {0, 0, 0.0871557, 0.9961947};  // 10 degrees about z
      bones.push_back(bone);
      parent = bone;
    }
    if (slotBelow) scene.at(bones[2]).extras = object({{"tovik_slot", tinygltf::Value(12)}});
    // Where each bone's vertices rest in the scene.
    std::vector<Vec3> rest;
    {
      Mat4 world = matrixFromTrs({0, 1, -0.5}, kIdentityQuat, {1, 1, 1});
      for (int b = 0; b < 3; ++b) {
        const auto& node = scene.at(bones[static_cast<std::size_t>(b)]);
        const Quat q{node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]};
        const Vec3 t = node.translation.empty()
                           ? Vec3{0, 0, 0}
                           : Vec3{node.translation[0], node.translation[1], node.translation[2]};
        world = multiply(world, matrixFromTrs(t, q, {1, 1, 1}));
        for (std::size_t v = 0; v < strip.size(); v += 3)
          rest.push_back(transformPoint(world, {strip[v], strip[v + 1], strip[v + 2]}));
      }
    }
    ImportOptions options;
    options.scale = 1.0f;
    const ImportResult result = importDocument(scene.document, options);
    ASSERT_FALSE(result.report.refused());
    const Model& model = result.character.models.at(0);
    // Each node's world from the host's transforms, parents first (the nodes are depth-first).
    const Node* first = nullptr;
    std::vector<std::size_t> parentOf(model.nodes.size(), SIZE_MAX);
    std::vector<Mat4> worlds(model.nodes.size(), kIdentityMatrix);
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
      for (std::size_t child : model.nodes[i].children) parentOf[child] = i;
      const auto& t = model.nodes[i].transform;
      const Mat4 own =
          matrixFromTrs({t.position.x, t.position.y, t.position.z},
                        quatFromHostAngles({t.rotation[0], t.rotation[1], t.rotation[2]}),
                        {t.scale.x, t.scale.y, t.scale.z});
      worlds[i] = parentOf[i] == SIZE_MAX ? own : multiply(worlds[parentOf[i]], own);
      if (model.nodes[i].label == "segment0") first = &model.nodes[i];
    }
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->mesh);
    if (slotBelow) {
      EXPECT_TRUE(result.report.has("jiggle-chain"));
      EXPECT_EQ(first->mesh->vertices.size(), 4u);
      EXPECT_EQ(first->children.size(), 1u);
      continue;
    }
    EXPECT_TRUE(first->children.empty());
    ASSERT_EQ(first->mesh->vertices.size(), rest.size());
    std::size_t triangles = 0;
    for (const FaceGroup& group : first->mesh->groups) triangles += group.triangles.size();
    EXPECT_EQ(triangles, 6u);
    const Mat4& world = worlds[static_cast<std::size_t>(first - model.nodes.data())];
    for (std::size_t v = 0; v < rest.size(); ++v) {
      const auto& p = first->mesh->vertices[v].position;
      const Vec3 at = transformPoint(world, {p.x, p.y, p.z});
      EXPECT_NEAR(length(subtract(at, rest[v])), 0, 1e-3) << "vertex " << v;
    }
    // Written, the first bone is a jiggle source the plug-in accepts.
    EXPECT_EQ(writtenJiggleTail(result.character, model), "segment0");
  }
}

}  // namespace
}  // namespace tovik::interchange::testing
