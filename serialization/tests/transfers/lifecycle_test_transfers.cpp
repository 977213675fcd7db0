// The transfers of the object-model lifecycle tests' component that refers to another object: the
// Component part, the reference, then a plain value.
#include "objects/tests/updates/lifecycle_test_support.h"
#include "serialization/transfers/object_pointer_transfers.h"

template <class Archive>
void ReferringComponent::Transfer(Archive& archive) {
  Component::Transfer(archive);
  archive.TransferReference(target, "target", kFieldCarried);
  archive.Transfer(value, "value");
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ReferringComponent)
