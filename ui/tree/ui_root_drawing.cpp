/*
 * Turns a root's finished batch groups into drawing, either at once through the render device or
 * by handing descriptions to an installed factory. Both walks follow the group list in order, and
 * a placeholder group marks the spot where the next nested root goes, so childRoots_ must be in
 * the order of the placeholders. Buffers and batches are read in place from batchOutput_, so its
 * build has to end before either walk starts.
 */
#include "ui/tree/ui_root_drawing.h"

#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "render/geometry/bounds/bounds_types.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material.h"
#include "render/lighting/cameras/camera.h"
#include "ui/tree/ui_batch_upload.h"
#include "ui/tree/ui_root.h"

namespace {

UiTemporaryRenderableFactory gRenderableFactory = nullptr;

// A box counts as empty when either corner equals that corner of EmptyMinMaxBox() in all three
// coordinates. The comparison is exact, so a box that merely has zero size elsewhere is not empty.
bool IsEmptyBox(const MinMaxBox& box) {
  const MinMaxBox empty = EmptyMinMaxBox();
  return (box.minimum.x == empty.minimum.x && box.minimum.y == empty.minimum.y && box.minimum.z == empty.minimum.z) ||
         (box.maximum.x == empty.maximum.x && box.maximum.y == empty.maximum.y && box.maximum.z == empty.maximum.z);
}

Material* ResolveMaterial(int32_t id) {
  if (id == 0) return nullptr;
  GlobalObjectId reference = id;
  Object* object = ResolveObjectReference(&reference);
  return object != nullptr && IsA(object, &Material::typeInfo) ? static_cast<Material*>(object) : nullptr;
}

}  // namespace

void SetUiTemporaryRenderableFactory(UiTemporaryRenderableFactory factory) { gRenderableFactory = factory; }

void SetUiDrawMode(float value) {
  // Looked up again when the name registry starts anew: an id kept from before would name nothing.
  static thread_local RegistryKeptValue<int32_t> name;
  const int32_t id = name.Get([] { return ShaderPropertyName::IdFromString(kUiDrawModeName); });
  // Without a global render state the value is dropped, not kept for later.
  if (ShaderRenderState* state = GetGlobalShaderRenderState()) state->globalValues.SetFloat(id, value);
}

uint32_t ComputeUiSortKey(int32_t sortingLayerValue, int32_t sortingOrder) {
  // The subtraction maps signed 16-bit pairs onto the whole unsigned range in order: layer -32768
  // with order -32768 gives 0, layer 0 with order 0 gives 0x80008000, and 32767 with 32767 gives
  // 0xFFFFFFFF. An order outside 16 bits runs into the layer part: layer 0 with order 65536 has
  // the key of layer 1 with order 0.
  return (static_cast<uint32_t>(sortingLayerValue) << 16) + static_cast<uint32_t>(sortingOrder) - 0x7FFF8000u;
}

void UiRoot::AddCameraRenderables(Camera& camera, int32_t& counter, bool force) {
  batchOutput_.WaitForBuild();
  if (!force && !camera.IsActiveAndEnabled()) return;
  const Matrix44 matrix = GetTopLocalToWorld();
  Entity* owner = GetOwner();
  const int32_t layer = owner != nullptr ? owner->GetLayer() : 0;
  size_t child = 0;
  // No groups means no placeholders to reach the children by, so they are visited directly.
  if (batchOutput_.groups.size == 0) {
    for (UiRoot* nested : childRoots_) nested->AddCameraRenderables(camera, counter, force);
    return;
  }
  for (const UiBatchGroup& group : batchOutput_.groups) {
    if (group.isPlaceholder != 0) {
      if (child < childRoots_.size) childRoots_[child++]->AddCameraRenderables(camera, counter, force);
      continue;
    }
    // The counter is shared by reference with the nested calls, so sequence numbers rise in
    // drawing order across the tree. It rises even when AddGroupRenderable then adds nothing,
    // which leaves gaps.
    ++counter;
    AddGroupRenderable(group, matrix, layer, camera, counter);
  }
}

void UiRoot::AddGroupRenderable(const UiBatchGroup& group, const Matrix44& matrix, int32_t layer, Camera& camera,
                                int32_t sequence) {
  const MinMaxBox bounds = GetSortingBounds();
  if (IsEmptyBox(bounds) || gRenderableFactory == nullptr) return;
  const UiRoot* sorting = GetSortingRoot();
  const TagAndLayerRegistry* layers = GetTagAndLayerRegistry();
  const int32_t layerValue = layers != nullptr ? layers->SortLayerValueFromId(sorting->GetSortingLayerId()) : 0;
  UiGroupRenderable renderable{};
  renderable.owner = this;
  renderable.vertexBuffer = batchOutput_.vertexBuffer;
  renderable.indexBuffer = batchOutput_.indexBuffer;
  renderable.vertexDeclaration = batchOutput_.vertexDeclaration;
  renderable.vertexStride = batchOutput_.vertexStride;
  renderable.matrix = matrix;
  renderable.sequence = sequence;
  renderable.boundsCentre = (bounds.minimum + bounds.maximum) * 0.5f;
  renderable.boundsExtent = (bounds.maximum - bounds.minimum) * 0.5f;
  renderable.material = group.material;
  renderable.layer = layer;
  renderable.camera = &camera;
  renderable.sortKey = ComputeUiSortKey(layerValue, sorting->GetSortingOrder());
  // Points into batchOutput_.batches, so it holds only while that array is neither moved nor
  // refilled.
  renderable.batches = batchOutput_.batches.data + group.firstBatch;
  renderable.batchCount = group.batchCount;
  gRenderableFactory(renderable);
}

const Matrix44& UiRoot::GetOverlayMatrix() {
  const Float2 size = GetDisplaySize(GetTargetDisplay());
  Matrix44 ortho;
  ortho.SetOrtho(0, size.x, 0, size.y, kUiOverlayNear, kUiOverlayFar);
  MultiplyMatrices44(ortho, GetTopLocalToWorld(), overlayMatrix_);
  return overlayMatrix_;
}

void UiRoot::DrawOverlay() {
  batchOutput_.WaitForBuild();
  RenderDevice* device = GetMainRenderDevice();
  if (device == nullptr) return;
  size_t child = 0;
  if (batchOutput_.groups.size == 0) {
    for (UiRoot* nested : childRoots_) nested->DrawOverlay();
    return;
  }
  Matrix44 identity;
  identity.SetIdentity();
  for (const UiBatchGroup& group : batchOutput_.groups) {
    if (group.isPlaceholder != 0) {
      if (child < childRoots_.size) childRoots_[child++]->DrawOverlay();
      continue;
    }
    // Set again for each group, since a nested root drawn in between leaves its own projection on
    // the device. The top root's matrix is already part of this projection, hence the identity
    // view and world.
    device->SetProjectionMatrix(GetOverlayMatrix());
    device->SetViewMatrix(identity);
    device->SetWorldMatrix(identity);
    DrawGroupNow(group, batchOutput_.vertexBuffer, batchOutput_.indexBuffer);
  }
}

void UiRoot::DrawGroupNow(const UiBatchGroup& group, DeviceBuffer* vertexBuffer, DeviceBuffer* indexBuffer) {
  Material* material = ResolveMaterial(group.material);
  RenderDevice* device = GetMainRenderDevice();
  if (material == nullptr || device == nullptr) return;
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (state == nullptr) return;
  const int32_t passes = material->GetPassCount();
  for (int32_t pass = 0; pass < passes; ++pass) {
    const uint32_t* channels = material->ApplyPass(pass, state);
    if (channels != nullptr) DrawGroupBatches(group, vertexBuffer, indexBuffer, *channels);
  }
}

void UiRoot::DrawGroupBatches(const UiBatchGroup& group, DeviceBuffer* vertexBuffer, DeviceBuffer* indexBuffer,
                              uint32_t channels) {
  RenderDevice* device = GetMainRenderDevice();
  if (device == nullptr) return;
  for (int32_t b = 0; b < group.batchCount && vertexBuffer != nullptr && indexBuffer != nullptr; ++b) {
    const UiBatch& batch = batchOutput_.batches[static_cast<size_t>(group.firstBatch + b)];
    // The sheet has to be set before the draw that uses it. A batch without one sets nothing, so
    // values from an earlier batch are not reset here.
    if (batch.sheet != nullptr) device->SetShaderValues(batch.sheet);
    const VertexStream stream{vertexBuffer, batchOutput_.vertexStride};
    device->DrawBuffers(indexBuffer, &stream, 1, &batch.range, 1, batchOutput_.vertexDeclaration, channels);
  }
}
