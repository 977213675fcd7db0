// The renderer tests' fixture: the particle classes with the renderer, mesh and camera classes, and
// loose renderers and meshes destroyed at the end.
#pragma once

#include <vector>

#include "objects/core/object_table.h"
#include "particles/rendering/particle_effect_renderer.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"

class ParticleRendererTest : public ParticleTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineRendererClass());
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineCameraClass());
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    ParticleTest::SetUp();
    ASSERT_NE(FindTypeById(kClassIdParticleEffectRenderer), nullptr);
  }
  void TearDown() override {
    for (Object* object : loose) DestroyObjectNow(object);
    ParticleTest::TearDown();
    UndefineMeshRenderComponentClass();
    UndefineCameraClass();
    UndefineMeshClass();
    UndefineRendererClass();
  }
  ParticleEffectRenderer* NewRenderer() {
    auto* renderer = static_cast<ParticleEffectRenderer*>(
        CreateObjectOfType(&ParticleEffectRenderer::typeInfo, 0, kMemoryTagDefault, 0));
    loose.push_back(renderer);
    return renderer;
  }
  // A mesh of four vertices with the given submeshes (a strip when one index list is given).
  Mesh* NewMesh(uint32_t submeshes, const std::vector<uint16_t>& strip = {}) {
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
    const Float3 points[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 2}};
    EXPECT_TRUE(mesh->SetVertices(points, 4));
    EXPECT_TRUE(mesh->SetSubMeshCount(submeshes, false));
    if (!strip.empty()) {
      EXPECT_TRUE(mesh->SetIndices16(strip.data(), static_cast<uint32_t>(strip.size()), 0, kTopologyTriangleStrip, true));
    }
    loose.insert(loose.begin(), mesh);  // meshes go after the renderers that use them
    return mesh;
  }
  static GlobalObjectId IdOf(Object* object) { return static_cast<GlobalObjectId>(object->GetObjectId()); }

  std::vector<Object*> loose;
};

// A queue of one node with its block writer, for FillRenderNode.
struct OneNodeQueue {
  RenderNodeQueue queue;
  LinearBlockWriter writer;
  OneNodeQueue() {
    queue.Construct(kMemoryTagDefault);
    EXPECT_TRUE(queue.Resize(1));
    AbandonRenderNode(queue[0]);
    writer.Construct(&queue.arena);
  }
  ~OneNodeQueue() { queue.Destroy(); }
  OneNodeQueue(const OneNodeQueue&) = delete;
  OneNodeQueue& operator=(const OneNodeQueue&) = delete;
  int32_t Fill(ParticleEffectRenderer* renderer) {
    return renderer->FillRenderNode(queue.Nodes(), RenderNodeFillArguments{renderer, 1.0f, 0, &writer});
  }
};
