// Runs a scenario against the real plug-in library and writes its trace.
//
// Order: the host image is laid, the library loaded and Init called as the mod loader does;
// hostMetalFlag takes the scenario's start value and the players are added in the scenario's
// order (each set-up runs the patched set-up routine). Then, for each frame f from 1: each
// player's steps in force are added and its keys for f applied, then the events for f in file
// order, then the frame runs and its trace entry is written. At the end the game is ended as
// the host ends it (every delete routine runs).
#pragma once

#include <ostream>
#include <string>

namespace refhost::scenario {

struct ScenarioRun {
  std::string library;  // the plug-in library to load
  std::string folder;   // the plug-in folder handed to Init
  std::string scenarioFile;
  std::string traceFile;  // empty: nothing is recorded and no trace written
};

// Without a trace file the host runs with its recorder off, so that a frame allocates nothing
// on the host's side (a long run under a memory checker).
//
// Exit status: 0 the scenario ran (and the trace was written); 1 the plug-in could not be
// started (its load report goes to `out`) or the trace could not be written; 2 the scenario
// file could not be read (the reason goes to `err`, as FILE[:LINE:COLUMN]: error: MESSAGE).
int runScenario(const ScenarioRun& run, std::ostream& out, std::ostream& err);

}  // namespace refhost::scenario
