// A camera's whole road as the camera code will drive it: cull, the view's render nodes, BeginFrame,
// Run and EndFrame, on the recording device and through the threaded device with parallel recording.
#include <atomic>
#include <set>

#include "graphics/device/null_render_device.h"
#include "graphics/device/threaded/parallel_recording.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"
#include "objects/transforms/transform.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"

namespace {
// The back-end behind the threaded device: the recording threads work device projections out on it
// while the worker replays into it, so it keeps no log, only a count.
class CountingBackend final : public NullRenderDevice {
 public:
  void ReleaseWhenDone(RefCounted* record, MemoryTag tag) override {
    releases.fetch_add(1);
    NullRenderDevice::ReleaseWhenDone(record, tag);
  }
  std::atomic<int> releases{0};
};

class CameraRoadTest : public RenderLoopTest {
 protected:
  // count drawables in front of the camera (looking down -z from the origin), half of them behind it.
  void AddDrawables(int32_t count, MaterialValueBlock* block) {
    for (int32_t i = 0; i < count; ++i) {
      drawables.push_back(std::make_unique<OneMaterialDrawable>(block));
      const float z = (i % 2 == 0 ? -1.0f : 1.0f) * (2.0f + static_cast<float>(i % 50));
      const AABB box{{static_cast<float>(i % 7) - 3.0f, 0.0f, z}, {0.5f, 0.5f, 0.5f}};
      drawables.back()->block.worldBounds = box;
      drawables.back()->sceneIndex = scene->AddEntry(drawables.back().get(), 0, box);
    }
  }
  // One render of the camera: the number of nodes drawn.
  size_t RenderOnce(Camera* camera, CameraRenderLoop* loop) {
    drawn().clear();
    hooks.events.clear();
    CullingOutput output;
    output.Construct();
    camera->Cull(output, 0);
    EXPECT_TRUE(output.valid);
    ViewRenderData* data = output.GetRenderData();
    EXPECT_NE(data, nullptr);
    if (data == nullptr) return 0;
    EXPECT_TRUE(CameraRenderLoop::BeginFrame(camera, data, loop));
    CameraRenderLoop::Run(loop, 1, &output, nullptr, false);
    const size_t nodes = data->queue.Count();
    CameraRenderLoop::EndFrame(loop);
    output.Destroy();
    EXPECT_EQ(hooks.events, (std::vector<int32_t>{10, 11, 12, 13, 16, 17}));
    return nodes;
  }

  std::vector<std::unique_ptr<OneMaterialDrawable>> drawables;
};
}  // namespace

TEST_F(CameraRoadTest, TheVisibleHalfIsDrawnOnceEachOnTheRecordingDevice) {
  MaterialValueBlock* block = MakeBlock(MakeShader({kLightModeAlways, kLightModeForwardBase}));
  AddDrawables(400, block);
  Camera* camera = NewCamera();
  camera->SetClearFlags(2);
  CameraRenderLoop* loop = CameraRenderLoop::Create();
  const size_t nodes = RenderOnce(camera, loop);
  EXPECT_EQ(nodes, 200u);
  // Two passes per visible node.
  EXPECT_EQ(drawn().size(), 2 * nodes);
  std::set<int32_t> distinct;
  for (const DrawnNode& node : drawn()) distinct.insert(node.node);
  EXPECT_EQ(distinct.size(), nodes);
  CameraRenderLoop::Destroy(loop);
  drawables.clear();
}

TEST_F(CameraRoadTest, TheThreadedDeviceRecordsTheChunksInParallelAndReleasesTheRecordsOnItsWorker) {
  MaterialValueBlock* block = MakeBlock(MakeShader({kLightModeAlways}));
  AddDrawables(2000, block);
  Camera* camera = NewCamera();
  camera->SetClearFlags(2);
  CountingBackend backend;
  RenderWorker worker;
  ASSERT_TRUE(worker.Start([](void* data) -> RenderDevice* { return static_cast<CountingBackend*>(data); },
                           &backend, false));
  auto* threaded = new ThreadedRenderDevice(&worker);
  SetCurrentRenderDevice(threaded);
  // Device projections are worked out by the back-end, from whichever thread asks.
  SetBackendRenderDevice(&backend);
  GetGlobalShaderRenderState()->graphicsJobs = 1;
  CameraRenderLoop* loop = CameraRenderLoop::Create();
  for (int frame = 0; frame < 3; ++frame) {
    // The first frame records on this thread and makes the device programs: a program asked for
    // while the worker replays a job's ring would wait for the worker, which waits for the job.
    SetParallelRecordingEnabled(frame > 0);
    EXPECT_EQ(RenderOnce(camera, loop), 1000u);
    threaded->WaitForFence(threaded->InsertFence());
    EXPECT_EQ(drawn().size(), 1000u);
  }
  GetGlobalShaderRenderState()->graphicsJobs = 0;
  SetParallelRecordingEnabled(false);
  threaded->WriteQuit();
  worker.Join();
  SetBackendRenderDevice(nullptr);
  SetCurrentRenderDevice(device);
  delete threaded;
  // The list data and the chunks went to the worker, which released them once it had replayed
  // everything recorded before: every context is gone with them.
  EXPECT_GE(backend.releases.load(), 3 * 2);
  CameraRenderLoop::Destroy(loop);
  drawables.clear();
}
