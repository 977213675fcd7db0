// What the probe bindings of the frame tests share with their bodies: the engine calls the
// instance probe counts, the objects the array probe stores, and what the raising probe held.
#pragma once

#include <cstdint>

#include "foundation/threads/mutex.h"
#include "objects/core/object.h"

inline int32_t gProbeEngineCalls = 0;
inline Object* gProbeObjects[3] = {};
inline Mutex gProbeMutex;
inline int32_t gProbeHeldReleased = 0;

// A plain native record behind a handle object, for the field bodies: an angle stored in radians,
// a mapped mode, a clamped level, a count of notifications and the items the list fill copies.
struct ProbeRecord {
  float radians = 0.0f;
  int32_t mode = 0;
  float level = 0.0f;
  int32_t notifications = 0;
  int32_t unshared = 0;
  int32_t items[3] = {4, 5, 6};
  void NoteChange() { ++notifications; }
  void Unshare() { ++unshared; }
};
