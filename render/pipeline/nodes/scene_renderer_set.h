// SceneRendererSet: the one table of every drawable that cameras cull. Entries, their world boxes
// and a visibility byte each live in parallel arrays, so that culling jobs scan them without
// touching the drawables; every registered drawable's scene index equals its entry index. The
// first entries (the static part) follow the culling kit's object numbers; the rest are dynamic.
// The set also owns the one-frame renderers, defers removals asked for while the scene renders, and
// turns per-frame visibility into became-visible and became-invisible notifications.
//
// Main thread only; culling jobs read the arrays while the rendering lock is held. The lock is a
// counter, not a mutex: it defers removals and refuses additions.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "render/pipeline/culling/culling_records.h"
#include "render/pipeline/nodes/render_node_services.h"

constexpr MemoryTag kMemoryTagSceneRendererSet = 68;
// Visibility byte bits.
constexpr uint8_t kSceneVisibleNow = 1u << 0;
constexpr uint8_t kSceneVisibleBefore = 1u << 1;
constexpr uint8_t kSceneBecameVisibleSent = 1u << 2;
// The frame slots of the set's hooks.
constexpr int32_t kSceneVisibilityFrameHookSlot = 19;
constexpr int32_t kTemporaryRendererFrameHookSlot = 86;

// Renderers that live for one frame, owned here with their bounds.
struct TemporaryRendererList {
  DynamicArray<Renderable*> renderers;
  DynamicArray<AABB> bounds;

  // Takes ownership; false (the renderer destroyed, reported) when there is no room.
  bool Add(Renderable* renderer, const AABB& box);
  // Destroys the entries from index on.
  void Truncate(size_t index);
};

class SceneRendererSet : public SceneRendererSetInterface {
 public:
  SceneRendererSet() = default;
  SceneRendererSet(const SceneRendererSet&) = delete;
  SceneRendererSet& operator=(const SceneRendererSet&) = delete;
  ~SceneRendererSet() override { Destroy(); }

  // Empties the arrays, clears the counters and subscribes OnCullingResults to the camera culling
  // event list (kEventListCameraCulling), which the camera code fires with the five visible lists.
  void Construct();
  // Clears the temporary renderers, releases the culling data, unsubscribes and frees the arrays.
  void Destroy();

  // The renderer-facing operations.
  int32_t AddRenderer(Renderer& renderer) override;
  Renderable* RemoveRenderer(int32_t index) override;
  void QueueBoundsUpdate(int32_t index) override;
  void SetEntryBounds(int32_t index, const AABB& bounds) override;
  void SetEntryFlags(int32_t index, bool flagBit0) override;
  void SetEntryFlagBit0(int32_t index, bool flagBit0) override;
  void SetEntryLayer(int32_t index, int32_t layer) override;
  void SetEntryDetailLevel(int32_t index, uint16_t first, uint16_t second, uint32_t mask) override;
  void ForgetDrawable(Renderable& drawable) override;

  // Appends {drawable, layer, -1, 0, 0, 0, flags 0} with the bounds and visibility 0; -1 when the
  // arrays cannot grow (reported, nothing added).
  int32_t AddEntry(Renderable* drawable, int32_t layer, const AABB& bounds);
  void UpdateDirtyBounds();
  void ApplyPendingRemovals();
  void SetRenderingLock(bool locked) { renderingLock_ += locked ? 1 : -1; }
  bool IsLocked() const { return renderingLock_ != 0; }

  void ClearTemporaryRenderers() { temporaryRenderers_.Truncate(0); }
  TemporaryRendererList& GetTemporaryRenderers() { return temporaryRenderers_; }

  // Per frame: became-invisible at frame start, culling results after each camera's culling, the
  // previous matrices at frame start.
  void NotifyBecameInvisible();
  void OnCullingResults(const VisibleIndexList* lists);
  void StorePreviousMatrices();

  // Culling inputs.
  int32_t GetStaticCount() const { return staticCount_; }
  int32_t GetDynamicCount() const { return GetEntryCount() - staticCount_; }
  int32_t GetEntryCount() const { return static_cast<int32_t>(entries_.size); }
  const SceneRendererEntry* GetEntries() const { return entries_.data; }
  const SceneRendererEntry* GetDynamicEntries() const { return entries_.data + staticCount_; }
  const AABB* GetBounds() const { return bounds_.data; }
  const AABB* GetDynamicBounds() const { return bounds_.data + staticCount_; }
  const uint8_t* GetVisibility() const { return visibility_.data; }
  // The static list (0) and the dynamic list (1) as culling reads them.
  RendererList GetStaticList() const { return {bounds_.data, entries_.data, static_cast<uint32_t>(staticCount_)}; }
  RendererList GetDynamicList() const {
    return {GetDynamicBounds(), GetDynamicEntries(), static_cast<uint32_t>(GetDynamicCount())};
  }

  // The static part.
  void ReleaseCullingData();
  void InvalidateCullingData() {
    ReleaseCullingData();
    rebuildRequested_ = 1;
  }
  void RebuildIfNeeded();
  // The static part from the visibility data of the active scene's settings (global slot 24): each
  // kit object j gets entry j, from the renderers the loaded scenes list at their records' offsets,
  // or a placeholder where no loaded renderer fills the slot.
  void Rebuild();
  // The visibility data changed (its settings activated or destroyed): drop the binding, rebuild.
  void InvalidateVisibilityData() override { InvalidateCullingData(); }
  // A portal's open state as queries read it: the kit changes its bit in the set's portal states.
  void SetPortalOpen(int32_t portal, bool open) override;
  // The kit's data block of the static part and its portal state bits (null: every portal open).
  const void* GetCullingHandle() const { return cullingHandle_; }
  const void* GetPortalStateBits() const { return cullingData_; }

 private:
  bool ValidIndex(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < entries_.size; }
  void RemoveAt(int32_t index);
  void MoveEntry(int32_t from, int32_t to);
  // A deferred removal of from now names to; to -1 drops it.
  void RenumberPendingRemoval(int32_t from, int32_t to);

  TemporaryRendererList temporaryRenderers_;
  DynamicArray<int32_t> pendingRemovals_;
  DynamicArray<SceneRendererEntry> entries_;
  DynamicArray<AABB> bounds_;
  DynamicArray<uint8_t> visibility_;
  DynamicArray<int32_t> dirtyBounds_;
  void SwapEntries(int32_t a, int32_t b);

  void* cullingData_ = nullptr;  // the portal state bits the kit made for the block (tag 60)
  const void* cullingHandle_ = nullptr;  // the culling kit's data block of the static part
  int32_t renderingLock_ = 0;
  uint8_t rebuildRequested_ = 0;
  int32_t staticCount_ = 0;
  bool constructed_ = false;
};

// The process-wide set: created on first use and installed as the renderers' set.
SceneRendererSet& CreateSceneRendererSet();
// Null before CreateSceneRendererSet and after DestroySceneRendererSet.
SceneRendererSet* GetSceneRendererSetInstance();
void DestroySceneRendererSet();
// Sets frame slots 19 (the previous matrices, then the became-invisible notifications) and 86 (the
// one-frame renderers are destroyed, then whatever the slot held before runs).
void InstallSceneRendererSetFrameHooks();
