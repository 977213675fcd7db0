// The threaded device with its worker thread: data blocks through the 8 MiB ring, fences, the
// frame pacing of presents, and a fatal record that must not leave a waiting caller hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/cpu_device_buffer.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/geometry/geometry_jobs.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "graphics/device/threaded/device_command_list.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"
#include "graphics/device/threaded/wait_pumping_messages.h"

namespace {

// A back-end whose present waits until the test opens the gate.
class GatedDevice final : public NullRenderDevice {
 public:
  GatedDevice() { OsSemaphoreInitialize(&gate, 0); }
  ~GatedDevice() override { OsSemaphoreDestroy(&gate); }
  void PresentFrameDefault() override {
    OsSemaphoreWait(&gate);
    presents.fetch_add(1);
  }
  OsSemaphore gate;
  std::atomic<int> presents{0};
};

template <typename Device>
struct WorkerFixture {
  Device backend;
  RenderWorker worker;
  ThreadedRenderDevice* device = nullptr;

  explicit WorkerFixture(uint32_t firstFence = 0) {
    worker.SetFenceValue(firstFence);
    EXPECT_TRUE(worker.Start([](void* data) -> RenderDevice* { return static_cast<Device*>(data); }, &backend, false));
    device = new ThreadedRenderDevice(&worker);
  }
  // Ends the stream and joins the worker; afterwards the back-end's log is complete.
  void Finish() {
    if (device == nullptr) return;
    device->WriteQuit();
    worker.Join();
    delete device;
    device = nullptr;
  }
  ~WorkerFixture() { Finish(); }
};

TEST(RenderWorker, UploadsAtHalfTheRingTravelInlineAndAboveItChunkedWithTheExactBytes) {
  WorkerFixture<RecordingRenderDevice> fixture;
  fixture.backend.passThrough = false;
  std::vector<uint8_t> small(4194304);
  std::vector<uint8_t> large(4194305);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 31 + 3);
  for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i * 17 + 1);
  fixture.device->UploadTexture2D(1, 2, small.data(), static_cast<int32_t>(small.size()), 1024, 1024, 4, 1, 0, 0, 0);
  EXPECT_EQ(fixture.device->GetDataWriter().inlineBlocks, 1u);
  fixture.device->UploadTexture2D(2, 2, large.data(), static_cast<int32_t>(large.size()), 1, 1, 4, 1, 0, 0, 0);
  EXPECT_EQ(fixture.device->GetDataWriter().chunkedBlocks, 1u);
  fixture.Finish();
  auto uploads = fixture.backend.Only(kRenderDeviceOperationUploadTexture2D);
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_TRUE(uploads[0].dataBytes == small);
  EXPECT_TRUE(uploads[1].dataBytes == large);
}

TEST(RenderWorker, TheFenceAfterTheLastValueIsOne) {
  WorkerFixture<NullRenderDevice> fixture(0xFFFFFFFFu);
  EXPECT_EQ(fixture.device->GetNextFenceValue(), 1u);
  const uint32_t fence = fixture.device->InsertFence();
  EXPECT_EQ(fence, 1u);
  fixture.device->WaitForFence(fence);
  EXPECT_EQ(fixture.worker.GetFenceValue(), 1u);
}

TEST(RenderWorker, TheNextFrameStartsOnlyAfterThePreviousPresentWasReplayed) {
  WorkerFixture<GatedDevice> fixture;
  fixture.device->BeginFrame();
  fixture.device->PresentFrame(nullptr);
  fixture.device->PresentFrame(nullptr);  // a second present in the frame: no second signal
  std::atomic<bool> begun{false};
  std::thread recorder([&] {
    fixture.device->BeginFrame();
    begun.store(true);
  });
  // While the back-end's present is held, the next frame has not begun.
  std::this_thread::yield();
  EXPECT_FALSE(begun.load());
  OsSemaphoreRelease(&fixture.backend.gate);
  OsSemaphoreRelease(&fixture.backend.gate);
  recorder.join();
  EXPECT_GE(fixture.backend.presents.load(), 1);
  // The pending signal was taken once: another frame start does not wait.
  fixture.device->BeginFrame();
  fixture.Finish();
  EXPECT_EQ(fixture.backend.presents.load(), 2);
}

// The present without an argument is the present with none: recorded and replayed on the back-end.
TEST(RenderWorker, ThePlainPresentIsRecordedAsAPresentWithoutArgument) {
  WorkerFixture<GatedDevice> fixture;
  OsSemaphoreRelease(&fixture.backend.gate);
  fixture.device->BeginFrame();
  fixture.device->PresentFrameDefault();
  fixture.Finish();
  EXPECT_EQ(fixture.backend.presents.load(), 1);
}

// A back-end that keeps where its present argument was and what it said.
class ArgumentPresentDevice final : public NullRenderDevice {
 public:
  void PresentFrame(const int32_t* argument) override {
    place = argument;
    value = argument != nullptr ? *argument : 0;
  }
  const int32_t* place = nullptr;
  int32_t value = 0;
};

// The replayed present hands the back-end the argument where it lies in the command stream.
TEST(RenderWorker, APresentArgumentReachesTheBackEndInPlaceInTheStream) {
  WorkerFixture<ArgumentPresentDevice> fixture;
  const uint8_t* ring = fixture.device->GetRing().GetBuffer();
  const uint32_t ringSize = fixture.device->GetRing().GetSize();
  const int32_t argument = 0x5EED;
  fixture.device->BeginFrame();
  fixture.device->PresentFrame(&argument);
  fixture.Finish();
  const auto* place = reinterpret_cast<const uint8_t*>(fixture.backend.place);
  ASSERT_NE(place, nullptr);
  EXPECT_GE(place, ring);
  EXPECT_LE(place + sizeof(int32_t), ring + ringSize);
  EXPECT_EQ(fixture.backend.value, argument);
}

TEST(RenderWorker, AFatalRecordReleasesAWaitingCallerWithAReport) {
  WorkerFixture<RecordingRenderDevice> fixture;
  ReportCapture capture;
  WriteCommandItem(fixture.device->GetRing(), int32_t{10131});
  uint32_t pixel = 0;
  EXPECT_FALSE(fixture.device->ReadPixelsRGBA32(0, 0, 1, 1, &pixel));
  EXPECT_TRUE(fixture.worker.HasFailed());
  fixture.worker.Join();
  ASSERT_GE(capture.Count(), 2u);
  EXPECT_NE(capture.reports[0].text.find("10131"), std::string::npos);
  EXPECT_EQ(fixture.backend.Count(kRenderDeviceOperationReadPixelsRGBA32), 0u);
  // The device ends without waiting for a worker that is gone.
  fixture.device->WriteQuit();
  delete fixture.device;
  fixture.device = nullptr;
}

}  // namespace

namespace {
TEST(RenderWorker, SelectionMakesAThreadedDeviceOverTheNullDeviceUntilAnOpenGLBackEndIsLinked) {
  ResetBackendDeviceFactories();
  InstallThreadedRenderDevice();
  RenderDevice* device = CreateRenderDevice(kRendererOpenGLCore, kDeviceCreateWorker);
  SetRecordingDeviceCreator(nullptr);
  ASSERT_NE(device, nullptr);
  auto* threaded = dynamic_cast<ThreadedRenderDevice*>(device);
  ASSERT_NE(threaded, nullptr);
  EXPECT_EQ(device->GetRendererKind(), kRendererNull);
  ASSERT_NE(threaded->GetWorker(), nullptr);
  EXPECT_EQ(threaded->GetWorker()->GetBackend()->GetRendererKind(), kRendererNull);
  // The real device is registered, with the worker as its thread.
  EXPECT_EQ(GetBackendRenderDevice(), threaded->GetWorker()->GetBackend());
  EXPECT_FALSE(IsBackendDeviceThread());
  const uint32_t fence = device->InsertFence();
  device->WaitForFence(fence);
  {
    // A fence that was never inserted is reported and not waited for.
    ReportCapture capture;
    device->WaitForFence(fence + 5);
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_NE(capture.Last().find("never inserted"), std::string::npos) << capture.Last();
  }
  DeleteTagged(device, kMemoryTagDeviceObject);
  EXPECT_EQ(GetBackendRenderDevice(), GetMainRenderDevice());
  EXPECT_TRUE(IsBackendDeviceThread());

  // Without a worker the real device is registered on the creating thread.
  InstallThreadedRenderDevice();
  device = CreateRenderDevice(kRendererNull, 0);
  SetRecordingDeviceCreator(nullptr);
  ASSERT_NE(device, nullptr);
  RenderDevice* backend = GetBackendRenderDevice();
  EXPECT_NE(backend, device);
  EXPECT_EQ(backend->GetRendererKind(), kRendererNull);
  EXPECT_TRUE(IsBackendDeviceThread());
  DeleteTagged(device, kMemoryTagDeviceObject);
  EXPECT_EQ(GetBackendRenderDevice(), GetMainRenderDevice());
}
// A window message pump for the test: a number of posted messages, and on the last one the fence
// record that ends the wait.
struct PostedMessages {
  int pending = 3;
  int dispatched = 0;
  ThreadedRenderDevice* device = nullptr;
  static bool Pump(void* data) {
    auto* messages = static_cast<PostedMessages*>(data);
    if (messages->pending == 0) return false;
    --messages->pending;
    if (++messages->dispatched == 3) messages->device->InsertFence();
    return true;
  }
};

TEST(RenderWorker, WaitingWhilePumpingDispatchesTheMessagesThatArriveAndReturnsAtTheSignal) {
  WorkerFixture<RecordingRenderDevice> fixture;
  PostedMessages messages;
  messages.device = fixture.device;
  SetWindowMessagePump(&PostedMessages::Pump, &messages);
  EXPECT_TRUE(WaitPumpingMessages(&fixture.worker, RenderWorker::kFenceEvent));
  SetWindowMessagePump(nullptr, nullptr);
  EXPECT_EQ(messages.dispatched, 3);
  EXPECT_EQ(fixture.worker.GetFenceValue(), 1u);
}

TEST(RenderWorker, ACommandListReplaysOnTheCallingThreadUntilItsEndRecord) {
  ThreadedRingBuffer list(ThreadedRingBuffer::kGrowable, 0);
  ThreadedRenderDevice recorder(&list);
  recorder.SetWireframe(true);
  recorder.SetStereoEyeMask(2);
  WriteCommandItem(list, kDeviceCommandEndList);
  recorder.SetStereoEyeMask(3);  // after the end: not part of the list's replay
  RecordingRenderDevice backend;
  backend.passThrough = false;
  RenderWorker worker;
  worker.ReplayOnto(&backend);
  EXPECT_TRUE(worker.ExecuteNestedRing(list.GetBuffer(), list.GetDataSize()));
  EXPECT_EQ(worker.GetNestingDepth(), 0);
  ASSERT_EQ(backend.calls.size(), 2u);
  EXPECT_EQ(backend.calls[1].numbers, (std::vector<double>{2}));

  // A list without its end record is reported, not read past its bytes.
  ThreadedRingBuffer open(ThreadedRingBuffer::kGrowable, 0);
  ThreadedRenderDevice openRecorder(&open);
  openRecorder.SetWireframe(false);
  ReportCapture capture;
  EXPECT_FALSE(worker.ExecuteNestedRing(open.GetBuffer(), open.GetDataSize()));
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(worker.GetNestingDepth(), 0);
}

}  // namespace

TEST(RenderWorker, TheBuiltinBlockReachesTheBackEndButForTheComponentsTheBackEndOwns) {
  WorkerFixture<NullRenderDevice> fixture;
  fixture.backend.builtins.vectors[kBuiltinVectorProjectionParameters][0] = -1.0f;  // the back-end's own sign
  fixture.backend.builtins.vectors[kBuiltinVectorStereo][0] = 1.0f;
  BuiltinShaderValues& client = fixture.device->builtins;
  const float projection[4] = {1.0f, 0.5f, 100.0f, 0.01f};
  std::memcpy(client.vectors[kBuiltinVectorProjectionParameters], projection, sizeof projection);
  client.vectors[kBuiltinVectorStereo][0] = 0.0f;
  client.vectors[kBuiltinVectorStereo][1] = 7.0f;
  client.vectors[kBuiltinVectorLightPosition0][2] = 3.0f;
  ShaderVariant* variants[6] = {};  // one per program stage, none bound
  fixture.device->SetShaderVariants(variants, nullptr, nullptr);
  fixture.Finish();
  const BuiltinShaderValues& backend = fixture.backend.builtins;
  EXPECT_EQ(backend.vectors[kBuiltinVectorProjectionParameters][0], -1.0f);
  EXPECT_EQ(backend.vectors[kBuiltinVectorProjectionParameters][1], 0.5f) << "the camera's part travels";
  EXPECT_EQ(backend.vectors[kBuiltinVectorProjectionParameters][3], 0.01f);
  EXPECT_EQ(backend.vectors[kBuiltinVectorStereo][0], 1.0f);
  EXPECT_EQ(backend.vectors[kBuiltinVectorStereo][1], 7.0f);
  EXPECT_EQ(backend.vectors[kBuiltinVectorLightPosition0][2], 3.0f);
}

namespace {
void FillVertices(void* data) {
  auto* output = static_cast<GeometryJobOutput*>(data);
  if (output->vertexPointer != nullptr) std::memset(output->vertexPointer, 0xAB, static_cast<size_t>(output->vertexSize));
}
std::atomic<int> gPartsCombined{0};
void FillPartVertices(void* data) {
  auto* part = static_cast<GeometryPart*>(data);
  if (part->vertexPointer != nullptr) {
    std::memset(part->vertexPointer, 0x5C, static_cast<size_t>(part->stride) * static_cast<size_t>(part->vertexCount));
  }
}
void CountCombine(void*) { ++gPartsCombined; }
}  // namespace

// Jobs recorded on the calling thread run on the worker against the back-end's buffers and chunk,
// under handles the back-end gave out for the client's, and end there.
TEST(RenderWorker, GeometryJobsRecordedThroughTheStreamRunAgainstTheBackEndsBuffers) {
  ASSERT_TRUE(CreateGlobalJobScheduler("geometry", "geometry.worker", 2));
  ReportCapture reports;
  {
    WorkerFixture<RecordingRenderDevice> fixture;
    ThreadedRenderDevice& device = *fixture.device;
    DeviceBuffer* vertices = device.CreateVertexBuffer();
    device.UpdateBuffer(vertices, 0, 0, 64, nullptr, 0);
    GeometryJobOutput output = {};
    const uint32_t mapped = device.CreateGeometryJobHandle();
    ASSERT_NE(mapped, 0u);
    const GeometryJobDesc job = {mapped, &output, vertices, 16, 32, nullptr, 0, 0};
    device.ScheduleGeometryJobs(&FillVertices, &job, 1);
    device.EndGeometryJob(mapped);

    gPartsCombined = 0;
    GeometryPart parts[2] = {{nullptr, nullptr, 4, 0, 16, nullptr}, {nullptr, nullptr, 2, 0, 16, nullptr}};
    GeometrySubmission submission = {device.CreateGeometryJobHandle(), parts};
    const uint32_t clientHandle = submission.handle;
    ChunkHandle chunk = kNoChunk;
    device.ScheduleDynamicGeometryJob(&FillPartVertices, &CountCombine, &submission, 2, kTopologyTriangles, &chunk);
    device.EndGeometryJob(submission.handle);
    // A handle that was never given out ends nothing.
    device.EndGeometryJob(0x01000077u);
    device.EndAllGeometryJobs();
    // Everything above has been replayed once the fence is reached.
    device.WaitForFence(device.InsertFence());

    // The mapped job's unmap (the dynamic buffer has its own).
    DeviceBuffer* backendBuffer = nullptr;
    for (const RecordedCall& unmap : fixture.backend.Only(kRenderDeviceOperationUnmapBuffer)) {
      if (unmap.numbers == std::vector<double>{32}) {
        EXPECT_EQ(backendBuffer, nullptr) << "one unmap of the job's 32 bytes";
        backendBuffer = const_cast<DeviceBuffer*>(static_cast<const DeviceBuffer*>(unmap.pointers[0]));
      }
    }
    EXPECT_NE(backendBuffer, nullptr);
    if (backendBuffer == nullptr) return;
    EXPECT_NE(backendBuffer, vertices) << "the job wrote the back-end's buffer, not the client's record";
    const uint8_t* bytes = static_cast<CpuDeviceBuffer*>(backendBuffer)->storage;
    EXPECT_EQ(bytes[15], 0);
    EXPECT_EQ(bytes[16], 0xAB);
    EXPECT_EQ(bytes[47], 0xAB);
    EXPECT_EQ(bytes[48], 0);
    // The dynamic job ran over both parts in one back-end chunk and was combined once.
    EXPECT_EQ(gPartsCombined.load(), 1);
    ASSERT_NE(parts[0].vertexPointer, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(parts[1].vertexPointer), static_cast<uint8_t*>(parts[0].vertexPointer) + 64);
    EXPECT_EQ(submission.handle, clientHandle) << "the caller's submission keeps its own handle";
    device.DeleteBuffer(vertices);
    fixture.Finish();
  }
  for (const CapturedReport& report : ReportCapture::Reports()) ADD_FAILURE() << report.text;
  DestroyGlobalJobScheduler();
}

namespace {

// A back-end that notes the thread of every call the tests make, and answers read-backs.
class ThreadNotingDevice final : public NullRenderDevice {
 public:
  void SetWireframe(bool enable) override {
    Note();
    wireframe = enable;
  }
  bool ReadPixelsRGBA32(int32_t, int32_t, int32_t, int32_t, uint32_t* out) override {
    Note();
    if (out != nullptr) *out = 0xAABBCCDDu;
    return true;
  }
  void DrawBuffers(DeviceBuffer*, const VertexStream*, int32_t, const DrawRange*, int32_t, VertexLayoutEntry*,
                   uint32_t) override {
    Note();
    draws.fetch_add(1);
  }
  void RecycleDynamicVertexBuffer(int32_t) override {
    Note();
    recycles.fetch_add(1);
  }
  void Note() {
    thread = std::this_thread::get_id();
    calls.fetch_add(1);
  }
  std::thread::id thread;
  std::atomic<int> calls{0};
  std::atomic<int> draws{0};
  std::atomic<int> recycles{0};
  bool wireframe = false;
};

TEST(RenderWorker, CallsUnderThreadOwnershipReachTheBackEndOnTheOwningThreadBeforeTheyReturn) {
  WorkerFixture<ThreadNotingDevice> fixture;
  ThreadedRenderDevice& device = *fixture.device;
  device.AcquireThreadOwnership();
  device.AcquireThreadOwnership();  // nested: still owned
  EXPECT_FALSE(device.IsRecording());
  device.SetWireframe(true);
  EXPECT_EQ(fixture.backend.calls.load(), 1);
  EXPECT_EQ(fixture.backend.thread, std::this_thread::get_id());
  EXPECT_TRUE(fixture.backend.wireframe);
  // A read-back answers at once, without waiting for the worker.
  uint32_t pixel = 0;
  EXPECT_TRUE(device.ReadPixelsRGBA32(0, 0, 1, 1, &pixel));
  EXPECT_EQ(pixel, 0xAABBCCDDu);
  // A present made here asks for no signal, so the next frame start after the release waits for none.
  device.BeginFrame();
  device.PresentFrameDefault();
  device.EndFrame();
  device.ReleaseThreadOwnership();
  EXPECT_FALSE(device.IsRecording());
  device.ReleaseThreadOwnership();
  EXPECT_TRUE(device.IsRecording());

  // Released: calls travel to the worker again and run on its thread.
  device.BeginFrame();
  device.SetWireframe(false);
  device.WaitForFence(device.InsertFence());
  EXPECT_EQ(fixture.backend.calls.load(), 3);
  EXPECT_NE(fixture.backend.thread, std::this_thread::get_id());
  EXPECT_FALSE(fixture.backend.wireframe);
  device.EndFrame();
  fixture.Finish();
}

// A back-end that can be lost; its reset notes the thread it runs on.
class LosableDevice final : public NullRenderDevice {
 public:
  bool IsDeviceReady() override { return !lost.load(); }
  bool ResetDeviceIfNeeded() override {
    thread = std::this_thread::get_id();
    resets.fetch_add(1);
    lost.store(!resettable.load());
    return resettable.load();
  }
  void SetWireframe(bool) override { calls.fetch_add(1); }
  std::atomic<bool> lost{false};
  std::atomic<bool> resettable{true};
  std::atomic<int> resets{0};
  std::atomic<int> calls{0};
  std::thread::id thread;
};

TEST(RenderWorker, ALostBackEndIsResetOnTheCallingThreadUnderOwnership) {
  WorkerFixture<LosableDevice> fixture;
  ThreadedRenderDevice& device = *fixture.device;
  device.BindBackendDevice(&fixture.backend);
  EXPECT_TRUE(device.ResetDeviceIfNeeded());
  EXPECT_EQ(fixture.backend.resets.load(), 0);  // a ready device is left alone
  device.SetWireframe(true);
  fixture.backend.lost = true;
  fixture.backend.resettable = false;
  EXPECT_FALSE(device.ResetDeviceIfNeeded());
  EXPECT_FALSE(device.IsDeviceReady());
  // What was recorded before has reached the back-end when its reset runs here.
  EXPECT_EQ(fixture.backend.calls.load(), 1);
  EXPECT_EQ(fixture.backend.thread, std::this_thread::get_id());
  fixture.backend.resettable = true;
  EXPECT_TRUE(device.ResetDeviceIfNeeded());
  EXPECT_TRUE(device.IsDeviceReady());
  EXPECT_EQ(fixture.backend.resets.load(), 2);
  // The worker has the device again.
  EXPECT_TRUE(device.IsRecording());
  device.SetWireframe(false);
  device.WaitForFence(device.InsertFence());
  EXPECT_EQ(fixture.backend.calls.load(), 2);
  fixture.Finish();
}

TEST(RenderWorker, WithoutAWorkerThreadFencesAreZeroAndTheWorkerGroupSkipsTheListBeingRecorded) {
  auto* backend = NewTagged<ThreadNotingDevice>(kMemoryTagDeviceObject);
  auto* worker = NewTagged<RenderWorker>(kMemoryTagDeviceObject);
  auto* device = NewTagged<ThreadedRenderDevice>(kMemoryTagDeviceObject, worker, backend);
  EXPECT_EQ(device->GetNextFenceValue(), 0u);
  {
    ReportCapture capture;
    EXPECT_EQ(device->InsertFence(), 0u);
    EXPECT_EQ(device->InsertFence(), 0u);
    device->WaitForFence(0);
    device->WaitForFence(5);  // nothing to wait for, nothing to report
    EXPECT_EQ(capture.Count(), 0u);
  }

  ASSERT_TRUE(device->BeginCommandListRecording());
  device->SetWireframe(true);
  device->DrawBuffers(nullptr, nullptr, 0, nullptr, 0, nullptr, 0);
  device->RecycleDynamicVertexBuffer(1);
  EXPECT_EQ(device->InsertFence(), 0u);
  // The draw and the recycling reached the back-end at once; the wireframe state waits for the list.
  EXPECT_EQ(backend->draws.load(), 1);
  EXPECT_EQ(backend->recycles.load(), 1);
  EXPECT_FALSE(backend->wireframe);
  DeviceCommandList* list = nullptr;
  ASSERT_TRUE(device->EndCommandListRecording(&list, nullptr));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(backend->wireframe);
  // The list holds the state alone: running it again draws nothing.
  backend->wireframe = false;
  list->ExecuteOn(device, nullptr);
  device->WaitForFence(device->InsertFence());
  EXPECT_TRUE(backend->wireframe);
  EXPECT_EQ(backend->draws.load(), 1);
  EXPECT_EQ(backend->recycles.load(), 1);
  ReleaseDeviceCommandList(list);
  DeleteTagged(device, kMemoryTagDeviceObject);
}

// A back-end that counts its draws while a statistics frame runs, as the real back-ends do.
class DrawCountingDevice final : public NullRenderDevice {
 public:
  void DrawBuffers(DeviceBuffer*, const VertexStream*, int32_t, const DrawRange*, int32_t rangeCount,
                   VertexLayoutEntry*, uint32_t) override {
    if (currentStatistics.timerRunning) currentStatistics.drawCalls += static_cast<uint32_t>(rangeCount);
  }
};

// One statistics frame of draws draws (a range each), then the fetch; the recording device's figure.
uint32_t CountFrame(ThreadedRenderDevice& device, int draws) {
  device.ResetFrameStatistics();
  device.BeginFrameStatistics();
  const DrawRange range{};
  for (int i = 0; i < draws; ++i) device.DrawBuffers(nullptr, nullptr, 0, &range, 1, nullptr, 0);
  device.EndFrameStatistics();
  device.FetchFrameStatistics();
  return device.currentStatistics.drawCalls;
}

TEST(RenderWorker, FetchedStatisticsAreTheBackEndsFiguresOfTheFrameJustRecorded) {
  {
    SCOPED_TRACE("worker thread");
    WorkerFixture<DrawCountingDevice> fixture;
    EXPECT_EQ(CountFrame(*fixture.device, 3), 3u);
    EXPECT_EQ(CountFrame(*fixture.device, 1), 1u);
    // While this thread owns the back-end its figures are read here.
    fixture.device->AcquireThreadOwnership();
    EXPECT_EQ(CountFrame(*fixture.device, 2), 2u);
    fixture.device->ReleaseThreadOwnership();
    EXPECT_EQ(CountFrame(*fixture.device, 4), 4u);
    EXPECT_EQ(fixture.backend.currentStatistics.drawCalls, 4u);
  }
  {
    SCOPED_TRACE("no worker thread");
    auto* backend = NewTagged<DrawCountingDevice>(kMemoryTagDeviceObject);
    auto* worker = NewTagged<RenderWorker>(kMemoryTagDeviceObject);
    auto* device = NewTagged<ThreadedRenderDevice>(kMemoryTagDeviceObject, worker, backend);
    EXPECT_EQ(CountFrame(*device, 0), 0u);
    EXPECT_EQ(CountFrame(*device, 5), 5u);
    // Inside a list nothing answers: the figures fetched last stay.
    ASSERT_TRUE(device->BeginCommandListRecording());
    device->FetchFrameStatistics();
    EXPECT_EQ(device->currentStatistics.drawCalls, 5u);
    DeviceCommandList* list = nullptr;
    ASSERT_TRUE(device->EndCommandListRecording(&list, nullptr));
    ReleaseDeviceCommandList(list);
    DeleteTagged(device, kMemoryTagDeviceObject);
  }
}

// A counting back-end whose draws wait until the test opens the gate.
class GatedDrawCountingDevice final : public NullRenderDevice {
 public:
  GatedDrawCountingDevice() { OsSemaphoreInitialize(&gate, 0); }
  ~GatedDrawCountingDevice() override { OsSemaphoreDestroy(&gate); }
  void DrawBuffers(DeviceBuffer*, const VertexStream*, int32_t, const DrawRange*, int32_t rangeCount,
                   VertexLayoutEntry*, uint32_t) override {
    OsSemaphoreWait(&gate);
    if (currentStatistics.timerRunning) currentStatistics.drawCalls += static_cast<uint32_t>(rangeCount);
  }
  OsSemaphore gate;
};

// One statistics frame of draws draws, kept under the frame number; no wait for the replay.
bool KeepFrame(ThreadedRenderDevice& device, uint64_t frame, int draws) {
  device.ResetFrameStatistics();
  device.BeginFrameStatistics();
  const DrawRange range{};
  for (int i = 0; i < draws; ++i) device.DrawBuffers(nullptr, nullptr, 0, &range, 1, nullptr, 0);
  device.EndFrameStatistics();
  return device.KeepFrameStatistics(frame);
}

TEST(RenderWorker, AKeptFrameIsReadWithoutWaitingOnceTheReplayHasPassedItsEnd) {
  WorkerFixture<GatedDrawCountingDevice> fixture;
  ThreadedRenderDevice& device = *fixture.device;
  FrameStatistics figures;
  ASSERT_TRUE(KeepFrame(device, 7, 2));
  device.PresentFrameDefault();
  // The worker is held in the frame's first draw: the frame is not finished, and asking says so at
  // once instead of waiting.
  EXPECT_FALSE(device.FindFinishedFrameStatistics(7, figures));
  ASSERT_TRUE(KeepFrame(device, 8, 1));
  OsSemaphoreRelease(&fixture.backend.gate);
  OsSemaphoreRelease(&fixture.backend.gate);
  OsSemaphoreRelease(&fixture.backend.gate);
  device.WaitForFence(device.InsertFence());
  ASSERT_TRUE(device.FindFinishedFrameStatistics(7, figures));
  EXPECT_EQ(figures.drawCalls, 2u);
  ASSERT_TRUE(device.FindFinishedFrameStatistics(8, figures));
  EXPECT_EQ(figures.drawCalls, 1u);
  EXPECT_FALSE(device.FindFinishedFrameStatistics(9, figures));
}

TEST(RenderWorker, KeptFramesInEveryModeGiveTheirOwnDrawsAndTheOldestGiveWayToNewerOnes) {
  struct Mode {
    const char* name;
    bool workerThread;
    bool ownsBackend;  // the recording thread owns the worker's back-end
  };
  for (const Mode& mode : {Mode{"worker thread", true, false}, Mode{"owned back-end", true, true},
                           Mode{"no worker thread", false, false}}) {
    SCOPED_TRACE(mode.name);
    std::unique_ptr<WorkerFixture<DrawCountingDevice>> fixture;
    ThreadedRenderDevice* device = nullptr;
    if (mode.workerThread) {
      fixture = std::make_unique<WorkerFixture<DrawCountingDevice>>();
      device = fixture->device;
      if (mode.ownsBackend) device->AcquireThreadOwnership();
    } else {
      auto* backend = NewTagged<DrawCountingDevice>(kMemoryTagDeviceObject);
      auto* worker = NewTagged<RenderWorker>(kMemoryTagDeviceObject);
      device = NewTagged<ThreadedRenderDevice>(kMemoryTagDeviceObject, worker, backend);
    }
    const int kFrames = FinishedFrameStatistics::kKeptFrames + 2;
    for (int frame = 1; frame <= kFrames; ++frame) {
      ASSERT_TRUE(KeepFrame(*device, static_cast<uint64_t>(frame), frame));
    }
    if (!mode.ownsBackend && mode.workerThread) device->WaitForFence(device->InsertFence());
    FrameStatistics figures;
    for (int frame = 1; frame <= kFrames; ++frame) {
      const bool kept = frame > kFrames - FinishedFrameStatistics::kKeptFrames;
      EXPECT_EQ(device->FindFinishedFrameStatistics(static_cast<uint64_t>(frame), figures), kept) << frame;
      if (kept) {
        EXPECT_EQ(figures.drawCalls, static_cast<uint32_t>(frame)) << frame;
      }
    }
    // A list replays later, perhaps often, and a frame number names no point of it.
    ASSERT_TRUE(device->BeginCommandListRecording());
    EXPECT_FALSE(device->KeepFrameStatistics(99));
    DeviceCommandList* list = nullptr;
    ASSERT_TRUE(device->EndCommandListRecording(&list, nullptr));
    ReleaseDeviceCommandList(list);
    EXPECT_FALSE(device->KeepFrameStatistics(0));
    if (mode.ownsBackend) device->ReleaseThreadOwnership();
    if (!mode.workerThread) DeleteTagged(device, kMemoryTagDeviceObject);
  }
}

}  // namespace
