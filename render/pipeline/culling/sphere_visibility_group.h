// SphereVisibilityGroup: a script's own bounding spheres, tested against every camera that is culled
// (visibility against the target camera, distance band against a reference point) in jobs, with the
// spheres whose state changed reported back to the script after the target camera's pass. A state
// byte per sphere: bit 7 visible, bits 0 to 6 the distance band. Main thread, but for the jobs.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/math/small_value_types.h"
#include "objects/core/object_ids.h"
#include "render/geometry/bounds/bounds_types.h"

struct OcclusionBuffer;

class Camera;
struct CullingParameters;
struct ManagedObject;

constexpr MemoryTag kMemoryTagSphereGroups = 60;
constexpr MemoryTag kMemoryTagSphereGroupStates = 68;
constexpr uint8_t kSphereVisibleBit = 0x80;
constexpr uint8_t kSphereBandMask = 0x7F;
constexpr int32_t kMaxSphereBands = 127;
// A last band at or beyond this distance is endless: spheres past it stay visible.
constexpr float kEndlessBandDistance = 1e30f;

// One changed sphere as the script receives it.
struct SphereStateEvent {
  int32_t index;
  uint8_t previousState;
  uint8_t currentState;
  uint8_t spare[2];
};
static_assert(sizeof(SphereStateEvent) == 8);

// The band distances squared, each four times for the four-sphere test.
struct alignas(16) SphereBandEntry {
  float squared[4];
};

class SphereVisibilityGroup {
 public:
  SphereVisibilityGroup();
  ~SphereVisibilityGroup();
  SphereVisibilityGroup(const SphereVisibilityGroup&) = delete;
  SphereVisibilityGroup& operator=(const SphereVisibilityGroup&) = delete;

  // Keeps a handle of the script's wrapper, which every report names.
  void SetManagedObject(ManagedObject* object);
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return listIndex >= 0; }
  // The spheres live in the script's array (held pinned while in use): its elements, its length.
  void SetSpheres(ManagedObject* array, Sphere* elements, int32_t length);
  void SetSphereCount(int32_t count);
  void EraseSwapBack(int32_t index);
  // False (reported, nothing changed) for more than 127 bands or decreasing distances.
  bool SetBandDistances(const float* distances, int32_t count);
  void SetReferencePoint(const Float3& point);
  void SetReferenceTransform(GlobalObjectId transform);
  bool IsVisible(int32_t index) const { return (current[static_cast<size_t>(index)] & kSphereVisibleBit) != 0; }
  int32_t GetDistanceBand(int32_t index) const { return current[static_cast<size_t>(index)] & kSphereBandMask; }
  // Matching indices from first on into out (all of them counted without out); options bit 0 ignores
  // the visible flag, bit 1 the band.
  int32_t QueryIndices(bool visible, int32_t band, uint32_t options, int32_t* out, int32_t first,
                       int32_t outLength) const;

  // The point bands are measured from: the transform's world position when one is set.
  Float3 GetReferencePosition() const;
  // Reports the spheres that became visible, then every other change, each through the notifier.
  void NotifyBecameVisible();
  void NotifyStateChanges();

  uint32_t managedHandle;
  int32_t listIndex = -1;
  Camera* targetCamera = nullptr;
  // The same camera's id, by which scripts find it again: the pointer is only compared, never followed.
  GlobalObjectId targetCameraId = 0;
  Sphere* spheres = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;
  DynamicArray<uint8_t> current;
  DynamicArray<uint8_t> previous;
  Float3 referencePoint{0.0f, 0.0f, 0.0f};
  GlobalObjectId referenceTransform = 0;
  DynamicArray<SphereBandEntry> bands;
  int32_t bandCount = 0;
  uint8_t lastBandEndless = 0;
  uint32_t arrayHandle;

 private:
  void Notify(bool becameVisibleOnly);
  DynamicArray<SphereStateEvent> events_;
};

// The enabled groups; made with the render module.
bool CreateSphereVisibilityGroups();
void DestroySphereVisibilityGroups();
DynamicArray<SphereVisibilityGroup*>* GetSphereVisibilityGroups();

// One camera's pass over every enabled group, after dependency: bands against each reference point,
// visibility only for the groups that target this camera; then their reports. kitBuffer is the
// visibility kit's occlusion buffer of the camera (null without the kit).
void RunCameraCullingCallbacks(DynamicArray<SphereVisibilityGroup*>* groups, const CullingParameters& parameters,
                               const Camera* camera, const OcclusionBuffer* kitBuffer, JobHandle dependency);

// How reports reach the script: the wrapper's handle, the events and their count. The script layer
// installs it; until then nothing is reported.
using SphereGroupNotifier = void (*)(uint32_t managedHandle, const SphereStateEvent* events, int32_t count);
void SetSphereGroupNotifier(SphereGroupNotifier notifier);
