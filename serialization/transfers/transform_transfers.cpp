// The transfers of TransformComponent: after the owner, the local rotation, position and scale, then
// (not in in-memory copies) the children and the parent. The writer takes the pose from the tree's
// storage when there is one; readers fill the fields and links only.
#include "objects/transforms/transform.h"
#include "serialization/transfers/object_pointer_transfers.h"

template <class Archive>
void TransformComponent::Transfer(Archive& archive) {
  Component::Transfer(archive);
  if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) SyncFieldsFromNode();
  TransferFloatWords(&localRotation_.x, 4, kTransformRotationFieldName, kTypeNameQuat, archive);
  TransferFloatWords(&localPosition_.x, 3, kTransformPositionFieldName, kTypeNameFloat3, archive);
  TransferFloatWords(&localScale_.x, 3, kTransformScaleFieldName, kTypeNameFloat3, archive);
  if ((archive.flags & kArchiveMemoryCopy) != 0) return;
  TransferObjectPointerArray(children_, kTransformChildrenFieldName, archive, kFieldOwnedReference);
  TransferObjectPointer(parent_, kTransformParentFieldName, archive, kFieldCarried, kTransformReferenceTypeName);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(TransformComponent)
ENGINE_INSTANTIATE_TRANSFERS(TransformComponent);
