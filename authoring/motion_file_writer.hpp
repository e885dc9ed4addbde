// Builds motion files (".qvanim") from an in-memory description, for tests, tools and the
// sample character, and reports where each part was put (file offsets; a reader's address is
// data block + offset - 20).
//
// Layout: the 20-byte header, the Motion record at offset 20, the channel table (one entry of
// 8 * n bytes per entry, n = channelCount bits 0-3), the keyframe arrays in entry and channel
// order, the blobs that pointer keyframes point at, then the label string. Nothing is validated
// beyond indices and channel slots (std::out_of_range / std::invalid_argument).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/model_file_writer.hpp"

namespace tovik::authoring {

// The reference host's keyframes: position and scale {frame; float x, y, z}, rotation
// {frame; binary angles x, y, z}; 16 bytes each.
struct VectorKey {
  uint32_t frame;
  float x, y, z;
};
struct AngleKey {
  uint32_t frame;
  int32_t x, y, z;
};
// A keyframe of a pointer channel; `data` indexes MotionFile::blobs (kNone writes 0).
struct PointerKey {
  uint32_t hostWord = 0;
  int data = kNone;
};

// One channel of one channel-table entry. When `present` is false the keyframe pointer is 0
// (and `count` is still written).
struct Channel {
  bool present = false;
  std::vector<uint8_t> keyframes{};       // raw keyframe bytes
  std::vector<PointerKey> pointerKeys{};  // 8-byte keyframes written after `keyframes`
  int32_t count = 0;
};

Channel vectorKeys(const std::vector<VectorKey>& keys);  // position or scale
Channel angleKeys(const std::vector<AngleKey>& keys);    // rotation
Channel pointerKeys(const std::vector<PointerKey>& keys);
Channel rawKeys(std::vector<uint8_t> bytes, int32_t count);

// Channels of one entry, in channel order; missing trailing channels are written as null.
struct MotionEntry {
  std::vector<Channel> channels{};
};

struct MotionFile {
  uint8_t version = 1;
  uint8_t byte6 = 0;
  uint32_t frameCount = 0;      // host-defined; the reference host's frame count
  uint16_t typeFlags = 0x0007;  // position, rotation, scale
  uint16_t channelCount = 3;
  bool channelTable = true;  // false writes channelTable 0 and no entries
  std::vector<MotionEntry> entries{};
  std::optional<int32_t> partCount{};  // header part count; default: entries.size()
  std::vector<Blob> blobs{};
  std::string label{};
  bool labelTerminated = true;  // false ends the file without the label's 0 byte
};

struct WrittenMotionFile {
  std::vector<uint8_t> bytes{};
  uint32_t motion = 0;                             // offset of the Motion record
  uint32_t channelTable = 0;                       // offset of the channel table (0 when absent)
  std::vector<std::vector<uint32_t>> keyframes{};  // [entry][channel]: array offset, 0 when null
  std::vector<uint32_t> blobs{};
  uint32_t label = 0;  // the header's label offset (end of the data block)
};

WrittenMotionFile writeMotionFile(const MotionFile& file);

}  // namespace tovik::authoring
