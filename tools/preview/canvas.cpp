/*
 * Draws shaded and textured triangles in software, with a depth test, and turns the result into
 * 8-bit sRGB pixels. Background and layers go into a supersampled picture in linear light: a layer
 * is collected in buffers of its own, then endLayer outlines it and blends it in, and a fully
 * opaque layer leaves its depth behind to hide what later layers draw farther away. The first
 * text, swatch, overlay line or picture call averages the samples down to the final size, once.
 * Background and layers must therefore be finished before it, as later ones no longer show. Opaque
 * layers belong before the translucent ones they may hide.
 */
#include "tools/preview/canvas.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <utility>

#include "conventions/texture_lists.hpp"

namespace refhost::preview {

namespace {

// The depth of a sample nothing has covered. Smaller depths are nearer, so a finite depth passes
// the test against it.
constexpr float kFar = std::numeric_limits<float>::infinity();

// 5x7 glyphs, one byte a row, the dot of column 0 in bit 4.
struct Glyph {
  char c;
  uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
    {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
};

// Lower-case letters use the capital's glyph. The cast to unsigned char is needed because toupper
// is undefined for negative values, which a plain char may hold. Null means no glyph, and text
// leaves a gap there.
const Glyph* glyphOf(char c) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.c == upper) return &glyph;
  }
  return nullptr;
}

// Opacity 0 gives under and 1 gives over. It is not clamped, so callers keep it within 0 to 1. It
// also serves as plain interpolation for the gradient and the texture filter.
Colour mix(Colour under, Colour over, float opacity) {
  return {under.r + (over.r - under.r) * opacity, under.g + (over.g - under.g) * opacity,
          under.b + (over.b - under.b) * opacity};
}

// Linear light to 8-bit sRGB through a table: 65,536 steps move the code by at most 0.05 where
// the curve is steepest, so that a colour decoded from a code encodes back to it.
constexpr int kEncodeSteps = 65535;
const std::vector<uint8_t>& encodeTable() {
  // Built on the first call and kept. Entry i holds the code for i / 65535, hence one entry more
  // than kEncodeSteps.
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(kEncodeSteps + 1);
    for (int i = 0; i <= kEncodeSteps; ++i) {
      t[i] = refhost::linearToSrgb8(static_cast<float>(i) / kEncodeSteps);
    }
    return t;
  }();
  return table;
}

uint8_t byteOf(float linear) {
  // Written as a negation so that NaN also ends here. With the next line it keeps the index inside
  // the table: 0.5 * 65535 = 32767.5 rounds to entry 32768, and values of 1 and above never reach
  // it.
  if (!(linear > 0.0f)) return 0;
  if (linear >= 1.0f) return 255;
  return encodeTable()[static_cast<std::size_t>(std::lround(linear * kEncodeSteps))];
}

// 8-bit sRGB to linear light.
const std::array<float, 256>& decodeTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = refhost::srgbToLinear(static_cast<float>(i) / 255.0f);
    return t;
  }();
  return table;
}

// Twice the signed area of the triangle a, b, (x, y); the sign tells the side of the line a-b the
// point is on. With a (0, 0), b (4, 0) and the point (0, 3) it is 4 * 3 = 12, for an area of 6.
float edge(const ScreenPoint& a, const ScreenPoint& b, float x, float y) {
  return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// A texel index of an axis of `size` texels, for a coordinate reduced by reducedCoordinate.
uint32_t wrapped(int64_t i, uint32_t size, TextureWrap wrap) {
  const auto n = static_cast<int64_t>(size);
  switch (wrap) {
    case TextureWrap::clampToEdge:
      return static_cast<uint32_t>(std::clamp<int64_t>(i, 0, n - 1));
    case TextureWrap::mirroredRepeat: {
      // The pattern repeats every 2n texels, its second half running backwards. For n = 4, index 4
      // gives m = 4 and texel 3, and index -1 gives m = 7 and texel 0, so the edge texel is met
      // twice in a row.
      const int64_t m = ((i % (2 * n)) + 2 * n) % (2 * n);
      return static_cast<uint32_t>(m < n ? m : 2 * n - 1 - m);
    }
    case TextureWrap::repeat:
      break;
  }
  // The remainder of a negative number is negative in C++, so n is added before the second one: -1
  // with n = 4 gives 3.
  return static_cast<uint32_t>(((i % n) + n) % n);
}

// The coordinate brought into a range whose texel indices stay small, reading the same texels.
float reducedCoordinate(float t, TextureWrap wrap) {
  // NaN and infinity have no texel, and converting them to an integer in bilinear would be
  // undefined.
  if (!std::isfinite(t)) return 0;
  switch (wrap) {
    case TextureWrap::clampToEdge:
      // Beyond the image each index ends on the edge texel anyway, so one image width of margin on
      // either side reads the same as any larger distance.
      return std::clamp(t, -1.0f, 2.0f);
    case TextureWrap::mirroredRepeat:
      // The period is 2, one image forwards and one mirrored: 2.25 becomes 0.25 and -0.25 becomes
      // 1.75.
      return t - 2.0f * std::floor(t / 2.0f);
    case TextureWrap::repeat:
      break;
  }
  return t - std::floor(t);
}

}  // namespace

// The drawing methods that take sRGB colours convert them here on entry, because mixing and
// averaging are done in linear light.
Colour linearOf(Colour srgb) {
  return {srgbToLinear(srgb.r), srgbToLinear(srgb.g), srgbToLinear(srgb.b)};
}

Colour srgbOf(Colour linear) {
  return {linearToSrgb(linear.r), linearToSrgb(linear.g), linearToSrgb(linear.b)};
}

Texture::Texture(uint32_t width, uint32_t height, std::vector<uint8_t> rgba)
    : width_(width), height_(height), rgba_(std::move(rgba)) {
  // A zero size or too short a buffer becomes a single white texel. Texel lookups then stay inside
  // rgba_, and multiplying by white leaves a surface's own colour unchanged.
  if (width_ == 0 || height_ == 0 || rgba_.size() < std::size_t{4} * width_ * height_) {
    width_ = height_ = 1;
    rgba_.assign(4, 255);
  }
  uint32_t w = width_, h = height_;
  // Each round halves both axes, never below 1, until one texel is left: 8 x 2 gives 4 x 1, 2 x 1
  // and 1 x 1.
  while (w > 1 || h > 1) {
    // The level to read from: 0 is the full image and k is halved_[k - 1]. It must be taken before
    // the new level is appended.
    const std::size_t from = halved_.size();
    Halved next{std::max(1u, w / 2), std::max(1u, h / 2), {}};
    next.texels.reserve(static_cast<std::size_t>(next.width) * next.height);
    for (uint32_t y = 0; y < next.height; ++y) {
      for (uint32_t x = 0; x < next.width; ++x) {
        // The minimum matters once an axis has shrunk to one texel: with h = 1, y1 would be 1 and
        // is held at 0, so that row counts twice and the division by 4 still holds.
        const uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
        const uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
        const Colour a = texel(from, x0, y0), b = texel(from, x1, y0), c = texel(from, x0, y1),
                     d = texel(from, x1, y1);
        next.texels.push_back({(a.r + b.r + c.r + d.r) / 4, (a.g + b.g + c.g + d.g) / 4,
                               (a.b + b.b + c.b + d.b) / 4});
      }
    }
    w = next.width, h = next.height;
    halved_.push_back(std::move(next));
  }
}

// Level 0 is decoded from the bytes on each read, while the smaller levels are stored in linear
// light already. Alpha is not used. The indices must be in range, which wrapped sees to for
// bilinear.
Colour Texture::texel(std::size_t level, uint32_t x, uint32_t y) const {
  if (level > 0) {
    const Halved& h = halved_[level - 1];
    return h.texels[static_cast<std::size_t>(y) * h.width + x];
  }
  const uint8_t* p = &rgba_[(static_cast<std::size_t>(y) * width_ + x) * 4];
  const auto& decode = decodeTable();
  return {decode[p[0]], decode[p[1]], decode[p[2]]};
}

Colour Texture::bilinear(std::size_t level, float u, float v, TextureWrap wrapU,
                         TextureWrap wrapV) const {
  const uint32_t width = level == 0 ? width_ : halved_[level - 1].width;
  const uint32_t height = level == 0 ? height_ : halved_[level - 1].height;
  // Texel centres stand at (i + 0.5) / size.
  const float x = reducedCoordinate(u, wrapU) * static_cast<float>(width) - 0.5f;
  const float y = reducedCoordinate(v, wrapV) * static_cast<float>(height) - 0.5f;
  // With width 4, u = 0.5 gives x = 1.5: half of texel 1 and half of texel 2. Floor, not
  // truncation, is needed at the border, where u = 0 gives x = -0.5 and must start from index -1.
  const float fx = std::floor(x), fy = std::floor(y);
  const float tx = x - fx, ty = y - fy;
  const auto ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
  // Each neighbour is wrapped by itself, so the filter blends across the seam of a repeated image
  // and stays on the edge texel of a clamped one.
  const uint32_t x0 = wrapped(ix, width, wrapU), x1 = wrapped(ix + 1, width, wrapU);
  const uint32_t y0 = wrapped(iy, height, wrapV), y1 = wrapped(iy + 1, height, wrapV);
  const Colour top = mix(texel(level, x0, y0), texel(level, x1, y0), tx);
  const Colour bottom = mix(texel(level, x0, y1), texel(level, x1, y1), tx);
  return mix(top, bottom, ty);
}

// A fractional level blends its two neighbours: 1.25 takes three quarters of level 1 and a quarter
// of level 2. Zero, negative and NaN levels read the full image.
Colour Texture::sample(float u, float v, TextureWrap wrapU, TextureWrap wrapV, float level) const {
  if (!(level > 0)) return bilinear(0, u, v, wrapU, wrapV);
  const float last = static_cast<float>(halved_.size());
  // Stops at the smallest level, and so keeps lower + 1 below a valid index of a halved level.
  if (level >= last) return bilinear(halved_.size(), u, v, wrapU, wrapV);
  const auto lower = static_cast<std::size_t>(level);
  const float t = level - static_cast<float>(lower);
  const Colour near = bilinear(lower, u, v, wrapU, wrapV);
  return t > 0 ? mix(near, bilinear(lower + 1, u, v, wrapU, wrapV), t) : near;
}

// The sizes and buffers are computed from members set before them, and members are initialised in
// the order the class declares them, so that order must match this list. A face of -1 marks a
// sample the layer has not covered.
Canvas::Canvas(int width, int height, int supersampling)
    : finalWidth_(width),
      finalHeight_(height),
      scale_(std::max(1, supersampling)),
      width_(width * scale_),
      height_(height * scale_),
      picture_(static_cast<std::size_t>(width_) * height_),
      opaqueDepth_(picture_.size(), kFar),
      layerColour_(picture_.size()),
      layerDepth_(picture_.size(), kFar),
      layerFace_(picture_.size(), -1) {}

void Canvas::fillBackground(Colour top, Colour bottom) {
  top = linearOf(top);
  bottom = linearOf(bottom);
  for (int y = 0; y < height_; ++y) {
    // Dividing by height_ - 1 gives the last row exactly the bottom colour.
    const Colour row = mix(top, bottom, static_cast<float>(y) / static_cast<float>(height_ - 1));
    std::fill_n(picture_.begin() + static_cast<std::ptrdiff_t>(at(0, y)), width_, row);
  }
}

void Canvas::backgroundLine(ScreenPoint a, ScreenPoint b, Colour colour, float width) {
  const float ax = a.x * scale_, ay = a.y * scale_, bx = b.x * scale_, by = b.y * scale_;
  const float length = std::hypot(bx - ax, by - ay);
  // Two steps for each sample of length, so that the stamped squares leave no gap.
  const int steps = std::max(1, static_cast<int>(length * 2));
  // Half the width in samples, on both sides of the centre: width 2 at scale 3 gives 3, a square 7
  // samples across.
  const int radius = std::max(0, static_cast<int>(width * scale_ / 2));
  colour = linearOf(colour);
  for (int i = 0; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    const int cx = static_cast<int>(ax + (bx - ax) * t);
    const int cy = static_cast<int>(ay + (by - ay) * t);
    for (int y = cy - radius; y <= cy + radius; ++y) {
      for (int x = cx - radius; x <= cx + radius; ++x) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) picture_[at(x, y)] = colour;
      }
    }
  }
}

void Canvas::backgroundPolygon(const std::vector<ScreenPoint>& polygon, Colour colour) {
  // The polygon borrows the layer buffers, so a layer still being collected would be lost: call
  // this between layers.
  beginLayer();
  // Any face but -1 would do, as -1 means uncovered. The parameter hides the method's name, hence
  // this->.
  this->polygon(polygon, colour, -2);
  // Background: composite without outlines and without becoming depth.
  for (std::size_t i = 0; i < picture_.size(); ++i) {
    if (layerFace_[i] != -1) picture_[i] = layerColour_[i];
  }
  beginLayer();
}

// The opaque depth is kept, since it has to outlive the layer. The colours need no clearing, as
// they are read just where a face is set.
void Canvas::beginLayer() {
  std::fill(layerDepth_.begin(), layerDepth_.end(), kFar);
  std::fill(layerFace_.begin(), layerFace_.end(), -1);
}

// The points come by value because they are scaled to samples in place. The colour callback gets
// the three corner weights, which add up to 1, and runs for samples that pass the depth tests
// alone.
template <typename ColourAt>
void Canvas::fillTriangle(std::array<ScreenPoint, 3> p, int face, const ColourAt& colourAt) {
  for (ScreenPoint& point : p) {
    // Nothing is clipped at the eye: a triangle reaching behind it is left out.
    if (!(point.w > 1e-6f)) return;
    point.x *= scale_;
    point.y *= scale_;
  }
  const ScreenPoint& a = p[0];
  const ScreenPoint& b = p[1];
  const ScreenPoint& c = p[2];
  const float area = edge(a, b, c.x, c.y);
  // Leaves out triangles without area, and NaN with them, before the divisions below.
  if (!(std::fabs(area) >= 1e-6f)) return;
  const float ia = 1.0f / a.w, ib = 1.0f / b.w, ic = 1.0f / c.w;
  // The bounding box is cut to the canvas. For a triangle wholly outside, the loops have nothing
  // to run over.
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
  const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
  const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f;
      const float py = static_cast<float>(y) + 0.5f;
      // Dividing by the signed area makes the weights positive inside for either winding, so a
      // triangle is drawn whichever way it faces.
      const float wa = edge(b, c, px, py) / area;
      const float wb = edge(c, a, px, py) / area;
      const float wc = edge(a, b, px, py) / area;
      // A sample exactly on an edge counts as inside, so neighbouring triangles leave no crack
      // between them.
      if (wa < 0 || wb < 0 || wc < 0) continue;
      // Screen-space weights over w, normalised: the weights of the point on the triangle.
      const float sum = wa * ia + wb * ib + wc * ic;
      // Halfway on screen between corners with w = 1 and w = 3, the terms are 0.5 and 0.1667, so
      // the weights become 0.75 and 0.25: the nearer corner covers more of the screen.
      const std::array<float, 3> k{wa * ia / sum, wb * ib / sum, wc * ic / sum};
      const float depth = k[0] * a.depth + k[1] * b.depth + k[2] * c.depth;
      const std::size_t i = at(x, y);
      // At equal depth the sample drawn first stays, both within the layer and against an earlier
      // opaque one.
      if (depth >= layerDepth_[i] || depth >= opaqueDepth_[i]) continue;
      layerDepth_[i] = depth;
      layerColour_[i] = colourAt(k);
      layerFace_[i] = face;
    }
  }
}

void Canvas::polygon(const std::vector<ScreenPoint>& points, Colour colour, int face) {
  const Colour linear = linearOf(colour);
  // A fan around the first point: four points give the triangles 0 1 2 and 0 2 3. The polygon
  // should be convex, and fewer than three points draw nothing.
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    fillTriangle({points[0], points[i], points[i + 1]}, face,
                 [&linear](const std::array<float, 3>&) { return linear; });
  }
}

void Canvas::triangle(const std::array<ScreenPoint, 3>& points,
                      const std::array<Colour, 3>& colours, int face) {
  // Converted before the weights are applied, so that the blend between corners runs in linear
  // light.
  const std::array<Colour, 3> c{linearOf(colours[0]), linearOf(colours[1]), linearOf(colours[2])};
  fillTriangle(points, face, [&c](const std::array<float, 3>& k) {
    return Colour{k[0] * c[0].r + k[1] * c[1].r + k[2] * c[2].r,
                  k[0] * c[0].g + k[1] * c[1].g + k[2] * c[2].g,
                  k[0] * c[0].b + k[1] * c[1].b + k[2] * c[2].b};
  });
}

void Canvas::shadedTriangle(const std::array<ScreenPoint, 3>& points,
                            const std::array<float, 3>& light,
                            const std::array<std::array<float, 2>, 3>& uv, const Surface& surface,
                            int face) {
  // How much the triangle shrinks its image: texels over samples, by area, one level for each
  // halving along an axis. One level for the whole triangle, which is exact for an orthographic
  // camera.
  float level = 0;
  if (surface.texture != nullptr) {
    const float texels = std::fabs((uv[1][0] - uv[0][0]) * (uv[2][1] - uv[0][1]) -
                                   (uv[2][0] - uv[0][0]) * (uv[1][1] - uv[0][1])) *
                         static_cast<float>(surface.texture->width()) *
                         static_cast<float>(surface.texture->height());
    // The points are still in final pixels here, so the area is scaled to samples. Both areas are
    // doubled ones, and the factor cancels in the ratio.
    const float samples = std::fabs(edge(points[0], points[1], points[2].x, points[2].y)) *
                          static_cast<float>(scale_ * scale_);
    // 64 texels over 4 samples is a ratio of 16, so half its logarithm gives level 2: a shrink by
    // four along each axis. An enlarged texture would give a negative level and is held at 0.
    if (texels > 0 && samples > 0) level = std::max(0.0f, 0.5f * std::log2(texels / samples));
  }
  fillTriangle(points, face, [&](const std::array<float, 3>& k) {
    // The surface's colour and tint are used as they are, without linearOf, so they must already
    // be in linear light.
    Colour colour = surface.colour;
    if (surface.texture != nullptr) {
      const Colour texel = surface.texture->sample(
          k[0] * uv[0][0] + k[1] * uv[1][0] + k[2] * uv[2][0],
          k[0] * uv[0][1] + k[1] * uv[1][1] + k[2] * uv[2][1], surface.wrapU, surface.wrapV, level);
      colour = {colour.r * texel.r, colour.g * texel.g, colour.b * texel.b};
    }
    // The tint goes in before the light, so a tinted surface keeps its shading.
    colour = mix(colour, surface.tint, surface.tintAmount);
    const float lit = k[0] * light[0] + k[1] * light[1] + k[2] * light[2];
    return Colour{colour.r * lit, colour.g * lit, colour.b * lit};
  });
}

void Canvas::endLayer(float opacity) {
  // An outline where the layer's face changes or the layer ends: darker, so that boxes read
  // as boxes even where two faces have the same shade.
  const int reach = scale_;
  const Colour outline = linearOf({0.08f, 0.08f, 0.12f});
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const std::size_t i = at(x, y);
      if (layerFace_[i] == -1) continue;
      bool border = false;
      for (int d = 1; d <= reach && !border; ++d) {
        const int nx[] = {x + d, x - d, x, x};
        const int ny[] = {y, y, y + d, y - d};
        for (int k = 0; k < 4; ++k) {
          if (nx[k] < 0 || ny[k] < 0 || nx[k] >= width_ || ny[k] >= height_) continue;
          const std::size_t j = at(nx[k], ny[k]);
          // The outline falls on the nearer side of a step in depth, or at the layer's rim, so it
          // is not drawn on both faces. Two faces meeting at equal depth get none between them.
          if (layerFace_[j] != layerFace_[i] &&
              (layerFace_[j] == -1 || layerDepth_[j] > layerDepth_[i])) {
            border = true;
          }
        }
      }
      Colour colour = layerColour_[i];
      if (border) colour = mix(colour, outline, 0.75f);
      picture_[i] = mix(picture_[i], colour, opacity);
      // A translucent layer records no depth, so what lies behind it can still be drawn by a later
      // layer.
      if (opacity >= 1.0f) opaqueDepth_[i] = layerDepth_[i];
    }
  }
  beginLayer();
}

void Canvas::resolve() {
  // Running again would rebuild the final pixels from the samples and wipe the text and lines
  // already put on them.
  if (resolved_) return;
  final_.assign(static_cast<std::size_t>(finalWidth_) * finalHeight_, Colour{});
  // Each final pixel is the plain mean of its block of samples, 9 of them at scale 3.
  const float samples = static_cast<float>(scale_ * scale_);
  for (int y = 0; y < finalHeight_; ++y) {
    for (int x = 0; x < finalWidth_; ++x) {
      Colour sum;
      for (int sy = 0; sy < scale_; ++sy) {
        for (int sx = 0; sx < scale_; ++sx) {
          const Colour& c = picture_[at(x * scale_ + sx, y * scale_ + sy)];
          sum.r += c.r;
          sum.g += c.g;
          sum.b += c.b;
        }
      }
      final_[static_cast<std::size_t>(y) * finalWidth_ + x] = {sum.r / samples, sum.g / samples,
                                                               sum.b / samples};
    }
  }
  resolved_ = true;
}

int Canvas::textWidth(const std::string& text, int scale) {
  // Five dots and a gap of one for each byte of the string, the last gap included: two characters
  // at scale 2 take 24 pixels.
  return static_cast<int>(text.size()) * 6 * scale;
}

void Canvas::text(int x, int y, const std::string& text, Colour colour, int scale) {
  resolve();
  colour = linearOf(colour);
  for (std::size_t n = 0; n < text.size(); ++n) {
    const Glyph* glyph = glyphOf(text[n]);
    // The position comes from n, so a character without a glyph still takes up its cell, as
    // textWidth counts it.
    if (glyph == nullptr) continue;
    const int left = x + static_cast<int>(n) * 6 * scale;
    for (int row = 0; row < 7; ++row) {
      for (int column = 0; column < 5; ++column) {
        if ((glyph->rows[row] & (0x10 >> column)) == 0) continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            const int px = left + column * scale + dx;
            const int py = y + row * scale + dy;
            if (px >= 0 && py >= 0 && px < finalWidth_ && py < finalHeight_) {
              final_[static_cast<std::size_t>(py) * finalWidth_ + px] = colour;
            }
          }
        }
      }
    }
  }
}

void Canvas::swatch(int x, int y, int width, int height, Colour colour, float opacity) {
  resolve();
  colour = linearOf(colour);
  const Colour border = linearOf({0.1f, 0.1f, 0.15f});
  for (int py = y; py < y + height; ++py) {
    for (int px = x; px < x + width; ++px) {
      if (px < 0 || py < 0 || px >= finalWidth_ || py >= finalHeight_) continue;
      Colour& pixel = final_[static_cast<std::size_t>(py) * finalWidth_ + px];
      // The border is drawn at full strength whatever the opacity, so that a faint swatch still
      // shows its extent.
      const bool edge = px == x || py == y || px == x + width - 1 || py == y + height - 1;
      pixel = edge ? border : mix(pixel, colour, opacity);
    }
  }
}

void Canvas::overlayLine(ScreenPoint a, ScreenPoint b, Colour colour, float width, float opacity) {
  // Unlike backgroundLine, this works in final pixels, so neither the points nor the width are
  // scaled.
  resolve();
  colour = linearOf(colour);
  const float length = std::hypot(b.x - a.x, b.y - a.y);
  const int steps = std::max(1, static_cast<int>(length * 2));
  // At least half a pixel, so that a very thin line still reaches pixel centres.
  const float radius = std::max(0.5f, width / 2);
  const int reach = static_cast<int>(std::ceil(radius));
  // Each pixel is blended once however many steps touch it, so a translucent line stays even.
  std::vector<std::size_t> touched;
  for (int i = 0; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    const float cx = a.x + (b.x - a.x) * t;
    const float cy = a.y + (b.y - a.y) * t;
    for (int y = static_cast<int>(cy) - reach; y <= static_cast<int>(cy) + reach; ++y) {
      for (int x = static_cast<int>(cx) - reach; x <= static_cast<int>(cx) + reach; ++x) {
        if (x < 0 || y < 0 || x >= finalWidth_ || y >= finalHeight_) continue;
        const float dx = static_cast<float>(x) + 0.5f - cx, dy = static_cast<float>(y) + 0.5f - cy;
        // Compares the pixel's centre with the step's position, which gives the line round ends.
        if (dx * dx + dy * dy > radius * radius) continue;
        touched.push_back(static_cast<std::size_t>(y) * finalWidth_ + x);
      }
    }
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (const std::size_t i : touched) final_[i] = mix(final_[i], colour, opacity);
}

Picture Canvas::picture() {
  // Needed when nothing was written over the picture; otherwise the samples are already averaged.
  resolve();
  Picture result;
  result.width = finalWidth_;
  result.height = finalHeight_;
  result.rgb.reserve(final_.size() * 3);
  for (const Colour& c : final_) {
    // Lit colours may exceed 1, as the light is not limited earlier; byteOf cuts them off at 255.
    result.rgb.push_back(byteOf(c.r));
    result.rgb.push_back(byteOf(c.g));
    result.rgb.push_back(byteOf(c.b));
  }
  return result;
}

}  // namespace refhost::preview
