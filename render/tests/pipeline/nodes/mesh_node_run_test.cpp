// Nodes extracted by mesh renderers, given the run callbacks mesh renderers store, drawn through the
// batcher: two small meshes become one dynamic batch, a static batch one draw.
#include <gtest/gtest.h>

#include <vector>

#include "objects/entities/entity_creation.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/pipeline/nodes/render_node_batcher.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/render_node_run.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"

namespace {

class MeshNodeRunTest : public RendererTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineMeshHolderClass());
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    RendererTest::SetUp();
    queue.Construct(kMemoryTagDefault);
    writer.Construct(&queue.arena);
    pass = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal);
    ShaderVariant* variant = MakeVariant(ShaderKeywordSet{});
    variant->inputChannelMask = 1;  // positions
    auto* program = new ShaderProgram(1, kShaderStageVertex);
    program->AddVariant(variant);
    pass->SetProgram(kShaderStageVertex, program);
    program->Release();
  }
  void TearDown() override {
    pass->Release();
    queue.Clear();
    queue.Destroy();
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    for (Mesh* mesh : meshes) DestroyObjectNow(mesh);
    RendererTest::TearDown();
    UndefineMeshRenderComponentClass();
    UndefineMeshHolderClass();
    UndefineMeshClass();
  }
  Mesh* NewMesh(uint32_t vertexCount, uint32_t subMeshes = 1) {
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
    EXPECT_NE(mesh, nullptr);
    meshes.push_back(mesh);
    EXPECT_TRUE(mesh->ResizeVertices(vertexCount, 1));
    EXPECT_TRUE(mesh->SetSubMeshCount(subMeshes, false));
    const uint32_t perSubMesh = vertexCount / subMeshes;
    for (uint32_t s = 0; s < subMeshes; ++s) {
      std::vector<uint16_t> indices(perSubMesh);
      for (uint32_t i = 0; i < perSubMesh; ++i) indices[i] = static_cast<uint16_t>(s * perSubMesh + i);
      EXPECT_TRUE(mesh->SetIndices16(indices.data(), perSubMesh, s, kTopologyTriangles, true));
    }
    return mesh;
  }
  // A renderer of the mesh on an entity of its own, extracted into the queue; its node gets the run
  // callbacks and the batchable flag mesh renderers give their nodes.
  int32_t ExtractNode(Mesh* mesh) {
    Entity* entity = CreateEntityWithComponents(CoreString("mesh entity"), "TransformComponent", "MeshHolder", nullptr);
    EXPECT_NE(entity, nullptr);
    entities.push_back(entity);
    auto* holder = static_cast<MeshHolder*>(FindComponentOfType(entity, &MeshHolder::typeInfo));
    holder->SetMeshObject(mesh);
    CoreString error;
    auto* renderer = static_cast<MeshRenderComponent*>(AddComponentByName(entity, "MeshRenderComponent", &error));
    EXPECT_NE(renderer, nullptr);
    const int32_t index = renderer->ExtractRenderNode(queue, writer);
    EXPECT_GE(index, 0);
    if (index < 0) return index;
    RenderNode& node = queue[static_cast<size_t>(index)];
    node.draw = &DrawMeshRenderNode;
    node.batchDraw = &DrawRenderNodeRun;
    node.batchingFlags = kNodeBatchable;
    return index;
  }

  std::vector<Entity*> entities;
  std::vector<Mesh*> meshes;
  RenderNodeQueue queue{};
  LinearBlockWriter writer{};
  ShaderPass* pass = nullptr;
};

TEST_F(MeshNodeRunTest, ExtractedMeshNodesJoinThroughTheBatcher) {
  const int32_t a = ExtractNode(NewMesh(30));
  const int32_t b = ExtractNode(NewMesh(60));
  Mesh* combined = NewMesh(9, 3);
  std::vector<int32_t> statics;
  for (uint16_t s = 0; s < 2; ++s) {
    statics.push_back(ExtractNode(combined));
    queue[static_cast<size_t>(statics.back())].block.staticBatch = {s, 1};
  }
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  device.calls.clear();
  RenderNodeBatcher batcher(nullptr, &queue, true, false);
  ASSERT_NE(batcher.ApplyPass(&state, nullptr, nullptr, pass, 0, 0, false), nullptr);
  batcher.AddNode(a, 0);
  batcher.AddNode(b, 0);
  batcher.AddNode(statics[0], 0);
  batcher.AddNode(statics[1], 1);
  batcher.Flush();
  // One run: the two small meshes in one dynamic batch (one geometry job), the two statically
  // batched submeshes (one batch key, the combined mesh's) in one draw whose touching ranges join.
  const std::vector<RecordedCall> jobs = device.Only(kRenderDeviceOperationScheduleDynamicGeometryJob);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].numbers[0], 1.0);
  std::vector<int32_t> indexCounts;
  for (const RecordedCall& call : device.Only(kRenderDeviceOperationDrawBuffers)) {
    for (const DrawRange& range : call.ranges) indexCounts.push_back(range.indexCount);
  }
  EXPECT_EQ(indexCounts, (std::vector<int32_t>{90, 6}));
}

}  // namespace
