/*
 * Simulates vegetation responses and decides which record a renderer uses. Each registered asset
 * has one shared record driven by the directional zones; a renderer reached by spherical zones
 * gets a pooled instance of its own, driven by both kinds. RefreshRenderer and AcquireRecord mark
 * the records in use as requested, and UpdateFrame, run from a frame hook, simulates the marked
 * ones and clears the marks. The sum of the directional zones is cached per frame time and used by
 * both sides. Start-up callbacks create the manager with its pool and take them down again.
 */
#include "terrain/vegetation/vegetation_response_manager.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <new>

#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"
#include "foundation/containers/pool_allocator.h"
#include "foundation/reporting/report.h"
#include "foundation/system/startup_callbacks.h"
#include "render/lighting/zone_component.h"
#include "terrain/vegetation/response_arithmetic.h"
#include "terrain/vegetation/response_sheets.h"
#include "terrain/vegetation/vegetation_response.h"
#include "terrain/vegetation/zone_evaluation.h"

namespace {

// After the shader property registry (which starts at 10) and the other early services.
constexpr int32_t kVegetationResponseStartupOrder = 200;
constexpr float kSharedVectorNeverSummed = -1.0f;

VegetationResponseManager* gManager = nullptr;
PoolAllocator* gPool = nullptr;

float F(double value) { return RoundToFloat(value); }

bool DiffersFromZero(const Float3& v) {
  return v.x != kResponseZeroVector.x || v.y != kResponseZeroVector.y || v.z != kResponseZeroVector.z;
}

Float3 Add(const Float3& a, const Float3& b) {
  return {F(double{a.x} + b.x), F(double{a.y} + b.y), F(double{a.z} + b.z)};
}

// A vector of no length keeps the fallback's direction and heads for strength 0.
ResponseTarget TargetFor(const Float3& v, const VegetationResponseRecord& fallback) {
  // This copy is normalised only to obtain the length; the direction is then divided out of v
  // itself. For (0, 0, 0.75) the target is direction (0, 0, 1) with strength 0.75.
  float unit[3] = {v.x, v.y, v.z};
  const float length = NormalizeRounded(unit);
  // Lengths up to 1e-6 count as zero. Keeping the old direction lets the response fade out along
  // it instead of turning to a zero direction.
  if (std::fabs(double{length} - kResponseZeroLengthReference) <= kResponseZeroLengthTolerance) {
    return {fallback.targetDirection[0], fallback.targetDirection[1], fallback.targetDirection[2], 0.0f};
  }
  return {F(v.x / double{length}), F(v.y / double{length}), F(v.z / double{length}), length};
}

// Passed where a sum needs a box but the result does not depend on it: directional zones push
// along their entity's axis wherever the box is.
AABB AnyBounds() { return AABB{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}; }

}  // namespace

// Adds one step of increments, so it must run once per frame for each renderer; RefreshRenderer
// guards this with phaseTime.
void RendererResponseRecord::AdvancePhases(const VegetationResponseRecord& record) {
  for (int k = 0; k < kResponsePhaseCount; ++k) phases[k] = F(double{phases[k]} + record.phaseIncrements[k]);
}

void RendererResponseRecord::Clear() {
  phaseTime = 0.0f;
  std::memset(phases, 0, sizeof phases);
}

void VegetationResponseManager::RefreshSharedVector() {
  // Exact comparison is intended, as the time is a copied value. Zones that change after the first
  // sum at a frame time are not seen until frameTime moves on.
  if (sharedZoneVectorTime == frameTime) return;
  sharedZoneVector = SumZoneVectors(AnyBounds(), kZoneModeDirectional);
  sharedZoneVectorTime = frameTime;
}

// Linear search by address. The returned pointer goes into the entry array, so do not keep it
// across Register or Unregister, which may move the entries.
ResponseEntry* VegetationResponseManager::FindEntry(const VegetationResponseRecord& record) {
  for (size_t i = 0; i < entries.size; ++i) {
    if (entries.data[i].record == &record) return &entries.data[i];
  }
  return nullptr;
}

void VegetationResponseManager::Register(VegetationResponseRecord& record) {
  if (FindEntry(record) != nullptr) return;
  // When this fails the asset stays unlisted, and AcquireRecord then finds no shared record for
  // it.
  if (entries.PushBack(ResponseEntry{&record, 0}) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to register a vegetation response");
    return;
  }
  record.Update(0, frameTime);
}

void VegetationResponseManager::Unregister(VegetationResponseRecord& record) {
  ResponseEntry* entry = FindEntry(record);
  if (entry == nullptr) return;
  const size_t index = static_cast<size_t>(entry - entries.data);
  // Closes the gap and keeps the order: with 5 entries and index 2, the last 2 move down by one.
  // The ranges overlap, hence memmove.
  std::memmove(entries.data + index, entries.data + index + 1, (entries.size - index - 1) * sizeof(ResponseEntry));
  --entries.size;
}

void VegetationResponseManager::UpdateFrame(float time) {
  // frameTime still holds the previous update's time here, so this normally reuses the sum that
  // renderers were served with since then.
  RefreshSharedVector();
  for (size_t i = 0; i < entries.size; ++i) {
    ResponseEntry& entry = entries.data[i];
    // A record is simulated only if a renderer asked for it since the last update. The mark is
    // cleared afterwards and has to be set again for the next one.
    if (entry.requested != 0) {
      entry.record->SetTarget(TargetFor(sharedZoneVector, *entry.record));
      entry.record->Update(1, time);
      entry.requested = 0;
    } else {
      // An idle record just has its clock moved along, so the idle time does not count as elapsed
      // when it is next simulated.
      entry.record->SetLastUpdateTime(time);
    }
  }
  for (size_t i = 0; i < instances.size; ++i) {
    ResponseInstance& instance = *instances.data[i];
    if (instance.requested != 0) {
      // Uses the bounds stored by the latest AcquireRecord call. The spherical sum is taken anew,
      // so zones that moved or changed since then count.
      const Float3 local = SumZoneVectors(instance.bounds, kZoneModeSpherical);
      instance.record.SetTarget(TargetFor(Add(local, sharedZoneVector), instance.record));
      instance.record.Update(1, time);
      instance.requested = 0;
    } else {
      instance.record.SetLastUpdateTime(time);
    }
  }
  // Set last: from here on the next RefreshSharedVector sums again, and each renderer may advance
  // its phases once more.
  frameTime = time;
}

bool VegetationResponseManager::ReserveInstanceRoom() {
  const size_t capacity = instances.Capacity();
  if (capacity >= instances.size + 1) return true;
  // Grows by half, or to the exact need when that is larger: 8 becomes 12, while 1 would stay 1
  // and so becomes 2.
  const size_t grown = capacity + capacity / 2;
  return instances.ReserveElements(grown > instances.size + 1 ? grown : instances.size + 1);
}

// Binary search for the first position whose pointer is not below instance, or the size when there
// is none. The array is kept sorted by address; std::less is used because plain < gives no
// guaranteed order for unrelated pointers.
size_t VegetationResponseManager::InstancePosition(const ResponseInstance* instance) const {
  size_t low = 0;
  size_t high = instances.size;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (std::less<const ResponseInstance*>()(instances.data[middle], instance)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

void VegetationResponseManager::InsertInstance(ResponseInstance* instance) {
  const size_t low = InstancePosition(instance);
  // An instance is listed at most once. Room for a new one was reserved by AcquireRecord before
  // the instance was made.
  if (low < instances.size && instances.data[low] == instance) return;
  instances.Insert(low, instance);
}

void VegetationResponseManager::RemoveInstance(ResponseInstance* instance) {
  const size_t low = InstancePosition(instance);
  if (low == instances.size || instances.data[low] != instance) return;
  std::memmove(instances.data + low, instances.data + low + 1, (instances.size - low - 1) * sizeof(ResponseInstance*));
  --instances.size;
}

void VegetationResponseManager::ReleaseInstance(ResponseInstance* instance) {
  if (instance == nullptr) return;
  // Taken off the list before its block goes back to the pool, as UpdateFrame would otherwise
  // visit freed memory. The caller has to clear its own pointer.
  RemoveInstance(instance);
  if (gPool != nullptr) gPool->Deallocate(instance);
}

// Returns the renderer's own instance, the asset's shared record, or null when nothing acts on it.
// The caller keeps slot between calls; this method fills it when a spherical zone first reaches
// the bounds and empties it once the instance is no longer needed.
VegetationResponseRecord* VegetationResponseManager::AcquireRecord(const AABB& bounds, ResponseInstance*& slot,
                                                                   VegetationResponse& asset) {
  RefreshSharedVector();
  ResponseEntry* entry = FindEntry(asset.record);
  if (entry != nullptr) {
    // The shared record counts as active while it has a target strength, is still easing, or
    // directional zones push. Otherwise it is treated as absent, so calm assets are not simulated.
    const bool active = entry->record->targetStrength != kResponseCalmStrength || entry->record->IsTransitioning() ||
                        DiffersFromZero(sharedZoneVector);
    if (active) {
      entry->requested = 1;
    } else {
      entry = nullptr;
    }
  }
  VegetationResponseRecord* shared = entry != nullptr ? entry->record : nullptr;
  const Float3 local = SumZoneVectors(bounds, kZoneModeSpherical);
  if (slot == nullptr && DiffersFromZero(local)) {
    // Room in the instance set first, so that a refusal leaves nothing half made.
    void* block = nullptr;
    if (ReserveInstanceRoom() && gPool != nullptr) block = gPool->AllocateBlock();
    if (block == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for a vegetation response instance; the shared response is used");
      // The slot stays empty, so the next call tries again.
      return shared;
    }
    ResponseInstance* instance = static_cast<ResponseInstance*>(block);
    instance->requested = 0;
    instance->record.Construct();
    if (shared != nullptr) {
      // Starting from a copy of the shared record keeps the motion continuous when the renderer
      // changes over to its own instance.
      instance->record = *shared;
    } else {
      // With no active shared record the instance starts from a fresh record that takes only the
      // asset's settings.
      instance->record.CopySettings(asset.record.settings);
      instance->record.Update(1, frameTime);
    }
    // Set after either branch, because TargetFor falls back on the direction already in the
    // record.
    instance->record.SetTarget(TargetFor(Add(local, sharedZoneVector), instance->record));
    InsertInstance(instance);
    slot = instance;
  }
  if (slot == nullptr) return shared;
  ResponseInstance& instance = *slot;
  instance.bounds = bounds;
  VegetationResponseRecord& own = instance.record;
  // An instance is never released in the middle of a change; it eases to its target first.
  if (own.IsTransitioning()) {
    instance.requested = 1;
    return &own;
  }
  // Compares the settled target, direction times strength, with the directional sum. If they match
  // within 0.01, the shared record can take over. For a sum of (0, 0, 0.5) and a target of 0.505
  // along +z, the squared distance is 0.000025, below 0.0001, so the instance goes; at 0.52 it is
  // 0.0004 and the instance stays.
  const float dx = F(sharedZoneVector.x - double{own.targetDirection[0]} * own.targetStrength);
  const float dy = F(sharedZoneVector.y - double{own.targetDirection[1]} * own.targetStrength);
  const float dz = F(sharedZoneVector.z - double{own.targetDirection[2]} * own.targetStrength);
  const double squared = double{dx} * dx + double{dy} * dy + double{dz} * dz;
  if (squared <= double{kResponseReleaseTolerance} * kResponseReleaseTolerance) {
    ReleaseInstance(slot);
    // ReleaseInstance received a copy of the pointer, so the renderer's slot is cleared here.
    slot = nullptr;
    return shared;
  }
  instance.requested = 1;
  return &own;
}

VegetationResponseRecord* VegetationResponseManager::RefreshRenderer(RendererResponseRecord& renderer,
                                                                     ResponseInstance*& slot, const AABB& bounds,
                                                                     VegetationResponse& asset) {
  VegetationResponseRecord* record = AcquireRecord(bounds, slot, asset);
  if (record == nullptr) {
    // Without a record the phases go back to 0, so a later response starts from there.
    renderer.Clear();
  } else if (renderer.phaseTime != frameTime) {
    // Several refreshes at one frame time advance the phases only once.
    renderer.phaseTime = frameTime;
    renderer.AdvancePhases(*record);
  }
  return record;
}

void SetUpVegetationResponses() {
  if (gManager != nullptr) return;
  auto* pool = static_cast<PoolAllocator*>(AllocateTagged(sizeof(PoolAllocator), 16, kMemoryTagPools, 0, __FILE__, __LINE__));
  auto* manager = static_cast<VegetationResponseManager*>(
      AllocateTagged(sizeof(VegetationResponseManager), 16, kMemoryTagVegetationResponses, 0, __FILE__, __LINE__));
  if (pool == nullptr || manager == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the vegetation response manager; vegetation does not respond to zones");
    // Either allocation may have succeeded alone, so each is freed on its own.
    if (pool != nullptr) FreeTagged(pool, kMemoryTagPools);
    if (manager != nullptr) FreeTagged(manager, kMemoryTagVegetationResponses);
    return;
  }
  std::memset(static_cast<void*>(pool), 0, sizeof(PoolAllocator));
  pool->Construct("VegetationResponseInstances", sizeof(ResponseInstance), kResponsePoolChunkSize,
                  kMemoryTagVegetationResponses, 16);
  std::memset(static_cast<void*>(manager), 0, sizeof(VegetationResponseManager));
  new (manager) VegetationResponseManager();
  // No frame time is negative: the first refresh sums the directional zones even while the clock reads 0.
  manager->sharedZoneVectorTime = kSharedVectorNeverSummed;
  manager->entries.tag = kMemoryTagVegetationResponses;
  manager->instances.tag = kMemoryTagVegetationResponses;
  // The globals are set only once both objects are complete, and before the hook that relies on
  // them is installed.
  gPool = pool;
  gManager = manager;
  SetFrameHook(kVegetationResponseFrameHookSlot, &UpdateVegetationResponses);
  if (!ComputeEmptyResponseSheetHashes()) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the empty vegetation response sheets");
  }
}

void TearDownVegetationResponses() {
  if (gManager == nullptr) return;
  // Clears the slot only if it still holds this function; a hook put there by others is left in
  // place.
  if (GetFrameHook(kVegetationResponseFrameHookSlot) == &UpdateVegetationResponses) {
    SetFrameHook(kVegetationResponseFrameHookSlot, nullptr);
  }
  // This array holds pointers only. The instance blocks belong to the pool and go with it below.
  gManager->instances.FreeStorage();
  gManager->entries.FreeStorage();
  gManager->~VegetationResponseManager();
  FreeTagged(gManager, kMemoryTagVegetationResponses);
  // Responses destroyed after this point get a null manager and skip Unregister.
  gManager = nullptr;
  gPool->Destroy();
  FreeTagged(gPool, kMemoryTagPools);
  gPool = nullptr;
}

namespace {
void SetUpStep(void*) { SetUpVegetationResponses(); }
void TearDownStep(void*) { TearDownVegetationResponses(); }
}  // namespace

bool RegisterVegetationResponseCallbacks() {
  static bool registered = false;
  if (!registered) {
    // The flag keeps the table's answer: a success prevents a second registration, while a failure
    // lets a later call try again.
    registered = GetStartupCallbackTable().Register(kVegetationResponseStartupOrder, &SetUpStep, &TearDownStep, nullptr);
  }
  return registered;
}

VegetationResponseManager* GetVegetationResponseManager() { return gManager; }

void UpdateVegetationResponses() {
  if (gManager == nullptr) return;
  const FrameClock* clock = GetFrameClock();
  // Without a clock the update runs at time 0. The clock's time is rounded to f32 once here, so
  // the later equality tests compare equal values.
  gManager->UpdateFrame(clock != nullptr ? F(clock->current.time) : 0.0f);
}
