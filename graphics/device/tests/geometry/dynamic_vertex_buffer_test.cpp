// Chunks of the dynamic vertex buffer on the recording device: placement in ring and per-chunk
// buffers, the sizing rules, handle validity across frames and threads, quads turned into
// triangles, and the draw ranges handed to the device.
#include "graphics/device/geometry/dynamic_vertex_buffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "graphics/device/cpu_device_buffer.h"
#include "graphics/device/tests/support/recording_render_device.h"

namespace {
class DynamicVertexBufferTest : public testing::Test {
 protected:
  DeviceDynamicVertexBuffer& Buffer(int32_t kind, int32_t minimumVertexBytes) {
    device.dynamicBufferKind = kind;
    device.minimumVertexBytes = minimumVertexBytes;
    return *static_cast<DeviceDynamicVertexBuffer*>(device.GetDynamicVertexBuffer());
  }
  // Acquires and releases a chunk of vertices only; returns its handle.
  ChunkHandle Chunk(DynamicVertexBuffer& buffer, int32_t stride, int32_t vertices, int32_t topology = 0) {
    ChunkHandle handle = kNoChunk;
    EXPECT_TRUE(buffer.AcquireChunk(stride, vertices, 0, topology, &handle));
    buffer.ReleaseChunk(&handle, vertices, 0);
    return handle;
  }
  std::vector<double> BufferSizes() {
    std::vector<double> sizes;
    for (const RecordedCall& call : device.Only(kRenderDeviceOperationUpdateBuffer)) sizes.push_back(call.numbers[2]);
    return sizes;
  }
  RecordingRenderDevice device;
};

TEST_F(DynamicVertexBufferTest, RingPlacesChunksAtStrideRoundedOffsetsAndMovesOnAtTheEnd) {
  DeviceDynamicVertexBuffer& buffer = Buffer(kDynamicBufferRing, 1024);
  const ChunkHandle first = Chunk(buffer, 4, 25);  // 100 bytes
  ChunkHandle second = kNoChunk;
  ASSERT_TRUE(buffer.AcquireChunk(12, 10, 0, kTopologyTriangles, &second));
  auto* ring = static_cast<CpuDeviceBuffer*>(buffer.vertexBuffers.data[0]);
  EXPECT_EQ(ring->size, 1024);
  EXPECT_EQ(second.vertexPointer, ring->storage + 108);
  buffer.ReleaseChunk(&second, 10, 0);
  EXPECT_EQ(buffer.GetChunkRecord(first, false)->vertexByteOffset, 0);
  EXPECT_EQ(buffer.GetChunkRecord(second, false)->vertexByteOffset, 108);
  EXPECT_NE(first.id, second.id);

  // 228 + 796 reaches the end exactly: the chunk goes to the start of a second buffer.
  const ChunkHandle third = Chunk(buffer, 4, 199);
  EXPECT_EQ(buffer.vertexPosition, 1);
  EXPECT_EQ(buffer.GetChunkRecord(third, false)->vertexBuffer, buffer.vertexBuffers.data[1]);
  EXPECT_EQ(buffer.GetChunkRecord(third, false)->vertexByteOffset, 0);
  EXPECT_EQ(BufferSizes(), (std::vector<double>{1024, 1024}));
}

TEST_F(DynamicVertexBufferTest, SizingRulesOfRingAndPerChunkBuffers) {
  DeviceDynamicVertexBuffer& ring = Buffer(kDynamicBufferRing, 1 << 20);
  Chunk(ring, 12, 125);  // 1,500 bytes
  EXPECT_EQ(BufferSizes(), (std::vector<double>{1048576}));
  Chunk(ring, 12, 262144);  // 3 MiB do not fit behind them: the next position, the next power of two
  EXPECT_EQ(ring.vertexPosition, 1);
  EXPECT_EQ(BufferSizes(), (std::vector<double>{1048576, 4194304}));
  for (const RecordedCall& call : device.Only(kRenderDeviceOperationUpdateBuffer)) {
    EXPECT_EQ(call.numbers[0], kDynamicBufferRing);  // the kind is the usage
    EXPECT_EQ(call.numbers[1], 1);
  }

  // A per-chunk buffer is sized exactly and recreated only when a request differs from its size.
  // Each chunk takes the next position, and recycling puts the position back to the first buffer,
  // so from the second frame on the chunks start at the second.
  RecordingRenderDevice other;
  other.dynamicBufferKind = kDynamicBufferPerChunk;
  DynamicVertexBuffer& exact = *other.GetDynamicVertexBuffer();
  for (int32_t vertices : {25, 25, 15, 15}) {
    Chunk(exact, 4, vertices);
    exact.Recycle(0);
  }
  std::vector<double> sizes;
  for (const RecordedCall& call : other.Only(kRenderDeviceOperationUpdateBuffer)) sizes.push_back(call.numbers[2]);
  EXPECT_EQ(sizes, (std::vector<double>{100, 100, 60}));
}

TEST_F(DynamicVertexBufferTest, MainThreadHandlesLastOneFramePersistentOnesAlways) {
  DynamicVertexBuffer& buffer = Buffer(kDynamicBufferPerChunk, 0);
  ChunkHandle handle = kNoChunk;
  ASSERT_TRUE(buffer.AcquireChunk(12, 4, 0, kTopologyTriangles, &handle));
  buffer.ReleaseChunk(&handle, 3, 0);
  EXPECT_TRUE(buffer.IsChunkValid(handle));
  const int32_t id = handle.id;
  // Still valid: a new acquisition keeps the id and refills its record.
  ASSERT_TRUE(buffer.AcquireChunk(12, 6, 0, kTopologyTriangles, &handle));
  EXPECT_EQ(handle.id, id);
  buffer.ReleaseChunk(&handle, 6, 0);
  EXPECT_EQ(buffer.GetChunkRecord(handle, false)->vertexCount, 6);

  AdvanceDynamicGeometryFrame();
  EXPECT_FALSE(buffer.IsChunkValid(handle));
  // A stale handle is reported and never followed.
  const size_t draws = device.Count(kRenderDeviceOperationDrawBuffers);
  buffer.ReleaseChunk(&handle, 1, 0);
  buffer.DrawChunk(handle, nullptr, 1, nullptr, nullptr, 0);
  EXPECT_EQ(device.Count(kRenderDeviceOperationDrawBuffers), draws);

  const ChunkHandle persistent = {nullptr, nullptr, 0, kPersistentChunkStamp};
  EXPECT_TRUE(buffer.IsChunkValid(persistent));
  AdvanceDynamicGeometryFrame();
  EXPECT_TRUE(buffer.IsChunkValid(persistent));
  EXPECT_FALSE(buffer.IsChunkValid(kNoChunk));

  // A buffer built on another thread makes persistent handles, numbered from 0.
  bool persistentBuffer = false;
  ChunkHandle made = kNoChunk;
  std::thread([&] {
    DeviceDynamicVertexBuffer worker(&device, kDynamicBufferPerChunk, 0, 0);
    persistentBuffer = worker.persistent;
    worker.Recycle(0);
    made = worker.MakeChunkHandle();
  }).join();
  EXPECT_TRUE(persistentBuffer);
  EXPECT_EQ(made.id, 0);
  EXPECT_EQ(made.stamp, kPersistentChunkStamp);
}

TEST_F(DynamicVertexBufferTest, QuadsBecomeTrianglesOnDevicesWithoutQuads) {
  DynamicVertexBuffer& buffer = Buffer(kDynamicBufferPerChunk, 0);
  struct Case {
    int32_t vertices;
    std::vector<uint16_t> indices;
  } cases[] = {
      {8, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
      {6, {0, 1, 2, 0, 2, 3}},  // the incomplete quad is dropped
  };
  for (const Case& c : cases) {
    device.calls.clear();
    const ChunkHandle handle = Chunk(buffer, 12, c.vertices, kTopologyQuads);
    const ChunkRecord* record = buffer.GetChunkRecord(handle, false);
    EXPECT_EQ(record->topology, kTopologyTriangles);
    EXPECT_EQ(record->indexCount, static_cast<int32_t>(c.indices.size()));
    buffer.DrawChunk(handle, nullptr, 1, nullptr, nullptr, 0);
    const std::vector<RecordedCall> draws = device.Only(kRenderDeviceOperationDrawBuffers);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].indexBytes.size(), c.indices.size() * 2);
    std::vector<uint16_t> drawn(c.indices.size());
    std::memcpy(drawn.data(), draws[0].indexBytes.data(), draws[0].indexBytes.size());
    EXPECT_EQ(drawn, c.indices);
    EXPECT_EQ(draws[0].ranges[0].indexCount, static_cast<int32_t>(c.indices.size()));
  }
  // Quad indices given by the caller are expanded the same way.
  uint16_t triangles[6];
  const uint16_t quad[4] = {7, 3, 9, 1};
  EXPECT_EQ(WriteQuadTriangleIndices(triangles, quad, 4), 6);
  EXPECT_EQ(std::vector<uint16_t>(triangles, triangles + 6), (std::vector<uint16_t>{7, 3, 9, 7, 9, 1}));
}

TEST_F(DynamicVertexBufferTest, SubRangesAreDrawnFromTheChunksPlaceInItsBuffer) {
  DynamicVertexBuffer& buffer = Buffer(kDynamicBufferRing, 4096);
  Chunk(buffer, 12, 10);  // 120 bytes before it
  const ChunkHandle handle = Chunk(buffer, 12, 8);
  ASSERT_EQ(buffer.GetChunkRecord(handle, false)->vertexByteOffset, 120);
  device.calls.clear();
  const ChunkSubRange sub = {12, 24, 3, 0, 0};
  buffer.DrawChunk(handle, nullptr, 1, nullptr, &sub, 1);
  const std::vector<RecordedCall> draws = device.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].ranges[0].firstVertex, 12);
  EXPECT_EQ(draws[0].ranges[0].vertexCount, 3);
  EXPECT_EQ(draws[0].streamStrides, (std::vector<int32_t>{12}));

  // Nothing is drawn for a chunk without vertices; a request too large to address fails cleanly.
  device.calls.clear();
  const ChunkHandle empty = Chunk(buffer, 12, 0);
  buffer.DrawChunk(empty, nullptr, 1, nullptr, nullptr, 0);
  EXPECT_EQ(device.Count(kRenderDeviceOperationDrawBuffers), 0u);
  ChunkHandle huge = kNoChunk;
  EXPECT_FALSE(buffer.AcquireChunk(1 << 16, 1 << 16, 0, kTopologyTriangles, &huge));
  EXPECT_EQ(huge.vertexPointer, nullptr);
  EXPECT_FALSE(buffer.openChunk);
}
}  // namespace
