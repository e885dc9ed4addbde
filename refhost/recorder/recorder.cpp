/*
 * Collects calls and draws into a queue of frame records held by one process-wide recorder.
 * beginFrame opens a record, and logCall adds to the latest one, stamping each call with the
 * running object and posed node set at that moment. Outside reset the queue holds at least one
 * record, so the methods take its last element without a check.
 */
#include "refhost/recorder/recorder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace refhost {

// An index of 5 or more throws std::out_of_range; the word 0x3F800000 reads back as 1.0f.
float RoutineCall::floatWord(std::size_t i) const { return std::bit_cast<float>(words.at(i)); }

const char* drawSourceName(DrawSource source) {
  switch (source) {
    case DrawSource::chunkModel:
      return "chunk model";
    case DrawSource::nodeTree:
      return "node tree";
    case DrawSource::alternateCharacter:
      return "alternate character";
    case DrawSource::hostPlayerDisplay:
      return "host display";
  }
  return "?";
}

const char* objectPhaseName(ObjectPhase phase) {
  switch (phase) {
    case ObjectPhase::none:
      return "none";
    case ObjectPhase::main:
      return "main";
    case ObjectPhase::display:
      return "display";
    case ObjectPhase::deletion:
      return "delete";
  }
  return "?";
}

std::size_t FrameRecord::callCount(HostRoutine routine) const {
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(),
                    [routine](const RoutineCall& c) { return c.routine == routine; }));
}

std::size_t FrameRecord::drawCount(DrawSource source) const {
  return static_cast<std::size_t>(std::count_if(
      draws.begin(), draws.end(), [source](const DrawRecord& d) { return d.source == source; }));
}

Recorder::Recorder() { reset(); }

// The frame limit outlives a reset; references to earlier frame records do not.
void Recorder::reset() {
  frames_.clear();
  frames_.emplace_back();
  recording_ = true;
  running_ = RunningObject{};
  posedNode_ = nullptr;
}

void Recorder::beginFrame() {
  const uint32_t next = frames_.back().number + 1;
  if (!recording_) {
    FrameRecord& frame = frames_.back();
    frame.number = next;
    frame.probes = ProbeValues{};
    return;
  }
  frames_.emplace_back();
  frames_.back().number = next;
  // A new limit takes effect here, at the next frame. With a limit of 3, records 0 to 2 gain
  // record 3 and lose record 0.
  while (frameLimit_ != 0 && frames_.size() > frameLimit_) {
    frames_.pop_front();
  }
}

void Recorder::setFrameLimit(std::size_t frames) { frameLimit_ = frames; }

void Recorder::setRecording(bool recording) {
  recording_ = recording;
  if (!recording_) {
    // Only the latest frame stays, emptied, and its lists give their memory back now rather
    // than in the middle of a frame.
    while (frames_.size() > 1) frames_.pop_front();
    FrameRecord& frame = frames_.back();
    // Swapping with an empty temporary frees the capacity, which clear() would keep.
    std::vector<RoutineCall>().swap(frame.calls);
    std::vector<DrawRecord>().swap(frame.draws);
  }
}

// The outer context is saved before the body replaces it, so nested scopes must end in reverse
// order.
RunningScope::RunningScope(const tovik::HostObject* object, ObjectPhase phase)
    : outer_(recorder().running()) {
  recorder().setRunning(RunningObject{object, phase});
}

RunningScope::~RunningScope() { recorder().setRunning(outer_); }

Recorder& recorder() {
  static Recorder instance;
  return instance;
}

// Keeps the low 32 bits, which is the whole address in a 32-bit process.
uint32_t callWord(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

uint32_t callWord(float value) { return std::bit_cast<uint32_t>(value); }

uint32_t callWord(int32_t value) { return static_cast<uint32_t>(value); }

uint32_t callWord(uint32_t value) { return value; }

void logCall(HostRoutine routine, std::initializer_list<uint32_t> words, const Vector3* vector,
             int32_t detail) {
  if (!recorder().recording()) {
    return;
  }
  RoutineCall call;
  call.routine = routine;
  // At most 5 words are copied; places without an argument stay 0.
  std::copy_n(words.begin(), std::min(words.size(), call.words.size()), call.words.begin());
  if (vector != nullptr) {
    call.vector = *vector;
  }
  call.detail = detail;
  call.running = recorder().running();
  call.posedNode = recorder().posedNode();
  recorder().logCall(call);
}

}  // namespace refhost
