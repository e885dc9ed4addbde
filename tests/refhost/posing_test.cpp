// How the host poses a node tree: keyframe sampling, and the depth-first walk of
// hostDrawAction with its node callback, called as the plug-in calls it.
#include "conventions/posing.hpp"

#include <filesystem>
#include <random>

#include "authoring/model_file_writer.hpp"
#include "authoring/motion_file_writer.hpp"
#include "formats/motion_file_reader.hpp"
#include "host/host_routines.hpp"
#include "host/host_variables.hpp"
#include "tests/refhost/host_fixture.hpp"

namespace refhost::test {
namespace authoring = tovik::authoring;
namespace {

TEST(KeyframeSampling, VectorKeysHoldOutsideAndInterpolateBetween) {
  const std::vector<VectorKeyframe> keys = {{4, 0, 0, 0}, {12, 8, -4, 2}, {16, 8, 0, 2}};
  struct Case {
    float frame;
    Vector3 expected;
  };
  const Case cases[] = {
      {0, {0, 0, 0}},   {4, {0, 0, 0}},   {6, {2, -1, 0.5f}}, {11, {7, -3.5f, 1.75f}},
      {12, {8, -4, 2}}, {14, {8, -2, 2}}, {16, {8, 0, 2}},    {100, {8, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    expectNear(sampleVectorKeys(keys.data(), static_cast<int32_t>(keys.size()), c.frame),
               c.expected);
  }
}

TEST(KeyframeSampling, AnglesTakeTheShorterWayRoundThe16BitCircle) {
  struct Case {
    int32_t from, to;
    int32_t expectedHalfway;  // low 16 bits compared
  };
  const Case cases[] = {
      {0, 0x7000, 0x3800},         // forward, under half a turn
      {0xF000, 0x1000, 0x0000},    // forward across 0
      {0x1000, 0xF000, 0x0000},    // backward across 0
      {0, 0x9000, 0xC800},         // more than half a turn forward is the way back
      {0x10000, 0x24000, 0x2000},  // only the low 16 bits of the keys count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const std::vector<AngleKeyframe> keys = {{0, c.from, 0, 0}, {10, c.to, 0, 0}};
    int32_t angles[3];
    sampleAngleKeys(keys.data(), 2, 5, angles);
    EXPECT_EQ(angles[0] & 0xFFFF, c.expectedHalfway);
  }
}

TEST(KeyframeSampling, FrameWrapsModuloTheFrameCount) {
  tovik::Motion motion{};
  struct Case {
    uint32_t count;
    float frame;
    float expected;
  };
  const Case cases[] = {{20, 5, 5}, {20, 25, 5}, {20, 20, 0}, {20, -5, 15}, {0, 25, 25}};
  for (const Case& c : cases) {
    motion.frameCount = c.count;
    EXPECT_FLOAT_EQ(wrapFrame(motion, c.frame), c.expected) << c.count << " " << c.frame;
  }
}

TEST(NodePosing, ChannelsOverrideTheNodesOwnValuesByTheirBits) {
  NodeSet nodes;
  NodeTransform own{{1, 2, 3}, {0x100, 0x200, 0x300}, {2, 2, 2}};
  tovik::ObjectNode& node = nodes.add(own);
  const std::vector<VectorKeyframe> position = {{0, 10, 20, 30}};
  const std::vector<AngleKeyframe> rotation = {{0, 0x1000, 0x2000, 0x3000}};
  const std::vector<VectorKeyframe> scale = {{0, 5, 6, 7}};

  {  // Position and rotation, the rotation channel null: only the position changes.
    MotionBuilder builder(10, kPositionChannel | kRotationChannel, 2);
    builder.entry<VectorKeyframe>({position, {}});
    const NodeTransform pose = poseNode(node, builder.build(), 0, 0);
    expectNear(pose.position, {10, 20, 30});
    EXPECT_EQ(pose.rotation[2], 0x300);
    expectNear(pose.scale, {2, 2, 2});
  }
  {  // Rotation and scale only: channel 0 is the rotation, channel 1 the scale.
    MotionBuilder builder(10, kRotationChannel | kScaleChannel, 2);
    builder.entry<VectorKeyframe>({{}, scale});
    const NodeTransform pose = poseNode(node, builder.build(), 0, 0);
    expectNear(pose.position, {1, 2, 3});
    EXPECT_EQ(pose.rotation[0], 0x100);
    expectNear(pose.scale, {5, 6, 7});
  }
  {  // The second entry poses the second node.
    MotionBuilder builder(10, kRotationChannel, 1);
    builder.entry<AngleKeyframe>({{}}).entry<AngleKeyframe>({rotation});
    tovik::Motion* motion = builder.build();
    EXPECT_EQ(poseNode(node, motion, 0, 0).rotation[1], 0x200);
    EXPECT_EQ(poseNode(node, motion, 1, 0).rotation[1], 0x2000);
  }
  {  // A channel whose place is past the channels per entry is not there.
    MotionBuilder builder(10, kPositionChannel | kRotationChannel | kScaleChannel, 1);
    builder.entry<VectorKeyframe>({position});
    const NodeTransform pose = poseNode(node, builder.build(), 0, 0);
    expectNear(pose.position, {10, 20, 30});
    expectNear(pose.scale, {2, 2, 2});
  }
  // No motion poses nothing.
  expectNear(poseNode(node, nullptr, 0, 0).position, {1, 2, 3});
}

// The walk of hostDrawAction, seen from the plug-in's side: its node callback and its model
// routine, with the current matrix at each.
struct Visit {
  const tovik::ObjectNode* node;
  Vector3 origin;
  Matrix4 matrix;
};
std::vector<Visit> callbackVisits;
std::vector<Visit> modelVisits;
const tovik::ObjectNode* liftedNode = nullptr;

Vector3 currentOrigin() {
  return {tovik::hostCurrentMatrix[12], tovik::hostCurrentMatrix[13], tovik::hostCurrentMatrix[14]};
}

Matrix4 currentMatrix() {
  Matrix4 m;
  std::memcpy(m.data(), tovik::hostCurrentMatrix, sizeof m);
  return m;
}

void recordNode(tovik::ObjectNode* node) {
  callbackVisits.push_back({node, currentOrigin(), currentMatrix()});
  if (node == liftedNode) {
    tovik::hostTranslateXYZ(nullptr, 0, 100, 0);
  }
}

void recordModel(tovik::ChunkModel* model) {
  modelVisits.push_back(
      {reinterpret_cast<const tovik::ObjectNode*>(model), currentOrigin(), currentMatrix()});
}

class DrawActionTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    callbackVisits.clear();
    modelVisits.clear();
    liftedNode = nullptr;
  }
  void TearDown() override { tovik::hostNodeCallback = nullptr; }

  // Each node's model is the node itself, so a model visit names its node.
  tovik::ObjectNode& add(const NodeTransform& transform) {
    tovik::ObjectNode& node = nodes_.add(transform);
    node.model = &node;
    return node;
  }

  NodeSet nodes_;
};

TEST_F(DrawActionTest, WalksDepthFirstChildBeforeSiblingWithTheCallbackBeforeTheModel) {
  // root -> a -> a1, and b the sibling of a.
  tovik::ObjectNode& root = add(movedBy(1, 0, 0));
  tovik::ObjectNode& a = add(movedBy(0, 1, 0));
  tovik::ObjectNode& a1 = add(movedBy(0, 0, 1));
  tovik::ObjectNode& b = add(movedBy(0, 2, 0));
  root.child = &a;
  a.child = &a1;
  a.sibling = &b;
  tovik::Action action{&root, nullptr};

  tovik::hostTranslateXYZ(nullptr, 100, 0, 0);
  tovik::hostNodeCallback = recordNode;
  tovik::hostDrawAction(&action, 0, 0, 0, recordModel);

  const std::vector<const tovik::ObjectNode*> order = {&root, &a, &a1, &b};
  const std::vector<Vector3> origins = {{101, 0, 0}, {101, 1, 0}, {101, 1, 1}, {101, 2, 0}};
  ASSERT_EQ(callbackVisits.size(), order.size());
  ASSERT_EQ(modelVisits.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(callbackVisits[i].node, order[i]);
    EXPECT_EQ(modelVisits[i].node, order[i]);
    expectNear(callbackVisits[i].origin, origins[i]);
  }
  // Every level the walk pushed is gone again.
  expectNear(currentOrigin(), {100, 0, 0});
}

TEST_F(DrawActionTest, CallbackChangeHoldsForTheNodeAndBelowButNotItsSibling) {
  tovik::ObjectNode& root = add(kIdentityNodeTransform);
  tovik::ObjectNode& a = add(movedBy(1, 0, 0));
  tovik::ObjectNode& a1 = add(movedBy(1, 0, 0));
  tovik::ObjectNode& b = add(movedBy(0, 0, 1));
  root.child = &a;
  a.child = &a1;
  a.sibling = &b;
  tovik::Action action{&root, nullptr};
  liftedNode = &a;

  tovik::hostNodeCallback = recordNode;
  tovik::hostDrawAction(&action, 0, 0, 0, recordModel);

  ASSERT_EQ(modelVisits.size(), 4u);
  expectNear(modelVisits[0].origin, {0, 0, 0});
  expectNear(modelVisits[1].origin, {1, 100, 0});  // a's own model is drawn after the change
  expectNear(modelVisits[2].origin, {2, 100, 0});
  expectNear(modelVisits[3].origin, {0, 0, 1});
}

TEST_F(DrawActionTest, EntriesFollowTheWalkAndASharedSubtreeTakesOneEntryPerVisit) {
  // p1 and p2 both lead to s: entries 0 root, 1 p1, 2 s, 3 p2, 4 s again.
  tovik::ObjectNode& root = add(kIdentityNodeTransform);
  tovik::ObjectNode& p1 = add(kIdentityNodeTransform);
  tovik::ObjectNode& p2 = add(kIdentityNodeTransform);
  tovik::ObjectNode& s = add(kIdentityNodeTransform);
  root.child = &p1;
  p1.sibling = &p2;
  p1.child = &s;
  p2.child = &s;

  MotionBuilder builder(20, kPositionChannel, 1);
  for (float x : {0.0f, 10.0f, 1.0f, 20.0f, 2.0f}) {
    builder.entry<VectorKeyframe>({{{0, x, 0, 0}, {20, x, 4, 0}}});
  }
  tovik::Action action{&root, builder.build()};
  tovik::hostNodeCallback = recordNode;
  tovik::hostDrawAction(&action, 25, 0, 0, recordModel);  // frame 25 wraps to 5: y = 1

  const std::vector<const tovik::ObjectNode*> order = {&root, &p1, &s, &p2, &s};
  const std::vector<Vector3> origins = {{0, 1, 0}, {10, 2, 0}, {11, 3, 0}, {20, 2, 0}, {22, 3, 0}};
  ASSERT_EQ(callbackVisits.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(callbackVisits[i].node, order[i]);
    expectNear(callbackVisits[i].origin, origins[i]);
  }
}

TEST_F(DrawActionTest, NodeTransformScalesThenTurnsAboutXThenYThenZThenMoves) {
  NodeTransform transform{{5, 0, 0}, {0x4000, 0x4000, 0x4000}, {2, 1, 1}};
  tovik::ObjectNode& root = add(transform);
  tovik::Action action{&root, nullptr};
  tovik::hostDrawAction(&action, 0, 0, 0, recordModel);
  ASSERT_EQ(modelVisits.size(), 1u);
  const Matrix4& m = modelVisits[0].matrix;

  struct Case {
    Vector3 in;
    Vector3 expected;
  };
  const Case cases[] = {
      // (2,0,0); x: stays; y: to (0,0,-2); z: stays; moved.
      {{1, 0, 0}, {5, 0, -2}},
      // x: to (0,0,1); y: to (1,0,0); z: to (0,1,0); moved.
      {{0, 1, 0}, {5, 1, 0}},
      // x: to (0,-1,0); y: stays; z: to (1,0,0); moved.
      {{0, 0, 1}, {6, 0, 0}},
  };
  for (const Case& c : cases) {
    expectNear(transformPoint(m.data(), c.in), c.expected);
  }
}

TEST_F(DrawActionTest, MotionWrittenByTheAuthoringWriterPosesAsTheHostDefines) {
  authoring::MotionFile file;
  file.frameCount = 40;
  file.typeFlags = kPositionChannel | kRotationChannel;
  file.channelCount = 2;
  file.entries.push_back({{authoring::vectorKeys({{0, 0, 0, 0}, {10, 10, 0, 0}}),
                           authoring::angleKeys({{0, 0, 0, 0}, {10, 0, 0, 0x4000}})}});
  const auto path = std::filesystem::temp_directory_path() /
                    ("refhost-posing-" + std::to_string(std::random_device{}()) + ".qvanim");
  authoring::writeFile(path.string(), authoring::writeMotionFile(file).bytes);
  tovik::MotionFileReader reader(path.string());
  std::filesystem::remove(path);
  ASSERT_NE(reader.motion, nullptr);

  const float position[3] = {0, 0, 0};
  const int32_t rotation[3] = {0, 0, 0};
  const float scale[3] = {1, 1, 1};
  tovik::ObjectNode node{};
  const auto block = authoring::transformBlock(position, rotation, scale);
  std::memcpy(node.hostBlock, block.data(), block.size());
  const NodeTransform pose = poseNode(node, reader.motion, 0, 45);  // wraps to 5
  expectNear(pose.position, {5, 0, 0});
  EXPECT_EQ(pose.rotation[2], 0x2000);
  expectNear(pose.scale, {1, 1, 1});
}

TEST_F(DrawActionTest, ActionWithoutATreeDrawsNothing) {
  tovik::hostNodeCallback = recordNode;
  tovik::Action empty{nullptr, nullptr};
  tovik::hostDrawAction(&empty, 0, 0, 0, recordModel);
  tovik::hostDrawAction(nullptr, 0, 0, 0, recordModel);
  EXPECT_TRUE(callbackVisits.empty());
  EXPECT_TRUE(modelVisits.empty());
}

}  // namespace
}  // namespace refhost::test
