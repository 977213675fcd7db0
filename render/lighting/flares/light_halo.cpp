// The halo component and the halo switch, with their stored forms: the component's base, its
// colour (a packed colour whose bytes no reader reverses) and its size; the switch's base only.
#include "render/lighting/flares/light_halo.h"

#include <new>

#include "objects/core/core_classes.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/lighting/flares/flare_constants.h"
#include "render/lighting/flares/halo_registry.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

TypeInfo LightHalo::typeInfo;
TypeInfo HaloSwitch::typeInfo;

namespace {

// Activation bit 0: the call right after loading.
constexpr int32_t kActivationAfterLoading = 0x1;

// The cast holds because InitializeClass registers this handler under LightHalo's own type. The
// message's number and payload go unused, as UpdateRecord reads the transform afresh.
void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<LightHalo*>(receiver)->OnTransformChanged();
}

}  // namespace

Object* LightHalo::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(LightHalo), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) LightHalo(memoryTag, creationMode) : nullptr;
}

Object* HaloSwitch::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(HaloSwitch), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) HaloSwitch(memoryTag, creationMode) : nullptr;
}

void LightHalo::InitializeClass() {
  GetMessageRegistry().RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
}

bool DefineHaloClasses() {
  const bool halo = DefineCoreClass(kClassIdLightHalo, {&LightHalo::typeInfo, &LightHalo::Create,
                                                         static_cast<int32_t>(sizeof(LightHalo)),
                                                         &LightHalo::InitializeClass, nullptr, nullptr});
  const bool haloSwitch = DefineCoreClass(kClassIdHaloSwitch, {&HaloSwitch::typeInfo, &HaloSwitch::Create,
                                                               static_cast<int32_t>(sizeof(HaloSwitch)), nullptr,
                                                               nullptr, nullptr});
  return halo && haloSwitch;
}

void UndefineHaloClasses() {
  UndefineCoreClass(kClassIdLightHalo);
  UndefineCoreClass(kClassIdHaloSwitch);
}

// A newly constructed halo has size 0 until this runs. haloId is left alone, so a live record
// keeps its id.
void LightHalo::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  color = Rgba8Color{0x80, 0x80, 0x80, 0xFF};
  size = kHaloDefaultSize;
}

void LightHalo::CompleteSetup(int32_t flags) {
  UpdateActiveState(flags);
  // Refreshes a record that already exists, so a changed colour or size reaches the registry. The
  // call after loading skips this and relies on the write BecameActive makes when it adds a
  // record.
  if ((flags & kActivationAfterLoading) == 0 && haloId != 0) UpdateRecord();
}

// haloId stays 0 without a registry or without memory, and the other methods read 0 as "no
// record". A new record is filled at once because AddHalo takes no position, colour or size.
void LightHalo::BecameActive() {
  HaloRegistry* registry = GetHaloRegistry();
  if (registry == nullptr) return;
  haloId = registry->AddHalo();
  if (haloId != 0) UpdateRecord();
}

// Clears haloId even when the registry is already gone, as an id means nothing outside its
// lifetime. A second call then returns at once, so CleanupBeforeDestroy can call this whether or
// not the halo is active.
void LightHalo::BecameInactive() {
  if (haloId == 0) return;
  if (HaloRegistry* registry = GetHaloRegistry()) registry->RemoveHalo(haloId);
  haloId = 0;
}

void LightHalo::CleanupBeforeDestroy() {
  BecameInactive();
  EnableableComponent::CleanupBeforeDestroy();
}

void LightHalo::OnTransformChanged() {
  if (haloId != 0) UpdateRecord();
}

void LightHalo::UpdateRecord() {
  HaloRegistry* registry = GetHaloRegistry();
  if (registry == nullptr || haloId == 0) return;
  Entity* owner = GetOwner();
  TransformComponent* transform = GetTransformOfEntity(owner);
  const Float3 position = transform != nullptr ? transform->GetWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
  const int32_t layer = owner != nullptr ? owner->GetLayer() : 0;
  // Each byte is widened to uint32_t before its shift, so an alpha of 0xFF does not overflow a
  // signed int. The default colour packs to 0xFF808080.
  const uint32_t packed = uint32_t{color.r} | uint32_t{color.g} << 8 | uint32_t{color.b} << 16 | uint32_t{color.a} << 24;
  // Layer 5 gives the bit 0x20. A layer outside 0 to 31 gives 0, since shifting a 32-bit value by
  // 32 or more is undefined.
  registry->UpdateHalo(haloId, position, packed, size, layer >= 0 && layer < 32 ? 1u << layer : 0u);
}

// Base, colour, size is the stored order and must stay as it is for existing data to load. The
// reference remapper skips the two fields because they hold no object references.
template <class Archive>
void LightHalo::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    TransferValueField(color, "color", archive);
    archive.Transfer(size, "size");
  }
}

template <class Archive>
void HaloSwitch::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(LightHalo)
ENGINE_INSTANTIATE_TRANSFERS(LightHalo);
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(HaloSwitch)
ENGINE_INSTANTIATE_TRANSFERS(HaloSwitch);
