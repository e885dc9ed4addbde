// Loads one model file: a tree of scene-graph records stored with file offsets in place of
// pointers, then tagged chunks (labels, strings, anything else). docs/model-files.md gives the
// format, the load and every damaged-file case in full.
//
// Contract:
//  - The constructor does the whole load; afterwards the reader is read-only. Every pointer of
//    the records reachable from the root is relocated in place (basic models and mesh-set arrays
//    into host-layout copies), and the records stay valid, and writable, for as long as the
//    reader lives; the plug-in never destroys it.
//  - A damaged file is refused only when loading it would read or write outside its blocks, or
//    rewrite a byte in two ways (formats/block_checker.hpp). Refused, the reader is empty as for
//    a wrong magic (format 0, root null, every container empty); a chunk list that breaks off
//    keeps what was read before it. problem() names the first fault (the list below) and
//    problemOffset() its file offset.
//  - A label names a byte of the data block, a host-layout copy, or nothing; a user that takes
//    it for a record of some size checks bytesFrom() first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/scene_records.hpp"

namespace tovik {

struct ReaderScratch;

class ModelFileReader {
 public:
  struct OtherChunk {
    uint32_t size;
    void* data;  // `size` bytes owned by `buffers`
  };

  enum class Problem {
    none,
    cannotOpen,           // the file cannot be opened or its size taken
    tooShort,             // fewer than 8 bytes
    badMagic,             // neither "QV1MDL" nor "QV2MDL"
    badVersion,           // byte 7 is not 3
    headerTruncated,      // fewer than the 16 header bytes
    chunkListBeforeData,  // chunk list offset below 16
    dataBlockPastEnd,     // chunk list offset past the end of the file
    rootOutside,          // the root offset does not name a node inside the data block
    pointerOutside,       // a pointer field (at problemOffset) names a byte outside the data block
    recordPastEnd,        // the record named by the field at problemOffset runs past the data block
    misalignedRecord,     // the node or chunk model named by the field at problemOffset is not
                          // 4-byte aligned
    overlappingRecords,   // the field at problemOffset would be rewritten in two ways, or names
                          // a record already reached as another kind
    chunkListTruncated,   // the file ends (or a read fails) inside the chunk list, before "END"
    chunkPastEnd,         // the chunk at problemOffset claims more bytes than the file holds
    labelOutside,         // the label pair at problemOffset names a byte outside the data block
    stringUnterminated,   // the string at problemOffset has no 0 byte before the end of the file
  };

  // `path`: full path, opened in binary mode through the platform layer and closed before the
  // constructor returns. `scratch` (may be null) is working memory shared with other reads
  // (formats/reader_scratch.hpp). Failed allocations are not caught.
  explicit ModelFileReader(const char* path, ReaderScratch* scratch = nullptr);

  ModelFileReader(const ModelFileReader&) = delete;
  ModelFileReader& operator=(const ModelFileReader&) = delete;

  // What the load left, read-only: the constructor is the only writer. The records that `root`
  // and the labels lead to stay writable (the plug-in and the host change nodes in place).
  int32_t format() const { return format_; }  // 0 nothing loaded, 1 basic models, 2 chunk models
  ObjectNode* root() const { return root_; }
  const std::string& author() const { return author_; }            // last "AUTH" chunk
  const std::string& tool() const { return tool_; }                // last "TOOL" chunk
  const std::string& description() const { return description_; }  // last "DESC" chunk
  // By tag; a later chunk of a tag replaces the entry (its block stays owned).
  const std::unordered_map<uint32_t, OtherChunk>& otherChunks() const { return otherChunks_; }
  const std::unordered_map<void*, std::string>& labelsByAddress() const { return labelsByAddress_; }
  // A later label of a name replaces the earlier address.
  const std::unordered_map<std::string, void*>& labelsByName() const { return labelsByName_; }
  // Owners of every block the reader allocated; never released while the reader lives.
  const std::vector<std::shared_ptr<void>>& buffers() const { return buffers_; }
  const std::list<std::string>& animations() const { return animations_; }  // "ANIM", in order
  const std::list<std::string>& morphs() const { return morphs_; }          // "MORF", in order

  // The first thing found wrong, at a file offset; Problem::none for a clean load.
  Problem problem() const { return problem_; }
  uint32_t problemOffset() const { return problemOffset_; }
  static const char* describe(Problem kind);

  // True when this reader relocated `model` as a ChunkModel (a format-2 model reached by the
  // tree). Then its 24 bytes lie inside the data block on a 4-byte boundary, and each of its
  // two chunk-list pointers is null or names a byte of the block or the block's end, at any
  // alignment (the list itself is not checked: measure it against bytesFrom()).
  bool isChunkModel(const void* model) const;
  // Bytes from `address` to the end of the data block; 0 when `address` is outside it.
  std::size_t bytesFrom(const void* address) const;
  const uint8_t* dataBlock() const { return block_; }
  std::size_t dataBlockSize() const { return blockSize_; }

 private:
  class Loader;

  int32_t format_ = 0;
  ObjectNode* root_ = nullptr;
  std::string author_;
  std::string tool_;
  std::string description_;
  std::unordered_map<uint32_t, OtherChunk> otherChunks_;
  std::unordered_map<void*, std::string> labelsByAddress_;
  std::unordered_map<std::string, void*> labelsByName_;
  std::vector<std::shared_ptr<void>> buffers_;
  std::list<std::string> animations_;
  std::list<std::string> morphs_;
  Problem problem_ = Problem::none;
  uint32_t problemOffset_ = 0;

  uint8_t* block_ = nullptr;
  std::size_t blockSize_ = 0;
  std::vector<const void*> chunkModels_;  // sorted once loaded
};

}  // namespace tovik
