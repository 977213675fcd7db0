// Four cameras rendered by the registry frame after frame on the real heaps (one of them with a depth
// texture): once the first frames have made what lasts, a frame asks the general heaps for nothing,
// and every frame gives the frame heap back what it took. The engine's allocator entry points are counted by tag (the program wraps
// them at link time).
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/memory/memory_manager_internal.h"
#include "graphics/device/null_render_device.h"
#include "render/lighting/cameras/camera_frame_steps.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"

namespace {
std::atomic<size_t> gGeneralAllocations{0};
// The job scheduler's node pool grows to the peak of jobs in flight and then reuses its nodes.
constexpr MemoryTag kJobPoolTag = 10;
// A thread's first allocation makes its stack heap, once per thread.
void CountTag(int32_t tag) {
  if (tag == kMemoryTagThreadTemp || tag == kMemoryTagFrame || tag == kJobPoolTag || tag == kMemoryTagThreadHeap) {
    return;
  }
  gGeneralAllocations.fetch_add(1);
}
}  // namespace

extern "C" {
void* __real__Z14AllocateTaggedmmijPKci(size_t, size_t, int32_t, uint32_t, const char*, int);
void* __real__Z15AllocateAlignedmimPKci(size_t, int32_t, size_t, const char*, int);
void* __real__Z16ReallocateTaggedPvmmijPKci(void*, size_t, size_t, int32_t, uint32_t, const char*, int);
void* __real__Z20AllocateDefaultLabelm(size_t);
void* __real__Z11OperatorNewm(size_t);
void* __real__Z16OperatorNewArraym(size_t);

void* __wrap__Z14AllocateTaggedmmijPKci(size_t size, size_t alignment, int32_t tag, uint32_t flags, const char* file,
                                        int line) {
  CountTag(tag);
  return __real__Z14AllocateTaggedmmijPKci(size, alignment, tag, flags, file, line);
}
void* __wrap__Z15AllocateAlignedmimPKci(size_t size, int32_t tag, size_t alignment, const char* file, int line) {
  CountTag(tag);
  return __real__Z15AllocateAlignedmimPKci(size, tag, alignment, file, line);
}
void* __wrap__Z16ReallocateTaggedPvmmijPKci(void* pointer, size_t size, size_t alignment, int32_t tag, uint32_t flags,
                                            const char* file, int line) {
  CountTag(tag);
  return __real__Z16ReallocateTaggedPvmmijPKci(pointer, size, alignment, tag, flags, file, line);
}
void* __wrap__Z20AllocateDefaultLabelm(size_t size) {
  CountTag(kMemoryTagDefault);
  return __real__Z20AllocateDefaultLabelm(size);
}
void* __wrap__Z11OperatorNewm(size_t size) {
  CountTag(kMemoryTagOperatorNew);
  return __real__Z11OperatorNewm(size);
}
void* __wrap__Z16OperatorNewArraym(size_t size) {
  CountTag(kMemoryTagOperatorNew);
  return __real__Z16OperatorNewArraym(size);
}
}

namespace {

class CameraFrameMemoryTest : public RenderLoopTest {
 protected:
  void SetUp() override {
    RenderLoopTest::SetUp();
    // The plain null device: the recording device keeps a log of its own.
    nullDevice = CreateNullDevice();
    ASSERT_NE(nullDevice, nullptr);
    // Passes hand over their variants and sheets, as on the recording device.
    nullDevice->captureParameters = 0;
    SetMainRenderDevice(nullDevice);
    SetCurrentRenderDevice(nullDevice);
    InstallFrameCameraSteps();
    // The default hooks: the fixture's recording hooks keep a growing log.
    SetRenderLoopHooks(nullptr);
  }
  void TearDown() override {
    UninstallFrameCameraSteps();
    drawables.clear();
    RenderLoopTest::TearDown();
    DestroyNullDevice(nullDevice);
  }

  RenderDevice* nullDevice = nullptr;
  std::vector<std::unique_ptr<OneMaterialDrawable>> drawables;
};

TEST_F(CameraFrameMemoryTest, AfterTheFirstFramesFourCamerasAllocateNothingAndGiveTheFrameHeapBack) {
  ASSERT_TRUE(MemoryManagerUsesRealHeaps());
  MaterialValueBlock* block = MakeBlock(MakeCasterShader({kLightModeAlways, kLightModeForwardBase}));
  for (int32_t i = 0; i < 32; ++i) {
    drawables.push_back(std::make_unique<OneMaterialDrawable>(block));
    // In front of the cameras: a camera at the origin looks along its entity's +z.
    const AABB box{{static_cast<float>(i % 8) - 4.0f, 0.0f, 4.0f + static_cast<float>(i)}, {0.5f, 0.5f, 0.5f}};
    drawables.back()->block.worldBounds = box;
    drawables.back()->sceneIndex = scene->AddEntry(drawables.back().get(), 0, box);
  }
  for (int32_t c = 0; c < 4; ++c) {
    Camera* camera = NewCamera();
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetDepth(static_cast<float>(c));
    // One camera draws a depth texture first, from a pooled target, every frame.
    if (c == 1) camera->SetAuxiliaryTextureFlags(kCameraDepthTexture);
  }
  CameraRegistry* registry = GetCameraRegistry();
  ASSERT_NE(registry, nullptr);
  ASSERT_EQ(registry->GetCameraCount(), 4);
  MemoryHeap* frameHeap = GetMemoryManager()->GetHeapForLabel(kMemoryTagFrame);
  ASSERT_NE(frameHeap, nullptr);
  TakeRenderedCameraCount();
  size_t generalAfterFrameTwo = 0;
  // The fixture's list of drawn nodes keeps its room from frame to frame.
  drawn().reserve(4096);
  size_t drawnLastFrame = 0;
  for (int32_t frame = 1; frame <= 200; ++frame) {
    drawn().clear();
    const size_t frameLevel = frameHeap->GetUsedBytes();
    nullDevice->BeginFrame();
    registry->RenderAllCameras();
    nullDevice->EndFrame();
    ASSERT_EQ(TakeRenderedCameraCount(), 4) << "frame " << frame;
    ASSERT_EQ(frameHeap->GetUsedBytes(), frameLevel) << "frame " << frame;
    drawnLastFrame = drawn().size();
    MemoryFrameMaintenance(false);
    if (frame == 2) generalAfterFrameTwo = gGeneralAllocations.load();
  }
  EXPECT_EQ(gGeneralAllocations.load() - generalAfterFrameTwo, 0u);
  // Each camera drew what it saw.
  EXPECT_GE(drawnLastFrame, 4u);
  EXPECT_LE(drawnLastFrame, 4096u);
}

}  // namespace
