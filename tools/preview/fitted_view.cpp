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

}  // namespace

Picture renderFittedFrame(const json& trace, const json& frame, const FittedView& view) {
  const std::vector<DrawShape> shapes = shapesOf(trace, frame);

  // Fit the picture to everything drawn, leaving room for the labels.
  Camera camera(view.yaw, view.pitch);
  double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
  Vec worldMin{1e30, 1e30, 1e30}, worldMax{-1e30, -1e30, -1e30};
  for (const DrawShape& shape : shapes) {
    for (const Face& face : shape.faces) {
      for (const Vec& p : face.points) {
        const Vec v = camera.view(p);
        minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
        worldMin = {std::min(worldMin.x, p.x), std::min(worldMin.y, p.y),
                    std::min(worldMin.z, p.z)};
        worldMax = {std::max(worldMax.x, p.x), std::max(worldMax.y, p.y),
                    std::max(worldMax.z, p.z)};
      }
    }
  }
  Canvas canvas(view.width, view.height, 2);
  canvas.fillBackground({0.80f, 0.86f, 0.94f}, {0.97f, 0.97f, 0.95f});
  if (shapes.empty()) {
    minX = minY = -10;
    maxX = maxY = 10;
    worldMin = {-10, 0, -10};
    worldMax = {10, 10, 10};
  }
  const double top = 70, bottom = 40, side = 40;
  camera.scale = std::min((view.width - 2 * side) / std::max(1e-6, maxX - minX),
                          (view.height - top - bottom) / std::max(1e-6, maxY - minY));
  camera.offsetX = view.width / 2.0 - camera.scale * (minX + maxX) / 2;
  camera.offsetY = top + (view.height - top - bottom) / 2.0 + camera.scale * (minY + maxY) / 2;

  const double margin = 12;
  drawGround(
      canvas, camera,
      {std::floor((worldMin.x - margin) / 5) * 5, 0, std::floor((worldMin.z - margin) / 5) * 5},
      {std::ceil((worldMax.x + margin) / 5) * 5, 0, std::ceil((worldMax.z + margin) / 5) * 5}, 5);
  drawShapes(canvas, camera, shapes);

  // Labels: the frame, each player's lean above its head, a legend.
  const Colour ink{0.1f, 0.1f, 0.16f};
  canvas.text(static_cast<int>(side), 18,
              "FRAME " + std::to_string(frame["frame"].get<int>()) + "   " +
                  std::to_string(frame["afterImages"].size()) + " LIVE AFTER-IMAGES",
              ink, 3);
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
    canvas.text(x, y, label, ink, 2);
  }
  struct LegendEntry {
    const char* text;
    Colour colour;
    float opacity;
  };
  // The colours that say what a draw is hold for models drawn without a face list; models with
  // one show their own colours, player 1's tinted.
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
  int y = view.height - 30;
  int x = static_cast<int>(side);
  // A player's swatch only when the frame has that player.
  auto hasPlayer = [&frame](int index) {
    for (const json& player : frame["players"]) {
      if (player["index"] == index) return true;
    }
    return false;
  };
  for (const auto& entry : legend) {
    const std::string text = entry.text;
    if (text.starts_with("PLAYER ") && !hasPlayer(text[7] - '0')) continue;
    canvas.swatch(x, y, 18, 18, entry.colour, entry.opacity);
    canvas.text(x + 26, y + 2, entry.text, ink, 2);
    x += 26 + Canvas::textWidth(entry.text, 2) + 28;
  }
  return canvas.picture();
}

}  // namespace refhost::preview
