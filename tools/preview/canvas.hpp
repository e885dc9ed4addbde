// A small software rasteriser for the trace preview: flat convex polygons and triangles with
// colours shaded across them, with a depth buffer, translucent objects composited one at a time (so
// that an object's own faces do not add up), dark outlines where one face meets another, lines and
// a 5x7 bitmap font.
//
// Coordinates are pixels of the canvas, y down; depth grows away from the viewer. The canvas
// renders at `supersampling` times its size in each direction and averages down when it is
// written, so edges come out smooth.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/preview/picture.hpp"

namespace refhost::preview {

struct Colour {
  float r = 0, g = 0, b = 0;
};

struct ScreenPoint {
  float x = 0, y = 0;  // pixels of the final picture
  float depth = 0;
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
  void fillTriangle(std::array<ScreenPoint, 3> points, const std::array<Colour, 3>& colours,
                    int face);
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
