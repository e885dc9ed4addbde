// qvkit dump, called in-process (it touches no plug-in global) on files from the writers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "authoring/file_corruptor.hpp"
#include "authoring/model_file_writer.hpp"
#include "authoring/motion_file_writer.hpp"
#include "formats/model_file_reader.hpp"
#include "formats/motion_file_reader.hpp"
#include "tests/tools/qvkit/check_fixture.hpp"
#include "tools/qvkit/commands.hpp"

namespace qvkit::testing {
namespace {

using nlohmann::json;
using namespace tovik::authoring;

// Outcome of dumping one file in both forms: the exit status they share, the parsed JSON and the
// plain text.
struct Dump {
  int status;
  json document;
  std::string text;
};

// Runs dumpCommand twice on the same path, first for JSON and then for text, and expects both to
// end with the same status. json::parse throws on anything that is not JSON, so a rejected file
// must still produce a document. What goes to errors is not checked.
Dump dump(const std::string& path) {
  std::ostringstream jsonOut;
  std::ostringstream textOut;
  std::ostringstream errors;
  const int status = dumpCommand(path, true, jsonOut, errors);
  EXPECT_EQ(dumpCommand(path, false, textOut, errors), status);
  return {status, json::parse(jsonOut.str()), textOut.str()};
}

class QvkitDump : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (folder_.path() / name).string();
    writeBytes(path, bytes);
    return path;
  }
  // GoogleTest builds a new fixture object for each test, so this member outlives every path that
  // write returned in that test.
  ScratchFolder folder_;
};

TEST_F(QvkitDump, ModelTreeIsListedDepthFirstWithFileOffsetsAndMetadata) {
  // root -> a (-> c), then a's sibling b; c shares a's model.
  ModelFile file;
  // The add functions return indices. They address file.nodes while the tree is built, and
  // written.nodes or written.chunkModels give the file offset for the same index afterwards.
  const int model = file.addChunkModel(std::vector<Vertex>(2));
  const int root = file.addNode();
  const int a = file.addNode();
  const int b = file.addNode();
  const int c = file.addNode();
  file.root = root;
  file.nodes[root].child = a;
  file.nodes[a].sibling = b;
  file.nodes[a].child = c;
  file.nodes[a].model = model;
  file.nodes[c].model = model;
  file.label("a", Target::node(a));
  file.label("shape", Target::chunkModel(model));
  file.chunks.push_back(textChunk(kTagTool, "the tool"));
  file.chunks.push_back(textChunk(kTagAuthor, "someone"));
  file.chunks.push_back(textChunk(kTagDescription, "a tree"));
  file.chunks.push_back(stringListChunk(kTagAnimations, {"walk", "run"}));
  file.chunks.push_back(stringListChunk(kTagMorphs, {"smile"}));
  // This tag has no field of its own in the dump, so it must turn up under otherChunks. Its five
  // bytes are not a whole number of 4-byte words, and the expected size is 5, not a padded 8.
  file.chunks.push_back(rawChunk(chunkTag("XTRA"), {1, 2, 3, 4, 5}));
  const WrittenModelFile written = writeModelFile(file);

  const Dump result = dump(write("tree.qv2mdl", written.bytes));
  EXPECT_EQ(result.status, kExitOk);
  const json& d = result.document;
  EXPECT_EQ(d["format"], 2);
  EXPECT_EQ(d["root"], written.nodes[root]);
  // Depth-first order differs from the order of creation: c was added last but comes before b,
  // because a's child is visited before a's sibling. Listing nodes as they were added would fail
  // at i = 2.
  const int order[] = {root, a, c, b};
  const int depth[] = {0, 1, 2, 1};
  // Must stop the test on a mismatch, since the loop indexes four elements and a const json array
  // does not check its bounds.
  ASSERT_EQ(d["nodes"].size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d["nodes"][i]["offset"], written.nodes[order[i]]) << i;
    EXPECT_EQ(d["nodes"][i]["depth"], depth[i]) << i;
  }
  EXPECT_EQ(d["nodes"][1]["labels"], json::array({"a"}));
  EXPECT_EQ(d["nodes"][1]["sibling"], written.nodes[b]);
  const json& shape = d["nodes"][1]["model"];
  EXPECT_EQ(shape["kind"], "chunk");
  EXPECT_EQ(shape["offset"], written.chunkModels[model]);
  EXPECT_EQ(shape["labels"], json::array({"shape"}));
  EXPECT_EQ(shape["vertexChunks"]["chunks"],
            json::array({{{"type", 41}, {"sizeInWords", 13}, {"vertexCount", 2}}}));
  EXPECT_EQ(shape["vertexChunks"]["ended"], true);
  // Node c refers to the same model as a, so its entry must repeat the same offset.
  EXPECT_EQ(d["nodes"][2]["model"]["offset"], written.chunkModels[model]);
  EXPECT_EQ(d["labels"],
            json::array({{{"name", "a"}, {"offset", written.nodes[a]}},
                         {{"name", "shape"}, {"offset", written.chunkModels[model]}}}));
  EXPECT_EQ(d["tool"], "the tool");
  EXPECT_EQ(d["author"], "someone");
  EXPECT_EQ(d["description"], "a tree");
  EXPECT_EQ(d["animations"], json::array({"walk", "run"}));
  EXPECT_EQ(d["morphs"], json::array({"smile"}));
  EXPECT_EQ(d["otherChunks"],
            json::array({{{"tag", "XTRA"}, {"tagValue", chunkTag("XTRA")}, {"size", 5}}}));
  EXPECT_NE(result.text.find("    node @ 0x"), std::string::npos) << result.text;
}

TEST_F(QvkitDump, TheFaceListCountsTrianglesNotTheReservedWord) {
  // A face chunk holds its triangle count where a vertex chunk holds another word, and 0 where
  // a vertex chunk holds its vertex count; a chunk of another type is shown without a count.
  ChunkList faces;
  faces.chunks.push_back(faceChunk({200, 100, 50, 255}, 0, {{0, 1, 2}, {2, 1, 3}, {0, 2, 3}}));
  VertexChunk other;
  // Both halves are non-zero on purpose: if either were taken for a triangle count, the JSON would
  // show 5 or 9 where null is expected.
  other.type = 7;
  other.hostHalf = 5;
  other.vertexCount = 9;
  other.body = {1, 2, 3, 4};
  faces.chunks.push_back(other);
  ModelFile file;
  file.root = file.addNode();
  // The four vertices form the first chunk list and faces the second, which the dump calls
  // secondChunks.
  file.nodes[file.root].model = file.addChunkModel(std::vector<Vertex>(4), faces);
  const Dump result = dump(write("faces.qv2mdl", writeModelFile(file).bytes));
  ASSERT_EQ(result.status, kExitOk) << result.text;
  const json& model = result.document["nodes"][0]["model"];
  EXPECT_EQ(model["vertexChunks"]["chunks"][0]["vertexCount"], 4);
  const json& chunks = model["secondChunks"]["chunks"];
  ASSERT_EQ(chunks.size(), 2u);
  // sizeInWords is compared with itself, so the face chunk's size is left open while its type, its
  // count and the exact set of keys are still checked.
  EXPECT_EQ(chunks[0],
            (json{{"type", 64}, {"sizeInWords", chunks[0]["sizeInWords"]}, {"triangleCount", 3}}));
  // nullptr stands for JSON null: the key has to be present without a number, which differs from a
  // count of 0.
  EXPECT_EQ(chunks[1], (json{{"type", 7}, {"sizeInWords", 2}, {"triangleCount", nullptr}}));
  EXPECT_NE(result.text.find("type 41 x4 ("), std::string::npos) << result.text;
  EXPECT_NE(result.text.find("type 64 x3 triangles ("), std::string::npos) << result.text;
  EXPECT_NE(result.text.find("type 7 (2 words)"), std::string::npos) << result.text;
  // The face chunk holds 0 where a vertex chunk has its count, so reading that half by mistake
  // would print x0 here.
  EXPECT_EQ(result.text.find(" x0 "), std::string::npos) << result.text;
}

TEST_F(QvkitDump, MotionShowsPointerChannelsAndKeyframeCounts) {
  MotionFile file;
  file.frameCount = 30;
  file.typeFlags = 0x0013;  // position, rotation, the first pointer channel
  file.channelCount = 3;
  file.blobs.push_back({9, 9, 9, 9});
  // The second pointer key holds kNone but still counts as a keyframe, so this channel is expected
  // to show 2. A default Channel is expected as not present, with 0 keyframes.
  file.entries.push_back(
      {{vectorKeys({{0, 1, 2, 3}, {10, 4, 5, 6}}), Channel{}, pointerKeys({{7, 0}, {8, kNone}})}});
  file.entries.push_back({{Channel{}, angleKeys({{0, 1, 2, 3}}), Channel{}}});
  file.label = "wave";
  const Dump result = dump(write("wave.qvanim", writeMotionFile(file).bytes));
  EXPECT_EQ(result.status, kExitOk);
  const json& d = result.document;
  EXPECT_EQ(d["kind"], "motion");
  EXPECT_EQ(d["frameCount"], 30);
  EXPECT_EQ(d["typeFlags"], 0x13);
  EXPECT_EQ(d["channelCount"], 3);
  EXPECT_EQ(d["partCount"], 2);
  // 0x0013 sets three flags, and channels are numbered among the set flags from the lowest up:
  // position is 0, rotation 1 and the pointer channel 2.
  EXPECT_EQ(d["pointerChannels"], json::array({2}));
  EXPECT_EQ(d["label"], "wave");
  const json counts = json::array({{{"channels",
                                     {{{"present", true}, {"keyframes", 2}},
                                      {{"present", false}, {"keyframes", 0}},
                                      {{"present", true}, {"keyframes", 2}}}}},
                                   {{"channels",
                                     {{{"present", false}, {"keyframes", 0}},
                                      {{"present", true}, {"keyframes", 1}},
                                      {{"present", false}, {"keyframes", 0}}}}}});
  EXPECT_EQ(d["entries"], counts);
  EXPECT_NE(result.text.find("Pointer channels: 2"), std::string::npos) << result.text;

  file.typeFlags = 0x0030;  // both pointer channels: after the 0x0010 one comes the 0x0020 one
  // With no entries left, the pointer channels can only come from the flags. Position and rotation
  // are now off, so the numbering starts at 0 with the first pointer channel.
  file.entries.clear();
  const Dump both = dump(write("both.qvanim", writeMotionFile(file).bytes));
  EXPECT_EQ(both.document["pointerChannels"], json::array({0, 1}));
}

TEST_F(QvkitDump, RejectedFilesAreReportedWithTheReadersReasonAndExitNonZero) {
  ModelFile model;
  model.addNode();
  const std::vector<uint8_t> goodModel = writeModelFile(model).bytes;
  MotionFile motion;
  motion.entries.push_back({});
  const std::vector<uint8_t> goodMotion = writeMotionFile(motion).bytes;

  // Each bad file is a copy of a good one with a single change, so the reported reason can only
  // come from that change.
  std::vector<uint8_t> badVersion = goodModel;
  patchByte(badVersion, 7, 2);
  std::vector<uint8_t> rootOutside = goodModel;
  patchWord(rootOutside, 8, 0x10000);
  std::vector<uint8_t> badMagic = goodMotion;
  patchByte(badMagic, 0, 'X');
  std::vector<uint8_t> shortMotion = goodMotion;
  truncate(shortMotion, 12);

  using ModelProblem = tovik::ModelFileReader::Problem;
  using MotionProblem = tovik::MotionFileReader::Problem;
  // offset is where the reader must place the problem: the patched position, or 12 for the file
  // cut to 12 bytes. The reasons come from describe, so rewording a message does not break the
  // test.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
    uint32_t offset;
  } cases[] = {
      {"version.qv2mdl", badVersion, tovik::ModelFileReader::describe(ModelProblem::badVersion), 7},
      {"root.qv2mdl", rootOutside, tovik::ModelFileReader::describe(ModelProblem::rootOutside), 8},
      {"magic.qvanim", badMagic, tovik::MotionFileReader::describe(MotionProblem::badMagic), 0},
      {"short.qvanim", shortMotion,
       tovik::MotionFileReader::describe(MotionProblem::headerTruncated), 12},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    const Dump result = dump(write(item.name, item.bytes));
    EXPECT_EQ(result.status, kExitFailed);
    EXPECT_EQ(result.document["accepted"], false);
    // The comparison is by text, because json turns the C string into a JSON string first.
    EXPECT_EQ(result.document["problem"]["reason"], item.reason);
    EXPECT_EQ(result.document["problem"]["offset"], item.offset);
    EXPECT_NE(result.text.find(std::string("Rejected: ") + item.reason), std::string::npos)
        << result.text;
  }

  // A file that does not exist, through the tool's own process and exit status.
  const auto missing = runQvkit({"dump", (folder_.path() / "absent.qv2mdl").string(), "--json"});
  EXPECT_EQ(missing.exitCode, kExitFailed);
  // The whole captured output has to parse as one JSON document, so any extra text in it would
  // make this throw.
  const json document = json::parse(missing.output);
  EXPECT_EQ(document["problem"]["reason"],
            tovik::ModelFileReader::describe(ModelProblem::cannotOpen));
}

// Names that are not UTF-8 keep a readable form in the JSON: invalid bytes as "\xNN", the
// backslash doubled, nothing replaced.
TEST_F(QvkitDump, NamesThatAreNotUtf8StayReadable) {
  ModelFile file;
  file.root = file.addNode();
  // 0xe9 opens a three-byte UTF-8 sequence, but the name ends there, so the byte is invalid.
  file.label("caf\xe9", Target::node(file.root));
  file.label("a\\b\xff", Target::node(file.root));
  // 0xc3 needs a continuation byte and the parenthesis is not one. Only 0xc3 is escaped, and the
  // parenthesis must survive.
  file.chunks.push_back(textChunk(kTagAuthor, "\xc3("));
  const Dump result = dump(write("names.qv2mdl", writeModelFile(file).bytes));
  // This label was added second but is expected first, which fits an order by name. The JSON
  // escaping is already undone by the parse, so the string really holds two backslashes, then b
  // and the four characters \xff. Doubling keeps a backslash from the name distinct from one that
  // starts an escape.
  EXPECT_EQ(result.document["labels"][0]["name"], "a\\\\b\\xff");
  EXPECT_EQ(result.document["labels"][1]["name"], "caf\\xe9");
  EXPECT_EQ(result.document["author"], "\\xc3(");
}

}  // namespace
}  // namespace qvkit::testing
