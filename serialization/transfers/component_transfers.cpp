// The transfers of Component: its owner reference, which every component class transfers first.
#include "objects/entities/component.h"
#include "objects/entities/entity.h"
#include "serialization/transfers/object_pointer_transfers.h"

template <class Archive>
void Component::Transfer(Archive& archive) {
  if ((archive.flags & kArchiveMemoryCopy) != 0) return;
  TransferObjectPointer(owner_, kComponentOwnerFieldName, archive, kFieldOwnedReference, kEntityReferenceTypeName);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(Component)
ENGINE_INSTANTIATE_TRANSFERS(Component);
