#include "authoring/sample_character.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include "authoring/model_file_writer.hpp"
#include "authoring/motion_file_writer.hpp"

namespace tovik::authoring {
namespace {

using Vec3 = std::array<float, 3>;

// A box as 24 vertices, four per face, each face with its outward normal.
std::vector<Vertex> box(Vec3 low, Vec3 high) {
  std::vector<Vertex> vertices;
  vertices.reserve(24);
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    for (int side = 0; side < 2; ++side) {
      for (int corner = 0; corner < 4; ++corner) {
        Vertex vertex{};
        vertex.position[axis] = side == 0 ? low[axis] : high[axis];
        vertex.position[u] = (corner & 1) ? high[u] : low[u];
        vertex.position[v] = (corner & 2) ? high[v] : low[v];
        vertex.normal[axis] = side == 0 ? -1.0f : 1.0f;
        vertices.push_back(vertex);
      }
    }
  }
  return vertices;
}

// The tail: a flat ribbon from x = 0 to x = -3 along the node's own -x axis, 2.6 wide in z, so
// that its outer vertices (|z| > 1) fall in the jiggle's side zone and the inner ones in its
// centre zone. Cross-sections sit on both sides of each zone's joints (-1.5 and -1.6, -2.2 and
// -2.5), so every segment of the bend holds vertices.
std::vector<Vertex> tail() {
  static constexpr float kAlong[] = {0.0f,  -0.5f, -1.0f,  -1.45f, -1.55f, -1.65f,
                                     -2.1f, -2.3f, -2.45f, -2.6f,  -3.0f};
  static constexpr float kAcross[] = {-1.3f, -0.45f, 0.45f, 1.3f};
  static constexpr float kHalfThickness = 0.2f;
  std::vector<Vertex> vertices;
  for (const float x : kAlong) {
    for (const float z : kAcross) {
      for (const float y : {kHalfThickness, -kHalfThickness}) {
        vertices.push_back(Vertex{{x, y, z}, {0.0f, y > 0 ? 1.0f : -1.0f, 0.0f}});
      }
    }
  }
  return vertices;
}

// One node of the description: placement in its parent, an optional box model, children.
struct Part {
  std::string name;
  std::string label;  // empty: not labelled
  Vec3 position{};
  std::array<int32_t, 3> rotation{};
  std::vector<Vertex> model;  // empty: no model
  std::vector<Part> children;
};

// Appends `part` and its subtree in depth-first order, so node indices are the order in which
// a motion's channel-table entries pose them. Returns the part's node index.
int addParts(ModelFile& file, const Part& part, std::vector<const Part*>& order) {
  Node node;
  node.position(part.position[0], part.position[1], part.position[2]);
  node.rotation(part.rotation[0], part.rotation[1], part.rotation[2]);
  if (!part.model.empty()) node.model = file.addChunkModel(part.model);
  const int index = file.addNode(node);
  order.push_back(&part);
  if (!part.label.empty()) file.label(part.label, Target::node(index));
  int previous = kNone;
  for (const Part& child : part.children) {
    const int childIndex = addParts(file, child, order);
    if (previous == kNone) {
      file.nodes[static_cast<std::size_t>(index)].child = childIndex;
    } else {
      file.nodes[static_cast<std::size_t>(previous)].sibling = childIndex;
    }
    previous = childIndex;
  }
  return index;
}

Part arm(const std::string& side, float x, const std::string& handLabel) {
  const Vec3 limbLow{-0.35f, -1.8f, -0.35f};
  const Vec3 limbHigh{0.35f, 0.0f, 0.35f};
  return Part{"upper_arm_" + side,
              "",
              {x, 3.0f, 0.0f},
              {},
              box(limbLow, limbHigh),
              {Part{"forearm_" + side,
                    "",
                    {0.0f, -1.8f, 0.0f},
                    {},
                    box({-0.3f, -1.6f, -0.3f}, {0.3f, 0.0f, 0.3f}),
                    {Part{"hand_" + side,
                          handLabel,
                          {0.0f, -1.6f, 0.0f},
                          {},
                          box({-0.3f, -0.7f, -0.3f}, {0.3f, 0.0f, 0.3f}),
                          {}}}}}};
}

Part leg(const std::string& side, float x, const std::string& footLabel) {
  return Part{"thigh_" + side,
              "",
              {x, -0.6f, 0.0f},
              {},
              box({-0.4f, -2.2f, -0.4f}, {0.4f, 0.0f, 0.4f}),
              {Part{"shin_" + side,
                    "",
                    {0.0f, -2.2f, 0.0f},
                    {},
                    box({-0.35f, -2.0f, -0.35f}, {0.35f, 0.0f, 0.35f}),
                    {Part{"foot_" + side,
                          footLabel,
                          {0.0f, -2.0f, 0.0f},
                          {},
                          box({-0.4f, -0.4f, -0.3f}, {0.4f, 0.0f, 1.0f}),
                          {}}}}}};
}

// root (slot 0)
//   hips (slot 3)
//     torso (slot 2): head (slot 419), back (slot 23), both arms (hands: slots 11, 12)
//     both legs (feet: slots 15, 16)
//     tail root (slot 21): tail, the jiggle's node
Part body() {
  Part torso{"torso",
             "tovik_torso",
             {0.0f, 0.6f, 0.0f},
             {},
             box({-1.3f, 0.0f, -0.8f}, {1.3f, 3.2f, 0.8f}),
             {Part{"head",
                   "tovik_head",
                   {0.0f, 3.4f, 0.0f},
                   {},
                   box({-0.9f, 0.0f, -0.9f}, {0.9f, 1.8f, 0.9f}),
                   {}},
              Part{"back", "tovik_back", {0.0f, 2.0f, -0.8f}, {}, {}, {}},
              arm("l", 1.65f, "tovik_hand_l"), arm("r", -1.65f, "tovik_hand_r")}};
  // The tail root turns the tail's -x axis to the back; the tail itself tilts it down a little.
  Part tailRoot{"tail_root",
                "tovik_tail_root",
                {0.0f, 0.0f, -0.7f},
                {0, -0x4000, 0},
                {},
                {Part{"tail", "tovik_tail", {}, {0, 0, 0x0C00}, tail(), {}}}};
  Part hips{"hips",
            "tovik_hips",
            {0.0f, 5.0f, 0.0f},
            {},
            box({-1.2f, -0.6f, -0.7f}, {1.2f, 0.6f, 0.7f}),
            {std::move(torso), leg("l", 0.7f, "tovik_foot_l"), leg("r", -0.7f, "tovik_foot_r"),
             std::move(tailRoot)}};
  return Part{"root", "tovik_root", {}, {}, {}, {std::move(hips)}};
}

// A model file holding one labelled node with a box: the extra models drawn at the hands and
// on the back.
NamedFile extraModel(const std::string& fileName, const std::string& label, Vec3 low, Vec3 high) {
  ModelFile file;
  Node node;
  node.model = file.addChunkModel(box(low, high));
  file.root = file.addNode(node);
  file.label(label, Target::node(file.root));
  file.chunks.push_back(textChunk(kTagTool, "qvkit sample"));
  return NamedFile{fileName, writeModelFile(file).bytes};
}

// Keyframes of the body tree's nodes for one motion; nodes without keys keep their own values.
struct MotionKeys {
  uint32_t frames = 0;
  std::vector<VectorKey> hips;
  std::vector<AngleKey> torso, upperArmL, upperArmR, thighL, thighR, hipsTurn;
};

NamedFile motion(const std::string& fileName, const std::vector<const Part*>& order,
                 const MotionKeys& keys) {
  MotionFile file;
  file.hostWord = keys.frames;
  file.typeFlags = 0x0003;  // position, rotation
  file.channelCount = 2;
  file.label = fileName.substr(0, fileName.find('.'));
  for (const Part* part : order) {
    MotionEntry entry{{Channel{}, Channel{}}};
    auto rotation = [&](const std::vector<AngleKey>& angles) {
      if (!angles.empty()) entry.channels[1] = angleKeys(angles);
    };
    if (part->name == "hips") {
      if (!keys.hips.empty()) entry.channels[0] = vectorKeys(keys.hips);
      rotation(keys.hipsTurn);
    } else if (part->name == "torso") {
      rotation(keys.torso);
    } else if (part->name == "upper_arm_l") {
      rotation(keys.upperArmL);
    } else if (part->name == "upper_arm_r") {
      rotation(keys.upperArmR);
    } else if (part->name == "thigh_l") {
      rotation(keys.thighL);
    } else if (part->name == "thigh_r") {
      rotation(keys.thighR);
    }
    file.entries.push_back(std::move(entry));
  }
  return NamedFile{fileName, writeMotionFile(file).bytes};
}

std::vector<AngleKey> swing(uint32_t quarter, int32_t angle) {
  return {{0, 0, 0, 0},
          {quarter, angle, 0, 0},
          {2 * quarter, 0, 0, 0},
          {3 * quarter, -angle, 0, 0},
          {4 * quarter, 0, 0, 0}};
}

// A loop of four steps of the hips: up to one side, down, up to the other side, down.
std::vector<VectorKey> bounce(uint32_t quarter, float sideways, float up) {
  return {{0, 0.0f, 5.0f, 0.0f},
          {quarter, sideways, 5.0f + up, 0.0f},
          {2 * quarter, 0.0f, 5.0f, 0.0f},
          {3 * quarter, -sideways, 5.0f + up, 0.0f},
          {4 * quarter, 0.0f, 5.0f, 0.0f}};
}

MotionKeys idle(float bob) {
  MotionKeys keys;
  keys.frames = 64;
  keys.hips = {{0, 0.0f, 5.0f, 0.0f}, {32, 0.0f, 5.0f - bob, 0.0f}, {64, 0.0f, 5.0f, 0.0f}};
  keys.torso = {{0, 0, 0, 0}, {32, 0, 0x0400, 0}, {64, 0, 0, 0}};
  return keys;
}

// The hips move about 1.7 units per frame (a frame movement of about 0.42).
MotionKeys walk() {
  MotionKeys keys;
  keys.frames = 8;
  keys.hips = bounce(2, 2.4f, 2.4f);
  keys.upperArmL = swing(2, 0x1800);
  keys.upperArmR = swing(2, -0x1800);
  keys.thighL = swing(2, -0x1800);
  keys.thighR = swing(2, 0x1800);
  return keys;
}

// The hips move about 3.9 units per frame (a frame movement of about 0.98).
MotionKeys run(float sideways) {
  MotionKeys keys;
  keys.frames = 4;
  keys.hips = bounce(1, sideways, 2.5f);
  keys.upperArmL = swing(1, 0x2800);
  keys.upperArmR = swing(1, -0x2800);
  keys.thighL = swing(1, -0x2800);
  keys.thighR = swing(1, 0x2800);
  keys.torso = {{0, 0x0600, 0, 0}};
  return keys;
}

// A jump with a full turn of the hips.
MotionKeys spin() {
  MotionKeys keys;
  keys.frames = 32;
  keys.hips = {{0, 0.0f, 5.0f, 0.0f}, {16, 0.0f, 8.0f, 0.0f}, {32, 0.0f, 5.0f, 0.0f}};
  keys.hipsTurn = {
      {0, 0, 0, 0}, {8, 0, 0x4000, 0}, {16, 0, 0x8000, 0}, {24, 0, 0xC000, 0}, {32, 0, 0x10000, 0}};
  return keys;
}

// Arms raised, standing still.
MotionKeys hold() {
  MotionKeys keys;
  keys.frames = 16;
  keys.upperArmL = {{0, -0x6000, 0, -0x1000}};
  keys.upperArmR = {{0, -0x6000, 0, 0x1000}};
  return keys;
}

// A crouch and back up.
MotionKeys crouch() {
  MotionKeys keys;
  keys.frames = 20;
  keys.hips = {{0, 0.0f, 5.0f, 0.0f}, {10, 0.0f, 3.5f, 0.0f}, {20, 0.0f, 5.0f, 0.0f}};
  keys.thighL = {{0, 0, 0, 0}, {10, -0x2000, 0, 0}, {20, 0, 0, 0}};
  keys.thighR = keys.thighL;
  return keys;
}

// A section of the sample's lists; every animation poses the tree of slot 0.
AnimationSpec spec(int index, const char* motion, int64_t property, int64_t next,
                   float transitionSpeed, float animationSpeed) {
  AnimationSpec result;
  result.index = index;
  result.animation = motion;
  result.model = 0;
  result.property = property;
  result.nextAnimation = next;
  result.transitionSpeed = transitionSpeed;
  result.animationSpeed = animationSpeed;
  return result;
}

struct ListedMotion {
  AnimationSpec spec;
  MotionKeys keys;
};

void addList(MotionFolder& folder, std::vector<SampleAnimation>& listed,
             const std::vector<const Part*>& order, const std::vector<ListedMotion>& motions) {
  IniDocument list;
  for (const ListedMotion& entry : motions) {
    list.sections.push_back(animationSection(entry.spec));
    const std::string fileName = entry.spec.animation + ".qvanim";
    bool written = false;
    for (const NamedFile& existing : folder.motions) written = written || existing.name == fileName;
    if (!written) folder.motions.push_back(motion(fileName, order, entry.keys));
    listed.push_back(SampleAnimation{entry.spec.index, fileName,
                                     static_cast<int32_t>(entry.spec.model), entry.keys.frames});
  }
  folder.animationList = std::move(list);
}

}  // namespace

SampleCharacter sampleCharacter() {
  SampleCharacter sample;
  sample.bodyFile = "tovik_body.qv2mdl";
  sample.movingLabel = "tovik_hips";
  sample.tailLabel = "tovik_tail";

  const Part tree = body();
  ModelFile bodyFile;
  std::vector<const Part*> order;
  bodyFile.root = addParts(bodyFile, tree, order);
  bodyFile.chunks.push_back(textChunk(kTagTool, "qvkit sample"));
  bodyFile.chunks.push_back(textChunk(kTagAuthor, "tovik"));
  bodyFile.chunks.push_back(
      textChunk(kTagDescription, "Sample character: a boxy figure with a flat, jiggling tail"));
  bodyFile.chunks.push_back(
      stringListChunk(kTagAnimations, {"idle", "walk", "run", "spin", "hold", "crouch"}));
  const WrittenModelFile writtenBody = writeModelFile(bodyFile);
  sample.folder.modelFiles.push_back(NamedFile{sample.bodyFile, writtenBody.bytes});
  for (std::size_t i = 0; i < order.size(); ++i) {
    sample.bodyNodes.push_back(order[i]->name);
    sample.bodyNodeOffsets[order[i]->name] = writtenBody.nodes[i];
    if (!order[i]->label.empty()) sample.fileOfLabel[order[i]->label] = sample.bodyFile;
  }

  const struct {
    const char* file;
    const char* label;
    Vec3 low, high;
  } extras[] = {
      {"tovik_glove_l.qv2mdl", "tovik_glove_l", {-0.4f, -0.8f, -0.4f}, {0.4f, 0.1f, 0.4f}},
      {"tovik_glove_r.qv2mdl", "tovik_glove_r", {-0.4f, -0.8f, -0.4f}, {0.4f, 0.1f, 0.4f}},
      {"tovik_shield.qv2mdl", "tovik_shield", {-1.0f, -1.2f, -0.35f}, {1.0f, 1.2f, -0.05f}},
  };
  for (const auto& extra : extras) {
    sample.folder.modelFiles.push_back(extraModel(extra.file, extra.label, extra.low, extra.high));
    sample.fileOfLabel[extra.label] = extra.file;
  }
  for (const NamedFile& file : sample.folder.modelFiles) sample.modelFiles.push_back(file.name);

  sample.slotOfLabel = {{"tovik_root", 0},       {"tovik_torso", 2},   {"tovik_hips", 3},
                        {"tovik_hand_l", 11},    {"tovik_hand_r", 12}, {"tovik_glove_l", 13},
                        {"tovik_glove_r", 14},   {"tovik_foot_l", 15}, {"tovik_foot_r", 16},
                        {"tovik_tail_root", 21}, {"tovik_back", 23},   {"tovik_shield", 26},
                        {"tovik_head", 419}};
  IniDocument slots;
  for (const auto& [label, slot] : sample.slotOfLabel) {
    slots.rootEntries.emplace_back(std::to_string(slot), label);
  }
  sample.folder.slotIni = std::move(slots);

  std::vector<ListedMotion> standard;
  standard.push_back({spec(0, "idle", 4, 0, 0.25f, 0.5f), idle(0.3f)});
  standard.push_back({spec(1, "walk", 4, 1, 0.25f, 1.0f), walk()});
  standard.push_back({spec(2, "run", 4, 2, 0.125f, 1.0f), run(3.0f)});
  standard.push_back({spec(14, "spin", 1, 0, 0.5f, 1.0f), spin()});
  standard.push_back({spec(32, "hold", 4, 32, 0.25f, 0.5f), hold()});
  standard.push_back({spec(134, "crouch", 4, 0, 0.25f, 0.75f), crouch()});
  addList(sample.folder.standard, sample.standard, order, standard);

  // The metal character is heavier: a stiffer idle, a narrower run, slower playback, and no
  // crouch (section 134 is absent, so its entry is a copy of entry 0).
  std::vector<ListedMotion> metal;
  metal.push_back({spec(0, "metal_idle", 4, 0, 0.25f, 0.5f), idle(0.1f)});
  metal.push_back({spec(1, "walk", 4, 1, 0.25f, 0.75f), walk()});
  metal.push_back({spec(2, "metal_run", 4, 2, 0.125f, 0.75f), run(2.6f)});
  metal.push_back({spec(14, "spin", 1, 0, 0.5f, 0.75f), spin()});
  metal.push_back({spec(32, "hold", 4, 32, 0.25f, 0.5f), hold()});
  addList(sample.folder.metal, sample.metal, order, metal);
  return sample;
}

SampleCharacter writeSampleCharacter(const std::filesystem::path& folder) {
  SampleCharacter sample = sampleCharacter();
  writePluginFolder(folder, sample.folder);
  return sample;
}

}  // namespace tovik::authoring
