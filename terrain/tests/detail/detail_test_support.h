// What the ground-cover store tests share: an owner over a plane heightmap that records what it is
// told (and which blocks were marked changed while it was told), and a fixture with the object
// system, meshes, textures and entity classes, a recording device and a store over that owner.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"
#include "serialization/shader/shader.h"
#include "terrain/detail/terrain_detail_store.h"
#include "terrain/tests/data/terrain_test_support.h"

// Heights rise along u and v: h = 2u + 3v; the normal is straight up.
class PlaneDetailOwner final : public TerrainDetailOwner {
 public:
  void NotifyChanged(uint32_t flags) override {
    notified.push_back(flags);
    changedBlocks.clear();
    if (store == nullptr) return;
    for (int32_t by = 0; by < store->blocksPerSide; ++by) {
      for (int32_t bx = 0; bx < store->blocksPerSide; ++bx) {
        if (store->IsBlockChanged(bx, by)) changedBlocks.push_back(bx + by * store->blocksPerSide);
      }
    }
  }
  float GetInterpolatedHeight(float u, float v) const override { return 2.0f * u + 3.0f * v; }
  Float3 GetInterpolatedNormal(float, float) const override { return {0.0f, 1.0f, 0.0f}; }
  int32_t GetReportObjectId() const override { return 4242; }

  const TerrainDetailStore* store = nullptr;
  std::vector<uint32_t> notified;
  std::vector<int32_t> changedBlocks;  // at the last notification
};

class DetailStoreTest : public TerrainTest {
 protected:
  void SetUp() override {
    DefineTextureClasses();
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineMeshHolderClass());
    ASSERT_TRUE(DefineRendererClass());
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    TerrainTest::SetUp();
    SetCurrentRenderDevice(&device);
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    caps->maxTextureSize = 4096;
    caps->nonPowerOfTwoSupport = 2;
    caps->swapsColorBytes = 0;
    store = new TerrainDetailStore(&owner, nullptr);
    owner.store = store;
  }
  void TearDown() override {
    delete store;
    for (Object* object : objects) DestroyObjectNow(object);
    SetCurrentRenderDevice(nullptr);
    TerrainTest::TearDown();
    UndefineMeshRenderComponentClass();
    UndefineRendererClass();
    UndefineMeshHolderClass();
    UndefineMeshClass();
    UndefineMaterialClass();
    UndefineTextureClasses();
  }

  // A texture kind (or an entity kind when source is an entity) of the shape.
  static DetailKind Kind(GlobalObjectId source, int32_t shape, bool fromObject = false) {
    DetailKind kind;
    if (fromObject) {
      kind.sourceObject = source;
      kind.fromObject = 1;
    } else {
      kind.sourceTexture = source;
    }
    kind.shape = shape;
    return kind;
  }
  Texture2D* NewTexture(int32_t side) {
    Texture2D* texture = NewTexture2DObject(kSetupCreatedAtRunTime, kMemoryTagDefault);
    EXPECT_NE(texture, nullptr);
    EXPECT_TRUE(texture->InitTexture(side, side, 4, 0, 1, -1, nullptr));
    objects.push_back(texture);
    return texture;
  }
  // An entity whose renderer has materialCount materials and whose mesh is a triangle with the
  // channels of mask (positions and texture set 0 always).
  Entity* NewMeshEntity(int32_t materialCount, uint32_t mask) {
    Entity* entity = NewNode();
    auto* holder = Add<MeshHolder>(entity, kClassIdMeshHolder);
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    objects.push_back(mesh);
    const Float3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Float2 uvs[3] = {{0, 0}, {1, 0}, {0, 1}};
    const Float3 normals[3] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    const Rgba8Color colours[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    EXPECT_TRUE(mesh->ResizeVertices(3, mask | 0x9u));
    mesh->SetVertices(positions, 3);
    mesh->SetUV(0, &uvs[0].x, 2, 3);
    if ((mask & 0x2u) != 0) mesh->SetNormals(normals, 3);
    if ((mask & 0x4u) != 0) mesh->SetColors32(colours, 3);
    const uint16_t indices[3] = {0, 1, 2};
    mesh->SetIndices(indices, 3, 0, 0, kSetIndices16Bit);
    holder->SetMeshObject(mesh);
    auto* renderer = Add<MeshRenderComponent>(entity, kClassIdMeshRenderComponent);
    renderer->SetMaterialCount(materialCount);
    for (int32_t i = 0; i < materialCount; ++i) {
      auto* material =
          static_cast<Material*>(CreateObjectOfType(&Material::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
      material->ResetToDefaults();
      objects.push_back(material);
      renderer->SetMaterialAt(material->GetObjectId(), i);
    }
    return entity;
  }
  // Every cell of the terrain rectangle set to value for kind.
  void Paint(int32_t x, int32_t y, int32_t width, int32_t height, int32_t kind, int32_t value) {
    std::vector<int32_t> values(static_cast<size_t>(width) * static_cast<size_t>(height), value);
    store->SetCover(x, y, width, height, kind, values.data(), values.size());
  }

  RecordingRenderDevice device;
  PlaneDetailOwner owner;
  TerrainDetailStore* store = nullptr;
  std::vector<Object*> objects;
};
