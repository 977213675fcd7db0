// The vegetation response manager: decides for every renderer that shows vegetation with a
// response asset which record it reads this frame, simulates exactly the records that were asked
// for (in frame hook 49), and keeps the pooled instances of renderers that a spherical zone touches.
// A renderer no spherical zone reaches shares its asset's registered record; one that a spherical
// zone reaches gets an instance of its own, released once it has settled on the shared vector.
// Requests made while a frame renders are simulated at the next hook run. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/memory/memory_manager.h"
#include "terrain/vegetation/vegetation_response_record.h"

class VegetationResponse;

constexpr MemoryTag kMemoryTagVegetationResponses = 62;
constexpr int32_t kVegetationResponseFrameHookSlot = 49;

struct ResponseEntry {
  VegetationResponseRecord* record;
  uint8_t requested;
};

// A pooled instance: the renderer's bounds at its last acquire and its own record.
struct ResponseInstance {
  AABB bounds;
  VegetationResponseRecord record;
  uint8_t requested;
};

// What each renderer keeps: its own phases, advanced at most once per frame.
struct RendererResponseRecord {
  float phaseTime;
  float phases[kResponsePhaseCount];

  void AdvancePhases(const VegetationResponseRecord& record);
  void Clear();
};

class VegetationResponseManager {
 public:
  void Register(VegetationResponseRecord& record);
  void Unregister(VegetationResponseRecord& record);
  void UpdateFrame(float time);
  // The record the renderer reads this frame, or null when no zone acts on it; slot is the
  // renderer's instance (null or made here).
  VegetationResponseRecord* AcquireRecord(const AABB& bounds, ResponseInstance*& slot, VegetationResponse& asset);
  VegetationResponseRecord* RefreshRenderer(RendererResponseRecord& renderer, ResponseInstance*& slot,
                                            const AABB& bounds, VegetationResponse& asset);
  // Null does nothing; the caller clears its slot.
  void ReleaseInstance(ResponseInstance* instance);

  DynamicArray<ResponseEntry> entries;
  DynamicArray<ResponseInstance*, 16> instances;  // sorted by address, no duplicates
  Float3 sharedZoneVector;
  float sharedZoneVectorTime;
  float frameTime;

 private:
  void RefreshSharedVector();
  ResponseEntry* FindEntry(const VegetationResponseRecord& record);
  // Room for one more instance, growing by half the capacity (false: no memory).
  bool ReserveInstanceRoom();
  // Where instance is or would go in the sorted set.
  size_t InstancePosition(const ResponseInstance* instance) const;
  void InsertInstance(ResponseInstance* instance);
  void RemoveInstance(ResponseInstance* instance);
};

// Start-up and shutdown steps; set-up makes the pool and the manager and fills hook slot 49.
void SetUpVegetationResponses();
void TearDownVegetationResponses();
// Puts both steps on the start-up callback table (once).
bool RegisterVegetationResponseCallbacks();
// Null before set-up and after tear-down.
VegetationResponseManager* GetVegetationResponseManager();
// Hook 49: the frame update at the frame clock's current time.
void UpdateVegetationResponses();
