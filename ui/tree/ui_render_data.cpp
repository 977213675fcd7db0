/*
 * Maintains the arrays of render items and element slots that make up a UI root's drawing data.
 * RegisterSlot ties an element's slot to a new item by index, UnregisterSlot cuts the tie without
 * moving other entries, and Clear and Destroy drop everything. The owning root's batch job may be
 * reading the items, so the paths that release items wait for it first. Changes to registration
 * raise the collect and rebuild flags, which ask the root to gather its hierarchy again.
 */
#include "ui/tree/ui_render_data.h"

#include <cstring>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/reporting/report.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/textures/ui/layout_rect_component.h"
#include "ui/tree/ui_root.h"

void UiRenderItem::Construct() {
  // Clears everything first, which leaves the mesh reference null and the counts at zero; the
  // non-zero defaults must follow. The empty boxes let the first point encapsulated set both
  // extremes.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  matrix.SetIdentity();
  localBounds = EmptyMinMaxBox();
  rootBounds = EmptyMinMaxBox();
  color = {1, 1, 1, 1};
  groupAlpha = 1;
  isFlat = 1;
}

void UiRenderItem::ReleaseMeshData() {
  if (meshData != nullptr) meshData->ReleaseReference();
  // Nulling the pointer makes a second call harmless. That happens when UnregisterSlot releases an
  // item that stays in the array and Clear later walks over it.
  meshData = nullptr;
}

// Negating the opposite extremes turns an overlap test into four "less than" comparisons. Bounds
// (1, 2) to (3, 4) give rectMin (1, 2, -3, -4) and rectMax (3, 4, -1, -2); a neighbour starting at
// x = 3 fails 3 < 3, so touching edges do not overlap.
void UiRenderItem::SetRectangles(const MinMaxBox& bounds) {
  rectMin = {bounds.minimum.x, bounds.minimum.y, -bounds.maximum.x, -bounds.maximum.y};
  rectMax = {bounds.maximum.x, bounds.maximum.y, -bounds.minimum.x, -bounds.minimum.y};
}

void UiRenderData::Construct() {
  matrix.SetIdentity();
  ZeroFourWords(&slots);
  ZeroFourWords(&items);
  slots.tag = kMemoryTagUiArrays;
  items.tag = kMemoryTagUiArrays;
  vertexTotal = 0;
  indexTotal = 0;
  flags = 0;
  job = nullptr;
}

void UiRenderData::WaitForReaders() {
  if (job != nullptr && job->group != nullptr) WaitForJob(job);
}

UiRenderItem* UiRenderData::AppendItem() {
  UiRenderItem fresh;
  fresh.Construct();
  UiRenderItem* item = items.PushBack(fresh);
  if (item == nullptr) ENGINE_REPORT(kReportMemoryError, "No room for a UI render item (%zu held)", items.size);
  return item;
}

bool UiRenderData::RegisterSlot(UiElementSlot& slot) {
  flags |= kUiRootCollectAndRebuild;
  // A slot still listed by another root's data (its element moved) leaves it first, so that no
  // list keeps a pointer to a slot that may go away before that root collects again.
  if (slot.renderData != nullptr) slot.renderData->UnregisterSlot(slot);
  // Both arrays grow first, so that a refusal leaves neither half-changed.
  if ((slots.Capacity() <= slots.size && !slots.ReserveElements(slots.size * 2 + 1)) ||
      (items.Capacity() <= items.size && !items.ReserveElements(items.size * 2 + 1))) {
    ENGINE_REPORT(kReportMemoryError, "No room to register a UI element (%zu items)", items.size);
    return false;
  }
  // The two indices can differ, because a placeholder takes an item but no slot: with 2 slots and
  // 3 items, the new slot gets 2 and 3. Both are read before the appends, which find the room
  // reserved above.
  slot.slotIndex = static_cast<int32_t>(slots.size);
  slot.itemIndex = static_cast<int32_t>(items.size);
  slot.renderData = this;
  AppendItem();
  slots.PushBack(&slot);
  return true;
}

void UiRenderData::UnregisterSlot(UiElementSlot& slot) {
  if (slot.renderData != nullptr) {
    UiRenderData& owner = *slot.renderData;
    owner.WaitForReaders();
    if (slot.itemIndex >= 0 && static_cast<size_t>(slot.itemIndex) < owner.items.size) {
      owner.items[static_cast<size_t>(slot.itemIndex)].ReleaseMeshData();
    }
    if (slot.slotIndex >= 0 && static_cast<size_t>(slot.slotIndex) < owner.slots.size) {
      // The entry is nulled and the item kept, because removing either would shift the indices
      // other slots hold.
      owner.slots[static_cast<size_t>(slot.slotIndex)] = nullptr;
    }
    owner.flags |= kUiRootCollectAndRebuild;
    slot.Reset();
  }
  flags |= kUiRootCollectAndRebuild;
}

void UiRenderData::Clear(JobHandle* job) {
  if (job != nullptr && job->group != nullptr) WaitForJob(job);
  for (UiElementSlot* slot : slots) {
    // A slot that now belongs to other data keeps its registration there.
    if (slot != nullptr && slot->renderData == this) {
      slot->renderData = nullptr;
      slot->itemIndex = -1;
      slot->slotIndex = -1;
    }
  }
  slots.size = 0;
  for (UiRenderItem& item : items) item.ReleaseMeshData();
  items.size = 0;
  vertexTotal = 0;
  indexTotal = 0;
}

void UiRenderData::Destroy(JobHandle* job) {
  // Clearing comes first, since it waits for the job and gives back the mesh references held in
  // the storage freed next. The arrays are then empty and tagged again, so the data can be filled
  // anew; the matrix, flags and job pointer are untouched.
  Clear(job);
  slots.FreeStorage();
  items.FreeStorage();
  ZeroFourWords(&slots);
  ZeroFourWords(&items);
  slots.tag = kMemoryTagUiArrays;
  items.tag = kMemoryTagUiArrays;
}

void SetNestedRootPlaceholder(UiRenderItem& item, UiRoot& childRoot) {
  item.isPlaceholder = 1;
  LayoutRectComponent* rect = childRoot.GetRectTransform();
  if (rect == nullptr) return;
  // The child's matrix is the world-to-local matrix of its top root, so the product takes the
  // child's rectangle straight into top-root space.
  MultiplyAffineMatrices(childRoot.GetRenderData().matrix, rect->GetLocalToWorldMatrix(), item.matrix);
  const FloatRect r = rect->GetRect();
  MinMaxBox local = EmptyMinMaxBox();
  local.Encapsulate({r.x, r.y, 0});
  local.Encapsulate({r.x + r.width, r.y, 0});
  local.Encapsulate({r.x, r.y + r.height, 0});
  local.Encapsulate({r.x + r.width, r.y + r.height, 0});
  // A rectangle at (-50, -20) of size 100 by 40 gives local bounds (-50, -20, 0) to (50, 20, 0).
  // The four corners are taken in one by one, so a negative width or height still yields ordered
  // extremes.
  item.localBounds = local;
  item.SetRectangles(TransformMinMaxAABB(local, item.matrix));
}
