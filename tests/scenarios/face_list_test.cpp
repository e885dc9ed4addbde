// Face lists as the host reads them for its trace and as the preview draws them: a model
// file whose models carry good and damaged face lists, catalogued by the host's own reading of
// the folder, written into a trace header and drawn from a frame that draws every model once.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "authoring/model_file_writer.hpp"
#include "authoring/plugin_folder_writer.hpp"
#include "tools/preview/scene.hpp"
#include "refhost/scenario/folder_view.hpp"
#include "refhost/scenario/trace.hpp"

namespace tovik::scenarios {
namespace {

namespace fs = std::filesystem;
using authoring::ChunkList;
using authoring::Triangle;
using authoring::Vertex;
using authoring::VertexChunk;
using nlohmann::json;

// A unit cube as 24 vertices, four a face, and its 12 outward triangles.
std::vector<Vertex> cubeVertices() {
  // The vertex at index 8 * axis + 4 * side + corner lies on the face where position[axis] equals
  // side, so face 2 * axis + side owns four consecutive vertices. No vertex is shared between
  // faces, because each face needs its own normal.
  std::vector<Vertex> vertices;
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      for (int corner = 0; corner < 4; ++corner) {
        Vertex vertex{};
        vertex.position[axis] = static_cast<float>(side);
        // Bit 0 of corner moves along the next axis and bit 1 along the one after it, wrapping
        // round. Axis 1, side 1, corner 2 gives vertex 14 at (1, 1, 0).
        vertex.position[(axis + 1) % 3] = static_cast<float>(corner & 1);
        vertex.position[(axis + 2) % 3] = static_cast<float>((corner >> 1) & 1);
        vertex.normal[axis] = side == 0 ? -1.0f : 1.0f;
        vertices.push_back(vertex);
      }
    }
  }
  return vertices;
}

// Relies on the vertex order of cubeVertices: face f starts at vertex 4 * f, and odd faces are
// those at coordinate 1.
std::vector<Triangle> cubeTriangles() {
  std::vector<Triangle> triangles;
  for (uint16_t face = 0; face < 6; ++face) {
    const auto first = static_cast<uint16_t>(4 * face);
    const bool high = face % 2 == 1;
    const uint16_t a = first, b = first + 1, c = first + 2, d = first + 3;
    // Corners a, b, d turn counter-clockwise seen from the positive end of the axis, so their
    // normal points that way. The low face has to be wound the other way round to point outward
    // too.
    if (high) {
      triangles.push_back({a, b, d});
      triangles.push_back({a, d, c});
    } else {
      triangles.push_back({a, d, b});
      triangles.push_back({a, c, d});
    }
  }
  return triangles;
}

// Red and blue are swapped between the two colours, so a triangle given the other chunk's colour
// fails both channel checks.
const authoring::Colour kRed{200, 30, 30, 255};
const authoring::Colour kBlue{30, 30, 200, 255};

VertexChunk otherChunk() {
  VertexChunk chunk;
  chunk.type = 56;  // a type the host does not draw
  chunk.body.assign(12, 0xEE);
  return chunk;
}

// One model's face list with what the trace and the preview must make of it. A chunk of a type the
// host does not draw counts neither as drawn nor as skipped.
struct FaceCase {
  const char* name;
  std::optional<ChunkList> faces;  // absent: the model has no face list
  std::size_t drawnChunks;
  std::size_t drawnTriangles;
  std::size_t skipped;
  std::size_t previewFaces;  // faces the preview draws for the model
};

// Builds the same cases in the same order on every call. The fixture writes its models from one
// call and the test takes its expectations from another, matched by name.
std::vector<FaceCase> faceCases() {
  const std::vector<Triangle> cube = cubeTriangles();
  std::vector<FaceCase> cases;
  cases.push_back({"good", ChunkList{{authoring::faceChunk(kRed, 0, cube)}}, 1, 12, 0, 12});
  {
    // Two chunks of one cube, the second counting from vertex 12; a chunk of another type
    // between them is stepped over.
    ChunkList list;
    list.chunks.push_back(authoring::faceChunk(kRed, 0, {cube.begin(), cube.begin() + 6}));
    list.chunks.push_back(otherChunk());
    std::vector<Triangle> rest(cube.begin() + 6, cube.end());
    for (Triangle& triangle : rest) {
      // The first six triangles use vertices 0 to 11 and the rest 12 to 23. Triangle 6 is {12, 13,
      // 15} and is stored as {0, 1, 3}; the chunk's base vertex of 12 restores it.
      for (uint16_t& corner : triangle) corner = static_cast<uint16_t>(corner - 12);
    }
    list.chunks.push_back(authoring::faceChunk(kBlue, 12, rest));
    cases.push_back({"two_chunks_and_another_type", list, 2, 12, 0, 12});
  }
  {
    ChunkList list;
    std::vector<Triangle> past = cube;
    // Triangle 5 was {8, 10, 11}. This one bad corner must drop all 12 triangles of its chunk,
    // while the chunk after it is still drawn.
    past[5][2] = 24;  // one past the last vertex
    list.chunks.push_back(authoring::faceChunk(kRed, 0, past));
    list.chunks.push_back(authoring::faceChunk(kBlue, 0, {cube.begin(), cube.begin() + 2}));
    cases.push_back({"index_past_the_end", list, 1, 2, 1, 2});
  }
  {
    ChunkList list;
    // Each stored index is valid by itself, so only a check made after adding the base vertex
    // finds this one.
    list.chunks.push_back(authoring::faceChunk(kRed, 20, {{0, 1, 4}}));  // 20 + 4 = 24
    cases.push_back({"base_vertex_past_the_end", list, 0, 0, 1, 0});
  }
  {
    ChunkList list;
    VertexChunk chunk = authoring::faceChunk(kRed, 0, cube);
    chunk.hostHalf = 13;  // one triangle more than the chunk holds
    list.chunks.push_back(chunk);
    cases.push_back({"more_triangles_than_its_size", list, 0, 0, 1, 0});
  }
  {
    ChunkList list;
    list.chunks.push_back(authoring::faceChunk(kBlue, 0, {cube.begin(), cube.begin() + 4}));
    VertexChunk chunk = authoring::faceChunk(kRed, 0, cube);
    // The damaged chunk comes last, and the four triangles read before it must survive.
    chunk.sizeInWords = 0xFFFF;  // runs far past the end of the file's data block
    list.chunks.push_back(chunk);
    cases.push_back({"chunk_past_the_block", list, 1, 4, 1, 4});
  }
  // A list without chunks is still a face list: the trace holds an empty array and the preview
  // draws nothing, unlike the model below that has no list.
  cases.push_back({"empty", ChunkList{}, 0, 0, 0, 0});
  // Without a face list the preview keeps its outline drawing: the cube's six quads.
  cases.push_back({"no_face_list", std::nullopt, 0, 0, 0, 6});
  return cases;
}

// Writes the plug-in folder and reads its trace once for the whole suite; the tests only read the
// parsed result.
class FaceListTrace : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new fs::path(fs::temp_directory_path() /
                           ("tovik-faces-" + std::to_string(std::random_device{}())));
    authoring::ModelFile file;
    int previous = authoring::kNone;
    for (const FaceCase& one : faceCases()) {
      authoring::Node node;
      node.model = file.addChunkModel(cubeVertices(), one.faces);
      const int index = file.addNode(node);
      file.label(std::string("case_") + one.name, authoring::Target::node(index));
      // The first node becomes the root and each later one the sibling of the node before it, so
      // every case's model hangs in one chain.
      if (previous == authoring::kNone) {
        file.root = index;
      } else {
        file.nodes[static_cast<std::size_t>(previous)].sibling = index;
      }
      previous = index;
    }
    authoring::PluginFolder plugin;
    plugin.modelFiles.push_back({"faces.qv2mdl", authoring::writeModelFile(file).bytes});
    authoring::writePluginFolder(*folder_, plugin);

    // The folder must be complete on disk before the view is made from it.
    refhost::scenario::FolderView view(folder_->string());
    std::ostringstream out;
    refhost::scenario::Tracer tracer(out, view);
    tracer.begin({{"format", "tovik-refhost-trace"}});
    tracer.finish();
    // Parsed only after finish, since json::parse throws on an incomplete document. Parentheses
    // matter here: braces could wrap the value in an array.
    trace_ = new json(json::parse(out.str()));
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    // The error_code overload keeps a failed clean-up from throwing.
    fs::remove_all(*folder_, ignored);
    delete folder_;
    delete trace_;
  }

  static fs::path* folder_;
  static json* trace_;
};
fs::path* FaceListTrace::folder_ = nullptr;
json* FaceListTrace::trace_ = nullptr;

TEST_F(FaceListTrace, EachChunkIsDrawnOrSkippedWholeAndCounted) {
  const json& models = (*trace_)["models"];
  const json identity = json::array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  for (const FaceCase& one : faceCases()) {
    SCOPED_TRACE(one.name);
    const std::string id = std::string("case_") + one.name + "/model";
    // Looking up a missing key in a const json object is undefined, so a missing model must end
    // the test here.
    ASSERT_TRUE(models.contains(id)) << models.dump().substr(0, 400);
    const json& model = models[id];
    EXPECT_EQ(model["vertices"].size(), 24u);
    EXPECT_EQ(model["skippedFaceChunks"], one.skipped);
    if (!one.faces) {
      EXPECT_TRUE(model["faces"].is_null());
    } else {
      ASSERT_TRUE(model["faces"].is_array());
      EXPECT_EQ(model["faces"].size(), one.drawnChunks);
      std::size_t triangles = 0;
      for (const json& chunk : model["faces"]) {
        EXPECT_EQ(chunk["colour"][3], 255);
        for (const json& triangle : chunk["triangles"]) {
          ASSERT_EQ(triangle.size(), 3u);
          // Corners in the trace already include the base vertex, so they are compared with the
          // model's whole vertex count.
          for (const json& corner : triangle) EXPECT_LT(corner.get<int>(), 24);
          ++triangles;
        }
      }
      EXPECT_EQ(triangles, one.drawnTriangles);
    }

    const json frame = {{"draws", json::array({{{"object", "player 0"},
                                                {"pass", "visible"},
                                                {"model", id},
                                                {"matrix", identity}}})}};
    const auto shapes = refhost::preview::shapesOf(*trace_, frame);
    // A model whose chunks are all skipped still yields a shape, with no faces in it.
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].faces.size(), one.previewFaces);
    for (const auto& face : shapes[0].faces) {
      // Outline quads carry a negative part, triangles from a face list zero or more.
      EXPECT_EQ(face.part >= 0, one.faces.has_value()) << "triangles exactly for a face list";
    }
  }
}

TEST_F(FaceListTrace, TrianglesKeepTheirCornersAndTheirChunksColour) {
  const json& chunks = (*trace_)["models"]["case_two_chunks_and_another_type/model"]["faces"];
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0]["colour"], json::array({200, 30, 30, 255}));
  EXPECT_EQ(chunks[1]["colour"], json::array({30, 30, 200, 255}));
  // The base vertex is added: the second chunk names the cube's vertices 12 to 23 again.
  const std::vector<Triangle> cube = cubeTriangles();
  // Runs on across both chunks, so the order of chunks and triangles is checked as well as their
  // corners.
  std::size_t next = 0;
  for (const json& chunk : chunks) {
    for (const json& triangle : chunk["triangles"]) {
      ASSERT_LT(next, cube.size());
      EXPECT_EQ(triangle, json::array({cube[next][0], cube[next][1], cube[next][2]}));
      ++next;
    }
  }

  // The preview puts each triangle where its vertices are, in its chunk's colour.
  const json frame = {
      {"draws", json::array({{{"object", "player 0"},
                              {"pass", "visible"},
                              {"model", "case_two_chunks_and_another_type/model"},
                              {"matrix", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 0, 0, 1}}}})}};
  const auto shapes = refhost::preview::shapesOf(*trace_, frame);
  ASSERT_EQ(shapes.size(), 1u);
  ASSERT_EQ(shapes[0].faces.size(), 12u);
  const std::vector<Vertex> vertices = cubeVertices();
  for (std::size_t t = 0; t < 12; ++t) {
    const auto& face = shapes[0].faces[t];
    ASSERT_EQ(face.points.size(), 3u);
    for (std::size_t corner = 0; corner < 3; ++corner) {
      const Vertex& v = vertices[cube[t][corner]];
      // The matrix doubles each coordinate and then moves x by 5: a vertex at (1, 0, 1) lands at
      // (7, 0, 2).
      EXPECT_DOUBLE_EQ(face.points[corner].x, 2 * v.position[0] + 5) << "triangle " << t;
      EXPECT_DOUBLE_EQ(face.points[corner].y, 2 * v.position[1]) << "triangle " << t;
      EXPECT_DOUBLE_EQ(face.points[corner].z, 2 * v.position[2]) << "triangle " << t;
    }
    // Triangles 0 to 5 come from the red chunk and 6 to 11 from the blue one; the preview scales
    // each channel from 0..255 to 0..1.
    EXPECT_FLOAT_EQ(face.colour.r, (t < 6 ? 200 : 30) / 255.0f) << "triangle " << t;
    EXPECT_FLOAT_EQ(face.colour.b, (t < 6 ? 30 : 200) / 255.0f) << "triangle " << t;
  }
  EXPECT_NE(shapes[0].faces[0].part, shapes[0].faces[6].part) << "each chunk is outlined apart";
}

}  // namespace
}  // namespace tovik::scenarios
