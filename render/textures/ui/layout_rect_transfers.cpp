// The stored form of LayoutRectComponent: the whole transform, then the anchors, the position
// offset, the size offset and the pivot as five two-float vectors. Each reader leaves the rectangle
// to be recomputed from them.
#include "render/textures/ui/layout_rect_component.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

template <class Archive>
void LayoutRectComponent::Transfer(Archive& archive) {
  TransformComponent::Transfer(archive);
  TransferValueField(anchorMin_, "anchorMin", archive);
  TransferValueField(anchorMax_, "anchorMax", archive);
  TransferValueField(positionOffset_, "positionOffset", archive);
  TransferValueField(sizeOffset_, "sizeOffset", archive);
  TransferValueField(pivot_, "pivot", archive);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) rectDirty_ = true;
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(LayoutRectComponent)
ENGINE_INSTANTIATE_TRANSFERS(LayoutRectComponent);
