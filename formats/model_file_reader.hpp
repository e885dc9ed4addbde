// Loads one model file: a tree of scene-graph records stored with file offsets in place of
// pointers, followed by tagged metadata chunks (labels, strings, anything else).
//
// File layout (little-endian): bytes 0-5 "QV1MDL" (format 1, basic models) or "QV2MDL"
// (format 2, chunk models), byte 6 not examined, byte 7 version 3, then the root offset and the
// chunk list offset (32 bits each). The data block is the bytes from 16 up to the chunk list
// offset; every pointer field in it holds 0 or a file offset. The chunk list is a run of
// (tag, size, data) chunks ended by the tag "END\0".
//
// The constructor does the whole load: it reads the data block with one read into one
// allocation, relocates in place every pointer field of the records reachable from the root
// (offset p becomes the address of file byte p: data block + p - 16), turns each basic model
// and mesh-set array reached into its host-layout copy, and reads the chunk list. The reader
// owns every block it allocated; the records stay valid for as long as the reader lives, and
// the plug-in never destroys it.
//
// Damaged files. The file may be damaged; no input makes the reader read or write outside the
// file's bytes and its own blocks, or allocate more than the file can account for. `problem`
// and `problemOffset` (a file offset) tell the first thing found wrong. Two outcomes:
//  - Rejected: the reader stays empty exactly as for a wrong magic (format 0, root null, every
//    container and buffer empty). This happens when the file cannot be opened or sized, holds
//    fewer than 16 header bytes, has a wrong magic or version, a chunk list offset below 16 or
//    past the end of the file, or a tree that cannot be relocated safely:
//     * the root, or any pointer field of a walked record, holds an offset outside the data
//       block (offset 0 for the root is outside: it names the header);
//     * a record that the reader walks (node 52 bytes, chunk model 24, basic model 40,
//       mesh-set array 24 x count) does not fit in the data block from its offset, or does not
//       start on a 4-byte boundary; a vertex or second chunk list must also start on a 4-byte
//       boundary (chunks are made of 32-bit words) with at least its 4-byte end word inside
//       the block, and any other pointer must name a byte of the data block;
//     * two walked records overlap, or one record is reached both as a node and as a model
//       (its fields would be relocated twice or not at all). A tree that leads back to a node
//       already walked, the root included, is fine: the node is walked once.
//  - Loaded, as far as the chunk list could be read. Reading the chunk list stops, keeping
//    everything read before, when the end of the file comes before "END" or a read fails (a
//    tag, a size, a label pair, a string offset), or a chunk's size runs past the end of the
//    file (that chunk is not handled). One item is skipped, and reading goes on, when a label's
//    address offset lies outside the data block (so a label always names a byte of the data
//    block, a host-layout copy, or nothing), or a string (a label name, an "ANIM"/"MORF" entry,
//    a "TOOL"/"AUTH"/"DESC" text) does not end with a 0 byte before the end of the file, a
//    string offset beyond the end included. String offsets count from the chunk's first data
//    byte and wrap at 32 bits, so they can name any byte of the file, before the chunk too.
// A label names a byte of the data block (or a host-layout copy); a user that takes it for a
// record of some size checks bytesFrom() first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/scene_records.hpp"

namespace tovik {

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
    misalignedRecord,     // the record named by the field at problemOffset is not 4-byte aligned
    overlappingRecords,   // the record named by the field at problemOffset overlaps another one
    chunkListTruncated,   // the file ends (or a read fails) inside the chunk list, before "END"
    chunkPastEnd,         // the chunk at problemOffset claims more bytes than the file holds
    labelOutside,         // the label pair at problemOffset names a byte outside the data block
    stringUnterminated,   // the string at problemOffset has no 0 byte before the end of the file
  };

  // `path`: full path, opened in binary mode through the platform layer and closed before the
  // constructor returns. Failed allocations are not caught.
  explicit ModelFileReader(const char* path);

  ModelFileReader(const ModelFileReader&) = delete;
  ModelFileReader& operator=(const ModelFileReader&) = delete;

  int32_t format = 0;  // 0 nothing loaded, 1 basic-model file, 2 chunk-model file
  ObjectNode* root = nullptr;
  std::string author;                                    // last "AUTH" chunk
  std::string tool;                                      // last "TOOL" chunk
  std::string description;                               // last "DESC" chunk
  std::unordered_map<uint32_t, OtherChunk> otherChunks;  // by tag; a later chunk replaces
  std::unordered_map<void*, std::string> labelsByAddress;
  std::unordered_map<std::string, void*> labelsByName;  // a later label of a name replaces
  std::vector<std::shared_ptr<void>> buffers;           // owns every block allocated
  std::unordered_set<void*> visited;                    // walk bookkeeping; empty after loading
  std::unordered_map<void*, void*> converted;           // format 1 bookkeeping; empty after loading
  std::list<std::string> animations;                    // "ANIM" strings in file order
  std::list<std::string> morphs;                        // "MORF" strings in file order

  Problem problem = Problem::none;
  uint32_t problemOffset = 0;
  static const char* describe(Problem kind);

  // True when this reader relocated `model` as a ChunkModel (a format-2 model reached by the
  // tree). Then its 24 bytes lie inside the data block, and each of its two chunk-list pointers
  // is null or names a 4-byte aligned address with at least 4 bytes of the block from it (the
  // list itself is not checked: measure it against bytesFrom()).
  bool isChunkModel(const void* model) const;
  // Bytes from `address` to the end of the data block; 0 when `address` is outside it.
  std::size_t bytesFrom(const void* address) const;
  const uint8_t* dataBlock() const { return block_; }
  std::size_t dataBlockSize() const { return blockSize_; }

 private:
  class Loader;

  uint8_t* block_ = nullptr;
  std::size_t blockSize_ = 0;
  std::unordered_set<const void*> chunkModels_;
};

}  // namespace tovik
