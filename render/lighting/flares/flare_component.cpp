// The flare component and the camera's flare switch: registration in the flare registry while
// active and enabled, the record refresh on activation, transform changes and the setters, and
// their stored forms (the component: base, flare, colour, brightness, fade speed, the ignore mask as
// a version-2 mask record, the directional byte; the switch: the base only).
#include "render/lighting/flares/flare_component.h"

#include <new>

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/flares/flare_asset.h"
#include "render/lighting/flares/flare_constants.h"
#include "render/lighting/flares/flare_registry.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

TypeInfo FlareComponent::typeInfo;
TypeInfo CameraFlareSwitch::typeInfo;

namespace {

// The cast is unchecked; it relies on InitializeClass registering this handler for
// FlareComponent's type alone.
void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<FlareComponent*>(receiver)->OnTransformChanged();
}

// Layer 3 gives 8. A missing entity counts as layer 0 and gives 1, while a layer outside 0 to 31
// gives no bit, as a shift by 32 or more would be undefined.
uint32_t LayerBitOf(const Entity* entity) {
  const int32_t layer = entity != nullptr ? entity->GetLayer() : 0;
  return layer >= 0 && layer < 32 ? 1u << layer : 0u;
}

Camera* CameraOf(const Component& component) {
  const Entity* owner = component.GetOwner();
  return owner != nullptr ? static_cast<Camera*>(FindComponentOfType(owner, &Camera::typeInfo)) : nullptr;
}

}  // namespace

// The fade speed is the one field without an initializer in the class, so it must be set here.
FlareComponent::FlareComponent(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode), fadeSpeed(kFlareDefaultFadeSpeed) {}

Object* FlareComponent::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(FlareComponent), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) FlareComponent(memoryTag, creationMode) : nullptr;
}

void FlareComponent::InitializeClass() {
  GetMessageRegistry().RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
}

Object* CameraFlareSwitch::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(CameraFlareSwitch), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) CameraFlareSwitch(memoryTag, creationMode) : nullptr;
}

bool DefineFlareComponentClasses() {
  // Both definitions run before the results are combined, so a failure of the first does not skip
  // the second.
  const bool component = DefineCoreClass(
      kClassIdFlareComponent, {&FlareComponent::typeInfo, &FlareComponent::Create,
                               static_cast<int32_t>(sizeof(FlareComponent)), &FlareComponent::InitializeClass, nullptr,
                               nullptr});
  const bool flareSwitch = DefineCoreClass(
      kClassIdCameraFlareSwitch, {&CameraFlareSwitch::typeInfo, &CameraFlareSwitch::Create,
                                  static_cast<int32_t>(sizeof(CameraFlareSwitch)), nullptr, nullptr, nullptr});
  return component && flareSwitch;
}

void UndefineFlareComponentClasses() {
  UndefineCoreClass(kClassIdFlareComponent);
  UndefineCoreClass(kClassIdCameraFlareSwitch);
}

// The flare reference and the registry slot are kept, and the record is not rewritten here. The
// ignore mask becomes 6, whereas a newly constructed component starts with 0.
void FlareComponent::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  color = {kLightUnit, kLightUnit, kLightUnit, 0.0f};
  brightness = kLightUnit;
  fadeSpeed = kFlareDefaultFadeSpeed;
  ignoreLayers = kFlareDefaultIgnoreLayers;
  directional = 0;
}

void FlareComponent::CompleteSetup(int32_t flags) {
  UpdateActiveState(flags);
  // A component that already holds a slot pushes its changed fields to the record here. Right
  // after loading this is skipped, because the position would be read from a transform that is not
  // in place yet.
  if ((flags & kFlareActivationAfterLoading) == 0 && slot != -1) UpdateRecord();
}

void FlareComponent::BecameActive() {
  FlareRegistry* registry = FlareRegistry::Get();
  if (registry == nullptr) return;
  // A slot of -1 means not registered, and the other methods test for it before they touch the
  // record. Without a registry, or when AddFlare returns -1, the component just stores its values.
  slot = registry->AddFlare();
  if (slot != -1) UpdateRecord();
}

// Can be called repeatedly: the second call finds -1 and returns. CleanupBeforeDestroy depends on
// this, as the component may already be inactive. The slot is forgotten even when the registry is
// gone.
void FlareComponent::BecameInactive() {
  if (slot == -1) return;
  if (FlareRegistry* registry = FlareRegistry::Get()) registry->RemoveFlare(slot);
  slot = -1;
}

void FlareComponent::CleanupBeforeDestroy() {
  BecameInactive();
  EnableableComponent::CleanupBeforeDestroy();
}

void FlareComponent::OnTransformChanged() {
  if (slot != -1) UpdateRecord();
}

// Rewrites the whole record from the current fields, so callers need not say what changed. Without
// a transform the location stays at the origin.
void FlareComponent::UpdateRecord() {
  FlareRegistry* registry = FlareRegistry::Get();
  if (registry == nullptr || slot == -1) return;
  Entity* owner = GetOwner();
  TransformComponent* transform = GetTransformOfEntity(owner);
  Float3 location{0.0f, 0.0f, 0.0f};
  if (transform != nullptr) {
    // For a directional flare the location holds a world direction instead of a point. The draw
    // job scales it by a negative factor, so the flare appears opposite to the entity's forward
    // axis.
    location = directional != 0 ? transform->RotateDirectionToWorld({0.0f, 0.0f, kLightUnit})
                                : transform->GetWorldPosition();
  }
  // The lookup gets a copy, so the stored reference cannot be altered by it.
  GlobalObjectId reference = flare;
  Object* asset = reference != 0 ? ResolveObjectReference(&reference) : nullptr;
  // A reference that resolves to nothing, or to an object of another type, reaches the registry as
  // 0, while the field itself keeps its value.
  const GlobalObjectId resolved = asset != nullptr && IsA(asset, &FlareAsset::typeInfo) ? asset->GetObjectId() : 0;
  registry->UpdateFlare(slot, resolved, location, directional != 0, brightness, color, fadeSpeed, LayerBitOf(owner),
                        ignoreLayers);
}

// Like the other setters, stores the value first and then refreshes the record. On an unregistered
// component the value waits until BecameActive writes it. Assigning the public field directly does
// not update the record.
void FlareComponent::SetBrightness(float value) {
  brightness = value;
  if (slot != -1) UpdateRecord();
}

void FlareComponent::SetFadeSpeed(float value) {
  fadeSpeed = value;
  if (slot != -1) UpdateRecord();
}

void FlareComponent::SetColor(const FloatColor& value) {
  color = value;
  if (slot != -1) UpdateRecord();
}

void FlareComponent::SetFlare(FlareAsset* asset) {
  // Only the id is kept, so the component does not own the asset; UpdateRecord resolves the id
  // anew each time.
  flare = asset != nullptr ? asset->GetObjectId() : 0;
  if (slot != -1) UpdateRecord();
}

void CameraFlareSwitch::BecameActive() {
  if (FlareRegistry* registry = FlareRegistry::Get()) registry->AddCamera(CameraOf(*this));
}

void CameraFlareSwitch::BecameInactive() {
  if (FlareRegistry* registry = FlareRegistry::Get()) registry->RemoveCamera(CameraOf(*this));
}

template <class Archive>
void FlareComponent::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  // The reference is passed to every archive kind, the plain values below to all but the remapper.
  // The slot is left out because it is only valid while the component is registered.
  archive.TransferReference(flare, "flare", 0, "Ref<FlareAsset>");
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    TransferValueField(color, "color", archive);
    archive.Transfer(brightness, "brightness");
    archive.Transfer(fadeSpeed, "fadeSpeed");
    // The mask travels in a temporary wrapper. It is copied back afterwards so that a loaded value
    // reaches the field; when saving, the copy changes nothing.
    BitMask32 mask{ignoreLayers};
    TransferValueField(mask, "ignoredLayers", archive);
    ignoreLayers = mask.bits;
    archive.Transfer(directional, "directional", kFieldBool);
  }
}

template <class Archive>
void CameraFlareSwitch::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(FlareComponent)
ENGINE_INSTANTIATE_TRANSFERS(FlareComponent);
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(CameraFlareSwitch)
ENGINE_INSTANTIATE_TRANSFERS(CameraFlareSwitch);
