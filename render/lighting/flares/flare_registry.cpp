/*
 * Keeps the lens flare slots and one fade list per camera, and draws the current camera's flares
 * from them. The two are tied by index: fade i of a list belongs to slot i, so a new slot grows
 * every list and slots are never erased. Render drives a frame: it gets the material, calls
 * UpdateFades, which spreads the slots over FlareFadeJob batches and waits for them, then copies
 * each visible flare into one frame-heap block for the fill job. The draws follow in slot order,
 * one per run of equal textures.
 */
#include "render/lighting/flares/flare_registry.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/frame_clock.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/transforms/transform.h"
#include "render/geometry/renderers/stack_or_heap_array.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/flares/flare_constants.h"
#include "render/lighting/flares/flare_geometry.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/lighting/settings/graphics_config.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture.h"

namespace {

constexpr int32_t kBuiltinShaderFlares = 7;
constexpr const char* kFlareTextureProperty = "_FlareTexture";
PredefinedVertexLayout gFlareLayout(kFlareVertexChannels);

FlareRegistry* gFlareRegistry = nullptr;

void DestroyFlareRegistry() {
  delete gFlareRegistry;
  gFlareRegistry = nullptr;
}

// Rounds up by integer division, so the alignment need not be a power of two: 20 with 16 gives 35
// / 16 * 16 = 32, and 32 stays 32.
size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

GlobalObjectId IdOf(const Camera* camera) { return camera != nullptr ? camera->GetObjectId() : 0; }

// A camera whose owner has no transform counts as standing at the world origin, and the fade rays
// then start there.
Float3 CameraPosition(Camera& camera) {
  TransformComponent* transform = GetTransformOfEntity(camera.GetOwner());
  return transform != nullptr ? transform->GetWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
}

// Turns a stored id into a typed pointer, or null for id 0, an id that no longer resolves or an
// object of another type. The registry keeps ids from frame to frame and callers test the result
// on each use.
template <class T>
T* Resolve(GlobalObjectId id, const TypeInfo* type) {
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return object != nullptr && IsA(object, type) ? static_cast<T*>(object) : nullptr;
}

}  // namespace

FlareRegistry::FlareRegistry() { slots_.tag = kMemoryTagDefault; }

// The storage of the slots and of each fade list is released explicitly, just as RemoveCamera does
// before it erases a list.
FlareRegistry::~FlareRegistry() {
  slots_.FreeStorage();
  for (auto& entry : cameras_) entry.second.FreeStorage();
}

// A failed allocation leaves the pointer null, so the next call tries again. The exit handler is
// registered only on the path that has just made the registry.
FlareRegistry* FlareRegistry::Get() {
  if (gFlareRegistry == nullptr) {
    gFlareRegistry = new (std::nothrow) FlareRegistry();
    if (gFlareRegistry == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Out of memory for the flare registry");
      return nullptr;
    }
    std::atexit(&DestroyFlareRegistry);
  }
  return gFlareRegistry;
}

// The returned index is the caller's lasting handle for its flare and also the position of that
// flare's value in every camera's fade list.
int32_t FlareRegistry::AddFlare() {
  for (size_t i = 0; i < slots_.size; ++i) {
    if (slots_.data[i].inUse != 0) continue;
    slots_.data[i].inUse = 1;
    // A reused slot starts dark for every camera, so the new flare fades in instead of taking over
    // the visibility of the removed one. The other fields keep their old values until UpdateFlare
    // writes them.
    for (auto& entry : cameras_) entry.second.data[i] = 0.0f;
    return static_cast<int32_t>(i);
  }
  // Every list grows first, so that a failure leaves them all one value per slot.
  const size_t count = slots_.size + 1;
  // Only room is reserved here; the sizes change in the PushBack calls below, once all
  // reservations have succeeded. After a first failure the && skips the remaining lists.
  bool grown = slots_.ReserveElements(count);
  for (auto& entry : cameras_) grown = grown && entry.second.ReserveElements(count);
  if (!grown) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for flare slot %zu", slots_.size);
    return -1;
  }
  // The new record names no flare (id 0), so Render skips it until UpdateFlare gives it an asset.
  // ignoreMask starts with all bits set, and FlareFadeJob hands its complement, 0, to the raycast.
  FlareRecord record{};
  record.layerBit = ~0u;
  record.ignoreMask = ~0u;
  record.fadeSpeed = kFlareDefaultFadeSpeed;
  record.inUse = 1;
  slots_.PushBack(record);
  for (auto& entry : cameras_) entry.second.PushBack(0.0f);
  return static_cast<int32_t>(count - 1);
}

// Only marks the slot as free: erasing it would shift the indices that other flares hold and part
// the slots from their fades. An index out of range, such as the -1 of a failed AddFlare, is
// ignored.
void FlareRegistry::RemoveFlare(int32_t index) {
  if (index >= 0 && static_cast<size_t>(index) < slots_.size) slots_.data[index].inUse = 0;
}

// Writes every field except inUse, so updating a removed slot does not bring it back. The fades
// are left alone, so a flare that moves or changes colour keeps its current visibility.
void FlareRegistry::UpdateFlare(int32_t index, GlobalObjectId flare, const Float3& location, bool directional,
                                float brightness, const FloatColor& color, float fadeSpeed, uint32_t layerBit,
                                uint32_t ignoreMask) {
  if (index < 0 || static_cast<size_t>(index) >= slots_.size) return;
  FlareRecord& r = slots_.data[index];
  r.location = location;
  r.flare = flare;
  r.directional = directional ? 1 : 0;
  r.brightness = brightness;
  r.color = color;
  r.fadeSpeed = fadeSpeed;
  r.layerBit = layerBit;
  r.ignoreMask = ignoreMask;
}

// Adding a camera that already has a list resets its fades: the size goes back to 0 and one zero
// per slot is pushed again.
void FlareRegistry::AddCamera(Camera* camera) {
  DynamicArray<float>& fades = cameras_[IdOf(camera)];
  fades.tag = kMemoryTagDefault;
  fades.size = 0;
  if (!fades.ReserveElements(slots_.size)) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the fades of %zu flares", slots_.size);
    fades.FreeStorage();
    // The lookup above has already made the map entry, so it is taken out again; a list shorter
    // than the slots would break the indexing in AddFlare. Without an entry GetFades gives null
    // and Render draws no flares for this camera.
    cameras_.erase(IdOf(camera));
    return;
  }
  for (size_t i = 0; i < slots_.size; ++i) fades.PushBack(0.0f);
}

void FlareRegistry::RemoveCamera(Camera* camera) {
  auto it = cameras_.find(IdOf(camera));
  if (it == cameras_.end()) return;
  it->second.FreeStorage();
  cameras_.erase(it);
}

const DynamicArray<float>* FlareRegistry::GetFades(const Camera* camera) const {
  auto it = cameras_.find(IdOf(camera));
  return it != cameras_.end() ? &it->second : nullptr;
}

DynamicArray<float>* FlareRegistry::GetFades(const Camera* camera) {
  auto it = cameras_.find(IdOf(camera));
  return it != cameras_.end() ? &it->second : nullptr;
}

Material* FlareRegistry::GetMaterial() const { return Resolve<Material>(material_, &Material::typeInfo); }

// Moves each fade of the batch one step towards its target: kLightUnit when the flare is on screen
// and no ray hit hides it, else 0. Each fade pointer belongs to a different slot, so batches
// running at the same time never write the same value.
void FlareFadeJob(void* data) {
  auto* batch = static_cast<FlareFadeBatch*>(data);
  FrameClock* clock = GetFrameClock();
  // Without the mode flag or a clock, a whole kLightUnit replaces the frame's delta, so the step
  // does not depend on frame time.
  const float dt = GetGlobalModeFlag() && clock != nullptr ? clock->current.delta : kLightUnit;
  const PhysicsRaycastFunction raycast = GetPhysicsRaycastHook();
  for (int32_t i = 0; i < batch->count; ++i) {
    const FlareRecord& slot = *batch->slots[i];
    float& v = *batch->fades[i];
    const Float3& p = batch->viewportPoints[i];
    // With a fadeSpeed of 3 and a delta of 0.02 a visible flare gains 0.06 per call; a hidden one
    // loses that amount times kFlareSplit.
    const float in = slot.fadeSpeed * dt;
    const float out = in * kFlareSplit;
    bool onScreen = p.x > 0.0f && p.x < kLightUnit && p.y > 0.0f && p.y < kLightUnit;
    // Only a flare with a position can lie beyond the far plane; a directional one is a mere
    // direction, so its depth is not tested.
    if (slot.directional == 0) onScreen = onScreen && p.z < batch->farDistance;
    float target = 0.0f;
    if (onScreen) {
      target = kLightUnit;
      // Without a physics hook nothing can hide a flare, and being on screen is enough.
      if (raycast != nullptr) {
        const Float3& origin = batch->cameraPosition;
        Float3 direction;
        float length;
        if (slot.directional != 0) {
          direction = {-slot.location.x, -slot.location.y, -slot.location.z};
          length = kFlareDirectionalRayLength;
        } else {
          direction = {slot.location.x - origin.x, slot.location.y - origin.y, slot.location.z - origin.z};
          // The ray is as long as the distance to the flare, so objects behind the flare do not
          // hide it.
          length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        }
        const float norm = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        // A flare exactly at the camera gives a zero vector, which cannot be normalised; no ray is
        // cast and the flare counts as visible.
        if (norm > 0.0f) {
          direction = {direction.x / norm, direction.y / norm, direction.z / norm};
          if (raycast(origin, direction, length, ~slot.ignoreMask)) target = 0.0f;
        }
      }
    }
    if (target > v) {
      v = std::fmin(v + in, kLightUnit);
    } else if (target < v) {
      // The clamp stops a step from overshooting: from 0.02 a loss of 0.05 ends at 0, not at
      // -0.03, and Render then leaves the flare out.
      v = std::fmax(v - out, 0.0f);
    }
  }
  // UpdateFades allocates the batch and hands it over, so each batch must run exactly once and
  // must not be read after the wait.
  FreeTagged(batch, kMemoryTagFrame);
}

// Each call steps the current camera's fades once. The batches hold pointers into slots_ and the
// fade list, so neither may grow until the wait at the end has returned.
void FlareRegistry::UpdateFades() {
  CameraRegistry* cameras = GetCameraRegistry();
  Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
  DynamicArray<float>* fades = camera != nullptr ? GetFades(camera) : nullptr;
  // A list with fewer values than slots would be read past its end below, so it is refused like a
  // missing one.
  if (fades == nullptr || fades->size < slots_.size) return;
  const float farDistance = camera->GetFarClip();
  const Float3 position = CameraPosition(*camera);

  size_t inUse = 0;
  for (const FlareRecord& r : slots_) inUse += r.inUse != 0 ? 1 : 0;
  if (inUse == 0) return;
  // Rounds up: if a job took 10 flares, 23 slots in use would need (23 + 9) / 10 = 3 jobs.
  const size_t batchCount = (inUse + kFlaresPerFadeJob - 1) / kFlaresPerFadeJob;
  StackOrHeapArray<JobBatchItem> jobs(batchCount);
  if (jobs.Get() == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for %zu flare fade jobs", batchCount);
    return;
  }
  int32_t jobCount = 0;
  FlareFadeBatch* open = nullptr;
  for (size_t i = 0; i < slots_.size; ++i) {
    const FlareRecord& r = slots_.data[i];
    if (r.inUse == 0) continue;
    // The arrays of FlareFadeBatch have 10 places, so kFlaresPerFadeJob must not be raised above
    // 10 without enlarging them.
    if (open == nullptr || open->count == kFlaresPerFadeJob) {
      open = static_cast<FlareFadeBatch*>(AllocateTagged(sizeof(FlareFadeBatch), 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
      if (open == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "Out of frame memory for a flare fade job");
        // The batches made so far still run, which also frees them. The flares from this one on
        // keep their fades unchanged for this call.
        break;
      }
      open->count = 0;
      open->farDistance = farDistance;
      open->cameraPosition = position;
      jobs.Get()[jobCount++] = JobBatchItem{&FlareFadeJob, open};
    }
    const int32_t n = open->count++;
    open->slots[n] = &r;
    open->fades[n] = &fades->data[i];
    // A directional flare lies in the direction opposite to where it points (towards its source):
    // that is where it is drawn and where its ray goes, so that is where it is tested.
    const Float3 world = r.directional != 0
                             ? Float3{position.x - r.location.x, position.y - r.location.y, position.z - r.location.z}
                             : r.location;
    // Starts at zero because the on-screen test in FlareFadeJob is strict: a point that is left
    // unwritten then counts as off screen.
    Float3 viewport{0.0f, 0.0f, 0.0f};
    camera->WorldToViewportPoint(world, viewport);
    open->viewportPoints[n] = viewport;
  }
  if (jobCount == 0) return;
  JobHandle done{};
  ScheduleJobBatchNoDependency(&done, jobs.Get(), jobCount, 0);
  // Render reads the fades right after this call, so they must be final by then.
  WaitForJob(&done);
}

// The returns ahead of UpdateFades leave the fades where they were, so a frame without a material,
// a camera or an invertible view matrix does not advance them.
void FlareRegistry::Render(const Matrix44& viewMatrix) {
  GraphicsConfig* config = GetGraphicsConfig();
  Material* material = Resolve<Material>(material_, &Material::typeInfo);
  if (config != nullptr) config->EnsureBuiltinMaterial(config->GetBuiltinShaderSetting(kBuiltinShaderFlares), &material, 1);
  // EnsureBuiltinMaterial receives the address of the pointer and may change it, so the id is
  // stored afresh after the call.
  material_ = material != nullptr ? material->GetObjectId() : 0;
  if (material == nullptr || material->GetShaderOrDefault() == nullptr) return;
  CameraRegistry* cameras = GetCameraRegistry();
  Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
  if (camera == nullptr || GetFades(camera) == nullptr) return;

  Matrix44 inverse;
  if (!InvertMatrixFull(viewMatrix, inverse)) return;
  const SceneRenderSettings* scene = GetGlobalSlot25();
  const float fogDensity = scene != nullptr && scene->fogEnabled != 0 ? scene->fogDensity : 0.0f;
  const float twiceNear = 2.0f * camera->GetNearClip();

  UpdateFades();
  if (slots_.size == 0) return;
  const DynamicArray<float>& fades = *GetFades(camera);

  // The visible flares in slot order, with their assets and textures.
  struct Visible {
    int32_t slot;
    FlareAsset* asset;
    Texture* texture;
  };
  StackOrHeapArray<Visible> visible(slots_.size);
  if (visible.Get() == nullptr) return;
  int32_t count = 0;
  size_t elementTotal = 0;
  for (size_t i = 0; i < slots_.size; ++i) {
    const FlareRecord& r = slots_.data[i];
    // The negated comparison skips a NaN fade as well as a zero one.
    if (r.inUse == 0 || !(fades.data[i] > 0.0f)) continue;
    FlareAsset* asset = Resolve<FlareAsset>(r.flare, &FlareAsset::typeInfo);
    Texture* texture = asset != nullptr ? Resolve<Texture>(asset->texture, &Texture::typeInfo) : nullptr;
    // A flare without an asset or texture has its fade advanced but takes no room in the block.
    // The draw loop relies on every kept texture being non-null.
    if (texture == nullptr) continue;
    visible.Get()[count++] = Visible{static_cast<int32_t>(i), asset, texture};
    elementTotal += asset->elements.size;
  }
  if (count == 0) return;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
  if (buffer == nullptr) return;

  // The job block: header, range records, then the draw area (offsets, then the records).
  const size_t partsAt = AlignUp(sizeof(FrameJobHeader), 16);
  // Sections start on 16-byte boundaries because the pointers below are cast straight from these
  // offsets; the block itself is allocated with the same alignment.
  const size_t areaAt = AlignUp(partsAt + sizeof(GeometryPart) * static_cast<size_t>(count), 16);
  const size_t recordsAt = AlignUp(areaAt + sizeof(uint32_t) * static_cast<size_t>(count), 16);
  const size_t total = recordsAt + AlignUp(sizeof(FlareDrawRecord), 16) * static_cast<size_t>(count) +
                       sizeof(FlareElement) * elementTotal;
  auto* bytes = static_cast<uint8_t*>(AllocateTagged(total, 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (bytes == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of frame memory for %d flares", count);
    return;
  }
  auto* header = reinterpret_cast<FrameJobHeader*>(bytes);
  auto* parts = reinterpret_cast<GeometryPart*>(bytes + partsAt);
  auto* offsets = reinterpret_cast<uint32_t*>(bytes + areaAt);
  header->submission = {0, parts};
  header->drawArea = bytes + areaAt;
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const bool linear = GetColorSpaceSetting() == 1;
  const bool swap = caps != nullptr && caps->swapsColorBytes != 0;
  size_t at = recordsAt;
  uint32_t vertexByte = 0;
  for (int32_t v = 0; v < count; ++v) {
    const FlareRecord& r = slots_.data[visible.Get()[v].slot];
    const FlareAsset& asset = *visible.Get()[v].asset;
    auto* record = new (bytes + at) FlareDrawRecord();
    record->view = viewMatrix;
    record->inverse = inverse;
    // Fade and brightness are combined here, so a fade of 0.5 and a brightness of 0.8 reach the
    // fill as 0.4.
    record->brightness = fades.data[visible.Get()[v].slot] * r.brightness;
    record->color = r.color;
    record->layout = asset.layout;
    record->fogDensity = fogDensity;
    record->twiceNear = twiceNear;
    record->directional = r.directional;
    record->fog = asset.fog;
    record->linearColor = linear ? 1 : 0;
    record->swapColor = swap ? 1 : 0;
    record->location = r.location;
    float tx = 0.0f, ty = 0.0f;
    visible.Get()[v].texture->GetTexelSize(&tx, &ty);
    record->texelInset = {tx * kFlareSplit, ty * kFlareSplit};
    record->elementCount = static_cast<int32_t>(asset.elements.size);
    // memcpy must not be given a null pointer even for zero bytes, so an empty list is skipped.
    // Copying the elements lets the fill work without touching the asset.
    if (asset.elements.size != 0) {
      std::memcpy(record->Elements(), asset.elements.data, sizeof(FlareElement) * asset.elements.size);
    }
    const int32_t vertices = 4 * record->elementCount;
    parts[v] = GeometryPart{nullptr, nullptr, vertices, 0, kFlareVertexStride, record};
    offsets[v] = vertexByte;
    // Elements become quads of 4 vertices: flares with 3 and 2 elements give 12 and 8 vertices,
    // and the second starts at byte 12 * kFlareVertexStride. The draw loop repeats this sum, so
    // the two must change together.
    vertexByte += static_cast<uint32_t>(vertices * kFlareVertexStride);
    at += AlignUp(sizeof(FlareDrawRecord) + sizeof(FlareElement) * asset.elements.size, 16);
  }
  const uint32_t handle = device->CreateGeometryJobHandle();
  if (handle == 0) {
    ENGINE_ERROR("No geometry job handle is left for %d flares", count);
    // Nothing has been scheduled yet, so no release callback will run and the block is freed here.
    FreeTagged(bytes, kMemoryTagFrame);
    return;
  }
  header->submission.handle = handle;
  // From here the block belongs to the job; its release callback frees it after the last fill.
  ChunkHandle chunk = kNoChunk;
  device->ScheduleDynamicGeometryJob(&RenderFlaresJob, &ReleaseFrameJobData, &header->submission, count,
                                     kTopologyQuads, &chunk);
  device->EndGeometryJob(handle);

  // Held as a copy, since the calls below change the device's own world matrix before it is
  // restored at the end.
  const Matrix44 savedWorld = *device->GetWorldMatrix();
  Matrix44 identity;
  identity.SetIdentity();
  device->SetWorldMatrixAndType(identity, 0);
  ShaderRenderState* global = GetGlobalShaderRenderState();
  const int32_t textureName = ShaderPropertyName::IdFromString(kFlareTextureProperty);
  const uint32_t* applied = nullptr;
  const Texture* current = nullptr;
  int32_t pendingFirst = 0;
  int32_t pendingVertices = 0;
  // Draws the vertices gathered since the last texture change, using the pass applied for that
  // texture, so it must run before the next texture is set. Each quad becomes two triangles: 20
  // vertices take 20 / 4 * 6 = 30 indices. A run whose pass came back null is dropped.
  auto drawPending = [&] {
    if (pendingVertices <= 0 || applied == nullptr) return;
    const ChunkSubRange range = {kFlareVertexStride, pendingFirst, pendingVertices, 0, pendingVertices / 4 * 6};
    VertexLayoutEntry* declaration = gFlareLayout.entry != nullptr ? gFlareLayout.entry->GetDeclaration(applied[0], nullptr)
                                                                   : nullptr;
    buffer->DrawChunk(chunk, applied, kFlareVertexChannels, declaration, &range, 1);
  };
  // Offsets and counts are read from the values computed above: the block may be gone already.
  uint32_t byte = 0;
  for (int32_t v = 0; v < count; ++v) {
    const Texture* texture = visible.Get()[v].texture;
    const int32_t vertices = 4 * static_cast<int32_t>(visible.Get()[v].asset->elements.size);
    // The first flare always enters here, as current is still null, and drawPending then has
    // nothing to draw. Flares are not sorted by texture: A, A, B, A makes three runs.
    if (texture != current) {
      drawPending();
      pendingFirst = static_cast<int32_t>(byte);
      pendingVertices = 0;
      current = texture;
      // Must come before ApplyPass, which is given these global values for the new run.
      if (global != nullptr) global->globalValues.SetTexture(textureName, texture);
      applied = material->ApplyPass(0, global);
    }
    pendingVertices += vertices;
    byte += static_cast<uint32_t>(vertices * kFlareVertexStride);
  }
  // The last run has no later texture change to trigger its draw.
  drawPending();
  device->SetWorldMatrix(savedWorld);
}
