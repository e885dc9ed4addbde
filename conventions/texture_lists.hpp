// The reference host's three texture lists and the image files it fills them from
// (docs/host-conventions.md, "Texture lists").
//
// A character's textures stand in its folder (the folder handed to Init), in "system/toviktex":
// texture n of a list is the file "LIST_n.png", "LIST_n.jpg" or "LIST_n.jpeg" (LIST one of
// "standard", "alternate", "metal"; n decimal without leading zeros, from 0; names matched
// without regard to case, as on Windows). Where the alternate or the metal list has no file for
// an index, it uses the standard list's texture of that index, so a maker gives only the
// textures that differ. An index that no list holds draws its faces in their colour alone.
//
// Images are decoded to 8-bit RGBA, their texels sRGB-encoded; PNG and JPEG only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace refhost {

enum class TextureListKind : uint8_t { standard = 0, alternate = 1, metal = 2 };
inline constexpr std::array<TextureListKind, 3> kTextureListKinds{
    TextureListKind::standard, TextureListKind::alternate, TextureListKind::metal};

// "standard", "alternate", "metal".
const char* textureListName(TextureListKind kind);

// The folder of a character's textures, relative to the character's folder.
inline constexpr const char* kTextureFolder = "system/toviktex";
// The extensions tried, in this order, for a texture's file.
inline constexpr std::array<const char*, 3> kTextureExtensions{".png", ".jpg", ".jpeg"};

// "standard_0" for (standard, 0): the file name without its extension.
std::string textureFileStem(TextureListKind kind, std::size_t index);

// Bounds on what the host loads, so that a hostile folder costs a bounded amount of memory.
inline constexpr std::size_t kMaxTexturesPerList = 64;
inline constexpr uint32_t kMaxTextureSide = 2048;                  // pixels, either side
inline constexpr std::size_t kMaxTextureFileBytes = 32u << 20;     // one image file

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom, sRGB
};

// The width and height that a PNG or JPEG image's header gives, without its pixels decoded;
// nothing for anything else, or for more than kMaxTextureFileBytes.
std::optional<std::pair<uint32_t, uint32_t>> imageSize(const uint8_t* bytes, std::size_t size);

// Decodes a PNG or JPEG image held in memory. Nothing, with `error` set to a short reason
// ("not a PNG or JPEG image", "4096 x 4096 pixels, more than 2048 a side", ...), for anything
// else; the size is checked before any pixel is decoded.
std::optional<Image> decodeImage(const uint8_t* bytes, std::size_t size, std::string& error);

// The image as PNG bytes (deterministic: the same image always gives the same bytes).
std::vector<uint8_t> encodePng(const Image& image);

// The image as JPEG bytes of the given quality (1 to 100); its alpha is dropped. For tests and
// sample scenes: the host reads JPEG as well as PNG.
std::vector<uint8_t> encodeJpeg(const Image& image, int quality);

// sRGB <-> linear light, for one channel in [0, 1].
float srgbToLinear(float encoded);
float linearToSrgb(float linear);
// A linear factor in [0, 1] as the nearest 8-bit sRGB value (out-of-range factors are clamped).
uint8_t linearToSrgb8(float linear);

}  // namespace refhost
