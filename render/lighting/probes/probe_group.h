// ProbeGroup (class 259): samples the scene's light probes on a regular grid over a box into a 3D
// texture, so that large renderers are lit by a field of probe values. The box follows the
// hierarchy's renderers (in the group's local space, or in world space) or is a custom box; the grid
// follows a probe density or custom counts. The manager updates every active group once a frame:
// box, grid, re-sampling into one of two alternating textures when needed, and one binding per group
// for the render pipeline. Main thread only; the sampling runs in jobs.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "objects/entities/enableable_component.h"

constexpr ClassId kClassIdProbeGroup = 259;
constexpr int32_t kProbeGroupBoundsLocal = 0;
constexpr int32_t kProbeGroupBoundsWorld = 1;
constexpr int32_t kProbeGroupBoundsCustom = 2;
constexpr float kProbeGroupDefaultDensity = 0.5f;

struct ProbeVolumeBinding {
  int32_t textureId;
  float texelWidth;
  AABB samplingBox;
  Matrix44 worldToVolume;
  uint8_t followsTransform;
};

class ProbeGroup : public EnableableComponent {
 public:
  ProbeGroup(MemoryTag memoryTag, int32_t creationMode);
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  void ResetToDefaults() override;
  void CheckConsistency() override;
  void CleanupBeforeDestroy() override;
  void BecameActive() override;
  void BecameInactive() override;

  void UpdateBounds();
  void UpdateResolution();
  // Both textures sized for the grid; false when one could not be made.
  bool EnsureTextures();
  // Into the other texture; false (nothing sampled) when it has no texel buffer.
  bool SampleProbes(bool format6Supported);
  void FillBinding(ProbeVolumeBinding* out) const;
  void ReleaseTextures();
  AABB GetSamplingBox() const;
  bool GetVolumeToWorldMatrix(Matrix44* out) const;
  void GetWorldToVolumeMatrix(Matrix44* out) const;

  int32_t boundingMode = kProbeGroupBoundsLocal;
  int32_t resolutionMode = 0;
  int32_t refreshMode = 0;
  uint32_t customCounts[3] = {2, 2, 2};
  float density = kProbeGroupDefaultDensity;
  Float3 customSize;
  Float3 customCentre;
  int32_t samplePlacement = 0;
  AABB localBox{};
  AABB worldBounds{};
  int32_t counts[3] = {1, 1, 1};
  int16_t bindingIndex = -1;
  uint8_t dirty = 1;
  GlobalObjectId textures[2] = {0, 0};
  int32_t currentTexture = 0;
};

bool DefineProbeGroupClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineProbeGroupClass();

class ProbeGroupManager {
 public:
  ProbeGroupManager();
  ~ProbeGroupManager();
  // Once a frame before the scene is drawn.
  void Update();
  void MarkAutomaticGroupsDirty();
  bool Register(ProbeGroup* group);
  void Unregister(ProbeGroup* group);
  const DynamicArray<ProbeVolumeBinding>& GetBindings() const { return bindings_; }
  const DynamicArray<ProbeGroup*>& GetGroups() const { return groups_; }

 private:
  DynamicArray<ProbeGroup*> groups_;
  DynamicArray<ProbeVolumeBinding> bindings_;
  bool supported_ = false;
};

// Made with the manager's callback on the probe-data-changed list; null before.
ProbeGroupManager* GetProbeGroupManager();
bool CreateProbeGroupManager();
void DestroyProbeGroupManager();
// 3D textures, format 6 or 20, and shader level 40 or more.
bool IsProbeGroupSupported();
