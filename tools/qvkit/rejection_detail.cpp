/*
 * Turns a reader's problem code into a short phrase that quotes the header value behind it. The
 * two public functions translate their reader's own enum into the shared HeaderCheck through
 * checkOf, then pass it to headerDetail with the layout of their kind of file. headerDetail opens
 * the file again by path, because the problem code carries no value. An empty result means there
 * is nothing to quote, and the caller then has just the reader's own description to show.
 */
#include "tools/qvkit/rejection_detail.hpp"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/file_system.hpp"
#include "tools/qvkit/report_values.hpp"

namespace qvkit {
namespace {

struct Header {
  std::vector<uint8_t> bytes;  // up to the first 20 bytes
  // Stays -1 when the file cannot be opened or the seek to its end fails; ftell's own failure
  // value is -1 too.
  long size = -1;              // the file's size, -1 when unknown
};

// Opened as the plug-in opens it, through the platform layer.
Header readHeader(const std::string& path) {
  Header header;
  FILE* stream = tovik::platform::openFile(path, "rb");
  if (stream == nullptr) return header;
  uint8_t bytes[20];
  // The end of the range comes from fread's count, so a short file gives a shorter vector and the
  // unset tail of the buffer is not copied.
  header.bytes.assign(bytes, bytes + std::fread(bytes, 1, sizeof bytes, stream));
  if (std::fseek(stream, 0, SEEK_END) == 0) header.size = std::ftell(stream);
  std::fclose(stream);
  return header;
}

// Little-endian, whatever the host: bytes 10 02 00 00 give 528. Fewer than four bytes at `at` give
// 0.
uint32_t word(const Header& header, std::size_t at) {
  if (header.bytes.size() < at + 4) return 0;
  return static_cast<uint32_t>(header.bytes[at]) |
         static_cast<uint32_t>(header.bytes[at + 1]) << 8 |
         static_cast<uint32_t>(header.bytes[at + 2]) << 16 |
         static_cast<uint32_t>(header.bytes[at + 3]) << 24;
}

std::string magicText(const Header& header) {
  std::string text;
  for (std::size_t i = 0; i < 6 && i < header.bytes.size(); ++i) {
    text += static_cast<char>(header.bytes[i]);
  }
  return qvkit::quoted(text);
}

std::string sizeText(const Header& header) {
  return header.size < 0 ? std::string("an unknown number of") : std::to_string(header.size);
}

std::string bytesWord(long size) { return size == 1 ? " byte" : " bytes"; }

// The header checks that both readers make, each quoted with the value it looked at.
enum class HeaderCheck { other, length, magic, version, offsetTooSmall, offsetPastEnd };

// One kind of file's header: its size, magics, version, and the offset at byte 12 that ends its
// data block.
struct HeaderLayout {
  int size;
  const char* magics;
  int version;
  const char* offsetName;
};

std::string headerDetail(const std::string& path, HeaderCheck check, const HeaderLayout& layout) {
  if (check == HeaderCheck::other) return "";
  const Header header = readHeader(path);
  // An empty file passes this test, since its size is 0 and not -1, and is told as "the file holds
  // 0 bytes, the header needs 16".
  if (header.bytes.empty() && header.size < 0) return "";
  std::string offset = layout.offsetName;
  offset += ' ';
  offset += std::to_string(word(header, 12));
  switch (check) {
    case HeaderCheck::length:
      return "the file holds " + sizeText(header) + bytesWord(header.size) + ", the header needs " +
             std::to_string(layout.size);
    case HeaderCheck::magic:
      return "magic " + magicText(header) + ", expected " + layout.magics;
    case HeaderCheck::version:
      if (header.bytes.size() <= 7) return "";
      return "version byte " + std::to_string(header.bytes[7]) + ", expected " +
             std::to_string(layout.version);
    case HeaderCheck::offsetTooSmall:
      return offset + ", expected " + std::to_string(layout.size) + " or more";
    case HeaderCheck::offsetPastEnd:
      return offset + ", but the file holds " + sizeText(header) + bytesWord(header.size);
    case HeaderCheck::other:
      break;
  }
  return "";
}

// The check behind a reader's problem; `offsetTooSmall` is the reader's name for an offset at
// byte 12 that points into the header.
template <typename Problem>
HeaderCheck checkOf(Problem problem, Problem offsetTooSmall) {
  // The template compiles for both readers because their enums share these names. The one name
  // that differs, chunkListBeforeData or labelBeforeData, comes in as an argument.
  if (problem == Problem::tooShort || problem == Problem::headerTruncated) {
    return HeaderCheck::length;
  }
  if (problem == Problem::badMagic) return HeaderCheck::magic;
  if (problem == Problem::badVersion) return HeaderCheck::version;
  if (problem == offsetTooSmall) return HeaderCheck::offsetTooSmall;
  if (problem == Problem::dataBlockPastEnd) return HeaderCheck::offsetPastEnd;
  return HeaderCheck::other;
}

}  // namespace

std::string modelRejectionDetail(const std::string& path, tovik::ModelFileReader::Problem problem) {
  static constexpr HeaderLayout kLayout{16, "\"QV2MDL\" or \"QV1MDL\"", 3, "chunk list offset"};
  return headerDetail(path, checkOf(problem, tovik::ModelFileReader::Problem::chunkListBeforeData),
                      kLayout);
}

std::string motionRejectionDetail(const std::string& path,
                                  tovik::MotionFileReader::Problem problem) {
  static constexpr HeaderLayout kLayout{20, "\"QVANIM\"", 1, "label offset"};
  return headerDetail(path, checkOf(problem, tovik::MotionFileReader::Problem::labelBeforeData),
                      kLayout);
}

}  // namespace qvkit
