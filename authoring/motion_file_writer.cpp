/*
 * Turns a motion description into file bytes in two passes. The first walks the entries, channels
 * and blobs and gives each part an offset; the second writes the parts in that same order. Nothing
 * compares the two, so a size or order changed in one must change in the other, or stored offsets
 * point at wrong bytes.
 */
#include "authoring/motion_file_writer.hpp"

#include <stdexcept>

#include "authoring/byte_writer.hpp"

namespace tovik::authoring {
namespace {

using detail::ByteWriter;
using detail::paddedToWord;

// 6 signature bytes, 2 single bytes and three 32-bit words: 6 + 2 + 12.
constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kMotionSize = 12;
constexpr uint32_t kPointerKeySize = 8;

uint32_t keyframeBytes(const Channel& channel) {
  return paddedToWord(channel.keyframes.size()) +
         static_cast<uint32_t>(channel.pointerKeys.size()) * kPointerKeySize;
}

}  // namespace

Channel vectorKeys(const std::vector<VectorKey>& keys) {
  ByteWriter w;
  for (const VectorKey& key : keys) {
    w.u32(key.frame);
    w.f32(key.x);
    w.f32(key.y);
    w.f32(key.z);
  }
  return rawKeys(w.take(), static_cast<int32_t>(keys.size()));
}

Channel angleKeys(const std::vector<AngleKey>& keys) {
  ByteWriter w;
  for (const AngleKey& key : keys) {
    w.u32(key.frame);
    w.i32(key.x);
    w.i32(key.y);
    w.i32(key.z);
  }
  return rawKeys(w.take(), static_cast<int32_t>(keys.size()));
}

// Blob indices stay unresolved here, because blob offsets exist only once writeMotionFile() has
// placed everything.
Channel pointerKeys(const std::vector<PointerKey>& keys) {
  Channel channel;
  channel.present = true;
  channel.pointerKeys = keys;
  channel.count = static_cast<int32_t>(keys.size());
  return channel;
}

// `count` is stored as given and not compared with the size of `bytes`.
Channel rawKeys(std::vector<uint8_t> bytes, int32_t count) {
  Channel channel;
  channel.present = true;
  channel.keyframes = std::move(bytes);
  channel.count = count;
  return channel;
}

WrittenMotionFile writeMotionFile(const MotionFile& file) {
  WrittenMotionFile out;
  // Only the low four bits count, so 0x0012 gives 2 slots; the full value still goes into the
  // file.
  const uint32_t slots = file.channelCount & 0x000Fu;
  const std::vector<MotionEntry> noEntries;
  // Without a table the entries are dropped, so the default part count becomes 0 too.
  const std::vector<MotionEntry>& entries = file.channelTable ? file.entries : noEntries;
  for (const MotionEntry& entry : entries) {
    if (entry.channels.size() > slots) {
      throw std::invalid_argument("motion entry has more channels than channelCount gives");
    }
  }

  // Place everything first, so that every reference can be written as an offset.
  out.motion = kHeaderSize;
  uint32_t at = kHeaderSize + kMotionSize;
  if (file.channelTable) {
    out.channelTable = at;
    // Each slot takes a 4-byte offset and a 4-byte count: 2 entries of 3 slots take 48 bytes, so
    // keyframes start at 32 + 48 = 80.
    at += static_cast<uint32_t>(entries.size()) * 8 * slots;
  }
  for (const MotionEntry& entry : entries) {
    std::vector<uint32_t>& offsets = out.keyframes.emplace_back(slots, 0);
    for (std::size_t i = 0; i < entry.channels.size(); ++i) {
      const Channel& channel = entry.channels[i];
      if (!channel.present) continue;
      offsets[i] = at;
      at += keyframeBytes(channel);
    }
  }
  for (const Blob& blob : file.blobs) {
    out.blobs.push_back(at);
    at += paddedToWord(blob.size());
  }
  out.label = at;

  ByteWriter w;
  w.raw("QVANIM", 6);
  w.u8(file.byte6);
  w.u8(file.version);
  w.u32(out.motion);
  w.u32(out.label);
  w.i32(file.partCount.value_or(static_cast<int32_t>(entries.size())));

  w.u32(out.channelTable);
  w.u32(file.frameCount);
  w.u16(file.typeFlags);
  w.u16(file.channelCount);

  for (std::size_t e = 0; e < entries.size(); ++e) {
    const auto& channels = entries[e].channels;
    // An entry holds all its offsets first, then all its counts, not pairs.
    for (uint32_t i = 0; i < slots; ++i) w.u32(out.keyframes[e][i]);
    for (uint32_t i = 0; i < slots; ++i) w.i32(i < channels.size() ? channels[i].count : 0);
  }
  for (const MotionEntry& entry : entries) {
    for (const Channel& channel : entry.channels) {
      if (!channel.present) continue;
      w.raw(channel.keyframes);
      w.padToWord();
      for (const PointerKey& key : channel.pointerKeys) {
        w.u32(key.hostWord);
        // Any other index without a blob makes at() throw std::out_of_range.
        w.u32(key.data == kNone ? 0 : out.blobs.at(static_cast<std::size_t>(key.data)));
      }
    }
  }
  for (const Blob& blob : file.blobs) {
    w.raw(blob);
    w.padToWord();
  }
  w.raw(file.label.data(), file.label.size());
  if (file.labelTerminated) w.u8(0);
  out.bytes = w.take();
  return out;
}

}  // namespace tovik::authoring
