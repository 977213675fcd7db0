#pragma once
// CubeProbe (class 215): a component that supplies a reflection texture to the objects inside its
// box: a baked texture, a custom one, or one the engine captures at run time. It holds the box, the
// texture source, its importance against overlapping probes and the settings its captures use.
#include <cstdint>

#include "foundation/math/min_max_box.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"
#include "objects/entities/enableable_component.h"
#include "render/lighting/probes/cube_probe_constants.h"

class RenderTarget;
class Texture;
struct CaptureContext;

constexpr ClassId kClassIdCubeProbe = 215;
constexpr int32_t kProbeTypeCube = 0;
constexpr int32_t kProbeTypePlanar = 1;
constexpr int32_t kProbeModeBaked = 0;
constexpr int32_t kProbeModeRealtime = 1;
constexpr int32_t kProbeModeCustom = 2;
constexpr int32_t kProbeRefreshEveryFrame = 1;
constexpr int32_t kProbeRefreshScriptOnly = 2;

class CubeProbe : public EnableableComponent {
 public:
  CubeProbe(MemoryTag memoryTag, int32_t creationMode);
  ~CubeProbe() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;
  static constexpr int16_t kTransferVersion = 2;

  void ResetToDefaults() override;
  void CheckConsistency() override;
  // Activation joins or leaves the probe manager and marks the probe dirty unless it refreshes by
  // script only.
  void CompleteSetup(int32_t mode) override;
  void BecameActive() override;
  void BecameInactive() override;
  void CleanupBeforeDestroy() override;

  void SetResolution(int32_t value) { resolution = value; }
  void SetTimeSlicing(int32_t value) { timeSlicing = value; }
  void SetSpareFloat(float value) { spareFloat = value; }
  // A negative importance is reported and stored as 0.
  void SetImportance(int16_t value);
  void SetMode(int32_t value);
  void SetRefreshMode(int32_t value);
  void SetBakedTexture(GlobalObjectId texture);
  void SetCustomTexture(GlobalObjectId texture);
  // A registered real-time probe also asks for a complete capture in the next update.
  void MarkDirty();
  // The script request: a capture with the probe's own time slicing into target (0: its own texture).
  int32_t RenderProbe(GlobalObjectId target);
  // A finished capture (the context's first target) becomes the probe's texture or goes into its
  // capture target.
  void StoreCapture(CaptureContext* context);
  Float3 GetHalfSize() const;
  // True once a capture finished in the request's frame or later.
  bool IsFinishedRendering(int32_t request) const { return request <= lastFinishedFrame; }
  // The box inside which the probe lights objects, in world space.
  MinMaxBox GetWorldBounds() const;
  // Where reflections are sampled from: the entity's world position (without the box offset).
  Float3 GetSamplingPosition() const;
  // The texture the probe supplies now (null, with an error, for an unknown mode).
  Texture* GetCurrentTexture() const;

  int32_t probeType = kProbeTypeCube;
  int32_t probeMode = kProbeModeBaked;
  int32_t refreshMode = 0;
  int32_t timeSlicing = 0;
  int32_t resolution = kCubeProbeDefaultResolution;
  int32_t spareInt = 0;
  int16_t importance = 1;
  Float3 boxSize = kDefaultProbeBoxSize;
  Float3 boxOffset = kDefaultCentre;
  float nearClip = 0.0f;
  float farClip = 0.0f;
  float shadowDistance = kDefaultProbeShadowDistance;
  uint32_t cullingMask = 0xFFFFFFFFu;
  uint32_t clearFlags = 1;
  FloatColor backgroundColor{};
  GlobalObjectId bakedTexture = 0;
  GlobalObjectId customTexture = 0;
  float intensity = 1.0f;
  float spareFloat = 1.0f;
  bool hdr = true;
  bool boxProjection = false;
  bool spareFlag = false;
  bool occlusionCulling = true;
  // Run time.
  bool renderPending = false;
  int32_t lastFinishedFrame = -9999;
  int32_t requestFrame = -1;
  int32_t dataSlot = -1;
  bool dirty = true;
  RenderTarget* realtimeTexture = nullptr;
  // Its id: the texture is destroyed only while it is still the live object of that id.
  GlobalObjectId realtimeTextureId = 0;
  void* captureContext = nullptr;
  GlobalObjectId captureTarget = 0;
  bool hasRealtimeTexture = false;
};

bool DefineCubeProbeClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineCubeProbeClass();
