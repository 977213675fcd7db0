/*
 * Fills a motion-vector target for the camera: a full-screen quad writes the camera's own motion,
 * then qualifying objects of the opaque list draw over it, and the result is published as a global
 * texture. RenderMotionVectors drives this and builds one record holding the view-projection pair
 * and the built-in pass. RenderObjectMotion copies that record per object and swaps in the
 * material's own motion pass where there is one. A job sorts the records, and chunks of them are
 * drawn through device callbacks that depend on the sort. The shared job object holds the
 * references that keep the context and the built-in material data alive until the device is done.
 */
#include "render/pipeline/loop/motion_vectors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/memory/ref_counted.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_table.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/pipeline/loop/forward_draw_loop.h"
#include "render/pipeline/loop/forward_pass_sort.h"
#include "render/pipeline/loop/forward_render_list.h"
#include "render/pipeline/loop/full_screen_rays.h"
#include "render/pipeline/nodes/render_node_batcher.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"
#include "serialization/shader/shader.h"

namespace {
constexpr MemoryTag kMemoryTagFrameData = 2;
constexpr int32_t kCameraMotionPassOwnDepth = 1;
constexpr int32_t kCameraMotionPassSharedDepth = 2;
// Depth of the camera-motion quad's rays: the far end of the view, where only the camera moves.
constexpr float kCameraMotionRayDepth = 1.0f;

int32_t PropertyId(const char* name) { return ShaderPropertyName::IdFromString(name); }
struct MotionPropertyIds {
  int32_t previousViewProjection = PropertyId("_PreviousViewProjection");
  int32_t currentViewProjection = PropertyId("_CurrentViewProjection");
  int32_t previousObjectToWorld = PropertyId("_PreviousObjectToWorld");
  int32_t hasPreviousData = PropertyId("_HasPreviousFrameData");
  int32_t forceMotion = PropertyId("_ForceObjectMotion");
  int32_t depthBias = PropertyId("_MotionDepthBias");
  int32_t texture = PropertyId("_MotionVectorTexture");
};
// The static is built on the first call, so the names are looked up once. RenderMotionVectors
// makes that call before any chunk callback runs.
const MotionPropertyIds& Ids() {
  static const MotionPropertyIds ids;
  return ids;
}

// Kept as an object id, not a pointer: GetMotionVectorMaterial resolves and type-checks it on
// every call, so no stale pointer is used if the material has gone.
GlobalObjectId gMotionMaterial = 0;

// Shared by the sort job and the chunk callbacks. It owns a copy of the render list plus one
// reference each to the context and the built-in material data, which the destructor gives back.
// The null checks there let a partly filled job be released.
struct MotionVectorJob final : public RefCounted {
  MotionVectorJob() {
    entries.tag = kMemoryTagFrameData;
    records.tag = kMemoryTagFrameData;
  }
  ~MotionVectorJob() override {
    entries.FreeStorage();
    records.FreeStorage();
    if (materialData != nullptr) materialData->Release();
    if (context != nullptr) context->Release(kMemoryTagFrame);
  }
  RenderLoopContext* context = nullptr;  // one reference
  DynamicArray<RenderListEntry> entries;
  DynamicArray<MotionVectorRecord> records;
  MaterialValueBlock* materialData = nullptr;  // one reference
  // Completion of the sort. Records are reordered in place, so nothing may read them before this
  // handle is done.
  JobHandle sortHandle{};
};

// A range [first, end) of the sorted records with a private shader state, so keyword changes made
// while drawing one chunk don't reach another. The state's storage is set up and torn down by hand
// through Construct and DestroyStorage.
struct MotionVectorChunk final : public RefCounted {
  MotionVectorChunk() { state.Construct(); }
  ~MotionVectorChunk() override { state.DestroyStorage(); }
  ShaderRenderState state;
  uint32_t first = 0;
  uint32_t end = 0;
  int32_t queueLow = 0;
  int32_t queueHigh = kOpaqueQueueEnd;
};

// Returns an index into the active sub-shader's passes, or -1. A result of 0 or more therefore
// also proves that the shader data and the active sub-shader exist, which FindMotionVectorPass
// relies on.
int32_t FirstMotionPass(const Shader* shader) {
  const ShaderData* data = GetShaderDataOf(shader);
  const SubShader* subShader = data != nullptr ? data->GetActiveSubShader() : nullptr;
  if (subShader == nullptr) return -1;
  // Through the light mode the pass read from its tags.
  for (size_t i = 0; i < subShader->passes.size; ++i) {
    if (subShader->passes[i]->lightMode == kLightModeMotionVectors) return static_cast<int32_t>(i);
  }
  return -1;
}

// Compares element by element with an absolute tolerance. The negated <= makes a NaN element count
// as a difference, where a plain > would let it pass as equal.
bool MatricesNearlyEqual(const Matrix44& a, const Matrix44& b) {
  for (int32_t i = 0; i < 16; ++i) {
    if (!(std::fabs(a.m[i] - b.m[i]) <= kMotionMatrixTolerance)) return false;
  }
  return true;
}

// userData is a small allocated cell holding the job pointer, so the pointer is read out before
// the cell is freed. The job takes no reference for the sort; RenderMotionVectorChunks waits for
// the handle before the creator's reference is handed on.
void SortMotionVectorsJob(void* userData) {
  auto* job = *static_cast<MotionVectorJob**>(userData);
  FreeTagged(userData, kMemoryTagFrameData);
  const RenderListEntry* entries = job->entries.data;
  const RenderNode* nodes = job->context->nodes != nullptr ? job->context->nodes->Nodes() : nullptr;
  std::sort(job->records.begin(), job->records.end(),
            [&](const MotionVectorRecord& l, const MotionVectorRecord& r) {
              return CompareMotionVectorRecords(l, r, entries, nodes);
            });
}

// Device callback that draws one chunk. It reads the shared job and changes the shader state of
// its own chunk only, which lets several chunks be drawn in parallel.
void DrawMotionVectorChunk(void* item, void* userData) {
  auto* chunk = static_cast<MotionVectorChunk*>(item);
  auto* job = static_cast<MotionVectorJob*>(userData);
  RenderDevice* device = GetCurrentRenderDevice();
  if (chunk == nullptr || job == nullptr || device == nullptr || job->context->nodes == nullptr) return;
  RenderNodeQueue& queue = *job->context->nodes;
  const MotionPropertyIds& ids = Ids();
  RenderNodeBatcher batcher(nullptr, &queue, false, false);
  LodFadeState lodFade;
  for (uint32_t r = chunk->first; r < chunk->end; ++r) {
    const MotionVectorRecord& record = job->records[r];
    const RenderListEntry& entry = job->entries[static_cast<size_t>(record.entryIndex)];
    RenderNode& node = queue[static_cast<size_t>(entry.nodeIndex)];
    // Work still pending in the batcher belongs to the previous record, so it goes out before the
    // fade, sign and property values change for this one.
    batcher.Flush();
    lodFade.Apply(node.detailFade, *device, batcher);
    SetLodFadeKeywords(chunk->state, node.detailFade);
    SetPerDrawSign(device, (node.block.transformType & 4u) != 0);
    // The node brings its own previous-frame data. The shader is told through the
    // has-previous-data value, and DrawNodeNow gets the same flag.
    const bool ownData = (node.block.flags & kRenderableMotionFlag) != 0;
    PerDrawValueSheet& values = batcher.Properties();
    values.SetFloatQueued(ids.hasPreviousData, ownData ? 1.0f : 0.0f);
    values.SetFloatQueued(ids.forceMotion,
                          (node.block.flags & kMotionVectorModeMask) == kMotionVectorModeForced ? 1.0f : 0.0f);
    values.SetFloatQueued(ids.depthBias, kMotionVectorDepthBias);
    values.SetMatrixQueued(ids.currentViewProjection, record.currentViewProjection.m);
    values.SetMatrixQueued(ids.previousViewProjection, record.previousViewProjection.m);
    values.SetMatrixQueued(ids.previousObjectToWorld, record.previousWorld.m);
    batcher.DrawNodeNow(&chunk->state, record.materialData, record.shader, record.pass, record.passIndex,
                        entry.nodeIndex, entry.submeshIndex, ownData);
  }
  batcher.Flush();
  chunk->state.stateFlags &= ~kStateFlagPassChain;
}

void RenderMotionVectorChunks(MotionVectorJob* job, RenderDevice& device, ShaderRenderState* globalState) {
  const uint32_t n = static_cast<uint32_t>(job->records.size);
  // Even with nothing to draw the sort may still be running on the job's arrays, so it has to
  // finish before the caller lets go of the job.
  if (n == 0) {
    WaitForJob(&job->sortHandle);
    return;
  }
  // At least one worker is assumed, which keeps the division by the worker count valid. With 1000
  // records and 4 workers the size is 1000 / 4 + 1 = 251 and the count (1000 + 250) / 251 = 4, the
  // last chunk covering 753 to 1000. With 300 records the minimum of 128 applies, giving 3 chunks
  // that end at 128, 256 and 300.
  const uint32_t chunkSize = ComputeForwardChunkSize(n, std::max(GetJobWorkerCount(), 1));
  const uint32_t chunkCount = (n + chunkSize - 1) / chunkSize;
  auto** chunks = static_cast<MotionVectorChunk**>(
      AllocateTagged(sizeof(MotionVectorChunk*) * chunkCount, 16, kMemoryTagFrameData, 0, __FILE__, __LINE__));
  uint32_t made = 0;
  // A failed pointer array leaves made at 0 and a failed chunk stops the loop early. Since n is
  // above 0 here, chunkCount is at least 1 and either case ends with made below chunkCount.
  for (; chunks != nullptr && made < chunkCount; ++made) {
    auto* chunk = NewTagged<MotionVectorChunk>(kMemoryTagFrameData);
    if (chunk == nullptr) break;
    if (globalState != nullptr) chunk->state.CopyFrom(*globalState);
    chunk->first = made * chunkSize;
    chunk->end = std::min(chunk->first + chunkSize, n);
    chunks[made] = chunk;
  }
  // All chunks or none: a partial set would leave some objects without motion. The sort handle is
  // passed along so that the callbacks run on sorted records.
  if (made == chunkCount) {
    device.RunParallelCallbacks(static_cast<int32_t>(chunkCount), &DrawMotionVectorChunk,
                                reinterpret_cast<void* const*>(chunks), job, &job->sortHandle);
    device.WaitForParallelJobs();
  } else {
    ENGINE_ERROR("RenderMotionVectors: no frame memory for %u draw chunks; objects draw no motion", chunkCount);
  }
  // Needed on the error path too, where no callback has waited for the sort.
  WaitForJob(&job->sortHandle);
  // The chunks go to the device, which may still need their state for recorded draws. The pointer
  // array is only read while the callbacks are being run, so it is freed at once.
  for (uint32_t i = 0; i < made; ++i) device.ReleaseWhenDone(chunks[i], kMemoryTagFrameData);
  if (chunks != nullptr) FreeTagged(chunks, kMemoryTagFrameData);
}

// Step 6 and 7: the records of the opaque list, sorted on a job and drawn in chunks.
void RenderObjectMotion(RenderLoopContext& context, const MotionVectorRecord& builtin, RenderDevice& device) {
  if (context.nodes == nullptr || context.opaqueList.size == 0) return;
  auto* job = NewTagged<MotionVectorJob>(kMemoryTagFrameData);
  if (job == nullptr) {
    ENGINE_ERROR("RenderMotionVectors: no frame memory for the object motion");
    return;
  }
  // Both references belong to the job from here on. Its destructor drops them, so the early exit
  // below needs nothing more than Release.
  context.AddReference();
  job->context = &context;
  builtin.materialData->AddReference();
  job->materialData = builtin.materialData;
  const size_t count = context.opaqueList.size;
  // Room for the whole list is reserved up front: the memcpy writes straight into the entries, and
  // the PushBack calls below can add at most count records, so they don't outgrow the reservation.
  if (!job->entries.ReserveElements(count) || !job->records.ReserveElements(count)) {
    ENGINE_ERROR("RenderMotionVectors: no frame memory for %zu entries", count);
    job->Release(kMemoryTagFrameData);
    return;
  }
  std::memcpy(job->entries.data, context.opaqueList.data, count * sizeof(RenderListEntry));
  job->entries.size = count;
  RenderNodeQueue& queue = *context.nodes;
  for (size_t e = 0; e < count; ++e) {
    const RenderListEntry& entry = job->entries[e];
    const RenderNode& node = queue[static_cast<size_t>(entry.nodeIndex)];
    // A material index beyond the node's materials gives null data. Such an entry can still
    // qualify through the node's flags or its movement, and then keeps the built-in pass.
    MaterialValueBlock* materialData =
        entry.materialIndex < node.materialCount ? node.materials[entry.materialIndex].renderData : nullptr;
    const Shader* shader = materialData != nullptr ? materialData->shaderObject : nullptr;
    if (!NodeWritesMotionVectors(node, FirstMotionPass(shader) >= 0)) continue;
    // Starting from the built-in record supplies both view-projection matrices and a fallback
    // pass. FindMotionVectorPass overwrites the material, shader and pass only when it succeeds,
    // so its result can be ignored here.
    MotionVectorRecord record = builtin;
    // Index into the copied entries, not into the records, so it stays valid when records are
    // skipped or sorted. If entry 5 is the third to qualify, records[2] holds 5.
    record.entryIndex = static_cast<int32_t>(e);
    record.previousWorld = node.block.previousWorldMatrix;
    FindMotionVectorPass(&record, materialData);
    job->records.PushBack(record);
  }
  // The cell that SortMotionVectorsJob frees; it must not be touched here once the job is
  // scheduled.
  auto* arguments = static_cast<MotionVectorJob**>(
      AllocateTagged(sizeof(MotionVectorJob*), 16, kMemoryTagFrameData, 0, __FILE__, __LINE__));
  if (arguments != nullptr) {
    *arguments = job;
    ScheduleJob(&job->sortHandle, &SortMotionVectorsJob, arguments, JobHandle{}, kJobFlagNoDefaultDependency);
  } else {
    ENGINE_ERROR("RenderMotionVectors: no frame memory for the sort; the records draw unsorted");
  }
  RenderMotionVectorChunks(job, device, GetGlobalShaderRenderState());
  // Hands the creator's reference to the device instead of releasing it directly, because recorded
  // draws may still read the job's data.
  device.ReleaseWhenDone(job, kMemoryTagFrameData);
}
}  // namespace

// Needs the device capability, a configured shader that resolves to a Shader object, and one that
// ShaderDiffersFromDefault accepts. RenderMotionVectors asks this before it touches the material.
bool IsMotionVectorShaderAvailable() {
  GraphicsConfig* config = GetGraphicsConfig();
  if (config == nullptr || GetGraphicsCapabilities()->motionVectors == 0) return false;
  BuiltinShaderSlot* slot = config->GetBuiltinShaderSetting(kBuiltinShaderMotionVectors);
  GlobalObjectId id = slot != nullptr ? slot->shader : 0;
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  const Shader* shader = object != nullptr && IsA(object, &Shader::typeInfo) ? static_cast<Shader*>(object) : nullptr;
  return shader != nullptr && ShaderDiffersFromDefault(shader);
}

// EnsureBuiltinMaterial gets the address of the pointer and may change it, so the id is stored
// again afterwards. Returns null without a graphics configuration or when no material could be
// provided.
Material* GetMotionVectorMaterial() {
  GraphicsConfig* config = GetGraphicsConfig();
  if (config == nullptr) return nullptr;
  Object* existing = gMotionMaterial != 0 ? ResolveObjectReference(&gMotionMaterial) : nullptr;
  auto* material = existing != nullptr && IsA(existing, &Material::typeInfo) ? static_cast<Material*>(existing) : nullptr;
  // More than two passes: the camera-motion passes 1 and 2 must exist.
  config->EnsureBuiltinMaterial(config->GetBuiltinShaderSetting(kBuiltinShaderMotionVectors), &material, 3);
  gMotionMaterial = material != nullptr ? material->GetObjectId() : 0;
  return material;
}

// All or nothing: on false the record is left as it was. The record stores plain pointers and
// takes no reference to materialData.
bool FindMotionVectorPass(MotionVectorRecord* record, MaterialValueBlock* materialData) {
  if (materialData == nullptr) return false;
  Shader* shader = materialData->shaderObject;
  const int32_t pass = FirstMotionPass(shader);
  if (pass < 0) return false;
  record->materialData = materialData;
  record->shader = shader;
  record->pass = GetShaderDataOf(shader)->GetActiveSubShader()->passes[static_cast<size_t>(pass)];
  record->passIndex = pass;
  return true;
}

// Writes projection times view, so a world position goes through the view first. The projection is
// converted to the device's conventions beforehand; without a current device it is used as the
// camera gives it. Returns out.
const Matrix44* GetNonJitteredViewProjection(Matrix44* out, Camera* camera) {
  Matrix44 projection = camera->GetEffectiveProjectionMatrix();
  if (RenderDevice* device = GetCurrentRenderDevice()) {
    device->CalculateDeviceProjectionMatrix(projection, GetGraphicsCapabilities()->glClipDepth != 0, false);
  }
  MultiplyMatrices44(projection, camera->GetWorldToCameraMatrix(), *out);
  return out;
}

// Mode 0 opts the node out whatever else holds. Otherwise its own motion data, a motion pass in
// the shader, forced mode or a changed world matrix is enough. A node that stands still with none
// of these is skipped, and its pixels keep the camera motion from the full-screen quad.
bool NodeWritesMotionVectors(const RenderNode& node, bool shaderHasMotionPass) {
  const uint32_t mode = node.block.flags & kMotionVectorModeMask;
  if (mode == 0) return false;
  if ((node.block.flags & kRenderableMotionFlag) != 0 || shaderHasMotionPass) return true;
  return mode == kMotionVectorModeForced ||
         !MatricesNearlyEqual(node.block.worldMatrix, node.block.previousWorldMatrix);
}

// Orders by sort key, then queue, then a coarse distance band, then batch key, and by exact
// distance only within equal batch keys. The final comparison of entry indices, which are unique
// among the records, leaves no ties, so the result doesn't depend on std::sort being unstable.
bool CompareMotionVectorRecords(const MotionVectorRecord& left, const MotionVectorRecord& right,
                                const RenderListEntry* entries, const RenderNode* nodes) {
  const RenderListEntry& l = entries[left.entryIndex];
  const RenderListEntry& r = entries[right.entryIndex];
  const RenderNode& ln = nodes[l.nodeIndex];
  const RenderNode& rn = nodes[r.nodeIndex];
  if (ln.block.sortKey != rn.block.sortKey) return ln.block.sortKey < rn.block.sortKey;
  if (l.queue != r.queue) return l.queue < r.queue;
  // The top byte of a float is its sign and the upper seven exponent bits, so it forms wide bands:
  // 1.0 gives 0x3F, while everything from 2.0 up to but not including 8.0 gives 0x40. Thus 1.0
  // sorts before 3.0, but 3.0 and 5.0 share a band and the batch key decides. If that is equal
  // too, 5.0 comes first, as the exact distance sorts downwards.
  const uint32_t lTop = std::bit_cast<uint32_t>(l.sortDistance) >> 24;
  const uint32_t rTop = std::bit_cast<uint32_t>(r.sortDistance) >> 24;
  if (lTop != rTop) return lTop < rTop;
  if (l.batchKey != r.batchKey) return l.batchKey > r.batchKey;
  if (l.sortDistance != r.sortDistance) return l.sortDistance > r.sortDistance;
  const uint16_t lOrder = GetNodeOrderingValue(ln);
  const uint16_t rOrder = GetNodeOrderingValue(rn);
  if (lOrder != rOrder) return lOrder > rOrder;
  return left.entryIndex < right.entryIndex;
}

void RenderMotionVectors(RenderLoopContext* context) {
  if (context == nullptr || context->camera == nullptr || context->loop == nullptr) return;
  Camera& camera = *context->camera;
  // Both camera flags are required; with just one of them nothing is drawn and no target is
  // acquired.
  const uint32_t wanted = kCameraDepthTexture | kCameraFrameHistory;
  if ((camera.GetAuxiliaryTextureFlags() & wanted) != wanted || !IsMotionVectorShaderAvailable()) return;
  RenderDevice* device = GetCurrentRenderDevice();
  Material* material = GetMotionVectorMaterial();
  if (device == nullptr || material == nullptr) return;
  // This reference is held until after the object pass, so each return below it has to release it.
  MaterialValueBlock* materialData = material->AcquireProperties();
  if (materialData == nullptr) return;
  MotionVectorRecord builtin{};
  builtin.previousViewProjection = camera.previousWorldToClipMatrix;
  GetNonJitteredViewProjection(&builtin.currentViewProjection, &camera);
  if (!FindMotionVectorPass(&builtin, materialData)) {
    materialData->Release();
    return;
  }
  // The target: its own depth unless the camera draws into an intermediate single-sample target,
  // whose depth it then shares.
  RenderTarget* intermediate = camera.activeRenderTarget;
  const bool ownDepth = intermediate == nullptr || intermediate->antiAliasing >= 2;
  const RectInt pixels = camera.ComputePixelRectForTarget();
  // A shared depth surface has to match the colour surface in size, so the intermediate target's
  // size is used then instead of the camera's pixel rectangle.
  const int32_t width = ownDepth ? pixels.width : intermediate->width;
  const int32_t height = ownDepth ? pixels.height : intermediate->height;
  RenderTarget* target =
      GetRenderTargetPool().Acquire(width, height, ownDepth ? 2 : 0, kMotionVectorTargetFormat, 0, 0, nullptr, 1);
  if (target == nullptr || !target->Create()) {
    ENGINE_ERROR("RenderMotionVectors: no %dx%d motion-vector target", width, height);
    if (target != nullptr) GetRenderTargetPool().Release(target);
    materialData->Release();
    return;
  }
  // From here the target is registered with the loop, and this function doesn't return it to the
  // pool.
  context->loop->SetBuiltinTarget(kBuiltinTargetMotionVectors, target);
  RenderSurface* color = target->colorSurface;
  RenderTarget* owners[1] = {target};
  SetRenderTargetSurfaces(1, &color, ownDepth ? target->depthSurface : intermediate->depthSurface, owners, 0, -1, 0,
                          0);

  // The camera's own motion, full screen.
  const MotionPropertyIds& ids = Ids();
  ShaderRenderState* globalState = GetGlobalShaderRenderState();
  // The unit ortho matrices are meant for the quad alone. They are restored before
  // RenderObjectMotion, whose objects are drawn with the matrices saved here.
  DeviceMatrixScope matrices;
  matrices.Save(*device);
  SetUnitOrthoMatrices(kOrthoNear, kOrthoFar, *device);
  material->SetMatrix(ids.previousViewProjection, builtin.previousViewProjection.m);
  material->SetMatrix(ids.currentViewProjection, builtin.currentViewProjection.m);
  if (globalState != nullptr) {
    const uint32_t* applied =
        material->ApplyPass(ownDepth ? kCameraMotionPassOwnDepth : kCameraMotionPassSharedDepth, globalState);
    // If the pass can't be applied the quad is skipped, but the object motion below is still
    // drawn.
    if (applied != nullptr) {
      DrawFullScreenRaysAllEyes(*device, camera, applied, FloatRect{0.0f, 0.0f, 1.0f, 1.0f}, kCameraMotionRayDepth);
    }
  }
  matrices.Restore();

  // Runs after the quad so that object motion replaces the camera motion where objects cover it.
  RenderObjectMotion(*context, builtin, *device);
  // The object job took its own reference, so draws that are still recorded keep the data alive.
  materialData->Release();
  // The camera's target is made active again before the motion texture is published, so the
  // texture is no longer the bound target when later passes can sample it. The chunks copied the
  // global state earlier, so this assignment doesn't reach them.
  RenderTarget::SetActive(camera.activeRenderTarget, 0, -1, 0, 0);
  if (globalState != nullptr) globalState->globalValues.SetTexture(ids.texture, target);
}
