#include "particles/rendering/particle_geometry_jobs.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "foundation/memory/block_layout.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/interfaces/engine_event_lists.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/spawn_shape_module.h"
#include "particles/rendering/mesh_particle_geometry.h"
#include "particles/rendering/particle_billboard_vertices.h"
#include "particles/rendering/particle_effect_renderer.h"
#include "particles/rendering/particle_mesh_batches.h"
#include "particles/rendering/particle_render_state.h"
#include "particles/rendering/particle_trail_geometry.h"
#include "particles/rendering/particle_vertex_writers.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/sprite_sheet_module.h"
#include "particles/modules/trail_history_module.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/stack_or_heap_array.h"
#include "render/lighting/cameras/camera.h"

static_assert(sizeof(ChunkSubRange) == 20, "a draw record is the 20 bytes the dynamic buffer draws");

namespace {

class CurrentDeviceGeometry final : public ParticleGeometryDevice {
 public:
  bool IsChunkValid(const ChunkHandle& chunk) override {
    DynamicVertexBuffer* buffer = Buffer();
    return buffer != nullptr && buffer->IsChunkValid(chunk);
  }
  bool DrawsQuads() override {
    const GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
    return capabilities != nullptr && capabilities->drawsQuads != 0;
  }
  uint32_t CreateBatchId() override {
    RenderDevice* device = GetCurrentOrMainRenderDevice();
    return device != nullptr && device->GetDynamicVertexBuffer() != nullptr ? device->CreateGeometryJobHandle() : 0;
  }
  void ScheduleGeometryJobs(GeometryJobCallback job, GeometryJobCallback finish, GeometrySubmission* submission,
                            int32_t count, int32_t topology, ChunkHandle* chunk) override {
    GetCurrentOrMainRenderDevice()->ScheduleDynamicGeometryJob(job, finish, submission, count, topology, chunk);
  }
  void SubmitGeometryJobs(uint32_t batchId) override { GetCurrentOrMainRenderDevice()->EndGeometryJob(batchId); }
  // A device with a render worker runs the jobs when it replays them, possibly while the next
  // frame's update already moves the particles; the fence after the submitted batches marks the
  // point at which the worker has ended, and so run, every job of them. Fences only grow, so one
  // record stands for every pass of the frame.
  void* TakeJobResource() override {
    RenderDevice* device = GetCurrentOrMainRenderDevice();
    if (device == nullptr) return pending_.device != nullptr ? &pending_ : nullptr;
    const uint32_t fence = device->InsertFence();
    if (fence == 0) return pending_.device != nullptr ? &pending_ : nullptr;  // the jobs ran already
    if (pending_.device != device) WaitForPending();
    pending_ = {device, fence};
    return &pending_;
  }
  void ReleaseJobResource(void* resource) override {
    if (resource == &pending_) WaitForPending();
  }
  // The device may be gone with the manager that held the record: nothing is waited for.
  void Forget() { pending_ = {}; }

 private:
  struct PendingFence {
    RenderDevice* device;
    uint32_t fence;
  };
  // A device that is no longer the current one may be gone; it ended its jobs as it went.
  void WaitForPending() {
    if (pending_.device != nullptr && pending_.device == GetCurrentOrMainRenderDevice()) {
      pending_.device->WaitForFence(pending_.fence);
    }
    pending_ = {};
  }
  static DynamicVertexBuffer* Buffer() {
    RenderDevice* device = GetCurrentOrMainRenderDevice();
    return device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
  }
  PendingFence pending_{};
};

CurrentDeviceGeometry gCurrentDeviceGeometry;
ParticleGeometryDevice* gGeometryDevice = &gCurrentDeviceGeometry;
ParticleGeometryPassSummary gLastPass{};

bool SameMatrix(const Matrix44& a, const Matrix44& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

void FinishParticleGeometryBatch(void* submission) { FreeTagged(submission, kMemoryTagFrame); }

// Drops the references a job's state holds: one per mesh entry, then the buffer's (the last frees
// the buffer and the nine modules).
void ReleaseJobState(ParticleRenderState& state) {
  for (int32_t k = 0; k < state.meshList.meshCount; ++k) {
    MeshParticleEntry& entry = state.meshList.meshes[k];
    if (entry.meshData != nullptr) entry.meshData->ReleaseReference();
    entry.meshData = nullptr;
  }
  state.meshList.meshCount = 0;
  ReleaseRenderHold(state.buffer, state.modules);
}

void WriteSystemVertices(ParticleGeometryJob& job, ParticleRenderState& state) {
  const ParticleBuffer& buffer = *state.buffer;
  const auto* sheet = static_cast<const SpriteSheetModule*>(state.modules[kRenderModuleSpriteSheet]);
  const bool sheetFrames = sheet != nullptr && sheet->enabled && (sheet->tilesX > 1 || sheet->tilesY > 1);
  // Modes outside 1..3 build no pairs, so they get none to read.
  const bool sorted = state.settings.sortMode >= kParticleSortByDepth && state.settings.sortMode <= kParticleSortOldestFirst;
  ParticleRenderScratch scratch;
  if (!ParticleRenderScratch::Allocate(scratch, buffer.Count(), sheetFrames, buffer.has3DSize, sorted)) return;
  if (scratch.colors == nullptr) return;
  ParticleRenderAttributes attributes{scratch.colors, scratch.sizesX, scratch.sizesY, scratch.sizesZ,
                                      scratch.sheetFrames};
  const ParticleAttributeModules modules{state.modules[kRenderModuleAgeTint], state.modules[kRenderModuleSpeedTint],
                                         state.modules[kRenderModuleSizeByAge], state.modules[kRenderModuleSpeedSize],
                                         sheet};
  PrepareBufferRenderAttributes(buffer, modules, attributes);
  FinishRenderState(state.modules, scratch, buffer, state, state.settings);
  const MeshParticleList& meshes = state.meshList;
  const bool notWorld = (state.renderFlags & kRenderFlagMeshLocalSpace) != 0;
  // The job's room was counted from the particles when it was scheduled; a buffer that holds more
  // now was changed under the job, and its vertices would run past the room.
  const auto quads = (static_cast<int64_t>(buffer.Count()) + 3) / 4 * 4;
  if (meshes.meshCount == 0 && 4 * quads > job.vertexCount) {
    ENGINE_ERROR("particles: a system holds %d particles, more than the %d its geometry job has room for; it is not "
                 "drawn this frame", buffer.Count(), job.vertexCount / 4);
    scratch.Release();
    return;
  }
  if (meshes.meshCount == 0) {
    WriteBillboardVertices(job.vertexPointer, state, state.modules, state.settings, buffer, scratch);
  } else if (meshes.meshCount == 1) {
    BuildMeshParticleGeometry(meshes, state, buffer, scratch, state.settings, job.vertexPointer, job.indexPointer,
                              notWorld);
  } else {
    BuildMultiMeshParticleGeometry(meshes, state, buffer, scratch, state.settings, job.vertexPointer,
                                   job.indexPointer, notWorld);
  }
  scratch.Release();
}

// Room for one batch of jobs: the header, the jobs and their states, one frame-heap block.
template <class Batch>
Batch* AllocateBatchOf(int32_t jobs) {
  using State = std::remove_pointer_t<decltype(Batch::states)>;
  Batch* header = nullptr;
  ParticleGeometryJob* jobArray = nullptr;
  State* states = nullptr;
  BlockLayoutStorage<3> layout;
  layout.AddArray(reinterpret_cast<void**>(&header), sizeof(Batch), 1, 16);
  layout.AddArray(reinterpret_cast<void**>(&jobArray), sizeof(ParticleGeometryJob), static_cast<size_t>(jobs), 16);
  layout.AddArray(reinterpret_cast<void**>(&states), sizeof(State), static_cast<size_t>(jobs), 16);
  if (layout.Allocate(kMemoryTagFrame) == nullptr) return nullptr;
  header->submission = {0, jobArray};
  header->jobs = jobArray;
  header->states = states;
  header->jobCount = 0;
  return header;
}

// Drops the references of jobs that will not run, and frees the block.
void AbandonBatch(ParticleGeometryBatch* batch) {
  for (int32_t i = 0; i < batch->jobCount; ++i) ReleaseJobState(batch->states[i]);
  FinishParticleGeometryBatch(batch);
}

// The trail batch: its header, one job and one trail state per system with trails.
struct ParticleTrailBatch {
  GeometrySubmission submission;  // first: the finish entry frees the block through it
  ParticleGeometryJob* jobs;
  ParticleTrailRenderState* states;
  int32_t jobCount;
};

// Adds the system's trail job when its trail module is on and its rings hold points; the job's room
// is counted from the rings themselves. Returns the vertices the job writes (0: no job).
uint32_t AddTrailJob(ParticleTrailBatch& batch, ParticleEffectComponent& component, const ParticleRenderState& state,
                     bool meshMode) {
  const auto* module = static_cast<const TrailHistoryModule*>(component.ModuleAt(kParticleSlotTrail));
  if (module == nullptr || !module->enabled || state.buffer == nullptr) return 0;
  const uint32_t vertices = CountTrailVertices(*state.buffer);
  if (vertices == 0) return 0;
  const CoreSettingsModule* core = component.GetCoreSettings();
  const bool inWorld = core != nullptr && core->particleSpace == kWorldSpace;
  ParticleTrailRenderState& trail = batch.states[batch.jobCount];
  const ParticleRenderSnapshot held = TakeParticleSnapshot(component);
  FillTrailRenderState(trail, state, *module, inWorld, meshMode);
  trail.buffer = held.buffer;
  std::memcpy(trail.modules, held.modules, sizeof trail.modules);
  batch.jobs[batch.jobCount] =
      ParticleGeometryJob{nullptr, nullptr, static_cast<int32_t>(vertices), 0, kTrailVertexStride, &trail};
  ++batch.jobCount;
  return vertices;
}

void AbandonTrailBatch(ParticleTrailBatch* batch) {
  for (int32_t i = 0; i < batch->jobCount; ++i) {
    ParticleGeometryJob unrun{nullptr, nullptr, 0, 0, kTrailVertexStride, &batch->states[i]};
    BuildParticleTrailGeometry(&unrun);
  }
  FinishParticleGeometryBatch(batch);
}

// Schedules and submits the mesh batch: triangles of the meshes' own indices, whatever the device
// does with quads.
void ScheduleMeshBatch(ParticleGeometryDevice& device, ParticleGeometryBatch* meshes,
                       ParticleGeometryCache* const* caches, int32_t systems, uint32_t batchId) {
  meshes->submission.handle = batchId;
  ChunkHandle chunk = kNoChunk;
  device.ScheduleGeometryJobs(&BuildParticleGeometry, &FinishParticleGeometryBatch, &meshes->submission,
                              meshes->jobCount, kTopologyTriangles, &chunk);
  for (int32_t i = 0; i < systems; ++i) caches[i]->chunk = chunk;
  device.SubmitGeometryJobs(batchId);
}

// Schedules the billboard jobs (after the quad index job, when one is needed) and submits them.
void ScheduleParticleBatch(ParticleGeometryDevice& device, ParticleGeometryBatch* batch,
                           ParticleGeometryCache* const* caches, int32_t systems, uint32_t largestQuads,
                           uint32_t batchId) {
  const bool drawsQuads = device.DrawsQuads();
  ParticleRenderState& quadState = batch->states[0];
  quadState = ParticleRenderState{};
  // Without quad indices to write the first job has nothing to do and is dropped.
  const uint32_t quadIndices = drawsQuads ? 0 : 6 * std::min(largestQuads, kQuadIndexJobLimit);
  batch->jobs[0] = ParticleGeometryJob{nullptr, nullptr, 0, static_cast<int32_t>(quadIndices), 1, &quadState};
  gLastPass.quadIndices = quadIndices;  // the summary was stored above
  ParticleGeometryJob* jobs = batch->jobs;
  if (quadIndices == 0) {
    batch->submission.parts = ++jobs;
    --batch->jobCount;
  }
  batch->submission.handle = batchId;
  ChunkHandle chunk = kNoChunk;
  device.ScheduleGeometryJobs(&BuildParticleGeometry, &FinishParticleGeometryBatch, &batch->submission,
                              batch->jobCount, drawsQuads ? kTopologyQuads : kTopologyTriangles, &chunk);
  for (int32_t i = 0; i < systems; ++i) caches[i]->chunk = chunk;
  device.SubmitGeometryJobs(batchId);
}


// Schedules and submits the trail batch; false when it held no job or got no batch id (its block
// is released then).
bool ScheduleTrailBatch(ParticleGeometryDevice& device, ParticleTrailBatch* trails,
                        ParticleGeometryCache* const* caches) {
  if (trails->jobCount == 0) {
    FinishParticleGeometryBatch(trails);
    return false;
  }
  const uint32_t trailBatchId = device.CreateBatchId();
  if (trailBatchId == 0) {
    for (int32_t i = 0; i < trails->jobCount; ++i) caches[i]->trailVertexCount = 0;
    AbandonTrailBatch(trails);
    return false;
  }
  trails->submission.handle = trailBatchId;
  ChunkHandle trailChunk = kNoChunk;
  const int32_t trailJobs = trails->jobCount;
  device.ScheduleGeometryJobs(&BuildParticleTrailGeometry, &FinishParticleGeometryBatch, &trails->submission,
                              trailJobs, kTopologyTriangleStrip, &trailChunk);
  for (int32_t i = 0; i < trailJobs; ++i) caches[i]->trailChunk = trailChunk;
  device.SubmitGeometryJobs(trailBatchId);
  return true;
}

bool HasOddNegativeScale(const Float3& scale) {
  const int32_t negatives = (scale.x < 0.0f ? 1 : 0) + (scale.y < 0.0f ? 1 : 0) + (scale.z < 0.0f ? 1 : 0);
  return (negatives & 1) != 0;
}

}  // namespace

// Tests replace the device here; `game` uses the current device.
void SetParticleGeometryDevice(ParticleGeometryDevice* device) {
  gGeometryDevice = device != nullptr ? device : &gCurrentDeviceGeometry;
}

const ParticleGeometryPassSummary& GetLastParticleGeometryPass() { return gLastPass; }

void BuildParticleGeometry(void* jobData) {
  auto& job = *static_cast<ParticleGeometryJob*>(jobData);
  auto& state = *static_cast<ParticleRenderState*>(job.userData);
  if (job.indexPointer != nullptr && job.vertexPointer == nullptr && state.buffer == nullptr) {
    WriteParticleQuadIndices(job.indexPointer, static_cast<uint32_t>(job.indexCount));
    return;
  }
  if (job.vertexPointer != nullptr && state.buffer != nullptr) WriteSystemVertices(job, state);
  ReleaseJobState(state);
}

void PrepareParticleRenderers(Renderable** renderers, int32_t count, Object* cameraObject, const Matrix44* passMatrix) {
  if (renderers == nullptr || count <= 0 || passMatrix == nullptr || cameraObject == nullptr ||
      !IsA(cameraObject, &Camera::typeInfo)) {
    return;
  }
  WaitForParticleUpdate(false);
  ParticleGeometryDevice& device = *gGeometryDevice;
  auto& camera = *static_cast<Camera*>(cameraObject);
  StackOrHeapArray<ParticleGeometryCache*> caches(static_cast<size_t>(count));
  StackOrHeapArray<ParticleGeometryCache*> meshCaches(static_cast<size_t>(count));
  // Job 0 of the billboard batch is kept for the quad index list, which billboards draw from the
  // start of the chunk's indices. Mesh systems are a batch of their own, drawn as triangles.
  StackOrHeapArray<ParticleGeometryCache*> trailCaches(static_cast<size_t>(count));
  ParticleGeometryBatch* batch = AllocateBatchOf<ParticleGeometryBatch>(count + 1);
  ParticleGeometryBatch* meshBatch = AllocateBatchOf<ParticleGeometryBatch>(count);
  ParticleTrailBatch* trails = AllocateBatchOf<ParticleTrailBatch>(count);
  if (caches.Get() == nullptr || meshCaches.Get() == nullptr || trailCaches.Get() == nullptr || batch == nullptr ||
      meshBatch == nullptr || trails == nullptr) {
    if (batch != nullptr) FinishParticleGeometryBatch(batch);
    if (meshBatch != nullptr) FinishParticleGeometryBatch(meshBatch);
    if (trails != nullptr) FinishParticleGeometryBatch(trails);
    return;
  }
  const uint32_t batchId = device.CreateBatchId();
  const Matrix44 worldToClip = camera.GetWorldToClipMatrix();
  const uint32_t cameraId = camera.GetCullingMask();
  const float screenFactor = ComputeParticleScreenFactor(camera);
  batch->jobCount = 1;
  batch->states[0] = ParticleRenderState{};
  uint32_t vertexOffset = 0;
  uint32_t meshVertexOffset = 0;
  uint32_t meshIndexOffset = 0;
  uint32_t largestQuads = 0;
  int32_t systems = 0;
  int32_t meshSystems = 0;
  // Taken with the first mesh system, so that a pass without one asks for no id.
  uint32_t meshBatchId = 0;
  uint32_t trailByteOffset = 0;
  // A pass that only reuses geometry built earlier leaves the summary of the pass that built it.
  ParticleGeometryPassSummary summary{};
  for (int32_t r = 0; r < count; ++r) {
    if (renderers[r] == nullptr || renderers[r]->GetKind() != kParticleRendererKind) continue;
    auto* renderer = static_cast<ParticleEffectRenderer*>(static_cast<Renderer*>(renderers[r]));
    ParticleGeometryCache& cache = renderer->GetGeometryCache();
    if (device.IsChunkValid(cache.chunk) && cache.cameraId == cameraId && SameMatrix(cache.passMatrix, *passMatrix) &&
        SameMatrix(cache.worldToClip, worldToClip)) {
      continue;
    }
    auto* component = static_cast<ParticleEffectComponent*>(
        FindComponentOfType(renderer->GetOwner(), &ParticleEffectComponent::typeInfo));
    ParticleBuffer* buffer = component != nullptr ? component->GetBuffer() : nullptr;
    const int32_t particles = buffer != nullptr ? buffer->Count() : 0;
    // Until this pass's job gives it a chunk the renderer has nothing to draw.
    cache.chunk = kNoChunk;
    cache.particleCount = static_cast<uint32_t>(particles);
    cache.passMatrix = *passMatrix;
    cache.worldToClip = worldToClip;
    cache.cameraId = cameraId;
    cache.trailVertexCount = 0;
    renderer->BuildVertexLayout();
    cache.vertexStride = renderer->settings.vertexStride;
    const uint16_t mode = renderer->settings.renderMode;
    if (mode == kParticleMeshParticles) cache.meshList.meshCount = 0;
    if (particles == 0) continue;
    const bool meshMode = mode == kParticleMeshParticles;
    if (meshMode && meshBatchId == 0) meshBatchId = device.CreateBatchId();
    if ((meshMode ? meshBatchId : batchId) == 0) {
      ++summary.skippedSystems;
      continue;
    }
    ParticleGeometryBatch& target = meshMode ? *meshBatch : *batch;
    ParticleRenderState& state = target.states[target.jobCount];
    state = ParticleRenderState{};
    if (mode == kParticleMeshParticles) {
      // One reference per mesh, which the job drops; a system without a usable mesh draws nothing.
      BuildMeshParticleList(*renderer, state.meshList, *component);
      if (state.meshList.meshCount == 0 || state.meshList.batchCount == 0) {
        ReleaseJobState(state);
        ++summary.skippedSystems;
        continue;
      }
    }
    const ParticleRenderSnapshot snapshot = TakeParticleSnapshot(*component);
    state.buffer = snapshot.buffer;
    std::memcpy(state.modules, snapshot.modules, sizeof state.modules);
    BuildRenderStateFromRenderer(*renderer, *component, camera, *passMatrix, screenFactor, *buffer, state);
    state.settings = renderer->settings;
    const uint32_t trailVertices = AddTrailJob(*trails, *component, state, mode == kParticleMeshParticles);
    if (trailVertices != 0) {
      cache.trailVertexCount = trailVertices;
      cache.trailVertexByteOffset = trailByteOffset;
      trailByteOffset += trailVertices * kTrailVertexStride;
      trailCaches.Get()[trails->jobCount - 1] = &cache;
      summary.trailVertices += trailVertices;
    }
    // Mode 5 draws no particles (any other value is treated as it); its trails are drawn.
    if (mode > kParticleMeshParticles) {
      ReleaseJobState(state);
      if (trailVertices == 0) ++summary.skippedSystems;
      continue;
    }
    cache.localToWorld = state.localToWorld;
    const auto* shape = static_cast<const SpawnShapeModule*>(component->ModuleAt(3));
    if (shape != nullptr && shape->orientAlongDirection) state.settings.alignment = 2;
    cache.mirroredWinding = HasOddNegativeScale(state.systemScale) ? 1 : 0;
    const uint32_t stride = renderer->settings.vertexStride;
    uint32_t& targetOffset = meshMode ? meshVertexOffset : vertexOffset;
    targetOffset = AlignUp(targetOffset, stride);
    cache.vertexByteOffset = targetOffset;
    cache.indexByteOffset = 0;
    ParticleGeometryJob& job = target.jobs[target.jobCount];
    if (meshMode) {
      const MeshParticleList& list = state.meshList;
      const uint32_t vertices = list.batchVertexOffset[list.batchCount - 1];
      const uint32_t indices = list.batchIndexOffset[list.batchCount - 1];
      // The draws read the batch table; the entries' mesh data belong to the job.
      cache.meshList = list;
      for (MeshParticleEntry& entry : cache.meshList.meshes) entry = MeshParticleEntry{};
      cache.indexByteOffset = 2 * meshIndexOffset;
      meshIndexOffset += indices;
      meshVertexOffset += vertices * stride;
      job = ParticleGeometryJob{nullptr, nullptr, static_cast<int32_t>(vertices), static_cast<int32_t>(indices),
                                static_cast<int32_t>(stride), &state};
      ++summary.meshSystems;
      summary.meshVertices += vertices;
      summary.meshIndices += indices;
    } else {
      const uint32_t quads = (static_cast<uint32_t>(particles) + 3) & ~3u;
      vertexOffset += 4 * quads * stride;
      largestQuads = std::max(largestQuads, quads);
      job = ParticleGeometryJob{nullptr, nullptr, static_cast<int32_t>(4 * quads), 0, static_cast<int32_t>(stride),
                                &state};
      ++summary.billboardSystems;
      summary.vertices += 4 * quads;
      summary.vertexStride = stride;
    }
    if (meshMode) {
      meshCaches.Get()[meshSystems++] = &cache;
    } else {
      caches.Get()[systems++] = &cache;
    }
    ++target.jobCount;
  }
  if (systems != 0 || meshSystems != 0 || summary.skippedSystems != 0 || trails->jobCount != 0) gLastPass = summary;
  // Meshes first, then billboards, then trails.
  if (meshSystems == 0) {
    AbandonBatch(meshBatch);
  } else {
    ScheduleMeshBatch(device, meshBatch, meshCaches.Get(), meshSystems, meshBatchId);
  }
  if (systems == 0) {
    AbandonBatch(batch);
  } else {
    ScheduleParticleBatch(device, batch, caches.Get(), systems, largestQuads, batchId);
  }
  const bool trailsScheduled = ScheduleTrailBatch(device, trails, trailCaches.Get());
  // The jobs read the live buffers: the manager waits for them before the particles change.
  if (systems != 0 || meshSystems != 0 || trailsScheduled) SetPendingDeviceResource(device.TakeJobResource());
}

void InstallParticleRendererPreparation() {
  AddCallbackOnce(GetEngineEventList(kEventListFirstCameraEvent + kParticleRendererKind), &PrepareParticleRenderers);
}

void RemoveParticleRendererPreparation() {
  GetEngineEventList(kEventListFirstCameraEvent + kParticleRendererKind).Remove(&PrepareParticleRenderers);
  gCurrentDeviceGeometry.Forget();
}

void ReleaseParticleGeometryResource(void* resource) {
  if (resource != nullptr) gGeometryDevice->ReleaseJobResource(resource);
}
