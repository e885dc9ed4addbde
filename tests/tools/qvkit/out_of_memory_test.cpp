// Running out of memory anywhere in a command ends it with an error and a status of its own,
// never with terminate: every allocation of an import, in turn, is made to fail once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "interchange/gltf_document.hpp"
#include "interchange/interchange.hpp"
#include "tests/interchange/scene_builder.hpp"
#include "tools/qvkit/commands.hpp"

namespace {

// Only blocks of this size or more are made to fail: memory runs out on the large blocks of a
// scene (its bytes, buffers, vertex lists, the files written) long before the small ones. A
// small one can fail where no boundary can catch it: nlohmann-json's destructor, which tinygltf
// runs on its parsed text, allocates, and a destructor that throws ends the process.
constexpr std::size_t kLargeBlock = 64 * 1024;

// -1: allocations succeed. Otherwise the large allocation that finds it 0 fails, once.
long allocationsBeforeFailure = -1;
long allocationsMade = 0;

}  // namespace

// The whole program's allocations pass through here, so the commands need no seam of their own.
void* operator new(std::size_t size) {
  if (size >= kLargeBlock) {
    ++allocationsMade;
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// The blocks come from malloc above, which the compiler cannot see across the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string errors;
};

// The command line, with allocation `failing` of the command (counted from its start) made to
// fail when it is not -1.
Outcome qvkit(const std::vector<std::string>& words, long failing = -1) {
  std::vector<const char*> argv{"qvkit"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  std::ostringstream out;
  std::ostringstream err;
  err << std::string(4096, ' ');  // room for the message, so it is not the allocation that fails
  err.seekp(0);
  allocationsMade = 0;
  allocationsBeforeFailure = failing;
  const int status = qvkit::runCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
  allocationsBeforeFailure = -1;
  std::string errors = err.str();
  errors.erase(errors.find_last_not_of(' ') + 1);
  return {status, errors};
}

// A 100 x 100 grid of vertices, so that its buffers, vertex lists and model file are blocks large
// enough to fail.
void writeGrid(const std::string& path) {
  tovik::interchange::testing::SceneBuilder scene;
  std::vector<float> positions;
  std::vector<uint32_t> indices;
  constexpr uint32_t kSide = 100;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      positions.insert(positions.end(), {static_cast<float>(x), static_cast<float>(y), 0});
      if (x + 1 < kSide && y + 1 < kSide) {
        const uint32_t at = y * kSide + x;
        indices.insert(indices.end(), {at, at + 1, at + kSide, at + 1, at + kSide + 1, at + kSide});
      }
    }
  }
  scene.node("grid", -1, scene.mesh(positions, indices));
  const std::vector<uint8_t> bytes = tovik::interchange::glbBytes(scene.document);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST(QvkitOutOfMemory, EveryFailedAllocationOfAnImportEndsWithAnError) {
  const fs::path scratch =
      fs::temp_directory_path() / ("tovik-out-of-memory-" + std::to_string(std::random_device{}()));
  const std::string scene = (scratch / "grid.glb").string();
  fs::create_directories(scratch);
  writeGrid(scene);

  // Spread over each command: reading, parsing, building, sampling, laying out and writing.
  // (Not yet export: libstdc++'s directory_iterator, with which it lists the model folder,
  // terminates when an allocation inside its increment fails.)
  const std::vector<std::vector<std::string>> commands = {
      {"import", scene, (scratch / "folder").string(), "--force"},
  };
  for (const std::vector<std::string>& command : commands) {
    const Outcome whole = qvkit(command);
    ASSERT_EQ(whole.status, qvkit::kExitOk) << whole.errors;
    const long total = allocationsMade;
    ASSERT_GE(total, 5);
    long outOfMemory = 0;
    for (long failing = 0; failing < total; ++failing) {
      const Outcome run = qvkit(command, failing);
      const std::string where = command[0] + ", allocation " + std::to_string(failing) + "\n";
      if (run.status == qvkit::kExitOutOfMemory) {
        ++outOfMemory;
        EXPECT_NE(run.errors.find("error: out of memory"), std::string::npos)
            << where << run.errors;
        EXPECT_NE(run.errors.find("[out-of-memory]"), std::string::npos) << where << run.errors;
      } else {
        // Only the write, which reports each failure of its own, may say it otherwise.
        EXPECT_EQ(run.status, qvkit::kExitFailed) << where << run.errors;
        EXPECT_NE(run.errors.find("[write-failed]"), std::string::npos) << where << run.errors;
      }
    }
    EXPECT_GT(outOfMemory, total / 2) << command[0];
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

}  // namespace
