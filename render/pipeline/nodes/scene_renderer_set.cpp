/*
 * Keeps scene drawables in three arrays that share one index, and turns each camera's culling
 * results into visibility notifications. Drawables enter through AddRenderer, receive visibility
 * bits in OnCullingResults, and have those bits aged once per frame by SceneVisibilityFrameHook.
 * While the rendering lock is held, removals are only marked and listed; ApplyPendingRemovals
 * carries them out later. Rebuild binds the leading entries to the culling kit's object numbers,
 * and ReleaseCullingData makes every entry dynamic again. Whatever moves an entry must move its
 * box and visibility byte too, and correct either the drawable's sceneIndex or the deferred
 * removal that names it.
 */
#include "render/pipeline/nodes/scene_renderer_set.h"

#include <algorithm>

#include "app/frame/frame_hooks.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/scenes/scene_registry.h"
#include "render/lighting/visibility/visibility_data.h"
#include "render/pipeline/culling/culling_module_interface.h"
#include "render/pipeline/nodes/renderer.h"

namespace {

SceneRendererSet* gSceneSet = nullptr;
// Whatever occupied the temporary-renderer slot before installation; null when there was nothing
// to chain.
FrameHook gChainedEndOfFrameHook = nullptr;

// Adapts the event list's plain function call to the method: Construct registers the set itself as
// the user pointer that arrives here.
void OnCullingResultsThunk(void* set, const VisibleIndexList* lists) {
  static_cast<SceneRendererSet*>(set)->OnCullingResults(lists);
}

void SceneVisibilityFrameHook() {
  // The hooks stay installed after DestroySceneRendererSet, so a frame can run without a set.
  if (gSceneSet == nullptr) return;
  gSceneSet->StorePreviousMatrices();
  gSceneSet->NotifyBecameInvisible();
}

void TemporaryRendererFrameHook() {
  if (gSceneSet != nullptr) gSceneSet->ClearTemporaryRenderers();
  // Runs even without a set, so that the earlier hook in this slot does not lose its call.
  if (gChainedEndOfFrameHook != nullptr) gChainedEndOfFrameHook();
}

// Makes room for one element without adding it, doubling the capacity when full: 0, 1, 2, 4, 8.
// Callers with parallel arrays reserve in all of them before the first PushBack, so a failure
// cannot leave one array longer than another.
template <class T>
bool ReserveOneMore(DynamicArray<T>& array) {
  if (array.size < array.Capacity()) return true;
  const size_t grown = array.Capacity() == 0 ? 1 : array.Capacity() * 2;
  return array.ReserveElements(grown);
}

}  // namespace

// ---- Temporary renderers ----------------------------------------------------------------------------

bool TemporaryRendererList::Add(Renderable* renderer, const AABB& box) {
  renderers.tag = bounds.tag = kMemoryTagSceneRendererSet;
  if (!ReserveOneMore(renderers) || !ReserveOneMore(bounds)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for a one-frame renderer");
    delete renderer;
    return false;
  }
  renderers.PushBack(renderer);
  bounds.PushBack(box);
  return true;
}

void TemporaryRendererList::Truncate(size_t index) {
  while (renderers.size > index) {
    Renderable* renderer = renderers[renderers.size - 1];
    // The list is shortened before the delete, so a destructor that looks at it no longer finds
    // the dying renderer.
    --renderers.size;
    delete renderer;
  }
  // Trims the boxes to match, and never lengthens the array when index lies beyond its end.
  if (bounds.size > index) bounds.size = index;
}

// ---- Life ---------------------------------------------------------------------------------------------

void SceneRendererSet::Construct() {
  // A second call must not subscribe the thunk twice or reset counters in use; AddEntry relies on
  // this when it constructs on demand.
  if (constructed_) return;
  for (auto* tag : {&pendingRemovals_.tag, &dirtyBounds_.tag}) *tag = kMemoryTagSceneRendererSet;
  entries_.tag = bounds_.tag = visibility_.tag = kMemoryTagSceneRendererSet;
  temporaryRenderers_.renderers.tag = temporaryRenderers_.bounds.tag = kMemoryTagSceneRendererSet;
  renderingLock_ = 0;
  rebuildRequested_ = 0;
  staticCount_ = 0;
  cullingHandle_ = nullptr;
  cullingData_ = nullptr;
  GetEngineEventList(kEventListCameraCulling)
      .Add(nullptr, ToCallbackFunction(&OnCullingResultsThunk), this);
  constructed_ = true;
}

// Also run by the destructor, where constructed_ makes a repeated call harmless. Drawables still
// registered are neither deleted nor told that their scene index has lost its meaning.
void SceneRendererSet::Destroy() {
  if (!constructed_) return;
  ClearTemporaryRenderers();
  // Needs the entries still in place: it walks them, and may write a new sceneIndex into drawables
  // that move, so those must still be alive.
  ReleaseCullingData();
  // Unsubscribing comes before the arrays are freed, so no culling result can be written into
  // released storage.
  GetEngineEventList(kEventListCameraCulling).Remove(&OnCullingResultsThunk);
  temporaryRenderers_.renderers.FreeStorage();
  temporaryRenderers_.bounds.FreeStorage();
  for (DynamicArray<int32_t>* array : {&pendingRemovals_, &dirtyBounds_}) {
    array->FreeStorage();
    array->size = array->capacity = 0;
  }
  entries_.FreeStorage();
  bounds_.FreeStorage();
  visibility_.FreeStorage();
  entries_.size = bounds_.size = visibility_.size = 0;
  entries_.capacity = bounds_.capacity = visibility_.capacity = 0;
  constructed_ = false;
}

// ---- Entries ------------------------------------------------------------------------------------------

int32_t SceneRendererSet::AddRenderer(Renderer& renderer) {
  // Joining may reallocate the arrays, which would pull them from under the culling jobs that read
  // them while the lock is held.
  if (renderingLock_ != 0) {
    const Entity* owner = renderer.GetOwner();
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(renderer.GetObjectId()),
                    "The renderer of '%s' cannot join the scene while it is being rendered",
                    owner != nullptr ? owner->GetName() : "a renderer without an entity");
    return -1;
  }
  AABB bounds;
  GetCachedBounds(renderer, bounds);
  // A renderer that just joined has no motion.
  renderer.StorePreviousWorldMatrix();
  // The index is returned but not written to the renderer's sceneIndex here; later moves do write
  // it.
  return AddEntry(&renderer, renderer.GetLayer(), bounds);
}

// Appends to all three arrays or to none. The lock is not checked here, only in AddRenderer, so
// direct callers must make sure that nobody is reading the arrays. The new index is the old size:
// with 5 entries the result is 5.
int32_t SceneRendererSet::AddEntry(Renderable* drawable, int32_t layer, const AABB& bounds) {
  if (!constructed_) Construct();
  if (!ReserveOneMore(entries_) || !ReserveOneMore(bounds_) || !ReserveOneMore(visibility_)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu scene renderers", entries_.size + 1);
    return -1;
  }
  const int32_t index = static_cast<int32_t>(entries_.size);
  entries_.PushBack(SceneRendererEntry{drawable, layer, -1, 0, 0, 0, 0});
  bounds_.PushBack(bounds);
  visibility_.PushBack(0);
  return index;
}

// Returns the drawable both when it is removed at once and when the removal is deferred; null
// means a bad index or no room to defer. After a deferral the entry still points to the drawable,
// so one that dies before ApplyPendingRemovals must be reported through ForgetDrawable.
Renderable* SceneRendererSet::RemoveRenderer(int32_t index) {
  if (!ValidIndex(index)) {
    ENGINE_ERROR("Scene renderer %d is not below the entry count %zu", index, entries_.size);
    return nullptr;
  }
  SceneRendererEntry& entry = entries_[static_cast<size_t>(index)];
  // Read before RemoveAt, which blanks this entry or overwrites it with the last one.
  Renderable* drawable = entry.drawable;
  if (renderingLock_ != 0) {
    // The flag keeps each index on the list once, however often removal is asked for.
    // RenumberPendingRemoval depends on that when it stops at the first match.
    if ((entry.flags & kSceneEntryRemovalPending) == 0) {
      if (!ReserveOneMore(pendingRemovals_)) {
        ENGINE_REPORT(kReportMemoryError, "Could not defer the removal of scene renderer %d", index);
        return nullptr;
      }
      pendingRemovals_.PushBack(index);
      entry.flags |= kSceneEntryRemovalPending;
    }
    return drawable;
  }
  RemoveAt(index);
  return drawable;
}

void SceneRendererSet::RenumberPendingRemoval(int32_t from, int32_t to) {
  for (size_t i = 0; i < pendingRemovals_.size; ++i) {
    if (pendingRemovals_[i] != from) continue;
    if (to >= 0) {
      pendingRemovals_[i] = to;
    } else {
      // Fills the gap with the last element, so the list's order is not kept. ApplyPendingRemovals
      // is unaffected, because the index it drops is itself the last element.
      pendingRemovals_[i] = pendingRemovals_[pendingRemovals_.size - 1];
      --pendingRemovals_.size;
    }
    return;
  }
}

// Copies an entry over another slot and leaves the source slot for the caller to drop.
void SceneRendererSet::MoveEntry(int32_t from, int32_t to) {
  SceneRendererEntry& entry = entries_[static_cast<size_t>(to)];
  entry = entries_[static_cast<size_t>(from)];
  bounds_[static_cast<size_t>(to)] = bounds_[static_cast<size_t>(from)];
  // The visibility history travels along; otherwise a drawable in plain view could be reported as
  // newly visible or newly hidden just because its index changed.
  visibility_[static_cast<size_t>(to)] = visibility_[static_cast<size_t>(from)];
  if ((entry.flags & kSceneEntryRemovalPending) != 0) {
    // Its renderer has left the set already; only the deferred removal follows it.
    RenumberPendingRemoval(from, to);
  } else if (entry.drawable != nullptr) {
    entry.drawable->sceneIndex = to;
  }
}

// Static slots are blanked, dynamic ones are filled from the end. With 5 entries of which 2 are
// static, removing 1 leaves an empty slot and 5 entries, while removing 3 moves entry 4 to 3 and
// leaves 4 entries.
void SceneRendererSet::RemoveAt(int32_t index) {
  SceneRendererEntry& entry = entries_[static_cast<size_t>(index)];
  // Removed at once although a removal was deferred: that one must not hit whatever comes here.
  if ((entry.flags & kSceneEntryRemovalPending) != 0) RenumberPendingRemoval(index, -1);
  // Static entries must keep their positions, because the culling kit addresses them by number.
  // The hole lasts until ReleaseCullingData.
  if (index < staticCount_) {
    visibility_[static_cast<size_t>(index)] = 0;
    // Dropping the queued bit makes UpdateDirtyBounds pass over the index that is still in its
    // list.
    entry.flags &= static_cast<uint8_t>(~(kSceneEntryBoundsQueued | kSceneEntryRemovalPending));
    entry.drawable = nullptr;
    return;
  }
  const int32_t last = static_cast<int32_t>(entries_.size) - 1;
  if (index != last) {
    // Swap with last. An entry without a drawable moves too: dropping the last element must never
    // leave the removed entry in place.
    MoveEntry(last, index);
    // Suppose entry 9 is last and queued, and entry 4 is removed: the list still says 9, which is
    // now out of range, so 4 is added for the entry's new place.
    if ((entries_[static_cast<size_t>(index)].flags & kSceneEntryBoundsQueued) != 0) {
      // Its old position is past the end now. The list reserved room when the entry was queued.
      if (ReserveOneMore(dirtyBounds_)) {
        dirtyBounds_.PushBack(index);
      } else {
        entries_[static_cast<size_t>(index)].flags &= static_cast<uint8_t>(~kSceneEntryBoundsQueued);
        ENGINE_REPORT(kReportMemoryError, "Could not queue the bounds of scene renderer %d", index);
      }
    }
  }
  --entries_.size;
  --bounds_.size;
  --visibility_.size;
}

// Does not look at the lock itself. Since it moves entries, call it only after the lock has been
// released and no job reads the arrays.
void SceneRendererSet::ApplyPendingRemovals() {
  if (pendingRemovals_.size == 0) return;
  // Highest first: swap-with-last never moves an entry still to be removed below a pending index.
  // Each removal takes its index off the list, so the largest is always at the end.
  std::sort(pendingRemovals_.begin(), pendingRemovals_.end());
  while (pendingRemovals_.size != 0) {
    // With 8 entries and removals of 2 and 7 pending, 7 is cut off the end first, then entry 6
    // moves into 2.
    const int32_t index = pendingRemovals_[pendingRemovals_.size - 1];
    if (ValidIndex(index) && (entries_[static_cast<size_t>(index)].flags & kSceneEntryRemovalPending) != 0) {
      RemoveAt(index);
    } else {
      // RemoveAt takes a flagged index off the list itself; an index that does not qualify has to
      // be popped here or the loop would not end.
      --pendingRemovals_.size;
    }
  }
  pendingRemovals_.FreeStorage();
  pendingRemovals_.size = pendingRemovals_.capacity = 0;
}

// Clears the pointer of a drawable whose removal is still deferred, so nothing follows it once the
// drawable is gone. Only pending entries are searched; the entry itself stays until
// ApplyPendingRemovals.
void SceneRendererSet::ForgetDrawable(Renderable& drawable) {
  for (int32_t index : pendingRemovals_) {
    if (!ValidIndex(index)) continue;
    SceneRendererEntry& entry = entries_[static_cast<size_t>(index)];
    if (entry.drawable == &drawable) entry.drawable = nullptr;
  }
}

void SceneRendererSet::QueueBoundsUpdate(int32_t index) {
  if (!ValidIndex(index)) return;
  SceneRendererEntry& entry = entries_[static_cast<size_t>(index)];
  if ((entry.flags & kSceneEntryBoundsQueued) != 0) return;
  // On failure the flag stays clear, so a later call for the same entry can try again.
  if (!ReserveOneMore(dirtyBounds_)) {
    ENGINE_REPORT(kReportMemoryError, "Could not queue the bounds of scene renderer %d", index);
    return;
  }
  dirtyBounds_.PushBack(index);
  entry.flags |= kSceneEntryBoundsQueued;
}

void SceneRendererSet::UpdateDirtyBounds() {
  for (int32_t index : dirtyBounds_) {
    if (!ValidIndex(index)) continue;
    SceneRendererEntry& entry = entries_[static_cast<size_t>(index)];
    // An index can be stale or listed twice after entries have moved. The flag decides: the first
    // visit clears it, further ones do nothing, and a new entry that took over an old index starts
    // without it.
    if ((entry.flags & kSceneEntryBoundsQueued) == 0) continue;
    entry.flags &= static_cast<uint8_t>(~kSceneEntryBoundsQueued);
    // A drawable awaiting removal has already left the set, so its box is no longer asked for.
    if (entry.drawable != nullptr && (entry.flags & kSceneEntryRemovalPending) == 0) {
      GetCachedBounds(*entry.drawable, bounds_[static_cast<size_t>(index)]);
    }
  }
  dirtyBounds_.size = 0;
}

// Leaves a queued update standing, so UpdateDirtyBounds may still replace this box with the
// drawable's cached one.
void SceneRendererSet::SetEntryBounds(int32_t index, const AABB& bounds) {
  if (ValidIndex(index)) bounds_[static_cast<size_t>(index)] = bounds;
}

void SceneRendererSet::SetEntryFlags(int32_t index, bool flagBit0) {
  if (!ValidIndex(index)) return;
  uint8_t& flags = entries_[static_cast<size_t>(index)].flags;
  // Also cancels a queued bounds update, which SetEntryFlagBit0 does not. The removal-pending bit
  // survives in both, as clearing it would make ApplyPendingRemovals discard the removal.
  flags = static_cast<uint8_t>((flags & ~(kSceneEntryBoundsQueued | kSceneEntryOwnerFlag)) |
                               (flagBit0 ? kSceneEntryOwnerFlag : 0));
}

void SceneRendererSet::SetEntryFlagBit0(int32_t index, bool flagBit0) {
  if (!ValidIndex(index)) return;
  uint8_t& flags = entries_[static_cast<size_t>(index)].flags;
  flags = static_cast<uint8_t>((flags & ~kSceneEntryOwnerFlag) | (flagBit0 ? kSceneEntryOwnerFlag : 0));
}

void SceneRendererSet::SetEntryLayer(int32_t index, int32_t layer) {
  if (ValidIndex(index)) entries_[static_cast<size_t>(index)].layer = layer;
}

void SceneRendererSet::SetEntryDetailLevel(int32_t index, uint16_t first, uint16_t second, uint32_t mask) {
  if (!ValidIndex(index)) return;
  SceneRendererEntry& entry = entries_[static_cast<size_t>(index)];
  entry.detailManagerId = first;
  entry.detailGroupIndex = second;
  entry.detailLevelMask = mask;
}

// ---- Visibility ---------------------------------------------------------------------------------------

void SceneRendererSet::NotifyBecameInvisible() {
  for (size_t i = 0; i < visibility_.size; ++i) {
    uint8_t& byte = visibility_[i];
    const SceneRendererEntry& entry = entries_[i];
    // Equality means seen in the previous frame and by no camera since: a byte of 2 notifies,
    // whereas 3 was seen again and stays quiet.
    if (byte == kSceneVisibleBefore && entry.drawable != nullptr && (entry.flags & kSceneEntryRemovalPending) == 0) {
      entry.drawable->NotifyBecameInvisible();
    }
    // Ages the byte by one frame: this frame's bit becomes the earlier one and the sent bit is
    // dropped. So 5 or 3 becomes 2, and an unseen 2 becomes 0.
    byte = static_cast<uint8_t>((byte & kSceneVisibleNow) << 1);
  }
}

// Runs once per camera and merges the results with OR, so an entry seen by several cameras is
// marked just once. Only the first two lists are read.
void SceneRendererSet::OnCullingResults(const VisibleIndexList* lists) {
  const VisibleIndexList& staticList = lists[0];
  const VisibleIndexList& dynamicList = lists[1];
  const size_t count = visibility_.size;
  for (uint32_t i = 0; i < staticList.count; ++i) {
    if (staticList.indices[i] < count) visibility_[staticList.indices[i]] |= kSceneVisibleNow;
  }
  for (uint32_t i = 0; i < dynamicList.count; ++i) {
    // Dynamic results count from the first dynamic entry: with 100 static entries, dynamic index 5
    // means entry 105.
    const size_t index = static_cast<size_t>(dynamicList.indices[i]) + static_cast<size_t>(staticCount_);
    if (index < count) visibility_[index] |= kSceneVisibleNow;
  }
  // Callbacks of the notifications may neither add nor move entries meanwhile.
  SetRenderingLock(true);
  for (size_t i = 0; i < visibility_.size; ++i) {
    // Exactly 1 means visible now, not in the previous frame, and not yet announced. Sending makes
    // it 5, so a second camera in the same frame does not announce it again; a drawable also seen
    // last frame has 3.
    if (visibility_[i] != kSceneVisibleNow) continue;
    const SceneRendererEntry& entry = entries_[i];
    if (entry.drawable == nullptr || (entry.flags & kSceneEntryRemovalPending) != 0) continue;
    visibility_[i] |= kSceneBecameVisibleSent;
    entry.drawable->NotifyBecameVisible();
  }
  // Unlocking does not carry out removals that the callbacks asked for; they wait for
  // ApplyPendingRemovals.
  SetRenderingLock(false);
}

void SceneRendererSet::StorePreviousMatrices() {
  for (const SceneRendererEntry& entry : entries_) {
    if (entry.drawable != nullptr && (entry.flags & kSceneEntryRemovalPending) == 0) {
      entry.drawable->StorePreviousWorldMatrix();
    }
  }
}

// ---- The static part ----------------------------------------------------------------------------------

void SceneRendererSet::ReleaseCullingData() {
  cullingHandle_ = nullptr;
  // The portal bits are the set's own once made (the kit allocates them under its tag).
  if (cullingData_ != nullptr) {
    FreeTagged(cullingData_, kMemoryTagCullingData);
    cullingData_ = nullptr;
  }
  // Must be zero before the loop below: RemoveAt would otherwise only blank a static slot again,
  // and the loop would never get past it.
  staticCount_ = 0;
  for (SceneRendererEntry& entry : entries_) entry.staticIndex = -1;
  // Every remaining entry is dynamic now and must have a drawable: placeholders go.
  for (int32_t i = 0; static_cast<size_t>(i) < entries_.size;) {
    if (entries_[static_cast<size_t>(i)].drawable == nullptr) {
      // The index stays put after a removal, because the former last entry now sits here and may
      // be a placeholder too.
      RemoveAt(i);
    } else {
      ++i;
    }
  }
}

void SceneRendererSet::RebuildIfNeeded() {
  if (rebuildRequested_ == 0) return;
  // Cleared before the work, so a request raised during Rebuild survives for the next call.
  rebuildRequested_ = 0;
  Rebuild();
}

// Exchanges two whole entries and corrects what refers to them. The queue of dirty bounds is not
// renumbered, which is why Rebuild empties it first.
void SceneRendererSet::SwapEntries(int32_t a, int32_t b) {
  const size_t i = static_cast<size_t>(a);
  const size_t j = static_cast<size_t>(b);
  std::swap(entries_[i], entries_[j]);
  std::swap(bounds_[i], bounds_[j]);
  std::swap(visibility_[i], visibility_[j]);
  for (const int32_t index : {a, b}) {
    SceneRendererEntry& entry = entries_[static_cast<size_t>(index)];
    if ((entry.flags & kSceneEntryRemovalPending) != 0) {
      // Also holds when both are pending. Swapping 3 and 7 with the list {3, 7} gives {3, 3} after
      // the first pass and {7, 3} after the second, so both indices remain listed.
      RenumberPendingRemoval(index == a ? b : a, index);
    } else if (entry.drawable != nullptr) {
      entry.drawable->sceneIndex = index;
    }
  }
}

namespace {

constexpr MemoryTag kMemoryTagVisibilityScratch = 1;

// Null for a missing object or one of another type, so callers need a single check.
SceneVisibilitySettings* AsVisibilitySettings(Object* object) {
  return object != nullptr && IsA(object, &SceneVisibilitySettings::typeInfo) ? static_cast<SceneVisibilitySettings*>(object)
                                                                              : nullptr;
}

}  // namespace

// Starts by making everything dynamic, so each early return leaves a usable set without a static
// part. Then it collects renderer ids per asset slot, gives every kit object an entry, and sorts
// those entries to the front.
void SceneRendererSet::Rebuild() {
  // Must precede the swaps below, which would leave queued indices pointing at the wrong entries.
  UpdateDirtyBounds();
  ReleaseCullingData();
  CullingModuleInterface* kit = GetCullingModuleInterface();
  SceneVisibilitySettings* settings = AsVisibilitySettings(GetGlobalSlot(kSlotSceneVisibilitySettings));
  if (kit == nullptr || settings == nullptr) return;
  GlobalObjectId assetId = settings->asset;
  Object* assetObject = assetId != 0 ? ResolveObjectReference(&assetId) : nullptr;
  if (assetObject == nullptr || !IsA(assetObject, &VisibilityDataAsset::typeInfo)) return;
  const VisibilityDataAsset& asset = *static_cast<VisibilityDataAsset*>(assetObject);
  const void* block = asset.GetDataBlock();
  if (block == nullptr) return;

  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagVisibilityScratch;
  if (!ResizeArrayElements(ids, static_cast<size_t>(asset.GetTotalRendererCount()), kMemoryTagVisibilityScratch)) {
    ENGINE_REPORT(kReportMemoryError, "No memory to bind %d visibility renderers", asset.GetTotalRendererCount());
    return;
  }
  if (SceneRegistry* scenes = GetSceneRegistry()) {
    DynamicArray<SceneRecord*> loaded;
    loaded.tag = kMemoryTagVisibilityScratch;
    scenes->CollectLoadedScenes(loaded);
    for (SceneRecord* scene : loaded) {
      GlobalObjectId managerId = scene->GetPerSceneManagerId(kSlotSceneVisibilitySettings - kFirstPerSceneSlot);
      SceneVisibilitySettings* own = AsVisibilitySettings(managerId != 0 ? FindRegisteredObjectById(managerId) : nullptr);
      // Only scenes baked into the same asset contribute; ids from another asset would refer to
      // different slots.
      if (own != nullptr && own->asset == settings->asset) CopySceneVisibilityRenderers(*own, asset, ids);
    }
    loaded.FreeStorage();
  }
  const int32_t objects = kit->GetStaticObjectCount(block);
  for (int32_t j = 0; j < objects; ++j) {
    const int32_t slot = kit->GetStaticObjectUserIndex(block, j);
    // The kit's object number leads to a slot, the slot to an id, and the id to a loaded object. A
    // slot out of range or an id of 0 counts as no renderer.
    Object* object = slot >= 0 && static_cast<size_t>(slot) < ids.size && ids[static_cast<size_t>(slot)] != 0
                         ? FindRegisteredObjectById(ids[static_cast<size_t>(slot)])
                         : nullptr;
    if (object != nullptr && IsA(object, &Renderer::typeInfo)) {
      const int32_t index = static_cast<Renderer*>(object)->GetSceneIndex();
      // The index alone is no proof of membership; the entry must point back to this very
      // renderer.
      if (ValidIndex(index) && entries_[static_cast<size_t>(index)].drawable == static_cast<Renderer*>(object)) {
        entries_[static_cast<size_t>(index)].staticIndex = j;
        continue;
      }
    }
    // The empty entry keeps object number j occupied so that later numbers do not shift. Adding
    // may reallocate the arrays, hence entries are looked up by index each time instead of held by
    // reference.
    const int32_t placeholder = AddEntry(nullptr, 0, AABB{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}});
    if (placeholder < 0) {
      ids.FreeStorage();
      // Takes out the placeholders added so far and resets the static numbers already handed out.
      ReleaseCullingData();
      return;
    }
    entries_[static_cast<size_t>(placeholder)].staticIndex = j;
  }
  // Cycle placement: entry j ends up holding kit object j.
  for (int32_t i = 0; static_cast<size_t>(i) < entries_.size; ++i) {
    // Each swap puts one entry into its final place and brings another here to be examined. Static
    // numbers {1, 2, 0} become {2, 1, 0}, then {0, 1, 2}. Dynamic entries, marked -1, are pushed
    // back as static ones claim the front.
    for (int32_t p = entries_[static_cast<size_t>(i)].staticIndex; p != -1 && p != i;
         p = entries_[static_cast<size_t>(i)].staticIndex) {
      SwapEntries(i, p);
    }
  }
  ids.FreeStorage();
  cullingHandle_ = block;
  // Set only after the placement, when the first entries really match the kit's objects.
  staticCount_ = objects;
  cullingData_ = kit->CreatePortalStates(block);
}

// The state lives in cullingData_, which ReleaseCullingData frees; a rebuild has the kit make new
// states and carries none over.
void SceneRendererSet::SetPortalOpen(int32_t portal, bool open) {
  if (CullingModuleInterface* kit = GetCullingModuleInterface()) kit->SetPortalOpen(cullingHandle_, cullingData_, portal, open ? 1 : 0);
}

// ---- The process-wide set -----------------------------------------------------------------------------

SceneRendererSet& CreateSceneRendererSet() {
  if (gSceneSet == nullptr) {
    gSceneSet = new SceneRendererSet();
    gSceneSet->Construct();
    SetSceneRendererSet(gSceneSet);
  }
  return *gSceneSet;
}

SceneRendererSet* GetSceneRendererSetInstance() { return gSceneSet; }

void DestroySceneRendererSet() {
  if (gSceneSet == nullptr) return;
  // The renderers lose their access to the set first, so none can reach it while it is being
  // destroyed.
  SetSceneRendererSet(nullptr);
  delete gSceneSet;
  gSceneSet = nullptr;
}

void InstallSceneRendererSetFrameHooks() {
  SetFrameHook(kSceneVisibilityFrameHookSlot, &SceneVisibilityFrameHook);
  FrameHook previous = GetFrameHook(kTemporaryRendererFrameHookSlot);
  // On a repeated installation the slot already holds this hook; chaining it to itself would
  // recurse without end. The visibility slot above is simply overwritten, with no chaining.
  if (previous != &TemporaryRendererFrameHook) gChainedEndOfFrameHook = previous;
  SetFrameHook(kTemporaryRendererFrameHookSlot, &TemporaryRendererFrameHook);
}
