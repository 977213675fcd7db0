// Parallel recording on lavapipe: items replayed by jobs on pooled context devices, their lists
// executed by the worker in one batch in item order after every job, the devices pooled again only
// after that execution, a dependency that holds every job back, and thousands of one-draw items
// whose picture matches the serial replay and the colours the items wrote.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/d3d12/d3d12_device_services.h"
#include "graphics/d3d12/d3d12_draws.h"
#include "graphics/d3d12/d3d12_geometry_buffer.h"
#include "graphics/d3d12/d3d12_gpu_program.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/d3d12/tests/d3d12_device_fixture.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {


// One item: which texel of the 4 x 4 target it fills and with what, and what the job saw.
struct Item {
  int32_t index = 0;
  bool draws = true;
  float color[4] = {0, 0, 0, 1};
  RenderDevice* device = nullptr;
  ID3D12GraphicsCommandList* list = nullptr;
  // The context the device services answer during the replay (uploads and dynamic draws go there).
  D3D12CommandContext* servicesContext = nullptr;
  D3D12CommandContext* context = nullptr;
  int32_t logSizeAtReplay = -1;
};

struct Replay {
  D3D12VertexLayout* layout;
  D3D12LayerControl* control;
  std::atomic<int32_t> replayed{0};
  // When set, item 0 waits until it is true before it records anything.
  std::atomic<bool>* holdFirst = nullptr;
};

// The colour item i writes: every item of a texel gets a colour of its own.
void FillItemColor(Item* item) {
  const int32_t i = item->index;
  item->color[0] = static_cast<float>((i * 37) % 256) / 255.0f;
  item->color[1] = static_cast<float>((i / 16) % 256) / 255.0f;
  item->color[2] = static_cast<float>((i * 11 + 5) % 256) / 255.0f;
  item->color[3] = 1.0f;
}

void DrawItem(void* data, void* userData) {
  auto* item = static_cast<Item*>(data);
  auto* replay = static_cast<Replay*>(userData);
  if (replay->holdFirst != nullptr && item->index == 0) {
    while (!replay->holdFirst->load()) std::this_thread::yield();
  }
  auto* device = static_cast<D3D12ContextDevice*>(GetCurrentRenderDevice());
  item->device = device;
  item->list = device->currentContext != nullptr ? device->currentContext->GetList() : nullptr;
  if (replay->control != nullptr) item->logSizeAtReplay = replay->control->GetLogSize();
  const D3D12DeviceServices& services = GetD3D12DeviceServices();
  item->servicesContext = services.currentContext(services.owner);
  item->context = device->currentContext;
  if (item->draws) {
    device->SetViewport({item->index % 4, (item->index / 4) % 4, 1, 1});
    device->GetConstantBuffer(D3D12SolidQuadTarget::kColorBuffer, 16, item->color);
    D3D12_VERTEX_BUFFER_VIEW vertexView{};
    D3D12_INDEX_BUFFER_VIEW indexView{};
    GetBlitQuadVertexBufferView(0, &vertexView);
    GetBlitQuadIndexBufferView(0, &indexView);
    const DrawRange quad{kTopologyTriangles, 0, 6, 0, 0, 4, 0, 0};
    device->DrawNativeBuffers(&vertexView, 1, &indexView, &quad, 1, replay->layout);
  }
  replay->replayed.fetch_add(1);
}

class D3D12ParallelRecording : public D3D12Test, protected D3D12SolidQuadTarget {
 protected:
  void SetUp() override {
    D3D12Test::SetUp();
    ASSERT_TRUE(CreateGlobalJobScheduler("d3d12record", "d3d12record.worker", 4));
    control->SetRecording(true);
  }
  void TearDown() override {
    DestroyDevice();
    DestroyGlobalJobScheduler();
    D3D12Test::TearDown();
  }
  void MakeDevice(bool graphicsJobs) {
    RenderDevice* made = CreateD3D12Device(graphicsJobs);
    ASSERT_NE(made, nullptr);
    device = static_cast<D3D12RenderDevice*>(made);
    SetBackendRenderDevice(device);
    SetCurrentRenderDevice(device);
    BindTarget(device);
    ASSERT_NE(target, nullptr);
    const float clear[4] = {0, 0, 0, 0};
    device->Clear(1, clear, 1.0f, 0);
    SetSolidPrograms(device);
    const float black[4] = {0, 0, 0, 1};
    device->GetConstantBuffer(kColorBuffer, 16, black);
    // The quad's buffers are the device's own, made on its thread before any job draws them.
    EnsureBlitQuad();
    replay.layout = &layout;
    replay.replayed.store(0);
    replay.control = control;
  }
  // Without finish the device goes with whatever its queue and jobs are still doing.
  void DestroyDevice(bool finish = true) {
    if (device == nullptr) return;
    if (finish) device->FinishGpuWork();
    if (target != nullptr) device->ReleaseWhenRetired(target);
    target = nullptr;
    SetCurrentRenderDevice(nullptr);
    ForgetBackendRenderDevice(device);
    DeleteTagged(static_cast<RenderDevice*>(device), kMemoryTagD3D12Objects);
    device = nullptr;
  }
  std::vector<Item> MakeItems(int32_t count) {
    std::vector<Item> items(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      items[i].index = i;
      FillItemColor(&items[i]);
    }
    return items;
  }
  void Run(std::vector<Item>& items, const JobHandle* dependency = nullptr) {
    pointers.clear();
    for (Item& item : items) pointers.push_back(&item);
    device->RunParallelCallbacks(static_cast<int32_t>(pointers.size()), &DrawItem, pointers.data(), &replay,
                                 dependency);
  }
  // The log indices of every ExecuteCommandLists entry of n lists.
  std::vector<int32_t> Executions(int32_t lists) {
    const std::string prefix = "ExecuteCommandLists(" + std::to_string(lists) + ", ";
    std::vector<int32_t> found;
    for (int32_t i = control->FindCall("ExecuteCommandLists", 0); i >= 0;
         i = control->FindCall("ExecuteCommandLists", i + 1)) {
      if (std::string(control->GetLogEntry(i)).rfind(prefix, 0) == 0) found.push_back(i);
    }
    return found;
  }
  // The expected 4 x 4 picture: each texel holds the colour of the last item that filled it.
  static std::vector<uint8_t> ExpectedPicture(const std::vector<Item>& items) {
    std::vector<uint8_t> texels(64, 0);
    for (const Item& item : items) {
      if (!item.draws) continue;
      // Viewport rows count from the bottom on the engine's side only for back buffers: here row y.
      const int t = (item.index / 4 % 4) * 4 + item.index % 4;
      for (int c = 0; c < 4; ++c) texels[t * 4 + c] = static_cast<uint8_t>(std::lround(item.color[c] * 255.0f));
    }
    return texels;
  }

  D3D12RenderDevice* device = nullptr;
  Replay replay;
  std::vector<void*> pointers;
};

// Every item's list is in the logged execution, in item order.
void ExpectListsInItemOrder(const std::string& entry, const std::vector<Item>& items) {
  size_t last = 0;
  for (const Item& item : items) {
    char text[48];
    snprintf(text, sizeof(text), "list:%p {", static_cast<void*>(item.list));
    const size_t at = entry.find(text);
    ASSERT_NE(at, std::string::npos) << entry;
    EXPECT_GE(at, last) << "item " << item.index << " out of order: " << entry;
    last = at;
  }
}

std::vector<std::string> CallsOf(D3D12LayerControl* control, const char* name) {
  std::vector<std::string> calls;
  for (int32_t i = control->FindCall(name, 0); i >= 0; i = control->FindCall(name, i + 1)) {
    calls.push_back(control->GetLogEntry(i));
  }
  return calls;
}

// What the worker's return of a context device saw: the log's size at that moment.
struct ReturnWatch {
  D3D12RenderDevice* device;
  D3D12LayerControl* control;
  std::vector<int32_t> logSizes;  // written on the worker thread, read after the GPU wait
};

void WatchReturn(void* owner, void* contextDevice) {
  auto* watch = static_cast<ReturnWatch*>(owner);
  watch->logSizes.push_back(watch->control->GetLogSize());
  D3D12RenderDevice::ReturnContextDeviceTo(watch->device, contextDevice);
}

TEST_F(D3D12ParallelRecording, FourItemsExecuteInOneBatchInItemOrderAndTheirDevicesReturnAfterIt) {
  MakeDevice(true);
  ReturnWatch watch{device, control, {}};
  device->GetWorker().SetContextDeviceReturn(&WatchReturn, &watch);
  std::vector<Item> items = MakeItems(4);
  items[1].draws = false;
  control->ClearLog();
  Run(items);
  device->FinishGpuWork();

  const std::vector<int32_t> batches = Executions(4);
  ASSERT_EQ(batches.size(), 1u);
  const std::string entry = control->GetLogEntry(batches[0]);
  ExpectListsInItemOrder(entry, items);
  for (const Item& item : items) {
    ASSERT_NE(item.list, nullptr);
    EXPECT_NE(item.device, device);
    EXPECT_EQ(item.servicesContext, item.context);
    EXPECT_NE(item.context, nullptr);
    // The worker executed the lists only once every job had replayed its item.
    EXPECT_LT(item.logSizeAtReplay, batches[0]);
  }
  // The item that recorded nothing has no draw: three draws in all.
  EXPECT_EQ(CallsOf(control, "DrawIndexedInstanced").size(), 3u);
  ASSERT_EQ(watch.logSizes.size(), 4u);
  for (int32_t size : watch.logSizes) EXPECT_GT(size, batches[0]);
  EXPECT_EQ(device->GetContextDevicesMade(), 4);
  EXPECT_EQ(ReadD3D12TestTexels(device, target), ExpectedPicture(items));

  // The next frame reuses the pooled devices.
  device->PresentFrame(nullptr);
  Run(items);
  device->FinishGpuWork();
  EXPECT_EQ(device->GetContextDevicesMade(), 4);
  EXPECT_EQ(Executions(4).size(), 2u);
  device->GetWorker().SetContextDeviceReturn(&D3D12RenderDevice::ReturnContextDeviceTo, device);
}

TEST_F(D3D12ParallelRecording, WhatTheMainDeviceDrawsAroundTheItemsKeepsItsPlaceOverRecycledContexts) {
  MakeDevice(true);
  std::vector<Item> items = MakeItems(4);
  // Item 17 fills the texel of item 1 and item 18 that of item 2, each in a colour of its own: the
  // items draw over what the main device drew before them, and what it draws after goes over them.
  std::vector<Item> around = MakeItems(19);
  Item& before = around[17];
  Item& after = around[18];
  const std::vector<uint8_t> expected = ExpectedPicture({before, items[0], items[1], items[2], items[3], after});
  for (int32_t frame = 0; frame < 6; ++frame) {
    // The last frame's present is executed by the worker before the log starts again.
    device->FinishGpuWork();
    control->ClearLog();
    // The first frame draws before the items too; later frames call with a context that has
    // recorded nothing, which stays the main device's context and is not executed empty.
    if (frame == 0) DrawItem(&before, &replay);
    D3D12CommandContext* mainContext = device->currentContext;
    Run(items);
    if (frame > 0) {
      EXPECT_EQ(device->currentContext, mainContext) << frame;
    }
    DrawItem(&after, &replay);
    EXPECT_EQ(ReadD3D12TestTexels(device, target), expected) << "frame " << frame;
    if (frame > 0) {
      // The worker's first execution of the frame is the items' batch.
      const std::vector<int32_t> batches = Executions(4);
      ASSERT_EQ(batches.size(), 1u) << frame;
      EXPECT_EQ(control->FindCall("ExecuteCommandLists", 0), batches[0])
          << frame << " " << control->GetLogEntry(control->FindCall("ExecuteCommandLists", 0));
    }
    // Past three frames the jobs record into contexts reset when their frame was recycled.
    device->PresentFrame(nullptr);
  }
  EXPECT_EQ(device->GetContextDevicesMade(), 4);
}

// Frames of jobs and frames of the main device, each followed by a wait for the GPU (and here a
// read-back), reach a steady state once the frame ring has gone round with both kinds of frame in
// every slot (five pairs here; six are allowed): later frames record only into contexts made by
// then, which a context never handed back to the free list would break. Each frame draws half of
// its texels, in colours of its own, so that a recycled context that kept an earlier frame's state
// or commands would paint that frame's colours back into the texels this frame leaves alone.
TEST_F(D3D12ParallelRecording, AlternatingFramesWithGpuWaitsRecycleTheirContextsAndDrawOnlyTheirOwnFrame) {
  MakeDevice(true);
  std::vector<Item> items = MakeItems(8);
  std::vector<Item> jobItems(items.begin(), items.begin() + 4);
  std::vector<Item> mainItems(items.begin() + 4, items.end());
  std::vector<uint8_t> expected(64, 0);
  auto paint = [&expected](const std::vector<Item>& drawn) {
    const std::vector<uint8_t> texels = ExpectedPicture(drawn);
    for (const Item& item : drawn) {
      if (!item.draws) continue;
      const size_t t = static_cast<size_t>(item.index) * 4;
      std::copy(texels.begin() + t, texels.begin() + t + 4, expected.begin() + t);
    }
  };
  std::vector<D3D12CommandContext*> warm;
  constexpr int32_t kWarmPairs = 2 * kD3D12FrameSlotCount;
  for (int32_t pair = 0; pair < kWarmPairs + 3 * kD3D12FrameSlotCount; ++pair) {
    std::vector<D3D12CommandContext*> used;
    for (Item& item : jobItems) {
      item.draws = (pair + item.index) % 2 == 0;
      item.color[1] = static_cast<float>(pair + 1) / 255.0f;
    }
    Run(jobItems);
    device->WaitForParallelJobs();
    for (const Item& item : jobItems) used.push_back(item.context);
    paint(jobItems);
    device->PresentFrame(nullptr);
    device->FinishGpuWork();
    EXPECT_EQ(ReadD3D12TestTexels(device, target), expected) << "the jobs' frame of pair " << pair;

    for (Item& item : mainItems) {
      item.draws = (pair + item.index) % 2 == 1;
      item.color[2] = static_cast<float>(pair + 1) / 255.0f;
      DrawItem(&item, &replay);
      used.push_back(item.context);
    }
    paint(mainItems);
    device->PresentFrame(nullptr);
    device->FinishGpuWork();
    EXPECT_EQ(ReadD3D12TestTexels(device, target), expected) << "the main device's frame of pair " << pair;

    if (pair < kWarmPairs) {
      warm.insert(warm.end(), used.begin(), used.end());
      continue;
    }
    for (D3D12CommandContext* context : used) {
      EXPECT_NE(std::find(warm.begin(), warm.end(), context), warm.end()) << "a context made in pair " << pair;
    }
  }
  EXPECT_EQ(device->GetContextDevicesMade(), 4);
}

struct Gate {
  std::atomic<bool> open{false};
};

void WaitAtGate(void* data) {
  auto* gate = static_cast<Gate*>(data);
  while (!gate->open.load()) std::this_thread::yield();
}

TEST_F(D3D12ParallelRecording, AnUnfinishedDependencyHoldsEveryJobBackAndTheOrderStays) {
  MakeDevice(true);
  Gate gate;
  JobHandle dependency{};
  ScheduleJob(&dependency, &WaitAtGate, &gate, JobHandle{}, kJobFlagNoDefaultDependency);
  std::vector<Item> items = MakeItems(4);
  control->ClearLog();
  Run(items, &dependency);
  // The call returns with the jobs queued behind the dependency: none has replayed.
  EXPECT_EQ(replay.replayed.load(), 0);
  gate.open.store(true);
  device->FinishGpuWork();
  EXPECT_EQ(replay.replayed.load(), 4);
  const std::vector<int32_t> batches = Executions(4);
  ASSERT_EQ(batches.size(), 1u);
  const std::string entry = control->GetLogEntry(batches[0]);
  ExpectListsInItemOrder(entry, items);
  EXPECT_EQ(CallsOf(control, "DrawIndexedInstanced").size(), 4u);
  WaitForJob(&dependency);
}

// The queue's thread resets recycled contexts; one taken while the queue is still busy with other
// work is reset by the job (or the main device) that takes it, and the queue's later turn finds
// nothing left to do. The picture over those contexts stays that of the items.
TEST_F(D3D12ParallelRecording, ContextsTakenBeforeTheQueueResetThemAreResetByTheirTakers) {
  MakeDevice(true);
  std::vector<Item> items = MakeItems(4);
  const std::vector<uint8_t> expected = ExpectedPicture(items);
  std::vector<D3D12CommandContext*> used;
  for (int32_t frame = 0; frame < 4; ++frame) {
    Run(items);
    // The frame's end waits for the jobs, which note their contexts; after the GPU wait the queue
    // has handed the context devices back, so the next frame takes the same four.
    device->PresentFrame(nullptr);
    device->FinishGpuWork();
    for (const Item& item : items) used.push_back(item.context);
  }
  // Every frame so far has completed: the next frame's end recycles contexts.
  Gate gate;
  // Whatever fails below, the queue is let go again before the device goes.
  struct Opener {
    Gate& gate;
    ~Opener() { gate.open.store(true); }
  } opener{gate};
  JobHandle blocker{};
  ScheduleJob(&blocker, &WaitAtGate, &gate, JobHandle{}, kJobFlagNoDefaultDependency);
  // The queue waits at the gate, so the resets the frame's end hands it stay pending.
  device->GetWorker().WaitForRecordingJob(blocker, nullptr);
  device->PresentFrame(nullptr);
  ASSERT_NE(device->currentContext, nullptr);
  EXPECT_FALSE(device->currentContext->IsResetPending());
  EXPECT_EQ(device->currentContext->GetRecordingState(), D3D12CommandList::kIdle);
  std::vector<D3D12CommandContext*> pending;
  for (D3D12CommandContext* context : used) {
    if (context->IsResetPending()) pending.push_back(context);
  }
  ASSERT_FALSE(pending.empty()) << "the frame's end handed the queue no reset";
  replay.replayed.store(0);
  Run(items);
  // The jobs record while the queue is held: none of them may find its context still closed.
  for (int32_t spins = 0; replay.replayed.load() < 4 && spins < 20000000; ++spins) std::this_thread::yield();
  ASSERT_EQ(replay.replayed.load(), 4);
  int32_t takenPending = 0;
  for (const Item& item : items) {
    ASSERT_NE(item.context, nullptr);
    EXPECT_FALSE(item.context->IsResetPending());
    for (D3D12CommandContext* context : pending) takenPending += context == item.context ? 1 : 0;
  }
  EXPECT_GT(takenPending, 0) << "no job took a context whose reset was still pending";
  gate.open.store(true);
  device->FinishGpuWork();
  EXPECT_EQ(ReadD3D12TestTexels(device, target), expected);
  WaitForJob(&blocker);
  EXPECT_EQ(device->GetContextDevicesMade(), 4);
}

// True once done() holds; false when a minute passed first.
template <typename Done>
bool WaitUntil(Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// Opens a gate however the test leaves, so that no job or queue is left waiting at it.
struct GateOpener {
  std::atomic<bool>& open;
  ~GateOpener() { open.store(true); }
};

// The queue's thread sleeps while an item is still recording; the item's end wakes it, and the
// batch executes after every item, in order, with the items' picture.
TEST_F(D3D12ParallelRecording, TheQueueSleepsOnAnItemStillRecordingAndItsEndWakesIt) {
  MakeDevice(true);
  std::vector<Item> items = MakeItems(4);
  std::atomic<bool> hold{false};
  GateOpener opener{hold};
  replay.holdFirst = &hold;
  control->ClearLog();
  for (int32_t frame = 0; frame < 3; ++frame) {
    hold.store(false);
    replay.replayed.store(0);
    const uint32_t sleeps = device->GetWorker().GetRecordingSleeps();
    Run(items);
    ASSERT_TRUE(WaitUntil([&] { return device->GetWorker().GetRecordingSleeps() > sleeps; }))
        << "the queue never slept on the held item";
    // Item 0 is still held, so no batch of this frame has executed.
    EXPECT_EQ(Executions(4).size(), static_cast<size_t>(frame));
    hold.store(true);
    device->PresentFrame(nullptr);
    device->FinishGpuWork();
    EXPECT_EQ(replay.replayed.load(), 4);
    EXPECT_EQ(ReadD3D12TestTexels(device, target), ExpectedPicture(items)) << "frame " << frame;
    const std::vector<int32_t> batches = Executions(4);
    ASSERT_EQ(batches.size(), static_cast<size_t>(frame + 1));
    const std::string entry = control->GetLogEntry(batches.back());
    ExpectListsInItemOrder(entry, items);
  }
  EXPECT_EQ(device->GetContextDevicesMade(), 4);
  replay.holdFirst = nullptr;
}

// A job the queue waits on that completes without marking its item recorded ends the wait too.
TEST_F(D3D12ParallelRecording, AJobThatNeverMarksItsItemStillEndsTheQueuesWait) {
  MakeDevice(true);
  Gate gate;
  GateOpener opener{gate.open};
  JobHandle job{};
  ScheduleJob(&job, &WaitAtGate, &gate, JobHandle{}, kJobFlagNoDefaultDependency);
  std::atomic<uint32_t> neverMarked{0};
  const uint32_t sleeps = device->GetWorker().GetRecordingSleeps();
  device->GetWorker().WaitForRecordingJob(job, &neverMarked);
  ASSERT_TRUE(WaitUntil([&] { return device->GetWorker().GetRecordingSleeps() > sleeps; }));
  gate.open.store(true);
  // Returns only once the queue has gone past the wait.
  device->FinishGpuWork();
  EXPECT_EQ(neverMarked.load(), 0u);
  WaitForJob(&job);
}

// The device goes while the queue sleeps on an item: its end waits for the job, which may still be
// waking the queue, before the queue stops.
TEST_F(D3D12ParallelRecording, TheDeviceGoesWhileTheQueueSleepsOnAnItem) {
  for (int32_t round = 0; round < 3; ++round) {
    MakeDevice(true);
    std::vector<Item> items = MakeItems(4);
    std::atomic<bool> hold{false};
    GateOpener opener{hold};
    replay.holdFirst = &hold;
    Run(items);
    ASSERT_TRUE(WaitUntil([&] { return device->GetWorker().GetRecordingSleeps() > 0; }));
    std::atomic<bool> destroying{false};
    std::thread releaser([&] {
      WaitUntil([&] { return destroying.load(); });
      hold.store(true);
    });
    destroying.store(true);
    DestroyDevice(false);
    releaser.join();
    EXPECT_EQ(replay.replayed.load(), 4) << round;
    replay.holdFirst = nullptr;
  }
}

TEST_F(D3D12ParallelRecording, WithoutGraphicsJobsItemsReplayOnTheMainDeviceAndNoContextDeviceIsMade) {
  MakeDevice(false);
  std::vector<Item> items = MakeItems(4);
  Run(items);
  for (const Item& item : items) EXPECT_EQ(item.device, device);
  EXPECT_EQ(device->GetContextDevicesMade(), 0);
  EXPECT_EQ(ReadD3D12TestTexels(device, target), ExpectedPicture(items));
}

// More items than the ring holds wait commands: the jobs run before the waits are written, so the
// writes never block on a worker waiting for a job that has not started.
TEST_F(D3D12ParallelRecording, SixThousandOneDrawItemsGiveTheSerialPicture) {
  constexpr int32_t kItems = 6000;
  MakeDevice(false);
  std::vector<Item> serialItems = MakeItems(kItems);
  Run(serialItems);
  const std::vector<uint8_t> serial = ReadD3D12TestTexels(device, target);
  DestroyDevice();

  control->SetRecording(false);
  MakeDevice(true);
  std::vector<Item> items = MakeItems(kItems);
  Run(items);
  const std::vector<uint8_t> parallel = ReadD3D12TestTexels(device, target);
  EXPECT_EQ(replay.replayed.load(), kItems);
  EXPECT_EQ(parallel, ExpectedPicture(items));
  EXPECT_EQ(parallel, serial);
}

}  // namespace
