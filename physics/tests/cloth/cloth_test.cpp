/*
 * Runs cloth components on a small grid mesh against a real PhysX cloth scene and checks what
 * reaches the kit and what comes back. The fixture brings up the mesh and renderer classes, the
 * physics system and the cloth module, and takes them down again. A test builds a cloth with
 * NewGrid and NewCloth, changes it through the component, then looks at the kit object or advances
 * time. Fading moves through StepFrame on the component, while simulation, write-back and release
 * of an empty scene go through StepClothScene, which serves the shared scene.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/device/device_types.h"
#include "objects/interfaces/cloth_module_interface.h"
#include "objects/interfaces/global_slots.h"
#include "physics/cloth/cloth_component.h"
#include "physics/cloth/cloth_module.h"
#include "physics/tests/system/physics_test_support.h"
#include "platform/physics_sdk/px_cloth.h"
#include "platform/physics_sdk/px_scene.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/skinned_renderer.h"

namespace {

void RegisterClothTestClasses() {
  RegisterPhysicsTestClasses();
  RegisterClothClasses();
}

// The log hook is a plain function pointer and can carry no state of its own, so the lines live in
// a function static. They outlast a test, which is why a user clears them first.
std::vector<std::string>& LoggedLines() {
  static std::vector<std::string> lines;
  return lines;
}
bool RecordLine(int, const char* format, va_list arguments) {
  // vsnprintf cuts a longer line to 511 characters and still terminates it, so a word past that
  // point would not be found.
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  LoggedLines().push_back(text);
  return false;
}

class ClothTest : public PhysicsTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineSkinnedRendererClass());
    // The class list is replaced before the base SetUp runs, and the cloth module is started only
    // after that SetUp has finished.
    registerClasses = &RegisterClothTestClasses;
    PhysicsTest::SetUp();
    SetGlobalModeFlag(true);
    StartClothModule(nullptr);
    ASSERT_NE(GetClothModuleInterface(), nullptr);
  }
  void TearDown() override {
    // The physics world goes first, while the cloth module and the mesh and renderer classes are
    // still there for its objects. The classes are undefined last, in the reverse of the order
    // they were defined.
    PhysicsTest::TearDown();
    StopClothModule(nullptr);
    UndefineSkinnedRendererClass();
    UndefineMeshClass();
  }
  // A 3 x 3 grid of spacing 1 in the xz plane, eight triangles.
  Mesh* NewGrid() {
    std::vector<Float3> points;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) points.push_back(Float3{static_cast<float>(c), 0.0f, static_cast<float>(r)});
    }
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
    EXPECT_TRUE(mesh->SetVertices(points.data(), 9));
    std::vector<uint16_t> indices;
    for (uint16_t r = 0; r < 2; ++r) {
      for (uint16_t c = 0; c < 2; ++c) {
        // Here a is the lower corner of a cell, a + 1 its neighbour in x and a + 3 its neighbour
        // in z. For r = 1, c = 1 it is 4, giving triangles 4, 7, 5 and 5, 7, 8. Four cells make 24
        // indices.
        const uint16_t a = static_cast<uint16_t>(r * 3 + c);
        for (uint16_t index : {a, static_cast<uint16_t>(a + 3), static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 1),
                               static_cast<uint16_t>(a + 3), static_cast<uint16_t>(a + 4)}) {
          indices.push_back(index);
        }
      }
    }
    EXPECT_TRUE(mesh->SetSubMeshCount(1, false));
    EXPECT_TRUE(mesh->SetIndices16(indices.data(), static_cast<uint32_t>(indices.size()), 0, kTopologyTriangles, true));
    return mesh;
  }
  ClothComponent* NewCloth(Mesh* mesh) {
    Entity* entity = NewNode();
    CoreString error;
    auto* renderer = static_cast<SkinnedRenderer*>(AddComponentByName(entity, "SkinnedRenderer", &error));
    EXPECT_NE(renderer, nullptr);
    // The renderer gets its mesh before the cloth component is added, so the cloth finds vertices
    // at once. The tests rely on this when they expect a kit cloth straight after this helper.
    renderer->SetMeshObject(mesh);
    auto* cloth = Add<ClothComponent>(entity, kClassIdClothComponent);
    EXPECT_NE(cloth, nullptr);
    return cloth;
  }
  // With both limits at the largest float no particle is pinned or held near its skin position, so
  // a test only has to lower the entries it cares about.
  static std::vector<ClothCoefficient> Free(size_t count) {
    return std::vector<ClothCoefficient>(count, ClothCoefficient{kLargestFloat, kLargestFloat});
  }
};

TEST_F(ClothTest, MaxDistanceZeroPinsAParticleAndAnAllPinnedClothIsNotMade) {
  ClothComponent* cloth = NewCloth(NewGrid());

  ASSERT_NE(cloth->GetKitCloth(), nullptr);
  EXPECT_EQ(cloth->GetParticleCount(), 9u);
  std::vector<ClothCoefficient> coefficients = Free(9);
  coefficients[0].maxDistance = 0.0f;
  ASSERT_TRUE(cloth->SetCoefficients(coefficients.data(), coefficients.size()));
  ASSERT_NE(cloth->GetKitCloth(), nullptr);
  const PxClothParticle* particles = cloth->GetKitCloth()->lockParticleData()->particles;
  // An inverse weight of 0 is infinite mass to the solver, so the particle cannot be moved, while
  // its unpinned neighbour keeps a weight of 1.
  EXPECT_EQ(particles[0].invWeight, 0.0f);
  EXPECT_EQ(particles[1].invWeight, 1.0f);
  EXPECT_EQ(cloth->GetKitCloth()->getTetherConfig().stiffness, 1.0f) << "tethers need a pinned particle";

  ReportCapture quiet;
  LoggedLines().clear();
  SetLogFilterHook(&RecordLine);
  for (ClothCoefficient& coefficient : coefficients) coefficient.maxDistance = 0.0f;
  // The call still returns true: the coefficients themselves are accepted, and only the kit cloth
  // is not made from them.
  EXPECT_TRUE(cloth->SetCoefficients(coefficients.data(), coefficients.size()));
  SetLogFilterHook(nullptr);
  EXPECT_EQ(cloth->GetKitCloth(), nullptr);
  size_t pinnedLines = 0;
  for (const std::string& line : LoggedLines()) pinnedLines += line.find("pinned") != std::string::npos ? 1 : 0;
  EXPECT_EQ(pinnedLines, 1u);
}

TEST_F(ClothTest, ASpherePairNamingOneSphereTwiceIsOneSphereAndNoCapsule) {
  ClothComponent* cloth = NewCloth(NewGrid());
  ASSERT_NE(cloth->GetKitCloth(), nullptr);
  Entity* first = NewNode();
  GetTransformOfEntity(first)->SetWorldPosition(Float3{1.0f, -1.0f, 1.0f});
  auto* a = Add<SphereCollision>(first, kClassIdSphereCollision);
  auto* b = Add<SphereCollision>(NewNode(), kClassIdSphereCollision);
  const ClothSpherePair same{a->GetObjectId(), a->GetObjectId()};
  cloth->SetSphereColliders(&same, 1);
  EXPECT_EQ(cloth->GetUniqueSpheres().size, 1u);
  EXPECT_EQ(cloth->GetKitCloth()->getNbCollisionSpheres(), 1u);
  EXPECT_EQ(cloth->GetKitCloth()->getNbCollisionCapsules(), 0u);
  EXPECT_FLOAT_EQ(cloth->GetKitCloth()->getCollisionSpheres()[0].pos.y, -1.0f) << "in the renderer's frame";
  // Sphere a is named three times and b once, which must come to two spheres. Only the second pair
  // joins two different ones, so there is a single capsule.
  const ClothSpherePair pairs[2] = {{a->GetObjectId(), a->GetObjectId()}, {a->GetObjectId(), b->GetObjectId()}};
  cloth->SetSphereColliders(pairs, 2);
  EXPECT_EQ(cloth->GetUniqueSpheres().size, 2u);
  EXPECT_EQ(cloth->GetKitCloth()->getNbCollisionCapsules(), 1u);
}

TEST_F(ClothTest, FadingOutOverTwoSecondsTakesTwoSecondsOfFrameTime) {
  ClothComponent* cloth = NewCloth(NewGrid());
  ASSERT_EQ(cloth->GetFade(), 1.0f) << "an enabled cloth starts simulated";
  cloth->SetEnabledFading(false, 2.0f);
  const float expected[4] = {0.75f, 0.5f, 0.25f, 0.0f};
  for (float value : expected) {
    // Each step moves the fade by 0.5 s / 2 s = 0.25, so it goes from 1 to 0 in four steps. The
    // fifth step below must leave it at 0 rather than reach -0.25.
    cloth->StepFrame(0.5f, 2.0f);
    EXPECT_FLOAT_EQ(cloth->GetFade(), value);
  }
  cloth->StepFrame(0.5f, 2.0f);
  EXPECT_EQ(cloth->GetFade(), 0.0f) << "never past the target";
}

TEST_F(ClothTest, TheLastClothLeavingReleasesTheSceneAndGravityReachesItAtOnce) {
  ClothComponent* cloth = NewCloth(NewGrid());
  PxScene* scene = GetClothSceneIfMade();
  ASSERT_NE(scene, nullptr);
  system->SetGravity(Float3{1.0f, -2.0f, 0.0f});
  EXPECT_EQ(scene->getGravity().x, 1.0f);
  EXPECT_EQ(scene->getGravity().y, -2.0f);
  DestroyComponentNow(cloth);
  EXPECT_EQ(GetClothSceneIfMade(), scene) << "kept until the next step";
  StepClothScene(0.02f);
  EXPECT_EQ(GetClothSceneIfMade(), nullptr);
  // No cloth scene exists at this moment, so the change cannot be forwarded to one. The next scene
  // has to read the system's gravity when it is made.
  system->SetGravity(Float3{0.0f, -3.0f, 0.0f});
  ClothComponent* next = NewCloth(NewGrid());
  ASSERT_NE(next->GetKitCloth(), nullptr);
  ASSERT_NE(GetClothSceneIfMade(), nullptr);
  EXPECT_EQ(GetClothSceneIfMade()->getGravity().y, -3.0f) << "a fresh scene with the current gravity";
}

TEST_F(ClothTest, SkinnedVerticesDriveTheClothAndTheStepWritesThemBack) {
  ClothComponent* cloth = NewCloth(NewGrid());
  std::vector<ClothCoefficient> coefficients = Free(9);
  for (int c = 0; c < 3; ++c) coefficients[static_cast<size_t>(c)].maxDistance = 0.0f;  // the first row hangs on
  ASSERT_TRUE(cloth->SetCoefficients(coefficients.data(), coefficients.size()));
  ASSERT_NE(cloth->GetKitCloth(), nullptr);
  std::vector<Float3> vertices;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) vertices.push_back(Float3{static_cast<float>(c), 0.0f, static_cast<float>(r)});
  }
  // The later steps write their results into this same array with no further call, so the vector
  // must stay alive and must not reallocate until the stepping is done.
  GetClothModuleInterface()->UpdateFromSkin(cloth, vertices.data(), nullptr, 0, sizeof(Float3), false);
  EXPECT_EQ(cloth->GetKitCloth()->getNbMotionConstraints(), 9u) << "the pinned row needs them";
  // Twenty steps of 0.02 s give the free rows 0.4 s to fall, well beyond the 0.05 asked for below.
  for (int frame = 0; frame < 20; ++frame) StepClothScene(0.02f);
  EXPECT_EQ(vertices[0].y, 0.0f) << "pinned to the skin";
  EXPECT_LT(vertices[8].y, -0.05f) << "the free rows fall";
  EXPECT_EQ(cloth->GetParticlePositions()[8].y, vertices[8].y);
  Float3 centre;
  Float3 extents;
  cloth->GetBounds(centre, extents);
  EXPECT_GT(extents.y, 0.0f);
  const AABB drawn = static_cast<SkinnedRenderer*>(FindComponentOfType(cloth->GetOwner(), &SkinnedRenderer::typeInfo))
                         ->localBounds;
  // The bottom of the bounds is centre minus extent. It is compared with the lowest written
  // vertex, so bounds left at the flat grid's size would fail.
  float lowest = 0.0f;
  for (const Float3& vertex : vertices) lowest = std::min(lowest, vertex.y);
  EXPECT_NEAR(drawn.center.y - drawn.extent.y, lowest, 1e-5f) << "the renderer's bounds follow the cloth";
  // A frame too short to step still writes back.
  vertices[8].y = 5.0f;
  StepClothScene(0.0f);
  EXPECT_LT(vertices[8].y, 0.0f);
}

}  // namespace
