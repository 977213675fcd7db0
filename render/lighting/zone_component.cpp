/*
 * Keeps the active zones in one global list and gives each zone its defaults and stored form.
 * Activation links a zone's embedded node into the list and deactivation unlinks it. FirstZone and
 * NextZone walk that list through OwnerOf, which turns a node back into its zone.
 */
#include "render/lighting/zone_component.h"

#include <new>

#include "objects/core/core_classes.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ZoneComponent::typeInfo;

namespace {

constexpr MemoryTag kMemoryTagZoneList = 68;
LazyListHead gZones = {nullptr, kMemoryTagZoneList, 16, 0};

// The list is a ring closed by the head node, so reaching the head means the end; null is a node
// outside the list. The cast is valid only while links stays the first member of ZoneListNode.
ZoneComponent* OwnerOf(LazyListNode* links) {
  if (links == nullptr || links == gZones.head) return nullptr;
  return reinterpret_cast<ZoneListNode*>(links)->owner;
}

}  // namespace

LazyListHead& GetZoneList() { return gZones; }

ZoneComponent* FirstZone() { return gZones.head != nullptr ? OwnerOf(gZones.head->next) : nullptr; }
ZoneComponent* NextZone(const ZoneComponent& zone) { return OwnerOf(zone.node.links.next); }

ZoneComponent::ZoneComponent(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode), node{{nullptr, nullptr}, this} {}

ZoneComponent::~ZoneComponent() { LazyListHead::Unlink(node.links); }

Object* ZoneComponent::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(ZoneComponent), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) ZoneComponent(memoryTag, creationMode) : nullptr;
}

bool DefineZoneComponentClass() {
  return DefineCoreClass(kClassIdZoneComponent, {&ZoneComponent::typeInfo, &ZoneComponent::Create,
                                                 static_cast<int32_t>(sizeof(ZoneComponent)), nullptr, nullptr,
                                                 nullptr});
}

void UndefineZoneComponentClass() { UndefineCoreClass(kClassIdZoneComponent); }

// Leaves node alone, so resetting a listed zone does not drop it from the list.
void ZoneComponent::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  mode = kZoneModeDirectional;
  radius = kZoneDefaultRadius;
  strength = 1.0f;
  auxiliaryStrength = 1.0f;
  pulseAmplitude = kZoneDefaultPulseAmplitude;
  pulseRate = kZoneDefaultPulseRate;
}

void ZoneComponent::BecameActive() { LazyListHead::InsertFront(gZones, node.links); }

void ZoneComponent::BecameInactive() { LazyListHead::Unlink(node.links); }

template <class Archive>
void ZoneComponent::Transfer(Archive& archive) {
  // Archives that store no names depend on this order: the base part, then the six fields.
  EnableableComponent::Transfer(archive);
  archive.Transfer(mode, "mode");
  archive.Transfer(radius, "radius");
  archive.Transfer(strength, "strength");
  archive.Transfer(auxiliaryStrength, "auxiliaryStrength");
  archive.Transfer(pulseAmplitude, "pulseAmplitude");
  archive.Transfer(pulseRate, "pulseRate");
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ZoneComponent)
ENGINE_INSTANTIATE_TRANSFERS(ZoneComponent);
