// Draw records, skin buffers, immediate mesh draws and making a mesh ready, on the recording test
// device.
#include <cstring>

#include "foundation/math/matrix44.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "render/geometry/meshes/drawing/mesh_draw_buffers.h"
#include "render/geometry/meshes/upload/mesh_readiness.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/tests/geometry/mesh_test_support.h"

namespace {

using MeshDrawingTest = MeshTest;

// Three triangle submeshes over six vertices: {0,1,2}, {3,4,5}, {0,2,4}.
Mesh* ThreeSubmeshes(MeshTest& test, Mesh* mesh) {
  // The submesh records have to exist before indices are set, because `SetIndices16` fills an
  // existing submesh and does not add one.
  EXPECT_TRUE(mesh->SetSubMeshCount(3, false));
  const uint16_t indices[3][3] = {{0, 1, 2}, {3, 4, 5}, {0, 2, 4}};
  // Each submesh takes three 16-bit indices, 6 bytes, so the three ranges start at bytes 0, 6 and
  // 12. The tests below rely on these offsets.
  for (uint32_t s = 0; s < 3; ++s) EXPECT_TRUE(mesh->SetIndices16(indices[s], 3, s, kTopologyTriangles, true));
  (void)test;
  return mesh;
}

TEST_F(MeshDrawingTest, DrawingEverySubmeshWithAMatrixRestoresTheWorldMatrix) {
  Mesh* mesh = ThreeSubmeshes(*this, NewMeshWithVertices(6));
  Matrix44 before;
  // The matrix is copied by value because the device's own one changes during the draw, and the
  // pointer would follow it.
  std::memcpy(&before, device->GetWorldMatrix(), sizeof before);
  Matrix44 matrix;
  matrix.SetIdentity();
  matrix.m[12] = 9.0f;
  device->calls.clear();
  std::vector<float> drawnWith;
  // The hook runs as each call is recorded, so it reads the world matrix in force at that draw.
  // Reading it after `DrawMeshWithMatrix` returns would only show the restored one.
  device->inspect = [&](RecordedCall& call) {
    if (call.operation == kRenderDeviceOperationDrawBuffers) drawnWith.push_back(device->worldMatrix.m[12]);
  };
  // A submesh argument of -1 draws every submesh, which gives the three draws counted below.
  DrawMeshWithMatrix(1u, *mesh, matrix, -1, 0);
  // The hook captures locals by reference, so it is removed before they go out of scope.
  device->inspect = nullptr;
  const std::vector<RecordedCall> draws = device->Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(3u, draws.size());
  for (int32_t s = 0; s < 3; ++s) {
    ASSERT_EQ(1u, draws[s].ranges.size());
    // Submesh s starts after s ranges of three 2-byte indices: 0, 6 and 12.
    EXPECT_EQ(6 * s, draws[s].ranges[0].firstIndexByte);
    EXPECT_EQ(3, draws[s].ranges[0].indexCount);
  }
  EXPECT_EQ((std::vector<float>{9.0f, 9.0f, 9.0f}), drawnWith);
  // The matrix is set once for all three draws, not once per submesh. The last recorded call is
  // the plain setter that puts the old matrix back.
  ASSERT_EQ(1u, device->Count(kRenderDeviceOperationSetWorldMatrixAndType));
  EXPECT_EQ(kRenderDeviceOperationSetWorldMatrix, device->calls.back().operation);
  EXPECT_EQ(0, std::memcmp(&device->worldMatrix, &before, sizeof before));

  // A submesh index past the last draws the last.
  device->calls.clear();
  MeshDrawBuffers record{};
  ASSERT_TRUE(mesh->GetDrawBuffers(record, 1u, nullptr, false));
  // Submesh 7 does not exist, so the index is held to 2, the last one, whose range starts at byte
  // 12.
  DrawSubMeshNow(record, *mesh, 1u, 7);
  const std::vector<RecordedCall> last = device->Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(1u, last.size());
  EXPECT_EQ(12, last[0].ranges[0].firstIndexByte);
  EXPECT_EQ(record.indexBuffer, mesh->GetGpuBuffers()->indexBuffer);
  EXPECT_EQ(record.streams[0].buffer, mesh->GetGpuBuffers()->vertexBuffers[0].buffer);
  EXPECT_NE(nullptr, record.declaration);
}

TEST_F(MeshDrawingTest, DrawRecordsNeedVerticesAndAReleasedMeshIsNotUploadedAgain) {
  Mesh* empty = NewMesh();
  const uint16_t indices[3] = {0, 0, 0};
  empty->UnshareData();
  MeshDrawBuffers record{};
  // The count starts at 3 so that the 0 seen after the failed call proves that `GetDrawBuffers`
  // clears the record instead of leaving stale streams in it.
  record.streamCount = 3;
  EXPECT_FALSE(empty->GetDrawBuffers(record, 1u, nullptr, false));
  EXPECT_EQ(0, record.streamCount);
  EXPECT_EQ(nullptr, record.indexBuffer);

  Mesh* mesh = NewMeshWithVertices(3);
  ASSERT_TRUE(mesh->SetIndices16(indices, 3, 0, kTopologyTriangles, true));
  // Passing true drops the CPU copies once the device has them, which the next two checks confirm.
  mesh->UploadMeshData(true);
  EXPECT_EQ(nullptr, mesh->GetSharedData()->vertexData.data);
  EXPECT_EQ(0u, mesh->GetSharedData()->indexData.size);
  // The dirty bit is forced on although no vertex bytes are left to send. The draw record must
  // still be filled from the existing GPU buffers, with no buffer update.
  mesh->meshFlags |= kMeshFlagVerticesDirty;
  device->calls.clear();
  EXPECT_TRUE(mesh->GetDrawBuffers(record, 1u, nullptr, false));
  EXPECT_EQ(0u, device->Count(kRenderDeviceOperationUpdateBuffer));
  EXPECT_EQ(1, record.streamCount);

  // A second mesh without streams adds nothing.
  Mesh* bare = NewMesh();
  ASSERT_TRUE(mesh->GetDrawBuffers(record, 1u, bare, false));
  EXPECT_EQ(1, record.streamCount);
}

TEST_F(MeshDrawingTest, SkinBuffersAreMadeOnceFromTheBoneWeights) {
  Mesh* plain = ThreeSubmeshes(*this, NewMeshWithVertices(6));
  device->calls.clear();
  // Without bone weights the answer is null, and no device buffer is made on the way.
  EXPECT_EQ(nullptr, plain->GetSkinBuffer(2));
  EXPECT_EQ(0u, device->Count(kRenderDeviceOperationCreateVertexBuffer));

  Mesh* skinned = ThreeSubmeshes(*this, NewMeshWithVertices(6, 0x2 | 0x4));
  BoneWeights4 weights[6] = {};
  for (BoneWeights4& w : weights) w = {{0.75f, 0.25f, 0, 0}, {1, 2, 0, 0}};
  StrideIterator<Float3> second = skinned->GetPositionsBegin();
  // The iterator is stepped once, so this is vertex 1. Its position is copied because
  // `SetBoneWeights` is about to lay the vertex data out again.
  const Float3 before = *++second;
  ASSERT_TRUE(skinned->SetBoneWeights(weights, 6));
  // Skinning replaces stream 0, so it holds the positions and normals alone, the colours apart.
  uint32_t streams[kVertexStreamCount];
  // Bit 0x1 is the position, 0x2 the normal and 0x4 the colour. Stream 0 must read 0x1 | 0x2 =
  // 0x3, with 0x4 alone in stream 1.
  skinned->GetSharedData()->vertexData.GetStreamChannelMasks(streams);
  EXPECT_EQ(0x3u, streams[0]);
  EXPECT_EQ(0x4u, streams[1]);
  // The iterator is fetched afresh because the vertex stride has changed with the layout; the old
  // one would step by the wrong amount.
  second = skinned->GetPositionsBegin();
  EXPECT_EQ(before.y, (*++second).y);
  DeviceBuffer* two = skinned->GetSkinBuffer(2);
  ASSERT_NE(nullptr, two);
  device->calls.clear();
  // A second request for two influences returns the same buffer and sends nothing to the device.
  EXPECT_EQ(two, skinned->GetSkinBuffer(2));
  EXPECT_EQ(0u, device->Count(kRenderDeviceOperationUpdateBuffer));
  // Each influence count has its own buffer, so asking for four makes a new one and fills it with
  // a single update.
  DeviceBuffer* four = skinned->GetSkinBuffer(4);
  ASSERT_NE(nullptr, four);
  EXPECT_NE(two, four);
  const std::vector<RecordedCall> updates = device->Only(kRenderDeviceOperationUpdateBuffer);
  ASSERT_EQ(1u, updates.size());
  // A full record is four float weights and four 32-bit bone indices, 32 bytes, so six vertices
  // need 192.
  EXPECT_EQ(32.0 * 6, updates[0].numbers[2]);
}

TEST_F(MeshDrawingTest, ProceduralDrawsNeedTheirCapabilitiesAndCountIntoAMeasuredFrame) {
  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  // The capabilities are shared by the whole process, so the two values are saved here and put
  // back at the end. Only `EXPECT` checks stand between, so a failed one does not return before
  // the restore.
  const uint8_t savedInstancing = caps.supportsInstancing;
  const uint8_t savedIndirect = caps.supportsIndirectArguments;
  caps.supportsInstancing = 0;
  caps.supportsIndirectArguments = 1;
  device->calls.clear();
  DrawProcedural(kTopologyTriangles, 3, 1);
  EXPECT_EQ(1u, device->Count(kRenderDeviceOperationDrawProcedural));
  // Two instances need instancing, which is off. The indirect draw after it is refused as well,
  // although indirect arguments are supported, so it needs both capabilities.
  DrawProcedural(kTopologyTriangles, 3, 2);
  DrawProceduralIndirect(kTopologyTriangles, 5, 0);
  EXPECT_EQ(1u, device->Count(kRenderDeviceOperationDrawProcedural));
  EXPECT_EQ(0u, device->Count(kRenderDeviceOperationDrawProceduralIndirect));
  EXPECT_EQ(2u, ErrorCount());

  caps.supportsInstancing = 1;
  caps.supportsIndirectArguments = 0;
  DrawProceduralIndirect(kTopologyTriangles, 5, 0);
  // Both capabilities are on again, so only the zero buffer can make the next draw fail.
  caps.supportsIndirectArguments = 1;
  DrawProceduralIndirect(kTopologyTriangles, 0, 0);
  EXPECT_EQ(0u, device->Count(kRenderDeviceOperationDrawProceduralIndirect));
  EXPECT_EQ(4u, ErrorCount()) << "the missing capability, then the missing buffer";

  // Only a frame being measured counts: elements are vertices times instances; an indirect draw
  // counts one in each figure.
  FrameStatistics& statistics = device->currentStatistics;
  statistics.Reset();
  // The timer has not been started, so this draw reaches the device but leaves the statistics at
  // zero.
  DrawProcedural(kTopologyTriangles, 3, 1);
  EXPECT_EQ(0u, statistics.drawCalls);
  statistics.StartTimer();
  DrawProcedural(kTopologyTriangles, 6, 4);
  DrawProceduralIndirect(kTopologyTriangles, 5, 16);
  statistics.StopTimer();
  EXPECT_EQ(1u, device->Count(kRenderDeviceOperationDrawProceduralIndirect));
  EXPECT_EQ(2u, statistics.drawCalls);
  EXPECT_EQ(2u, statistics.batches);
  // The direct draw gives 6 vertices times 4 instances = 24, and the indirect one adds 1, making
  // 25. The draws and batches count 2, one for each call.
  EXPECT_EQ(25u, statistics.primitives);
  EXPECT_EQ(25u, statistics.vertices);
  EXPECT_EQ(25u, statistics.batchedObjects);
  caps.supportsInstancing = savedInstancing;
  caps.supportsIndirectArguments = savedIndirect;
}

TEST_F(MeshDrawingTest, UploadMeshDataKeepsWhatItIsToldToAndEverythingOfASkinnedMesh) {
  Mesh* kept = NewMeshWithVertices(3);
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_TRUE(kept->SetIndices16(indices, 3, 0, kTopologyTriangles, true));
  // `keepIndices` spares the index data alone: its three 2-byte indices stay as 6 bytes while the
  // vertex bytes are freed. The vertex count outlives those bytes.
  kept->keepIndices = 1;
  kept->UploadMeshData(true);
  EXPECT_EQ(0, kept->isReadable);
  EXPECT_EQ(nullptr, kept->GetSharedData()->vertexData.data);
  EXPECT_EQ(3u, kept->GetVertexCount());
  EXPECT_EQ(6u, kept->GetSharedData()->indexData.size);
  EXPECT_NE(nullptr, kept->GetGpuBuffers()->vertexBuffers[0].buffer);

  Mesh* skinned = NewMeshWithVertices(3);
  BoneWeights4 weights[3] = {};
  // The weights are all zero, yet having them is enough for the upload to keep both vertex and
  // index data. The mesh still stops being readable.
  ASSERT_TRUE(skinned->SetBoneWeights(weights, 3));
  ASSERT_TRUE(skinned->SetIndices16(indices, 3, 0, kTopologyTriangles, true));
  skinned->UploadMeshData(true);
  EXPECT_EQ(0, skinned->isReadable);
  EXPECT_NE(nullptr, skinned->GetSharedData()->vertexData.data);
  EXPECT_EQ(6u, skinned->GetSharedData()->indexData.size);

  // Activation takes a render id once.
  Mesh* fresh = NewMeshWithVertices(3);
  fresh->CompleteSetup(kSetupCreatedAtRunTime);
  const uint32_t id = fresh->renderId;
  EXPECT_NE(0u, id);
  // A second activation must leave the render id unchanged, since a non-zero id is already held.
  fresh->CompleteSetup(kSetupCreatedAtRunTime);
  EXPECT_EQ(id, fresh->renderId);
}

TEST_F(MeshDrawingTest, GeneratedMeshesAreReusedOnlyWhenNothingHoldsTheirVertices) {
  Mesh* source = NewMesh();
  source->SetName("rope");
  Mesh* made = GetOrCreateMeshForSource(nullptr, source);
  ASSERT_NE(nullptr, made);
  meshes.push_back(made);
  EXPECT_STREQ("rope", made->GetName());
  EXPECT_EQ(source->GetObjectId(), made->sourceObjectId);
  const size_t reportsAfterFirst = reports.size();
  EXPECT_EQ(made, GetOrCreateMeshForSource(made, source));
  EXPECT_EQ(reportsAfterFirst, reports.size());  // the same pair: untouched, nothing reported

  // Another source while the mesh holds vertices: a named copy, the mesh left as it is.
  const Float3 positions[2] = {{1, 2, 3}, {4, 5, 6}};
  // The two vertices give the mesh storage of its own, so a request for another source may no
  // longer reset it.
  ASSERT_TRUE(made->SetVertices(positions, 2));
  Mesh* other = NewMesh();
  // The copy is named after `made`, not after the new source: "rope" plus the suffix. `made` keeps
  // its two vertices and stays tied to its first source.
  Mesh* copy = GetOrCreateMeshForSource(made, other);
  ASSERT_NE(nullptr, copy);
  meshes.push_back(copy);
  EXPECT_NE(made, copy);
  EXPECT_EQ(std::string("rope") + kGeneratedMeshCopySuffix, copy->GetName());
  EXPECT_EQ(2u, copy->GetVertexCount());
  EXPECT_EQ(2u, made->GetVertexCount());
  EXPECT_EQ(source->GetObjectId(), made->sourceObjectId);

  // Without vertex storage the mesh is reset in place; a null source keeps its name.
  made->UploadMeshData(true);
  EXPECT_EQ(made, GetOrCreateMeshForSource(made, nullptr));
  EXPECT_STREQ("rope", made->GetName());
  EXPECT_EQ(0, made->sourceObjectId);
  EXPECT_EQ(0u, made->GetVertexCount());
  EXPECT_EQ(1, made->isReadable);
}

// A device that takes meshes through its dynamic vertex buffer: the mesh goes over as one chunk at the
// layout's stride, its vertex bytes as stored and its indices as 16-bit, drawn whole in one draw.
TEST_F(MeshDrawingTest, AKind18DeviceDrawsTheMeshThroughOneWholeChunk) {
  Mesh* mesh = ThreeSubmeshes(*this, NewMeshWithVertices(6));
  RecordingRenderDevice chunkDevice(18);
  // The mesh was built while the fixture's device was current; only the draw goes to the chunk
  // device.
  SetCurrentRenderDevice(&chunkDevice);
  const MeshSharedData& data = *mesh->GetSharedData();
  const MeshDrawLayout layout{1u, GetMeshDrawLayout(*mesh).entry};
  ASSERT_NE(layout.entry, nullptr);
  DrawMeshNow(1u, *mesh, layout);
  const std::vector<RecordedCall> draws = chunkDevice.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(1u, draws.size());
  ASSERT_EQ(1u, draws[0].ranges.size());
  // All three submeshes go over together, 3 times 3 = 9 indices. The direct path further down
  // draws only the 3 of submesh 0.
  EXPECT_EQ(draws[0].ranges[0].indexCount, 9);
  EXPECT_EQ(draws[0].ranges[0].firstIndexByte, 0);
  ASSERT_EQ(draws[0].streamStrides.size(), 1u);
  EXPECT_EQ(draws[0].streamStrides[0], 12);  // three floats: the position's default format
  // The recorded buffer may be larger than the mesh needs, so the size is a lower bound and just
  // the first 72 bytes are compared.
  ASSERT_GE(draws[0].streamBytes[0].size(), 6u * 12u);
  EXPECT_EQ(0, std::memcmp(draws[0].streamBytes[0].data(), data.vertexData.data, 6 * 12));
  // Nine 16-bit indices take 18 bytes.
  ASSERT_GE(draws[0].indexBytes.size(), 18u);
  EXPECT_EQ(0, std::memcmp(draws[0].indexBytes.data(), data.GetIndices(), 18));
  // Other devices keep drawing submesh 0 through the mesh's own buffers.
  SetCurrentRenderDevice(device);
  device->calls.clear();
  DrawMeshNow(1u, *mesh, layout);
  const std::vector<RecordedCall> direct = device->Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(1u, direct.size());
  EXPECT_EQ(direct[0].ranges[0].indexCount, 3);

  // A chunk that cannot be had (the device gives the buffer no storage) draws nothing, silently.
  RecordingRenderDevice refusing(18);
  // The dynamic buffer is created before `passThrough` is turned off, so the buffer object exists
  // and only its storage is refused.
  ASSERT_NE(refusing.GetDynamicVertexBuffer(), nullptr);
  refusing.passThrough = false;
  SetCurrentRenderDevice(&refusing);
  {
    ReportCapture capture;
    DrawMeshNow(1u, *mesh, layout);
    EXPECT_EQ(capture.Count(), 0u) << capture.Last();
  }
  EXPECT_EQ(refusing.Count(kRenderDeviceOperationDrawBuffers), 0u);
  // The current device is global while `refusing` is a local, so the fixture's device has to be
  // current again before the test ends.
  SetCurrentRenderDevice(device);
}

}  // namespace
