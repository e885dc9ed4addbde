#include "tools/preview/follow_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace refhost::preview {

namespace {

using nlohmann::json;

constexpr double kPi = 3.14159265358979323846;
// The camera looks at the player's side from a little behind: the lean (a bend about the
// torso's side axis) then reads as a tilt, and the tail, behind the body, is not hidden by it.
constexpr double kCameraAngleFromFacing = 110;
constexpr double kCameraPitch = 24;
constexpr double kVisibleSpan = 34;       // world units across the picture
constexpr double kTargetHeight = 4.5;     // the point followed: about the hips
constexpr double kYawSmoothing = 0.2;     // share of the way to the new yaw taken each frame
constexpr std::size_t kTrailFrames = 30;  // how far back the tail tip's trail reaches
constexpr double kGroundReach = 40;

const Colour kInk{0.1f, 0.1f, 0.16f};
const Colour kPathColour{0.25f, 0.32f, 0.55f};
const Colour kHeadingColour{0.80f, 0.20f, 0.18f};
const Colour kTrailColour{0.10f, 0.55f, 0.18f};

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const json* playerIn(const json& frame, int player) {
  for (const json& record : frame["players"]) {
    if (record["index"] == player) return &record;
  }
  return nullptr;
}

Vec vecOf(const json& v) { return {v[0].get<double>(), v[1].get<double>(), v[2].get<double>()}; }

double wrapDegrees(double a) {
  while (a > 180) a -= 360;
  while (a <= -180) a += 360;
  return a;
}

// Where in its vertex list the tip of the jiggle's working copy is: the vertex farthest from the
// node it hangs from.
std::size_t tipVertexOf(const json& vertices) {
  std::size_t tip = 0;
  double farthest = -1;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const Vec v = vecOf(vertices[i]);
    if (dot(v, v) > farthest) farthest = dot(v, v), tip = i;
  }
  return tip;
}

}  // namespace

MotionNames motionNamesOf(const json& report) {
  MotionNames names;
  auto fill = [&report](const char* table, std::map<int, std::string>& into) {
    const json& entries = member(member(report, "tables"), table);
    if (!entries.is_array()) return;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const json& file = member(member(entries[i], "motion"), "file");
      if (file.is_string()) into[static_cast<int>(i)] = baseName(file.get<std::string>());
    }
  };
  fill("standard", names.standard);
  fill("metal", names.metal);
  return names;
}

FollowTrack followTrack(const json& trace, int player) {
  FollowTrack track;
  track.player = player;
  const json& frames = trace["frames"];
  const std::string jiggleModel = "jiggle/" + std::to_string(player);
  std::optional<std::size_t> tipVertex;
  double yaw = 0;
  bool yawSet = false;
  Vec facing{0, 0, 1};
  Vec position{};
  for (const json& frame : frames) {
    const json* record = playerIn(frame, player);
    track.present.push_back(record != nullptr);
    if (record != nullptr) {
      const Vec p = vecOf((*record)["position"]);
      position = {p.x, 0, p.z};
      const double angle = (*record)["rotation"][1].get<double>() * 2 * kPi / 65536.0;
      // The plug-in turns a player by 0x8000 - rotation about y, so a figure laid facing +z
      // faces (sin, 0, -cos) of its rotation.
      facing = {std::sin(angle), 0, -std::cos(angle)};
    }
    track.position.push_back(position);
    track.facing.push_back(facing);
    // The camera's yaw looks along `facing` turned by the set angle: looking along d means a
    // yaw of atan2(-d.x, -d.z).
    const double facingYaw = std::atan2(-facing.x, -facing.z) * 180 / kPi;
    const double target = facingYaw + kCameraAngleFromFacing;
    // The set-up frame draws nothing and may still face the host's starting way.
    if (!yawSet) {
      yaw = target;
      yawSet = !frame["draws"].empty();
    } else {
      yaw += kYawSmoothing * wrapDegrees(target - yaw);
    }
    track.cameraYaw.push_back(yaw);

    std::optional<Vec> tip;
    for (const json& draw : frame["draws"]) {
      if (draw["model"] != jiggleModel || !member(draw, "vertices").is_array()) continue;
      const json& vertices = draw["vertices"];
      if (vertices.empty()) continue;
      if (!tipVertex || *tipVertex >= vertices.size()) tipVertex = tipVertexOf(vertices);
      std::vector<float> matrix;
      for (const json& value : draw["matrix"]) matrix.push_back(value.get<float>());
      if (matrix.size() == 16) tip = transformPoint(matrix, vecOf(vertices[*tipVertex]));
      break;
    }
    track.tailTip.push_back(tip);
  }
  return track;
}

namespace {

// The camera at the frame's yaw, the followed point a little below the picture's middle.
Camera followCamera(const FollowTrack& track, std::size_t index, const Vec& target,
                    const FollowView& view) {
  Camera camera(track.cameraYaw[index], kCameraPitch);
  camera.scale = view.width / kVisibleSpan;
  const Vec centre = camera.view(target);
  camera.offsetX = view.width / 2.0 - centre.x * camera.scale;
  camera.offsetY = view.height * 0.56 + centre.y * camera.scale;
  return camera;
}

void drawGroundAround(Canvas& canvas, const Camera& camera, const Vec& target) {
  const double grid = 5;
  drawGround(canvas, camera,
             {std::floor((target.x - kGroundReach) / grid) * grid, 0,
              std::floor((target.z - kGroundReach) / grid) * grid},
             {std::ceil((target.x + kGroundReach) / grid) * grid, 0,
              std::ceil((target.z + kGroundReach) / grid) * grid},
             grid);
}

// The path walked so far, on the ground within its reach, and the heading as an arrow.
void drawPathAndHeading(Canvas& canvas, const Camera& camera, const FollowTrack& track,
                        std::size_t index, const Vec& target, bool present) {
  for (std::size_t i = 1; i <= index; ++i) {
    if (!track.present[i] || !track.present[i - 1]) continue;
    const Vec a = track.position[i - 1], b = track.position[i];
    const Vec offset = b - target;
    if (offset.x * offset.x + offset.z * offset.z > kGroundReach * kGroundReach) continue;
    canvas.backgroundLine(camera.screen(a), camera.screen(b), kPathColour, 3);
  }
  if (!present) return;
  const Vec foot = track.position[index];
  const Vec facing = track.facing[index];
  const Vec side{facing.z, 0, -facing.x};
  const Vec tip = foot + facing * 6;
  canvas.backgroundLine(camera.screen(foot + facing * 1.5), camera.screen(tip), kHeadingColour, 3);
  canvas.backgroundLine(camera.screen(tip), camera.screen(tip - facing * 1.4 + side * 1.0),
                        kHeadingColour, 3);
  canvas.backgroundLine(camera.screen(tip), camera.screen(tip - facing * 1.4 - side * 1.0),
                        kHeadingColour, 3);
}

// The tail tip's recent path, fading into the past.
void drawTailTrail(Canvas& canvas, const Camera& camera, const FollowTrack& track,
                   std::size_t index) {
  const std::size_t first = index >= kTrailFrames ? index - kTrailFrames : 0;
  for (std::size_t i = first + 1; i <= index; ++i) {
    if (!track.tailTip[i] || !track.tailTip[i - 1]) continue;
    const float age = static_cast<float>(index - i) / static_cast<float>(kTrailFrames);
    canvas.overlayLine(camera.screen(*track.tailTip[i - 1]), camera.screen(*track.tailTip[i]),
                       kTrailColour, 3, 0.9f - 0.75f * age);
  }
}

// "ANIM 2 run.qv2mtn X0.5 BLEND 40%  LEAN +3.0  JIGGLE 0.25": what the player plays and how.
// The entry's speed, and the blend into it while a transition runs (traces written before the
// host played entries carry neither).
std::string playerFacts(const json& player, const std::string& table, const FollowView& view,
                        const std::optional<double>& lean) {
  const int animation = player["animation"].get<int>();
  const auto& names = table == "metal" ? view.motions.metal : view.motions.standard;
  const auto name = names.find(animation);
  std::string facts = "  ANIM " + std::to_string(animation);
  if (name != names.end()) facts += " " + name->second;
  char numbers[64];
  const auto speed = player.find("speed");
  if (speed != player.end() && speed->is_number()) {
    std::snprintf(numbers, sizeof numbers, " X%g", speed->get<double>());
    facts += numbers;
  }
  const auto weight = player.find("transitionWeight");
  if (weight != player.end() && weight->is_number() && weight->get<double>() < 1) {
    std::snprintf(numbers, sizeof numbers, " BLEND %d%%",
                  static_cast<int>(std::lround(100 * weight->get<double>())));
    facts += numbers;
  }
  if (lean) {
    std::snprintf(numbers, sizeof numbers, "  LEAN %+.1f", *lean);
  } else {
    std::snprintf(numbers, sizeof numbers, "  NO LEAN");
  }
  facts += numbers;
  if (player["jiggle"].is_object()) {
    std::snprintf(numbers, sizeof numbers, "  JIGGLE %.2f",
                  player["jiggle"]["speed"].get<double>());
    facts += numbers;
  }
  return facts;
}

// The line of facts at the top, smaller when it does not fit, and the key under it; returns
// the facts' text scale.
int drawFacts(Canvas& canvas, const json& frame, const json* player, const FollowView& view,
              const std::optional<double>& lean) {
  std::string facts = "FRAME " + std::to_string(frame["frame"].get<int>());
  std::string table = "STANDARD";
  if (player != nullptr) {
    table = (*player)["animationTable"].is_string() ? (*player)["animationTable"].get<std::string>()
                                                    : std::string("?");
    facts += playerFacts(*player, table, view, lean);
  }
  // One size of letters for every frame: the widest line a frame could have decides, not this
  // frame's (a blend or a long motion name would switch sizes mid-animation).
  std::size_t longestName = 0;
  for (const auto* names : {&view.motions.standard, &view.motions.metal}) {
    for (const auto& [number, name] : *names) longestName = std::max(longestName, name.size());
  }
  const std::string widest = "FRAME 99999  ANIM 146 " + std::string(longestName, 'M') +
                             " X0.125 BLEND 100%  LEAN -99.9  JIGGLE 9.99";
  const int factScale = Canvas::textWidth(widest, 2) + 8 <= view.width ? 2 : 1;
  // Tables with the same entries (a metal list copied from the standard one) are named both.
  if (table == "standard|metal") table = "standard = metal";
  canvas.swatch(0, 0, view.width, 14 * factScale + 6, {1, 1, 1}, 0.75f);
  canvas.text(8, 4, facts, kInk, factScale);
  canvas.text(8, 14 * factScale + 10,
              "TABLE " + table + "   RED ARROW HEADING  BLUE LINE PATH  GREEN TRAIL TAIL TIP", kInk,
              1);
  return factScale;
}

// The lean gauge: the upright and the lean, drawn from the hips up, under the facts.
void drawLeanGauge(Canvas& canvas, const FollowView& view, int factScale,
                   const std::optional<double>& lean) {
  const int gaugeX = view.width - 46, gaugeY = 14 * factScale + 70;
  canvas.swatch(gaugeX - 36, gaugeY - 44, 72, 64, {1, 1, 1}, 0.7f);
  const ScreenPoint hip{static_cast<float>(gaugeX), static_cast<float>(gaugeY + 10), 0};
  canvas.overlayLine(hip, {hip.x, hip.y - 44, 0}, {0.55f, 0.55f, 0.6f}, 1, 1);
  if (lean) {
    const double a = *lean * kPi / 180;
    const ScreenPoint head{static_cast<float>(hip.x + 40 * std::sin(a)),
                           static_cast<float>(hip.y - 40 * std::cos(a)), 0};
    canvas.overlayLine(hip, head, PlayerColours::kPlayer0, 4, 1);
  }
  canvas.text(gaugeX - 30, gaugeY + 14, "LEAN", kInk, 1);
}

}  // namespace

Picture renderFollowFrame(const json& trace, const FollowTrack& track, std::size_t index,
                          const FollowView& view) {
  const json& frame = trace["frames"][index];
  const json* player = playerIn(frame, track.player);
  const Vec target = track.position[index] + Vec{0, kTargetHeight, 0};
  const Camera camera = followCamera(track, index, target, view);

  Canvas canvas(view.width, view.height, 2);
  canvas.fillBackground({0.82f, 0.87f, 0.94f}, {0.95f, 0.96f, 0.95f});
  drawGroundAround(canvas, camera, target);
  drawPathAndHeading(canvas, camera, track, index, target, player != nullptr);
  TextureFiles ownTextures(trace);
  drawShapes(canvas, camera,
             shapesOf(trace, frame, view.textures != nullptr ? view.textures : &ownTextures));
  drawTailTrail(canvas, camera, track, index);

  double degrees = 0;
  const std::optional<double> lean = player != nullptr && leanDegrees(*player, degrees)
                                         ? std::optional<double>(degrees)
                                         : std::nullopt;
  const int factScale = drawFacts(canvas, frame, player, view, lean);
  drawLeanGauge(canvas, view, factScale, lean);
  canvas.text(8, view.height - 12,
              "POSING: THE REFERENCE HOST'S, RUNNING THE REAL PLUG-IN (FROM ITS TRACE)", kInk, 1);
  return canvas.picture();
}

}  // namespace refhost::preview
