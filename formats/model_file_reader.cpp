#include "formats/model_file_reader.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "formats/block_checker.hpp"
#include "formats/c_string.hpp"
#include "platform/file_system.hpp"
#include "formats/reader_scratch.hpp"

namespace tovik {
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
// the chunk list are done. Model copies are written at once and mesh-set arrays once the walk is
// done (both are blocks of their own). Its bookkeeping lives in the start-up's scratch.
class ModelFileReader::Loader {
 public:
  Loader(ModelFileReader& reader, std::shared_ptr<uint8_t[]> file, uint32_t fileSize,
         ReaderScratch& scratch)
      : r_(reader),
        owner_(std::move(file)),
        file_(owner_.get()),
        fileSize_(fileSize),
        s_(scratch),
        records_(scratch.records) {
    records_.clear();
    s_.emptyArrays.clear();
    s_.copies.clear();
    s_.meshSetArrays.clear();
    s_.modelMeshSets.clear();
    s_.walkStack.clear();
    s_.pending.clear();
    s_.chunkModels.clear();
  }

  void load();

 private:
  using Problem = ModelFileReader::Problem;

  // Records the first problem found; returns false so that a caller can `return fail(...)`.
  bool fail(Problem found, uint32_t offset) {
    if (r_.problem_ == Problem::none) {
      r_.problem_ = found;
      r_.problemOffset_ = offset;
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
    return r_.format_ == 1 ? fixBasicModelOf(node) : fixChunkModel(node);
  }
  bool fixChunkModel(uint32_t node);
  bool fixBasicModelOf(uint32_t node);
  bool fixBasicModel(NJS_MODEL_OKRX* copy, uint32_t fileOffset);
  bool convertMeshSets(NJS_MODEL_OKRX* copy, uint32_t setsField);
  bool relocateInCopy(uint8_t* field, uint32_t fieldOffset);
  bool followNode(uint32_t node, uint32_t field);
  bool checkMeshSetPointers(uint32_t sets, uint32_t from, uint32_t to);
  void convertMeshSetArrays();
  // The host-layout copy made for the record at `fileOffset`, or null.
  void* copyOf(uint32_t fileOffset);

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
  // One address is one record: what each reached offset holds, as a kind and an index.
  enum Kind : uint32_t { kNodeRecord, kChunkModelRecord, kBasicModelRecord, kMeshSetRecord };
  static uint32_t record(Kind kind, std::size_t index) {
    return static_cast<uint32_t>(index) << 2 | kind;
  }
  static Kind kindOf(uint32_t record) { return static_cast<Kind>(record & 3); }
  static uint32_t indexOf(uint32_t record) { return record >> 2; }

  ReaderScratch& s_;
  detail::OffsetTable& records_;
  std::optional<detail::BlockChecker> checker_;
};

bool ModelFileReader::Loader::check(Fault fault, uint32_t fieldOffset, Problem outside) {
  return fault == Fault::none || fail(detail::problemFor(fault, outside), fieldOffset);
}

void ModelFileReader::Loader::reject(Problem found, uint32_t offset) {
  fail(found, offset);
  r_.format_ = 0;
  r_.root_ = nullptr;
  r_.author_.clear();
  r_.tool_.clear();
  r_.description_.clear();
  r_.otherChunks_.clear();
  r_.labelsByAddress_.clear();
  r_.labelsByName_.clear();
  r_.buffers_.clear();
  r_.animations_.clear();
  r_.morphs_.clear();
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
  r_.format_ = head == kBasicMagicHead ? 1 : 2;

  const uint32_t rootOffset = detail::loadWord(file_ + 8);
  const uint32_t chunkListOffset = detail::loadWord(file_ + 12);
  if (chunkListOffset < kHeaderSize) return reject(Problem::chunkListBeforeData, 12);
  if (chunkListOffset > fileSize_) return reject(Problem::dataBlockPastEnd, 12);

  // The data block stays where it was read: the bytes from the header's end, owned with the
  // rest of the file.
  const uint32_t blockSize = chunkListOffset - kHeaderSize;
  r_.block_ = owner_.get() + kHeaderSize;
  r_.blockSize_ = blockSize;
  r_.buffers_.push_back(std::shared_ptr<void>(owner_, r_.block_));
  checker_.emplace(owner_.get(), kHeaderSize, blockSize, s_);

  if (!check(checker_->checkRecord(rootOffset, kNodeSize, true), 8, Problem::rootOutside)) {
    return reject(r_.problem_, r_.problemOffset_);
  }
  r_.root_ = reinterpret_cast<ObjectNode*>(at(rootOffset));
  if (!walk(rootOffset)) return reject(r_.problem_, r_.problemOffset_);
  convertMeshSetArrays();
  if (uint32_t clash; !checker_->settle(clash)) return reject(Problem::overlappingRecords, clash);

  // Strings may lie anywhere in the file, the data block included: they are read before the
  // block's pointers are rewritten.
  readChunkList();
  checker_->apply();
  // Kept at its exact size: gathered in the scratch during the walk.
  std::sort(s_.chunkModels.begin(), s_.chunkModels.end());
  r_.chunkModels_.assign(s_.chunkModels.begin(), s_.chunkModels.end());
}

bool ModelFileReader::Loader::walk(uint32_t rootOffset) {
  // Depth first, the whole child subtree before the sibling chain, without recursion (a
  // damaged file may hold a chain as long as the file allows).
  std::vector<detail::WalkFrame>& stack = s_.walkStack;
  stack.push_back({rootOffset, false});
  records_.insert(rootOffset, record(kNodeRecord, 0));
  if (!fixModel(rootOffset)) return false;
  std::vector<uint32_t>& pending = s_.pending;
  while (!stack.empty()) {
    detail::WalkFrame& frame = stack.back();
    const uint32_t at = frame.node;
    const bool childDone = frame.childDone;
    frame.childDone = true;
    if (!childDone) {
      if (!followNode(at, kChildField)) return false;
    } else {
      stack.pop_back();
      if (!followNode(at, kSiblingField)) return false;
    }
    for (uint32_t next : pending) {
      if (!fixModel(next)) return false;
      stack.push_back({next, false});
    }
    pending.clear();
  }
  return true;
}

// Relocates the child or sibling field of `at`; a node not walked before goes to the pending
// list. One address is one record: a node at the address of a model or mesh-set array is
// refused, as the bookkeeping (and a label there) could tell only one of them.
bool ModelFileReader::Loader::followNode(uint32_t at, uint32_t field) {
  const uint32_t fieldOffset = at + field;
  uint32_t next;
  if (!check(checker_->relocate(fieldOffset, kNodeSize, true, next), fieldOffset)) return false;
  if (next == 0) return true;
  const auto [found, added] = records_.insert(next, record(kNodeRecord, 0));
  if (!added)
    return kindOf(*found) == kNodeRecord || fail(Problem::overlappingRecords, fieldOffset);
  s_.pending.push_back(next);
  return true;
}

bool ModelFileReader::Loader::fixChunkModel(uint32_t node) {
  const uint32_t fieldOffset = node + kModelField;
  uint32_t model;
  if (!check(checker_->relocate(fieldOffset, kChunkModelSize, true, model), fieldOffset)) {
    return false;
  }
  if (model == 0) return true;
  const auto [found, added] = records_.insert(model, record(kChunkModelRecord, 0));
  if (!added)
    return kindOf(*found) == kChunkModelRecord || fail(Problem::overlappingRecords, fieldOffset);
  s_.chunkModels.push_back(at(model));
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
  const auto [found, added] = records_.insert(model, record(kBasicModelRecord, s_.copies.size()));
  if (!added) {
    if (kindOf(*found) != kBasicModelRecord) return fail(Problem::overlappingRecords, fieldOffset);
    checker_->rewrite(fieldOffset, s_.copies[indexOf(*found)]);
    return true;
  }
  std::shared_ptr<NJS_MODEL_OKRX> copy(new NJS_MODEL_OKRX());
  s_.copies.push_back(copy.get());
  std::memcpy(static_cast<void*>(copy.get()), checker_->fileBytes(model), kBasicModelSize);
  copy->hostTail = 0;
  r_.buffers_.push_back(copy);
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

// Checks the array a converted model names; the copy is made after the walk.
bool ModelFileReader::Loader::convertMeshSets(NJS_MODEL_OKRX* copy, uint32_t setsField) {
  const uint32_t sets = detail::loadWord(reinterpret_cast<const uint8_t*>(copy) + kMeshSetsField);
  if (sets == 0) return true;
  const uint32_t count = copy->meshSetCount;  // at most 0xFFFF, so the product fits
  // Copied byte for byte, so the array may start anywhere.
  if (!check(checker_->checkRecord(sets, count * kMeshSetSize, false), setsField)) return false;
  s_.modelMeshSets.push_back({copy, sets});
  // An array of 0 sets is no record: nothing to check, and not a record that a label could name.
  if (count == 0) return true;
  const auto [found, added] =
      records_.insert(sets, record(kMeshSetRecord, s_.meshSetArrays.size()));
  if (!added && kindOf(*found) != kMeshSetRecord)
    return fail(Problem::overlappingRecords, setsField);
  if (added) s_.meshSetArrays.push_back({sets, 0, nullptr});
  detail::MeshSetArray& array = s_.meshSetArrays[indexOf(*found)];
  // Only the sets no model reached before are new to check.
  if (count <= array.count) return true;
  const uint32_t checked = array.count;
  array.count = count;
  return checkMeshSetPointers(sets, checked, count);
}

bool ModelFileReader::Loader::checkMeshSetPointers(uint32_t sets, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; ++i) {
    for (uint32_t p = 0; p < kMeshSetPointers; ++p) {
      const uint32_t field = sets + i * kMeshSetSize + kMeshSetPointerField + 4 * p;
      const uint32_t target = checker_->word(field);
      if (target != 0 && !check(checker_->checkRecord(target, 0, false), field)) return false;
    }
  }
  return true;
}

// Every array with the largest count reached, its pointers checked during the walk; every
// model then names its array's one copy, or an empty array of its own where no model gave the
// address a count above 0.
void ModelFileReader::Loader::convertMeshSetArrays() {
  for (detail::MeshSetArray& array : s_.meshSetArrays) {
    std::shared_ptr<NJS_MESHSET_OKRX[]> copy(new NJS_MESHSET_OKRX[array.count]());
    for (uint32_t i = 0; i < array.count; ++i) {
      const uint32_t at = array.offset + i * kMeshSetSize;
      std::memcpy(static_cast<void*>(&copy[i]), checker_->fileBytes(at), kMeshSetSize);
      copy[i].hostTail = 0;
      for (uint32_t p = 0; p < kMeshSetPointers; ++p) {
        const uint32_t target = checker_->word(at + kMeshSetPointerField + 4 * p);
        if (target != 0) copy[i].hostData[p] = this->at(target);
      }
    }
    array.copy = copy.get();
    r_.buffers_.push_back(std::shared_ptr<void>(copy, copy.get()));
  }
  for (const detail::ModelMeshSets& named : s_.modelMeshSets) {
    if (const uint32_t* found = records_.find(named.offset);
        found && kindOf(*found) == kMeshSetRecord) {
      named.model->meshSets = s_.meshSetArrays[indexOf(*found)].copy;
      continue;
    }
    const auto [empty, added] = s_.emptyArrays.insert(named.offset, s_.copies.size());
    if (added) {
      std::shared_ptr<NJS_MESHSET_OKRX[]> array(new NJS_MESHSET_OKRX[0]);
      s_.copies.push_back(array.get());
      r_.buffers_.push_back(std::shared_ptr<void>(array, array.get()));
    }
    named.model->meshSets = static_cast<NJS_MESHSET_OKRX*>(s_.copies[*empty]);
  }
}

void* ModelFileReader::Loader::copyOf(uint32_t fileOffset) {
  const uint32_t* found = records_.find(fileOffset);
  if (found == nullptr) return nullptr;
  if (kindOf(*found) == kBasicModelRecord) return s_.copies[indexOf(*found)];
  if (kindOf(*found) == kMeshSetRecord) return s_.meshSetArrays[indexOf(*found)].copy;
  return nullptr;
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
        readOn = readStringList(start, r_.animations_);
        break;
      case kTagMorphs:
        readOn = readStringList(start, r_.morphs_);
        break;
      case kTagTool:
        readText(start, r_.tool_);
        break;
      case kTagAuthor:
        readText(start, r_.author_);
        break;
      case kTagDescription:
        readText(start, r_.description_);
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
  // Room for the pairs up to the end marker (a bounded number, whatever a damaged file claims),
  // so that both maps are sized once.
  constexpr std::size_t kMostReserved = 4096;
  std::size_t pairs = 0;
  for (uint32_t at = start; pairs < kMostReserved && fileSize_ - at >= 8; at += 8, ++pairs) {
    if (detail::loadWord(file_ + at) == kListEnd && detail::loadWord(file_ + at + 4) == kListEnd) {
      break;
    }
  }
  r_.labelsByAddress_.reserve(r_.labelsByAddress_.size() + pairs);
  r_.labelsByName_.reserve(r_.labelsByName_.size() + pairs);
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
    void* address = copyOf(addressOffset);
    if (address == nullptr) address = at(addressOffset);
    std::string name;
    if (!readString(start + nameOffset, name)) continue;
    r_.labelsByAddress_[address] = name;
    r_.labelsByName_[std::move(name)] = address;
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
  r_.otherChunks_[tag] = OtherChunk{size, data.get()};
  r_.buffers_.push_back(std::shared_ptr<void>(data, data.get()));
}

ModelFileReader::ModelFileReader(const char* path, ReaderScratch* scratch) {
  std::shared_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  if (!platform::readWholeFile(path, bytes, size)) {
    problem_ = Problem::cannotOpen;
    return;
  }
  ReaderScratch own;
  Loader(*this, std::move(bytes), size, scratch != nullptr ? *scratch : own).load();
}

bool ModelFileReader::isChunkModel(const void* model) const {
  return std::binary_search(chunkModels_.begin(), chunkModels_.end(), model);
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

}  // namespace tovik
