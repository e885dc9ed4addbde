// The host's scheduled objects. Each HostObject comes with a zeroed EntityRecord block and a
// zeroed auxiliary block, all owned here. Objects run in spawn order; list and priority are
// kept but do not reorder them.
//
// Life of an object: hostSpawnObject creates it; an object spawned during a frame's main phase
// first runs its main routine in the next frame, but is displayed in the same frame.
// hostDeleteObject calls the object's delete routine (once, at once, if set), and from then on
// the object runs no routine; its memory is released at the end of the frame (collect), so a
// routine may still read the records of an object it has just deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/host_records.hpp"

namespace refhost {

inline constexpr std::size_t kEntityBytes = 128;
inline constexpr std::size_t kAuxiliaryBytes = 64;

class Scheduler {
 public:
  // Null when spawning is refused (setSpawnRefused).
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
  tovik::HostObjectRoutine mainRoutine(const tovik::HostObject* object) const;

  // Makes hostSpawnObject give null, as a host out of object slots does.
  void setSpawnRefused(bool refused) { spawnRefused_ = refused; }

 private:
  struct Entry {
    std::unique_ptr<tovik::HostObject> object;
    std::unique_ptr<uint8_t[]> entity;
    std::unique_ptr<uint8_t[]> auxiliary;
    tovik::HostObjectRoutine main = nullptr;
    int32_t list = 0;
    int32_t priority = 0;
    bool deleted = false;
  };
  Entry* find(const tovik::HostObject* object) const;

  std::vector<std::unique_ptr<Entry>> entries_;
  bool spawnRefused_ = false;
};

Scheduler& scheduler();

}  // namespace refhost
