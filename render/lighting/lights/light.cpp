/*
 * Keeps a light's settings record, its place in the global light list and its halo and flare
 * entries in step with the component's state. Setters that write the record first call
 * MakeRenderDataUnique and leave everything as it was when no copy can be made. Several then run
 * RefreshDerived, which recomputes the derived values and pushes the result to the halo and flare.
 * BecameActive takes the matrices, links the light and adds its effects; BecameInactive undoes the
 * link and the effects. The effects go through one replaceable LightingServices object, and each
 * light remembers its entries there by handle: 0 means no halo, -1 no flare.
 */
#include "render/lighting/lights/light.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/math/color_space.h"
#include "foundation/math/unit_float.h"
#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/lighting/lights/light_animation_binding.h"
#include "render/lighting/lights/light_constants.h"
#include "render/lighting/lights/light_stored_names.h"
#include "render/lighting/lights/light_list.h"
#include "render/lighting/lights/lighting_services.h"
#include "serialization/layouts/named_field_reader.h"

TypeInfo Light::typeInfo;

namespace {

// Activation bit 0: the call that follows loading; the matrices are taken when the light goes live.
constexpr int32_t kActivationAfterLoading = 0x1;
// The flare ignores this layer mask.
constexpr uint32_t kFlareIgnoredLayers = 6;

LightingServices gDefaultLightingServices;
LightingServices* gLightingServices = &gDefaultLightingServices;

void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<Light*>(receiver)->OnTransformChanged();
}

// The single-bit mask of the entity's layer: layer 5 gives 0x20. Without an entity it is layer 0,
// so mask 1. A layer outside 0..31 gives an empty mask, because shifting a 32-bit value that far
// is undefined.
uint32_t LayerMaskOf(const Entity* entity) {
  const int32_t layer = entity != nullptr ? entity->GetLayer() : 0;
  return layer >= 0 && layer < 32 ? 1u << layer : 0u;
}

}  // namespace

LightingServices& GetLightingServices() { return *gLightingServices; }

// Null goes back to the built-in services, so the pointer behind GetLightingServices stays valid.
void SetLightingServices(LightingServices* services) {
  gLightingServices = services != nullptr ? services : &gDefaultLightingServices;
}

Light::Light(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode),
      listNode_{nullptr, nullptr, this},
      renderData_(LightRenderData::Create(memoryTag)),
      flare_(0),
      secondaryIntensity_(kLightUnit),
      haloHandle_(0),
      flareHandle_(-1) {}

// Only the light's own reference is dropped: a record that something else still holds outlives the
// light.
Light::~Light() {
  LightList::Remove(*this);
  if (renderData_ != nullptr) renderData_->ReleaseReference();
}

Object* Light::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(Light), memoryTag, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  Light* light = new (memory) Light(memoryTag, creationMode);
  // The constructor cannot return a failure, so the record is checked here. The destructor is
  // called by hand because the object was built with placement new; it copes with the null record
  // and with a light that was never linked.
  if (light->renderData_ == nullptr) {
    // Without its record a light cannot exist; the failure was reported.
    light->~Light();
    FreeTagged(memory, memoryTag);
    return nullptr;
  }
  return light;
}

void Light::InitializeClass() {
  GetMessageRegistry().RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
  // Data stored under the former field name is read into the present one.
  RegisterFieldRename(typeInfo.className != nullptr ? typeInfo.className : "Light", kLightSecondaryIntensityFormerName,
                      kLightSecondaryIntensityFieldName);
  CreateLightAnimationBinding();
}

void Light::CleanupClass() { DestroyLightAnimationBinding(); }

void Light::CleanupBeforeDestroy() {
  // Done here too, so that a light destroyed while live leaves the list and gives up its effects.
  // Running it twice is harmless to the handles, since the first run resets them to 0 and -1.
  BecameInactive();
  renderData_->ReleaseCommandBuffers();
  EnableableComponent::CleanupBeforeDestroy();
}

// With a count of 1 nothing is copied. With a count of 3 the light moves to a fresh copy and the
// old record stays at 2 for its other holders. The copy is made before the old reference is
// released, so a failure leaves the light with a valid record. A record pointer fetched before
// this call may no longer be the light's.
bool Light::MakeRenderDataUnique() {
  if (renderData_->GetReferenceCount() == 1) return true;
  LightRenderData* copy = LightRenderData::CreateCopy(*renderData_, GetMemoryTag());
  if (copy == nullptr) return false;
  renderData_->ReleaseReference();
  renderData_ = copy;
  return true;
}

void Light::RefreshDerived() {
  if (!MakeRenderDataUnique()) return;
  // Derived values come first, as the halo and flare are built from the record.
  renderData_->Precalculate();
  UpdateHalo();
  UpdateFlare();
}

bool Light::IsShown() {
  Entity* owner = GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive() && GetEnabled();
}

void Light::TakeMatricesFromTransform() {
  if (TransformComponent* transform = GetTransformOfEntity(GetOwner())) renderData_->SetMatrices(*transform);
}

// Adds, updates or removes the halo entry according to the present state, so it can be called
// after any change. If the services give no handle, it stays 0 and the next call tries again.
void Light::UpdateHalo() {
  LightingServices& services = GetLightingServices();
  if (renderData_->haloEnabled != 0 && IsShown()) {
    const float strength = services.GetHaloStrength();
    if (haloHandle_ == 0) haloHandle_ = services.AddHalo();
    if (haloHandle_ == 0) return;
    const LightRenderData& d = *renderData_;
    const float scale = d.intensity * LinearToSrgb(strength);
    const uint8_t color[4] = {QuantizeUnitFloat(d.color.r * scale), QuantizeUnitFloat(d.color.g * scale),
                              QuantizeUnitFloat(d.color.b * scale), QuantizeUnitFloat(d.color.a * scale)};
    // An area light is sized by its longer side, other types by their range. With an area of 2 by
    // 3 and a strength of 0.5 the halo size is 3 * 0.5 = 1.5.
    const float extent = d.type == kLightTypeArea ? std::max(d.areaWidth, d.areaHeight) : GetRange();
    services.UpdateHalo(haloHandle_, d.lightToWorld.GetTranslation(), color, extent * strength,
                        LayerMaskOf(GetOwner()));
  } else if (haloHandle_ != 0) {
    services.RemoveHalo(haloHandle_);
    haloHandle_ = 0;
  }
}

// The flare counterpart of UpdateHalo. A reference that is empty, does not resolve or resolves to
// another class counts as no flare, and an existing entry is then removed.
void Light::UpdateFlare() {
  LightingServices& services = GetLightingServices();
  GlobalObjectId reference = flare_;
  Object* asset = reference != 0 ? ResolveObjectReference(&reference) : nullptr;
  const TypeInfo* flareType = GetCoreClassTypeInfo(kClassIdFlareAsset);
  const bool isFlare = asset != nullptr && flareType != nullptr && IsA(asset, flareType);
  if (isFlare && IsShown()) {
    const LightRenderData& d = *renderData_;
    const bool directional = d.type == kLightTypeDirectional;
    // A directional light has no meaningful place, so its matrix's third column, an axis, is
    // passed instead; the directional flag tells the services which of the two they got.
    const Float3 position = directional ? d.lightToWorld.GetColumn3(2) : d.lightToWorld.GetTranslation();
    if (flareHandle_ == -1) flareHandle_ = services.AddFlare();
    const FloatColor color{d.color.r * d.intensity, d.color.g * d.intensity, d.color.b * d.intensity,
                           d.color.a * d.intensity};
    services.UpdateFlare(flareHandle_, flare_, position, directional, services.GetFlareBrightness(), color,
                         services.GetFlareFadeSpeed(), LayerMaskOf(GetOwner()), kFlareIgnoredLayers);
  } else if (flareHandle_ != -1) {
    services.RemoveFlare(flareHandle_);
    flareHandle_ = -1;
  }
}

void Light::CompleteSetup(int32_t mode) {
  UpdateActiveState(mode);
  if (!MakeRenderDataUnique()) return;
  renderData_->ownerId = GetObjectId();
  // After loading, this step is left to BecameActive.
  if ((mode & kActivationAfterLoading) == 0 && IsShown()) TakeMatricesFromTransform();
  RefreshDerived();
}

void Light::CheckConsistency() {
  EnableableComponent::CheckConsistency();
  if (!MakeRenderDataUnique()) return;
  renderData_->ownerId = GetObjectId();
  // An entity id of 0 stands for a light without an owner.
  renderData_->entityId = GetOwner() != nullptr ? GetOwner()->GetObjectId() : 0;
  renderData_->Validate();
}

void Light::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  if (!MakeRenderDataUnique()) return;
  renderData_->Reset();
  // This value is kept outside the record, so the record's Reset does not reach it.
  secondaryIntensity_ = kLightUnit;
}

void Light::BecameActive() {
  // The matrices must be current before UpdateHalo and UpdateFlare below, which read the position
  // from them.
  if (MakeRenderDataUnique()) TakeMatricesFromTransform();
  LightList::Append(*this);
  UpdateHalo();
  UpdateFlare();
}

void Light::BecameInactive() {
  LightList::Remove(*this);
  LightingServices& services = GetLightingServices();
  if (haloHandle_ != 0) services.RemoveHalo(haloHandle_);
  haloHandle_ = 0;
  if (flareHandle_ != -1) services.RemoveFlare(flareHandle_);
  flareHandle_ = -1;
}

void Light::OnTransformChanged() {
  // Moves of an inactive light are ignored, as BecameActive takes the matrices afresh.
  if (!IsActiveAndEnabled() || !MakeRenderDataUnique()) return;
  TakeMatricesFromTransform();
  RefreshDerived();
}

void Light::SetType(int32_t type) {
  if (!MakeRenderDataUnique()) return;
  renderData_->type = type;
  RefreshDerived();
}

void Light::SetColor(const FloatColor& color) {
  if (!MakeRenderDataUnique()) return;
  renderData_->color = color;
  RefreshDerived();
}

void Light::SetIntensity(float intensity) {
  if (!MakeRenderDataUnique()) return;
  // Negative input becomes 0 and anything above the maximum becomes the maximum.
  renderData_->intensity = std::clamp(intensity, 0.0f, kLightMaxIntensity);
  RefreshDerived();
}

void Light::SetRange(float range) {
  if (!MakeRenderDataUnique()) return;
  // A range at or below the floor is stored as exactly 0; NaN fails the comparison and ends up as
  // 0 too.
  renderData_->range = static_cast<double>(range) > kLightRangeFloor ? range : 0.0f;
  RefreshDerived();
}

void Light::SetSpotAngle(float angle) {
  if (!MakeRenderDataUnique()) return;
  renderData_->spotAngle = angle;
  // The raw value goes through the record's Validate before RefreshDerived computes anything from
  // it.
  CheckConsistency();
  RefreshDerived();
}

void Light::SetCookieSize(float size) {
  if (!MakeRenderDataUnique()) return;
  renderData_->cookieSize = size;
  CheckConsistency();
  RefreshDerived();
}

void Light::SetCookie(GlobalObjectId cookie) {
  GlobalObjectId current = renderData_->cookie;
  GlobalObjectId wanted = cookie;
  if (cookie == current) return;
  // Two different ids may resolve to the same object, which is no change either. An id that
  // resolves to nothing does not take this exit, so it is stored.
  if (ResolveObjectReference(&wanted) != nullptr && ResolveObjectReference(&wanted) == ResolveObjectReference(&current)) {
    return;
  }
  if (!MakeRenderDataUnique()) return;
  renderData_->cookie = cookie;
  CheckConsistency();
  RefreshDerived();
}

void Light::SetFlare(GlobalObjectId flare) {
  if (flare == flare_) return;
  flare_ = flare;
  // The flare reference belongs to the light and not to the record, so no private copy is needed.
  // While the light is not shown the new reference just waits, and BecameActive picks it up.
  if (IsShown()) UpdateFlare();
}

void Light::SetHaloEnabled(bool enabled) {
  if (!MakeRenderDataUnique()) return;
  renderData_->haloEnabled = enabled ? 1 : 0;
  UpdateHalo();
}

void Light::SetShadowType(int32_t type) {
  if (MakeRenderDataUnique()) renderData_->shadows.type = type;
}

void Light::SetBakeIndex(int32_t index) {
  // The comparison comes first so that setting the same index does not copy a shared record.
  if (index != renderData_->bakeIndex && MakeRenderDataUnique()) renderData_->bakeIndex = index;
}

void Light::SetCullingMask(uint32_t mask) {
  if (MakeRenderDataUnique()) renderData_->cullingMask = mask;
}
void Light::SetRenderMode(int32_t mode) {
  if (MakeRenderDataUnique()) renderData_->renderMode = mode;
}
void Light::SetBakingMode(int32_t mode) {
  if (MakeRenderDataUnique()) renderData_->bakingMode = mode;
}
void Light::SetAreaSize(float width, float height) {
  if (!MakeRenderDataUnique()) return;
  renderData_->areaWidth = width;
  renderData_->areaHeight = height;
}
void Light::SetShadowResolution(int32_t level) {
  if (MakeRenderDataUnique()) renderData_->shadows.resolution = level;
}
void Light::SetShadowCustomSize(int32_t size) {
  if (MakeRenderDataUnique()) renderData_->shadows.customSize = size;
}
void Light::SetShadowStrength(float strength) {
  if (MakeRenderDataUnique()) renderData_->shadows.strength = strength;
}
void Light::SetShadowOffsetA(float offset) {
  if (MakeRenderDataUnique()) renderData_->shadows.offsetA = offset;
}
void Light::SetShadowOffsetB(float offset) {
  if (MakeRenderDataUnique()) renderData_->shadows.offsetB = offset;
}
void Light::SetShadowNear(float nearPlane) {
  if (MakeRenderDataUnique()) renderData_->shadows.nearPlane = nearPlane;
}

bool DefineLightClass() {
  return DefineCoreClass(kClassIdLight, {&Light::typeInfo, &Light::Create, static_cast<int32_t>(sizeof(Light)),
                                         &Light::InitializeClass, nullptr, &Light::CleanupClass});
}

void UndefineLightClass() { UndefineCoreClass(kClassIdLight); }
