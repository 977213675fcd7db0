// The collection walk of a root, the order of its nested roots, the draw order of its elements,
// its frame update and its bounds.
#include <algorithm>

#include "foundation/jobs/job_scheduling.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/geometry/bounds/bounds_types.h"
#include "graphics/device/render_device_registry.h"
#include "ui/tree/ui_batch_jobs.h"
#include "ui/tree/ui_batch_upload.h"
#include "ui/tree/ui_geometry_renderer.h"
#include "ui/tree/ui_manager.h"
#include "ui/tree/ui_root.h"

namespace {

// A component without an owner counts as inactive, so it is not collected.
bool IsObjectActive(const Component* component) {
  Entity* owner = component->GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive();
}

// Own order for a root without parent or with override, else the parent's effective order.
int32_t EffectiveSortingOrder(const UiRoot* root) { return root->GetSortingOrder(); }

}  // namespace

// Walks depth first and appends a parent before its children, so item order follows the hierarchy.
// An inactive renderer is skipped but its children are still visited. counter advances only for
// placeholders: it ranks the nested roots among themselves and is not an item index.
void UiRoot::CollectElements(TransformComponent* node, int32_t& counter) {
  if (node == nullptr) return;
  Entity* entity = node->GetOwner();
  UiGeometryRenderer* renderer =
      entity != nullptr ? static_cast<UiGeometryRenderer*>(FindComponentOfType(entity, &UiGeometryRenderer::typeInfo))
                        : nullptr;
  UiRoot* owner = nullptr;
  if (renderer != nullptr && IsObjectActive(renderer)) {
    owner = FindRootInParents(entity);
    if (owner == this) {
      renderer->Register(this, false);
    } else if (owner != nullptr) {
      // The nested root directly below this one on the path up.
      UiRoot* nested = owner;
      while (nested->parent_ != nullptr && nested->parent_ != this) nested = nested->parent_;
      // Several renderers of one nested root can be reached when the root's own object has none.
      // The first one places the root and the others find it placed, so it gets one placeholder.
      // If AppendItem fails, the root stays unplaced and its next renderer tries again.
      if (nested->placeholderOrder_ == kUiPlaceholderNotPlaced) {
        if (UiRenderItem* item = renderData_.AppendItem()) {
          item->itemIndex = static_cast<int32_t>(renderData_.items.size - 1);
          SetNestedRootPlaceholder(*item, *nested);
          nested->placeholderOrder_ = static_cast<float>(counter);
          counter += 1;
        }
      }
      return;  // the nested root's subtree is its own
    }
  }
  for (size_t i = 0; i < node->GetChildCount(); ++i) CollectElements(node->GetChild(i), counter);
  // Registered after the children, so the second pass comes behind everything below this element.
  // owner equals this only if a renderer was found, which keeps the call off a null pointer.
  if (owner == this && renderer->HasSecondPass() && IsObjectActive(renderer)) renderer->Register(this, true);
}

void UiRoot::RebuildHierarchy() {
  if ((renderData_.flags & kUiRootCollectHierarchy) == 0) return;
  renderData_.Clear(&batchOutput_.batchJob);
  // Must precede the walk, which adds a placeholder only for roots still marked as not placed.
  for (UiRoot* child : childRoots_) child->placeholderOrder_ = kUiPlaceholderNotPlaced;
  int32_t counter = 0;
  CollectElements(GetTransform(), counter);
  std::sort(childRoots_.begin(), childRoots_.end(), &UiRoot::CompareChildRoots);
  // Numbering restarts at the sorting root because a changed element count here shifts the numbers
  // of whatever follows this root there.
  if (GetSortingRoot() == this) {
    AssignDrawOrder(0);
  } else {
    GetSortingRoot()->AssignDrawOrder(0);
  }
  renderData_.flags = static_cast<uint16_t>((renderData_.flags & ~kUiRootCollectHierarchy) | kUiRootRebuildBatches);
}

// Nested roots with no placeholder sort behind placed ones of equal layer and order. Two unplaced
// ones compare as equal, as std::sort requires, and their relative order is unspecified.
bool UiRoot::CompareChildRoots(const UiRoot* a, const UiRoot* b) {
  if (a->GetRenderMode() != kUiRenderModeScreenOverlay && a->sortingLayerValue_ != b->sortingLayerValue_) {
    return a->sortingLayerValue_ < b->sortingLayerValue_;
  }
  const int32_t orderA = EffectiveSortingOrder(a);
  const int32_t orderB = EffectiveSortingOrder(b);
  if (orderA != orderB) return orderA < orderB;
  const bool placedA = a->placeholderOrder_ != kUiPlaceholderNotPlaced;
  const bool placedB = b->placeholderOrder_ != kUiPlaceholderNotPlaced;
  if (placedA != placedB) return placedA;
  return placedA && a->placeholderOrder_ < b->placeholderOrder_;
}

// Placeholders have no slot, so they show up as gaps in itemIndex, with j as the index expected
// next. With A at item 0, a placeholder at 1 and B at 2, A gets 0; at j = 1 B's index is larger,
// so a nested root with two elements takes 1 and 2, and B gets 3. Gaps are filled in childRoots_
// order, so the list must be sorted first.
int32_t UiRoot::AssignDrawOrder(int32_t counter) {
  size_t child = 0;
  int32_t j = 0;
  for (size_t s = 0; s < renderData_.slots.size; ++j) {
    UiElementSlot* slot = renderData_.slots[s];
    if (slot == nullptr) {
      ++s;
      continue;
    }
    if (slot->itemIndex > j && child < childRoots_.size) {
      // A placeholder stands here: the nested root's elements come first; the slot is looked at again.
      counter = childRoots_[child]->AssignDrawOrder(counter);
      ++child;
      continue;
    }
    slot->drawOrder = counter++;
    ++s;
  }
  // Roots that met no gap are numbered behind this root's own elements.
  for (; child < childRoots_.size; ++child) counter = childRoots_[child]->AssignDrawOrder(counter);
  return counter;
}

void UiRoot::UpdateForFrame(bool driveRect) {
  // The earlier job was handed the item array, so it has to finish before the steps below change
  // it.
  if (batchOutput_.batchJob.group != nullptr) WaitForJob(&batchOutput_.batchJob);
  if (driveRect) DriveRectTransform(true);
  const float alpha = GetGroupAlpha();
  RebuildHierarchy();
  if (UiManager* manager = GetUiManager()) manager->ProcessDirtyElements(this);
  if ((renderData_.flags & kUiRootRebuildBatches) != 0) {
    const UiBatchParameters parameters{GetRenderMode() != kUiRenderModeWorld, GetDepthGridFraction(),
                                       GetMinimumCellSize()};
    // A fully transparent root builds with no items. The rebuild flag is cleared all the same, so
    // its elements return only once the flag is raised again.
    const int32_t itemCount = alpha > 0 ? static_cast<int32_t>(renderData_.items.size) : 0;
    if (ScheduleRootBatchBuild(batchOutput_, itemCount, renderData_.items.data, alpha, renderData_.vertexTotal,
                               renderData_.indexTotal, parameters)) {
      ScheduleUiUpload(batchOutput_, GetMainRenderDevice(), renderData_.vertexTotal, renderData_.indexTotal);
    }
    renderData_.flags = static_cast<uint16_t>(renderData_.flags & ~kUiRootRebuildBatches);
    MarkBoundsDirty();
  }
  // Children come last: a child that collects again renumbers from its sorting root, which needs
  // this root's slots and child order to be current.
  for (UiRoot* child : childRoots_) child->UpdateForFrame(driveRect);
}

// The merged box is cached, so a change in a nested root shows here only if this root is marked
// dirty too. The wait is needed because the box is read from the batch job's output.
const MinMaxBox& UiRoot::ComputeBounds() {
  if (boundsDirty_ != 0) {
    if (batchOutput_.batchJob.group != nullptr) WaitForJob(&batchOutput_.batchJob);
    bounds_ = batchOutput_.bounds;
    for (UiRoot* child : childRoots_) MinMaxBox::Merge(bounds_, child->ComputeBounds());
    boundsDirty_ = 0;
  }
  return bounds_;
}

const MinMaxBox& UiRoot::GetSortingBounds() { return GetSortingRoot()->ComputeBounds(); }
