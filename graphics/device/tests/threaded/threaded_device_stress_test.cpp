// The main thread records 10^5 commands while the worker replays them; under ThreadSanitizer the
// stream, its publishes and the fence signals must show no race.
#include <gtest/gtest.h>

#include <atomic>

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
  }
  uint64_t sum = 0;
  uint64_t drawnIndices = 0;
  int matrices = 0;
  int draws = 0;
};

TEST(ThreadedDeviceStress, AHundredThousandCommandsReplayInOrderOnTheWorker) {
  CountingDevice backend;
  RenderWorker worker;
  ASSERT_TRUE(worker.Start([](void* data) -> RenderDevice* { return static_cast<CountingDevice*>(data); }, &backend,
                           false));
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
}  // namespace
