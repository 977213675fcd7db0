/*
 * Ties an entity to an impostor asset and hands its card to the render queue. The renderer stores
 * the asset's id, caches the resolved pointer and registers a link with the asset it uses.
 * Transform updates reduce the entity's pose to a position, two scales and a view angle.
 * FillRenderNode packs the scales and angle with the card data into a node record, and installs
 * the callbacks that draw the record and later release its data.
 */
#include "render/pipeline/impostors/impostor_renderer.h"

#include <cmath>
#include <new>

#include "foundation/math/matrix44.h"
#include "foundation/math/rotation.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/pipeline/impostors/impostor_drawing.h"
#include "render/pipeline/impostors/impostor_geometry.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/textures/materials/material.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ImpostorRenderer::typeInfo;

// Gives back the card data acquired in FillRenderNode. The pointer is cleared so that a second
// call releases nothing; the record's own memory is left alone, because it came from the fill's
// scratch room.
void ReleaseImpostorNodeRecord(RenderNodeQueue* queue, int32_t nodeIndex) {
  auto* record = static_cast<ImpostorNodeRecord*>(queue->nodes[static_cast<size_t>(nodeIndex)].customData);
  if (record != nullptr && record->data != nullptr) {
    record->data->Release();
    record->data = nullptr;
  }
}

ImpostorRenderer::ImpostorRenderer(MemoryTag memoryTag, int32_t creationMode)
    : Renderer(kImpostorRendererKind, memoryTag, creationMode),
      asset_(0),
      cachedAsset_(nullptr),
      widthScale_(1.0f),
      heightScale_(1.0f),
      viewAngle_(0.0f),
      fourthValue_(0) {
  userLink_.user = this;
  // Cards are flat pictures: no shadows and no probe lighting.
  SetShadowCastingMode(0);
  SetReceivesShadows(false);
  SetReflectionProbeMode(0);
  SetLightProbeMode(0);
}

ImpostorRenderer::~ImpostorRenderer() { ImpostorAsset::UnlinkUser(userLink_); }

Object* ImpostorRenderer::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<ImpostorRenderer>(memoryTag, creationMode);
}

void ImpostorRenderer::CompleteSetup(int32_t mode) {
  Renderer::CompleteSetup(mode);
  // Transfer writes asset_ directly, without SetAsset, so the pointer is looked up and linked
  // here.
  RefreshAssetLink();
  MarkBoundsDirty();
}

void ImpostorRenderer::CleanupBeforeDestroy() {
  ImpostorAsset::UnlinkUser(userLink_);
  cachedAsset_ = nullptr;
  Renderer::CleanupBeforeDestroy();
}

void ImpostorRenderer::RefreshAssetLink() {
  GlobalObjectId id = asset_;
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  ImpostorAsset* asset =
      object != nullptr && IsA(object, &ImpostorAsset::typeInfo) ? static_cast<ImpostorAsset*>(object) : nullptr;
  // An id that resolves to nothing, or to an object of another class, counts as no asset. When the
  // result is the one already cached, the existing link stays.
  if (asset == cachedAsset_) return;
  cachedAsset_ = asset;
  OnImpostorAssetChanged();
  // A renderer has a single link, so it must leave the old asset before it joins the new one.
  ImpostorAsset::UnlinkUser(userLink_);
  if (asset != nullptr) asset->LinkUser(userLink_);
}

void ImpostorRenderer::SetAsset(GlobalObjectId asset) {
  if (asset == asset_) return;
  asset_ = asset;
  RefreshAssetLink();
}

// asset_ keeps its id, so a later RefreshAssetLink can resolve the asset again.
void ImpostorRenderer::OnImpostorAssetGone() { cachedAsset_ = nullptr; }

// The transform is marked as well, because UpdateTransformAndBounds is where the world bounds are
// derived from the local ones.
void ImpostorRenderer::OnImpostorAssetChanged() {
  MarkTransformDirty();
  MarkBoundsDirty();
}

int32_t ImpostorRenderer::GetMaterialCount() const {
  return cachedAsset_ != nullptr && cachedAsset_->GetMaterial() != 0 ? 1 : 0;
}

void ImpostorRenderer::GetMaterialAt(int32_t, GlobalObjectId* out) const {
  *out = cachedAsset_ != nullptr ? cachedAsset_->GetMaterial() : 0;
}

void ImpostorRenderer::UpdateLocalBounds() {
  if (cachedAsset_ == nullptr) {
    block.localBounds = AABB{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    return;
  }
  const float width = cachedAsset_->GetWidth();
  const float height = cachedAsset_->GetHeight();
  // Width 2, height 4 and bottom -1 give a centre at y 1 and half sizes 1, 2 and 1, so y runs from
  // -1 to 3. Depth uses the width because the card turns about the vertical to face the camera.
  block.localBounds = AABB{{0.0f, cachedAsset_->GetBottom() + height * 0.5f, 0.0f}, {width * 0.5f, height * 0.5f, width * 0.5f}};
}

void ImpostorRenderer::UpdateTransformAndBounds() {
  // Runs first, so that the matrix and bounds written below are the ones that stay.
  Renderer::UpdateTransformAndBounds();
  if (!IsDirty(0)) return;
  // The owner's own transform: a static batch root does not move the card.
  Entity* owner = GetOwner();
  TransformComponent* transform = owner != nullptr ? GetTransformOfEntity(owner) : nullptr;
  if (transform == nullptr) return;
  const Quat rotation = transform->GetWorldRotation();
  const Float3 scale = transform->GetWorldScaleDiagonal();
  const Float3 position = transform->GetWorldPosition();
  widthScale_ = scale.x;
  heightScale_ = scale.y;
  // The turn about y is kept as an angle for choosing a view, and the matrix below gets no
  // rotation; any tilt of the entity is dropped.
  viewAngle_ = WrapImpostorViewAngle(QuaternionToEuler(rotation, kRotationOrderZXY).y);
  Quat none{0.0f, 0.0f, 0.0f, 1.0f};
  // The z scale repeats x: a scale of (2, 3, 5) becomes (2, 3, 2), so the bounds hold the card's
  // width whichever way it faces.
  block.worldMatrix.SetTRS(position, none, Float3{scale.x, scale.y, scale.x});
  block.worldBounds = TransformAABB(block.localBounds, block.worldMatrix);
}

int32_t ImpostorRenderer::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  const GlobalObjectId material = cachedAsset_ != nullptr ? cachedAsset_->GetMaterial() : 0;
  Object* resolved = material != 0 ? ResolveReferenceFastThunk(material) : nullptr;
  if (resolved == nullptr || !IsA(resolved, &Material::typeInfo)) return -1;
  // Taken before the base class fills a node, so running out of room leaves no node half made.
  void* room = TakeScratchRoom(*arguments.writer, sizeof(ImpostorNodeRecord));
  if (room == nullptr) return -1;
  const int32_t index = Renderer::FillRenderNode(nodes, arguments);
  RenderNode& node = nodes[index];
  // cachedAsset_ cannot be null here: without it the material id is 0 and the method has already
  // returned.
  node.customData = new (room) ImpostorNodeRecord{cachedAsset_->AcquireData(), widthScale_, heightScale_, viewAngle_,
                                                  fourthValue_, GetObjectId()};
  node.draw = &DrawImpostorNode;
  node.batchDraw = &DrawImpostorNodes;
  node.cleanup = &ReleaseImpostorNodeRecord;
  node.passVariant = 1;
  return index;
}

template <class Archive>
void ImpostorRenderer::Transfer(Archive& archive) {
  Renderer::Transfer(archive);
  // The scales and the view angle are not transferred, as they are derived again from the
  // transform.
  archive.TransferReference(asset_, "asset", 0, "Ref<ImpostorAsset>");
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ImpostorRenderer)
ENGINE_INSTANTIATE_TRANSFERS(ImpostorRenderer);

bool DefineImpostorRendererClass() {
  return DefineCoreClass(kClassIdImpostorRenderer, {&ImpostorRenderer::typeInfo, &ImpostorRenderer::Create,
                                                    static_cast<int32_t>(sizeof(ImpostorRenderer)), nullptr, nullptr,
                                                    nullptr});
}

void UndefineImpostorRendererClass() { UndefineCoreClass(kClassIdImpostorRenderer); }
