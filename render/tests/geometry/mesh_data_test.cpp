// The mesh data model: defaults of a new mesh, copy-on-write of the shared block, the dirty bits and
// the derived skin caches that edits drop.
#include <cstring>

#include "foundation/tests/memory/allocation_counter.h"
#include "render/geometry/meshes/mesh/mesh_records.h"
#include "render/tests/geometry/mesh_test_support.h"

namespace {

using MeshDataTest = MeshTest;

// A new mesh already holds one reference on its shared block and one on its GPU buffers. The count
// of 1 is what lets `UnshareData` keep the block later instead of copying it.
TEST_F(MeshDataTest, ANewMeshHasOneEmptyTriangleSubmeshAndBothDirtyBits) {
  Mesh* mesh = NewMesh();
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(IsA(mesh, &Mesh::typeInfo));
  ASSERT_EQ(mesh->GetSubMeshCount(), 1u);
  const SubMeshRecord& record = mesh->GetSubMesh(0);
  EXPECT_EQ(record.indexCount, 0u);
  EXPECT_EQ(record.topology, kTopologyTriangles);
  EXPECT_EQ(record.bounds.extent.x, 0.0f);
  EXPECT_EQ(mesh->meshFlags, kMeshFlagVerticesDirty | kMeshFlagIndicesDirty);
  EXPECT_EQ(mesh->isReadable, 1);
  // -1 stands for no bone index check on record. The cache returns to this value whenever the bone
  // weights are set again.
  EXPECT_EQ(mesh->maxBoneIndexCache, -1);
  EXPECT_EQ(mesh->GetSharedData()->GetReferenceCount(), 1);
  EXPECT_EQ(mesh->GetGpuBuffers()->referenceCount.load(), 1);
}

TEST_F(MeshDataTest, UnsharingAPrivateBlockKeepsItAndASharedOneLeavesTheOtherHoldersBytesAlone) {
  Mesh* mesh = NewMeshWithVertices(4);
  const uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
  ASSERT_TRUE(mesh->SetIndices32(indices, 6, 0, kTopologyTriangles, true));
  // The translation 5, 6, 7 sits in elements 12 to 14, so reading 5 from `m[12]` of the copy is
  // enough to show that the pose came across.
  const Matrix44 pose = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}};
  ASSERT_TRUE(mesh->SetBindPoses(&pose, 1));
  BoneWeights4 weights[4] = {};
  for (BoneWeights4& w : weights) w = {{0.75f, 0.25f, 0, 0}, {0, 0, 0, 0}};
  ASSERT_TRUE(mesh->SetBoneWeights(weights, 4));
  ASSERT_NE(mesh->GetBoneInfluences(2), nullptr);  // fills both caches
  ASSERT_NE(mesh->GetBoneInfluences(1), nullptr);

  const MeshSharedData* before = mesh->GetSharedData();
  // The count is taken after all the set-up, so any allocation seen past this point comes from
  // `UnshareData` itself. With one holder it must neither allocate nor swap the block.
  const size_t allocations = GetEngineAllocationCount();
  EXPECT_TRUE(mesh->UnshareData());
  EXPECT_EQ(GetEngineAllocationCount(), allocations);
  EXPECT_EQ(mesh->GetSharedData(), before);

  // Taking a second reference makes the block shared, so the next `UnshareData` has to copy. The
  // mesh then drops its own reference on the old block, which is why `held` is back at a count of
  // 1.
  MeshSharedData* held = mesh->AcquireSharedData();
  // The bytes are copied out by value. Comparing `held` with itself after the edit would prove
  // nothing.
  const std::vector<uint8_t> heldVertices(held->vertexData.data, held->vertexData.data + held->vertexData.dataSize);
  ASSERT_TRUE(mesh->UnshareData());
  const MeshSharedData* copy = mesh->GetSharedData();
  ASSERT_NE(copy, held);
  EXPECT_EQ(held->GetReferenceCount(), 1);
  // The copy equals the original before any edit.
  ASSERT_EQ(copy->vertexData.dataSize, held->vertexData.dataSize);
  EXPECT_EQ(std::memcmp(copy->vertexData.data, held->vertexData.data, held->vertexData.dataSize), 0);
  EXPECT_EQ(std::memcmp(copy->vertexData.channels, held->vertexData.channels, sizeof held->vertexData.channels), 0);
  ASSERT_EQ(copy->indexData.size, held->indexData.size);
  EXPECT_EQ(std::memcmp(copy->indexData.data, held->indexData.data, held->indexData.size), 0);
  ASSERT_EQ(copy->subMeshes.size, held->subMeshes.size);
  EXPECT_EQ(std::memcmp(copy->subMeshes.data, held->subMeshes.data, sizeof(SubMeshRecord) * held->subMeshes.size), 0);
  ASSERT_EQ(copy->bindPoses.size, 1u);
  EXPECT_EQ(copy->bindPoses[0].m[12], 5.0f);
  ASSERT_EQ(copy->boneWeights.size, 4u);
  EXPECT_EQ(std::memcmp(copy->boneWeights.data, held->boneWeights.data, sizeof weights), 0);
  ASSERT_EQ(copy->boneWeights2Cache.size, 4u);
  // Vertex 3 is the last of the four, and all four carry 0.75 as their first weight, so this
  // reaches the end of the copied cache.
  EXPECT_EQ(copy->boneWeights2Cache[3].weights[0], 0.75f);
  EXPECT_EQ(copy->boneIndex1Cache.size, 4u);

  // An edit changes the mesh's copy only.
  *mesh->GetPositionsBegin() = {-9, -9, -9};
  const uint32_t fewer[3] = {3, 2, 1};
  // Three indices replace six, so both the index bytes and the submesh record change in the mesh's
  // copy. The held block must still report 6 in both places.
  ASSERT_TRUE(mesh->SetIndices32(fewer, 3, 0, kTopologyTriangles, true));
  EXPECT_EQ(std::vector<uint8_t>(held->vertexData.data, held->vertexData.data + held->vertexData.dataSize),
            heldVertices);
  EXPECT_EQ(held->GetIndexCount(), 6u);
  EXPECT_EQ(held->subMeshes[0].indexCount, 6u);
  // This gives back the reference from `AcquireSharedData`. The mesh has already let go of this
  // block, so it is the last one.
  held->ReleaseReference();
}

TEST_F(MeshDataTest, SkinChangesForgetTheBoneIndexCheckAndTheDerivedCaches) {
  Mesh* mesh = NewMeshWithVertices(2);
  // The highest bone index is 3, on vertex 0. `CheckBoneIndices(4)` therefore passes, since 3 is
  // below 4, and leaves 3 in the cache.
  BoneWeights4 weights[2] = {{{1, 0, 0, 0}, {3, 0, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}}};
  ASSERT_TRUE(mesh->SetBoneWeights(weights, 2));
  EXPECT_TRUE(mesh->CheckBoneIndices(4));
  EXPECT_EQ(mesh->GetMaxBoneIndexCache(), 3);
  ASSERT_NE(mesh->GetBoneInfluences(1), nullptr);
  // Bone 3 is no longer named by any vertex, so a cache that survived the next call would still
  // answer 3, both as the maximum and as vertex 0's influence.
  weights[0].boneIndices[0] = 1;
  ASSERT_TRUE(mesh->SetBoneWeights(weights, 2));
  EXPECT_EQ(mesh->GetMaxBoneIndexCache(), -1);
  EXPECT_EQ(mesh->GetSharedData()->boneIndex1Cache.size, 0u);
  // Asking for one influence per vertex rebuilds the dropped cache. Its first entry is vertex 0's
  // bone, now 1.
  EXPECT_EQ(static_cast<const uint32_t*>(mesh->GetBoneInfluences(1))[0], 1u);
  // One weight record per vertex or none.
  EXPECT_FALSE(mesh->SetBoneWeights(weights, 1));
  // The refused call reports once and leaves the two earlier records in place.
  EXPECT_EQ(ErrorCount(), 1u);
  EXPECT_EQ(mesh->GetSharedData()->boneWeights.size, 2u);
}

TEST_F(MeshDataTest, MarkDynamicMarksDirtyOnceAndUsersHearOfEveryChange) {
  Mesh* mesh = NewMeshWithVertices(3);
  // The upload clears both dirty bits, so when they are seen again below, `MarkDynamic` must have
  // set them.
  mesh->UploadToDevice();
  ASSERT_EQ(mesh->meshFlags & (kMeshFlagVerticesDirty | kMeshFlagIndicesDirty), 0u);
  struct Heard {
    // The list node can only carry an `Object*`, so the vector's address travels under that type
    // and is cast back here before it is used.
    static void Deliver(Object* object, MeshMessage message, Mesh*) {
      reinterpret_cast<std::vector<MeshMessage>*>(object)->push_back(message);
    }
  };
  std::vector<MeshMessage> heard;
  MeshListNode user{nullptr, nullptr, reinterpret_cast<Object*>(&heard), &Heard::Deliver};
  mesh->AddUser(user);
  mesh->MarkDynamic();
  EXPECT_EQ(mesh->meshFlags & 0x7u, kMeshFlagDynamic | kMeshFlagVerticesDirty | kMeshFlagIndicesDirty);
  mesh->UploadToDevice();
  // The mesh is already dynamic, so this call sets no dirty bit and sends no message. One
  // `kMeshMessageChanged` is all that two calls and an upload leave in `heard`.
  mesh->MarkDynamic();
  EXPECT_EQ(mesh->meshFlags & (kMeshFlagVerticesDirty | kMeshFlagIndicesDirty), 0u);
  EXPECT_EQ(heard, (std::vector<MeshMessage>{kMeshMessageChanged}));
  mesh->ReleaseDeviceResources();
  EXPECT_EQ(heard.back(), kMeshMessageReleased);
  // A null link shows that the release took the node off the list. That matters because the node
  // and `heard` are locals and must not stay linked past the end of the test.
  EXPECT_EQ(user.previous, nullptr);
}

TEST_F(MeshDataTest, GrownSubmeshRecordsAreDefaultTriangleRecords) {
  DynamicArray<SubMeshRecord> records;
  records.tag = kMemoryTagSubMeshes;
  // Every field here differs from the defaults, so a grown record that was cloned from this one
  // would show up as quads with 5 indices.
  ASSERT_TRUE(records.PushBack(SubMeshRecord{1, 2, {{1, 1, 1}, {1, 1, 1}}, 4, 5, kTopologyQuads, 6, 7}));
  ASSERT_TRUE(ResizeSubMeshRecords(records, 3));
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(records[i].topology, kTopologyTriangles);
    EXPECT_EQ(records[i].indexCount, 0u);
    EXPECT_EQ(records[i].bounds.extent.y, 0.0f);
  }
  EXPECT_EQ(records[0].indexCount, 5u);
  records.FreeStorage();
}

}  // namespace
