// Today's readers against the previous ones (tests/previous_readers) over the committed fuzz
// corpora and over random damaged copies of them: every outcome is the same, but for the two
// rules that changed on purpose, each checked to be exactly that case:
//  - a mesh-set array that models share with different counts loads whichever model is reached
//    first (the previous reader refused a larger count reached later, as a record past the end);
//  - a pointer written over any keyframe count of a motion's channel table is refused (the
//    previous reader refused it only over a pointer channel's count).
// TOVIK_DIFFERENTIAL_FILES sets the number of random files per reader (default 4000).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "config/ini_file.hpp"
#include "formats/model_file_reader.hpp"
#include "formats/motion_file_reader.hpp"
#include "tests/previous_readers/ini_file.hpp"
#include "tests/previous_readers/model_file_reader.hpp"
#include "tests/previous_readers/motion_file_reader.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

uint32_t wordOf(const Bytes& bytes, std::size_t at) {
  uint32_t value = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&value, &bytes[at], 4);
  return value;
}

uintptr_t pointerAt(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<Bytes> filesIn(const std::string& corpus) {
  std::vector<Bytes> files;
  const fs::path folder = fs::path(TOVIK_SOURCE_DIR) / "fuzz" / "corpus" / corpus;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(folder)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) files.push_back(readBytes(path));
  return files;
}

// The start-up corpus: parts model, slot INI, list, motions (fuzz/startup_fuzz.cpp).
std::vector<Bytes> startupParts(std::size_t first, std::size_t last) {
  static const std::string separator = "\n%%tovik%%\n";
  std::vector<Bytes> parts;
  for (const Bytes& input : filesIn("startup")) {
    const std::string text(input.begin(), input.end());
    std::size_t start = 0;
    for (std::size_t part = 0; start <= text.size(); ++part) {
      const std::size_t end = std::min(text.find(separator, start), text.size());
      if (part >= first && part <= last)
        parts.emplace_back(text.begin() + start, text.begin() + end);
      if (end == text.size()) break;
      start = end + separator.size();
    }
  }
  return parts;
}

// A copy of `base` with 1 to 4 words or bytes changed to an offset of the file, a small value
// or random bits; one file in ten is also cut short.
Bytes damaged(const Bytes& base, std::mt19937& random) {
  Bytes bytes = base;
  const int changes = 1 + static_cast<int>(random() % 4);
  for (int c = 0; c < changes; ++c) {
    const std::size_t at = random() % (bytes.size() - 3);
    const uint32_t kind = random() % 4;
    uint32_t value = kind == 0   ? static_cast<uint32_t>(random() % bytes.size())
                     : kind == 1 ? random() % 64
                                 : random();
    if (kind == 3) {
      bytes[at] = static_cast<uint8_t>(value);
    } else {
      std::memcpy(&bytes[at], &value, 4);
    }
  }
  if (random() % 10 == 0) bytes.resize(8 + random() % (bytes.size() - 8));
  return bytes;
}

class ScratchPath {
 public:
  explicit ScratchPath(const Bytes& bytes) {
    static int serial = 0;
    path_ = (fs::temp_directory_path() /
             ("tovik-differential-" + std::to_string(::getpid()) + "-" + std::to_string(serial++)))
                .string();
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  ~ScratchPath() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// ---- Model files ----------------------------------------------------------------------------

// One side of a comparison: a reader's block and what its host-layout copies hold.
template <typename Reader>
struct ModelSide {
  const Reader& r;
  // The reader of now answers through accessors, the previous one through public members.
  static constexpr bool kNow = std::is_same_v<Reader, ModelFileReader>;
#define TOVIK_SIDE_FIELD(name)  \
  decltype(auto) name() const { \
    if constexpr (kNow) {       \
      return r.name();          \
    } else {                    \
      return (r.name);          \
    }                           \
  }
  TOVIK_SIDE_FIELD(format)
  TOVIK_SIDE_FIELD(problem)
  TOVIK_SIDE_FIELD(problemOffset)
  TOVIK_SIDE_FIELD(author)
  TOVIK_SIDE_FIELD(tool)
  TOVIK_SIDE_FIELD(description)
  TOVIK_SIDE_FIELD(animations)
  TOVIK_SIDE_FIELD(morphs)
  TOVIK_SIDE_FIELD(otherChunks)
  TOVIK_SIDE_FIELD(root)
  TOVIK_SIDE_FIELD(labelsByName)
#undef TOVIK_SIDE_FIELD
  uintptr_t base() const { return reinterpret_cast<uintptr_t>(r.dataBlock()); }
  bool inBlock(uintptr_t p) const { return p >= base() && p <= base() + r.dataBlockSize(); }
  // The host-layout model copies that the nodes of the loaded tree name.
  std::set<uintptr_t> modelCopies() const {
    std::set<uintptr_t> copies;
    std::set<const ObjectNode*> seen;
    std::vector<const ObjectNode*> todo{root()};
    while (!todo.empty()) {
      const ObjectNode* node = todo.back();
      todo.pop_back();
      if (node == nullptr || !seen.insert(node).second) continue;
      const auto model = reinterpret_cast<uintptr_t>(node->model);
      if (model != 0 && !inBlock(model)) copies.insert(model);
      todo.push_back(node->child);
      todo.push_back(node->sibling);
    }
    return copies;
  }
  // A pointer as a file offset, or ~0 for anything outside the block (a copy, or null as 0).
  uint64_t offsetOf(uintptr_t p) const {
    if (p == 0) return 0;
    return inBlock(p) ? p - base() + 16 : ~uint64_t{0};
  }
};

template <typename A, typename B>
class ModelComparison {
 public:
  ModelComparison(const A& a, const B& b) : a_{a}, b_{b} {}

  // Empty when the two loads are the same; otherwise what differs first.
  std::string difference() {
    if (a_.format() != b_.format()) return "format";
    if (static_cast<int>(a_.problem()) != static_cast<int>(b_.problem())) return "problem";
    if (a_.problemOffset() != b_.problemOffset()) return "problem offset";
    if (a_.author() != b_.author() || a_.tool() != b_.tool() ||
        a_.description() != b_.description()) {
      return "texts";
    }
    if (a_.animations() != b_.animations() || a_.morphs() != b_.morphs()) return "string lists";
    if (a_.otherChunks().size() != b_.otherChunks().size()) return "other chunks";
    for (const auto& [tag, chunk] : a_.otherChunks()) {
      const auto other = b_.otherChunks().find(tag);
      if (other == b_.otherChunks().end() || other->second.size != chunk.size ||
          std::memcmp(other->second.data, chunk.data, chunk.size) != 0) {
        return "other chunk";
      }
    }
    if ((a_.root() == nullptr) != (b_.root() == nullptr)) return "root";
    if (a_.root() == nullptr) return {};
    if (a_.r.dataBlockSize() != b_.r.dataBlockSize()) return "block size";
    if (a_.offsetOf(reinterpret_cast<uintptr_t>(a_.root())) !=
        b_.offsetOf(reinterpret_cast<uintptr_t>(b_.root()))) {
      return "root offset";
    }
    if (a_.format() == 1) {
      aCopies_ = a_.modelCopies();
      bCopies_ = b_.modelCopies();
    }
    if (std::string d = block(); !d.empty()) return d;
    if (a_.labelsByName().size() != b_.labelsByName().size()) return "label count";
    for (const auto& [name, address] : a_.labelsByName()) {
      const auto other = b_.labelsByName().find(name);
      if (other == b_.labelsByName().end()) return "label " + name;
      if (!samePointer(reinterpret_cast<uintptr_t>(address),
                       reinterpret_cast<uintptr_t>(other->second))) {
        return "label " + name;
      }
    }
    return {};
  }

 private:
  // Two pointers name the same thing: the same offset of their own block, or copies of the
  // same record (the copies each reader made for one file offset).
  bool samePointer(uintptr_t p, uintptr_t q) {
    if ((p == 0) != (q == 0)) return false;
    if (p == 0) return true;
    if (a_.inBlock(p) || b_.inBlock(q)) return a_.offsetOf(p) == b_.offsetOf(q);
    const auto known = copies_.find(p);
    return known != copies_.end() && known->second == q;
  }

  // Every byte the same, except words where both hold pointers to the same thing. A node's
  // model field in a basic-model file names each reader's copy: compared field by field.
  std::string block() {
    const uint8_t* x = a_.r.dataBlock();
    const uint8_t* y = b_.r.dataBlock();
    const std::size_t size = a_.r.dataBlockSize();
    std::size_t covered = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (x[i] == y[i] || i < covered) continue;
      bool matched = false;
      for (std::size_t j = std::max(covered, i < 3 ? 0 : i - 3); j <= i && j + 4 <= size; ++j) {
        const uintptr_t p = pointerAt(x + j);
        const uintptr_t q = pointerAt(y + j);
        if (p == 0 || q == 0) continue;
        if (a_.inBlock(p) && b_.inBlock(q) && a_.offsetOf(p) == b_.offsetOf(q)) {
          matched = true;
        } else if (aCopies_.count(p) != 0 && bCopies_.count(q) != 0 && sameModelCopy(p, q)) {
          matched = true;
        }
        if (matched) {
          covered = j + 4;
          break;
        }
      }
      if (!matched) return "block byte " + std::to_string(i + 16);
    }
    return {};
  }

  bool sameModelCopy(uintptr_t p, uintptr_t q) {
    const auto* m = reinterpret_cast<const NJS_MODEL_OKRX*>(p);
    const auto* n = reinterpret_cast<const NJS_MODEL_OKRX*>(q);
    const auto ptr = [](const void* v) { return reinterpret_cast<uintptr_t>(v); };
    if (a_.offsetOf(ptr(m->hostArray0)) != b_.offsetOf(ptr(n->hostArray0)) ||
        a_.offsetOf(ptr(m->hostArray1)) != b_.offsetOf(ptr(n->hostArray1)) ||
        a_.offsetOf(ptr(m->hostArray16)) != b_.offsetOf(ptr(n->hostArray16)) ||
        m->hostWord != n->hostWord || m->meshSetCount != n->meshSetCount ||
        m->hostHalf != n->hostHalf || m->hostTail != n->hostTail ||
        std::memcmp(m->hostBlock, n->hostBlock, sizeof m->hostBlock) != 0 ||
        (m->meshSets == nullptr) != (n->meshSets == nullptr)) {
      return false;
    }
    // The sets the model's count covers; an array of 0 sets may be any empty array.
    for (uint16_t s = 0; m->meshSets != nullptr && s < m->meshSetCount; ++s) {
      const NJS_MESHSET_OKRX& u = m->meshSets[s];
      const NJS_MESHSET_OKRX& v = n->meshSets[s];
      if (u.hostHalf0 != v.hostHalf0 || u.hostHalf2 != v.hostHalf2 || u.hostTail != v.hostTail) {
        return false;
      }
      for (int d = 0; d < 5; ++d) {
        if (a_.offsetOf(ptr(u.hostData[d])) != b_.offsetOf(ptr(v.hostData[d]))) return false;
      }
    }
    copies_[p] = q;
    if (m->meshSets != nullptr && m->meshSetCount != 0)
      copies_[ptr(m->meshSets)] = ptr(n->meshSets);
    return true;
  }

  A a_;
  B b_;
  std::map<uintptr_t, uintptr_t> copies_;
  std::set<uintptr_t> aCopies_, bCopies_;
};

struct Tally {
  int same = 0;
  int bothRejectSame = 0;
  int largerCountLoads = 0;   // previous: record past the end at a shared array's count
  int countUnderPointer = 0;  // now refused: a pointer over a keyframe count
  std::vector<std::string> unexplained;
};

// The previous reader refused a model whose mesh-set array another model reached first with a
// smaller count: a record past the end, reported at a basic model's meshSets field of a count
// above 0 whose sets lie whole inside the block.
bool isLargerSharedCount(const previous::ModelFileReader& before, const Bytes& file) {
  if (before.problem != previous::ModelFileReader::Problem::recordPastEnd) return false;
  const uint32_t field = before.problemOffset;
  const uint32_t sets = wordOf(file, field);
  const uint32_t count = wordOf(file, field + 8) & 0xFFFF;
  const uint32_t blockEnd = wordOf(file, 12);
  return wordOf(file, 0) == 0x4D315651 && count != 0 && sets >= 16 &&
         uint64_t{sets} + 24ull * count <= blockEnd;
}

void compareModel(const Bytes& bytes, Tally& tally, const std::string& name) {
  const ScratchPath file(bytes);
  const previous::ModelFileReader before(file.path().c_str());
  const ModelFileReader now(file.path().c_str());
  ModelComparison comparison(ModelSide<previous::ModelFileReader>{before},
                             ModelSide<ModelFileReader>{now});
  const std::string difference = comparison.difference();
  if (difference.empty()) {
    ++(before.root != nullptr || before.problem == previous::ModelFileReader::Problem::none
           ? tally.same
           : tally.bothRejectSame);
    return;
  }
  if (isLargerSharedCount(before, bytes)) {
    ++tally.largerCountLoads;
    return;
  }
  tally.unexplained.push_back(name + ": " + difference + " (previous problem " +
                              previous::ModelFileReader::describe(before.problem) + " at " +
                              std::to_string(before.problemOffset) + ", now " +
                              ModelFileReader::describe(now.problem()) + " at " +
                              std::to_string(now.problemOffset()) + ")");
}

// ---- Motion files ---------------------------------------------------------------------------

template <typename Reader>
uintptr_t motionBase(const Reader& r) {
  return r.buffers.empty() ? 0 : reinterpret_cast<uintptr_t>(r.buffers[0].get());
}

template <typename A, typename B>
std::string motionDifference(const A& a, const B& b, const Bytes& file) {
  if (static_cast<int>(a.problem) != static_cast<int>(b.problem)) return "problem";
  if (a.problemOffset != b.problemOffset) return "problem offset";
  if (a.partCount != b.partCount || a.label != b.label) return "header or label";
  if ((a.motion == nullptr) != (b.motion == nullptr)) return "motion";
  if (a.motion == nullptr) return {};
  const uintptr_t x = motionBase(a);
  const uintptr_t y = motionBase(b);
  if (reinterpret_cast<uintptr_t>(a.motion) - x != reinterpret_cast<uintptr_t>(b.motion) - y) {
    return "motion offset";
  }
  const std::size_t size = wordOf(file, 12) - 20;
  const auto* p = reinterpret_cast<const uint8_t*>(x);
  const auto* q = reinterpret_cast<const uint8_t*>(y);
  std::size_t covered = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i] == q[i] || i < covered) continue;
    bool matched = false;
    for (std::size_t j = std::max(covered, i < 3 ? 0 : i - 3); j <= i && j + 4 <= size; ++j) {
      const uintptr_t u = pointerAt(p + j);
      const uintptr_t v = pointerAt(q + j);
      if (u >= x && u <= x + size && v >= y && v <= y + size && u - x == v - y) {
        matched = true;
        covered = j + 4;
        break;
      }
    }
    if (!matched) return "block byte " + std::to_string(i + 20);
  }
  return {};
}

// The new reader refused, as an overlap at a keyframe count of the channel table, a file the
// previous one loaded or refused as an overlap found later (each stops at its first clash).
bool isPointerOverCount(const previous::MotionFileReader& before, const MotionFileReader& now,
                        const Bytes& file) {
  using Problem = previous::MotionFileReader::Problem;
  const bool loadedBefore = before.motion != nullptr;
  const bool overlapBefore = before.problem == Problem::overlappingRecords;
  if (!(loadedBefore || overlapBefore) ||
      now.problem != MotionFileReader::Problem::overlappingRecords) {
    return false;
  }
  const uint32_t motion = wordOf(file, 8);
  const uint32_t table = wordOf(file, motion);
  const uint32_t channels = (wordOf(file, motion + 8) >> 16) & 0xF;
  const uint32_t entryBytes = 8 * channels;
  const uint32_t at = now.problemOffset;
  if (channels == 0 || at < table) return false;
  const uint32_t entry = (at - table) / entryBytes;
  const uint32_t countsStart = table + entry * entryBytes + 4 * channels;
  const auto parts = static_cast<int32_t>(wordOf(file, 16));
  return parts > 0 && entry < static_cast<uint32_t>(parts) && at + 4 > countsStart &&
         at < countsStart + 4 * channels;
}

void compareMotion(const Bytes& bytes, Tally& tally, const std::string& name) {
  const ScratchPath file(bytes);
  const previous::MotionFileReader before(file.path());
  const MotionFileReader now(file.path());
  const std::string difference = motionDifference(before, now, bytes);
  if (difference.empty()) {
    ++(before.motion != nullptr ? tally.same : tally.bothRejectSame);
    return;
  }
  if (isPointerOverCount(before, now, bytes)) {
    ++tally.countUnderPointer;
    return;
  }
  tally.unexplained.push_back(name + ": " + difference + " (previous " +
                              previous::MotionFileReader::describe(before.problem) + " at " +
                              std::to_string(before.problemOffset) + ", now " +
                              MotionFileReader::describe(now.problem) + " at " +
                              std::to_string(now.problemOffset) + ")");
}

// ---- INI documents --------------------------------------------------------------------------

using Document = std::map<std::string, std::map<std::string, std::string>>;

template <typename File>
Document contentsOf(const File& file) {
  Document document;
  for (const auto& [name, group] : file) {
    auto& copy = document[std::string(name)];
    for (const auto& [key, value] : group) copy[std::string(key)] = std::string(value);
  }
  return document;
}

void compareIni(const Bytes& bytes, Tally& tally, const std::string& name) {
  const ScratchPath file(bytes);
  previous::IniFile before;
  IniFile now;
  const bool openedBefore = previous::loadIniFile(file.path(), before);
  const bool openedNow = loadIniFile(file.path(), now);
  if (openedBefore == openedNow && contentsOf(before) == contentsOf(now)) {
    ++tally.same;
  } else {
    tally.unexplained.push_back(name + ": documents differ");
  }
}

// ---- The runs -------------------------------------------------------------------------------

int randomFiles() {
  const char* text = std::getenv("TOVIK_DIFFERENTIAL_FILES");
  return text != nullptr ? std::atoi(text) : 4000;
}

using Compare = void (*)(const Bytes&, Tally&, const std::string&);

Tally run(const std::vector<Bytes>& corpus, Compare compare, int random) {
  Tally tally;
  for (std::size_t i = 0; i < corpus.size(); ++i)
    compare(corpus[i], tally, "corpus " + std::to_string(i));
  std::mt19937 generator(20261225);
  for (int n = 0; n < random;) {
    const Bytes& base = corpus[generator() % corpus.size()];
    if (base.size() < 24) continue;
    compare(damaged(base, generator), tally, "random " + std::to_string(n));
    ++n;
  }
  return tally;
}

void report(const char* what, const Tally& tally) {
  std::printf(
      "%s: %d the same (loaded), %d the same (rejected), %d a shared array's larger count "
      "now loads, %d a pointer over a keyframe count now refused, %zu unexplained\n",
      what, tally.same, tally.bothRejectSame, tally.largerCountLoads, tally.countUnderPointer,
      tally.unexplained.size());
  for (std::size_t i = 0; i < tally.unexplained.size() && i < 20; ++i) {
    ADD_FAILURE() << what << ": " << tally.unexplained[i];
  }
}

std::vector<Bytes> join(std::vector<Bytes> a, const std::vector<Bytes>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PreviousReaders, ModelFilesLoadTheSame) {
  const Tally tally = run(join(filesIn("model"), startupParts(0, 0)), compareModel, randomFiles());
  report("model files", tally);
  EXPECT_TRUE(tally.unexplained.empty());
  EXPECT_GT(tally.same, 100);
}

TEST(PreviousReaders, MotionFilesLoadTheSame) {
  const Tally tally =
      run(join(filesIn("motion"), startupParts(3, 10)), compareMotion, randomFiles());
  report("motion files", tally);
  EXPECT_TRUE(tally.unexplained.empty());
  EXPECT_GT(tally.same, 100);
}

TEST(PreviousReaders, IniDocumentsReadTheSame) {
  const Tally tally = run(join(filesIn("ini"), startupParts(1, 2)), compareIni, randomFiles());
  report("INI documents", tally);
  EXPECT_TRUE(tally.unexplained.empty());
}

}  // namespace
}  // namespace tovik
