// The transfers of EnableableComponent: after the Component part, its enabled switch, one byte
// followed by alignment.
#include "objects/entities/enableable_component.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {
constexpr char kEnabledFieldName[] = "enabled";
}

template <class Archive>
void EnableableComponent::Transfer(Archive& archive) {
  Component::Transfer(archive);
  archive.Transfer(enabled_, kEnabledFieldName, kFieldCarried | kFieldBool);
  archive.Align();
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(EnableableComponent)
ENGINE_INSTANTIATE_TRANSFERS(EnableableComponent);
