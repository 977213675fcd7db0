// Draw records of mesh nodes on the recording device: the submesh clamp, meshes without
// submeshes, the skinned buffer in place of stream 0, and the references a record holds.
#include "render/geometry/renderers/mesh_draw_references.h"

#include <gtest/gtest.h>

#include "objects/rendering/renderable.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/skin_buffer_holder.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/tests/geometry/mesh_test_support.h"

namespace {




class DrawRecordTest : public MeshTest {
 protected:
  Mesh* TwoSubmeshMesh(uint32_t mask, bool skinned = false) {
    Mesh* mesh = NewMeshWithVertices(6, mask);
    if (skinned) {
      // Bone weights split the vertices: position and normal in stream 0, the rest in stream 1.
      BoneWeights4 weights[6] = {};
      for (BoneWeights4& w : weights) w = {{1, 0, 0, 0}, {0, 0, 0, 0}};
      EXPECT_TRUE(mesh->SetBoneWeights(weights, 6));
    }
    EXPECT_TRUE(mesh->SetSubMeshCount(2, false));
    const uint16_t first[3] = {0, 1, 2};
    const uint16_t second[6] = {3, 4, 5, 3, 5, 4};
    EXPECT_TRUE(mesh->SetIndices16(first, 3, 0, kTopologyTriangles, true));
    EXPECT_TRUE(mesh->SetIndices16(second, 6, 1, kTopologyTriangles, true));
    mesh->UploadToDevice();
    return mesh;
  }
  std::vector<RecordedCall> DrawNode(MeshDrawReferences& references, int32_t submesh, uint32_t channels = 1) {
    RenderNode nodes[1] = {};
    nodes[0].customData = &references;
    device->calls.clear();
    DrawMeshNode(nodes, 0, channels, submesh);
    return device->Only(kRenderDeviceOperationDrawBuffers);
  }
};

TEST_F(DrawRecordTest, SubmeshIndicesAreClampedAndAMeshWithoutSubmeshesDrawsNothing) {
  Mesh* mesh = TwoSubmeshMesh(1);
  MeshDrawReferences references{};
  references.Init(*mesh, nullptr, 77, nullptr, nullptr);
  EXPECT_EQ(77, references.rendererId);
  for (int32_t submesh : {1, 9}) {
    const std::vector<RecordedCall> draws = DrawNode(references, submesh);
    ASSERT_EQ(1u, draws.size()) << submesh;
    ASSERT_EQ(1u, draws[0].ranges.size());
    EXPECT_EQ(6, draws[0].ranges[0].indexCount) << "submesh 1 has six indices";
    EXPECT_EQ(6, draws[0].ranges[0].firstIndexByte);
  }
  EXPECT_EQ(3, DrawNode(references, 0)[0].ranges[0].indexCount);
  references.Release();
  EXPECT_EQ(nullptr, references.sharedData);

  Mesh* bare = NewMeshWithVertices(3, 1);
  ASSERT_TRUE(bare->SetSubMeshCount(0, false));
  bare->UploadToDevice();
  references.Init(*bare, nullptr, 0, nullptr, nullptr);
  EXPECT_TRUE(DrawNode(references, 0).empty());
  MeshDrawBuffers buffers{};
  DrawRange range{};
  EXPECT_FALSE(GetSubMeshDrawRange(references, 1, 0, buffers, range));
  references.Release();

  // Without a hull or domain program quads are drawn from the triangles the upload made of them.
  Mesh* quads = NewMeshWithVertices(4, 1);
  const uint16_t quad[4] = {0, 1, 2, 3};
  ASSERT_TRUE(quads->SetIndices16(quad, 4, 0, kTopologyQuads, true));
  quads->UploadToDevice();
  references.Init(*quads, nullptr, 0, nullptr, nullptr);
  const std::vector<RecordedCall> quadDraws = DrawNode(references, 0);
  ASSERT_EQ(1u, quadDraws.size());
  EXPECT_EQ(kTopologyTriangles, quadDraws[0].ranges[0].topology);
  EXPECT_EQ(6, quadDraws[0].ranges[0].indexCount);
  references.Release();

  // No vertices: no buffers, a zeroed record.
  Mesh* empty = NewMesh();
  references.Init(*empty, nullptr, 0, nullptr, nullptr);
  buffers.streamCount = 3;
  EXPECT_FALSE(references.GetDrawBuffers(1, buffers, false, false));
  EXPECT_EQ(0, buffers.streamCount);
  references.Release();
  EXPECT_EQ(0u, ErrorCount());
}

TEST_F(DrawRecordTest, ASkinnedBufferReplacesStreamZeroAndKeepsItsStride) {
  Mesh* mesh = TwoSubmeshMesh(0x1 | 0x2 | 0x4, true);
  const MeshGpuBuffers& gpu = *mesh->GetGpuBuffers();
  ASSERT_NE(nullptr, gpu.vertexBuffers[1].buffer);
  SkinBufferHolder* skinned = SkinBufferHolder::Create(device, device->CreateVertexBuffer());
  SkinBufferHolder* previous = SkinBufferHolder::Create(device, device->CreateVertexBuffer());
  ASSERT_NE(nullptr, skinned);
  MeshDrawReferences references{};
  references.Init(*mesh, nullptr, 5, skinned, previous);
  EXPECT_EQ(2, skinned->GetReferenceCount());

  MeshDrawBuffers buffers{};
  ASSERT_TRUE(references.GetDrawBuffers(0x7, buffers, false, false));
  ASSERT_EQ(2, buffers.streamCount);
  EXPECT_EQ(skinned->buffer, buffers.streams[0].buffer);
  EXPECT_EQ(gpu.vertexBuffers[0].stride, buffers.streams[0].stride);
  EXPECT_EQ(gpu.vertexBuffers[1].buffer, buffers.streams[1].buffer);
  EXPECT_EQ(gpu.vertexBuffers[1].stride, buffers.streams[1].stride);
  EXPECT_EQ(gpu.indexBuffer, buffers.indexBuffer);

  // The previous positions ride after the mesh's streams with stream 0's stride.
  ASSERT_TRUE(references.GetDrawBuffers(0x7, buffers, false, true));
  ASSERT_EQ(3, buffers.streamCount);
  EXPECT_EQ(previous->buffer, buffers.streams[2].buffer);
  EXPECT_EQ(gpu.vertexBuffers[0].stride, buffers.streams[2].stride);

  // A node's release drops the record's counts.
  RenderNodeQueue queue{};
  queue.Construct(kMemoryTagDefault);
  ASSERT_TRUE(queue.Resize(1));
  queue[0] = RenderNode{};
  queue[0].customData = &references;
  ReleaseMeshNodeReferences(&queue, 0);
  EXPECT_EQ(1, skinned->GetReferenceCount());
  EXPECT_EQ(nullptr, references.skinnedBuffer);
  queue[0].customData = nullptr;
  queue.Destroy();

  // Unshare keeps a holder nobody else counts, and replaces a shared one.
  EXPECT_EQ(skinned, SkinBufferHolder::Unshare(skinned));
  skinned->AddReference();
  SkinBufferHolder* fresh = SkinBufferHolder::Unshare(skinned);
  ASSERT_NE(nullptr, fresh);
  EXPECT_NE(skinned, fresh);
  EXPECT_NE(skinned->buffer, fresh->buffer);
  EXPECT_EQ(1, skinned->GetReferenceCount());
  fresh->ReleaseReference();
  skinned->ReleaseReference();
  previous->ReleaseReference();
}

TEST_F(DrawRecordTest, ImmediateChunkNodesDrawWithTheIdentityMatrixAndOneDrawForAList) {
  DynamicVertexBuffer* buffer = device->GetDynamicVertexBuffer();
  ASSERT_NE(nullptr, buffer);
  ChunkHandle handle = kNoChunk;
  ASSERT_TRUE(buffer->AcquireChunk(kImmediateChunkStride, 10, 0, kTopologyTriangles, &handle));
  buffer->ReleaseChunk(&handle, 10, 0);
  ImmediateChunkNodeData first{handle, nullptr, 1, 0, 3};
  ImmediateChunkNodeData second{handle, nullptr, 1, 3 * kImmediateChunkStride, 6};
  RenderNode nodes[3] = {};
  nodes[0].customData = &first;
  nodes[2].customData = &second;
  Matrix44 moved;
  moved.SetTranslate({5, 0, 0});
  device->SetWorldMatrix(moved);

  device->calls.clear();
  DrawImmediateChunkNode(nodes, 1, 1);
  EXPECT_TRUE(device->Only(kRenderDeviceOperationDrawBuffers).empty()) << "a node without data draws nothing";
  DrawImmediateChunkNode(nodes, 2, 1);
  std::vector<RecordedCall> draws = device->Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(1u, draws.size());
  EXPECT_EQ(0.0f, device->worldMatrix.m[12]);
  EXPECT_EQ(3, draws[0].ranges[0].firstVertex);
  EXPECT_EQ(6, draws[0].ranges[0].vertexCount);

  device->calls.clear();
  const int32_t list[2] = {0, 2};
  DrawImmediateChunkNodes(nodes, list, 2, 1);
  draws = device->Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(1u, draws.size());
  ASSERT_EQ(2u, draws[0].ranges.size());
  EXPECT_EQ(0, draws[0].ranges[0].firstVertex);
  EXPECT_EQ(3, draws[0].ranges[1].firstVertex);
  EXPECT_EQ(6, draws[0].ranges[1].vertexCount);
}

}  // namespace
