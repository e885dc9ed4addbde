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
  long size = -1;              // the file's size, -1 when unknown
};

// Opened as the plug-in opens it, through the platform layer.
Header readHeader(const std::string& path) {
  Header header;
  FILE* stream = tovik::platform::openFile(path, "rb");
  if (stream == nullptr) return header;
  uint8_t bytes[20];
  header.bytes.assign(bytes, bytes + std::fread(bytes, 1, sizeof bytes, stream));
  if (std::fseek(stream, 0, SEEK_END) == 0) header.size = std::ftell(stream);
  std::fclose(stream);
  return header;
}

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

}  // namespace

std::string modelRejectionDetail(const std::string& path, tovik::ModelFileReader::Problem problem) {
  using P = tovik::ModelFileReader::Problem;
  const Header header = readHeader(path);
  if (header.bytes.empty() && header.size < 0) return "";
  switch (problem) {
    case P::tooShort:
    case P::headerTruncated:
      return "the file holds " + sizeText(header) + bytesWord(header.size) +
             ", the header needs 16";
    case P::badMagic:
      return "magic " + magicText(header) + ", expected \"QV2MDL\" or \"QV1MDL\"";
    case P::badVersion:
      return header.bytes.size() > 7
                 ? "version byte " + std::to_string(header.bytes[7]) + ", expected 3"
                 : "";
    case P::chunkListBeforeData:
      return "chunk list offset " + std::to_string(word(header, 12)) + ", expected 16 or more";
    case P::dataBlockPastEnd:
      return "chunk list offset " + std::to_string(word(header, 12)) + ", but the file holds " +
             sizeText(header) + bytesWord(header.size);
    default:
      return "";
  }
}

std::string motionRejectionDetail(const std::string& path,
                                  tovik::MotionFileReader::Problem problem) {
  using P = tovik::MotionFileReader::Problem;
  const Header header = readHeader(path);
  if (header.bytes.empty() && header.size < 0) return "";
  switch (problem) {
    case P::tooShort:
    case P::headerTruncated:
      return "the file holds " + sizeText(header) + bytesWord(header.size) +
             ", the header needs 20";
    case P::badMagic:
      return "magic " + magicText(header) + ", expected \"QVANIM\"";
    case P::badVersion:
      return header.bytes.size() > 7
                 ? "version byte " + std::to_string(header.bytes[7]) + ", expected 1"
                 : "";
    case P::labelBeforeData:
      return "label offset " + std::to_string(word(header, 12)) + ", expected 20 or more";
    case P::dataBlockPastEnd:
      return "label offset " + std::to_string(word(header, 12)) + ", but the file holds " +
             sizeText(header) + bytesWord(header.size);
    default:
      return "";
  }
}

}  // namespace qvkit
