/*
 * Turns a sprite reference, a tint and two mirror flags into render nodes. The stored id `sprite`
 * and the cached pointer `sprite_` are separate: RefreshSprite brings the pointer in line with the
 * id and registers the renderer as a user, so that the sprite can clear the pointer again.
 * Extraction runs either for one renderer into a queue or over runs of entries in a job, and both
 * ways end in FinishSpriteNode, which attaches the draw record. A job thread does not refresh
 * stale data; it hands such a renderer to the main thread.
 */
#include "render/textures/sprites/sprite_render_component.h"

#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/nodes/render_node_extraction.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material.h"
#include "render/textures/sprites/sprite_animation_binding.h"
#include "render/textures/sprites/sprite_drawing.h"
#include "render/textures/texture.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

TypeInfo SpriteRenderComponent::typeInfo;

namespace {

// Shadow casting, receiving and the probe modes do not apply to sprites.
constexpr uint32_t kSpriteClearedFlagBits = (0x3u << 6) | (1u << 8) | (0xFu << 14);
// The batching word of sprite nodes: they may join a batch.
constexpr uint32_t kSpriteNodeBatchable = 1;

// Null for id 0, for an id that does not resolve and for an object of another class. The IsA test
// has to come before the cast, because a stored id may name any object.
const Texture* ResolveTexture(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &Texture::typeInfo) ? static_cast<const Texture*>(object) : nullptr;
}

}  // namespace

Sprite* ResolveSpriteReference(GlobalObjectId reference) {
  if (reference == 0) return nullptr;
  Object* object = ResolveObjectReference(&reference);
  return object != nullptr && IsA(object, &Sprite::typeInfo) ? static_cast<Sprite*>(object) : nullptr;
}

SpriteRenderComponent::SpriteRenderComponent(MemoryTag memoryTag, int32_t creationMode)
    : Renderer(kSpriteRendererKind, memoryTag, creationMode),
      sprite(0),
      color{1, 1, 1, 1},
      flipX(0),
      flipY(0),
      sprite_(nullptr) {
  // Clears bits 6 to 8 and 14 to 17, a mask of 0x3C1C0, after the base constructor has set its own
  // flags.
  block.flags &= ~kSpriteClearedFlagBits;
}

// After CleanupBeforeDestroy `sprite_` is already null and the unlink does nothing; it matters for
// an object destroyed without that step.
SpriteRenderComponent::~SpriteRenderComponent() {
  UnlinkSprite();
  ReleasePropertyBlock();
}

Object* SpriteRenderComponent::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<SpriteRenderComponent>(memoryTag, creationMode);
}

void SpriteRenderComponent::RegisterClassCallbacks() {
  RegisterRenderNodeExtractor(static_cast<int32_t>(kSpriteRendererKind), &ExtractBatchOnMainThread, &ExtractBatchOnJob,
                              nullptr, nullptr);
  CreateSpriteAnimationBinding();
}

void SpriteRenderComponent::CleanupClass() {
  RegisterRenderNodeExtractor(static_cast<int32_t>(kSpriteRendererKind), nullptr, nullptr, nullptr, nullptr);
  DestroySpriteAnimationBinding();
}

// The bounds are marked here as well as in RefreshSprite, which returns early when the cached
// pointer already matches the resolved sprite.
void SpriteRenderComponent::CompleteSetup(int32_t mode) {
  UpdateSortKey(mode);
  MarkBoundsDirty();
  ApplySpriteProperties();
  RefreshSprite();
}

void SpriteRenderComponent::ResetToDefaults() {
  Renderer::ResetToDefaults();
  SetMaterialCount(1);
  const GraphicsConfig* config = GetGraphicsConfig();
  SetMaterialAt(config != nullptr ? config->GetDefaultSpriteMaterial() : 0, 0);
}

void SpriteRenderComponent::CleanupBeforeDestroy() {
  UnlinkSprite();
  Renderer::CleanupBeforeDestroy();
}

// The destructor may run on the deletion thread, after the sprite is gone: the link is dropped here
// on the main thread first.
void SpriteRenderComponent::UnlinkSprite() {
  // The sprite is told before the pointer is dropped. With a null pointer this does nothing, so
  // repeated calls and a call after ForgetSprite are fine.
  if (sprite_ != nullptr) sprite_->RemoveUser(*this);
  sprite_ = nullptr;
}

// Compares ids, not contents: setting the id already held does nothing. When the sprite's texture
// changes under the same id, ApplySpriteProperties has to be called directly.
void SpriteRenderComponent::SetSprite(GlobalObjectId id) {
  if (id == sprite) return;
  sprite = id;
  MarkBoundsDirty();
  ApplySpriteProperties();
  RefreshSprite();
}

// The old sprite loses this user before the new one gains it, so the renderer is registered with
// one sprite at most. An id that no longer resolves leaves `sprite_` null, and extraction then
// yields no node.
void SpriteRenderComponent::RefreshSprite() {
  Sprite* resolved = ResolveSpriteReference(sprite);
  if (resolved == sprite_) return;
  UnlinkSprite();
  sprite_ = resolved;
  MarkTransformDirty();
  MarkBoundsDirty();
  if (resolved != nullptr) resolved->AddUser(*this);
}

// Writes the sprite's texture values into the renderer's own sheet and matches the alpha keyword
// of its materials. Without a sprite it returns at once and the sheet keeps its earlier values.
void SpriteRenderComponent::ApplySpriteProperties() {
  Sprite* resolved = ResolveSpriteReference(sprite);
  if (resolved == nullptr) return;
  // Render nodes hold references to the sheet, so it is made unique before it is written; writing
  // to a shared one would change nodes already extracted.
  ShaderValueSheet* sheet = MakePropertySheetUnique();
  if (sheet == nullptr) return;
  sheet->Reserve(4);
  const SpriteDrawData& data = resolved->GetRenderData();
  const Texture* texture = ResolveTexture(data.texture);
  sheet->SetTextureRaw(ShaderPropertyName::IdFromString(kSpriteMainTextureName),
                       texture != nullptr ? texture->textureId : 0, 2, 0);
  // x and y take the texel size, z and w the data size: a texture of 256x128 gives z = 256 and w =
  // 128. Without a texture the vector stays zero, and it is still written so that no values of an
  // earlier sprite remain.
  ShaderVector size{0, 0, 0, 0};
  if (texture != nullptr) {
    texture->GetTexelSize(&size.x, &size.y);
    size.z = static_cast<float>(texture->GetDataWidth());
    size.w = static_cast<float>(texture->GetDataHeight());
  }
  sheet->SetVector(ShaderPropertyName::IdFromString(kSpriteTextureSizeName), size);
  const Texture* alpha = ResolveTexture(data.alphaTexture);
  if (alpha != nullptr) {
    sheet->SetTextureRaw(ShaderPropertyName::IdFromString(kSpriteAlphaTextureName), alpha->textureId, 2, 0);
  }
  // The hash follows the last write, since it has to describe the sheet's final contents.
  sheet->ComputeHash();
  for (int32_t i = 0; i < GetMaterialCount(); ++i) {
    GlobalObjectId reference = GetMaterialReference(i);
    if (reference == 0) continue;
    Object* object = ResolveObjectReference(&reference);
    if (object == nullptr || !IsA(object, &Material::typeInfo)) continue;
    auto* material = static_cast<Material*>(object);
    // The keyword is switched on the material object itself, so other renderers that share the
    // material see the change too.
    if (alpha != nullptr) {
      material->EnableKeyword(kSpriteAlphaTextureKeyword);
    } else {
      material->DisableKeyword(kSpriteAlphaTextureKeyword);
    }
  }
}

// The mirror flags go into the bounds because mirroring moves a sprite whose pivot is off centre.
// Without a sprite the box is a default one.
AABB SpriteRenderComponent::ComputeLocalBounds() const {
  const Sprite* resolved = ResolveSpriteReference(sprite);
  return resolved != nullptr ? resolved->GetBounds(0, 0, flipX != 0, flipY != 0) : AABB{};
}

void SpriteRenderComponent::UpdateLocalBounds() { block.localBounds = ComputeLocalBounds(); }

// Dirty bit 0 stands for the transform and bit 1 for the local bounds. The world box depends on
// both, so it is recomputed whichever of them changed.
void SpriteRenderComponent::UpdateTransformAndBounds() {
  if (IsDirty(0)) {
    TransformComponent* transform = GetTransform();
    if (transform != nullptr) {
      block.worldMatrix = transform->GetLocalToWorldMatrix();
      // Sprites are flat: never treated as uniformly scaled or as having no scale.
      block.transformType = (transform->GetWorldTransformType() & ~0x5u) | 0x2u;
    }
  }
  if (IsDirty(1)) UpdateLocalBounds();
  block.worldBounds = TransformAABBByCorners(block.localBounds, block.worldMatrix);
}

// Needs a non-null `sprite_`; both callers test it. The mesh reference is taken after the only
// failing step, so a false return leaves the caller no mesh to release. A sprite with no vertices
// or indices still gets a node, but no mesh is attached to its record.
bool SpriteRenderComponent::FinishSpriteNode(RenderNode& node, LinearBlockWriter& writer) {
  void* room = TakeScratchRoom(writer, sizeof(SpriteDrawRecord));
  if (room == nullptr) return false;
  auto* record = new (room) SpriteDrawRecord{};
  SpriteMeshData* mesh = sprite_->GetRenderData().GetMeshData();
  if (mesh != nullptr && mesh->vertices.size != 0 && mesh->indices.size != 0) {
    mesh->AddReference();
    record->mesh = mesh;
  }
  record->flipX = flipX;
  record->flipY = flipY;
  for (int32_t i = 0; i < 4; ++i) record->color[i] = color[i];
  node.customData = record;
  node.draw = &DrawSprite;
  node.batchDraw = &DrawSpriteBatch;
  node.cleanup = &ReleaseSpriteRecord;
  return true;
}

int32_t SpriteRenderComponent::ExtractRenderNode(RenderNodeQueue& queue, LinearBlockWriter& writer) {
  if (sprite_ == nullptr) return -1;
  if (GetMaterialCount() > 1) {
    Entity* entity = GetOwner();
    ReportFormatted(kReportWarning, __FILE__, __LINE__, GetObjectId(),
                    "The sprite renderer of '%s' has more than one material and is not drawn alone",
                    entity != nullptr ? entity->GetName() : "");
    return -1;
  }
  // The UVs are brought up to date before FinishSpriteNode takes its reference to the mesh.
  sprite_->UpdateUVs();
  const size_t index = queue.Count();
  if (!queue.Resize(index + 1)) return -1;
  RenderNodeFillArguments arguments{this, kFullDetailFade, static_cast<int32_t>(index), &writer};
  FillRenderNode(queue.Nodes(), arguments);
  RenderNode& node = queue[index];
  ClearProbeState(node);
  if (!FinishSpriteNode(node, writer)) {
    AbandonRenderNode(node);
    return -1;
  }
  return static_cast<int32_t>(index);
}

bool SpriteRenderComponent::ExtractIntoJobNode(RenderNodeJob& job, const SceneRendererEntry& entry, bool mainThread) {
  if (sprite_ == nullptr) return false;
  if (!mainThread && (sprite_->GetRenderData().uvDirty || IsDirty(0) || IsDirty(1))) {
    // UVs and refreshes belong to the main thread.
    RenderNodeJob::DeferCurrentItem(&job);
    return false;
  }
  // This has to precede CopyToRenderNode, which would otherwise copy an old matrix and old bounds
  // into the node.
  if (mainThread) {
    sprite_->UpdateUVs();
    RefreshRenderableIfDirty(*this);
  }
  const RenderNodeExtraction& extraction = *job.extraction;
  RenderNode& node = job.nodes[job.outputIndex];
  CopyToRenderNode(*this, ComputeEntryDetailFade(extraction.detailFadeData, entry), node);
  ClearProbeState(node);
  // A job may find a material that is not ready; the main-thread variant fills the list itself.
  const bool materials = mainThread ? FillMaterialList(*this, job.writer, node)
                                    : FillMaterialListIfReady(*this, job.writer, node);
  if (!materials || !FinishSpriteNode(node, job.writer)) {
    // The node took a reference on the sheet; a slot without a node gives it back here.
    if (materials) ReleaseMaterialEntries(node.materials, node.materialCount);
    ReleasePropertySheetReference(node.block.propertySheet);
    node.block.propertySheet = nullptr;
    // Only a material list that was not ready is worth another try on the main thread. When the
    // scratch memory is what ran out, the sprite is left out.
    if (!mainThread && !materials) RenderNodeJob::DeferCurrentItem(&job);
    return false;
  }
  node.batchingFlags = kSpriteNodeBatchable;
  return true;
}

namespace {
// Handles neighbouring entries of the sprite kind and stops at the first other kind or at the end.
// The first entry is taken without a test, so the caller must start on a sprite. The output index
// moves only for a filled node: of three sprites with the second deferred, position advances by 3
// and outputIndex by 2, leaving no gap.
void ExtractSpriteRendererRun(RenderNodeJob* job, bool mainThread) {
  const bool castersOnly = (job->extraction->flags & kExtractShadowCastersOnly) != 0;
  do {
    const SceneRendererEntry& entry = job->EntryAt(job->position);
    auto* renderer = static_cast<SpriteRenderComponent*>(entry.drawable);
    if (!castersOnly || GetFlagField(entry.drawable->block.flags, kRenderableShadowCastingShift, 3) != 0) {
      if (renderer->ExtractIntoJobNode(*job, entry, mainThread)) ++job->outputIndex;
    }
    ++job->position;
  } while (job->position < job->end && job->KindAt(job->position) == static_cast<int32_t>(kSpriteRendererKind));
}
}  // namespace

void SpriteRenderComponent::ExtractBatchOnMainThread(RenderNodeJob* job) { ExtractSpriteRendererRun(job, true); }
void SpriteRenderComponent::ExtractBatchOnJob(RenderNodeJob* job) { ExtractSpriteRendererRun(job, false); }

// The order of the calls is the stored layout. The colour passes through a local record and is
// copied back only when reading; the alignment after the two one-byte flags puts the following
// data on an aligned offset.
template <class Archive>
void SpriteRenderComponent::Transfer(Archive& archive) {
  Renderer::Transfer(archive);
  archive.TransferReference(sprite, "sprite", 0, "Ref<Sprite>");
  FloatColor tint{color[0], color[1], color[2], color[3]};
  TransferValueField(tint, "color", archive);
  archive.Align();
  archive.Transfer(flipX, "flipX", kFieldBool);
  archive.Transfer(flipY, "flipY", kFieldBool);
  archive.Align();
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    color[0] = tint.r;
    color[1] = tint.g;
    color[2] = tint.b;
    color[3] = tint.a;
  }
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(SpriteRenderComponent)
ENGINE_INSTANTIATE_TRANSFERS(SpriteRenderComponent);

bool DefineSpriteRenderComponentClass() {
  return DefineCoreClass(kClassIdSpriteRenderComponent,
                         {&SpriteRenderComponent::typeInfo, &SpriteRenderComponent::Create,
                          static_cast<int32_t>(sizeof(SpriteRenderComponent)),
                          &SpriteRenderComponent::RegisterClassCallbacks, nullptr,
                          &SpriteRenderComponent::CleanupClass});
}
void UndefineSpriteRenderComponentClass() { UndefineCoreClass(kClassIdSpriteRenderComponent); }
