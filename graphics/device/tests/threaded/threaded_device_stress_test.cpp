// The main thread records 10^5 commands while the worker replays them; under ThreadSanitizer the
// stream, its publishes and the fence signals must show no race.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <set>
#include <thread>
#include <vector>

#include "platform/os/os_thread.h"

#include "foundation/math/matrix44.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"

namespace {
class CountingDevice final : public NullRenderDevice {
 public:
  void SetWorldMatrix(const Matrix44& matrix) override {
    sum += static_cast<uint64_t>(matrix.m[12]);
    ++matrices;
  }
  void DrawBuffers(DeviceBuffer*, const VertexStream*, int32_t, const DrawRange* ranges, int32_t rangeCount,
                   VertexLayoutEntry*, uint32_t) override {
    if (rangeCount == 1) drawnIndices += static_cast<uint64_t>(ranges[0].indexCount);
    ++draws;
    DrawIndexedStatistics(rangeCount);
  }
  GpuProgramBindings* CreateGpuProgram(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra) override {
    if (OsCurrentThreadId() != workerThread.load()) offWorker.fetch_add(1);
    programs.fetch_add(1);
    return NullRenderDevice::CreateGpuProgram(type, source, extra);
  }
  void BeginFrame() override { workerThread.store(OsCurrentThreadId()); }
  // Counted while a statistics frame runs, as the real back-ends count theirs.
  void DrawIndexedStatistics(int32_t rangeCount) {
    if (currentStatistics.timerRunning) currentStatistics.drawCalls += static_cast<uint32_t>(rangeCount);
  }
  std::atomic<uint32_t> workerThread{0};
  std::atomic<int> offWorker{0};
  std::atomic<int> programs{0};
  uint64_t sum = 0;
  uint64_t drawnIndices = 0;
  int matrices = 0;
  int draws = 0;
};

// The worker replays onto the test's back-end, which outlives it.
bool StartWorker(RenderWorker& worker, CountingDevice& backend) {
  return worker.Start([](void* data) -> RenderDevice* { return static_cast<CountingDevice*>(data); }, &backend, false);
}

TEST(ThreadedDeviceStress, AHundredThousandCommandsReplayInOrderOnTheWorker) {
  CountingDevice backend;
  RenderWorker worker;
  ASSERT_TRUE(StartWorker(worker, backend));
  ThreadedRenderDevice device(&worker);
  Matrix44 matrix;
  matrix.SetIdentity();
  DrawRange range{0, 0, 0, 0, 0, 3, 1, 0};
  uint64_t expectedSum = 0;
  uint64_t expectedIndices = 0;
  constexpr int kPairs = 50000;
  for (int i = 0; i < kPairs; ++i) {
    matrix.m[12] = static_cast<float>(i % 1000);
    expectedSum += static_cast<uint64_t>(i % 1000);
    device.SetWorldMatrix(matrix);
    range.indexCount = i % 7;
    expectedIndices += static_cast<uint64_t>(i % 7);
    device.DrawBuffers(nullptr, nullptr, 0, &range, 1, nullptr, 0);
    if (i % 10000 == 0) device.WaitForFence(device.InsertFence());
  }
  device.WriteQuit();
  worker.Join();
  EXPECT_EQ(backend.matrices, kPairs);
  EXPECT_EQ(backend.draws, kPairs);
  EXPECT_EQ(backend.sum, expectedSum);
  EXPECT_EQ(backend.drawnIndices, expectedIndices);
}
TEST(ThreadedDeviceStress, ProgramsFromFourThreadsAreEachMadeOnceOnTheWorkerWhileTheMainThreadRecords) {
  CountingDevice backend;
  RenderWorker worker;
  ASSERT_TRUE(StartWorker(worker, backend));
  ThreadedRenderDevice device(&worker);
  // The worker names its thread on its first frame record.
  device.BeginFrame();
  device.WaitForFence(device.InsertFence());
  constexpr int kThreads = 4;
  constexpr int kProgramsPerThread = 50;
  std::vector<std::vector<GpuProgramBindings*>> made(kThreads);
  std::atomic<int> running{kThreads};
  std::vector<std::thread> loaders;
  for (int t = 0; t < kThreads; ++t) {
    loaders.emplace_back([&, t] {
      DynamicArray<uint8_t, 4> source;
      for (int i = 0; i < kProgramsPerThread; ++i) made[t].push_back(device.CreateGpuProgram(1, source, t));
      running.fetch_sub(1);
    });
  }
  Matrix44 matrix;
  matrix.SetIdentity();
  DrawRange range{0, 0, 3, 0, 0, 3, 1, 0};
  int recorded = 0;
  while (recorded < 100000 || running.load() > 0) {
    device.SetWorldMatrix(matrix);
    device.DrawBuffers(nullptr, nullptr, 0, &range, 1, nullptr, 0);
    recorded += 2;
  }
  for (std::thread& loader : loaders) loader.join();
  device.WriteQuit();
  worker.Join();
  std::set<GpuProgramBindings*> distinct;
  for (auto& programs : made) {
    for (GpuProgramBindings* program : programs) {
      EXPECT_NE(program, nullptr);
      distinct.insert(program);
    }
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kProgramsPerThread));
  EXPECT_EQ(backend.programs.load(), kThreads * kProgramsPerThread);
  EXPECT_EQ(backend.offWorker.load(), 0);
  EXPECT_EQ(backend.draws, recorded / 2);
  for (GpuProgramBindings* program : distinct) backend.DestroyGpuProgram(program);
}

}  // namespace

namespace {

// Ownership taken and given back thousands of times between recorded calls: what is recorded before
// an acquire runs on the worker first, what is called while owning runs on this thread at once, and
// the counts of both add up in order.
TEST(ThreadedDeviceStress, OwnershipTakenAndGivenBackBetweenRecordedCallsKeepsEveryCallInOrder) {
  CountingDevice backend;
  RenderWorker worker;
  ASSERT_TRUE(StartWorker(worker, backend));
  ThreadedRenderDevice device(&worker);
  Matrix44 matrix;
  matrix.SetIdentity();
  uint64_t expectedSum = 0;
  constexpr int kRounds = 3000;
  for (int i = 0; i < kRounds; ++i) {
    matrix.m[12] = static_cast<float>(i % 100);
    expectedSum += static_cast<uint64_t>(i % 100);
    device.SetWorldMatrix(matrix);  // recorded: the worker replays it
    device.AcquireThreadOwnership();
    // The worker has replayed everything before the acquire and lets the back-end go.
    ASSERT_EQ(backend.matrices, 2 * i + 1);
    matrix.m[12] = 1.0f;
    expectedSum += 1;
    device.SetWorldMatrix(matrix);  // direct: done when the call returns
    ASSERT_EQ(backend.matrices, 2 * i + 2);
    device.ReleaseThreadOwnership();
  }
  device.WaitForFence(device.InsertFence());
  EXPECT_EQ(backend.sum, expectedSum);
  device.WriteQuit();
  worker.Join();
}

// One statistics frame of the draws, as the program counts its frames.
void CountFrameDraws(ThreadedRenderDevice& device, int draws) {
  const DrawRange range{0, 0, 0, 0, 0, 3, 1, 0};
  device.ResetFrameStatistics();
  device.BeginFrameStatistics();
  for (int i = 0; i < draws; ++i) device.DrawBuffers(nullptr, nullptr, 0, &range, 1, nullptr, 0);
  device.EndFrameStatistics();
}

// Frame after frame the recording thread fetches the figures the worker copies from the back-end:
// each fetch gives its own frame's draws, and the copy shared by the two threads shows no race.
TEST(ThreadedDeviceStress, EveryFetchOfAThousandFramesGivesThatFramesDraws) {
  CountingDevice backend;
  RenderWorker worker;
  ASSERT_TRUE(StartWorker(worker, backend));
  ThreadedRenderDevice device(&worker);
  int wrong = 0;
  for (int frame = 0; frame < 1000; ++frame) {
    const int draws = frame % 9;
    CountFrameDraws(device, draws);
    device.FetchFrameStatistics();
    if (device.currentStatistics.drawCalls != static_cast<uint32_t>(draws)) ++wrong;
  }
  device.WriteQuit();
  worker.Join();
  EXPECT_EQ(wrong, 0);
}

// The figures of a thousand frames kept by the worker and read by the recording thread without
// waiting, as soon as each is finished: each frame's are its own draws, and the store the two
// threads share shows no race.
TEST(ThreadedDeviceStress, EveryKeptFrameOfAThousandIsReadWithoutWaitingWithThatFramesDraws) {
  CountingDevice backend;
  RenderWorker worker;
  ASSERT_TRUE(StartWorker(worker, backend));
  ThreadedRenderDevice device(&worker);
  std::deque<uint64_t> pending;
  int wrong = 0;
  auto readFinished = [&] {
    FrameStatistics figures;
    while (!pending.empty() && device.FindFinishedFrameStatistics(pending.front(), figures)) {
      if (figures.drawCalls != static_cast<uint32_t>(pending.front() % 9)) ++wrong;
      pending.pop_front();
    }
  };
  for (uint64_t frame = 1; frame <= 1000; ++frame) {
    device.BeginFrame();
    CountFrameDraws(device, static_cast<int>(frame % 9));
    ASSERT_TRUE(device.KeepFrameStatistics(frame));
    pending.push_back(frame);
    device.PresentFrameDefault();
    readFinished();
    // This frame's start waited for the last frame's present, which the replay reached after the
    // last frame's figures: only this frame's may be unfinished.
    EXPECT_LE(pending.size(), 1u);
  }
  device.WaitForFence(device.InsertFence());
  readFinished();
  EXPECT_TRUE(pending.empty());
  device.WriteQuit();
  worker.Join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

// A back-end whose compute objects are heap records: making one writes the cell, using it reads the
// cell, destroying it frees the record and clears the cell, as the real back-ends do.
class ComputeCellDevice final : public NullRenderDevice {
 public:
  DeviceHandleCell* CreateComputeProgram(DeviceHandleCell* cell, const void*, int32_t size) override {
    cell->handle = new int32_t(size);
    live.fetch_add(1);
    return cell;
  }
  void DestroyComputeProgram(DeviceHandleCell* cell) override { Release(cell); }
  void CreateComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells, const int32_t* sizes) override {
    for (int32_t i = 0; i < count; ++i) {
      cells[i]->handle = new int32_t(sizes[i]);
      live.fetch_add(1);
    }
  }
  void DestroyComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells) override {
    for (int32_t i = 0; i < count; ++i) Release(cells[i]);
  }
  void DispatchCompute(DeviceHandleCell* program, int32_t groupsX, int32_t, int32_t) override {
    if (program->handle != nullptr) dispatchedBytes += *static_cast<int32_t*>(program->handle) * groupsX;
  }
  void Release(DeviceHandleCell* cell) {
    if (cell->handle == nullptr) return;
    delete static_cast<int32_t*>(cell->handle);
    cell->handle = nullptr;
    live.fetch_sub(1);
  }
  std::atomic<int> live{0};
  int64_t dispatchedBytes = 0;
};

// A compute program rebuilt again and again, as an asset's rebuild does it: its cells live in
// run-time records that are freed at once after the destructions are recorded and made anew. Every
// destruction must have replayed before its call returns, so that the worker never reads a freed
// cell and the recording thread reads the cleared handles without a race.
TEST(ThreadedDeviceStress, RebuiltComputeProgramsKeepTheirCellsUntilTheirDestructionHasReplayed) {
  ComputeCellDevice backend;
  RenderWorker worker;
  ASSERT_TRUE(worker.Start([](void* data) -> RenderDevice* { return static_cast<ComputeCellDevice*>(data); },
                           &backend, false));
  ThreadedRenderDevice device(&worker);
  constexpr int kRebuilds = 300;
  constexpr int kKernels = 3;
  const uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const int32_t sizes[2] = {16, 64};
  int64_t expectedBytes = 0;
  for (int rebuild = 0; rebuild < kRebuilds; ++rebuild) {
    auto* kernels = new DeviceHandleCell[kKernels]{};
    auto* constants = new DeviceHandleCell[2]{};
    DeviceHandleCell* constantCells[2] = {&constants[0], &constants[1]};
    device.CreateComputeConstantBuffers(2, constantCells, sizes);
    for (int k = 0; k < kKernels; ++k) {
      device.CreateComputeProgram(&kernels[k], code, 4 + k);
      device.DispatchCompute(&kernels[k], rebuild % 5, 1, 1);
      expectedBytes += (4 + k) * (rebuild % 5);
    }
    for (int k = 0; k < kKernels; ++k) {
      device.DestroyComputeProgram(&kernels[k]);
      ASSERT_EQ(kernels[k].handle, nullptr);
    }
    device.DestroyComputeConstantBuffers(2, constantCells);
    ASSERT_EQ(constants[0].handle, nullptr);
    delete[] kernels;
    delete[] constants;
  }
  device.WriteQuit();
  worker.Join();
  EXPECT_EQ(backend.live.load(), 0);
  EXPECT_EQ(backend.dispatchedBytes, expectedBytes);
}

}  // namespace
