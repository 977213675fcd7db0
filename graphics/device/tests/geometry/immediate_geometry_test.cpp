// Immediate mode, debug shapes, default streams and the dynamic batch of the base device, seen
// through the recording device's draws and the bytes of the buffers they drew.
#include "graphics/device/geometry/immediate_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/device/geometry/dynamic_batch_writers.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "graphics/vertex_channels/vertex_data.h"
#include "graphics/vertex_channels/vertex_format.h"
#include "graphics/vertex_channels/vertex_transforms.h"

namespace {
ImmediateVertex VertexAt(const std::vector<uint8_t>& bytes, int32_t index) {
  ImmediateVertex vertex;
  std::memcpy(&vertex, bytes.data() + static_cast<size_t>(index) * sizeof vertex, sizeof vertex);
  return vertex;
}

TEST(ImmediateGeometry, LongStripContinuesInASecondChunkWithItsLastTwoVertices) {
  RecordingRenderDevice device;
  device.ImmediateBegin(kTopologyTriangleStrip, nullptr);
  device.ImmediateColor(0.25f, 0.5f, 0.75f, 1.0f);
  for (int i = 0; i < 1000; ++i) device.ImmediateVertex(static_cast<float>(i), 1.0f, 2.0f);
  EXPECT_EQ(device.ImmediateEnd(), 232);
  const std::vector<RecordedCall> draws = device.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].ranges[0].vertexCount, 768);
  EXPECT_EQ(draws[1].ranges[0].vertexCount, 234);
  EXPECT_EQ(draws[0].ranges[0].topology, kTopologyTriangleStrip);
  EXPECT_EQ(draws[1].ranges[0].topology, kTopologyTriangleStrip);
  EXPECT_EQ(draws[0].streamStrides, (std::vector<int32_t>{88}));
  // The second chunk starts with copies of vertices 766 and 767 (an even count: the winding holds),
  // then goes on with 768; the colour set before the restart stays.
  const std::vector<uint8_t>& second = draws[1].streamBytes[0];
  ASSERT_GE(second.size(), 234u * 88u);
  EXPECT_EQ(VertexAt(second, 0).position[0], 766.0f);
  EXPECT_EQ(VertexAt(second, 1).position[0], 767.0f);
  EXPECT_EQ(VertexAt(second, 2).position[0], 768.0f);
  EXPECT_EQ(VertexAt(second, 233).position[0], 999.0f);
  EXPECT_EQ(VertexAt(second, 2).color[1], 0.5f);
  EXPECT_EQ(VertexAt(draws[0].streamBytes[0], 767).position[0], 767.0f);
}

TEST(ImmediateGeometry, CallsOutsideBeginAndEndDrawNothing) {
  RecordingRenderDevice device;
  device.BeginFrameStatistics();
  device.ImmediateVertex(1, 2, 3);
  EXPECT_EQ(device.ImmediateEnd(), 0);
  EXPECT_EQ(device.EndDynamicBatch(0), 0);
  device.AddToDynamicBatch(nullptr, nullptr, 0, 3, nullptr, 0, 0);
  EXPECT_EQ(device.Count(kRenderDeviceOperationCreateDynamicVertexBuffer), 0u);
  EXPECT_EQ(device.Count(kRenderDeviceOperationDrawBuffers), 0u);
  EXPECT_EQ(device.currentStatistics.drawCalls, 0u);
  EXPECT_EQ(device.currentStatistics.vertices, 0u);

  // Texture units above 3 are ignored; the default vertex is zero with a white colour.
  device.ImmediateBegin(kTopologyPoints, nullptr);
  device.ImmediateTexCoordUnit(4, 9, 9, 9);
  device.ImmediateTexCoordUnit(1, 5, 6, 7);
  device.ImmediateVertex(0, 0, 0);
  device.ImmediateEnd();
  const std::vector<RecordedCall> draws = device.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), 1u);
  const ImmediateVertex point = VertexAt(draws[0].streamBytes[0], 0);
  EXPECT_EQ(point.color[0], 1.0f);
  EXPECT_EQ(point.texCoords[0][0], 0.0f);
  EXPECT_EQ(point.texCoords[1][2], 7.0f);
  EXPECT_EQ(point.texCoords[3][0], 0.0f);
}

TEST(ImmediateGeometry, DebugShapesAreClosedSolidsAroundTheirCentre) {
  RecordingRenderDevice device;
  struct Case {
    int32_t shape;
    int32_t indices;  // cube quads arrive as triangles
    int32_t vertices;
    float cornerDistance;
  } cases[] = {{0, 36, 24, std::sqrt(3.0f) * 2.0f}, {1, 0, 108, 2.0f}};
  for (const Case& c : cases) {
    device.calls.clear();
    device.DrawImmediateShape(1, 2, 3, 2, c.shape);
    const std::vector<RecordedCall> draws = device.Only(kRenderDeviceOperationDrawBuffers);
    ASSERT_EQ(draws.size(), 1u) << c.shape;
    EXPECT_EQ(draws[0].ranges[0].vertexCount, c.vertices);
    EXPECT_EQ(draws[0].ranges[0].indexCount, c.indices);
    std::vector<int32_t> order;
    if (c.indices == 0) {
      for (int32_t i = 0; i < c.vertices; ++i) order.push_back(i);
    } else {
      for (int32_t q = 0; q < c.vertices / 4; ++q) {
        for (int corner : {0, 1, 2, 0, 2, 3}) order.push_back(q * 4 + corner);
      }
    }
    const std::vector<uint8_t>& bytes = draws[0].streamBytes[0];
    for (size_t t = 0; t < order.size(); t += 3) {
      float p[3][3];
      for (int k = 0; k < 3; ++k) {
        const ImmediateVertex v = VertexAt(bytes, order[t + k]);
        p[k][0] = v.position[0] - 1;
        p[k][1] = v.position[1] - 2;
        p[k][2] = v.position[2] - 3;
        EXPECT_NEAR(std::sqrt(p[k][0] * p[k][0] + p[k][1] * p[k][1] + p[k][2] * p[k][2]), c.cornerDistance, 1e-4);
      }
      // Counter-clockwise seen from outside: the normal points away from the centre.
      const float u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
      const float w[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
      const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      EXPECT_GT(n[0] * p[0][0] + n[1] * p[0][1] + n[2] * p[0][2], 0.0f) << c.shape << " triangle " << t / 3;
    }
  }
  device.calls.clear();
  device.DrawImmediateShape(0, 0, 0, 1, 2);
  EXPECT_EQ(device.Count(kRenderDeviceOperationDrawBuffers), 0u);
}

TEST(ImmediateGeometry, DefaultStreamsGrowByPowersOfTwoWithTheirConstantEntries) {
  RecordingRenderDevice device;
  const VertexStream first = device.GetDefaultVertexStream(1, 0);
  ASSERT_NE(first.buffer, nullptr);
  EXPECT_EQ(first.stride, 8);
  EXPECT_EQ(first.buffer->size, 8);
  device.GetDefaultVertexStream(1, 3);
  device.calls.clear();
  device.GetDefaultVertexStream(1, 3);
  EXPECT_EQ(device.Count(kRenderDeviceOperationUpdateBuffer), 0u);
  const VertexStream grown = device.GetDefaultVertexStream(1, 5);
  EXPECT_EQ(grown.buffer, first.buffer);
  const std::vector<RecordedCall> uploads = device.Only(kRenderDeviceOperationUpdateBuffer);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].numbers[2], 64);  // eight entries
  const uint32_t* entries = static_cast<const uint32_t*>(device.MapBuffer(grown.buffer, 0, 64));
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(entries[14], 0x00FF0000u);
  EXPECT_EQ(entries[15], 0x000000FFu);
  const VertexStream white = device.GetDefaultVertexStream(0, 1);
  const uint32_t* whiteEntries = static_cast<const uint32_t*>(device.MapBuffer(white.buffer, 0, 8));
  EXPECT_EQ(whiteEntries[0], 0xFFFFFFFFu);
  EXPECT_EQ(whiteEntries[1], 0u);
  EXPECT_EQ(device.GetDefaultVertexStream(2, 1).buffer, nullptr);
}

// Vertices as the mesh code's writer would produce them: x holds the source vertex number.
int32_t WritePositions(const Matrix44&, const VertexData*, int32_t firstVertex, int32_t count, uint8_t* destination,
                       int32_t stride, uint32_t, uint32_t) {
  for (int32_t i = 0; i < count; ++i) {
    const float x = static_cast<float>(firstVertex + i);
    std::memcpy(destination + static_cast<size_t>(i) * stride, &x, sizeof x);
  }
  return count;
}

TEST(DynamicBatch, StripsAreJoinedIntoOneDrawAndCounted) {
  RecordingRenderDevice device;
  Matrix44 identity;
  identity.SetIdentity();
  const uint16_t strip[3] = {0, 1, 2};
  const uint32_t mask = 1;
  // The program's writer comes back whatever the test ends with.
  struct WriterRestore {
    DynamicBatchVertexWriter saved = GetDynamicBatchVertexWriter();
    ~WriterRestore() { SetDynamicBatchVertexWriter(saved); }
  } restore;
  // Without the vertex writer a batch takes no meshes.
  SetDynamicBatchVertexWriter(nullptr);
  ASSERT_TRUE(device.BeginDynamicBatch(&mask, 1, 12, nullptr, 64, 64, kTopologyTriangleStrip));
  device.AddToDynamicBatch(&identity, nullptr, 0, 3, strip, 3, 0);
  EXPECT_EQ(device.dynamicBatch.adds, 0);
  device.EndDynamicBatch(0);

  SetDynamicBatchVertexWriter(&WritePositions);
  device.BeginFrameStatistics();
  ASSERT_TRUE(device.BeginDynamicBatch(&mask, 1, 12, nullptr, 64, 64, kTopologyTriangleStrip));
  device.AddToDynamicBatch(&identity, nullptr, 0, 3, strip, 3, 0);
  device.AddToDynamicBatch(&identity, nullptr, 0, 3, strip, 3, 0);
  // More than the batch was opened for is refused.
  device.AddToDynamicBatch(&identity, nullptr, 0, 60, strip, 3, 0);
  device.calls.clear();
  EXPECT_EQ(device.EndDynamicBatch(0), 8);
  SetDynamicBatchVertexWriter(restore.saved);
  const std::vector<RecordedCall> draws = device.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].ranges[0].indexCount, 10);
  std::vector<uint16_t> indices(10);
  std::memcpy(indices.data(), draws[0].indexBytes.data(), 20);
  // The odd first strip repeats its end, the join is (2, 3), the second is rebased by 3 vertices.
  EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 2, 2, 3, 3, 4, 5, 5}));
  EXPECT_EQ(device.Count(kRenderDeviceOperationSetWorldMatrixAndType), 1u);
  EXPECT_EQ(device.currentStatistics.drawCalls, 1u);
  EXPECT_EQ(device.currentStatistics.batchedObjects, 2u);
  EXPECT_EQ(device.currentStatistics.vertices, 6u);
  EXPECT_EQ(device.currentStatistics.primitives, 8u);
  EXPECT_FALSE(device.dynamicBatch.open);

  // Quads arrive as two triangles each.
  uint16_t out[8];
  const uint16_t quads[4] = {0, 1, 2, 3};
  uint16_t triangles[6];
  WriteQuadTriangleIndices(triangles, quads, 4);
  EXPECT_EQ(WriteDynamicBatchIndices(out, triangles, 6, 4, kTopologyTriangles, false), 6);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 6), (std::vector<uint16_t>{4, 5, 6, 4, 6, 7}));
}

TEST(DynamicBatch, IndicesAreRebasedInBlocksAndWrapAsSixteenBitValues) {
  // 45 indices: two blocks of sixteen, one of eight and a tail (or five of eight where the wide adds
  // are missing); offsets up and down that carry past 16 bits.
  std::vector<uint16_t> source(45);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint16_t>(i * 3119 % 65536);
  source[5] = 65535;
  for (const int32_t offset : {0, 7, -9, 40000}) {
    for (const int32_t topology : {kTopologyTriangles, kTopologyTriangleStrip}) {
      std::vector<uint16_t> out(50, 0xABCD);
      const int32_t written = WriteDynamicBatchIndices(out.data() + 1, source.data(), 45, offset, topology, false);
      std::vector<uint16_t> expected;
      for (uint16_t index : source) expected.push_back(static_cast<uint16_t>((index + offset) & 0xFFFF));
      if (topology == kTopologyTriangleStrip) expected.push_back(expected.back());  // odd length
      ASSERT_EQ(written, static_cast<int32_t>(expected.size()));
      EXPECT_EQ(std::vector<uint16_t>(out.begin() + 1, out.begin() + 1 + written), expected) << offset;
      EXPECT_EQ(out[1 + static_cast<size_t>(written)], 0xABCD);
    }
  }
}

// A part without normals and tangents, turned a quarter about x and moved: its filled normal is the
// turned (0, 0, -1), its tangent (1, 0, 0) with w -1; its indices land after the batch's first four
// vertices and the index destination moves past them. A part the writer refuses writes nothing.
TEST(ImmediateGeometry, AnAppendedPartIsTurnedFilledAndItsIndicesRebased) {
  VertexData part;
  ASSERT_TRUE(part.ChangeLayout(2, 1u << kChannelPosition, 0, kDefaultStreamChannelMasks, kDefaultChannelFormats));
  const float positions[2][3] = {{0, 1, 0}, {2, 0, 3}};
  std::memcpy(part.GetChannelData(kChannelPosition), positions, sizeof positions);
  Matrix44 m{};
  const float columns[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 10, 20, 30, 1};  // y to z, z to -y
  std::memcpy(m.m, columns, sizeof columns);
  const uint32_t channels = (1u << kChannelPosition) | (1u << kChannelNormal) | (1u << kChannelTangent);
  constexpr int32_t kStride = 40;  // position, normal, tangent
  float vertices[2][10];
  std::fill(&vertices[0][0], &vertices[0][0] + 20, 7.0f);
  const uint16_t indices[3] = {0, 1, 1};
  uint16_t out[6] = {};
  uint16_t* cursor = out;
  const uint32_t fill = kTransformFillNormal | kTransformFillTangent;
  ASSERT_EQ(AppendTransformedGeometry(reinterpret_cast<uint8_t*>(vertices), cursor, fill, m, &part, 2, indices, 3, 4,
                                      kStride, channels),
            2);
  EXPECT_EQ(std::vector<float>(vertices[0], vertices[0] + 10),
            (std::vector<float>{10, 20, 31, 0, 1, 0, 1, 0, 0, -1}));
  EXPECT_EQ(std::vector<float>(vertices[1], vertices[1] + 3), (std::vector<float>{12, 17, 30}));
  EXPECT_EQ(cursor, out + 3);
  // A part at the batch's start copies its indices as they are.
  ASSERT_EQ(AppendTransformedGeometry(reinterpret_cast<uint8_t*>(vertices), cursor, fill, m, &part, 2, indices, 3, 0,
                                      kStride, channels),
            2);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 6), (std::vector<uint16_t>{4, 5, 5, 0, 1, 1}));
  // The wrong stride: refused, nothing advanced.
  EXPECT_EQ(AppendTransformedGeometry(reinterpret_cast<uint8_t*>(vertices), cursor, fill, m, &part, 2, indices, 3, 4,
                                      kStride - 4, channels),
            0);
  EXPECT_EQ(cursor, out + 6);
}
}  // namespace
