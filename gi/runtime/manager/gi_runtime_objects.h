// The faces of the GI runtime's objects that the manager and the scheduler reach: each is used only
// through its virtual operations (operation 0 is Release). The runtime classes behind them, and the
// engine's own, derive from these.
#pragma once
#include <cstdint>

#include "gi/runtime/memory/gi_hash_key.h"
#include "gi/runtime/platform/gi_platform.h"

// Shared by the manager, the runtime objects and the engine's GI classes.
class GiPolymorphicBase {
 public:
  virtual ~GiPolymorphicBase() = default;
};

class GiRuntimeObject : public GiPolymorphicBase {
 public:
  // Operation 0: gives the object up (its owner frees it).
  virtual void Release() = 0;
};

// Flag bits of systems and table-3 objects.
constexpr uint32_t kGiObjectFlagMarked = 0x1;
constexpr uint32_t kGiObjectFlagFresh = 0x2;
constexpr uint32_t kGiObjectFlagReleased = 0x8;

class GiSystem : public GiRuntimeObject {
 public:
  // Operation 2: the system's own query; 0 by default.
  virtual uint32_t Operation2() { return 0; }
  // Operation 7: the work the system reports for this frame.
  virtual uint64_t FrameWork() { return 0; }
  // Operation 12: prepares the frame on the owning thread.
  virtual void PrepareFrame() {}
  // Operation 21: binds the system's precomputed data.
  virtual void SetData(const GiHashKey& newKey, const void* data, int32_t count) {
    (void)data;
    (void)count;
    key = newKey;
  }

  GiHashKey key;
  uint32_t flags = 0;
};

class GiVolume : public GiRuntimeObject {
 public:
  GiHashKey key;
  const void* data = nullptr;
  int32_t a = 0;
  int32_t coefficients = 0;
  int32_t stride = 0;
  int32_t probeCount = 0;
  float* floatOutput = nullptr;
  uint8_t* byteOutput = nullptr;
  GiAtomicInt updated{0};  // set by the worker, exchanged by the owner
  int32_t busy = 0;
  uint8_t needsUpdate = 0;
  uint8_t reusable = 0;
  uint8_t ownsOutput = 1;
};

class GiTable3Object : public GiRuntimeObject {
 public:
  uint32_t flags = 0;
};

class GiCellGrid : public GiRuntimeObject {
 public:
  // Operation 4: prepares the frame on the owning thread.
  virtual void PrepareFrame() {}
};
