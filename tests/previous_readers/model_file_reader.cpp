#include "tests/previous_readers/model_file_reader.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include "tests/previous_readers/block_checker.hpp"
#include "tests/previous_readers/c_string.hpp"
#include "tests/previous_readers/file_stream.hpp"

namespace tovik::previous {
namespace {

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

constexpr uint32_t kModelField = offsetof(ObjectNode, model);
constexpr uint32_t kChildField = offsetof(ObjectNode, child);
constexpr uint32_t kSiblingField = offsetof(ObjectNode, sibling);
constexpr uint32_t kVertexChunksField = offsetof(ChunkModel, vertexChunks);
constexpr uint32_t kSecondChunksField = offsetof(ChunkModel, secondChunks);
constexpr uint32_t kMeshSetsField = offsetof(NJS_MODEL_OKRX, meshSets);
constexpr uint32_t kBasicPointerFields[] = {offsetof(NJS_MODEL_OKRX, hostArray0),
                                            offsetof(NJS_MODEL_OKRX, hostArray1)};
constexpr uint32_t kBasicLastPointerField = offsetof(NJS_MODEL_OKRX, hostArray16);
constexpr uint32_t kMeshSetPointerField = offsetof(NJS_MESHSET_OKRX, hostData);
constexpr uint32_t kMeshSetPointers = 5;

using Fault = detail::BlockFault;

}  // namespace

// The working state of one load. The walk reads offsets and counts from the file's bytes and
// notes each rewrite of the data block with the checker, which makes them all once the walk and
// the chunk list are done; converted copies are written at once (they are blocks of their own).
class ModelFileReader::Loader {
 public:
  Loader(ModelFileReader& reader, std::shared_ptr<uint8_t[]> file, uint32_t fileSize)
      : r_(reader), owner_(std::move(file)), file_(owner_.get()), fileSize_(fileSize) {}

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
  // True for no fault; otherwise records it against the field at `fieldOffset`.
  bool check(Fault fault, uint32_t fieldOffset, Problem outside = Problem::pointerOutside);
  void reject(Problem found, uint32_t offset);

  uint8_t* at(uint32_t fileOffset) const { return checker_->at(fileOffset); }
  bool relocateOnly(uint32_t field) { return check(checker_->relocateOnly(field), field); }

  bool walk(uint32_t rootOffset);
  bool fixModel(uint32_t node) {
    return r_.format == 1 ? fixBasicModelOf(node) : fixChunkModel(node);
  }
  bool fixChunkModel(uint32_t node);
  bool fixBasicModelOf(uint32_t node);
  bool fixBasicModel(NJS_MODEL_OKRX* copy, uint32_t fileOffset);
  bool convertMeshSets(NJS_MODEL_OKRX* copy, uint32_t setsField);
  bool relocateInCopy(uint8_t* field, uint32_t fieldOffset);
  bool followNode(uint32_t node, uint32_t field, std::vector<uint32_t>& pending);
  bool isModelOrMeshSets(const void* address) const {
    return r_.chunkModels_.count(address) != 0 ||
           r_.converted.count(const_cast<void*>(address)) != 0;
  }

  void readChunkList();
  bool readWord(uint32_t& at, uint32_t& value) const {
    if (fileSize_ - at < 4) return false;
    value = detail::loadWord(file_ + at);
    at += 4;
    return true;
  }
  bool readLabels(uint32_t start);
  bool readStringList(uint32_t start, std::list<std::string>& into);
  void readText(uint32_t start, std::string& into);
  void readOther(uint32_t tag, uint32_t size, uint32_t start);
  // `at` wraps at 32 bits, as a name before its chunk is written.
  bool readString(uint32_t at, std::string& out);

  ModelFileReader& r_;
  std::shared_ptr<uint8_t[]> owner_;
  const uint8_t* file_;
  uint32_t fileSize_;
  std::optional<detail::BlockChecker> checker_;
  std::unordered_map<void*, uint32_t> meshSetCounts_;  // converted mesh-set array -> records
  std::unordered_map<uint32_t, std::shared_ptr<NJS_MESHSET_OKRX[]>> emptyArrays_;  // by offset
};

bool ModelFileReader::Loader::check(Fault fault, uint32_t fieldOffset, Problem outside) {
  return fault == Fault::none || fail(detail::problemFor(fault, outside), fieldOffset);
}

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

void ModelFileReader::Loader::load() {
  const uint32_t got = fileSize_ < kHeaderSize ? fileSize_ : kHeaderSize;
  if (got < 8) return reject(Problem::tooShort, 0);
  const uint32_t head = detail::loadWord(file_);
  const uint16_t tail = detail::loadHalf(file_ + 4);
  if ((head != kMagicHead && head != kBasicMagicHead) || tail != kMagicTail) {
    return reject(Problem::badMagic, 0);
  }
  if (file_[7] != kVersion) return reject(Problem::badVersion, 7);
  if (got < kHeaderSize) return reject(Problem::headerTruncated, got);
  r_.format = head == kBasicMagicHead ? 1 : 2;

  const uint32_t rootOffset = detail::loadWord(file_ + 8);
  const uint32_t chunkListOffset = detail::loadWord(file_ + 12);
  if (chunkListOffset < kHeaderSize) return reject(Problem::chunkListBeforeData, 12);
  if (chunkListOffset > fileSize_) return reject(Problem::dataBlockPastEnd, 12);

  // The data block stays where it was read: the bytes from the header's end, owned with the
  // rest of the file.
  const uint32_t blockSize = chunkListOffset - kHeaderSize;
  r_.block_ = owner_.get() + kHeaderSize;
  r_.blockSize_ = blockSize;
  r_.buffers.push_back(std::shared_ptr<void>(owner_, r_.block_));
  checker_.emplace(owner_.get(), kHeaderSize, blockSize);

  if (!check(checker_->checkRecord(rootOffset, kNodeSize, true), 8, Problem::rootOutside)) {
    return reject(r_.problem, r_.problemOffset);
  }
  r_.root = reinterpret_cast<ObjectNode*>(at(rootOffset));
  if (!walk(rootOffset)) return reject(r_.problem, r_.problemOffset);
  r_.visited.clear();
  if (uint32_t clash; !checker_->settle(clash)) return reject(Problem::overlappingRecords, clash);

  // Strings may lie anywhere in the file, the data block included: they are read before the
  // block's pointers are rewritten.
  readChunkList();
  r_.converted.clear();
  checker_->apply();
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
// One address is one record: a node at the address of a model or mesh-set array is refused,
// as the bookkeeping (and a label there) could tell only one of them.
bool ModelFileReader::Loader::followNode(uint32_t node, uint32_t field,
                                         std::vector<uint32_t>& pending) {
  const uint32_t fieldOffset = node + field;
  uint32_t next;
  if (!check(checker_->relocate(fieldOffset, kNodeSize, true, next), fieldOffset)) return false;
  if (next == 0) return true;
  void* address = at(next);
  if (isModelOrMeshSets(address)) return fail(Problem::overlappingRecords, fieldOffset);
  if (!r_.visited.insert(address).second) return true;
  pending.push_back(next);
  return true;
}

bool ModelFileReader::Loader::fixChunkModel(uint32_t node) {
  const uint32_t fieldOffset = node + kModelField;
  uint32_t model;
  if (!check(checker_->relocate(fieldOffset, kChunkModelSize, true, model), fieldOffset)) {
    return false;
  }
  if (model == 0) return true;
  void* address = at(model);
  if (r_.visited.count(address) != 0) {
    if (r_.chunkModels_.count(address) == 0) return fail(Problem::overlappingRecords, fieldOffset);
    return true;
  }
  r_.visited.insert(address);
  r_.chunkModels_.insert(address);
  // The reader never follows either list: the host draws them, and the jiggle reads the vertex
  // list checking every byte against bytesFrom().
  return relocateOnly(model + kVertexChunksField) && relocateOnly(model + kSecondChunksField);
}

bool ModelFileReader::Loader::fixBasicModelOf(uint32_t node) {
  const uint32_t fieldOffset = node + kModelField;
  const uint32_t model = checker_->word(fieldOffset);
  if (model == 0) return true;
  // Copied byte for byte, so it may start anywhere.
  if (!check(checker_->checkRecord(model, kBasicModelSize, false), fieldOffset)) return false;
  void* address = at(model);
  if (r_.visited.count(address) != 0 || meshSetCounts_.count(address) != 0) {
    return fail(Problem::overlappingRecords, fieldOffset);
  }
  if (auto found = r_.converted.find(address); found != r_.converted.end()) {
    checker_->rewrite(fieldOffset, found->second);
    return true;
  }
  std::shared_ptr<NJS_MODEL_OKRX> copy(new NJS_MODEL_OKRX());
  r_.converted.emplace(address, copy.get());
  std::memcpy(static_cast<void*>(copy.get()), checker_->fileBytes(model), kBasicModelSize);
  copy->hostTail = 0;
  r_.buffers.push_back(copy);
  checker_->rewrite(fieldOffset, copy.get());
  return fixBasicModel(copy.get(), model);
}

// Relocates a pointer field of a converted copy; the copy still holds the file's offset.
bool ModelFileReader::Loader::relocateInCopy(uint8_t* field, uint32_t fieldOffset) {
  const uint32_t target = detail::loadWord(field);
  if (target == 0) return true;
  if (!check(checker_->checkRecord(target, 0, false), fieldOffset)) return false;
  detail::storePointer(field, at(target));
  return true;
}

// The copy's pointers: only meshSets is followed, the others are only relocated.
bool ModelFileReader::Loader::fixBasicModel(NJS_MODEL_OKRX* copy, uint32_t fileOffset) {
  auto* bytes = reinterpret_cast<uint8_t*>(copy);
  for (uint32_t field : kBasicPointerFields) {
    if (!relocateInCopy(bytes + field, fileOffset + field)) return false;
  }
  return convertMeshSets(copy, fileOffset + kMeshSetsField) &&
         relocateInCopy(bytes + kBasicLastPointerField, fileOffset + kBasicLastPointerField);
}

bool ModelFileReader::Loader::convertMeshSets(NJS_MODEL_OKRX* copy, uint32_t setsField) {
  const uint32_t sets = detail::loadWord(reinterpret_cast<const uint8_t*>(copy) + kMeshSetsField);
  if (sets == 0) return true;
  const uint32_t count = copy->meshSetCount;  // at most 0xFFFF, so the product fits
  // Copied byte for byte, so the array may start anywhere.
  if (!check(checker_->checkRecord(sets, count * kMeshSetSize, false), setsField)) return false;
  void* address = at(sets);
  const auto found = r_.converted.find(address);
  if (count == 0 && (found == r_.converted.end() || meshSetCounts_.count(address) == 0)) {
    // No record: nothing to convert, and not a record that a label could name (an array
    // converted there before is shared, as for any smaller count).
    auto& empty = emptyArrays_[sets];
    if (!empty) {
      empty.reset(new NJS_MESHSET_OKRX[0]);
      r_.buffers.push_back(std::shared_ptr<void>(empty, empty.get()));
    }
    copy->meshSets = empty.get();
    return true;
  }
  if (r_.visited.count(address) != 0) return fail(Problem::overlappingRecords, setsField);
  if (found != r_.converted.end()) {
    const auto counted = meshSetCounts_.find(address);
    if (counted == meshSetCounts_.end()) return fail(Problem::overlappingRecords, setsField);
    // A model that claims more sets than were converted would lead the host past the copy.
    if (count > counted->second) return fail(Problem::recordPastEnd, setsField);
    copy->meshSets = static_cast<NJS_MESHSET_OKRX*>(found->second);
    return true;
  }
  std::shared_ptr<NJS_MESHSET_OKRX[]> array(new NJS_MESHSET_OKRX[count]());
  r_.converted.emplace(address, array.get());
  meshSetCounts_.emplace(address, count);
  r_.buffers.push_back(std::shared_ptr<void>(array, array.get()));
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(static_cast<void*>(&array[i]), checker_->fileBytes(sets + i * kMeshSetSize),
                kMeshSetSize);
    array[i].hostTail = 0;
  }
  copy->meshSets = array.get();
  for (uint32_t i = 0; i < count; ++i) {
    auto* record = reinterpret_cast<uint8_t*>(&array[i]);
    for (uint32_t p = 0; p < kMeshSetPointers; ++p) {
      const uint32_t field = kMeshSetPointerField + 4 * p;
      if (!relocateInCopy(record + field, sets + i * kMeshSetSize + field)) return false;
    }
  }
  return true;
}

void ModelFileReader::Loader::readChunkList() {
  uint32_t position = r_.blockSize_ + kHeaderSize;
  for (;;) {
    const uint32_t chunk = position;
    uint32_t tag;
    uint32_t size;
    if (!readWord(position, tag)) {
      fail(Problem::chunkListTruncated, chunk);
      return;
    }
    if (tag == kTagEnd) return;
    if (!readWord(position, size)) {
      fail(Problem::chunkListTruncated, chunk);
      return;
    }
    const uint32_t start = position;  // both words were read, so start <= fileSize_
    if (size > fileSize_ - start) {
      fail(Problem::chunkPastEnd, chunk);
      return;
    }
    bool readOn = true;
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
        readText(start, r_.tool);
        break;
      case kTagAuthor:
        readText(start, r_.author);
        break;
      case kTagDescription:
        readText(start, r_.description);
        break;
      default:
        readOther(tag, size, start);
        break;
    }
    if (!readOn) return;
    position = start + size;
  }
}

bool ModelFileReader::Loader::readString(uint32_t at, std::string& out) {
  std::size_t end;
  if (readCString(file_, fileSize_, at, out, end)) return true;
  return fail(Problem::stringUnterminated, at);
}

bool ModelFileReader::Loader::readLabels(uint32_t start) {
  for (uint32_t position = start;;) {
    const uint32_t pair = position;
    uint32_t addressOffset;
    uint32_t nameOffset;
    if (!readWord(position, addressOffset) || !readWord(position, nameOffset)) {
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
    if (!readString(start + nameOffset, name)) continue;
    r_.labelsByAddress[address] = name;
    r_.labelsByName[std::move(name)] = address;
  }
}

bool ModelFileReader::Loader::readStringList(uint32_t start, std::list<std::string>& into) {
  for (uint32_t position = start;;) {
    const uint32_t entry = position;
    uint32_t offset;
    if (!readWord(position, offset)) return fail(Problem::chunkListTruncated, entry);
    if (offset == kListEnd) return true;
    std::string text;
    if (readString(start + offset, text)) into.push_back(std::move(text));
  }
}

void ModelFileReader::Loader::readText(uint32_t start, std::string& into) {
  std::string text;
  if (readString(start, text)) into = std::move(text);
}

void ModelFileReader::Loader::readOther(uint32_t tag, uint32_t size, uint32_t start) {
  // size fits in the file (checked by the caller), so this allocation is bounded by it.
  std::shared_ptr<uint8_t[]> data(new uint8_t[size]);
  std::memcpy(data.get(), file_ + start, size);
  r_.otherChunks[tag] = OtherChunk{size, data.get()};
  r_.buffers.push_back(std::shared_ptr<void>(data, data.get()));
}

ModelFileReader::ModelFileReader(const char* path) {
  std::shared_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  if (!detail::readWholeFile(path, bytes, size)) {
    problem = Problem::cannotOpen;
    return;
  }
  Loader(*this, std::move(bytes), size).load();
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
      return "a node or chunk model does not start on a 4-byte boundary";
    case Problem::overlappingRecords:
      return "a pointer field overlaps another one, or a record is reached as two kinds";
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

}  // namespace tovik::previous
