/*
 * Keeps the UI roots in drawing order and, per root, a set of geometry renderers waiting to write
 * their changes into render items. Roots enter and leave through AddRoot and RemoveRoot; renderers
 * are noted by AddDirtyElement and flushed by ProcessDirtyElements. The sets are ordered by root
 * address and their elements by element address, so each lookup is a binary search and each
 * insertion must go to the position that search returned. One instance lives behind gUiManager:
 * CreateUiManager makes it and then installs the frame entries, and DestroyUiManager takes those
 * entries out before it deletes the instance.
 */
#include "ui/tree/ui_manager.h"

#include <algorithm>
#include <functional>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "ui/tree/ui_geometry_renderer.h"
#include "ui/tree/ui_root.h"

namespace {

UiManager* gUiManager = nullptr;

// std::less gives a total order even for pointers into unrelated allocations, which a plain < does
// not promise. The result is the first position whose element is not below value, so callers must
// still compare the element found there.
template <typename T>
size_t LowerBound(const DynamicArray<T*>& array, const T* value) {
  return static_cast<size_t>(std::lower_bound(array.begin(), array.end(), value, std::less<const T*>()) -
                             array.begin());
}

// Shifts the tail down instead of swapping in the last entry, because the root list relies on its
// drawing order and the dirty sets on their address order. Erasing position 1 of [a, b, c] gives
// [a, c]. The position must be below size, and any storage the erased entry owns must be freed
// beforehand, as ForgetRoot does.
template <typename T>
void EraseAt(DynamicArray<T>& array, size_t position) {
  for (size_t i = position + 1; i < array.size; ++i) array[i - 1] = array[i];
  --array.size;
}

// Descends through child lists. Nested roots that override sorting are not in those lists; they
// are reached through the manager's own list.
void MarkHierarchyDirty(UiRoot* root) {
  root->GetRenderData().flags |= kUiRootCollectHierarchy;
  for (UiRoot* child : root->GetChildRoots()) MarkHierarchyDirty(child);
}

}  // namespace

UiManager::UiManager() {
  ZeroFourWords(&roots_);
  ZeroFourWords(&dirtySets_);
  roots_.tag = kMemoryTagUiManager;
  dirtySets_.tag = kMemoryTagUiManager;
}

UiManager::~UiManager() {
  for (DirtySet& set : dirtySets_) set.elements.FreeStorage();
  dirtySets_.FreeStorage();
  roots_.FreeStorage();
}

bool UiManager::AddRoot(UiRoot* root) {
  // IndexOfRoot answers the list size for an unlisted root, so a smaller index means the root is
  // already there. A null root also counts as success.
  if (root == nullptr || IndexOfRoot(root) < static_cast<int32_t>(roots_.size)) return true;
  size_t position = roots_.size;
  if (root->GetRenderMode() == kUiRenderModeScreenOverlay) {
    const int32_t order = root->GetSortingOrder();
    for (size_t i = 0; i < roots_.size; ++i) {
      // The strict comparison puts a new root behind those of equal order: with orders 0, 5, 5, 10
      // listed, a new 5 goes to position 3, before the 10.
      if (roots_[i]->GetSortingOrder() > order) {
        position = i;
        break;
      }
    }
  }
  if (roots_.Insert(position, root) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No room to list a UI root (%zu listed)", roots_.size);
    return false;
  }
  return true;
}

void UiManager::RemoveRoot(UiRoot* root) {
  const int32_t index = IndexOfRoot(root);
  if (index < static_cast<int32_t>(roots_.size)) EraseAt(roots_, static_cast<size_t>(index));
  // Runs for an unlisted root as well, so no dirty set stays keyed by the address of a root that
  // is going away.
  ForgetRoot(root);
}

void UiManager::SortRoots() { std::sort(roots_.begin(), roots_.end(), &UiManager::CompareRoots); }

// Must stay a strict ordering, because std::sort calls it. Modes are the effective ones, so a
// camera root without a usable camera sorts among the overlays. Of two camera roots at distances
// 100 and 50, the one at 100 comes first. The final object id test makes the order of ties
// repeatable, since std::sort does not keep equal entries in place.
bool UiManager::CompareRoots(const UiRoot* a, const UiRoot* b) {
  const int32_t modeA = a->GetRenderMode();
  const int32_t modeB = b->GetRenderMode();
  if (modeA != modeB) return modeA < modeB;
  if (modeA == kUiRenderModeScreenOverlay) {
    const int32_t orderA = a->GetSortingOrder();
    const int32_t orderB = b->GetSortingOrder();
    if (orderA != orderB) return orderA < orderB;
  } else if (modeA == kUiRenderModeCamera) {
    const float distanceA = a->GetPlaneDistance();
    const float distanceB = b->GetPlaneDistance();
    if (distanceA != distanceB) return distanceA > distanceB;
  }
  return a->GetObjectId() < b->GetObjectId();
}

void UiManager::MarkAllHierarchiesDirty() {
  for (UiRoot* root : roots_) MarkHierarchyDirty(root);
}

size_t UiManager::FindSet(const UiRoot* root) const {
  size_t low = 0, high = dirtySets_.size;
  // With roots at addresses 10, 20 and 30, a search for 20 ends at 1 and a search for 25 ends at
  // 2, where its set would be inserted. Callers therefore test for the end first and then compare
  // the root found.
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (std::less<const UiRoot*>()(dirtySets_[middle].root, root)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

bool UiManager::AddDirtyElement(UiRoot* root, UiGeometryRenderer* element) {
  if (root == nullptr || element == nullptr) return false;
  Entity* owner = element->GetOwner();
  if (owner == nullptr || !owner->IsEffectivelyActive()) return false;
  size_t at = FindSet(root);
  if (at == dirtySets_.size || dirtySets_[at].root != root) {
    // The set is created on the first change of a root. It stays in place, possibly empty, until
    // ForgetRoot.
    DirtySet fresh{root, {}};
    fresh.elements.tag = kMemoryTagUiManager;
    if (dirtySets_.Insert(at, fresh) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No room for the changed elements of a UI root");
      return false;
    }
  }
  DynamicArray<UiGeometryRenderer*>& elements = dirtySets_[at].elements;
  const size_t position = LowerBound(elements, element);
  // Noting an element twice succeeds without a second entry, so UpdateItems runs once per element
  // and pass.
  if (position < elements.size && elements[position] == element) return true;
  if (elements.Insert(position, element) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No room to note a changed UI element (%zu noted)", elements.size);
    return false;
  }
  return true;
}

void UiManager::RemoveDirtyElement(UiRoot* root, UiGeometryRenderer* element) {
  const size_t at = FindSet(root);
  if (at == dirtySets_.size || dirtySets_[at].root != root) return;
  DynamicArray<UiGeometryRenderer*>& elements = dirtySets_[at].elements;
  const size_t position = LowerBound(elements, element);
  if (position < elements.size && elements[position] == element) EraseAt(elements, position);
}

void UiManager::ForgetRoot(UiRoot* root) {
  const size_t at = FindSet(root);
  if (at == dirtySets_.size || dirtySets_[at].root != root) return;
  dirtySets_[at].elements.FreeStorage();
  EraseAt(dirtySets_, at);
}

void UiManager::ProcessDirtyElements(UiRoot* root) {
  const size_t at = FindSet(root);
  if (at == dirtySets_.size || dirtySets_[at].root != root) return;
  // Taken out first: an element that marks itself again while updating waits for the next pass.
  DynamicArray<UiGeometryRenderer*> elements = dirtySets_[at].elements;
  // The local array now holds the storage alone and frees it below. The position found above is
  // not used once UpdateItems runs, because an update that adds or drops a set would shift the
  // entries.
  ZeroFourWords(&dirtySets_[at].elements);
  dirtySets_[at].elements.tag = kMemoryTagUiManager;
  for (UiGeometryRenderer* element : elements) element->UpdateItems();
  elements.FreeStorage();
}

int32_t UiManager::IndexOfRoot(const UiRoot* root) const {
  for (size_t i = 0; i < roots_.size; ++i) {
    if (roots_[i] == root) return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(roots_.size);
}

bool UiManager::IsDirty(const UiRoot* root, const UiGeometryRenderer* element) const {
  const size_t at = FindSet(root);
  if (at == dirtySets_.size || dirtySets_[at].root != root) return false;
  const DynamicArray<UiGeometryRenderer*>& elements = dirtySets_[at].elements;
  const size_t position = LowerBound(elements, element);
  return position < elements.size && elements[position] == element;
}

size_t UiManager::GetDirtyCount(const UiRoot* root) const {
  const size_t at = FindSet(root);
  if (at == dirtySets_.size || dirtySets_[at].root != root) return 0;
  return dirtySets_[at].elements.size;
}

UiManager* GetUiManager() { return gUiManager; }

bool CreateUiManager() {
  // A second call leaves the existing manager alone and does not install the frame entries again.
  if (gUiManager != nullptr) return true;
  gUiManager = NewTagged<UiManager>(kMemoryTagUiManager);
  if (gUiManager == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No room for the UI manager");
    return false;
  }
  InstallUiFrameEntries();
  return true;
}

void DestroyUiManager() {
  // The entries go first, so no frame hook is left installed for a manager that is being deleted.
  if (gUiManager != nullptr) RemoveUiFrameEntries();
  DeleteTagged(gUiManager, kMemoryTagUiManager);
  gUiManager = nullptr;
}
