// Geometry jobs on the job system: jobs that write into mapped device buffers and a dynamic job
// whose parts share one chunk, each ended by the owning thread.
#include "graphics/device/geometry/geometry_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "graphics/device/cpu_device_buffer.h"
#include "graphics/device/tests/support/recording_render_device.h"

namespace {
class GeometryJobs : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateGlobalJobScheduler("geometry", "geometry.worker", 2)); }
  void TearDown() override { DestroyGlobalJobScheduler(); }
  RecordingRenderDevice device;
};

void FillMapped(void* data) {
  auto* output = static_cast<GeometryJobOutput*>(data);
  if (output->vertexPointer != nullptr) std::memset(output->vertexPointer, 0xAB, static_cast<size_t>(output->vertexSize));
  if (output->indexPointer != nullptr) std::memset(output->indexPointer, 0x11, static_cast<size_t>(output->indexSize));
}

TEST_F(GeometryJobs, MappedBuffersAreWrittenByTheJobAndUnmappedWhenItEnds) {
  DeviceBuffer* vertices = device.CreateVertexBuffer();
  DeviceBuffer* indices = device.CreateIndexBuffer();
  device.UpdateBuffer(vertices, 0, 0, 64, nullptr, 0);
  device.UpdateBuffer(indices, 0, 0, 16, nullptr, 0);
  GeometryJobOutput outputs[2] = {};
  const uint32_t first = device.CreateGeometryJobHandle();
  const uint32_t second = device.CreateGeometryJobHandle();
  // The second job's index range lies outside its buffer: it runs with a null index pointer.
  const GeometryJobDesc jobs[2] = {{first, &outputs[0], vertices, 16, 32, indices, 0, 16},
                                   {second, &outputs[1], nullptr, 0, 0, indices, 8, 16}};
  device.ScheduleGeometryJobs(&FillMapped, jobs, 2);
  device.EndGeometryJob(first);
  const std::vector<RecordedCall> unmaps = device.Only(kRenderDeviceOperationUnmapBuffer);
  ASSERT_EQ(unmaps.size(), 2u);
  EXPECT_EQ(unmaps[0].pointers[0], vertices);
  EXPECT_EQ(unmaps[0].numbers, (std::vector<double>{32}));
  const uint8_t* bytes = static_cast<CpuDeviceBuffer*>(vertices)->storage;
  EXPECT_EQ(bytes[15], 0);
  EXPECT_EQ(bytes[16], 0xAB);
  EXPECT_EQ(bytes[47], 0xAB);
  EXPECT_EQ(bytes[48], 0);
  EXPECT_EQ(outputs[1].indexPointer, nullptr);

  // An ended handle is stale: ending it again does nothing. EndAll ends the rest.
  device.EndGeometryJob(first);
  device.EndAllGeometryJobs();
  EXPECT_EQ(device.Count(kRenderDeviceOperationUnmapBuffer), 2u);
  // A handle the device never gave out is refused before anything is mapped.
  const GeometryJobDesc foreign = {0x01000005u, &outputs[0], vertices, 0, 8, nullptr, 0, 0};
  device.ScheduleGeometryJobs(&FillMapped, &foreign, 1);
  EXPECT_EQ(device.Count(kRenderDeviceOperationMapBuffer), 3u);
  device.DeleteBuffer(vertices);
  device.DeleteBuffer(indices);
}

std::atomic<int> gCombined{0};
void FillPart(void* data) {
  auto* part = static_cast<GeometryPart*>(data);
  if (part->vertexPointer != nullptr) {
    std::memset(part->vertexPointer, part->stride, static_cast<size_t>(part->stride * part->vertexCount));
  }
  for (int32_t i = 0; part->indexPointer != nullptr && i < part->indexCount; ++i) part->indexPointer[i] = 7;
}
void Combine(void*) { ++gCombined; }

TEST_F(GeometryJobs, DynamicPartsShareOneChunkAlignedToTheirStrides) {
  GeometryPart parts[2] = {{nullptr, nullptr, 3, 3, 12, nullptr}, {nullptr, nullptr, 2, 0, 8, nullptr}};
  GeometrySubmission submission = {device.CreateGeometryJobHandle(), parts};
  ChunkHandle chunk = kNoChunk;
  gCombined = 0;
  device.ScheduleDynamicGeometryJob(&FillPart, &Combine, &submission, 2, kTopologyTriangles, &chunk);
  // Strides 12 and 8: one chunk of stride 24; 36 bytes, aligned to 8 is 40, plus 16 makes 3 vertices.
  DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
  const ChunkRecord* record = buffer->GetChunkRecord(chunk, false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->stride, 24);
  EXPECT_EQ(record->vertexCount, 3);
  EXPECT_EQ(record->indexCount, 3);
  EXPECT_EQ(parts[0].vertexPointer, chunk.vertexPointer);
  EXPECT_EQ(static_cast<uint8_t*>(parts[1].vertexPointer), static_cast<uint8_t*>(chunk.vertexPointer) + 40);
  EXPECT_EQ(parts[1].indexPointer, nullptr);

  device.EndGeometryJob(submission.handle);
  EXPECT_EQ(gCombined.load(), 1);
  EXPECT_EQ(static_cast<uint8_t*>(chunk.vertexPointer)[35], 12);
  EXPECT_EQ(static_cast<uint8_t*>(chunk.vertexPointer)[39], 0);  // the alignment gap
  EXPECT_EQ(static_cast<uint8_t*>(chunk.vertexPointer)[40], 8);
  EXPECT_EQ(static_cast<uint16_t*>(chunk.indexPointer)[2], 7);
  // Released with the reserved counts: the chunk draws its three indices.
  device.calls.clear();
  buffer->DrawChunk(chunk, nullptr, 1, nullptr, nullptr, 0);
  const std::vector<RecordedCall> draws = device.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].ranges[0].indexCount, 3);
  EXPECT_EQ(LeastCommonStride(12, 8), 24);
  EXPECT_EQ(LeastCommonStride(0, 8), 8);
}
}  // namespace

namespace {
std::atomic<int> gParallelRuns{0};
void CountRun(void*) { ++gParallelRuns; }

TEST_F(GeometryJobs, ParallelJobsAreKeptUntilWaitedFor) {
  gParallelRuns = 0;
  {
    JobBatchDispatcher dispatcher(0, -1);
    for (int i = 0; i < 5; ++i) device.AddParallelJob(&CountRun, nullptr, JobHandle{}, dispatcher);
    dispatcher.Kick();
  }
  EXPECT_EQ(device.parallelJobs.size, 5u);
  device.WaitForParallelJobs();
  EXPECT_EQ(gParallelRuns.load(), 5);
  EXPECT_EQ(device.parallelJobs.size, 0u);
}
}  // namespace
