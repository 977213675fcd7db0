// The stored forms of the UI tree's components. A root (version 2) stores, after the enableable
// component's part, its render mode, camera, plane distance, the pixel-snapping, stored-option,
// override-sorting and override-pixel-snapping bytes and the depth-grid fraction, then (aligned to
// 4) its sorting layer id, sorting order and target display, which are carried with meta flag 1. A
// geometry renderer stores only its component part. An alpha group stores, after the enableable
// component's part, its alpha and its three flag bytes, aligned to 4.
#include "objects/queries/entity_queries.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"
#include "ui/tree/ui_alpha_group.h"
#include "ui/tree/ui_geometry_renderer.h"
#include "ui/tree/ui_root.h"

namespace {

constexpr FieldMetaFlags kUiRootSortingMetaFlags = 1;

}  // namespace

template <class Archive>
void UiRoot::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  archive.Transfer(renderMode_, "renderMode");
  archive.TransferReference(camera_, "camera", 0, "Ref<Camera>");
  archive.Transfer(planeDistance_, "planeDistance");
  archive.Transfer(pixelPerfect_, "pixelPerfect", kFieldBool);
  archive.Transfer(storedOptionFlag_, "storedOptionFlag", kFieldBool);
  archive.Transfer(overrideSorting_, "overrideSorting", kFieldBool);
  archive.Transfer(overridePixelPerfect_, "overridePixelPerfect", kFieldBool);
  archive.Transfer(depthGridFraction_, "depthGridFraction");
  archive.Align();
  archive.Transfer(sortingLayerId_, "sortingLayerId", kUiRootSortingMetaFlags);
  archive.Transfer(sortingOrder_, "sortingOrder", kUiRootSortingMetaFlags);
  archive.Transfer(targetDisplay_, "targetDisplay", kUiRootSortingMetaFlags);
}

template <class Archive>
void UiGeometryRenderer::Transfer(Archive& archive) {
  Component::Transfer(archive);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(UiRoot)
ENGINE_INSTANTIATE_TRANSFERS(UiRoot);
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(UiGeometryRenderer)
ENGINE_INSTANTIATE_TRANSFERS(UiGeometryRenderer);

template <class Archive>
void UiAlphaGroup::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  archive.Transfer(alpha_, "alpha");
  archive.Transfer(firstStoredFlag_, "firstStoredFlag", kFieldBool);
  archive.Transfer(secondStoredFlag_, "secondStoredFlag", kFieldBool);
  archive.Transfer(stopsInheritance_, "stopsInheritance", kFieldBool);
  archive.Align();
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(UiAlphaGroup)
ENGINE_INSTANTIATE_TRANSFERS(UiAlphaGroup);
