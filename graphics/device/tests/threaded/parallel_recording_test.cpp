// Parallel recording: items recorded on job threads replay in item order even when the first item's
// job finishes last; pooled devices are reused; with the setting off the callbacks run in order on
// the calling thread with the calling device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "graphics/device/threaded/device_command_list.h"
#include "graphics/device/threaded/threaded_device_records.h"
#include "graphics/device/threaded/parallel_recording.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"

namespace {

struct RunState {
  std::atomic<bool> thirdDone{false};
  std::atomic<int> onCallingThread{0};
  std::atomic<int> onCallingDevice{0};
  std::thread::id callingThread = std::this_thread::get_id();
  RenderDevice* callingDevice = nullptr;
};

// Item n records the markers 10n + 1 and 10n + 2 on the device it is given; item 1 waits until
// item 3 has recorded (with a generous limit), so that its job is the slowest.
void RecordMarkers(void* item, void* userData) {
  const int n = *static_cast<int*>(item);
  auto* run = static_cast<RunState*>(userData);
  if (n == 1) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!run->thirdDone.load() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  }
  RenderDevice* device = GetCurrentRenderDevice();
  if (std::this_thread::get_id() == run->callingThread) run->onCallingThread.fetch_add(1);
  if (device == run->callingDevice) run->onCallingDevice.fetch_add(1);
  device->SetStereoEyeMask(n * 10 + 1);
  device->SetStereoEyeMask(n * 10 + 2);
  if (n == 3) run->thirdDone.store(true);
}

// A recording device with its worker over the backend, current on this thread; and its end.
ThreadedRenderDevice* StartRecordingOver(RecordingRenderDevice& backend, RenderWorker& worker) {
  if (!worker.Start([](void* data) -> RenderDevice* { return static_cast<RecordingRenderDevice*>(data); }, &backend,
                    false)) {
    return nullptr;
  }
  auto* device = new ThreadedRenderDevice(&worker);
  SetCurrentRenderDevice(device);
  return device;
}
void StopRecording(ThreadedRenderDevice* device, RenderWorker& worker) {
  device->WriteQuit();
  worker.Join();
  SetCurrentRenderDevice(nullptr);
  delete device;
}

TEST(ParallelRecording, ItemsReplayInTheirOrderOnReusedDevicesAndWithTheSettingOffRunHere) {
  ASSERT_TRUE(CreateGlobalJobScheduler("parallel", "parallel.worker", 3));
  RecordingRenderDevice backend;
  backend.passThrough = false;
  RenderWorker worker;
  ThreadedRenderDevice* device = StartRecordingOver(backend, worker);
  ASSERT_NE(device, nullptr);
  RunState run;
  run.callingDevice = device;
  int items[3] = {1, 2, 3};
  void* list[3] = {&items[0], &items[1], &items[2]};

  SetParallelRecordingEnabled(true);
  for (int call = 0; call < 2; ++call) {
    run.thirdDone.store(false);
    device->RunParallelCallbacks(3, &RecordMarkers, list, &run, nullptr);
    device->WaitForParallelJobs();
    // Once the worker has passed a fence, it has replayed every item and returned the devices.
    device->WaitForFence(device->InsertFence());
    EXPECT_EQ(device->GetPooledDeviceCount(), 3u);
  }
  // Every item had a pooled device (the calling thread may have run some jobs while it waited).
  EXPECT_EQ(run.onCallingDevice.load(), 0);

  SetParallelRecordingEnabled(false);
  run.thirdDone.store(true);
  run.onCallingThread.store(0);
  device->RunParallelCallbacks(3, &RecordMarkers, list, &run, nullptr);
  EXPECT_EQ(run.onCallingThread.load(), 3);
  EXPECT_EQ(run.onCallingDevice.load(), 3);

  StopRecording(device, worker);
  DestroyGlobalJobScheduler();
  std::vector<double> markers;
  for (const RecordedCall& call : backend.Only(kRenderDeviceOperationSetStereoEyeMask)) markers.push_back(call.numbers[0]);
  const std::vector<double> once = {11, 12, 21, 22, 31, 32};
  std::vector<double> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_EQ(markers, expected);
}

// A command list cannot run on a pooled device (the worker would go back to its base ring after the
// list and lose the rest of the item): it is refused with a report, and the item's other records
// still replay.
void ExecuteAListBetweenMarkers(void* item, void* userData) {
  (void)userData;
  RenderDevice* device = GetCurrentRenderDevice();
  device->SetStereoEyeMask(*static_cast<int*>(item));
  auto* list = NewTagged<DeviceCommandList>(kMemoryTagDeviceObject);
  list->ExecuteOn(device, nullptr);
  ReleaseDeviceCommandList(list);
  device->SetStereoEyeMask(*static_cast<int*>(item) + 1);
}

std::atomic<int> gRefusals{0};
void CountRefusals(const CoreString* message, const CoreString*, int32_t, uint8_t) {
  if (message != nullptr && std::strstr(message->CStr(), "pooled recording device") != nullptr) gRefusals.fetch_add(1);
}

TEST(ParallelRecording, ACommandListOnAPooledDeviceIsRefusedWithAReport) {
  ASSERT_TRUE(CreateGlobalJobScheduler("parallel", "parallel.worker", 2));
  RecordingRenderDevice backend;
  backend.passThrough = false;
  RenderWorker worker;
  ThreadedRenderDevice* device = StartRecordingOver(backend, worker);
  ASSERT_NE(device, nullptr);
  int items[2] = {10, 20};
  void* list[2] = {&items[0], &items[1]};
  SetParallelRecordingEnabled(true);
  gRefusals.store(0);
  AddReportListener(&CountRefusals);  // job threads report at once: the count is atomic
  device->RunParallelCallbacks(2, &ExecuteAListBetweenMarkers, list, nullptr, nullptr);
  device->WaitForParallelJobs();
  device->WaitForFence(device->InsertFence());
  RemoveReportListener(&CountRefusals);
  EXPECT_EQ(gRefusals.load(), 2);
  SetParallelRecordingEnabled(false);
  StopRecording(device, worker);
  DestroyGlobalJobScheduler();
  std::vector<double> markers;
  for (const RecordedCall& call : backend.Only(kRenderDeviceOperationSetStereoEyeMask)) markers.push_back(call.numbers[0]);
  EXPECT_EQ(markers, (std::vector<double>{10, 11, 20, 21}));
}

// The back-end belongs to the worker thread. Devices added to the pool while the worker replays into
// the back-end take its back-buffer binding from the main device: none of them asks the back-end
// anything from the recording thread (the recording back-end's log, like a real back-end's state,
// is the worker's alone).
struct BackendThreads {
  RecordingRenderDevice backend;
  std::atomic<bool> watching{false};
  // Set on the worker thread as it starts, before it replays anything.
  std::thread::id workerThread;
  std::atomic<int> callsOffTheWorker{0};
};

void RecordAMarkerAndTheBackBuffer(void* item, void* userData) {
  auto* seen = static_cast<std::vector<RenderSurface*>*>(userData);
  RenderDevice* device = GetCurrentRenderDevice();
  device->SetStereoEyeMask(*static_cast<int*>(item));
  device->GetBackBufferColorSurface(&(*seen)[static_cast<size_t>(*static_cast<int*>(item))]);
}

TEST(ParallelRecording, DevicesAddedToThePoolLeaveTheBackEndToTheWorker) {
  ASSERT_TRUE(CreateGlobalJobScheduler("parallel", "parallel.worker", 3));
  BackendThreads threads;
  threads.backend.passThrough = false;
  threads.backend.inspect = [&threads](RecordedCall&) {
    if (threads.watching.load() && std::this_thread::get_id() != threads.workerThread) {
      threads.callsOffTheWorker.fetch_add(1);
    }
  };
  RenderWorker worker;
  ASSERT_TRUE(worker.Start(
      [](void* data) -> RenderDevice* {
        auto* watched = static_cast<BackendThreads*>(data);
        watched->workerThread = std::this_thread::get_id();
        return &watched->backend;
      },
      &threads, false));
  auto* device = new ThreadedRenderDevice(&worker);
  SetCurrentRenderDevice(device);
  // As the game's device is made: bound to the back-end before any record reaches the worker.
  device->BindBackendDevice(&threads.backend);
  RenderSurface* mainBackBuffer = nullptr;
  device->GetBackBufferColorSurface(&mainBackBuffer);
  threads.watching.store(true);

  SetParallelRecordingEnabled(true);
  std::vector<RenderSurface*> seen(5, nullptr);
  int items[5] = {0, 1, 2, 3, 4};
  void* list[5] = {&items[0], &items[1], &items[2], &items[3], &items[4]};
  // One device first, then four at once: the pool grows by three while the worker may still be
  // replaying the first call.
  device->RunParallelCallbacks(1, &RecordAMarkerAndTheBackBuffer, list, &seen, nullptr);
  device->RunParallelCallbacks(4, &RecordAMarkerAndTheBackBuffer, list + 1, &seen, nullptr);
  device->WaitForParallelJobs();
  device->WaitForFence(device->InsertFence());
  SetParallelRecordingEnabled(false);
  // Four devices, or five when the first call's device was not back yet when the second call began.
  EXPECT_GE(device->GetPooledDeviceCount(), 4u);
  EXPECT_EQ(threads.callsOffTheWorker.load(), 0);
  // Each pooled device's back buffer is its own record naming the main device's back-end surface.
  for (RenderSurface* surface : seen) {
    ASSERT_NE(surface, nullptr);
    EXPECT_NE(surface, mainBackBuffer);
    EXPECT_EQ(static_cast<ThreadedSurfaceRecord*>(surface)->backend,
              static_cast<ThreadedSurfaceRecord*>(mainBackBuffer)->backend);
    EXPECT_EQ(surface->backBuffer, 1);
  }
  StopRecording(device, worker);
  DestroyGlobalJobScheduler();
  std::vector<double> markers;
  for (const RecordedCall& call : threads.backend.Only(kRenderDeviceOperationSetStereoEyeMask)) {
    markers.push_back(call.numbers[0]);
  }
  EXPECT_EQ(markers, (std::vector<double>{0, 1, 2, 3, 4}));
}

}  // namespace
