// The transfers of the object-model lifecycle tests' classes that refer to another object: the
// component's Component part, the reference, then a plain value; the manager's reference.
#include "objects/tests/updates/lifecycle_test_support.h"
#include "serialization/transfers/object_pointer_transfers.h"

template <class Archive>
void ReferringComponent::Transfer(Archive& archive) {
  Component::Transfer(archive);
  archive.TransferReference(target, "target", kFieldCarried);
  archive.Transfer(value, "value");
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ReferringComponent)

template <class Archive>
void ReferringManager::Transfer(Archive& archive) {
  archive.TransferReference(target, "target", kFieldCarried);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ReferringManager)
