#include "formats/model_file_reader.hpp"

#include <cstring>
#include <vector>

#include "formats/file_stream.hpp"

namespace tovik {
namespace {

using detail::loadWord;
using detail::storePointer;

constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kMagicHead = 0x4D325651;       // "QV2M" as a little-endian word
constexpr uint32_t kBasicMagicHead = 0x4D315651;  // "QV1M"
constexpr uint16_t kMagicTail = 0x4C44;           // "DL"
constexpr uint8_t kVersion = 3;

constexpr uint32_t kTagLabels = 0x4C42414C;       // "LABL"
constexpr uint32_t kTagAnimations = 0x4D494E41;   // "ANIM"
constexpr uint32_t kTagMorphs = 0x46524F4D;       // "MORF"
constexpr uint32_t kTagTool = 0x4C4F4F54;         // "TOOL"
constexpr uint32_t kTagAuthor = 0x48545541;       // "AUTH"
constexpr uint32_t kTagDescription = 0x43534544;  // "DESC"
constexpr uint32_t kTagEnd = 0x00444E45;          // "END\0"
constexpr uint32_t kListEnd = 0xFFFFFFFF;

constexpr uint32_t kNodeSize = sizeof(ObjectNode);
constexpr uint32_t kChunkModelSize = sizeof(ChunkModel);
constexpr uint32_t kBasicModelSize = sizeof(BasicModelFileRecord);
constexpr uint32_t kMeshSetSize = sizeof(MeshSetFileRecord);
constexpr uint32_t kChunkListMinimum = 4;  // the end word
constexpr uint32_t kAnyByte = 1;           // a pointer whose target's size the reader does not know

constexpr uint32_t kModelField = offsetof(ObjectNode, model);
constexpr uint32_t kChildField = offsetof(ObjectNode, child);
constexpr uint32_t kSiblingField = offsetof(ObjectNode, sibling);
constexpr uint32_t kMeshSetsField = offsetof(NJS_MODEL_OKRX, meshSets);
constexpr uint32_t kBasicPointerFields[] = {offsetof(NJS_MODEL_OKRX, hostArray0),
                                            offsetof(NJS_MODEL_OKRX, hostArray1)};
constexpr uint32_t kBasicLastPointerField = offsetof(NJS_MODEL_OKRX, hostArray16);
constexpr uint32_t kMeshSetPointerField = offsetof(NJS_MESHSET_OKRX, hostData);

// What a pointer field must name for the reader to follow or keep it.
struct Need {
  uint32_t length;  // bytes that must lie inside the data block from the target
  bool aligned;     // the target must start on a 4-byte boundary
};

}  // namespace

// The working state of one load. Every pointer is turned into an address in one place
// (target()), after its offset has been checked, so no unchecked address ever exists.
class ModelFileReader::Loader {
 public:
  Loader(ModelFileReader& reader, FILE* stream, uint32_t fileSize)
      : r_(reader), stream_(stream), fileSize_(fileSize) {}

  void load();

 private:
  using Problem = ModelFileReader::Problem;

  // Records the first problem found; returns false so that a caller can `return fail(...)`.
  bool fail(Problem found, uint32_t offset) {
    if (r_.problem == Problem::none) {
      r_.problem = found;
      r_.problemOffset = offset;
    }
    return false;
  }
  void reject(Problem found, uint32_t offset);

  uint8_t* at(uint32_t fileOffset) const { return r_.block_ + (fileOffset - kHeaderSize); }

  bool target(uint32_t offset, Need need, uint32_t fieldOffset, Problem outside);
  bool claim(uint32_t offset, uint32_t length, uint32_t fieldOffset);
  bool relocate(uint8_t* field, uint32_t fieldOffset, Need need, uint32_t& targetOffset);

  bool walk(uint32_t rootOffset);
  bool fixModel(uint32_t node) {
    return r_.format == 1 ? fixBasicModelOf(node) : fixChunkModel(node);
  }
  bool fixChunkModel(uint32_t node);
  bool fixBasicModelOf(uint32_t node);
  bool fixBasicModel(NJS_MODEL_OKRX* copy, uint32_t fileOffset);
  bool followNode(uint32_t node, uint32_t field, std::vector<uint32_t>& pending);

  void readChunkList();
  bool readLabels(uint32_t start);
  bool readStringList(uint32_t start, std::list<std::string>& into);
  bool readText(uint32_t start, std::string& into);
  bool readOther(uint32_t tag, uint32_t size, uint32_t chunk);
  // `at` wraps at 32 bits, as a name before its chunk is written.
  bool readString(uint32_t at, std::string& out);

  ModelFileReader& r_;
  FILE* stream_;
  uint32_t fileSize_;
  std::vector<bool> claimed_;                          // one flag per word of the data block
  std::unordered_map<void*, uint32_t> meshSetCounts_;  // converted mesh-set array -> records
};

void ModelFileReader::Loader::reject(Problem found, uint32_t offset) {
  fail(found, offset);
  r_.format = 0;
  r_.root = nullptr;
  r_.author.clear();
  r_.tool.clear();
  r_.description.clear();
  r_.otherChunks.clear();
  r_.labelsByAddress.clear();
  r_.labelsByName.clear();
  r_.buffers.clear();
  r_.visited.clear();
  r_.converted.clear();
  r_.animations.clear();
  r_.morphs.clear();
  r_.block_ = nullptr;
  r_.blockSize_ = 0;
  r_.chunkModels_.clear();
}

bool ModelFileReader::Loader::target(uint32_t offset, Need need, uint32_t fieldOffset,
                                     Problem outside) {
  // A record of known length 0 may sit at the very end; anything else must name a byte.
  if (offset < kHeaderSize) return fail(outside, fieldOffset);
  const uint32_t from = offset - kHeaderSize;
  if (from > r_.blockSize_ || (from == r_.blockSize_ && need.length != 0)) {
    return fail(outside, fieldOffset);
  }
  if (need.length > r_.blockSize_ - from) return fail(Problem::recordPastEnd, fieldOffset);
  if (need.aligned && offset % 4 != 0) return fail(Problem::misalignedRecord, fieldOffset);
  return true;
}

bool ModelFileReader::Loader::claim(uint32_t offset, uint32_t length, uint32_t fieldOffset) {
  const uint32_t first = (offset - kHeaderSize) / 4;
  const uint32_t words = length / 4;
  for (uint32_t i = first; i < first + words; ++i) {
    if (claimed_[i]) return fail(Problem::overlappingRecords, fieldOffset);
  }
  for (uint32_t i = first; i < first + words; ++i) claimed_[i] = true;
  return true;
}

bool ModelFileReader::Loader::relocate(uint8_t* field, uint32_t fieldOffset, Need need,
                                       uint32_t& targetOffset) {
  targetOffset = loadWord(field);
  if (targetOffset == 0) return true;
  if (!target(targetOffset, need, fieldOffset, Problem::pointerOutside)) return false;
  storePointer(field, at(targetOffset));
  return true;
}

void ModelFileReader::Loader::load() {
  uint8_t header[kHeaderSize];
  const std::size_t got = std::fread(header, 1, sizeof header, stream_);
  if (got < 8) return reject(got == fileSize_ ? Problem::tooShort : Problem::cannotOpen, 0);
  const uint32_t head = loadWord(header);
  uint16_t tail;
  std::memcpy(&tail, header + 4, sizeof tail);
  if ((head != kMagicHead && head != kBasicMagicHead) || tail != kMagicTail) {
    return reject(Problem::badMagic, 0);
  }
  if (header[7] != kVersion) return reject(Problem::badVersion, 7);
  if (got < kHeaderSize) return reject(Problem::headerTruncated, static_cast<uint32_t>(got));
  r_.format = head == kBasicMagicHead ? 1 : 2;

  const uint32_t rootOffset = loadWord(header + 8);
  const uint32_t chunkListOffset = loadWord(header + 12);
  if (chunkListOffset < kHeaderSize) return reject(Problem::chunkListBeforeData, 12);
  if (chunkListOffset > fileSize_) return reject(Problem::dataBlockPastEnd, 12);

  const uint32_t blockSize = chunkListOffset - kHeaderSize;
  auto block = std::shared_ptr<uint8_t[]>(new uint8_t[blockSize]);
  if (std::fread(block.get(), 1, blockSize, stream_) != blockSize) {
    return reject(Problem::dataBlockPastEnd, 12);
  }
  r_.block_ = block.get();
  r_.blockSize_ = blockSize;
  r_.buffers.push_back(std::shared_ptr<void>(block, block.get()));
  claimed_.assign((blockSize + 3) / 4, false);

  if (!target(rootOffset, {kNodeSize, true}, 8, Problem::rootOutside)) {
    return reject(r_.problem, r_.problemOffset);
  }
  claim(rootOffset, kNodeSize, 8);
  r_.root = reinterpret_cast<ObjectNode*>(at(rootOffset));
  if (!walk(rootOffset)) return reject(r_.problem, r_.problemOffset);
  r_.visited.clear();

  readChunkList();
  r_.converted.clear();
}

bool ModelFileReader::Loader::walk(uint32_t rootOffset) {
  // Depth first, the whole child subtree before the sibling chain, without recursion (a
  // damaged file may hold a chain as long as the file allows).
  struct Frame {
    uint32_t node;
    bool childDone;
  };
  std::vector<Frame> stack{{rootOffset, false}};
  r_.visited.insert(r_.root);
  if (!fixModel(rootOffset)) return false;
  std::vector<uint32_t> pending;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const uint32_t node = frame.node;
    const bool childDone = frame.childDone;
    frame.childDone = true;
    if (!childDone) {
      if (!followNode(node, kChildField, pending)) return false;
    } else {
      stack.pop_back();
      if (!followNode(node, kSiblingField, pending)) return false;
    }
    for (uint32_t next : pending) {
      if (!fixModel(next)) return false;
      stack.push_back({next, false});
    }
    pending.clear();
  }
  return true;
}

// Relocates the child or sibling field of `node`; a node not walked before goes to `pending`.
bool ModelFileReader::Loader::followNode(uint32_t node, uint32_t field,
                                         std::vector<uint32_t>& pending) {
  const uint32_t fieldOffset = node + field;
  uint32_t next;
  if (!relocate(at(fieldOffset), fieldOffset, {kNodeSize, true}, next)) return false;
  if (next == 0) return true;
  void* address = at(next);
  if (r_.visited.count(address) != 0) {
    // Already walked as a node (fine), or relocated as a chunk model (its node fields would
    // never be relocated).
    if (r_.chunkModels_.count(address) != 0) return fail(Problem::overlappingRecords, fieldOffset);
    return true;
  }
  if (!claim(next, kNodeSize, fieldOffset)) return false;
  r_.visited.insert(address);
  pending.push_back(next);
  return true;
}

bool ModelFileReader::Loader::fixChunkModel(uint32_t node) {
  const uint32_t fieldOffset = node + kModelField;
  uint32_t model;
  if (!relocate(at(fieldOffset), fieldOffset, {kChunkModelSize, true}, model)) return false;
  if (model == 0) return true;
  void* address = at(model);
  if (r_.visited.count(address) != 0) {
    if (r_.chunkModels_.count(address) == 0) return fail(Problem::overlappingRecords, fieldOffset);
    return true;
  }
  if (!claim(model, kChunkModelSize, fieldOffset)) return false;
  r_.visited.insert(address);
  r_.chunkModels_.insert(address);
  uint32_t list;
  return relocate(at(model), model, {kChunkListMinimum, true}, list) &&
         relocate(at(model + 4), model + 4, {kChunkListMinimum, true}, list);
}

bool ModelFileReader::Loader::fixBasicModelOf(uint32_t node) {
  const uint32_t fieldOffset = node + kModelField;
  uint8_t* field = at(fieldOffset);
  uint32_t model;
  if (!relocate(field, fieldOffset, {kBasicModelSize, true}, model)) return false;
  if (model == 0) return true;
  void* address = at(model);
  if (auto found = r_.converted.find(address); found != r_.converted.end()) {
    if (meshSetCounts_.count(address) != 0) return fail(Problem::overlappingRecords, fieldOffset);
    storePointer(field, found->second);
    return true;
  }
  if (!claim(model, kBasicModelSize, fieldOffset)) return false;
  std::shared_ptr<NJS_MODEL_OKRX> copy(new NJS_MODEL_OKRX());
  r_.converted.emplace(address, copy.get());
  std::memcpy(static_cast<void*>(copy.get()), address, kBasicModelSize);
  copy->hostTail = 0;
  storePointer(field, copy.get());
  r_.buffers.push_back(copy);
  return fixBasicModel(copy.get(), model);
}

bool ModelFileReader::Loader::fixBasicModel(NJS_MODEL_OKRX* copy, uint32_t fileOffset) {
  auto* bytes = reinterpret_cast<uint8_t*>(copy);
  uint32_t ignored;
  for (uint32_t field : kBasicPointerFields) {
    if (!relocate(bytes + field, fileOffset + field, {kAnyByte, false}, ignored)) return false;
  }

  const uint32_t setsField = fileOffset + kMeshSetsField;
  const uint32_t sets = loadWord(bytes + kMeshSetsField);
  if (sets != 0) {
    const uint32_t count = copy->meshSetCount;  // at most 0xFFFF, so the product fits
    if (!target(sets, {count * kMeshSetSize, true}, setsField, Problem::pointerOutside)) {
      return false;
    }
    void* address = at(sets);
    if (auto found = r_.converted.find(address); found != r_.converted.end()) {
      const auto counted = meshSetCounts_.find(address);
      if (counted == meshSetCounts_.end()) return fail(Problem::overlappingRecords, setsField);
      // A model that claims more sets than were converted would lead the host past the copy.
      if (count > counted->second) return fail(Problem::recordPastEnd, setsField);
      storePointer(bytes + kMeshSetsField, found->second);
    } else {
      if (!claim(sets, count * kMeshSetSize, setsField)) return false;
      std::shared_ptr<NJS_MESHSET_OKRX[]> array(new NJS_MESHSET_OKRX[count]());
      r_.converted.emplace(address, array.get());
      meshSetCounts_.emplace(address, count);
      for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(static_cast<void*>(&array[i]), at(sets + i * kMeshSetSize), kMeshSetSize);
        array[i].hostTail = 0;
      }
      storePointer(bytes + kMeshSetsField, array.get());
      r_.buffers.push_back(std::shared_ptr<void>(array, array.get()));
      for (uint32_t i = 0; i < count; ++i) {
        auto* record = reinterpret_cast<uint8_t*>(&array[i]);
        for (uint32_t p = 0; p < 5; ++p) {
          const uint32_t field = kMeshSetPointerField + 4 * p;
          if (!relocate(record + field, sets + i * kMeshSetSize + field, {kAnyByte, false},
                        ignored)) {
            return false;
          }
        }
      }
    }
  }

  return relocate(bytes + kBasicLastPointerField, fileOffset + kBasicLastPointerField,
                  {kAnyByte, false}, ignored);
}

void ModelFileReader::Loader::readChunkList() {
  for (;;) {
    const uint32_t chunk = detail::position(stream_);
    uint32_t tag;
    uint32_t size;
    if (!detail::readWord(stream_, tag)) {
      fail(Problem::chunkListTruncated, chunk);
      return;
    }
    if (tag == kTagEnd) return;
    if (!detail::readWord(stream_, size)) {
      fail(Problem::chunkListTruncated, chunk);
      return;
    }
    const uint32_t start = chunk + 8;  // both words were read, so start <= fileSize_
    if (size > fileSize_ - start) {
      fail(Problem::chunkPastEnd, chunk);
      return;
    }
    bool readOn;
    switch (tag) {
      case kTagLabels:
        readOn = readLabels(start);
        break;
      case kTagAnimations:
        readOn = readStringList(start, r_.animations);
        break;
      case kTagMorphs:
        readOn = readStringList(start, r_.morphs);
        break;
      case kTagTool:
        readOn = readText(start, r_.tool);
        break;
      case kTagAuthor:
        readOn = readText(start, r_.author);
        break;
      case kTagDescription:
        readOn = readText(start, r_.description);
        break;
      default:
        readOn = readOther(tag, size, chunk);
        break;
    }
    if (!readOn) return;
    if (std::fseek(stream_, static_cast<long>(start + size), SEEK_SET) != 0) {
      fail(Problem::chunkListTruncated, start + size);
      return;
    }
  }
}

bool ModelFileReader::Loader::readString(uint32_t at, std::string& out) {
  if (detail::readCStringAt(stream_, fileSize_, at, out)) return true;
  return fail(Problem::stringUnterminated, at);
}

bool ModelFileReader::Loader::readLabels(uint32_t start) {
  for (;;) {
    const uint32_t pair = detail::position(stream_);
    uint32_t addressOffset;
    uint32_t nameOffset;
    if (!detail::readWord(stream_, addressOffset) || !detail::readWord(stream_, nameOffset)) {
      return fail(Problem::chunkListTruncated, pair);
    }
    if (addressOffset == kListEnd && nameOffset == kListEnd) return true;
    if (addressOffset < kHeaderSize || addressOffset - kHeaderSize >= r_.blockSize_) {
      fail(Problem::labelOutside, pair);
      continue;
    }
    void* address = at(addressOffset);
    if (auto found = r_.converted.find(address); found != r_.converted.end()) {
      address = found->second;
    }
    std::string name;
    const bool named = readString(start + nameOffset, name);
    if (std::fseek(stream_, static_cast<long>(pair + 8), SEEK_SET) != 0) {
      return fail(Problem::chunkListTruncated, pair + 8);
    }
    if (!named) continue;
    r_.labelsByAddress[address] = name;
    r_.labelsByName[std::move(name)] = address;
  }
}

bool ModelFileReader::Loader::readStringList(uint32_t start, std::list<std::string>& into) {
  for (;;) {
    const uint32_t entry = detail::position(stream_);
    uint32_t offset;
    if (!detail::readWord(stream_, offset)) return fail(Problem::chunkListTruncated, entry);
    if (offset == kListEnd) return true;
    std::string text;
    const bool read = readString(start + offset, text);
    if (std::fseek(stream_, static_cast<long>(entry + 4), SEEK_SET) != 0) {
      return fail(Problem::chunkListTruncated, entry + 4);
    }
    if (read) into.push_back(std::move(text));
  }
}

bool ModelFileReader::Loader::readText(uint32_t start, std::string& into) {
  std::string text;
  if (readString(start, text)) into = std::move(text);
  return true;
}

bool ModelFileReader::Loader::readOther(uint32_t tag, uint32_t size, uint32_t chunk) {
  // size fits in the file (checked by the caller), so this allocation is bounded by it.
  std::shared_ptr<uint8_t[]> data(new uint8_t[size]);
  if (std::fread(data.get(), 1, size, stream_) != size) return fail(Problem::chunkPastEnd, chunk);
  r_.otherChunks[tag] = OtherChunk{size, data.get()};
  r_.buffers.push_back(std::shared_ptr<void>(data, data.get()));
  return true;
}

ModelFileReader::ModelFileReader(const char* path) {
  const detail::FileHandle stream = detail::openForReading(path);
  uint32_t size = 0;
  if (!stream || !detail::fileSize(stream.get(), size)) {
    problem = Problem::cannotOpen;
    return;
  }
  Loader(*this, stream.get(), size).load();
}

bool ModelFileReader::isChunkModel(const void* model) const {
  return chunkModels_.count(model) != 0;
}

std::size_t ModelFileReader::bytesFrom(const void* address) const {
  const auto at = reinterpret_cast<uintptr_t>(address);
  const auto begin = reinterpret_cast<uintptr_t>(block_);
  if (block_ == nullptr || at < begin || at - begin >= blockSize_) return 0;
  return blockSize_ - (at - begin);
}

const char* ModelFileReader::describe(Problem kind) {
  switch (kind) {
    case Problem::none:
      return "no problem";
    case Problem::cannotOpen:
      return "the file cannot be opened or read";
    case Problem::tooShort:
      return "the file is shorter than 8 bytes";
    case Problem::badMagic:
      return "the file does not start with QV1MDL or QV2MDL";
    case Problem::badVersion:
      return "the version byte is not 3";
    case Problem::headerTruncated:
      return "the file ends inside the 16-byte header";
    case Problem::chunkListBeforeData:
      return "the chunk list offset is below 16";
    case Problem::dataBlockPastEnd:
      return "the chunk list offset lies past the end of the file";
    case Problem::rootOutside:
      return "the root offset does not name a node inside the data block";
    case Problem::pointerOutside:
      return "a pointer field names a byte outside the data block";
    case Problem::recordPastEnd:
      return "a record runs past the end of the data block";
    case Problem::misalignedRecord:
      return "a record does not start on a 4-byte boundary";
    case Problem::overlappingRecords:
      return "a record overlaps another record";
    case Problem::chunkListTruncated:
      return "the file ends inside the chunk list, before END";
    case Problem::chunkPastEnd:
      return "a chunk's size runs past the end of the file";
    case Problem::labelOutside:
      return "a label names a byte outside the data block";
    case Problem::stringUnterminated:
      return "a string has no 0 byte before the end of the file";
  }
  return "unknown problem";
}

}  // namespace tovik
