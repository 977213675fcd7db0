// The material colour a renderer's mesh shape tints by where its mesh has no vertex colours: the
// primary colour property, else the secondary, else white; clamped and quantised per channel.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/math/unit_float.h"
#include "particles/modules/mesh_emission_sampling.h"
#include "particles/modules/spawn_shape_module.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"

namespace {

// Checks the colour lookup twice: SubMeshMaterialColor is called directly over a table of renderer
// and submesh pairs, then through SpawnShapeModule::ResolveMesh, which stores a colour with each
// triangle it tabulates. Both tests build materials from shader value sheets and attach them by
// object id, the material slot matching the submesh index. The fixture defines the renderer and
// mesh classes before the base set-up and undefines them after the base tear-down, so the base
// class works with them registered throughout.
class MeshMaterialColorTest : public RendererTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineRendererClass());
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    RendererTest::SetUp();
  }
  void TearDown() override {
    RendererTest::TearDown();
    UndefineMeshRenderComponentClass();
    UndefineMeshClass();
  }
};

TEST_F(MeshMaterialColorTest, PrimaryThenSecondaryPropertyElseWhite) {
  const int32_t primary = Id(kPrimaryColorProperty);
  const int32_t secondary = Id(kSecondaryColorProperty);
  Material* both = NewMaterial(MakeShader(MakeData([&](ShaderValueSheet& sheet) {
    // One value at the upper limit, one inside the range, one below and one above: the bytes
    // become 255, the quantised half, 0 and 255.
    sheet.SetVector(primary, ShaderVector{1.0f, 0.5f, -2.0f, 3.0f});
    // All zeros, so a lookup that preferred the secondary would return 0, 0, 0, 0 and fail the
    // first case.
    sheet.SetVector(secondary, ShaderVector{0.0f, 0.0f, 0.0f, 0.0f});
  })));
  Material* second = NewMaterial(MakeShader(MakeData([&](ShaderValueSheet& sheet) {
    sheet.SetVector(secondary, ShaderVector{0.25f, 0.0f, 1.0f, 1.0f});
  })));
  // The sheet holds an unrelated float, so the fallback to white is reached by a failed property
  // lookup and not by an empty sheet.
  Material* neither = NewMaterial(MakeShader(MakeData([&](ShaderValueSheet& sheet) { sheet.SetFloat(Id("_Gloss"), 1); })));
  ASSERT_TRUE(both != nullptr && second != nullptr && neither != nullptr);
  TestRenderer* renderer = NewRenderer();
  renderer->SetMaterialCount(3);
  renderer->SetMaterialAt(both->GetObjectId(), 0);
  renderer->SetMaterialAt(second->GetObjectId(), 1);
  renderer->SetMaterialAt(neither->GetObjectId(), 2);
  struct Case {
    Renderer* renderer;
    int32_t submesh;
    uint8_t expected[4];
  };
  // The expected bytes come from the quantiser itself, so the rounding of 0.5 and 0.25 is not
  // pinned here.
  const uint8_t half = QuantizeUnitFloat(0.5f), quarter = QuantizeUnitFloat(0.25f);
  const Case cases[] = {
      {renderer, 0, {255, half, 0, 255}},   // clamped into [0, 1]
      {renderer, 1, {quarter, 0, 255, 255}},
      {renderer, 2, {255, 255, 255, 255}},  // neither property
      {renderer, 3, {255, 255, 255, 255}},  // past the materials
      {renderer, -1, {255, 255, 255, 255}},
      {nullptr, 0, {255, 255, 255, 255}},   // no renderer (a plain mesh shape)
  };
  for (const Case& c : cases) {
    // None of these starting bytes is an expected value, so a path that returns without writing
    // the colour fails.
    uint8_t color[4] = {1, 2, 3, 4};
    SubMeshMaterialColor(c.renderer, c.submesh, color);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(color[k], c.expected[k]) << c.submesh << " byte " << k;
  }
}

// A mesh-renderer shape on a mesh without vertex colours: each submesh's triangles take the
// colour of the renderer's material for that submesh; without the tint switch they stay white.
TEST_F(MeshMaterialColorTest, RendererShapeTablesTakeTheSubmeshMaterials) {
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(mesh, nullptr);
  // Point 3 stretches the second triangle to legs of 3 and 1, which gives the two submeshes
  // clearly different areas and a fixed sort order.
  const Float3 points[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 0, 0}};
  ASSERT_TRUE(mesh->SetVertices(points, 4));
  ASSERT_TRUE(mesh->SetSubMeshCount(2, false));
  const uint16_t small[] = {0, 1, 2}, large[] = {0, 3, 2};  // areas 0.5 and 1.5
  ASSERT_TRUE(mesh->SetIndices16(small, 3, 0, kTopologyTriangles, false));
  ASSERT_TRUE(mesh->SetIndices16(large, 3, 1, kTopologyTriangles, false));
  const int32_t primary = Id(kPrimaryColorProperty);
  Material* red = NewMaterial(MakeShader(MakeData([&](ShaderValueSheet& sheet) {
    sheet.SetVector(primary, ShaderVector{1.0f, 0.0f, 0.0f, 1.0f});
  })));
  Material* green = NewMaterial(MakeShader(MakeData([&](ShaderValueSheet& sheet) {
    sheet.SetVector(primary, ShaderVector{0.0f, 1.0f, 0.0f, 1.0f});
  })));
  Entity* entity = CreateEntityWithComponents(CoreString("drawn"), "TransformComponent", "MeshRenderComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  auto* drawn = static_cast<MeshRenderComponent*>(FindComponentOfType(entity, &MeshRenderComponent::typeInfo));
  drawn->SetMeshReference(static_cast<GlobalObjectId>(mesh->GetObjectId()));
  drawn->SetMaterialCount(2);
  drawn->SetMaterialAt(red->GetObjectId(), 0);
  drawn->SetMaterialAt(green->GetObjectId(), 1);
  for (bool tint : {true, false}) {
    SCOPED_TRACE(tint);
    // A new module for each pass, so the second cannot pass on a table resolved in the first.
    SpawnShapeModule shape;
    shape.shapeType = kShapeMeshComponent;
    shape.meshComponent = static_cast<GlobalObjectId>(drawn->GetObjectId());
    shape.tintFromMeshColors = tint;
    // The shape type, the component id and the tint switch have to be set first, as this call
    // reads them to find the mesh and colour the triangles.
    shape.ResolveMesh();
    ASSERT_EQ(shape.resolvedMesh, mesh);
    ASSERT_EQ(shape.triangles.size, 2u);
    // Largest first: the second submesh's triangle.
    const uint8_t first[4] = {0, 255, 0, 255}, second[4] = {255, 0, 0, 255}, white[4] = {255, 255, 255, 255};
    // Sorting by area reverses the submesh order here: green from material slot 1 comes first, so
    // a colour taken by table position instead of by submesh would be red.
    EXPECT_EQ(std::memcmp(shape.triangles[0].color, tint ? first : white, 4), 0);
    EXPECT_EQ(std::memcmp(shape.triangles[1].color, tint ? second : white, 4), 0);
  }
  // The renderer goes before the mesh it refers to.
  DestroyEntityHierarchy(entity);
  DestroyObjectNow(mesh);
}

}  // namespace
