// Light: the scene component (class 108) that lights the scene, a spot, directional, point or area
// light on an Entity. Its settings live in the one LightRenderData it owns, which the render side
// reads; every setter makes that record private first (copy-on-write), so a record a camera took
// into its visible lights this frame never changes under it. While live the light is in the global
// light list, its record follows the transform, and its halo and flare entries are kept in step.
#pragma once

#include <cstdint>

#include "objects/entities/enableable_component.h"
#include "render/pipeline/shadows/light_render_data.h"

class Light;

// The light's node in the global light list: both null while not linked.
struct LightListNode {
  LightListNode* previous;
  LightListNode* next;
  Light* light;  // null for the list's sentinel
};

constexpr ClassId kClassIdLight = 108;
constexpr ClassId kClassIdFlareAsset = 121;

class Light : public EnableableComponent {
 public:
  static constexpr int16_t kTransferVersion = 7;

  Light(MemoryTag memoryTag, int32_t creationMode);
  ~Light() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  // The transform-changed handler, the former name of the secondary intensity and, when the
  // animation module is present, the property binding.
  static void InitializeClass();
  static void CleanupClass();

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void CleanupBeforeDestroy() override;
  void CompleteSetup(int32_t mode) override;
  void CheckConsistency() override;
  void ResetToDefaults() override;
  void BecameActive() override;
  void BecameInactive() override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // The current record, shared: a caller that keeps it past the call adds a reference.
  LightRenderData* GetRenderData() const { return renderData_; }
  // Gives the light a private record when the current one has other holders. False (reported) when
  // no copy could be made: the caller then changes nothing.
  bool MakeRenderDataUnique();
  // Unique record, derived values, halo and flare.
  void RefreshDerived();
  void UpdateHalo();
  void UpdateFlare();
  float GetRange() const { return renderData_->GetRange(); }

  int32_t GetType() const { return renderData_->type; }
  void SetType(int32_t type);
  const FloatColor& GetColor() const { return renderData_->color; }
  void SetColor(const FloatColor& color);
  float GetIntensity() const { return renderData_->intensity; }
  void SetIntensity(float intensity);
  void SetRange(float range);
  float GetSpotAngle() const { return renderData_->spotAngle; }
  void SetSpotAngle(float angle);
  float GetCookieSize() const { return renderData_->cookieSize; }
  void SetCookieSize(float size);
  GlobalObjectId GetCookie() const { return renderData_->cookie; }
  void SetCookie(GlobalObjectId cookie);
  GlobalObjectId GetFlare() const { return flare_; }
  void SetFlare(GlobalObjectId flare);
  bool GetHaloEnabled() const { return renderData_->haloEnabled != 0; }
  void SetHaloEnabled(bool enabled);
  int32_t GetShadowType() const { return renderData_->shadows.type; }
  void SetShadowType(int32_t type);
  int32_t GetBakeIndex() const { return renderData_->bakeIndex; }
  void SetBakeIndex(int32_t index);
  // The boolean form: -1 for true, -2 for false.
  void SetBaked(bool baked) { SetBakeIndex(baked ? -1 : -2); }
  // Settings stored without a refresh.
  void SetCullingMask(uint32_t mask);
  void SetRenderMode(int32_t mode);
  // Entry point for callers outside the engine: nothing in game calls it.
  void SetAreaSize(float width, float height);
  // Entry point for the GI probe benchmark (bench/gi_probe_bench.cpp); content sets the mode in the file.
  void SetBakingMode(int32_t mode);
  void SetShadowResolution(int32_t level);
  void SetShadowCustomSize(int32_t size);
  void SetShadowStrength(float strength);
  void SetShadowOffsetA(float offset);
  void SetShadowOffsetB(float offset);
  void SetShadowNear(float nearPlane);
  float GetSecondaryIntensity() const { return secondaryIntensity_; }
  // Stored as it is: nothing derived depends on it.
  void SetSecondaryIntensity(float value) { secondaryIntensity_ = value; }

  void OnTransformChanged();

  int32_t GetHaloHandle() const { return haloHandle_; }
  int32_t GetFlareHandle() const { return flareHandle_; }
  LightListNode& GetListNode() { return listNode_; }

  static TypeInfo typeInfo;

 private:
  // Owner Entity effectively active and the light enabled.
  bool IsShown();
  void TakeMatricesFromTransform();

  LightListNode listNode_;
  LightRenderData* renderData_;
  GlobalObjectId flare_;
  float secondaryIntensity_;
  int32_t haloHandle_;
  int32_t flareHandle_;
};

// Adds the Light's definition to the core class registration (before RegisterCoreClasses).
bool DefineLightClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineLightClass();
