// The host's scheduled objects. Each HostObject comes with a zeroed EntityRecord block and a
// zeroed auxiliary block, all owned here. Objects run in spawn order; list and priority are
// kept but do not reorder them.
//
// Life of an object: hostSpawnObject creates it; an object spawned during a frame's main phase
// first runs its main routine in the next frame, but is displayed in the same frame.
// hostDeleteObject calls the object's delete routine (once, at once, if set), and from then on
// the object runs no routine; its memory is released at the end of the frame (collect), so a
// routine may still read the records of an object it has just deleted.
//
// Objects come from a fixed pool of kObjectSlots slots, made once, so that spawning and
// deleting allocate nothing. A slot is free again after the collect that releases its object;
// while every slot is taken (deleted objects count until they are collected), hostSpawnObject
// gives null, as a host out of object slots does. Freed slots are reused oldest first, and are
// marked unreadable for AddressSanitizer and memcheck while free, so a stale pointer to a
// released object is still caught.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/host_records.hpp"

namespace refhost {

inline constexpr std::size_t kEntityBytes = 128;
inline constexpr std::size_t kAuxiliaryBytes = 64;
inline constexpr std::size_t kMaxAuxiliaryBytes = 512;
inline constexpr std::size_t kObjectSlots = 256;

class Scheduler {
 public:
  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Null when spawning is refused (setSpawnRefused), when every slot is taken, or when more
  // than kMaxAuxiliaryBytes of auxiliary record are asked for.
  tovik::HostObject* spawn(int32_t list, int32_t priority, tovik::HostObjectRoutine main,
                           std::size_t auxiliaryBytes = kAuxiliaryBytes);
  // What hostDeleteObject does; an object that is not live is left alone.
  void remove(tovik::HostObject* object);

  // The frame's phases.
  void runMains();
  void runDisplays();
  void collect();

  // Releases every object without calling delete routines (a fresh scenario).
  void discardAll();

  bool isLive(const tovik::HostObject* object) const;
  std::vector<tovik::HostObject*> liveObjects() const;
  // Objects spawned and not deleted (without making a list).
  std::size_t liveCount() const;
  // Slots taken: live objects and deleted ones not yet collected.
  std::size_t slotsInUse() const { return entries_.size(); }
  tovik::HostObjectRoutine mainRoutine(const tovik::HostObject* object) const;

  // Makes hostSpawnObject give null, as a host out of object slots does.
  void setSpawnRefused(bool refused) { spawnRefused_ = refused; }

 private:
  struct Entry {
    tovik::HostObject object;
    alignas(8) uint8_t entity[kEntityBytes];
    alignas(8) uint8_t auxiliary[kMaxAuxiliaryBytes];
    tovik::HostObjectRoutine main = nullptr;
    int32_t list = 0;
    int32_t priority = 0;
    bool deleted = false;
  };
  Entry* find(const tovik::HostObject* object) const;
  void release(Entry& entry);

  std::unique_ptr<Entry[]> pool_;
  std::vector<Entry*> entries_;  // the slots in use, in spawn order; capacity kObjectSlots
  // The free slots as a ring, oldest released first.
  std::array<Entry*, kObjectSlots> free_{};
  std::size_t freeFirst_ = 0;
  std::size_t freeCount_ = 0;
  bool spawnRefused_ = false;
};

Scheduler& scheduler();

}  // namespace refhost
