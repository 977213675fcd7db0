// Mesh copies that cannot be had, on the real heaps so that the system allocator's failure hook is
// reached: an edit of a shared mesh whose private copy fails is refused with a report and the mesh
// keeps the block it had.
#include <gtest/gtest.h>

#include "foundation/memory/memory_manager.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh.h"

namespace {

constexpr size_t kLimit = 1u << 20;

TEST(MeshMemory, AnEditWhoseCopyCannotBeHadChangesNothing) {
  DefineMeshClass();
  ASSERT_TRUE(StartObjectSystem());
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(mesh, nullptr);
  // 65,535 vertices of 40 bytes: a copy of the block is above the limit below.
  ASSERT_TRUE(mesh->ResizeVertices(65535, 0x1 | 0x2 | 0x80));
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_TRUE(mesh->SetIndices16(indices, 3, 0, kTopologyTriangles, true));
  MeshSharedData* held = mesh->AcquireSharedData();  // as with an upload in flight
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    const uint16_t other[3] = {5, 6, 7};
    EXPECT_FALSE(mesh->SetIndices16(other, 3, 0, kTopologyTriangles, true));
    EXPECT_FALSE(mesh->SetSubMeshCount(4, false));
    EXPECT_FALSE(mesh->ResizeVertices(10, 1));
  }
  EXPECT_GE(reports.Count(), 3u);
  EXPECT_EQ(mesh->GetSharedData(), held);
  EXPECT_EQ(held->GetReferenceCount(), 2);
  EXPECT_EQ(mesh->GetSubMeshCount(), 1u);
  EXPECT_EQ(mesh->GetVertexCount(), 65535u);
  EXPECT_EQ(held->GetIndices()[0], 0);
  held->ReleaseReference();
  DestroyObjectNow(mesh);
  StopObjectSystem();
  UndefineMeshClass();
}

}  // namespace
