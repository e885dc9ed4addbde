#include "tools/preview/fitted_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/preview/scene.hpp"

namespace refhost::preview {

namespace {

using nlohmann::json;

std::string leanText(const json& player) {
  double degrees = 0;
  if (!leanDegrees(player, degrees)) return "NO LEAN";
  char text[32];
  std::snprintf(text, sizeof text, "LEAN %+.1f DEG", degrees);
  return text;
}

const Colour kInk{0.1f, 0.1f, 0.16f};
constexpr double kTopRoom = 70;  // for the frame's line and the players' labels
constexpr double kBottomRoom = 40;
constexpr double kSideRoom = 40;

// What the picture is fitted to: everything drawn, as the camera sees it and in the world.
struct Extent {
  double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
  Vec worldMin{1e30, 1e30, 1e30}, worldMax{-1e30, -1e30, -1e30};
};

// An empty frame shows the ground about the origin.
Extent extentOf(const std::vector<DrawShape>& shapes, const Camera& camera) {
  Extent e;
  for (const DrawShape& shape : shapes) {
    for (const Face& face : shape.faces) {
      for (const Vec& p : face.points) {
        const Vec v = camera.view(p);
        e.minX = std::min(e.minX, v.x), e.maxX = std::max(e.maxX, v.x);
        e.minY = std::min(e.minY, v.y), e.maxY = std::max(e.maxY, v.y);
        e.worldMin = {std::min(e.worldMin.x, p.x), std::min(e.worldMin.y, p.y),
                      std::min(e.worldMin.z, p.z)};
        e.worldMax = {std::max(e.worldMax.x, p.x), std::max(e.worldMax.y, p.y),
                      std::max(e.worldMax.z, p.z)};
      }
    }
  }
  if (shapes.empty()) {
    e.minX = e.minY = -10;
    e.maxX = e.maxY = 10;
    e.worldMin = {-10, 0, -10};
    e.worldMax = {10, 10, 10};
  }
  return e;
}

// Fits the picture to everything drawn, leaving room for the labels.
void fitCamera(Camera& camera, const Extent& e, const FittedView& view) {
  camera.scale = std::min((view.width - 2 * kSideRoom) / std::max(1e-6, e.maxX - e.minX),
                          (view.height - kTopRoom - kBottomRoom) / std::max(1e-6, e.maxY - e.minY));
  camera.offsetX = view.width / 2.0 - camera.scale * (e.minX + e.maxX) / 2;
  camera.offsetY = kTopRoom + (view.height - kTopRoom - kBottomRoom) / 2.0 +
                   camera.scale * (e.minY + e.maxY) / 2;
}

// The ground under everything drawn and a margin about it, on a grid of 5.
void drawGroundUnder(Canvas& canvas, const Camera& camera, const Extent& e) {
  const double margin = 12;
  drawGround(
      canvas, camera,
      {std::floor((e.worldMin.x - margin) / 5) * 5, 0, std::floor((e.worldMin.z - margin) / 5) * 5},
      {std::ceil((e.worldMax.x + margin) / 5) * 5, 0, std::ceil((e.worldMax.z + margin) / 5) * 5},
      5);
}

// Each player's lean (and jiggle speed) above its head: the highest point drawn of it.
void labelPlayers(Canvas& canvas, const Camera& camera, const std::vector<DrawShape>& shapes,
                  const json& frame, const FittedView& view) {
  for (const json& player : frame["players"]) {
    const std::string name = "player " + std::to_string(player["index"].get<int>());
    double headX = 0, headY = 1e30;
    bool found = false;
    for (const DrawShape& shape : shapes) {
      if (shape.object != name) continue;
      for (const Face& face : shape.faces) {
        for (const Vec& p : face.points) {
          const ScreenPoint s = camera.screen(p);
          if (s.y < headY) headX = s.x, headY = s.y;
          found = true;
        }
      }
    }
    if (!found) continue;
    std::string label = name + "  " + leanText(player);
    if (player["jiggle"].is_object()) {
      char jiggle[48];
      std::snprintf(jiggle, sizeof jiggle, "  JIGGLE SPEED %.2f",
                    player["jiggle"]["speed"].get<double>());
      label += jiggle;
    }
    const int width = Canvas::textWidth(label, 2);
    const int x = std::clamp(static_cast<int>(headX) - width / 2, 4, view.width - width - 4);
    const int y = std::max(60, static_cast<int>(headY) - 30);
    canvas.swatch(x - 6, y - 5, width + 10, 24, {1, 1, 1}, 0.8f);
    canvas.text(x, y, label, kInk, 2);
  }
}

// The colours that say what a draw is hold for models drawn without a face list; models with
// one show their own colours, player 1's tinted. A player's swatch only when the frame has
// that player.
void drawLegend(Canvas& canvas, const std::vector<DrawShape>& shapes, const json& frame,
                const FittedView& view) {
  struct LegendEntry {
    const char* text;
    Colour colour;
    float opacity;
  };
  const bool outlinesDrawn = std::any_of(shapes.begin(), shapes.end(), [](const DrawShape& s) {
    return std::any_of(s.faces.begin(), s.faces.end(), [](const Face& f) { return f.part < 0; });
  });
  const std::vector<LegendEntry> legend =
      outlinesDrawn
          ? std::vector<LegendEntry>{{"PLAYER 0", PlayerColours::kPlayer0, 1},
                                     {"PLAYER 1", PlayerColours::kPlayer1, 1},
                                     {"JIGGLE COPY (BENT TAIL)", PlayerColours::kJiggle, 1},
                                     {"EXTRA MODELS", PlayerColours::kExtra, 1},
                                     {"AFTER-IMAGES (FADING)", PlayerColours::kAfterImage, 0.5f}}
          : std::vector<LegendEntry>{{"PLAYER 1 (TINTED)", PlayerColours::kPlayer1, 1},
                                     {"AFTER-IMAGES (FADING)", PlayerColours::kAfterImage, 0.5f}};
  const auto hasPlayer = [&frame](int index) {
    for (const json& player : frame["players"]) {
      if (player["index"] == index) return true;
    }
    return false;
  };
  const int y = view.height - 30;
  int x = static_cast<int>(kSideRoom);
  for (const auto& entry : legend) {
    const std::string text = entry.text;
    if (text.starts_with("PLAYER ") && !hasPlayer(text[7] - '0')) continue;
    canvas.swatch(x, y, 18, 18, entry.colour, entry.opacity);
    canvas.text(x + 26, y + 2, entry.text, kInk, 2);
    x += 26 + Canvas::textWidth(entry.text, 2) + 28;
  }
}

}  // namespace

Picture renderFittedFrame(const json& trace, const json& frame, const FittedView& view) {
  TextureFiles ownTextures(trace);
  const std::vector<DrawShape> shapes =
      shapesOf(trace, frame, view.textures != nullptr ? view.textures : &ownTextures);
  Camera camera(view.yaw, view.pitch);
  const Extent extent = extentOf(shapes, camera);
  fitCamera(camera, extent, view);

  Canvas canvas(view.width, view.height, 2);
  canvas.fillBackground({0.80f, 0.86f, 0.94f}, {0.97f, 0.97f, 0.95f});
  drawGroundUnder(canvas, camera, extent);
  drawShapes(canvas, camera, shapes);

  // Labels: the frame, each player's lean above its head, a legend.
  canvas.text(static_cast<int>(kSideRoom), 18,
              "FRAME " + std::to_string(frame["frame"].get<int>()) + "   " +
                  std::to_string(frame["afterImages"].size()) + " LIVE AFTER-IMAGES",
              kInk, 3);
  labelPlayers(canvas, camera, shapes, frame, view);
  drawLegend(canvas, shapes, frame, view);
  return canvas.picture();
}

}  // namespace refhost::preview
