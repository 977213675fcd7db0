// The splash quad as the engine builds it: the built-in quad mesh and a material of the built-in unlit
// textured shader showing the chosen image (given, configured, else the built-in default), placed
// in front of the viewer at its aspect; no image at all builds nothing.
#include <gtest/gtest.h>

#include "input/vr/vr_splash_screen.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/queries/entity_queries.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/tests/pipeline/immediate/texture_drawing_test_support.h"
#include "render/textures/materials/builtin_material_names.h"
#include "render/textures/materials/material.h"
#include "render/textures/splash/splash_logos.h"

namespace {

// Real splash quads are built by BuildVrSplashQuad over a stubbed set of splash services, then
// checked by walking from the splash's quad entity to its child and comparing mesh, material,
// image, position and scale. SetUp registers a mesh and a shader under the built-in names, and
// each test decides which images exist: the one passed to Show, the one in gConfigured, or a
// texture registered under the default name. The published services record is a fixture member, so
// it has to be withdrawn before the fixture ends.
double Now() { return 10.0; }
// Reset in SetUp, since a pointer left by one test would count as the configured image in the
// next.
Texture* gConfigured = nullptr;
Texture* Configured() { return gConfigured; }
bool Load() { return true; }
// Answers false, and in these tests the quad is then built by BuildVrSplashQuad, the next entry of
// the services record.
bool NoPlace(Texture*, Float3, Float2) { return false; }

class VrSplashQuadBuildTest : public TextureDrawingTest {
 protected:
  // The classes are defined before the base SetUp; the registry slot is read and the mesh and
  // shader are made only after it.
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineCoreClass(kClassIdMeshHolder, {&MeshHolder::typeInfo, &MeshHolder::Create,
                                                     static_cast<int32_t>(sizeof(MeshHolder)),
                                                     &MeshHolder::RegisterClassCallbacks, nullptr, nullptr}));
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    DefineCameraClass();
    TextureDrawingTest::SetUp();
    gConfigured = nullptr;
    services_ = {Now, Configured, Load, NoPlace, BuildVrSplashQuad, nullptr};
    SetVrSplashServices(&services_);
    registry_ = static_cast<BuiltinResourceRegistry*>(GetGlobalSlot(kBuiltinResourceRegistrySlot));
    mesh_ = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(mesh_, nullptr);
    objects_.push_back(mesh_);
    shader_ = MakeShader(TextureShaderData(), kUnlitTextureShaderName);
    // The registry maps names to object ids, so the builder finds exactly these two objects and
    // ExpectQuad can compare pointers.
    ASSERT_TRUE(registry_->Add(kBuiltinQuadMeshName, mesh_->GetObjectId()));
    ASSERT_TRUE(registry_->Add(kUnlitTextureShaderName, shader_->GetObjectId()));
  }
  void TearDown() override {
    // Withdrawn first, because the global pointer refers to a member of this fixture and would
    // otherwise dangle.
    SetVrSplashServices(nullptr);
    TextureDrawingTest::TearDown();
    UndefineCameraClass();
  }
  // The one child of the splash's quad entity (null when there is none).
  static Entity* QuadOf(const VrSplashScreen& splash) {
    TransformComponent* parent = GetTransformOfEntity(splash.GetQuadEntity());
    // Several children give null as well, so a quad built twice fails the caller's null check just
    // as a missing one does.
    if (parent == nullptr || parent->GetChildCount() != 1) return nullptr;
    return parent->GetChild(0)->GetOwner();
  }
  // The ASSERT lines leave only this helper, so a calling test carries on after a failure in here.
  void ExpectQuad(const VrSplashScreen& splash, const Texture* image, Float3 scale) {
    Entity* quad = QuadOf(splash);
    ASSERT_NE(quad, nullptr);
    auto* holder = static_cast<MeshHolder*>(FindComponentOfType(quad, &MeshHolder::typeInfo));
    auto* renderer = static_cast<MeshRenderComponent*>(FindComponentOfType(quad, &MeshRenderComponent::typeInfo));
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(holder->GetMeshInstance(), mesh_);
    ASSERT_EQ(renderer->GetMaterialCount(), 1);
    Material* material = splash.GetQuadMaterial();
    ASSERT_NE(material, nullptr);
    // The renderer refers to its material by object id, so ids are compared and not pointers.
    EXPECT_EQ(renderer->GetMaterialReference(0), material->GetObjectId());
    EXPECT_EQ(material->GetShader(), shader_);
    EXPECT_EQ(material->GetTexture(Id("_MainTex")), image);
    TransformComponent* transform = GetTransformOfEntity(quad);
    const Float3 position = transform->GetLocalPosition();
    const Float3 size = transform->GetLocalScale();
    const float distance = GetDefaultVrSplashParameters().distance;
    EXPECT_FLOAT_EQ(position.x, 0.0f);
    EXPECT_FLOAT_EQ(position.y, 0.0f);
    // The expected distance comes from the default parameters, so a splash passed in must be made
    // from them too.
    EXPECT_FLOAT_EQ(position.z, distance);
    EXPECT_FLOAT_EQ(size.x, scale.x);
    EXPECT_FLOAT_EQ(size.y, scale.y);
    EXPECT_FLOAT_EQ(size.z, scale.z);
  }
  VrSplashServices services_;
  BuiltinResourceRegistry* registry_ = nullptr;
  Mesh* mesh_ = nullptr;
  Shader* shader_ = nullptr;
};

TEST_F(VrSplashQuadBuildTest, TheQuadShowsTheGivenTheConfiguredOrTheBuiltInImage) {
  Texture2D* builtin = NewTexture(64, 32);
  ASSERT_TRUE(registry_->Add(kVrDefaultSplashTextureName, builtin->GetObjectId()));
  {
    VrSplashScreen splash(GetDefaultVrSplashParameters());
    splash.Show(nullptr, 1.0f);
    // The longer side takes the scale: 64 by 32 at scale 1 gives 1 wide and 32 / 64 = 0.5 high.
    ExpectQuad(splash, builtin, Float3{1.0f, 0.5f, 1.0f});
  }
  Texture2D* configured = NewTexture(16, 32);
  // The built-in image stays registered, so this case shows that the configured one goes before
  // it.
  gConfigured = configured;
  {
    VrSplashScreen splash(GetDefaultVrSplashParameters());
    splash.Show(nullptr, 1.0f);
    ExpectQuad(splash, configured, Float3{0.5f, 1.0f, 1.0f});
  }
  Texture2D* given = NewTexture(8, 8);
  int32_t materialId = 0;
  {
    VrSplashScreen splash(GetDefaultVrSplashParameters());
    splash.Show(given, 2.0f);
    ExpectQuad(splash, given, Float3{2.0f, 2.0f, 1.0f});
    // The id is kept because the material's pointer can't be used once the splash has destroyed
    // it.
    materialId = splash.GetQuadMaterial()->GetObjectId();
  }
  // The quad's material goes with the splash.
  EXPECT_EQ(FindRegisteredObjectById(materialId), nullptr);
  EXPECT_EQ(ErrorReports(), 0u);
}

TEST_F(VrSplashQuadBuildTest, WithoutAnyImageNoQuadIsBuilt) {
  VrSplashScreen splash(GetDefaultVrSplashParameters());
  splash.Show(nullptr, 1.0f);
  EXPECT_EQ(QuadOf(splash), nullptr);
  EXPECT_EQ(splash.GetQuadMaterial(), nullptr);
  ASSERT_NE(splash.GetQuadEntity(), nullptr);
  // QuadOf is null for several children too, so the count of zero is checked on its own.
  EXPECT_EQ(GetTransformOfEntity(splash.GetQuadEntity())->GetChildCount(), 0u);
}

}  // namespace
