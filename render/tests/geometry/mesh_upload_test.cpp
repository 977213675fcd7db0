// The mesh upload on the recording test device: vertex streams by pointer, indices by pointer or
// converted, the triangle lists derived from strips and quads behind the mesh's own indices, and the
// checks that keep bad submeshes from being read.
#include <cstring>

#include "graphics/device/cpu_device_buffer.h"
#include "render/tests/geometry/mesh_test_support.h"

namespace {

using MeshUploadTest = MeshTest;

std::vector<uint16_t> IndexBytesOf(const RecordedCall& update) {
  const auto size = static_cast<size_t>(update.numbers[2]);
  const auto* data = static_cast<const uint16_t*>(update.pointers[1]);
  return data != nullptr ? std::vector<uint16_t>(data, data + size / 2) : std::vector<uint16_t>{};
}

// The bytes the index buffer holds after the upload (the device kept a copy).
std::vector<uint16_t> IndexBufferOf(const Mesh* mesh) {
  const auto* buffer = dynamic_cast<const CpuDeviceBuffer*>(mesh->GetGpuBuffers()->indexBuffer);
  if (buffer == nullptr || buffer->storage == nullptr) return {};
  const auto* words = reinterpret_cast<const uint16_t*>(buffer->storage);
  return std::vector<uint16_t>(words, words + buffer->size / 2);
}

TEST_F(MeshUploadTest, StripAndQuadSubmeshesGetTheirTrianglesBehindTheMeshsIndices) {
  struct Case {
    int32_t topology;
    std::vector<uint16_t> indices;
    std::vector<uint16_t> appended;
  };
  const Case cases[] = {
      {kTopologyTriangleStrip, {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
      // The first two windows are degenerate; the third sits at an even position.
      {kTopologyTriangleStrip, {0, 1, 1, 2, 3}, {1, 2, 3}},
      // Five quad indices: one quad, the fifth index is left over.
      {kTopologyQuads, {0, 1, 2, 3, 0}, {0, 1, 2, 0, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.indices.size());
    Mesh* mesh = NewMeshWithVertices(4);
    ASSERT_TRUE(mesh->SetIndices16(c.indices.data(), static_cast<uint32_t>(c.indices.size()), 0, c.topology, true));
    device->calls.clear();
    mesh->UploadToDevice();
    std::vector<uint16_t> expected = c.indices;
    expected.insert(expected.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(IndexBufferOf(mesh), expected);
    const SubMeshUploadRange* range = mesh->GetUploadRange(0);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->firstByte, 2 * c.indices.size());
    EXPECT_EQ(range->indexCount, c.appended.size());
    // The converted indices are a copy: the device must not keep the pointer.
    const std::vector<RecordedCall> updates = device->Only(kRenderDeviceOperationUpdateBuffer);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1].numbers[3], 0);
    EXPECT_NE(updates[1].pointers[1], mesh->GetSharedData()->indexData.data);
  }
}

TEST_F(MeshUploadTest, StreamsAndPlainIndicesAreHandedOverByPointerAndTheSharedDataReleasedAfterwards) {
  Mesh* mesh = NewMeshWithVertices(3, 1u << kChannelColor);
  mesh->SetName("crate");
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_TRUE(mesh->SetIndices16(indices, 3, 0, kTopologyTriangles, true));
  device->calls.clear();
  mesh->UploadToDevice();
  const VertexData& vertices = mesh->GetSharedData()->vertexData;
  const std::vector<RecordedCall> updates = device->Only(kRenderDeviceOperationUpdateBuffer);
  ASSERT_EQ(updates.size(), 2u);  // one interleaved stream, then the indices
  for (int s = 0; s < 1; ++s) {
    EXPECT_EQ(updates[s].pointers[1], vertices.data + vertices.streams[s].offset);
    EXPECT_EQ(updates[s].numbers[2], vertices.streams[s].stride * 3.0);
    EXPECT_EQ(updates[s].numbers[3], 1);  // data stays valid
    EXPECT_EQ(mesh->GetGpuBuffers()->vertexBuffers[s].stride, vertices.streams[s].stride);
  }
  EXPECT_EQ(updates[1].pointers[1], mesh->GetSharedData()->indexData.data);
  EXPECT_EQ(IndexBytesOf(updates[1]), (std::vector<uint16_t>{0, 1, 2}));
  // The extra reference goes back through the device after every upload command.
  ASSERT_FALSE(device->calls.empty());
  EXPECT_EQ(device->calls.back().operation, kRenderDeviceOperationReleaseSharedMeshData);
  EXPECT_EQ(mesh->GetSharedData()->GetReferenceCount(), 1);
  EXPECT_EQ(device->Count(kRenderDeviceOperationSetBufferName), 2u);
  EXPECT_NE(mesh->GetGpuBuffers()->layoutEntry, nullptr);
  EXPECT_EQ(mesh->meshFlags & (kMeshFlagVerticesDirty | kMeshFlagIndicesDirty), 0u);
}

TEST_F(MeshUploadTest, OnlyDirtyIndicesTouchNoVertexBufferButTheSkinBuffersAreStillDeleted) {
  Mesh* mesh = NewMeshWithVertices(4);
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_TRUE(mesh->SetIndices16(indices, 3, 0, kTopologyTriangles, true));
  mesh->UploadToDevice();
  DeviceBuffer* vertexBuffer = mesh->GetGpuBuffers()->vertexBuffers[0].buffer;
  for (DeviceBuffer*& skin : mesh->skinBuffers) skin = device->CreateVertexBuffer();
  mesh->meshFlags |= kMeshFlagIndicesDirty;
  device->calls.clear();
  mesh->UploadToDevice();
  const std::vector<RecordedCall> updates = device->Only(kRenderDeviceOperationUpdateBuffer);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].pointers[0], mesh->GetGpuBuffers()->indexBuffer);
  EXPECT_EQ(mesh->GetGpuBuffers()->vertexBuffers[0].buffer, vertexBuffer);
  EXPECT_EQ(device->Count(kRenderDeviceOperationDeleteBuffer), 3u);
  for (DeviceBuffer* skin : mesh->skinBuffers) EXPECT_EQ(skin, nullptr);
}

TEST_F(MeshUploadTest, AMeshWithoutIndicesHasStreamBuffersAndNoIndexBuffer) {
  Mesh* mesh = NewMeshWithVertices(3);
  mesh->UploadToDevice();
  EXPECT_NE(mesh->GetGpuBuffers()->vertexBuffers[0].buffer, nullptr);
  EXPECT_EQ(mesh->GetGpuBuffers()->indexBuffer, nullptr);
  EXPECT_EQ(mesh->meshFlags & (kMeshFlagVerticesDirty | kMeshFlagIndicesDirty), 0u);
}

TEST_F(MeshUploadTest, TheDrawnRangeSwapsStripsAndQuadsWhileAHullOrDomainProgramIsBound) {
  Mesh* mesh = NewMeshWithVertices(4);
  ASSERT_TRUE(mesh->SetSubMeshCount(2, false));
  const uint16_t strip[4] = {0, 1, 2, 3};
  const uint16_t quad[4] = {0, 1, 2, 3};
  ASSERT_TRUE(mesh->SetIndices16(strip, 4, 0, kTopologyTriangleStrip, true));
  ASSERT_TRUE(mesh->SetIndices16(quad, 4, 1, kTopologyQuads, true));
  mesh->UploadToDevice();
  // Without hull or domain programs strips draw as strips and quads from their triangles.
  const DrawRange stripPlain = mesh->GetSubMeshPrimitiveRange(0, false);
  EXPECT_EQ(stripPlain.topology, kTopologyTriangleStrip);
  EXPECT_EQ(stripPlain.firstIndexByte, 0);
  EXPECT_EQ(stripPlain.indexCount, 4);
  const DrawRange quadPlain = mesh->GetSubMeshPrimitiveRange(1, false);
  EXPECT_EQ(quadPlain.topology, kTopologyTriangles);
  EXPECT_EQ(quadPlain.firstIndexByte, 16 + 12);  // behind 8 indices and the strip's 6
  EXPECT_EQ(quadPlain.indexCount, 6);
  const DrawRange stripPatched = mesh->GetSubMeshPrimitiveRange(0, true);
  EXPECT_EQ(stripPatched.topology, kTopologyTriangles);
  EXPECT_EQ(stripPatched.firstIndexByte, 16);
  EXPECT_EQ(stripPatched.indexCount, 6);
  const DrawRange quadPatched = mesh->GetSubMeshPrimitiveRange(1, true);
  EXPECT_EQ(quadPatched.topology, kTopologyQuads);
  EXPECT_EQ(quadPatched.firstIndexByte, 8);
  EXPECT_EQ(quadPatched.indexCount, 4);
  EXPECT_EQ(quadPatched.vertexCount, 4);
}

TEST_F(MeshUploadTest, ASharedBufferSetStaysWithItsOtherHolder) {
  Mesh* mesh = NewMeshWithVertices(3);
  mesh->UploadToDevice();
  MeshGpuBuffers* held = mesh->AcquireGpuBuffers();
  DeviceBuffer* stream = held->vertexBuffers[0].buffer;
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_TRUE(mesh->SetIndices16(indices, 3, 0, kTopologyTriangles, true));
  mesh->UploadToDevice();
  EXPECT_NE(mesh->GetGpuBuffers(), held);
  EXPECT_EQ(held->indexBuffer, nullptr);  // the upload created it for the new set only
  EXPECT_NE(mesh->GetGpuBuffers()->indexBuffer, nullptr);
  EXPECT_EQ(mesh->GetGpuBuffers()->vertexBuffers[0].buffer, stream);
  EXPECT_EQ(held->referenceCount.load(), 1);
  held->Release();
}

TEST_F(MeshUploadTest, SubmeshesOutsideTheIndicesOrPastTheVerticesAreReportedAndNotDrawn) {
  Mesh* mesh = NewMeshWithVertices(3);
  ASSERT_TRUE(mesh->SetSubMeshCount(3, false));
  const uint16_t good[3] = {0, 1, 2};
  ASSERT_TRUE(mesh->SetIndices16(good, 3, 0, kTopologyTriangleStrip, true));
  ASSERT_TRUE(mesh->SetIndices16(good, 3, 1, kTopologyQuads, true));
  ASSERT_TRUE(mesh->SetIndices16(good, 3, 2, kTopologyTriangleStrip, true));
  // As a damaged file would leave them: an index past the vertices, a range past the index data.
  ASSERT_TRUE(mesh->UnshareData());
  MeshSharedData& data = const_cast<MeshSharedData&>(*mesh->GetSharedData());
  data.GetIndices()[1] = 40000;
  data.subMeshes[2].indexCount = 5000;
  BoneWeights4 weights{};
  ASSERT_TRUE(data.boneWeights.PushBack(weights));
  reports.clear();
  mesh->UploadToDevice();
  EXPECT_EQ(ErrorCount(), 3u);
  EXPECT_TRUE(AnyReportContains("40000"));
  EXPECT_TRUE(mesh->GetUploadRange(0)->skipped);
  EXPECT_FALSE(mesh->GetUploadRange(1)->skipped);
  EXPECT_TRUE(mesh->GetUploadRange(2)->skipped);
  EXPECT_EQ(mesh->GetSubMeshPrimitiveRange(0, true).indexCount, 0);
  EXPECT_EQ(mesh->GetSubMeshPrimitiveRange(2, false).indexCount, 0);
  // Nothing converted for the bad strips: the quad of 3 indices converts nothing either.
  EXPECT_EQ(IndexBufferOf(mesh).size(), 9u);
}

TEST_F(MeshUploadTest, ReleasingTheDeviceResourcesDeletesEveryBufferAndReturnsTheRenderId) {
  Mesh* mesh = NewMeshWithVertices(3);
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_TRUE(mesh->SetIndices16(indices, 3, 0, kTopologyTriangles, true));
  mesh->UploadToDevice();
  device->calls.clear();
  mesh->ReleaseDeviceResources();
  EXPECT_EQ(device->Count(kRenderDeviceOperationDeleteBuffer), 2u);
  EXPECT_EQ(mesh->GetSharedData(), nullptr);
  EXPECT_EQ(mesh->meshFlags & 3u, 3u);
}

}  // namespace
