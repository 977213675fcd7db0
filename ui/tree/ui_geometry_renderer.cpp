/*
 * Collects what a UI element shows and copies the changed parts into render items held by its
 * root. Setters and message handlers store state, add bits to dirty_ and ask the UI manager to
 * queue the element under root_. UpdateItems later writes the marked fields into the first slot's
 * item and, if registered, the second's, then clears the bits. root_ and the slots are separate:
 * Activate and RefreshRoot only find a root and flag it to collect again, while Register ties a
 * slot to the root's render data. Any change of root_ must leave the old root's dirty set first,
 * since removal goes through root_.
 */
#include "ui/tree/ui_geometry_renderer.h"

#include <cmath>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/textures/texture2d.h"
#include "ui/tree/ui_manager.h"
#include "ui/tree/ui_root.h"

TypeInfo UiGeometryRenderer::typeInfo;

namespace {

// The payload's value carries the transform change flags. The cast of the receiver holds because
// StaticInit registers these handlers under this class's own type.
void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  static_cast<UiGeometryRenderer*>(receiver)->OnTransformChanged(static_cast<TransformChangeFlags>(payload.value));
}
void HandleAlphaChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<UiGeometryRenderer*>(receiver)->OnAlphaChanged();
}
void HandleRootChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<UiGeometryRenderer*>(receiver)->OnRootChanged();
}

bool SameFloatColor(const FloatColor& a, const FloatColor& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
// Compares exactly, without tolerance: a rectangle that moved by the smallest float step counts as
// changed, and one holding a NaN never equals itself.
bool SameRect(const FloatRect& a, const FloatRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool IsActive(const Component* component) {
  Entity* owner = component->GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive();
}

// Materials are kept as object ids, so each use looks the object up again instead of holding a
// pointer. Id 0 stands for no material and skips the lookup.
Object* ResolveMaterial(int32_t id) {
  GlobalObjectId reference = id;
  return id != 0 ? ResolveObjectReference(&reference) : nullptr;
}

// A draw needs both a submesh and a material, so the smaller count wins, capped at
// kUiMaxSubMeshes: 3 submeshes with 2 materials give 2 draws, and no materials give none.
int32_t DrawCountOf(size_t subMeshCount, size_t materialCount) {
  size_t count = subMeshCount < materialCount ? subMeshCount : materialCount;
  return static_cast<int32_t>(count < static_cast<size_t>(kUiMaxSubMeshes) ? count : kUiMaxSubMeshes);
}

}  // namespace

// Root itself is not flagged, so callers that need it collected set its flag themselves. With
// parents A (no items), B (5 items) and C going up, A and B are flagged and C is not. Null is
// accepted because OnRootChanged may pass an empty root_.
void MarkParentRootsHierarchyDirty(UiRoot* root) {
  if (root == nullptr) return;
  for (UiRoot* parent = root->GetParentRoot(); parent != nullptr; parent = parent->GetParentRoot()) {
    parent->GetRenderData().flags |= kUiRootCollectHierarchy;
    if (parent->GetRenderData().items.size != 0) break;
  }
}

UiGeometryRenderer::UiGeometryRenderer(MemoryTag memoryTag, int32_t creationMode)
    : Component(memoryTag, creationMode),
      color_{1, 1, 1, 1},
      meshData_(nullptr),
      texture_(0),
      secondaryTexture_(0),
      textureParams_{0, 0, 0, 0},
      alphaTexture_(0),
      dirty_(0),
      cull_(0),
      clipEnabled_(0),
      clipRect_{0, 0, 0, 0},
      hasSecondPass_(0),
      root_(nullptr),
      cachedVertexCount_(0),
      cachedIndexCount_(0),
      rootRecheck_(0),
      firstSlot_(kUnregisteredUiSlot),
      secondSlot_(kUnregisteredUiSlot) {
  bounds_ = EmptyMinMaxBox();
  ZeroFourWords(&subMeshes_);
  ZeroFourWords(&materials_);
  ZeroFourWords(&secondMaterials_);
  // The tags are set after the zeroing so that it cannot wipe them.
  subMeshes_.tag = kMemoryTagUiArrays;
  materials_.tag = kMemoryTagUiArrays;
  secondMaterials_.tag = kMemoryTagUiArrays;
}

UiGeometryRenderer::~UiGeometryRenderer() = default;

Object* UiGeometryRenderer::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(UiGeometryRenderer), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) UiGeometryRenderer(memoryTag, creationMode) : nullptr;
}

void UiGeometryRenderer::StaticInit() {
  MessageRegistry& registry = GetMessageRegistry();
  registry.RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
  registry.RegisterHandler(&typeInfo, kUiAlphaChangedMessage, &HandleAlphaChanged, nullptr);
  registry.RegisterHandler(&typeInfo, kUiRootChangedMessage, &HandleRootChanged, nullptr);
}

void RegisterUiGeometryRendererClass() {
  TypeRegistration registration = MakeTypeRegistration<UiGeometryRenderer>(
      kClassIdUiGeometryRenderer, "UiGeometryRenderer", &Component::typeInfo, &UiGeometryRenderer::typeInfo);
  // Create and StaticInit reach the type system through these two pointers; the message handlers
  // are registered when the type's class initializer runs.
  registration.info.createFunction = &UiGeometryRenderer::Create;
  registration.initializeClass = &UiGeometryRenderer::StaticInit;
  RegisterType(registration);
}

// Release must run while root_ is still set, because leaving the dirty set does nothing without a
// root. It also empties the material list through a resize, so the arrays are freed only
// afterwards.
void UiGeometryRenderer::CleanupBeforeDestroy() {
  Release();
  subMeshes_.FreeStorage();
  materials_.FreeStorage();
  secondMaterials_.FreeStorage();
  ZeroFourWords(&subMeshes_);
  ZeroFourWords(&materials_);
  ZeroFourWords(&secondMaterials_);
  root_ = nullptr;
  Component::CleanupBeforeDestroy();
}

// Flags the root that holds the registered item, reached through the slot, since root_ may already
// be null or name another root.
void UiGeometryRenderer::Deactivate(int32_t mode) {
  if (firstSlot_.IsRegistered()) firstSlot_.renderData->flags |= kUiRootCollectHierarchy;
  Component::Deactivate(mode);
}

// Bits add up until UpdateItems clears them, and they are kept even when there is no manager to
// queue the element. The result tells whether it was queued, not whether a value changed.
bool UiGeometryRenderer::Mark(uint16_t bits) {
  dirty_ |= bits;
  UiManager* manager = GetUiManager();
  return manager != nullptr && manager->AddDirtyElement(root_, this);
}

void UiGeometryRenderer::LeaveDirtySet() {
  if (root_ == nullptr) return;
  if (UiManager* manager = GetUiManager()) manager->RemoveDirtyElement(root_, this);
}

// ---- Setters --------------------------------------------------------------------------------------

bool UiGeometryRenderer::SetColor(const FloatColor& color) {
  if (!SameFloatColor(color, color_)) color_ = color;
  // Marks even when the colour is the same, so the return value reports queuing on every call.
  return Mark(kUiMarkColor);
}

// The old mesh is dropped before the new one is looked at, so a null mesh or a failed reservation
// leaves the element empty: no shared data, no submeshes, empty bounds. The mark follows in every
// case, so the item loses the old mesh too.
void UiGeometryRenderer::SetMesh(Mesh* mesh) {
  if (meshData_ != nullptr) meshData_->ReleaseReference();
  meshData_ = nullptr;
  subMeshes_.size = 0;
  bounds_ = EmptyMinMaxBox();
  if (mesh != nullptr) {
    const uint32_t count = mesh->GetSubMeshCount();
    if (count > 0 && !subMeshes_.ReserveElements(count)) {
      ENGINE_REPORT(kReportMemoryError, "No room for the %u submeshes of a UI element's mesh", count);
    } else {
      meshData_ = mesh->AcquireSharedData();
      // bounds_ was just reset to the empty box, so this makes it exactly the mesh's own bounds.
      bounds_.EncapsulateCenterExtents(mesh->GetLocalBounds());
      if (count > static_cast<uint32_t>(kUiMaxSubMeshes)) {
        ReportFormatted(kReportWarning, __FILE__, __LINE__, GetObjectId(),
                        "A UI element's mesh has %u submeshes; only the first %d are drawn", count, kUiMaxSubMeshes);
      }
      // All submeshes are copied, even past the drawing limit; UpdateCounts and UpdateSlotItem
      // apply the limit when they read the list.
      for (uint32_t i = 0; i < count; ++i) subMeshes_.PushBack(mesh->GetSubMesh(i));
    }
  }
  Mark(kUiMarkMesh);
}

// A negative count is taken as 0, and an unchanged count marks nothing. Added entries start as 0,
// meaning no material. On failure the error is reported and nothing is marked.
void UiGeometryRenderer::ResizeMaterials(DynamicArray<int32_t>& materials, int32_t count) {
  if (count < 0) count = 0;
  if (static_cast<size_t>(count) == materials.size) return;
  const int32_t none = 0;
  if (!ResizeArrayElements(materials, static_cast<size_t>(count), kMemoryTagUiArrays, &none)) {
    ENGINE_REPORT(kReportMemoryError, "No room for %d materials of a UI element", count);
    return;
  }
  Mark(kUiMarkMaterials);
}

void UiGeometryRenderer::SetMaterialCount(int32_t count) { ResizeMaterials(materials_, count); }
void UiGeometryRenderer::SetSecondMaterialCount(int32_t count) { ResizeMaterials(secondMaterials_, count); }

bool UiGeometryRenderer::SetMaterialIn(DynamicArray<int32_t>& materials, Object* material, int32_t i) {
  if (i < 0 || static_cast<size_t>(i) >= materials.size) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "Material index %d is out of range: the UI element has %zu materials", i, materials.size);
    return false;
  }
  const int32_t id = material != nullptr ? material->GetObjectId() : 0;
  const int32_t previous = materials[static_cast<size_t>(i)];
  materials[static_cast<size_t>(i)] = id;
  // Setting the same material again succeeds without marking, so it costs no batch rebuild.
  if (previous != id) Mark(kUiMarkMaterials);
  return true;
}

bool UiGeometryRenderer::SetMaterial(Object* material, int32_t i) { return SetMaterialIn(materials_, material, i); }
bool UiGeometryRenderer::SetSecondMaterial(Object* material, int32_t i) {
  return SetMaterialIn(secondMaterials_, material, i);
}

Object* UiGeometryRenderer::GetMaterial(int32_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= materials_.size) return nullptr;
  return ResolveMaterial(materials_[static_cast<size_t>(i)]);
}

Object* UiGeometryRenderer::GetSecondMaterial(int32_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= secondMaterials_.size) return nullptr;
  return ResolveMaterial(secondMaterials_[static_cast<size_t>(i)]);
}

bool UiGeometryRenderer::SetTexture(Texture* texture) {
  const TextureId id = texture != nullptr ? texture->textureId : 0;
  // x and y hold the texel size, z and w the data width and height; without a texture all four are
  // 0.
  Float4 params{0, 0, 0, 0};
  uint8_t alpha = 0;
  if (texture != nullptr) {
    texture->GetTexelSize(&params.x, &params.y);
    params.z = static_cast<float>(texture->GetDataWidth());
    params.w = static_cast<float>(texture->GetDataHeight());
    alpha = IsA(texture, &Texture2D::typeInfo) && static_cast<Texture2D*>(texture)->GetFormat() == 1 ? 1 : 0;
  }
  // Only the id and the alpha flag decide whether the item is marked; the parameters are stored
  // either way. An unchanged texture returns false without queuing.
  const bool changed = id != texture_ || alpha != alphaTexture_;
  texture_ = id;
  textureParams_ = params;
  alphaTexture_ = alpha;
  return changed && Mark(kUiMarkMaterials);
}

void UiGeometryRenderer::SetSecondaryTexture(Texture* texture) {
  const TextureId id = texture != nullptr ? texture->textureId : 0;
  if (id == secondaryTexture_) return;
  secondaryTexture_ = id;
  Mark(kUiMarkMaterials);
}

void UiGeometryRenderer::SetCull(bool cull) {
  const uint8_t byte = cull ? 1 : 0;
  if (byte == cull_) return;
  cull_ = byte;
  Mark(kUiMarkCull);
}

void UiGeometryRenderer::SetClipRect(const FloatRect& rect) {
  // The same rectangle is skipped only while clipping is on. After DisableClipping, which keeps
  // the rectangle, setting it again must still switch clipping back on.
  if (clipEnabled_ != 0 && SameRect(rect, clipRect_)) return;
  clipRect_ = rect;
  clipEnabled_ = 1;
  Mark(kUiMarkClip);
}

void UiGeometryRenderer::DisableClipping() {
  if (clipEnabled_ == 0) return;
  clipEnabled_ = 0;
  Mark(kUiMarkClip);
}

void UiGeometryRenderer::SetHasSecondPass(bool value) {
  const uint8_t byte = value ? 1 : 0;
  if (byte == hasSecondPass_) return;
  hasSecondPass_ = byte;
  // No item field holds this switch, so no dirty bit is set; the root is asked to collect its
  // elements again instead.
  if (root_ != nullptr) root_->GetRenderData().flags |= kUiRootCollectHierarchy;
}

// Cull, clipping, the second-pass switch and the second-pass materials keep their values; mesh,
// colour, first-pass materials and textures go back to their defaults.
void UiGeometryRenderer::Clear() {
  SetMesh(nullptr);
  color_ = {1, 1, 1, 1};
  SetMaterialCount(0);
  const bool hadTexture = texture_ != 0 || alphaTexture_ != 0 || textureParams_.x != 0 || textureParams_.y != 0 ||
                          textureParams_.z != 0 || textureParams_.w != 0;
  texture_ = 0;
  textureParams_ = {0, 0, 0, 0};
  alphaTexture_ = 0;
  if (hadTexture) Mark(kUiMarkMaterials);
  if (secondaryTexture_ != 0) {
    secondaryTexture_ = 0;
    Mark(kUiMarkMaterials);
  }
  // This mark includes kUiDirtyEvenWhenInactive, so UpdateItems writes the emptied state even for
  // an inactive element, whose other changes would wait.
  Mark(kUiMarkCleared);
}

// ---- Registration ---------------------------------------------------------------------------------

void UiGeometryRenderer::Register(UiRoot* root, bool second) {
  if (root != root_) LeaveDirtySet();
  root_ = root;
  UiElementSlot& slot = second ? secondSlot_ : firstSlot_;
  root->GetRenderData().RegisterSlot(slot);
  // With the cached counts at 0, the next UpdateCounts adds the element's full counts to the
  // root's totals instead of a difference.
  cachedVertexCount_ = 0;
  cachedIndexCount_ = 0;
  // Sets every item bit, so a newly registered slot gets a complete item whatever was marked
  // before.
  Mark(kUiMarkRegistered);
}

void UiGeometryRenderer::Release() {
  // Unregistering waits for the job that reads the items.
  if (firstSlot_.IsRegistered()) firstSlot_.renderData->UnregisterSlot(firstSlot_);
  if (secondSlot_.IsRegistered()) secondSlot_.renderData->UnregisterSlot(secondSlot_);
  Clear();
  // Must follow Clear, whose marks queue the element again. The bits themselves stay in dirty_,
  // but without a registered first slot UpdateItems ignores them until the next Register.
  LeaveDirtySet();
}

void UiGeometryRenderer::DetachFromRoot() {
  LeaveDirtySet();
  root_ = nullptr;
}

void UiGeometryRenderer::Activate(int32_t mode) {
  // A registered element already has its place in a root, so it does not search for one again.
  if (!IsActive(this) || firstSlot_.IsRegistered() || (mode & 0x1) != 0) return;
  UiRoot* found = FindRootInParents(GetOwner());
  if (found != root_) LeaveDirtySet();
  root_ = found;
  if (found != nullptr) {
    found->GetRenderData().flags |= kUiRootCollectHierarchy;
    MarkParentRootsHierarchyDirty(found);
  }
}

// The parents are flagged first, while root_ still names the old root. After that the element has
// no root until Activate, RefreshRoot or Register sets one.
void UiGeometryRenderer::OnRootChanged() {
  MarkParentRootsHierarchyDirty(root_);
  LeaveDirtySet();
  root_ = nullptr;
}

// Returns true only when there is neither a root above nor a registered slot, so
// OnTransformChanged then adds its moved mark. In the other cases a root has been told to collect
// again and false keeps that mark out.
bool UiGeometryRenderer::RefreshRoot() {
  UiRoot* found = FindRootInParents(GetOwner());
  if (found != root_) LeaveDirtySet();
  root_ = found;
  if (found != nullptr) {
    found->GetRenderData().flags |= kUiRootCollectHierarchy;
    // The slot still belongs to the former root after a move, so that root must collect again as
    // well as the new one.
    if (firstSlot_.IsRegistered() && firstSlot_.renderData != &found->GetRenderData()) {
      firstSlot_.renderData->flags |= kUiRootCollectHierarchy;
    }
    MarkParentRootsHierarchyDirty(found);
    return false;
  }
  if (firstSlot_.IsRegistered()) {
    firstSlot_.renderData->flags |= kUiRootCollectHierarchy;
    return false;
  }
  return true;
}

bool UiGeometryRenderer::IsSnappingRoot() const {
  return root_ != nullptr && root_->GetRenderMode() != kUiRenderModeWorld && root_->IsPixelPerfect();
}

// An update is cheapest when the element only moved along with an ancestor: it refreshes matrix,
// root bounds and clip but leaves the batches alone. Otherwise the flags are taken in turn, and a
// sibling-order change cancels the moved mark whatever the parent change decided.
void UiGeometryRenderer::OnTransformChanged(TransformChangeFlags flags) {
  if (rootRecheck_ != 0) {
    // The request holds for one message: it is used up here even if the flags then lead down the
    // normal path.
    rootRecheck_ = 0;
    if ((flags & kTransformChangedThroughAncestor) != 0 && !IsSnappingRoot()) {
      // 0x13 lacks kUiDirtyNeedsRebuild, unlike the 0x813 of kUiMarkMoved; that bit alone decides
      // whether UpdateSlotItem marks the batches for a move.
      Mark(kUiMarkMovedInPlace);
      return;
    }
  }
  bool update = true;
  if ((flags & kTransformChangedParent) != 0) update = RefreshRoot();
  // 0x100: the children changed.
  if ((flags & kTransformChangedSiblingOrder) != 0) {
    if (firstSlot_.IsRegistered()) firstSlot_.renderData->flags |= kUiRootCollectHierarchy;
    update = false;
  }
  if ((flags & (kTransformChangedPosition | kTransformChangedRotation | kTransformChangedScale)) != 0 &&
      IsSnappingRoot()) {
    SendMessageToEntity(kUiRootPropertiesChangedMessage, kEmptyMessagePayload);
  }
  if (update) Mark(kUiMarkMoved);
}

// ---- Items ----------------------------------------------------------------------------------------

void UiGeometryRenderer::UpdateCounts() {
  if (root_ == nullptr) return;
  int32_t vertices = 0;
  int32_t indices = 0;
  if (cull_ == 0) {
    const size_t count = subMeshes_.size < static_cast<size_t>(kUiMaxSubMeshes) ? subMeshes_.size : kUiMaxSubMeshes;
    for (size_t i = 0; i < count; ++i) {
      vertices += static_cast<int32_t>(subMeshes_[i].vertexCount);
      indices += static_cast<int32_t>(subMeshes_[i].indexCount);
    }
  }
  if (hasSecondPass_ != 0) {
    vertices *= 2;
    indices *= 2;
  }
  UiRenderData& data = root_->GetRenderData();
  data.vertexTotal += vertices - cachedVertexCount_;
  data.indexTotal += indices - cachedIndexCount_;
  cachedVertexCount_ = vertices;
  cachedIndexCount_ = indices;
}

// The order of the blocks matters: the root bounds are computed from the item's own matrix and
// local bounds, so both must be written first. Changes of matrix, root bounds and clip mark the
// batches only with kUiDirtyNeedsRebuild; cull, mesh, local bounds, colour, alpha and materials do
// so regardless.
void UiGeometryRenderer::UpdateSlotItem(UiElementSlot& slot, bool secondPass, uint16_t bits) {
  UiRenderData& data = *slot.renderData;
  // The items may still be read by a job, so nothing in them is touched before it has finished.
  data.WaitForReaders();
  if (slot.itemIndex < 0 || static_cast<size_t>(slot.itemIndex) >= data.items.size) return;
  UiRenderItem& item = data.items[static_cast<size_t>(slot.itemIndex)];
  const bool rebuild = (bits & kUiDirtyNeedsRebuild) != 0;
  auto markBatches = [&data](bool when) {
    if (when) data.flags |= kUiRootRebuildBatches;
  };
  const DynamicArray<int32_t>& passMaterials = secondPass ? secondMaterials_ : materials_;
  if ((bits & kUiDirtyItemIndex) != 0) {
    item.itemIndex = slot.itemIndex;
    item.changeState = kUiItemGeometryChanged;
  }
  if ((bits & kUiDirtyMatrix) != 0) {
    TransformComponent* transform = static_cast<TransformComponent*>(GetEntityTransform(GetOwner()));
    if (transform != nullptr) {
      // The root's matrix comes from the first slot for both passes, which is why UpdateItems
      // requires that slot to be registered.
      MultiplyAffineMatrices(firstSlot_.renderData->matrix, transform->GetLocalToWorldMatrix(), item.matrix);
    }
    item.changeState = kUiItemGeometryChanged;
    markBatches(rebuild);
  }
  if ((bits & kUiDirtyCull) != 0) {
    UpdateCounts();
    item.cull = cull_;
    markBatches(true);
  }
  if ((bits & kUiDirtyMesh) != 0) {
    UpdateCounts();
    // The item gets a reference of its own, so a later SetMesh, which gives up this element's
    // reference, cannot free data the item still points to.
    if (meshData_ != nullptr) meshData_->AddReference();
    item.ReleaseMeshData();
    item.meshData = meshData_;
    const size_t count = subMeshes_.size < static_cast<size_t>(kUiMaxSubMeshes) ? subMeshes_.size : kUiMaxSubMeshes;
    // Runs over the whole fixed array so that entries left from a mesh with more submeshes are
    // reset.
    for (size_t i = 0; i < static_cast<size_t>(kUiMaxSubMeshes); ++i) {
      if (i < count) {
        item.subMeshes[i] = subMeshes_[i];
      } else {
        item.subMeshes[i].SetDefault();
      }
    }
    // Worked out here and again under the materials bit, since a change on either side can alter
    // the number of draws.
    item.drawCount = DrawCountOf(count, passMaterials.size);
    item.changeState = kUiItemGeometryChanged;
    markBatches(true);
  }
  if ((bits & kUiDirtyLocalBounds) != 0) {
    item.localBounds = bounds_;
    item.changeState = kUiItemGeometryChanged;
    markBatches(true);
  }
  if ((bits & kUiDirtyRootBounds) != 0) {
    item.rootBounds = TransformMinMaxAABB(item.localBounds, item.matrix);
    item.SetRectangles(item.rootBounds);
    // Flat means lying in the root's own plane: both z limits must be near 0. An element parallel
    // to that plane but farther off than the epsilon is not flat.
    item.isFlat = std::fabs(item.rootBounds.minimum.z) <= kUiFlatEpsilon &&
                          std::fabs(item.rootBounds.maximum.z) <= kUiFlatEpsilon
                      ? 1
                      : 0;
    item.changeState = kUiItemGeometryChanged;
    markBatches(rebuild);
  }
  if ((bits & kUiDirtyClip) != 0) {
    item.clipEnabled = clipEnabled_;
    item.clipRect = clipRect_;
    item.changeState = kUiItemGeometryChanged;
    markBatches(rebuild);
  }
  if ((bits & kUiDirtyColor) != 0) {
    item.color = color_;
    item.changeState = kUiItemColorChanged;
    markBatches(true);
  }
  if ((bits & kUiDirtyGroupAlpha) != 0) {
    item.groupAlpha = ComputeGroupAlpha(static_cast<TransformComponent*>(GetEntityTransform(GetOwner())),
                                        root_ != nullptr ? root_->GetTransform() : nullptr, 1.0f);
    item.changeState = kUiItemColorChanged;
    markBatches(true);
  }
  if ((bits & kUiDirtyMaterials) != 0) {
    // Takes the list of the pass being written, while textures and their parameters are shared by
    // both passes. Unused places get 0, no material.
    const size_t count =
        passMaterials.size < static_cast<size_t>(kUiMaxSubMeshes) ? passMaterials.size : kUiMaxSubMeshes;
    for (size_t i = 0; i < static_cast<size_t>(kUiMaxSubMeshes); ++i) {
      item.materials[i] = i < count ? passMaterials[i] : 0;
    }
    item.drawCount = DrawCountOf(subMeshes_.size, passMaterials.size);
    item.texture = texture_;
    item.secondaryTexture = secondaryTexture_;
    item.textureParams = textureParams_;
    item.alphaTexture = alphaTexture_;
    item.changeState = kUiItemGeometryChanged;
    markBatches(true);
  }
}

// An inactive element returns with its bits intact, so changes made meanwhile are written once it
// is active again. If kUiDirtyEvenWhenInactive is among them, everything gathered so far is
// written at once.
void UiGeometryRenderer::UpdateItems() {
  if (!firstSlot_.IsRegistered() || dirty_ == 0) return;
  if (!IsActive(this) && (dirty_ & kUiDirtyEvenWhenInactive) == 0) return;
  const uint16_t bits = dirty_;
  UpdateSlotItem(firstSlot_, false, bits);
  if (secondSlot_.IsRegistered()) {
    // The counts were brought up to date by the first slot.
    UpdateSlotItem(secondSlot_, true, bits);
  }
  // Cleared only after both slots have been written from the same copy of the bits; clearing
  // between them would matter to neither, but an early return must leave them set.
  dirty_ = 0;
}
