/*
 * Plays a scenario against the plug-in: it reads the scenario, resets the host, loads the library,
 * adds the players and then runs the frames one by one. Before each frame every player's steps and
 * keys are applied, followed by the events of that frame. When a trace is wanted, a FolderView
 * supplies the names and a Tracer writes each frame once it has run; otherwise recording is
 * switched off. The result is 0 on success, 2 for a scenario that cannot be opened or read, and 1
 * for any other failure reported here.
 */
#include "os/paths.hpp"
#include "refhost/scenario/runner.hpp"

#include <fstream>
#include <optional>
#include <vector>

#include "host/host_variables.hpp"
#include "refhost/routines/character_routines.hpp"
#include "refhost/game/game.hpp"
#include "refhost/routines/image.hpp"
#include "refhost/loader/loader.hpp"
#include "refhost/game/players.hpp"
#include "refhost/recorder/recorder.hpp"
#include "refhost/recorder/report.hpp"
#include "refhost/scenario/folder_view.hpp"
#include "refhost/scenario/scenario.hpp"
#include "refhost/scenario/trace.hpp"
#include "refhost/game/visibility.hpp"

namespace refhost::scenario {

namespace {

// Added as unsigned because signed overflow is undefined; the sum wraps instead, so 2147483647
// plus 1 gives -2147483648.
int32_t addAngle(int32_t angle, int32_t step) {
  return static_cast<int32_t>(static_cast<uint32_t>(angle) + static_cast<uint32_t>(step));
}

// Writes only the fields the key names. The others keep their present values, including whatever
// earlier frames made of them.
void applyFields(Player& player, const PlayerFields& set) {
  tovik::EntityRecord& entity = *player.entity;
  tovik::CharacterRecord& character = *player.character;
  if (set.action) entity.action = *set.action;
  if (set.status) entity.statusBits = *set.status;
  if (set.byte6) entity.moreStatusBits = *set.byte6;
  if (set.rotation) {
    entity.rotationX = (*set.rotation)[0];
    entity.rotationY = (*set.rotation)[1];
    entity.rotationZ = (*set.rotation)[2];
  }
  if (set.position) entity.position = {(*set.position)[0], (*set.position)[1], (*set.position)[2]};
  if (set.animation) character.animationNumber = *set.animation;
  if (set.alternateAnimation) character.alternateAnimationNumber = *set.alternateAnimation;
  if (set.animationMode) character.animationMode = *set.animationMode;
  if (set.animationFrame) character.animationFrame = *set.animationFrame;
  if (set.animate) player.animate = *set.animate;
  if (set.extraModels) character.extraModelBits = *set.extraModels;
  if (set.overrideBits) character.overrideBits = *set.overrideBits;
  if (set.limit) character.limit = *set.limit;
  if (set.compared) character.comparedValue = *set.compared;
  if (set.alternativeDisplay) player.displayState->alternativeDisplay = *set.alternativeDisplay;
  if (set.alternatePosition) {
    const Triple& p = *set.alternatePosition;
    player.alternatePosition->position = {p[0], p[1], p[2]};
  }
}

// Adds one frame's worth of movement. Rotations wrap around, while positions are plain sums.
void applySteps(Player& player, const PlayerSteps& steps) {
  tovik::EntityRecord& entity = *player.entity;
  entity.rotationX = addAngle(entity.rotationX, steps.rotation[0]);
  entity.rotationY = addAngle(entity.rotationY, steps.rotation[1]);
  entity.rotationZ = addAngle(entity.rotationZ, steps.rotation[2]);
  entity.position.x += steps.position[0];
  entity.position.y += steps.position[1];
  entity.position.z += steps.position[2];
}

// A player's progress through its keys.
struct PlayerRun {
  // Points into the scenario's player list, which must stay alive and unmoved while the run lasts.
  const PlayerScript* script;
  PlayerSteps steps;
  std::size_t nextKey = 0;

  void beforeFrame(int frame) {
    Player* player = players().find(script->index);
    if (player == nullptr) return;
    // The steps come before the keys, so a value set by a key is not shifted in its own frame. If
    // a key at frame 5 sets x to 10 with a step of 2, frame 5 starts with 10, and the step is
    // first added before frame 6.
    applySteps(*player, steps);
    // The keys must be in ascending order of frame, as the index moves on only at an exact match.
    // Several keys of one frame are applied in turn, and the last one to set a field wins.
    for (; nextKey < script->keys.size() && script->keys[nextKey].frame == frame; ++nextKey) {
      const PlayerKey& key = script->keys[nextKey];
      applyFields(*player, key.set);
      // A key without a step leaves the previous steps running.
      if (key.step) steps = *key.step;
    }
  }
};

// `tracer` is null in a run without a trace.
void applyEvent(const Event& event, Tracer* tracer, int& spawners) {
  if (event.metalFlag) tovik::hostMetalFlag = *event.metalFlag;
  if (event.frameHeld) frameHeldFlag() = *event.frameHeld;
  if (event.watchedValue) watchedValueRecord().value = *event.watchedValue;
  if (event.altDrawSwitch) tovik::hostAltDrawSwitch = *event.altDrawSwitch;
  if (event.drawModeSelect) tovik::hostDrawModeSelect = *event.drawModeSelect;
  // Clearing comes before the new boxes are hidden, so one event can replace the whole set.
  if (event.showAll) viewVolume().clear();
  for (const HiddenBox& box : event.hide) {
    viewVolume().hide(HiddenRegion{{box.minimum[0], box.minimum[1], box.minimum[2]},
                                   {box.maximum[0], box.maximum[1], box.maximum[2]}});
  }
  for (int index : event.setUp) {
    players().setUpAgain(index);
    if (tracer != nullptr) tracer->noteSetUp(index);
  }
  // Drivers are removed before any are added, so an index in both lists has its driver removed and
  // then added again.
  for (int index : event.deleteDriver) players().removeJiggleDriver(index);
  for (int index : event.createDriver) players().addJiggleDriver(index);
  for (int32_t count : event.afterImages) {
    tovik::HostObject* spawner = startAfterImages(count);
    // The count belongs to the caller and runs through the whole scenario, which gives each
    // spawner a number of its own in the trace.
    ++spawners;
    if (tracer != nullptr) {
      tracer->nameObject(spawner, "after-image spawner " + std::to_string(spawners));
    }
  }
}

TraceJson header(const ScenarioRun& run, const Scenario& scenario, const LoadReport& report,
                 const FolderView& view) {
  TraceJson sites = TraceJson::array();
  // The sites are inspected when the header is built, which runScenario does after the load, so
  // changed shows their state once Init has been called.
  for (const PatchSiteState& state : inspectPatchSites()) {
    sites.push_back({{"number", state.site.number}, {"changed", state.changed}});
  }
  TraceJson slots = TraceJson::object();
  // JSON object keys are text, hence the conversion of the slot number.
  for (const auto& [slot, label] : view.slotLabels()) slots[std::to_string(slot)] = label;
  return {{"format", "tovik-refhost-trace"},
          {"version", 1},
          {"library", run.library},
          {"folder", run.folder},
          {"scenario", run.scenarioFile},
          {"frameCount", scenario.frames},
          {"initCalled", report.initCalled},
          {"patchSites", sites},
          {"slots", slots},
          {"textures", texturesHeader(run.folder)}};
}

// A scenario file that cannot be read: `FILE:LINE:COLUMN: error: ...` for a syntax error,
// `FILE: error: ...` for a member the runner cannot use.
void reportProblem(std::ostream& err, const std::string& file, const ScenarioProblem& problem) {
  err << file;
  if (problem.line != 0) err << ":" << problem.line << ":" << problem.column;
  err << ": error: " << problem.message << "\n";
}

}  // namespace

int runScenario(const ScenarioRun& run, std::ostream& out, std::ostream& err) {
  Scenario scenario;
  std::ifstream scenarioStream(tovik::os::pathOf(run.scenarioFile), std::ios::binary);
  if (!scenarioStream) {
    err << "refhost: cannot open the scenario " << run.scenarioFile << "\n";
    return 2;
  }
  ScenarioProblem problem;
  if (!readScenario(scenarioStream, scenario, problem)) {
    reportProblem(err, run.scenarioFile, problem);
    return 2;
  }
  const bool traced = !run.traceFile.empty();
  std::ofstream trace;
  if (traced) {
    // Opened before the host is reset and the library loaded, so a path that cannot be written
    // ends the run early. An existing trace is emptied at this point, even if a later stage fails.
    trace.open(tovik::os::pathOf(run.traceFile), std::ios::binary | std::ios::trunc);
    if (!trace) {
      err << "refhost: cannot write the trace " << run.traceFile << "\n";
      return 1;
    }
  }

  std::string error;
  if (!resetHost(error)) {
    err << "refhost: cannot lay the host image: " << error << "\n";
    return 1;
  }
  // Declared ahead of the view and the tracer because locals are destroyed in reverse order: the
  // tracer goes first, then the view it was given, and the plug-in last.
  PluginLibrary plugin;
  const LoadReport report = plugin.load(run.library, run.folder);
  if (!report.initCalled) {
    printLoadFailure(err, run.library, report);
    return 1;
  }

  std::optional<FolderView> view;
  std::optional<Tracer> tracer;
  if (traced) {
    view.emplace(run.folder);
    tracer.emplace(trace, *view);
    tracer->begin(header(run, scenario, report, *view));
  } else {
    recorder().setRecording(false);
  }

  // Set before the players are added, so the flag already has its value while they are set up.
  tovik::hostMetalFlag = scenario.metalFlag;
  std::vector<PlayerRun> runs;
  for (const PlayerScript& script : scenario.players) {
    if (players().add(script.index) == nullptr) {
      err << "refhost: cannot add player " << script.index << "\n";
      return 1;
    }
    if (tracer) tracer->noteSetUp(script.index);
    runs.push_back(PlayerRun{&script, {}, 0});
  }
  // Writes what was recorded before the first frame, such as the set-up of the players, as an
  // entry of its own.
  if (tracer) tracer->writeFrame(recorder().current());

  // Each frame is written as it ends, so the recorder needs to keep only that one.
  recorder().setFrameLimit(1);
  int spawners = 0;
  for (int frame = 1; frame <= scenario.frames; ++frame) {
    // All players come before the events, so an event that sets a player up again acts after that
    // player's keys for the frame.
    for (PlayerRun& player : runs) player.beforeFrame(frame);
    for (const Event& event : scenario.events) {
      // Events of one frame run in their scenario order. Frames count from 1 to scenario.frames,
      // so an event with a number outside that range does not run.
      if (event.frame == frame) applyEvent(event, tracer ? &*tracer : nullptr, spawners);
    }
    runFrame();
    if (tracer) tracer->writeFrame(recorder().current());
  }
  endGame();
  out << "scenario " << run.scenarioFile << " (players: " << scenario.players.size()
      << ", frames: " << scenario.frames << ") ";
  if (!traced) {
    out << "ran without a trace\n";
    return 0;
  }
  tracer->finish();
  // Closing flushes what is still buffered, so a late write error such as a full disk shows in the
  // stream's state only after this.
  trace.close();
  if (!trace) {
    err << "refhost: writing the trace " << run.traceFile << " failed\n";
    return 1;
  }
  out << "traced to " << run.traceFile << "\n";
  return 0;
}

}  // namespace refhost::scenario
