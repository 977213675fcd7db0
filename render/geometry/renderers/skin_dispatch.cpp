/*
 * Keeps the list of linked skinned renderers and turns it into skinning work by two separate
 * paths. Renderers without cloth have their jobs prepared first, their matrix jobs kicked as one
 * batch, and only then are the jobs submitted and the resulting write records passed to the
 * runner. Renderers with cloth are skinned into their cloth vertices and handed to the cloth
 * module, and a later finishing call uploads those vertices. The list and the runner are plain
 * globals without locks.
 */
#include "render/geometry/renderers/skin_dispatch.h"

#include <vector>

#include "app/frame/frame_hooks.h"
#include "foundation/jobs/job_scheduling.h"
#include "graphics/device/device_buffer.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/interfaces/cloth_module_interface.h"
#include "render/geometry/renderers/skin_job.h"
#include "render/geometry/renderers/skinned_renderer.h"
#include "render/geometry/renderers/stack_or_heap_array.h"

namespace {
SkinJobRunner gDefaultRunner;
SkinJobRunner* gRunner = nullptr;
std::vector<SkinnedRenderer*> gSkinnedRenderers;  // newest first
}  // namespace

bool SkinJobRunner::SupportsGpuSkinning(RenderDevice* device) {
  return device != nullptr && GetGraphicsCapabilities()->supportsGpuSkinning != 0;
}

void SkinJobRunner::RunSkinJobs(RenderDevice* device, void (*run)(void*), SkinWriteRecord* records, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    SkinWriteRecord& record = records[i];
    void* mapped = device != nullptr && record.buffer != nullptr
                       ? device->MapBuffer(record.buffer, static_cast<int32_t>(record.offset),
                                           static_cast<int32_t>(record.size))
                       : nullptr;
    // Without a mapping the job still runs (and frees itself) but writes nothing.
    record.job->destinationOverride = mapped;
    // RunSkinJob frees a job that has freeAfterRun set, so the job must not be touched after this
    // call; the unmap below reads only the record.
    run(record.job);
    if (mapped != nullptr) device->UnmapBuffer(record.buffer, static_cast<int32_t>(record.size));
  }
}

SkinJobRunner& GetSkinJobRunner() { return gRunner != nullptr ? *gRunner : gDefaultRunner; }
void SetSkinJobRunner(SkinJobRunner* runner) { gRunner = runner; }

void LinkSkinnedRenderer(SkinnedRenderer* renderer) {
  // Unlinking first keeps a renderer in the list at most once and moves one that is linked again
  // to the front.
  UnlinkSkinnedRenderer(renderer);
  gSkinnedRenderers.insert(gSkinnedRenderers.begin(), renderer);
}

void UnlinkSkinnedRenderer(SkinnedRenderer* renderer) {
  for (auto it = gSkinnedRenderers.begin(); it != gSkinnedRenderers.end(); ++it) {
    if (*it == renderer) {
      gSkinnedRenderers.erase(it);
      return;
    }
  }
}

int32_t GetSkinnedRendererListCount() { return static_cast<int32_t>(gSkinnedRenderers.size()); }

int32_t SkinAllVisible() {
  const size_t listed = gSkinnedRenderers.size();
  StackOrHeapArray<SkinnedRenderer*> renderers(listed);
  StackOrHeapArray<SkinJob*> jobs(listed);
  if (renderers.Get() == nullptr || jobs.Get() == nullptr) return 0;
  int32_t jobCount = 0;
  SkinJob* lastGpuJob = nullptr;
  {
    // The matrix jobs of the frame are kicked together, after the current job group.
    JobBatchDispatcher dispatcher(0, -1);
    for (SkinnedRenderer* renderer : gSkinnedRenderers) {
      // A cloth's renderer is skinned on the cloth path.
      if (renderer->cloth != nullptr) continue;
      SkinJob* job = renderer->PrepareSkinJob(kSkinJobMayUseGpu, &dispatcher);
      // A renderer without a job is skipped and jobCount stays put, so both arrays remain dense
      // and share one index.
      if (job == nullptr) continue;
      job->freeAfterRun = 1;
      renderers.Get()[jobCount] = renderer;
      jobs.Get()[jobCount] = job;
      ++jobCount;
      // Which GPU job is last is known only once the loop has ended, which is why submission needs
      // a second pass.
      if (job->gpu != 0) lastGpuJob = job;
    }
    // Kicked before any job is run or freed, because Execute and FreeSkinJob both wait for the
    // job's matrix job.
    dispatcher.Kick();
  }
  if (jobCount == 0) return 0;
  StackOrHeapArray<SkinWriteRecord> records(static_cast<size_t>(jobCount));
  if (records.Get() == nullptr) {
    // The matrix jobs are already under way here; FreeSkinJob waits for each one before its block
    // goes away.
    for (int32_t i = 0; i < jobCount; ++i) FreeSkinJob(jobs.Get()[i]);
    return 0;
  }
  int32_t count = 0;
  RenderDevice* device = GetCurrentRenderDevice();
  for (int32_t i = 0; i < jobCount; ++i) {
    SkinJob* job = jobs.Get()[i];
    // SubmitSkinJob gets the record array and its running count, so the runner sees count records
    // while the caller is told jobCount. With 5 jobs prepared and 3 records written, the runner
    // receives 3 and the result is 5.
    renderers.Get()[i]->SubmitSkinJob(job, job == lastGpuJob, device, records.Get(), &count);
  }
  GetSkinJobRunner().RunSkinJobs(device, &RunSkinJob, records.Get(), count);
  return jobCount;
}

int32_t SkinClothRenderers(DynamicArray<SkinnedRenderer*>& out, bool writeBack) {
  ClothModuleInterface* cloth = GetClothModuleInterface();
  if (cloth == nullptr) return 0;
  int32_t skinned = 0;
  // A cloth may drop its renderer's link while it takes the vertices: the list is copied first.
  const size_t listed = gSkinnedRenderers.size();
  StackOrHeapArray<SkinnedRenderer*> renderers(listed);
  if (renderers.Get() == nullptr) return 0;
  size_t count = 0;
  for (SkinnedRenderer* renderer : gSkinnedRenderers) {
    if (renderer->cloth != nullptr) renderers.Get()[count++] = renderer;
  }
  for (size_t i = 0; i < count; ++i) {
    SkinnedRenderer* renderer = renderers.Get()[i];
    // The link is tested again because an UpdateFromSkin call earlier in this loop may have
    // cleared it.
    if (renderer->cloth == nullptr || !renderer->SkinIntoClothVertices()) continue;
    // Room is reserved first, since the direct write below does not grow the array. On failure the
    // renderers already listed stay in out.
    if (!out.ReserveElements(out.size + 1)) {
      ENGINE_REPORT(kReportMemoryError, "No memory to list the cloth renderers of the frame");
      break;
    }
    out.data[out.size++] = renderer;
    uint8_t* vertices = renderer->clothVertices.data;
    // Normals sit in the same block as the positions, starting at a byte offset and using the same
    // stride; null tells the cloth module there are none.
    uint8_t* normals = renderer->ClothVerticesHaveNormals() ? vertices + renderer->GetClothNormalOffset() : nullptr;
    cloth->UpdateFromSkin(renderer->cloth, vertices, normals, 0, renderer->GetClothVertexStride(), writeBack);
    ++skinned;
  }
  return skinned;
}

void FinishClothRenderers(DynamicArray<SkinnedRenderer*>& renderers) {
  // Reads the vertices that SkinClothRenderers filled, so it belongs after that call.
  for (SkinnedRenderer* renderer : renderers) renderer->UploadClothVertices();
  renderers.size = 0;
  renderers.FreeStorage();
}

void SkinVisibleRenderersFrameHook() { SkinAllVisible(); }
void InstallSkinFrameHook() { SetFrameHook(kSkinFrameHookSlot, &SkinVisibleRenderersFrameHook); }
