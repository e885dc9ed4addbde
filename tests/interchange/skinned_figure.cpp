/*
 * Writes a plugin folder holding a three-node skinned model, one rotation motion and several
 * textures, and returns the values that went into it so that a test can compare them with what it
 * reads back. Rest positions are chosen in the figure's space and carried through each node's
 * inverse matrix into the local points that the model file stores. The model, motion, slot list
 * and animation list are built in memory and tied together by labels and the motion's name.
 * Everything reaches the disk in one call at the end.
 */
#include "tests/interchange/skinned_figure.hpp"

#include <fstream>

#include "authoring/motion_file_writer.hpp"
#include "authoring/plugin_folder_writer.hpp"
#include "conventions/matrix.hpp"
#include "conventions/posing.hpp"
#include "conventions/texture_lists.hpp"

namespace tovik::interchange::testing {
namespace {

namespace authoring = tovik::authoring;

refhost::NodeTransform transform(std::array<float, 3> position, std::array<int32_t, 3> rotation,
                                 std::array<float, 3> scale = {1, 1, 1}) {
  return {{position[0], position[1], position[2]},
          {rotation[0], rotation[1], rotation[2]},
          {scale[0], scale[1], scale[2]}};
}

refhost::Image pattern(uint32_t width, uint32_t height, uint8_t seed) {
  refhost::Image image;
  image.width = width;
  image.height = height;
  // Red and green wrap modulo 256, while blue stays at the seed and tells the images apart. With
  // seed 10, pixel 7 has red 290 - 256 = 34 and green 255 - 210 = 45.
  for (uint32_t i = 0; i < width * height; ++i) {
    image.rgba.insert(image.rgba.end(), {static_cast<uint8_t>(seed + 40 * i),
                                         static_cast<uint8_t>(255 - 30 * i), seed, 255});
  }
  return image;
}

std::vector<uint8_t> png(uint32_t width, uint32_t height, uint8_t seed) {
  return refhost::encodePng(pattern(width, height, seed));
}

std::vector<uint8_t> jpeg(uint32_t width, uint32_t height, uint8_t seed) {
  // JPEG is lossy and has no alpha, so decoded pixels need not equal the pattern; the encoded
  // bytes are what can be compared exactly.
  return refhost::encodeJpeg(pattern(width, height, seed), 90);
}

}  // namespace

SkinnedFigure writeSkinnedFigure(const std::filesystem::path& folder) {
  SkinnedFigure figure;
  // hips -> spine -> head; the head's model closes the skin.
  const refhost::NodeTransform transforms[3] = {
      transform({0.0f, 4.0f, 0.0f}, {0, 0x0400, 0}),
      transform({0.0f, 2.0f, 0.25f}, {0x0800, 0x1000, 0}),
      transform({0.0f, 1.5f, 0.0f}, {0, 0, -0x0600}, {1.25f, 1.25f, 1.25f})};
  // Each matrix starts as a copy of its parent's and then takes the node's own transform, so it
  // leads from that node's space to the figure's. The loop has to run from parent to child.
  float matrices[3][16];
  for (std::size_t i = 0; i < 3; ++i) {
    const refhost::Matrix4 identity = refhost::identityMatrix();
    std::copy(identity.begin(), identity.end(), matrices[i]);
    if (i > 0) std::copy(matrices[i - 1], matrices[i - 1] + 16, matrices[i]);
    refhost::applyNodeTransform(matrices[i], transforms[i]);
  }
  figure.skinRest = {{-1.0f, 4.5f, 0.25f},
                     {1.0f, 5.0f, 0.0f},
                     {0.0f, 6.5f, 0.5f},
                     {0.25f, 7.0f, -0.5f},
                     {-0.5f, 7.5f, 0.0f}};
  // The last vertex's weights sum to 0.6: the host divides by the sum.
  figure.influences = {{{0, 1.0f}},
                       {{0, 0.5f}, {1, 0.5f}},
                       {{0, 0.2f}, {1, 0.3f}, {2, 0.5f}},
                       {{1, 0.25f}, {2, 0.75f}},
                       {{1, 0.2f}, {2, 0.4f}}};
  // One list per node, each becoming that node's weighted chunk. A vertex is entered once for
  // every node that influences it: the five vertices give 3, 4 and 3 entries, and vertex 2 is in
  // all three lists.
  std::vector<authoring::WeightedVertex> weighted[3];
  figure.locals.resize(figure.skinRest.size());
  for (std::size_t v = 0; v < figure.skinRest.size(); ++v) {
    for (const auto& [node, weight] : figure.influences[v]) {
      float inverse[16];
      // Undoing the node's rest matrix makes every influence of a vertex lead back to the same
      // point at rest, so blending them gives skinRest whatever the weights, once divided by their
      // sum.
      refhost::invertAffineMatrix(inverse, matrices[node]);
      const auto& p = figure.skinRest[v];
      const Vector3 local = refhost::transformPoint(inverse, {p[0], p[1], p[2]});
      // Every skin vertex has the rest normal +z in the figure's space.
      const Vector3 normal = refhost::transformDirection(inverse, {0.0f, 0.0f, 1.0f});
      // The weight is stored as given: the last vertex keeps 0.2 and 0.4, which count as one third
      // and two thirds after the division.
      weighted[node].push_back({static_cast<uint16_t>(v),
                                0,
                                weight,
                                {local.x, local.y, local.z},
                                {normal.x, normal.y, normal.z}});
      // Pushed in the order of the influences, so locals[v][k] belongs to influences[v][k].
      figure.locals[v].push_back({local, normal});
    }
  }
  authoring::ModelFile file;
  for (int i = 0; i < 3; ++i) file.addNode();
  // The nodes form a single chain, matching the order in which the matrices were accumulated.
  file.nodes[0].child = 1;
  file.nodes[1].child = 2;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& t = transforms[i];
    const float position[3] = {t.position.x, t.position.y, t.position.z};
    const float scale[3] = {t.scale.x, t.scale.y, t.scale.z};
    file.nodes[i].hostBlock = authoring::transformBlock(position, t.rotation, scale);
  }
  // The hips: weights alone, no vertex of their own.
  authoring::ChunkList hips;
  hips.chunks.push_back(authoring::weightedChunk(weighted[0]));
  authoring::ChunkModelDef hipsModel;
  // The chunk list is added first because the model definition needs the reference it returns, and
  // the node in turn needs the model's. With no second list, the hips hold no faces.
  hipsModel.vertexChunks = file.addChunkList(hips);
  file.nodes[0].model = file.addChunkModel(hipsModel);
  // The spine: weights and a rigid plate of its own, drawn plain.
  authoring::ChunkList spine;
  spine.chunks.push_back(authoring::weightedChunk(weighted[1]));
  spine.chunks.push_back(authoring::vertexChunk({{{1.5f, 0.0f, 0.0f}, {0, 0, 1}},
                                                 {{2.5f, 0.0f, 0.0f}, {0, 0, 1}},
                                                 {{2.0f, 1.0f, 0.0f}, {0, 0, 1}}}));
  authoring::ChunkList spineFaces;
  // The three indices are the plate's vertices, not those of the skin.
  spineFaces.chunks.push_back(authoring::faceChunk({40, 90, 200, 255}, 0, {{0, 1, 2}}));
  authoring::ChunkModelDef spineModel;
  spineModel.vertexChunks = file.addChunkList(spine);
  spineModel.secondChunks = file.addChunkList(spineFaces);
  file.nodes[1].model = file.addChunkModel(spineModel);
  // The head: its weights, three vertices of its own, coordinates for all eight drawn vertices,
  // the skin's end, a textured run and a plain one.
  figure.coordinates = {{0.0f, 0.0f},  {1.0f, 0.0f},  {0.5f, 1.0f},  {0.1f, 0.2f},
                        {0.9f, 0.25f}, {-0.5f, 1.5f}, {0.75f, 0.5f}, {2.0f, -1.0f}};
  authoring::ChunkList head;
  head.chunks.push_back(authoring::weightedChunk(weighted[2]));
  head.chunks.push_back(authoring::vertexChunk({{{-0.25f, 0.5f, 0.0f}, {0, 1, 0}},
                                                {{0.25f, 0.5f, 0.0f}, {0, 1, 0}},
                                                {{0.0f, 0.75f, 0.25f}, {0, 1, 0}}}));
  head.chunks.push_back(authoring::textureCoordinateChunk(figure.coordinates));
  // The count is that of the whole skin, five, not of the head's three weighted entries.
  head.chunks.push_back(authoring::skinEndChunk(static_cast<uint16_t>(figure.skinRest.size())));
  authoring::ChunkList headFaces;
  // The two wrap modes differ, and the coordinates at 5 and 7 leave the range 0 to 1 on both axes,
  // so a lost or swapped mode can show. The indices reach 7, the last of five skin vertices plus
  // three of the head's own.
  headFaces.chunks.push_back(authoring::texturedFaceChunk(
      {255, 200, 128, 255}, 0, 0, {{0, 1, 2}, {3, 4, 5}, {4, 6, 5}, {5, 6, 7}},
      refhost::TextureWrap::clampToEdge, refhost::TextureWrap::mirroredRepeat));
  headFaces.chunks.push_back(authoring::faceChunk({200, 30, 30, 255}, 0, {{0, 3, 7}}));
  authoring::ChunkModelDef headModel;
  headModel.vertexChunks = file.addChunkList(head);
  headModel.secondChunks = file.addChunkList(headFaces);
  file.nodes[2].model = file.addChunkModel(headModel);
  const char* labels[3] = {"hips", "spine", "head"};
  // The label "hips" is also what the slot entry below uses to name its node.
  for (int i = 0; i < 3; ++i) file.label(labels[i], authoring::Target::node(i));

  // The motion: the spine turns about z, the head nods, over 12 frames.
  figure.motionFrames = 12;
  authoring::MotionFile motion;
  motion.frameCount = figure.motionFrames;
  motion.typeFlags = refhost::kRotationChannel;
  motion.channelCount = 1;
  motion.label = "bend";
  // One entry per node, in node order, each with the single rotation channel announced above.
  motion.entries.resize(3);
  // A key is a frame followed by all three angles. They are whole rotations, not offsets, so the
  // hips' one key repeats their rest rotation.
  motion.entries[0].channels.push_back(authoring::angleKeys({{0, 0, 0x0400, 0}}));
  motion.entries[1].channels.push_back(authoring::angleKeys(
      {{0, 0x0800, 0x1000, 0}, {6, 0x0800, 0x1000, 0x1400}, {12, 0x0800, 0x1000, 0}}));
  // Axes that do not move are repeated in every key, or the head would lose its rest tilt. The
  // last key is at frame 12, the frame count itself, and equals the first, so the motion ends
  // where it began.
  motion.entries[2].channels.push_back(
      authoring::angleKeys({{0, 0, 0, -0x0600}, {6, 0x0C00, 0, -0x0600}, {12, 0, 0, -0x0600}}));

  authoring::PluginFolder plugin;
  // This has to come before writeModelFile below, which serialises the file as it stands. The name
  // must match the motion's label and the animation in the list.
  file.chunks.push_back(authoring::stringListChunk(authoring::kTagAnimations, {"bend"}));
  plugin.modelFiles.push_back({"figure.qv2mdl", authoring::writeModelFile(file).bytes});
  authoring::IniDocument slots;
  slots.rootEntries = {{"0", "hips"}};
  plugin.slotIni = slots;
  authoring::IniDocument list;
  authoring::AnimationSpec spec;
  spec.index = 0;
  spec.animation = "bend";
  spec.model = 0;
  spec.property = 4;
  spec.transitionSpeed = 0.25f;
  spec.animationSpeed = 1.0f;
  list.sections.push_back(authoring::animationSection(spec));
  plugin.standard.animationList = list;
  plugin.standard.motions.push_back({"bend.qvanim", authoring::writeMotionFile(motion).bytes});
  // The encoded bytes are kept in the figure as well as in the plugin, so a test can compare them
  // directly.
  figure.standardTexture = png(4, 2, 10);
  figure.alternateTexture = png(2, 2, 200);
  plugin.extraFiles.push_back({"system/toviktex/standard_0.png", figure.standardTexture});
  // Name and extension are in upper case, unlike the other textures, so an exact match on a
  // lower-case name would miss this one.
  plugin.extraFiles.push_back({"system/toviktex/ALTERNATE_0.PNG", figure.alternateTexture});
  figure.metalTexture = jpeg(8, 8, 90);
  plugin.extraFiles.push_back({"system/toviktex/metal_0.jpeg", figure.metalTexture});
  // Twelve bytes of plain text under a .png name: the file exists but cannot be decoded, and the
  // returned figure has no entry for it.
  const std::string junk = "not an image";
  plugin.extraFiles.push_back(
      {"system/toviktex/standard_1.png", std::vector<uint8_t>(junk.begin(), junk.end())});
  authoring::writePluginFolder(folder, plugin);
  return figure;
}

}  // namespace tovik::interchange::testing
