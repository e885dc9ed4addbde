/*
 * Runs the host's objects from a fixed pool whose slots move between two lists: entries_, in spawn
 * order, and the ring of free slots. spawn takes the oldest free slot, remove only sets a flag and
 * calls the delete routine, and collect returns flagged slots to the ring. Because the pool never
 * moves, an object's address stays valid from spawn to collect, even while routines spawn or
 * delete others. Slots in the ring are marked unreadable for the memory checkers.
 */
#include "refhost/game/scheduler.hpp"

#include <algorithm>
#include <cstring>

#include "refhost/recorder/recorder.hpp"
#include "refhost/routines/routines.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define REFHOST_MARK_FREE(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define REFHOST_MARK_TAKEN(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#elif __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define REFHOST_MARK_FREE(address, size) VALGRIND_MAKE_MEM_NOACCESS(address, size)
// Undefined rather than defined: the memory may be accessed again, but its old contents count as
// uninitialised until spawn has zeroed them.
#define REFHOST_MARK_TAKEN(address, size) VALGRIND_MAKE_MEM_UNDEFINED(address, size)
#else
// Without a checker the macros only evaluate their arguments, so the same calls compile in every
// build.
#define REFHOST_MARK_FREE(address, size) (static_cast<void>(address), static_cast<void>(size))
#define REFHOST_MARK_TAKEN(address, size) (static_cast<void>(address), static_cast<void>(size))
#endif

namespace refhost {

namespace {

// What a routine may reach through a released object: the object and its two records. A taken
// slot's auxiliary record is readable only as far as it was asked for, so an overrun shows.
void markFree(tovik::HostObject& object, uint8_t* entity, uint8_t* auxiliary) {
  REFHOST_MARK_FREE(&object, sizeof object);
  REFHOST_MARK_FREE(entity, kEntityBytes);
  REFHOST_MARK_FREE(auxiliary, kMaxAuxiliaryBytes);
}

void markTaken(tovik::HostObject& object, uint8_t* entity, uint8_t* auxiliary,
               std::size_t auxiliaryBytes) {
  REFHOST_MARK_TAKEN(&object, sizeof object);
  REFHOST_MARK_TAKEN(entity, kEntityBytes);
  REFHOST_MARK_TAKEN(auxiliary, auxiliaryBytes);
}

}  // namespace

Scheduler::Scheduler() : pool_(std::make_unique<Entry[]>(kObjectSlots)) {
  entries_.reserve(kObjectSlots);
  discardAll();
}

// The pool goes back to the heap: let its allocator read it again.
Scheduler::~Scheduler() {
  for (std::size_t i = 0; i < kObjectSlots; ++i) {
    Entry& entry = pool_[i];
    markTaken(entry.object, entry.entity, entry.auxiliary, kMaxAuxiliaryBytes);
  }
}

// All refusals are checked before any state changes, so a null result leaves the ring and entries_
// as they were.
tovik::HostObject* Scheduler::spawn(int32_t list, int32_t priority, tovik::HostObjectRoutine main,
                                    std::size_t auxiliaryBytes) {
  if (spawnRefused_ || freeCount_ == 0 || auxiliaryBytes > kMaxAuxiliaryBytes) {
    return nullptr;
  }
  Entry& entry = *free_[freeFirst_];
  freeFirst_ = (freeFirst_ + 1) % kObjectSlots;
  --freeCount_;
  // Must come before the writes below, since the slot is still marked unreadable from its release.
  // Only the requested auxiliary bytes are opened, and so only those are zeroed.
  markTaken(entry.object, entry.entity, entry.auxiliary, auxiliaryBytes);
  entry.object = tovik::HostObject{};
  std::memset(entry.entity, 0, sizeof entry.entity);
  std::memset(entry.auxiliary, 0, auxiliaryBytes);
  entry.main = main;
  entry.list = list;
  entry.priority = priority;
  entry.deleted = false;
  entry.object.entity = reinterpret_cast<tovik::EntityRecord*>(entry.entity);
  entry.object.auxiliary = entry.auxiliary;
  entries_.push_back(&entry);
  return &entry.object;
}

// Appends the slot behind the youngest free one, wrapping at the end of the array. With freeFirst_
// 250 and freeCount_ 10, the free slots fill positions 250 to 255 and 0 to 3, and (250 + 10) % 256
// puts this one at 4. A slot is either in the ring or in use, so the ring cannot overflow.
void Scheduler::release(Entry& entry) {
  markFree(entry.object, entry.entity, entry.auxiliary);
  free_[(freeFirst_ + freeCount_) % kObjectSlots] = &entry;
  ++freeCount_;
}

void Scheduler::remove(tovik::HostObject* object) {
  Entry* entry = find(object);
  if (entry == nullptr || entry->deleted) {
    return;
  }
  // Set before the delete routine is called, so a routine that deletes its own object again
  // returns above instead of recursing.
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
    Entry& entry = *entries_[i];
    if (!entry.deleted && entry.main != nullptr) {
      const RunningScope running(&entry.object, ObjectPhase::main);
      entry.main(&entry.object);
    }
  }
}

void Scheduler::runDisplays() {
  // Counted anew after the main phase, which brings in objects spawned there; those spawned by a
  // display routine wait for the next frame.
  const std::size_t count = entries_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Entry& entry = *entries_[i];
    if (!entry.deleted && entry.object.displayRoutine != nullptr) {
      const RunningScope running(&entry.object, ObjectPhase::display);
      entry.object.displayRoutine(&entry.object);
    }
  }
}

void Scheduler::collect() {
  // Erasing keeps the remaining entries in spawn order. The deleted flag can still be read after
  // release, because only the object and its two records are marked unreadable.
  std::erase_if(entries_, [this](Entry* entry) {
    if (entry->deleted) release(*entry);
    return entry->deleted;
  });
}

// Puts every slot back in pool order, whether it was in use or free, so each fresh scenario
// receives its slots in the same sequence. It also lifts a spawn refusal.
void Scheduler::discardAll() {
  entries_.clear();
  freeFirst_ = 0;
  freeCount_ = 0;
  for (std::size_t i = 0; i < kObjectSlots; ++i) release(pool_[i]);
  spawnRefused_ = false;
}

bool Scheduler::isLive(const tovik::HostObject* object) const {
  const Entry* entry = find(object);
  return entry != nullptr && !entry->deleted;
}

std::vector<tovik::HostObject*> Scheduler::liveObjects() const {
  std::vector<tovik::HostObject*> live;
  for (Entry* entry : entries_) {
    if (!entry->deleted) {
      live.push_back(&entry->object);
    }
  }
  return live;
}

std::size_t Scheduler::liveCount() const {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                [](Entry* entry) { return !entry->deleted; }));
}

// Still answers for a deleted object until it is collected, unlike isLive.
tovik::HostObjectRoutine Scheduler::mainRoutine(const tovik::HostObject* object) const {
  const Entry* entry = find(object);
  return entry != nullptr ? entry->main : nullptr;
}

// Compares addresses without reading through the pointer, so null or a pointer to a collected
// object simply matches nothing. Once a slot is reused, its address stands for the new object.
Scheduler::Entry* Scheduler::find(const tovik::HostObject* object) const {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [object](Entry* entry) { return &entry->object == object; });
  return found != entries_.end() ? *found : nullptr;
}

Scheduler& scheduler() {
  static Scheduler instance;
  return instance;
}

HostObject* TOVIK_HOST_CALL hostSpawnObject(int32_t list, int32_t priority,
                                            HostObjectRoutine main) {
  // No auxiliary size is passed, so objects spawned through this routine get the default 64 bytes.
  logCall(HostRoutine::spawnObject,
          {callWord(list), callWord(priority), callWord(reinterpret_cast<uintptr_t>(main))});
  return scheduler().spawn(list, priority, main);
}

void TOVIK_HOST_CALL hostDeleteObject(HostObject* object) {
  logCall(HostRoutine::deleteObject, {callWord(object)});
  scheduler().remove(object);
}

}  // namespace refhost
