// Allocation failures of the device layer, on the real heaps so that the system allocator's failure
// hook is reached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device.h"
#include "platform/os/system_allocator.h"

namespace {
// Surface records too large for any heap region, so the heap must ask the system for them.
constexpr int32_t kHugeRecordSize = 256 << 20;
bool FailHugeBlocks(size_t size, void*) { return size >= static_cast<size_t>(kHugeRecordSize); }

class HugeSurfaceDevice final : public RenderDevice {
 public:
  int32_t GetRenderSurfaceRecordSize(bool) override { return kHugeRecordSize; }
  bool CreateColorSurfaceResource(RenderSurface*, int32_t) override {
    ++resourceCalls;
    return true;
  }
  int resourceCalls = 0;
};

int gErrors = 0;
void CountErrors(const CoreString*, const CoreString*, int32_t severity, uint8_t) {
  if (severity == kReportSeverityError) ++gErrors;
}
}  // namespace

TEST(DeviceMemory, FailedSurfaceRecordIsReportedAndCreatesNothing) {
  HugeSurfaceDevice device;
  RenderSurface* surface = reinterpret_cast<RenderSurface*>(&device);  // must be overwritten
  gErrors = 0;
  AddReportListener(&CountErrors);
  SetSystemAllocationFailureHook(&FailHugeBlocks, nullptr);
  const bool created = device.CreateColorSurface(&surface, 1, 8, 8, 1, 1, 2, 0, 0);
  SetSystemAllocationFailureHook(nullptr, nullptr);
  RemoveReportListener(&CountErrors);
  EXPECT_FALSE(created);
  EXPECT_EQ(surface, nullptr);
  EXPECT_GE(gErrors, 1);
  EXPECT_EQ(device.resourceCalls, 0);
  EXPECT_EQ(device.CloneRenderSurface(nullptr), nullptr);
}

TEST(DeviceMemory, FailedBufferStorageKeepsTheBufferAndFailsTheChunk) {
  NullRenderDevice device;
  DeviceBuffer* buffer = device.CreateVertexBuffer();
  ASSERT_NE(buffer, nullptr);
  device.UpdateBuffer(buffer, 1, 1, 64, nullptr, 0);
  gErrors = 0;
  AddReportListener(&CountErrors);
  SetSystemAllocationFailureHook(&FailHugeBlocks, nullptr);
  device.UpdateBuffer(buffer, 2, 1, kHugeRecordSize, nullptr, 0);
  EXPECT_EQ(buffer->size, 64);
  EXPECT_EQ(buffer->usage, 1);
  EXPECT_NE(device.MapBuffer(buffer, 0, 64), nullptr);
  // A chunk whose buffer cannot get its storage is refused with null pointers.
  DynamicVertexBuffer* chunks = device.GetDynamicVertexBuffer();
  ASSERT_NE(chunks, nullptr);
  ChunkHandle handle = kNoChunk;
  EXPECT_FALSE(chunks->AcquireChunk(1 << 16, kHugeRecordSize >> 16, 0, 0, &handle));
  EXPECT_EQ(handle.vertexPointer, nullptr);
  SetSystemAllocationFailureHook(nullptr, nullptr);
  RemoveReportListener(&CountErrors);
  EXPECT_GE(gErrors, 1);
  device.DeleteBuffer(buffer);
}
