// The jiggle of the shipped library (libtovik.so, or tovik.dll under Wine), loaded as the host's
// mod loader loads it: the host's frame loop runs the library's driver through patch 7, and the
// draw record shows the tail's working copy bending and settling. The library's globals live
// while it stays loaded, so this executable holds one scenario.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "authoring/plugin_folder_writer.hpp"
#include "authoring/sample_character.hpp"
#include "formats/model_file_reader.hpp"
#include "refhost/game/game.hpp"
#include "refhost/routines/image.hpp"
#include "refhost/loader/loader.hpp"
#include "refhost/game/players.hpp"
#include "refhost/recorder/recorder.hpp"
#include "tests/jiggle/jiggle_fixture.hpp"

#if defined(__SANITIZE_ADDRESS__)
// Unloading the library drops the only pointers to what its start-up built, which the plug-in
// never releases: that is the unload, not a leak.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:refhost::PluginLibrary::load\n";
}
#endif

namespace tovik {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kRunAnimation = 2;  // the sample's run: a frame movement near 0.98

// The tail's rest vertices, read from the sample's own model file.
std::vector<Vector3> tailRest(const fs::path& folder, const authoring::SampleCharacter& sample) {
  const fs::path file = folder / authoring::kModelFolder / sample.fileOfLabel.at(sample.tailLabel);
  const ModelFileReader reader(file.string().c_str());
  const auto found = reader.labelsByName().find(sample.tailLabel);
  std::vector<Vector3> rest;
  if (found == reader.labelsByName().end()) return rest;
  const auto* tail = static_cast<const ObjectNode*>(found->second);
  const auto* header = static_cast<const VertexChunkHeader*>(
      static_cast<const ChunkModel*>(tail->model)->vertexChunks);
  for (int i = 0; i < header->vertexCount; ++i) rest.push_back(jiggle_test::positionOf(tail, i));
  return rest;
}

// Largest distance in the x-y plane of the frame's drawn tail from its rest shape; -1 when the
// frame drew no model with the tail's vertex count.
float drawnTailBend(const refhost::FrameRecord& frame, const std::vector<Vector3>& rest) {
  for (const refhost::DrawRecord& draw : frame.draws) {
    if (draw.source != refhost::DrawSource::chunkModel || draw.vertices.size() != rest.size()) {
      continue;
    }
    float largest = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const Vector3& w = draw.vertices[i].position;
      largest = std::max(largest, std::hypot(w.x - rest[i].x, w.y - rest[i].y));
    }
    return largest;
  }
  return -1;
}

TEST(JiggleLibraryScenario, RunningBendsTheDrawnTailAndStandingStillSettlesIt) {
  const fs::path folder = fs::temp_directory_path() /
                          ("tovik-jiggle-library-" + std::to_string(std::random_device{}()));
  const authoring::SampleCharacter sample = authoring::writeSampleCharacter(folder);
  const std::vector<Vector3> rest = tailRest(folder, sample);
  ASSERT_FALSE(rest.empty());

  std::string error;
  ASSERT_TRUE(refhost::resetHost(error)) << error;
  refhost::PluginLibrary library;
  const refhost::LoadReport report = library.load(TOVIK_PLUGIN_LIBRARY, folder.string());
  ASSERT_TRUE(report.initCalled) << report.error;
  refhost::recorder().setFrameLimit(2);

  refhost::Player* player = refhost::players().add(0);
  ASSERT_NE(player, nullptr);
  player->character->animationNumber = kRunAnimation;

  refhost::runFrame();
  EXPECT_EQ(refhost::recorder().current().callCount(refhost::HostRoutine::ownJiggleDriverMain), 0u)
      << "patch 7 leads to the library's driver";
  EXPECT_EQ(drawnTailBend(refhost::recorder().current(), rest), 0.0f)
      << "the first frame draws the copy at rest";

  float bend = 0;
  for (int frame = 0; frame < 64; ++frame) {
    refhost::runFrame();
    bend = std::max(bend, drawnTailBend(refhost::recorder().current(), rest));
  }
  EXPECT_GT(bend, 0.2f) << "the drawn tail swings";

  player->animate = false;
  refhost::runFrames(900);
  const float settled = drawnTailBend(refhost::recorder().current(), rest);
  EXPECT_GE(settled, 0.0f) << "the tail is still drawn";
  EXPECT_LT(settled, 1e-4f);

  refhost::players().remove(0);
  refhost::runFrame();
  ASSERT_TRUE(refhost::layImage(error)) << error;  // no patch may lead into the unloaded library
  library.unload();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tovik
