// Renderer (class 25, abstract): the component every drawable component derives from. It owns what
// each drawable needs between the scene and the render pipeline: the drawing transform with cached
// bounds, the material list, the per-renderer shader values, the lighting inputs, shadow and motion
// settings, the draw-order sort key, and its registration in the scene's renderer set. Enabling,
// activation and loading never touch the set directly: they link the renderer into the pending list,
// which ProcessPendingSceneRegistrations applies (frame-hook slot 73, and before each camera's
// culling). Main thread only, but for the node fill (render_node_fill.h).
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/flex_string.h"
#include "objects/entities/component.h"
#include "objects/rendering/renderable.h"

class Material;
class RendererGroupLink;
class TransformComponent;

constexpr int32_t kRendererFrameHookSlot = 73;
// Event codes of the per-object callbacks.
constexpr int32_t kRendererEventBecameVisible = 0;
constexpr int32_t kRendererEventBecameInvisible = 1;
constexpr uint32_t kRendererFallbackObjectBits = 125;
constexpr int32_t kMaximumLightmapIndex = 65535;
// Meta flags of the stored lighting fields.
constexpr uint32_t kRendererLightmapFieldFlags = 0x800001;

// The intrusive link of the pending and deferred lists.
struct RendererListLink {
  RendererListLink* previous;
  RendererListLink* next;
  class Renderer* owner;
  bool IsLinked() const { return next != nullptr; }
};

// The sort key of a layer value and an order, both signed 16-bit: layer first, then order, each
// from -32768 upwards when compared unsigned.
constexpr uint32_t ComputeSortKey(int32_t layerValue, int32_t order) {
  return (static_cast<uint32_t>(static_cast<int16_t>(layerValue) + 32768) << 16) |
         static_cast<uint32_t>(static_cast<int16_t>(order) + 32768);
}

class Renderer : public Component, public Renderable {
 public:
  Renderer(uint32_t kind, MemoryTag memoryLabel, int32_t creationMode);
  ~Renderer() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // The after-load operation: UpdateSortKey.
  void CompleteSetup(int32_t mode) override { UpdateSortKey(mode); }
  void CheckConsistency() override;
  void CleanupBeforeDestroy() override;
  void Deactivate(int32_t mode) override;
  void OnComponentFlagsChanged(uint32_t combinedFlags) override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Class callbacks: message handlers, animation bindings, the fallback transform and its flags.
  static void RegisterClassCallbacks();
  static void CreateStaticBatchFallback();
  static void StaticCleanup();
  // Entry point for tests' checks: the transform renderers without an entity use; game has no reader.
  static TransformComponent* GetFallbackTransform();

  // Enable state and scene registration.
  virtual void SetEnabled(bool enabled);
  virtual bool GetEnabled() const { return enabled_ != 0; }
  void SetActiveState(bool activeEnabled);
  void SetInSceneList(bool inList);
  // Whether enabled, active-enabled, owned and the owner effectively active.
  bool IsWanted() const;
  // Pure: fills the local bounds of the transform block.
  virtual void UpdateLocalBounds() = 0;
  virtual void RegisterInSceneSet();
  virtual void UnregisterFromSceneSet();
  // The apply-scene-registration operation; subclasses call it from theirs.
  virtual void ApplyEnabledState();
  void DeactivateScene();
  void RemoveFromScene();
  void RefreshSceneEntry();
  void RefreshSceneEntryLod();
  void OnLayerChanged();
  void SetSceneIndex(int32_t index) { sceneIndex = index; }
  int32_t GetSceneIndex() const { return sceneIndex; }
  bool IsInPendingList() const { return pendingLink_.IsLinked(); }
  // The detail-level group that lists the renderer; only the group sets it.
  RendererGroupLink* GetDetailLevelGroup() const { return detailLevelGroup_; }
  void SetDetailLevelGroup(RendererGroupLink* group) { detailLevelGroup_ = group; }

  // Visibility.
  bool IsVisible() const { return (block.flags & kRenderableVisible) != 0; }
  void NotifyBecameVisible() override;
  void NotifyBecameInvisible() override;
  void NotifyKindCallbacks() override;

  // Transform and bounds.
  TransformComponent* GetTransform() const;
  Matrix44 GetWorldToLocalMatrix() const;
  Matrix44 GetLocalToWorldMatrix() const;
  void UpdateTransformAndBounds() override;
  void MarkBoundsDirty();
  void MarkTransformDirty();
  void OnTransformChanged() { MarkTransformDirty(); }
  void ClearStaticBatchInfo();
  void SetStaticBatchInfo(uint16_t firstSubmesh, uint16_t submeshCount) { block.staticBatch = {firstSubmesh, submeshCount}; }
  bool IsStaticallyBatched() const { return block.staticBatch.submeshCount != 0; }
  GlobalObjectId staticBatchRoot;

  // Materials and shader values.
  void SetMaterialCount(int32_t count);
  void SetSingleMaterial() { SetMaterialCount(1); }
  void SetMaterialAt(GlobalObjectId reference, int32_t index);
  GlobalObjectId GetMaterialReference(int32_t index) const { return materials_[static_cast<size_t>(index)]; }
  Material* GetMaterialInstance(int32_t index);
  ShaderValueSheet* MakePropertySheetUnique();
  void ReleasePropertyBlock();
  void SetPropertySheet(const ShaderValueSheet& sheet);
  int32_t GetMaterialCount() const override { return static_cast<int32_t>(materials_.size); }
  void GetMaterialAt(int32_t index, GlobalObjectId* out) const override;
  GlobalObjectId GetRendererId() const override { return GetObjectId(); }
  Object* GetProbeOwnerEntity() const override;
  int32_t GetLayer() const override;
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override;

  // Lighting inputs. Index 0 is the lightmap, 1 the second lightmap.
  void SetLightmapIndex(int32_t value, int32_t index);
  int32_t GetLightmapIndexValue(int32_t index) const { return GetLightmapIndex(index); }
  void SetLightmapScaleOffset(const Float4& vector, int32_t index);

  // The flags fields that scripts read and write.
  uint32_t GetShadowCastingMode() const { return GetFlagField(block.flags, kRenderableShadowCastingShift, 3); }
  void SetShadowCastingMode(uint32_t mode) { block.flags = WithFlagField(block.flags, kRenderableShadowCastingShift, 3, mode); }
  bool GetCastsShadows() const { return GetShadowCastingMode() != 0; }
  void SetCastsShadows(bool casts) { SetShadowCastingMode(casts ? 1 : 0); }
  bool GetReceivesShadows() const { return (block.flags & kRenderableReceivesShadows) != 0; }
  void SetReceivesShadows(bool receives) { block.flags = WithFlagField(block.flags, 8, 1, receives ? 1 : 0); }
  uint32_t GetMotionVectorMode() const { return GetFlagField(block.flags, kRenderableMotionVectorShift, 3); }
  void SetMotionVectorMode(uint32_t mode) { block.flags = WithFlagField(block.flags, kRenderableMotionVectorShift, 3, mode); }
  uint32_t GetReflectionProbeMode() const { return GetFlagField(block.flags, kRenderableReflectionProbeShift, 3); }
  void SetReflectionProbeMode(uint32_t mode) { block.flags = WithFlagField(block.flags, kRenderableReflectionProbeShift, 3, mode); }
  uint32_t GetLightProbeMode() const { return GetFlagField(block.flags, kRenderableLightProbeShift, 3); }
  void SetLightProbeMode(uint32_t mode) { block.flags = WithFlagField(block.flags, kRenderableLightProbeShift, 3, mode); }
  bool GetUsesLightProbes() const { return GetLightProbeMode() != 0; }
  void SetUsesLightProbes(bool uses) { SetLightProbeMode(uses ? 1 : 0); }

  // Sorting.
  void SetSortingLayerId(int32_t id);
  int32_t GetSortingLayerId() const { return sortingLayerId_; }
  void SetSortingOrder(int16_t order);
  int16_t GetSortingOrder() const { return sortingOrder_; }
  int16_t GetSortingLayerValue() const { return sortingLayerValue_; }
  void SetSortingLayerName(const char* name);
  FlexString GetSortingLayerName() const;
  uint32_t GetSortKey() const { return block.sortKey; }

  static TypeInfo typeInfo;

 protected:
  // The after-load operation with the object model's mode flags.
  void UpdateSortKey(int32_t modeFlags);
  // Writes the sort key from the layer value and the order.
  virtual void RecomputeSortKey();
  uint8_t GetActiveEnabledByte() const { return activeEnabled_; }

 private:
  friend void ProcessPendingSceneRegistrations(bool takeDeferred);
  template <class Archive>
  void TransferMaterials(Archive& archive, bool* stop);

  DynamicArray<GlobalObjectId> materials_;
  RendererGroupLink* detailLevelGroup_;  // the group that lists the renderer (null for none)
  RendererListLink pendingLink_;
  uint8_t enabled_;
  uint8_t activeEnabled_;
  int32_t sortingLayerId_;
  int16_t sortingOrder_;
  int16_t sortingLayerValue_;
};

// Applies the pending registrations: with takeDeferred the deferred list joins the end of the
// pending list first; renderers linked again during the walk wait in the deferred list.
void ProcessPendingSceneRegistrations(bool takeDeferred);
// Renderers in the pending and the deferred list.
int32_t GetPendingRendererCount();
int32_t GetDeferredRendererCount();
// The frame hook of slot 73 and its installation when the render pipeline starts.
void PrepareRenderingFrameHook();
void InstallRendererFrameHook();

// Value -1 stores none; a value above 65535 is reported and stores none. True when the stored value
// changed.
bool SetLightmapIndexChecked(uint16_t* pair, int32_t index, int32_t value);

// Sent to the owner entity when the renderer comes into a camera's view and when it leaves every
// view; a script receives them in methods of these names.
extern MessageDescriptor RendererBecameVisibleMessage;
extern MessageDescriptor RendererBecameInvisibleMessage;

// Supplies the class to the object model; call before the core classes register.
bool DefineRendererClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineRendererClass();
