// The texture list names, the image codecs and the sRGB transfer functions.
#include "conventions/texture_lists.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

// stb's implementations, private to this file so that a program may link another copy.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wunknown-warning-option"
#endif
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-declarations"
#pragma GCC diagnostic ignored "-Wduplicated-branches"
#pragma GCC diagnostic ignored "-Warith-conversion"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace refhost {

// A value outside the enumerators falls through to "?" instead of leaving the function without a
// result.
const char* textureListName(TextureListKind kind) {
  switch (kind) {
    case TextureListKind::standard:
      return "standard";
    case TextureListKind::alternate:
      return "alternate";
    case TextureListKind::metal:
      return "metal";
  }
  return "?";
}

// The list's name and the decimal index, without padding or extension: index 3 of the metal list
// gives "metal_3".
std::string textureFileStem(TextureListKind kind, std::size_t index) {
  std::string stem = textureListName(kind);
  stem += '_';
  stem += std::to_string(index);
  return stem;
}

namespace {

// stb reads an image through these, never by its own arithmetic on a pointer into the bytes:
// given bytes in memory it adds a length read from the file (a PNG chunk's, up to 2^31) to its
// position unchecked, which on a 32-bit build can wrap past the top of the address space to
// below the bytes, where its bounds test passes and it reads outside them. Through callbacks
// it only moves within its own buffer, and every read and skip here stays inside the bytes.
struct ByteSource {
  // Borrowed, not owned: the bytes must outlive the decoding call that reads them.
  const uint8_t* bytes;
  std::size_t size;
  // Stays between 0 and size; the unsigned `size - at` in the callbacks depends on that.
  std::size_t at = 0;
};

// Copies what is left when less remains than was asked for, and returns that count, so 0 tells stb
// the bytes have run out. A negative size is taken as 0.
int readFromSource(void* user, char* data, int size) {
  auto& source = *static_cast<ByteSource*>(user);
  const std::size_t count =
      std::min(source.size - source.at, static_cast<std::size_t>(std::max(size, 0)));
  std::copy(source.bytes + source.at, source.bytes + source.at + count,
            reinterpret_cast<uint8_t*>(data));
  source.at += count;
  return static_cast<int>(count);
}

// A negative count goes back, as stb asks when it has read ahead.
void skipInSource(void* user, int count) {
  auto& source = *static_cast<ByteSource*>(user);
  if (count < 0) {
    // Widened to 64 bits before the sign is turned, because the lowest int has no positive
    // counterpart. Going back further than the start stops at 0.
    const auto back = static_cast<std::size_t>(-static_cast<int64_t>(count));
    source.at = back > source.at ? 0 : source.at - back;
  } else {
    source.at += std::min(source.size - source.at, static_cast<std::size_t>(count));
  }
}

int sourceAtEnd(void* user) {
  const auto& source = *static_cast<ByteSource*>(user);
  return source.at >= source.size ? 1 : 0;
}

// The order is fixed by stb's structure: read, skip, end of file.
constexpr stbi_io_callbacks kSourceCallbacks{readFromSource, skipInSource, sourceAtEnd};

}  // namespace

// Asks stb for the image's information without decoding its pixels, so a result does not prove
// that the pixel data is intact; decodeImage can still fail after it.
std::optional<std::pair<uint32_t, uint32_t>> imageSize(const uint8_t* bytes, std::size_t size) {
  if (bytes == nullptr || size == 0 || size > kMaxTextureFileBytes) return std::nullopt;
  ByteSource source{bytes, size};
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_callbacks(&kSourceCallbacks, &source, &width, &height, &channels) == 0 ||
      width <= 0 || height <= 0) {
    return std::nullopt;
  }
  return std::pair{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

// Tests run from cheap to costly, and each failure writes its own reason to `error`. On success
// `error` is left as the caller passed it.
std::optional<Image> decodeImage(const uint8_t* bytes, std::size_t size, std::string& error) {
  if (bytes == nullptr || size == 0) {
    error = "an empty file";
    return std::nullopt;
  }
  if (size > kMaxTextureFileBytes) {
    error = "larger than ";
    error += std::to_string(kMaxTextureFileBytes >> 20);
    error += " MiB";
    return std::nullopt;
  }
  // The sides are read first so that an image with too large a side is refused before stb
  // allocates its pixels.
  const std::optional<std::pair<uint32_t, uint32_t>> sides = imageSize(bytes, size);
  if (!sides) {
    error = "not a PNG or JPEG image";
    return std::nullopt;
  }
  if (sides->first > kMaxTextureSide || sides->second > kMaxTextureSide) {
    error = std::to_string(sides->first);
    error += " x ";
    error += std::to_string(sides->second);
    error += " pixels, more than ";
    error += std::to_string(kMaxTextureSide);
    error += " a side";
    return std::nullopt;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  // A fresh source, starting at byte 0: imageSize advanced one of its own.
  ByteSource source{bytes, size};
  stbi_uc* pixels =
      stbi_load_from_callbacks(&kSourceCallbacks, &source, &width, &height, &channels, 4);
  if (pixels == nullptr) {
    const char* reason = stbi_failure_reason();
    error = "a damaged image (";
    error += reason != nullptr ? reason : "unreadable";
    error += ')';
    return std::nullopt;
  }
  Image image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  // Widened to size_t before multiplying, so the product is not formed in 32 bits where size_t is
  // larger. A 2 x 3 image takes 24 bytes.
  image.rgba.assign(pixels, pixels + std::size_t{image.width} * image.height * 4);
  // The pixels belong to stb's allocator and go back through its own call, once they have been
  // copied.
  stbi_image_free(pixels);
  return image;
}

namespace {

// stb may hand over the output in several pieces; appending each at the end keeps them in order.
void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* first = static_cast<const uint8_t*>(data);
  out->insert(out->end(), first, first + size);
}

}  // namespace

// Returns an empty vector when a side is 0 or the pixel array does not match the sides. The match
// matters because stb gets a bare pointer and reads width x height x 4 bytes from it.
std::vector<uint8_t> encodePng(const Image& image) {
  std::vector<uint8_t> out;
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return out;
  }
  // The last argument is the distance in bytes from one row to the next, here with no padding.
  stbi_write_png_to_func(appendBytes, &out, static_cast<int>(image.width),
                         static_cast<int>(image.height), 4, image.rgba.data(),
                         static_cast<int>(image.width * 4));
  return out;
}

// Has the same size precondition as encodePng. JPEG has no alpha, so stb ignores the fourth byte
// of each pixel.
std::vector<uint8_t> encodeJpeg(const Image& image, int quality) {
  std::vector<uint8_t> out;
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return out;
  }
  stbi_write_jpg_to_func(appendBytes, &out, static_cast<int>(image.width),
                         static_cast<int>(image.height), 4, image.rgba.data(), quality);
  return out;
}

// The negated test also sends NaN to 0, and values of 1 or more give exactly 1.
float srgbToLinear(float encoded) {
  if (!(encoded > 0.0f)) return 0.0f;
  if (encoded >= 1.0f) return 1.0f;
  // A straight segment near black, then a power curve: 0.5 gives about 0.214. The two pieces meet
  // at 0.04045, which is about 0.0031308 in linear terms, the threshold linearToSrgb uses.
  return encoded <= 0.04045f ? encoded / 12.92f
                             : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

// The inverse of srgbToLinear, with the same clamping and the same treatment of NaN.
float linearToSrgb(float linear) {
  if (!(linear > 0.0f)) return 0.0f;
  if (linear >= 1.0f) return 1.0f;
  return linear <= 0.0031308f ? linear * 12.92f
                              : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

// The clamping in linearToSrgb keeps the product between 0 and 255, so the narrowing cast loses
// nothing. Linear 0.5 encodes to about 0.735 and rounds to 188.
uint8_t linearToSrgb8(float linear) {
  return static_cast<uint8_t>(std::lround(linearToSrgb(linear) * 255.0f));
}

}  // namespace refhost
