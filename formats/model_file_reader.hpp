// Loads one model file: a tree of scene-graph records stored with file offsets in place of
// pointers, followed by tagged metadata chunks (labels, strings, anything else).
//
// File layout (little-endian): bytes 0-5 "QV1MDL" (format 1, basic models) or "QV2MDL"
// (format 2, chunk models), byte 6 not examined, byte 7 version 3, then the root offset and the
// chunk list offset (32 bits each). The data block is the bytes from 16 up to the chunk list
// offset; every pointer field in it holds 0 or a file offset. The chunk list is a run of
// (tag, size, data) chunks ended by the tag "END\0".
//
// The constructor does the whole load: it reads the file with one read into one allocation,
// whose bytes from offset 16 up to the chunk list are the data block, relocates there in place
// every pointer field of the records reachable from the root (offset p becomes the address of
// file byte p: data block + p - 16), turns each basic model and mesh-set array reached into its
// host-layout copy, and reads the chunk list from the same bytes. Offsets, counts and strings
// are always taken from the file's bytes as read: the block's pointers are rewritten only once
// the walk and the chunk list are done. The reader owns every block it allocated; the records
// stay valid for as long as the reader lives, and the plug-in never destroys it.
//
// Damaged files. One rule, shared with the motion reader (formats/block_checker.hpp): a file is
// refused only when loading it would read or write outside its blocks, or rewrite a byte in two
// ways; nothing is asked that only the host's later use of the data would need. `problem` and
// `problemOffset` (a file offset) tell the first thing found wrong. Two outcomes:
//  - Rejected: the reader stays empty exactly as for a wrong magic (format 0, root null, every
//    container and buffer empty). This happens when the file cannot be opened or read, holds
//    fewer than 16 header bytes, has a wrong magic or version, a chunk list offset below 16 or
//    past the end of the file, or a tree that cannot be relocated safely:
//     * a record the reader reads does not lie whole inside the data block: the root or any
//       node (52 bytes; root offset 0 names the header, so it is outside), a chunk model (24),
//       a basic model (40), a mesh-set array (24 x meshSetCount; one of 0 sets may stand at
//       the block's end);
//     * a node or chunk model does not start on a 4-byte boundary. These two stay aligned
//       because the plug-in and the host read their fields in place through typed pointers
//       (a misaligned typed read is undefined behaviour, and the sanitizers report it). Basic
//       models and mesh-set arrays are only copied byte for byte, so they may start anywhere;
//     * a pointer that the reader only relocates and never follows (both chunk lists of a
//       chunk model, the host arrays of basic models and mesh sets) names neither a byte of
//       the data block nor its very end. Nothing is asked of what lies there: its alignment,
//       its size and its layout are the host's (the jiggle, which reads vertex lists, checks
//       every byte it reads against bytesFrom());
//     * a pointer field that only partly overlaps another one rewritten before. A word that
//       two records both hold as the same pointer field (nodes sharing bytes) is relocated
//       once; its second reach leaves it as it is;
//     * one address reached as two kinds of record (a node and a model, a model and a mesh-set
//       array): the reader's bookkeeping and the labels name a record by its address.
//    A mesh-set array is converted once, after the walk, with the largest count that any model
//    naming it gives (each model keeps its own count), so models that share one array with
//    different counts load whichever is reached first. Mesh-set arrays at different addresses
//    that share bytes (one starting inside the other) each get their own copy, and nothing in
//    the data block is rewritten for them. An array of 0 sets is no record: a model naming it
//    shares the copy that another model's count made at that address, or else gets an empty
//    array of its own, which no label is redirected to.
//  - Loaded, as far as the chunk list could be read. Reading the chunk list stops, keeping
//    everything read before, when the end of the file comes before "END" (while reading a tag,
//    a size, a label pair, a string offset), or a chunk's size runs past the end of the file
//    (that chunk is not handled). One item is skipped, and reading goes on, when a label's
//    address offset lies outside the data block (so a label always names a byte of the data
//    block, a host-layout copy, or nothing), or a string (a label name, an "ANIM"/"MORF" entry,
//    a "TOOL"/"AUTH"/"DESC" text) does not end with a 0 byte before the end of the file, a
//    string offset beyond the end included. String offsets count from the chunk's first data
//    byte and wrap at 32 bits, so they can name any byte of the file, before the chunk too.
// A label names a byte of the data block (or a host-layout copy of 44 bytes or a whole
// mesh-set array, never a block of length 0); a user that takes it for a record of some size
// checks bytesFrom() first.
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

  int32_t format = 0;  // 0 nothing loaded, 1 basic-model file, 2 chunk-model file
  ObjectNode* root = nullptr;
  std::string author;                                    // last "AUTH" chunk
  std::string tool;                                      // last "TOOL" chunk
  std::string description;                               // last "DESC" chunk
  std::unordered_map<uint32_t, OtherChunk> otherChunks;  // by tag; a later chunk replaces
  std::unordered_map<void*, std::string> labelsByAddress;
  std::unordered_map<std::string, void*> labelsByName;  // a later label of a name replaces
  std::vector<std::shared_ptr<void>> buffers;           // owns every block allocated
  std::list<std::string> animations;                    // "ANIM" strings in file order
  std::list<std::string> morphs;                        // "MORF" strings in file order

  Problem problem = Problem::none;
  uint32_t problemOffset = 0;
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

  uint8_t* block_ = nullptr;
  std::size_t blockSize_ = 0;
  std::vector<const void*> chunkModels_;  // sorted once loaded
};

}  // namespace tovik
