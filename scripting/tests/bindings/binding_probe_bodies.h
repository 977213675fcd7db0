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
