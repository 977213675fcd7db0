// UiGeometryRenderer (class 222): the component through which a UI element hands its geometry to
// the nearest UI root: a mesh, up to eight materials per pass, a main and a secondary texture, a
// colour, an optional clip rectangle, a cull switch and an optional second pass drawn after the
// element's children. It records what changed in a 16-bit word and, when its root processes the
// changed elements, writes exactly those parts into its render items. Nothing of its own is
// stored; its content is set at run time. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/min_max_box.h"
#include "foundation/math/small_value_types.h"
#include "objects/entities/component.h"
#include "objects/transforms/transform_change_tracking.h"
#include "ui/tree/ui_render_data.h"

class Mesh;
class Texture;
class UiRoot;

// UiElementDirtyFlags: the item fields each bit refreshes.
constexpr uint16_t kUiDirtyRootBounds = 0x1;  // root bounds, rectangles and flatness
constexpr uint16_t kUiDirtyMatrix = 0x2;
constexpr uint16_t kUiDirtyLocalBounds = 0x4;
constexpr uint16_t kUiDirtyMaterials = 0x8;  // materials, draw count, textures, parameters, alpha flag
constexpr uint16_t kUiDirtyClip = 0x10;
constexpr uint16_t kUiDirtyMesh = 0x20;  // mesh data, submesh copies and draw count
constexpr uint16_t kUiDirtyColor = 0x40;
constexpr uint16_t kUiDirtyGroupAlpha = 0x80;
constexpr uint16_t kUiDirtyItemIndex = 0x100;
constexpr uint16_t kUiDirtyCull = 0x200;
constexpr uint16_t kUiDirtyEvenWhenInactive = 0x400;
// Without it, bits 0x1, 0x2 and 0x10 update the items without marking the root's batches dirty.
constexpr uint16_t kUiDirtyNeedsRebuild = 0x800;

// The marks of the setters.
constexpr uint16_t kUiMarkColor = 0x840;
constexpr uint16_t kUiMarkMesh = 0x825;
constexpr uint16_t kUiMarkMaterials = 0x808;
constexpr uint16_t kUiMarkCull = 0xa00;
constexpr uint16_t kUiMarkClip = 0x810;
constexpr uint16_t kUiMarkCleared = 0xc6d;
constexpr uint16_t kUiMarkRegistered = 0xbff;
constexpr uint16_t kUiMarkMoved = 0x813;
constexpr uint16_t kUiMarkMovedInPlace = 0x13;
constexpr uint16_t kUiMarkAlpha = 0x880;

constexpr MemoryTag kMemoryTagUiMeshData = 14;

class UiGeometryRenderer : public Component {
 public:
  UiGeometryRenderer(MemoryTag memoryTag, int32_t creationMode);
  ~UiGeometryRenderer() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  // Registers the three message handlers.
  static void StaticInit();

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void CleanupBeforeDestroy() override;
  void CompleteSetup(int32_t mode) override { Activate(mode); }
  // The root must collect again: an inactive element is not collected.
  void Deactivate(int32_t mode) override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  const FloatColor& GetColor() const { return color_; }
  // True when the element's canvas was queued for rebuilding.
  bool SetColor(const FloatColor& color);
  void SetMesh(Mesh* mesh);
  int32_t GetMaterialCount() const { return static_cast<int32_t>(materials_.size); }
  int32_t GetSecondMaterialCount() const { return static_cast<int32_t>(secondMaterials_.size); }
  void SetMaterialCount(int32_t count);
  void SetSecondMaterialCount(int32_t count);
  // False (reported) when i is not below the count.
  bool SetMaterial(Object* material, int32_t i);
  bool SetSecondMaterial(Object* material, int32_t i);
  Object* GetMaterial(int32_t i) const;
  Object* GetSecondMaterial(int32_t i) const;
  // True when the id or kind changed and the element's canvas was queued for rebuilding.
  bool SetTexture(Texture* texture);
  void SetSecondaryTexture(Texture* texture);
  void SetCull(bool cull);
  void SetClipRect(const FloatRect& rect);
  void DisableClipping();
  bool HasSecondPass() const { return hasSecondPass_ != 0; }
  bool IsClipping() const { return clipEnabled_ != 0; }
  void SetHasSecondPass(bool value);
  void Clear();

  void Register(UiRoot* root, bool second);
  void UpdateItems();
  void Activate(int32_t mode);
  void Release();
  void DetachFromRoot();

  void OnTransformChanged(TransformChangeFlags flags);
  void OnAlphaChanged() { Mark(kUiMarkAlpha); }
  void OnRootChanged();
  bool RefreshRoot();
  void RequestRootRecheck() { rootRecheck_ = 1; }
  void UpdateCounts();

  UiRoot* GetRoot() const { return root_; }
  uint16_t GetDirty() const { return dirty_; }
  const UiElementSlot& GetFirstSlot() const { return firstSlot_; }
  const UiElementSlot& GetSecondSlot() const { return secondSlot_; }
  const MinMaxBox& GetBounds() const { return bounds_; }
  TextureId GetTextureId() const { return texture_; }
  bool IsAlphaTexture() const { return alphaTexture_ != 0; }
  int32_t GetCachedVertexCount() const { return cachedVertexCount_; }
  int32_t GetCachedIndexCount() const { return cachedIndexCount_; }

  static TypeInfo typeInfo;

 private:
  // True when the element's canvas is queued for rebuilding.
  bool Mark(uint16_t bits);
  bool SetMaterialIn(DynamicArray<int32_t>& materials, Object* material, int32_t i);
  void ResizeMaterials(DynamicArray<int32_t>& materials, int32_t count);
  bool IsSnappingRoot() const;
  void LeaveDirtySet();
  void UpdateSlotItem(UiElementSlot& slot, bool secondPass, uint16_t bits);

  FloatColor color_;
  MeshSharedData* meshData_;
  MinMaxBox bounds_;
  DynamicArray<SubMeshRecord> subMeshes_;
  DynamicArray<int32_t> materials_;  // material instance ids
  DynamicArray<int32_t> secondMaterials_;
  TextureId texture_;
  TextureId secondaryTexture_;
  Float4 textureParams_;
  uint8_t alphaTexture_;
  uint16_t dirty_;
  uint8_t cull_;
  uint8_t clipEnabled_;
  FloatRect clipRect_;
  uint8_t hasSecondPass_;
  UiRoot* root_;
  int32_t cachedVertexCount_;
  int32_t cachedIndexCount_;
  uint8_t rootRecheck_;
  UiElementSlot firstSlot_;
  UiElementSlot secondSlot_;
};

// Flag 0x4 on each parent of root going up, stopping after the first whose item list is not empty.
void MarkParentRootsHierarchyDirty(UiRoot* root);

void RegisterUiGeometryRendererClass();
