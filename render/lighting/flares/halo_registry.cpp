/*
 * Keeps the halo records and draws those the current camera can see as camera-facing fans in one
 * triangle strip. AddHalo hands out ids, and updates and removals find their record by id. Render
 * filters the records by depth and layer, copies the kept ones into blocks of a frame-heap
 * allocation, schedules RenderHalosJob with one part per block and draws all the strips with one
 * call. The job works from these copies and the camera position stored beside them, so it never
 * reads the registry itself.
 */
#include "render/lighting/flares/halo_registry.h"

#include <cmath>
#include <new>

#include "foundation/math/gradient.h"
#include "foundation/math/matrix33.h"
#include "foundation/math/rotation.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/flares/flare_constants.h"
#include "render/lighting/flares/flare_geometry.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/textures/materials/material.h"

namespace {

constexpr int32_t kBuiltinShaderHalos = 6;
constexpr MemoryTag kMemoryTagHaloRegistry = 5;
PredefinedVertexLayout gHaloLayout(kFlareVertexChannels);
HaloRegistry* gHaloRegistry = nullptr;
// Kept outside the registry, so the same material can be found again after the registry is
// destroyed and created anew.
GlobalObjectId gHaloMaterial = 0;

size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

Float3 Add(const Float3& a, const Float3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Float3 Sub(const Float3& a, const Float3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Float3 Scale(const Float3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

}  // namespace

HaloRegistry* GetHaloRegistry() { return gHaloRegistry; }

// Does nothing when a registry exists. After a failed allocation the pointer stays null, so
// GetHaloRegistry returns null and a later call can try again.
void CreateHaloRegistry() {
  if (gHaloRegistry != nullptr) return;
  void* memory = AllocateTagged(sizeof(HaloRegistry), alignof(HaloRegistry), kMemoryTagHaloRegistry, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the halo registry");
    return;
  }
  gHaloRegistry = new (memory) HaloRegistry();
}

void DestroyHaloRegistry() {
  if (gHaloRegistry == nullptr) return;
  // The registry was built with placement new in tagged memory, so its destructor is called by
  // hand and the memory goes back under the same tag.
  gHaloRegistry->~HaloRegistry();
  FreeTagged(gHaloRegistry, kMemoryTagHaloRegistry);
  gHaloRegistry = nullptr;
}

Material* GetHaloMaterial() {
  GlobalObjectId id = gHaloMaterial;
  Object* existing = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return existing != nullptr && IsA(existing, &Material::typeInfo) ? static_cast<Material*>(existing) : nullptr;
}

int32_t HaloRegistry::AddHalo() {
  // Records stay in ascending id order, so the last has the highest id and adding 1 gives one that
  // no live record uses. Ids start at 1 because 0 reports failure. An id can return: with 1, 2 and
  // 3, removing 3 makes the next one 3 again.
  const int32_t id = records_.size == 0 ? 1 : records_.data[records_.size - 1].id + 1;
  if (!records_.ReserveElements(records_.size + 1)) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for halo %d", id);
    return 0;
  }
  // Alpha sits in the highest byte; the other three stay 0 until UpdateHalo sets a colour.
  const uint32_t opaqueBlack = static_cast<uint32_t>(QuantizeUnitFloat(kLightUnit)) << 24;
  records_.PushBack(HaloRecord{{0.0f, 0.0f, 0.0f}, opaqueBlack, kLightUnit, id, 1u});
  return id;
}

// The returned pointer is good only until a halo is added or removed, as either can move the
// records.
HaloRecord* HaloRegistry::Find(int32_t id) {
  for (HaloRecord& record : records_) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

void HaloRegistry::RemoveHalo(int32_t id) {
  HaloRecord* record = Find(id);
  if (record == nullptr) return;
  const size_t index = static_cast<size_t>(record - records_.data);
  // Shifting keeps the ids ascending, as AddHalo needs. Moving the last record into the gap would
  // turn 1, 2, 3 without 1 into 3, 2, and the next id would be a second 3.
  for (size_t i = index + 1; i < records_.size; ++i) records_.data[i - 1] = records_.data[i];
  --records_.size;
}

void HaloRegistry::UpdateHalo(int32_t id, const Float3& position, uint32_t color, float size, uint32_t layerBit) {
  HaloRecord* record = Find(id);
  if (record == nullptr) return;
  record->position = position;
  record->color = color;
  record->size = size;
  record->layerBit = layerBit;
}

// Dims a halo as the camera comes near: full colour from size * kSizeFromExtent away, then falling
// linearly down to a distance of one size, inside which Render drops the halo.
uint32_t FadeHaloColor(uint32_t color, float depth, float size) {
  const float d = -depth;
  // A kept halo of size 0 has d >= 0 and returns here, before the division by size.
  if (d >= size * kSizeFromExtent) return color;
  // At d = size the first two terms cancel and only kFlareSplit is left; at 1.5 * size half of
  // kFlareColorScale is added to that.
  const float level = kFlareColorScale * d / size - kFlareColorScale + kFlareSplit;
  const int32_t n = level >= 0.0f ? static_cast<int32_t>(level) : static_cast<int32_t>(level - kHaloFadeFloorStep);
  // Kept halos lie at least one size away, so the level is never below the bias; a negative factor
  // would be meaningless, so it stops at 0.
  const uint32_t factor = n + 1 > 0 ? static_cast<uint32_t>(n + 1) : 0u;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t c = (color >> shift) & 0xFFu;
    // All four channels, alpha included, are scaled by factor / 256: with factor 129 a byte of 200
    // becomes 25800 >> 8 = 100, and a factor of 256 gives the byte back unchanged.
    out |= (((c * factor) >> 8) & 0xFFu) << shift;
  }
  return out;
}

// Writes kHaloStripVertices vertices per halo, which must match the vertex count that Render puts
// in the part.
void RenderHalosJob(void* data) {
  auto* part = static_cast<GeometryPart*>(data);
  if (part == nullptr || part->vertexPointer == nullptr || part->userData == nullptr) return;
  const auto& block = *static_cast<const HaloJobBlock*>(part->userData);
  auto* out = static_cast<FlareVertex*>(part->vertexPointer);
  constexpr float M = kFlareDefaultElementSize;
  constexpr float U = kLightUnit;
  for (int32_t h = 0; h < block.count; ++h) {
    const HaloRecord& halo = block.halos[h];
    const uint32_t faded = FadeHaloColor(halo.color, block.depths[h], halo.size);
    uint32_t color;
    if (block.linearColor != 0) {
      float rgba[4];
      for (int i = 0; i < 4; ++i) rgba[i] = static_cast<float>((faded >> (8 * i)) & 0xFFu) / kFlareColorScale;
      color = PackFlareVertexColor(rgba, true, block.swapColor != 0);
    } else {
      // A byte read back and quantised again is the same byte: only the order may change.
      color = block.swapColor != 0 ? (faded & 0xFF00FF00u) | (faded & 0xFFu) << 16 | ((faded >> 16) & 0xFFu) : faded;
    }

    const Float3 forward = Sub(block.cameraPosition, halo.position);
    Matrix33 look;
    // With the camera straight above or below the halo, forward is parallel to the first reference
    // axis, which then cannot fix a rotation; the second axis is at a right angle to it.
    if (!BuildLookRotationMatrix(forward, kLookReferenceAxis, look)) BuildLookRotationMatrix(forward, kLookFallbackAxis, look);
    const Float3 R = Scale({look.m[0], look.m[1], look.m[2]}, halo.size);
    const Float3 Up = Scale({look.m[3], look.m[4], look.m[5]}, halo.size);
    // The centre is shifted along the line to the camera by this vector, while the ring stays in
    // the plane through the halo's position.
    const Float3 F = Scale({look.m[6], look.m[7], look.m[8]}, halo.size * kHaloCentreDepth);
    const Float3& P = halo.position;
    // The centre, then the ring A0 to A7.
    const Float3 points[9] = {Sub(P, F),          Sub(P, R),  Sub(Sub(P, R), Up), Sub(P, Up), Sub(Add(P, R), Up),
                              Add(P, R),          Add(Add(P, R), Up), Add(P, Up), Add(Sub(P, R), Up)};
    static constexpr float kUv[9][2] = {{M, M}, {0, M}, {0, 0}, {M, 0}, {U, 0}, {U, M}, {U, U}, {M, U}, {0, U}};
    FlareVertex corner[9];
    for (int i = 0; i < 9; ++i) {
      corner[i] = FlareVertex{points[i].x, points[i].y, points[i].z, color, kUv[i][0], kUv[i][1]};
    }
    // Cv, Cv, A0, Cv, A1, ..., Cv, A7, Cv, A0, Cv, Cv.
    static constexpr uint8_t kStrip[kHaloStripVertices] = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 1, 0, 0};
    FlareVertex* v = out + kHaloStripVertices * h;
    for (int n = 0; n < kHaloStripVertices; ++n) v[n] = corner[kStrip[n]];
  }
}

void HaloRegistry::Render(const CullingOutput* output, ShaderRenderState& state, const Matrix44& viewMatrix) {
  if (records_.size == 0) return;
  if (output != nullptr && output->overrideShader != nullptr) return;
  GraphicsConfig* config = GetGraphicsConfig();
  Material* material = GetHaloMaterial();
  if (config != nullptr) config->EnsureBuiltinMaterial(config->GetBuiltinShaderSetting(kBuiltinShaderHalos), &material, 1);
  gHaloMaterial = material != nullptr ? material->GetObjectId() : 0;
  if (material == nullptr) return;
  CameraRegistry* cameras = GetCameraRegistry();
  Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
  if (camera == nullptr || buffer == nullptr) return;
  TransformComponent* transform = GetTransformOfEntity(camera->GetOwner());
  const Float3 cameraPosition = transform != nullptr ? transform->GetWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
  const uint32_t mask = camera->GetCullingMask();

  // Sized for the case that every halo is kept. Blocks left over after the filter are never
  // filled, and only blockCount parts are scheduled.
  const size_t blockCapacity = (records_.size + kHalosPerBlock - 1) / kHalosPerBlock;
  const size_t partsAt = AlignUp(sizeof(FrameJobHeader), 16);
  const size_t blocksAt = AlignUp(partsAt + sizeof(GeometryPart) * blockCapacity, 16);
  const size_t total = blocksAt + sizeof(HaloJobBlock) * blockCapacity;
  auto* bytes = static_cast<uint8_t*>(AllocateTagged(total, 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (bytes == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of frame memory for %zu halos", records_.size);
    return;
  }
  auto* header = reinterpret_cast<FrameJobHeader*>(bytes);
  auto* parts = reinterpret_cast<GeometryPart*>(bytes + partsAt);
  auto* blocks = reinterpret_cast<HaloJobBlock*>(bytes + blocksAt);
  header->submission = {0, parts};
  header->drawArea = bytes + blocksAt;
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const uint8_t linear = GetColorSpaceSetting() == 1 ? 1 : 0;
  const uint8_t swap = caps != nullptr && caps->swapsColorBytes != 0 ? 1 : 0;

  int32_t blockCount = 0;
  int32_t kept = 0;
  HaloJobBlock* open = nullptr;
  // Writes the open block's part once its count is final. It indexes with blockCount - 1, so it
  // must run before blockCount is raised for the next block, and once more after the loop.
  auto close = [&] {
    if (open != nullptr && open->count > 0) {
      parts[blockCount - 1] = GeometryPart{nullptr, nullptr, kHaloStripVertices * open->count, 0, kFlareVertexStride, open};
    }
  };
  for (const HaloRecord& record : records_) {
    const Float3& p = record.position;
    // View-space z from the third row of the column-major matrix; it is negative in front of the
    // camera.
    const float depth = viewMatrix.m[2] * p.x + viewMatrix.m[6] * p.y + viewMatrix.m[10] * p.z + viewMatrix.m[14];
    // Keeps a halo that lies at least its own size ahead: with size 2, a depth of -5 stays and -1
    // goes. The negated comparison drops a NaN depth too.
    if (!(depth <= -record.size) || (mask & record.layerBit) == 0) continue;
    if (open == nullptr || open->count == kHalosPerBlock) {
      close();
      open = &blocks[blockCount++];
      open->count = 0;
      open->cameraPosition = cameraPosition;
      open->linearColor = linear;
      open->swapColor = swap;
    }
    open->halos[open->count] = record;
    open->depths[open->count] = depth;
    ++open->count;
    ++kept;
  }
  close();
  // With no halo kept nothing is scheduled, so no release callback would free the block.
  if (blockCount == 0) {
    FreeTagged(bytes, kMemoryTagFrame);
    return;
  }
  const uint32_t handle = device->CreateGeometryJobHandle();
  if (handle == 0) {
    ENGINE_ERROR("No geometry job handle is left for %d halos", kept);
    FreeTagged(bytes, kMemoryTagFrame);
    return;
  }
  header->submission.handle = handle;
  // From here the block belongs to the job; its release callback frees it after the last fill.
  ChunkHandle chunk = kNoChunk;
  device->ScheduleDynamicGeometryJob(&RenderHalosJob, &ReleaseFrameJobData, &header->submission, blockCount,
                                     kTopologyTriangleStrip, &chunk);
  device->EndGeometryJob(handle);

  const Matrix44 savedWorld = *device->GetWorldMatrix();
  Matrix44 identity;
  identity.SetIdentity();
  // The fill writes world-space positions, so the world matrix must be the identity while they are
  // drawn.
  device->SetWorldMatrixAndType(identity, 0);
  // When the pass cannot be applied the draw is left out, but the job is already scheduled and the
  // world matrix is still restored.
  if (const uint32_t* applied = material->ApplyPass(0, &state)) {
    // One range from 0 covers the strips of all parts: 5 kept halos make 5 * kHaloStripVertices
    // vertices. The count comes from a local, since the block may already be freed.
    const ChunkSubRange range = {kFlareVertexStride, 0, kHaloStripVertices * kept, 0, 0};
    VertexLayoutEntry* declaration = gHaloLayout.entry != nullptr ? gHaloLayout.entry->GetDeclaration(applied[0], nullptr)
                                                                  : nullptr;
    buffer->DrawChunk(chunk, applied, kFlareVertexChannels, declaration, &range, 1);
  }
  device->SetWorldMatrix(savedWorld);
}
