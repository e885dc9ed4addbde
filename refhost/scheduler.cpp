/*
 * Keeps the host's objects in one vector and runs their routines phase by phase. An entry owns an
 * object and its two blocks; deletion merely marks the entry, and collect frees it later, so
 * pointers handed out stay usable until then. A frame is runMains, runDisplays, then collect.
 * While a routine runs, a RunningScope records its object and phase. The host-facing functions log
 * the call, then pass it to the one shared scheduler.
 */
#include "refhost/scheduler.hpp"

#include <algorithm>

#include "refhost/recorder.hpp"
#include "refhost/routines.hpp"

namespace refhost {

tovik::HostObject* Scheduler::spawn(int32_t list, int32_t priority, tovik::HostObjectRoutine main,
                                    std::size_t auxiliaryBytes) {
  if (spawnRefused_) {
    return nullptr;
  }
  auto entry = std::make_unique<Entry>();
  entry->object = std::make_unique<tovik::HostObject>();
  entry->entity = std::make_unique<uint8_t[]>(kEntityBytes);
  entry->auxiliary = std::make_unique<uint8_t[]>(auxiliaryBytes);
  entry->main = main;
  entry->list = list;
  entry->priority = priority;
  // The object borrows both blocks from its entry, so all three are freed together.
  entry->object->entity = reinterpret_cast<tovik::EntityRecord*>(entry->entity.get());
  entry->object->auxiliary = entry->auxiliary.get();
  tovik::HostObject* object = entry->object.get();
  entries_.push_back(std::move(entry));
  return object;
}

void Scheduler::remove(tovik::HostObject* object) {
  Entry* entry = find(object);
  if (entry == nullptr || entry->deleted) {
    return;
  }
  // Marked before the delete routine runs, so that a routine deleting its own object again returns
  // early above instead of recursing.
  entry->deleted = true;
  if (object->deleteRoutine != nullptr) {
    const RunningScope running(object, ObjectPhase::deletion);
    object->deleteRoutine(object);
  }
}

// Objects spawned while the phase runs are appended, so the count taken first keeps them for
// the next frame; entries are looked up by index because the vector may grow meanwhile.
void Scheduler::runMains() {
  const std::size_t count = entries_.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Refers to the heap entry, not the vector's slot, so it stays valid when a spawn inside the
    // routine makes the vector reallocate.
    Entry& entry = *entries_[i];
    if (!entry.deleted && entry.main != nullptr) {
      const RunningScope running(entry.object.get(), ObjectPhase::main);
      entry.main(entry.object.get());
    }
  }
}

void Scheduler::runDisplays() {
  // Counted after the mains, so objects they spawned are included.
  const std::size_t count = entries_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Entry& entry = *entries_[i];
    if (!entry.deleted && entry.object->displayRoutine != nullptr) {
      const RunningScope running(entry.object.get(), ObjectPhase::display);
      entry.object->displayRoutine(entry.object.get());
    }
  }
}

void Scheduler::collect() {
  // Frees the objects themselves, so it must not run inside a routine.
  std::erase_if(entries_, [](const std::unique_ptr<Entry>& entry) { return entry->deleted; });
}

void Scheduler::discardAll() {
  entries_.clear();
  spawnRefused_ = false;
}

bool Scheduler::isLive(const tovik::HostObject* object) const {
  const Entry* entry = find(object);
  return entry != nullptr && !entry->deleted;
}

std::vector<tovik::HostObject*> Scheduler::liveObjects() const {
  std::vector<tovik::HostObject*> live;
  for (const auto& entry : entries_) {
    if (!entry->deleted) {
      live.push_back(entry->object.get());
    }
  }
  return live;
}

tovik::HostObjectRoutine Scheduler::mainRoutine(const tovik::HostObject* object) const {
  // A deleted object still gives its main routine until collect.
  const Entry* entry = find(object);
  return entry != nullptr ? entry->main : nullptr;
}

Scheduler::Entry* Scheduler::find(const tovik::HostObject* object) const {
  // Compares addresses without reading the object, so a pointer already released can be asked
  // about.
  const auto found = std::find_if(entries_.begin(), entries_.end(), [object](const auto& entry) {
    return entry->object.get() == object;
  });
  return found != entries_.end() ? found->get() : nullptr;
}

Scheduler& scheduler() {
  static Scheduler instance;
  return instance;
}

HostObject* TOVIK_HOST_CALL hostSpawnObject(int32_t list, int32_t priority,
                                            HostObjectRoutine main) {
  logCall(HostRoutine::spawnObject,
          {callWord(list), callWord(priority), callWord(reinterpret_cast<uintptr_t>(main))});
  return scheduler().spawn(list, priority, main);
}

void TOVIK_HOST_CALL hostDeleteObject(HostObject* object) {
  logCall(HostRoutine::deleteObject, {callWord(object)});
  scheduler().remove(object);
}

}  // namespace refhost
