// The per-frame skinning of skinned renderers: a renderer's job is prepared from its mesh, bones and
// blend-shape weights, then either given to the device's own skinning or written on the CPU into its
// skinned vertex buffer. The CPU jobs of a frame are handed over together as write records to the
// skin-job runner, whose default maps each buffer and runs its job here; a back-end that skins on
// the device (or runs jobs elsewhere) installs its own. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"

class DeviceBuffer;
class RenderDevice;
class SkinnedRenderer;
struct SkinJob;

constexpr int32_t kSkinFrameHookSlot = 75;
// Job preparation flags.
constexpr uint32_t kSkinJobNoDeviceBuffer = 0x1;
constexpr uint32_t kSkinJobToCpuOutput = 0x2;
constexpr uint32_t kSkinJobMayUseGpu = 0x8;

// One CPU job and the buffer range it writes.
struct SkinWriteRecord {
  uint32_t handle;
  SkinJob* job;
  DeviceBuffer* buffer;
  uint32_t offset;
  uint32_t size;
  uint32_t reserved[3];
};

class SkinJobRunner {
 public:
  virtual ~SkinJobRunner() = default;
  // Whether the device skins vertices itself: the default follows the capability record.
  virtual bool SupportsGpuSkinning(RenderDevice* device);
  // Runs run on every record's job with the record's buffer mapped as its destination.
  virtual void RunSkinJobs(RenderDevice* device, void (*run)(void*), SkinWriteRecord* records, int32_t count);
};

// The installed runner, the CPU default when none is.
SkinJobRunner& GetSkinJobRunner();
// Tests replace the runner here; `game` skins on the CPU (no back-end installs a runner).
void SetSkinJobRunner(SkinJobRunner* runner);

// The renderers that are visible, enabled and active, newest first.
void LinkSkinnedRenderer(SkinnedRenderer* renderer);
void UnlinkSkinnedRenderer(SkinnedRenderer* renderer);
// Entry point for tests' checks: the skinned renderers listed for the frame; game has no reader.
int32_t GetSkinnedRendererListCount();

// Prepares and submits the jobs of every listed renderer without cloth; the CPU jobs go to the runner
// in one call. The number of jobs prepared.
int32_t SkinAllVisible();
// The cloth path: every listed renderer with a cloth is skinned on the CPU into its cloth vertices,
// which go to its cloth through the cloth module interface (written back at once with writeBack);
// out gets those renderers. The number skinned; none without the cloth module.
int32_t SkinClothRenderers(DynamicArray<SkinnedRenderer*>& out, bool writeBack);
// Copies each renderer's cloth vertices into its skinned device buffer, then empties the list.
void FinishClothRenderers(DynamicArray<SkinnedRenderer*>& renderers);
void SkinVisibleRenderersFrameHook();
void InstallSkinFrameHook();
