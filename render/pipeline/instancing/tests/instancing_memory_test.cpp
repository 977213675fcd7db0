// Instanced draws whose instance arrays cannot be had, on the real heaps: each is reported and
// refused, nothing is left behind, and with memory back the same calls draw.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/device/null_render_device.h"
#include "objects/tests/memory/exhausted_heaps.h"
#include "render/pipeline/instancing/instanced_mesh_request.h"
#include "render/pipeline/instancing/tests/instancing_test_support.h"

namespace {

class AcceptingServices : public InstancedMeshServices {
 public:
  bool AddOneFrameRenderable(Renderable&, Object*) override { return true; }
};

class InstancingMemoryTest : public InstancingTest {};

TEST_F(InstancingMemoryTest, DrawsAndRequestsWithoutMemoryForTheirArraysAreRefused) {
  InstancingLayout layout;
  BuildLayout(layout, {{"_ObjectToWorld", 500, kInstancedMatrix}}, {});
  Mesh* mesh = UploadedMesh();
  InstancedNodeGeometry geometry{mesh, mesh->GetGpuBuffers(), 0, nullptr};
  std::vector<RenderNode> nodes(1000);
  std::vector<InstancedObject> objects;
  for (int32_t i = 0; i < 1000; ++i) {
    nodes[static_cast<size_t>(i)].customData = &geometry;
    objects.push_back({i, 0});
  }
  const std::vector<Matrix44> matrices(1023);
  AcceptingServices services;
  SetInstancedMeshServices(&services);
  // The null device allocates nothing while the heaps are exhausted.
  RenderDevice* null = CreateNullDevice();
  ASSERT_NE(null, nullptr);
  const InstancedDrawInfo info{null, 1};

  int32_t errors = 0;
  InstancedMeshRenderable* refused = nullptr;
  {
    ExhaustedHeaps exhausted;
    layout.DrawRenderers(nodes.data(), objects.data(), 1000, info);
    refused = DrawMeshInstancedRequest(mesh, nullptr, 0, 0, matrices.data(), 1023, nullptr, nullptr);
    errors = exhausted.GetErrorCount();
  }
  EXPECT_GE(errors, 2);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(GetLiveInstancedMeshRenderableCount(), 0);
  EXPECT_EQ(mesh->users.next, &mesh->users) << "a refused request leaves no user behind";
  EXPECT_EQ(mesh->GetGpuBuffers()->referenceCount.load(), 1);

  // With memory the same calls go through.
  layout.DrawRenderers(nodes.data(), objects.data(), 1000, InstancedDrawInfo{device, 1});
  EXPECT_EQ(DrawnInstanceCounts(), (std::vector<int32_t>{500, 500}));
  InstancedMeshRenderable* taken = DrawMeshInstancedRequest(mesh, nullptr, 0, 0, matrices.data(), 1023, nullptr, nullptr);
  ASSERT_NE(taken, nullptr);
  DestroyInstancedMeshRenderable(taken);
  SetInstancedMeshServices(nullptr);
  DestroyInstancedMeshPool();
  delete null;
}

}  // namespace
