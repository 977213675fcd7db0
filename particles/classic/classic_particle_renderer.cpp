/*
 * Turns the emitter's particles into a render node that draws from copies. CompleteSetup and the
 * tile setters keep the tile table up to date, UpdateTransformAndBounds derives the bounds from
 * the emitter's frame state, and FillRenderNode gathers particles, tiles, camera values and
 * settings into one batch. The batch and its tiles lie in the writer's scratch room, while the
 * particle copy is a separate allocation that the node's cleanup frees. Loaded and script-set tile
 * values are clamped before they size the table.
 */
#include "particles/classic/classic_particle_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/math/quaternion.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/type_registry.h"
#include "objects/creation/primitive_entities.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "particles/classic/classic_particle_emitter.h"
#include "particles/classic/classic_quad_builder.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ClassicParticleRenderer::typeInfo;

namespace {

// The tile block of the stored form.
struct StoredTileAnimation {
  static const char* const kTransferTypeName;
  // Pointers to the renderer's own fields, so reading an archive fills them directly and nothing
  // has to be copied back.
  int32_t* columns;
  int32_t* rows;
  float* cycles;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(*columns, "tileColumns");
    archive.Transfer(*rows, "tileRows");
    archive.Transfer(*cycles, "tileCycles");
  }
};
const char* const StoredTileAnimation::kTransferTypeName = "TileAnimation";

// At least 1, because the grid divides by both axes.
int32_t ClampTileAxis(int32_t value) { return value < 1 ? 1 : value; }

// The first count cells of a columns x rows grid, row by row from the top: the row's top is worked
// out once, and no division splits each index. Kept out of line so that the fuzz build can leave
// its tens of thousands of steps, which no stored value steers, unrecorded.
[[gnu::noinline]] void FillTileGrid(FloatRect* rects, size_t count, int32_t tileColumns, int32_t tileRows) {
  const float columns = static_cast<float>(tileColumns);
  const float rows = static_cast<float>(tileRows);
  const float width = 1.0f / columns;
  const float height = 1.0f / rows;
  size_t i = 0;
  for (int32_t row = 0; i < count; ++row) {
    // Rows count down from 1. In a 4 x 2 grid each cell is 0.25 x 0.5, row 0 gets 0.5 and row 1
    // gets 0, so cell 5 is {0.25, 0, 0.25, 0.5}.
    const float top = 1.0f - height - static_cast<float>(row) / rows;
    // A capped table can end in the middle of a row, so the row stops at count.
    const size_t rowEnd = std::min(count, i + static_cast<size_t>(tileColumns));
    for (int32_t column = 0; i < rowEnd; ++column, ++i) {
      rects[i] = FloatRect{static_cast<float>(column) / columns, top, width, height};
    }
  }
}

float ClampTileCycles(float value) {
  if (!(value > 0.0f)) return 0.0f;  // NaN as 0
  return value < kClassicMaxTileCycles ? value : kClassicMaxTileCycles;
}

// The node's cleanup. It frees only the particle copy, as the batch and its tiles belong to the
// scratch room, and clears the pointer so that a second call does nothing.
void ReleaseParticleCopy(RenderNodeQueue* queue, int32_t nodeIndex) {
  auto* batch = static_cast<ClassicQuadBatch*>((*queue)[static_cast<size_t>(nodeIndex)].customData);
  if (batch == nullptr || batch->particleCopy == nullptr) return;
  ENGINE_FREE(batch->particleCopy, kMemoryTagFrame);
  batch->particleCopy = nullptr;
}

TransformComponent* EntityTransform(const Entity* entity) {
  return entity != nullptr ? static_cast<TransformComponent*>(GetEntityTransform(entity)) : nullptr;
}

}  // namespace

ClassicParticleRenderer::ClassicParticleRenderer(MemoryTag memoryTag, int32_t creationMode)
    : Renderer(kClassicRendererKind, memoryTag, creationMode) {
  ClassicParticleRenderer::ResetToDefaults();
  // Starts inactive; ApplyEnabledState turns it on once the emitter has particles.
  SetActiveState(false);
}

ClassicParticleRenderer::~ClassicParticleRenderer() { FreeTiles(); }

void ClassicParticleRenderer::ResetToDefaults() {
  Renderer::ResetToDefaults();
  renderMode = kClassicModeBillboard;
  stretchLength = kClassicDefaultStretchLength;
  stretchSpeed = 0.0f;
  maxScreenSize = kClassicDefaultMaxScreenSize;
  tileColumns = 1;
  tileRows = 1;
  tileCycles = 1.0f;
  cameraStretch = 0.0f;
}

// Clears the pointer and the count together: elsewhere a tileCount_ above 0 is taken to mean that
// tileRects_ holds that many.
void ClassicParticleRenderer::FreeTiles() {
  if (tileRects_ != nullptr) ENGINE_FREE(tileRects_, kMemoryTagClassicTiles);
  tileRects_ = nullptr;
  tileCount_ = 0;
}

void ClassicParticleRenderer::ClampSettings() {
  // Negative values and NaN become 0.
  if (!(maxScreenSize > 0.0f)) maxScreenSize = 0.0f;
  tileColumns = ClampTileAxis(tileColumns);
  tileRows = ClampTileAxis(tileRows);
  tileCycles = ClampTileCycles(tileCycles);
}

template <class Archive>
void ClassicParticleRenderer::Transfer(Archive& archive) {
  Renderer::Transfer(archive);
  archive.Transfer(cameraStretch, "cameraStretch");
  archive.Transfer(renderMode, "renderMode");
  archive.Transfer(stretchLength, "stretchLength");
  archive.Transfer(stretchSpeed, "stretchSpeed");
  archive.Transfer(maxScreenSize, "maxScreenSize");
  bool legacy = false;
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) legacy = archive.IsStoredVersionAtMost(kTransferVersion - 1);
  // Older data holds only the column count, under its own name; tileRows and tileCycles keep the
  // values they had before the read.
  if (legacy) {
    archive.Transfer(tileColumns, "tileColumnsLegacy");
  } else {
    StoredTileAnimation tiles{&tileColumns, &tileRows, &tileCycles};
    archive.Transfer(tiles, "tileAnimation");
  }
  // Whatever was stored, the table the values ask for stays within its caps.
  if constexpr (IsReadingArchiveKind(Archive::kKind)) ClampSettings();
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ClassicParticleRenderer)
ENGINE_INSTANTIATE_TRANSFERS(ClassicParticleRenderer);

void ClassicParticleRenderer::CheckConsistency() {
  Renderer::CheckConsistency();
  ClampSettings();
}

void ClassicParticleRenderer::CompleteSetup(int32_t mode) {
  UpdateSortKey(mode);
  // The table is not stored, so it is worked out here from the loaded axes.
  BuildTileRects();
}

// Looked up on each call, so no pointer can outlive a removed emitter. It asks for the abstract
// base class, so whichever shape class the owner has is found.
ClassicParticleEmitter* ClassicParticleRenderer::FindEmitter() const {
  Entity* owner = GetOwner();
  return owner != nullptr ? static_cast<ClassicParticleEmitter*>(
                                FindComponentOfType(owner, &ClassicParticleEmitter::typeInfo))
                          : nullptr;
}

void ClassicParticleRenderer::ApplyEnabledState() {
  if (ClassicParticleEmitter* emitter = FindEmitter()) {
    const bool hasParticles = emitter->GetParticleCount() > 0;
    // Active only while there is something to draw; the bounds are marked for a rebuild because
    // the particles may have moved since the last one.
    SetActiveState(hasParticles);
    if (hasParticles) MarkBoundsDirty();
  } else {
    SetInSceneList(false);
  }
  Renderer::ApplyEnabledState();
}

// Replaces the table with one for the present axes. True means the table matches them, including
// the case where none is needed; after a failed allocation the old table is gone and the renderer
// has no tiles.
bool ClassicParticleRenderer::BuildTileRects() {
  tileColumns = ClampTileAxis(tileColumns);
  tileRows = ClampTileAxis(tileRows);
  // In 64 bits and capped: script-set axes must not wrap the table's size.
  int64_t n = static_cast<int64_t>(tileColumns) * static_cast<int64_t>(tileRows);
  if (n > kClassicMaxTiles) {
    ENGINE_REPORT(kReportWarning, "A %d x %d tile grid is above %lld tiles; the table keeps the first %lld",
                  tileColumns, tileRows, static_cast<long long>(kClassicMaxTiles),
                  static_cast<long long>(kClassicMaxTiles));
    n = kClassicMaxTiles;
  }
  // A single tile is the whole texture, so it is kept as no table at all.
  if (n == 1) n = 0;
  FreeTiles();
  if (n == 0) return true;
  const size_t count = static_cast<size_t>(n);
  // Guards the byte count where size_t is narrow.
  if (count > std::numeric_limits<size_t>::max() / sizeof(FloatRect)) return false;
  auto* rects = static_cast<FloatRect*>(ENGINE_ALLOCATE(count * sizeof(FloatRect), kMemoryTagClassicTiles));
  if (rects == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for %lld particle tiles", static_cast<long long>(n));
    return false;
  }
  FillTileGrid(rects, count, tileColumns, tileRows);
  tileRects_ = rects;
  tileCount_ = static_cast<int32_t>(n);
  return true;
}

void ClassicParticleRenderer::SetTileColumns(int32_t value) {
  value = ClampTileAxis(value);
  // Compared after the clamp, so 0 on a one-column grid changes nothing. An unchanged value also
  // leaves a table given through SetTileRects in place, while a changed one replaces it.
  if (value == tileColumns) return;
  tileColumns = value;
  BuildTileRects();
}

void ClassicParticleRenderer::SetTileRows(int32_t value) {
  value = ClampTileAxis(value);
  if (value == tileRows) return;
  tileRows = value;
  BuildTileRects();
}

void ClassicParticleRenderer::SetTileCycles(float value) { tileCycles = ClampTileCycles(value); }

// Takes a copy of the caller's rectangles, at most the tile limit; tileColumns and tileRows are
// not changed to match.
void ClassicParticleRenderer::SetTileRects(const FloatRect* rects, int32_t count) {
  if (rects == nullptr || count <= 0) {
    FreeTiles();
    return;
  }
  const int64_t n = count < kClassicMaxTiles ? count : kClassicMaxTiles;
  auto* copy = static_cast<FloatRect*>(ENGINE_ALLOCATE(static_cast<size_t>(n) * sizeof(FloatRect), kMemoryTagClassicTiles));
  if (copy == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for %d particle tiles", count);
    return;
  }
  std::memcpy(copy, rects, static_cast<size_t>(n) * sizeof(FloatRect));
  // Freed only once the copy is complete, so a failed allocation keeps the old table and rects may
  // even point into it.
  FreeTiles();
  tileRects_ = copy;
  tileCount_ = static_cast<int32_t>(n);
}

// The number of tile frames in a particle's life: 8 tiles at 2.5 cycles give 20, and no table
// gives 0. Worked out in double and capped, because converting a value beyond int32_t is
// undefined.
int32_t ClassicParticleRenderer::GetFrameTotal() const {
  const double total = static_cast<double>(ClampTileCycles(tileCycles)) * static_cast<double>(tileCount_);
  return total < 2147483647.0 ? static_cast<int32_t>(total) : std::numeric_limits<int32_t>::max();
}

void ClassicParticleRenderer::UpdateLocalBounds() {
  const ClassicParticleEmitter* emitter = FindEmitter();
  if (emitter == nullptr || emitter->GetParticleCount() == 0) {
    block.localBounds = worldBox_ = AABB{Float3{0.0f, 0.0f, 0.0f}, Float3{0.0f, 0.0f, 0.0f}};
    return;
  }
  const ClassicParticleFrameState& state = emitter->frameState;
  // This box covers particle centres only; stretching and size are added below.
  MinMaxBox box = state.bounds;
  if (renderMode == kClassicModeStretchedWide) {
    for (size_t i = 0; i < emitter->particles.size; ++i) {
      const ClassicParticle& p = emitter->particles[i];
      const float speedSquared = Dot(p.velocity, p.velocity);
      // Too slow to have a direction, and dividing by its speed could blow up.
      if (!(speedSquared > kClassicEpsilon)) continue;
      const Float3 direction = p.velocity * (1.0f / std::sqrt(speedSquared));
      // Adds the tail end, which trails behind the particle. Velocity (0, 4, 0), size 0.5,
      // stretchLength 2 and stretchSpeed 0.25 put it 1 + 1 = 2 units below the position.
      box.Encapsulate(p.position - direction * (stretchLength * p.size) - p.velocity * stretchSpeed);
    }
  }
  // Each quad reaches out from its centre, so the box grows on all sides in proportion to the
  // largest size.
  const float pad = state.largestGrownSize * kClassicBoundsPad;
  const Float3 padding{pad, pad, pad};
  box.minimum = box.minimum - padding;
  box.maximum = box.maximum + padding;
  // From corners to centre and half extents: 0 to 4 on an axis becomes centre 2, extent 2.
  const AABB particleBox{(box.minimum + box.maximum) * 0.5f, (box.maximum - box.minimum) * 0.5f};
  Float3 position{0.0f, 0.0f, 0.0f};
  Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  if (TransformComponent* transform = GetTransform()) transform->GetWorldPositionAndRotation(&position, &rotation);
  // The box is in whichever space the particles are simulated in, and the other one is derived
  // from it by position and rotation, without scale.
  if (state.worldSimulation != 0) {
    worldBox_ = particleBox;
    block.localBounds = InverseTransformAABBByPositionRotation(particleBox, position, rotation);
  } else {
    block.localBounds = particleBox;
    worldBox_ = TransformAABBByPositionRotation(particleBox, position, rotation);
  }
}

// Flag 0 covers the transform and flag 1 the bounds, so each part is redone only when needed.
// UpdateLocalBounds must run before worldBox_ is copied, as it sets it.
void ClassicParticleRenderer::UpdateTransformAndBounds() {
  if (IsDirty(0)) {
    if (TransformComponent* transform = GetTransform()) {
      block.transformType = transform->GetWorldTransformType();
      block.worldMatrix = transform->GetLocalToWorldMatrix();
    }
  }
  if (!IsDirty(1)) return;
  UpdateLocalBounds();
  block.worldBounds = worldBox_;
}

// Gives the index of the filled node, or a negative value when there is nothing to draw or no
// room. All memory is obtained before the base takes a node, so a shortage never leaves a node
// half filled.
int32_t ClassicParticleRenderer::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  ClassicParticleEmitter* emitter = FindEmitter();
  // An inactive owner keeps its particles but shows none of them.
  if (emitter == nullptr || emitter->GetParticleCount() == 0 || !emitter->OwnerActive()) return -1;
  // The camera whose render loop asks for the node.
  CameraRegistry* cameras = GetCameraRegistry();
  Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
  if (camera == nullptr) return -1;
  const int32_t count = emitter->GetParticleCount();
  auto* batch = static_cast<ClassicQuadBatch*>(TakeScratchRoom(*arguments.writer, sizeof(ClassicQuadBatch)));
  FloatRect* tiles = nullptr;
  if (tileCount_ > 0) {
    tiles = static_cast<FloatRect*>(
        TakeScratchRoom(*arguments.writer, static_cast<uint32_t>(tileCount_) * static_cast<uint32_t>(sizeof(FloatRect))));
  }
  // Tested before the particle copy is allocated, so this return has nothing to free.
  if (batch == nullptr || (tileCount_ > 0 && tiles == nullptr)) return -1;
  const size_t bytes = sizeof(ClassicParticle) * static_cast<size_t>(count);
  // The draw works from this copy, so later changes to the emitter's array, or its storage moving,
  // do not reach it.
  auto* copy = static_cast<ClassicParticle*>(ENGINE_ALLOCATE_ALIGNED(bytes, 16, kMemoryTagFrame));
  if (copy == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory to draw %d classic particles", count);
    return -1;
  }
  const int32_t index = Renderer::FillRenderNode(nodes, arguments);
  if (index < 0) {
    // No node carries the cleanup yet, so the copy has to be freed here.
    ENGINE_FREE(copy, kMemoryTagFrame);
    return index;
  }
  std::memcpy(copy, emitter->particles.data, bytes);
  if (tiles != nullptr) std::memcpy(tiles, tileRects_, static_cast<size_t>(tileCount_) * sizeof(FloatRect));

  TransformComponent* transform = GetTransform();
  Float3 position{0.0f, 0.0f, 0.0f};
  Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  if (transform != nullptr) {
    batch->particleToWorld = transform->GetLocalToWorldMatrixNoScale();
    transform->GetWorldPositionAndRotation(&position, &rotation);
  } else {
    batch->particleToWorld.SetIdentity();
  }
  batch->worldToCamera = camera->GetWorldToCameraMatrix();
  const bool world = emitter->frameState.worldSimulation != 0;
  // Given in the particles' space: unchanged for world simulation, turned by the inverse of the
  // owner's rotation for local.
  batch->cameraVelocity =
      world ? camera->GetVelocity() : QuaternionRotateVector(QuaternionConjugate(rotation), camera->GetVelocity());
  TransformComponent* cameraTransform = EntityTransform(camera->GetOwner());
  batch->cameraRotation = cameraTransform != nullptr ? cameraTransform->GetWorldRotation() : Quat{0.0f, 0.0f, 0.0f, 1.0f};
  const float farClip = camera->GetFarClip();
  const float farWidth = camera->GetFarPlaneWidth() * maxScreenSize;
  // The size limit is a share of the view's width. An orthographic view is equally wide at every
  // depth, so the limit is a constant.
  if (camera->IsOrthographic()) {
    batch->sizeScale = 0.0f;
    batch->sizeBias = farWidth;
  } else {
    // A perspective view widens with distance, so the limit is kept per unit of depth. A far width
    // of 200, maxScreenSize 0.5 and far clip 1000 give -100 / 1000 = -0.1; a far clip of 0 gives 0
    // instead of a division by zero.
    batch->sizeScale = farClip != 0.0f ? -farWidth / farClip : 0.0f;
    batch->sizeBias = 0.0f;
  }
  batch->cameraStretch = cameraStretch;
  batch->stretchSpeed = stretchSpeed;
  batch->stretchLength = stretchLength;
  batch->renderMode = renderMode;
  batch->frameTotal = GetFrameTotal();
  batch->worldSimulation = emitter->frameState.worldSimulation;
  batch->particleCount = count;
  batch->particleCopy = copy;
  batch->tileCount = tileCount_;
  batch->tileCopy = tiles;

  RenderNode& node = nodes[index];
  // From here the node owns the particle copy through the batch, and its cleanup must run for the
  // copy to be freed.
  node.customData = batch;
  node.draw = &ClassicQuadDrawCallback;
  node.cleanup = &ReleaseParticleCopy;
  return index;
}

// Takes any component and searches its owner, which is how the emitter reaches the renderer beside
// it; null without an owner.
ClassicParticleRenderer* FindClassicRenderer(const Component& component) {
  Entity* owner = component.GetOwner();
  return owner != nullptr ? static_cast<ClassicParticleRenderer*>(
                                FindComponentOfType(owner, &ClassicParticleRenderer::typeInfo))
                          : nullptr;
}

void ClassicParticleRenderer::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() ||
      registry->FindTypeById(kClassIdClassicParticleRenderer) != nullptr) {
    return;
  }
  // The renderer base lives with the render pipeline; without it there is nothing to draw with.
  if (registry->FindTypeById(kClassIdRenderer) == nullptr) return;
  RegisterType(MakeTypeRegistration<ClassicParticleRenderer>(kClassIdClassicParticleRenderer, "ClassicParticleRenderer",
                                                             &Renderer::typeInfo, &typeInfo));
}
