#include "render/geometry/renderers/skin_dispatch.h"

#include <vector>

#include "app/frame/frame_hooks.h"
#include "graphics/device/device_buffer.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/geometry/renderers/skin_job.h"
#include "render/geometry/renderers/skinned_renderer.h"

namespace {
SkinJobRunner gDefaultRunner;
SkinJobRunner* gRunner = nullptr;
std::vector<SkinnedRenderer*> gSkinnedRenderers;  // newest first
}  // namespace

bool SkinJobRunner::SupportsGpuSkinning(RenderDevice*) { return false; }

void SkinJobRunner::RunSkinJobs(RenderDevice* device, void (*run)(void*), SkinWriteRecord* records, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    SkinWriteRecord& record = records[i];
    void* mapped = device != nullptr && record.buffer != nullptr
                       ? device->MapBuffer(record.buffer, static_cast<int32_t>(record.offset),
                                           static_cast<int32_t>(record.size))
                       : nullptr;
    // Without a mapping the job still runs (and frees itself) but writes nothing.
    record.job->destinationOverride = mapped;
    run(record.job);
    if (mapped != nullptr) device->UnmapBuffer(record.buffer, static_cast<int32_t>(record.size));
  }
}

SkinJobRunner& GetSkinJobRunner() { return gRunner != nullptr ? *gRunner : gDefaultRunner; }
void SetSkinJobRunner(SkinJobRunner* runner) { gRunner = runner; }

void LinkSkinnedRenderer(SkinnedRenderer* renderer) {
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
  struct Pair {
    SkinnedRenderer* renderer;
    SkinJob* job;
  };
  std::vector<Pair> pairs;
  pairs.reserve(gSkinnedRenderers.size());
  SkinJob* lastGpuJob = nullptr;
  for (SkinnedRenderer* renderer : gSkinnedRenderers) {
    SkinJob* job = renderer->PrepareSkinJob(kSkinJobMayUseGpu);
    if (job == nullptr) continue;
    job->freeAfterRun = 1;
    pairs.push_back({renderer, job});
    if (job->gpu != 0) lastGpuJob = job;
  }
  if (pairs.empty()) return 0;
  std::vector<SkinWriteRecord> records(pairs.size());
  int32_t count = 0;
  RenderDevice* device = GetCurrentRenderDevice();
  for (const Pair& pair : pairs) pair.renderer->SubmitSkinJob(pair.job, pair.job == lastGpuJob, device, records.data(), &count);
  GetSkinJobRunner().RunSkinJobs(device, &RunSkinJob, records.data(), count);
  return static_cast<int32_t>(pairs.size());
}

void SkinVisibleRenderersFrameHook() { SkinAllVisible(); }
void InstallSkinFrameHook() { SetFrameHook(kSkinFrameHookSlot, &SkinVisibleRenderersFrameHook); }
