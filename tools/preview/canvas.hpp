// A small software rasteriser for the trace preview: flat convex polygons and triangles with
// colours shaded across them, textured triangles, with a depth buffer, translucent objects
// composited one at a time (so that an object's own faces do not add up), dark outlines where
// one face meets another, lines and a 5x7 bitmap font.
//
// Coordinates are pixels of the canvas, y down; depth grows away from the viewer. The canvas
// renders at `supersampling` times its size in each direction and averages down when it is
// written, so edges come out smooth.
//
// Light is linear inside: colours handed to the canvas as `Colour` are sRGB-encoded, as a
// picture's are, and are decoded on the way in; shading, texture filtering, blending and the
// averaging of the samples mix linear light, and the picture is encoded to sRGB again.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "conventions/texture_chunks.hpp"
#include "tools/preview/picture.hpp"

namespace refhost::preview {

struct Colour {
  float r = 0, g = 0, b = 0;
};

// Between sRGB-encoded and linear colours, a channel at a time.
Colour linearOf(Colour srgb);
Colour srgbOf(Colour linear);

struct ScreenPoint {
  float x = 0, y = 0;  // pixels of the final picture
  float depth = 0;
  // The projection's w (the depth from the eye over the focal distance; 1 when orthographic).
  // Values across a triangle are interpolated as value / w, so that they stay right under a
  // perspective camera.
  float w = 1;
};

// An image for texturing: sRGB texels, filtered bilinearly in linear light. Texel (i, j) covers
// u in [i, i + 1) / width and v in [j, j + 1) / height, v = 0 at the first row; a coordinate
// outside [0, 1] reads the image as the wrap of its axis says. Alpha is not read: textured
// faces are opaque. Where a triangle shrinks the image, `level` (log2 of texels a sample along
// an axis) reads the halved copies of it, each the mean light of four texels of the one before,
// blended between the two nearest, so that a far or small face shows the image's mean colours
// rather than a scatter of its texels.
class Texture {
 public:
  Texture(uint32_t width, uint32_t height, std::vector<uint8_t> rgba);
  Colour sample(float u, float v, TextureWrap wrapU, TextureWrap wrapV, float level = 0) const;
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  struct Halved {
    uint32_t width, height;
    std::vector<Colour> texels;  // linear
  };
  Colour texel(std::size_t level, uint32_t x, uint32_t y) const;
  Colour bilinear(std::size_t level, float u, float v, TextureWrap wrapU, TextureWrap wrapV) const;
  uint32_t width_, height_;
  std::vector<uint8_t> rgba_;
  std::vector<Halved> halved_;  // level 1, 2, ... down to one texel
};

// What a shaded triangle shows at a point, in linear light: (colour x texel) mixed towards
// `tint` by `tintAmount`, times the light there. Without a texture the texel is white.
struct Surface {
  Colour colour{1, 1, 1};
  const Texture* texture = nullptr;
  TextureWrap wrapU = TextureWrap::repeat, wrapV = TextureWrap::repeat;
  Colour tint;
  float tintAmount = 0;
};

class Canvas {
 public:
  Canvas(int width, int height, int supersampling);

  // A vertical gradient from `top` to `bottom`.
  void fillBackground(Colour top, Colour bottom);
  // A line under everything that polygons draw (no depth test).
  void backgroundLine(ScreenPoint a, ScreenPoint b, Colour colour, float width);
  // A convex polygon under everything that polygons draw (no depth test).
  void backgroundPolygon(const std::vector<ScreenPoint>& polygon, Colour colour);

  // Starts a layer: opaque polygons go to the layer of the opaque objects; a translucent
  // object gets a layer of its own, depth-tested against the opaque objects.
  void beginLayer();
  // A convex polygon (any winding) into the current layer, nearest surface wins. Faces with
  // different `face` numbers get an outline where they meet.
  void polygon(const std::vector<ScreenPoint>& polygon, Colour colour, int face);
  // A triangle into the current layer whose colour runs linearly between its corners' colours.
  void triangle(const std::array<ScreenPoint, 3>& points, const std::array<Colour, 3>& colours,
                int face);
  // A triangle of `surface` lit by `light` at its corners, with texture coordinates `uv` at
  // its corners (read when the surface has a texture); light and coordinates are interpolated
  // perspective-correctly.
  void shadedTriangle(const std::array<ScreenPoint, 3>& points, const std::array<float, 3>& light,
                      const std::array<std::array<float, 2>, 3>& uv, const Surface& surface,
                      int face);
  // Composites the current layer over the picture with `opacity`; an opaque layer also
  // becomes the depth that later layers are tested against.
  void endLayer(float opacity);

  // Text in the 5x7 font at `scale` pixels a dot of the final picture, from its top left.
  // Letters are shown upper-case; characters the font lacks are left blank.
  void text(int x, int y, const std::string& text, Colour colour, int scale);
  // Width in pixels that `text` takes.
  static int textWidth(const std::string& text, int scale);
  // A filled rectangle on the final picture (legend swatches), with a dark border.
  void swatch(int x, int y, int width, int height, Colour colour, float opacity);
  // A line over everything on the final picture (marks and trails), blended with `opacity`.
  void overlayLine(ScreenPoint a, ScreenPoint b, Colour colour, float width, float opacity);

  // The final picture, averaged down to its size.
  Picture picture();

 private:
  void resolve();
  // Fills with colour(weights): the perspective-correct barycentric weights of the pixel.
  template <typename ColourAt>
  void fillTriangle(std::array<ScreenPoint, 3> points, int face, const ColourAt& colourAt);
  std::size_t at(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }

  int finalWidth_, finalHeight_, scale_;
  int width_, height_;
  std::vector<Colour> picture_;
  std::vector<float> opaqueDepth_;
  std::vector<Colour> layerColour_;
  std::vector<float> layerDepth_;
  std::vector<int> layerFace_;  // -1 where the layer has nothing
  std::vector<Colour> final_;   // after resolve(): the averaged picture, for text and swatches
  bool resolved_ = false;
};

}  // namespace refhost::preview
