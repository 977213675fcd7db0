/*
 * Checks terrain colliders against a real height field: rays onto the ground, tree shapes grouped
 * into cell actors, and which candidate particles keep. The fixture holds a test version of the
 * terrain module that supplies the field, the scales and the trees, and a collider reads them
 * through the module interface while it builds its shapes. Tests therefore fill in prototypes and
 * trees first and call NewTerrain afterwards. Several colliders may share the one terrain data
 * object and its collider list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "physics/colliders/mesh_collision.h"
#include "physics/queries/particle_collision.h"
#include "physics/queries/scene_query_hit.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_module_interface.h"
#include "physics/system/physics_messages.h"
#include "physics/terrain/terrain_collision.h"
#include "physics/terrain/terrain_collision_module.h"
#include "physics/tests/system/physics_test_support.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_height_field.h"

namespace {

// Terrain data as the terrain module would describe it: one object (any will do) with a flat kit
// height field, a size, tree prototypes and instances.
class TestTerrain : public TerrainModuleInterface {
 public:
  // Answers for the one known data object; for another object, or before the field is made, the
  // result is null.
  void* GetHeightField(Object* terrainData) override { return terrainData == data ? field : nullptr; }
  Float3 GetTerrainSize(Object*) override { return size; }
  // The description borrows the storage of both vectors and the address of the list head, so it
  // goes stale once prototypes or trees is reassigned or grows. An unknown object returns false
  // and leaves out untouched.
  bool DescribeTerrain(Object* terrainData, TerrainCollisionSource& out) override {
    if (terrainData != data) return false;
    out = TerrainCollisionSource{heightScale, rowScale, columnScale,  prototypes.data(), prototypes.size(),
                                 trees.data(), trees.size(),          &colliders};
    return true;
  }
  Object* data = nullptr;
  PxHeightField* field = nullptr;
  Float3 size{100.0f, 50.0f, 200.0f};
  float heightScale = kTerrainHeightScaleDivisor;  // one height unit per sample unit
  // Spacing between samples: 11 rows have 10 gaps, so 10 x 10 = 100 matches size.x, and 10 x 20 =
  // 200 matches size.z. If the sample count, a scale or the size changes, the others must follow.
  float rowScale = 10.0f;
  float columnScale = 20.0f;
  std::vector<GlobalObjectId> prototypes;
  std::vector<TerrainTreeInstance> trees;
  // Head of the data's collider list. Its links start null, but once the last collider has left,
  // next points back at the head itself.
  TerrainColliderNode colliders{nullptr, nullptr, nullptr};
};

void RegisterTerrainTestClasses() {
  RegisterPhysicsTestClasses();
  RegisterTerrainCollisionClasses();
}

class TerrainCollisionTest : public PhysicsTest {
 protected:
  void SetUp() override {
    // Has to precede the base SetUp, which passes this pointer to StartObjectSystem; set later, it
    // would leave the terrain classes unregistered.
    registerClasses = &RegisterTerrainTestClasses;
    PhysicsTest::SetUp();
    StartTerrainCollisionModule(nullptr);
    SetTerrainModuleInterface(&terrain);
    // 11 x 11 samples at height 0: the ground spans rows 0..100 along x and columns 0..200 along z.
    std::vector<PxHeightFieldSample> samples(121, PxHeightFieldSample{0, 0, 0});
    PxHeightFieldDesc description;
    // 11 x 11 must match the 121 samples above, because the description carries a bare pointer
    // without a length.
    description.nbRows = description.nbColumns = 11;
    description.samples = samples.data();
    // Made as the terrain module makes it, through the physics module interface.
    Physics3DModuleInterface physics;
    terrain.field = static_cast<PxHeightField*>(physics.CreateHeightField(&description));
    ASSERT_NE(terrain.field, nullptr);
    terrain.data = NewNode();
  }
  void TearDown() override {
    // The shapes keep their own references until the objects go.
    if (terrain.field != nullptr) terrain.field->release();
    // The objects go while the terrain interface and module are still in place, since a collider
    // that loses its shape also unlinks itself from the terrain's list.
    PhysicsTest::TearDown();
    SetTerrainModuleInterface(nullptr);
    StopTerrainCollisionModule(nullptr);
  }
  // A terrain object at position with its collider on the test terrain data.
  TerrainCollision* NewTerrain(const Float3& position) {
    Entity* entity = NewNode();
    GetTransformOfEntity(entity)->SetWorldPosition(position);
    // The entity is moved before this call, so the shape is built at its final position. The check
    // below is an EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
    Component* added = GetTerrainColliderModuleInterface()->AddTerrainCollision(entity, terrain.data);
    EXPECT_NE(added, nullptr);
    return static_cast<TerrainCollision*>(added);
  }
  // A prototype far below the terrain with a sphere of radius 0.5 one unit up.
  GlobalObjectId SpherePrototype() {
    Entity* root = NewNode();
    GetTransformOfEntity(root)->SetWorldPosition(Float3{0.0f, -1000.0f, 0.0f});
    Entity* child = NewNode(root);
    GetTransformOfEntity(child)->SetLocalPosition(Float3{0.0f, 1.0f, 0.0f});
    // The tree test looks for this 7 in the filter data of a tree's shape, which shows that the
    // layer comes from the prototype's child and not from the terrain's entity.
    child->SetLayer(7);
    Add<SphereCollision>(child, kClassIdSphereCollision);
    return root->GetObjectId();
  }
  TestTerrain terrain;
};

TEST_F(TerrainCollisionTest, TheHeightFieldStartsAtTheTerrainAndHitsMapToTextureCoordinates) {
  // With size (100, 50, 200) the ground covers x 10..110 and z 20..220 at height 2.
  TerrainCollision* collider = NewTerrain(Float3{10.0f, 2.0f, 20.0f});
  ASSERT_NE(collider->GetShape(), nullptr);
  EXPECT_EQ(collider->GetShape()->getGeometryType(), PxGeometryType::eHEIGHTFIELD);
  ASSERT_NE(terrain.colliders.next, nullptr);
  EXPECT_EQ(terrain.colliders.next->collider, collider) << "linked into the data's collider list";
  EXPECT_FLOAT_EQ(collider->GetInverseTerrainSize().x, 0.01f);
  SceneQueryHit hit{};
  ASSERT_TRUE(system->CastRay(Float3{60.0f, 30.0f, 70.0f}, Float3{0.0f, -1.0f, 0.0f}, 100.0f, hit, 0xFFFFFFFFu, 0));
  EXPECT_EQ(hit.collider, collider);
  EXPECT_NEAR(hit.point.y, 2.0f, 1e-3f);
  float u = 0.0f;
  float v = 0.0f;
  // The ray lands 50 units from the origin on both axes, which gives u = 50 / 100 = 0.5 and v = 50
  // / 200 = 0.25.
  hit.GetTextureCoord(0, u, v);
  EXPECT_NEAR(u, (60.0f - 10.0f) / 100.0f, 1e-5f);
  EXPECT_NEAR(v, (70.0f - 20.0f) / 200.0f, 1e-5f);
  EXPECT_FALSE(system->CastRay(Float3{5.0f, 30.0f, 70.0f}, Float3{0.0f, -1.0f, 0.0f}, 100.0f, hit, 0xFFFFFFFFu, 0))
      << "the grid does not reach behind the terrain's origin";
  {
    ReportCapture reports;
    // A height field refuses to become a trigger: the call makes one report and the flag stays
    // false.
    collider->SetTriggerFlag(true);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_FALSE(collider->GetTriggerFlag());
  }
  // The drop request travels in the payload's value, with no type set. It removes the shape and
  // the list entry together, while the component itself lives on.
  const MessagePayload drop{nullptr, kTerrainChangedDropShape, 0};
  SendMessageToObject(collider, TerrainChangedMessage, drop);
  EXPECT_EQ(collider->GetShape(), nullptr);
  EXPECT_EQ(terrain.colliders.next, &terrain.colliders) << "unlinked with its shape";
}

TEST_F(TerrainCollisionTest, TreesOnTheFarEdgeOfARowLandOnTheNextRowsFirstCellAtTheirTruePositions) {
  terrain.prototypes = {SpherePrototype()};
  // 16 trees: a 2 x 2 grid. Fourteen near the origin, one on the far x edge of the first row, one
  // at the far corner.
  for (int i = 0; i < 14; ++i) terrain.trees.push_back({{0.1f, 0.0f, 0.1f}, 1.0f, 1.0f, 0});
  // After the position come the width scale 2, the height scale 3 and the prototype index 0.
  // Positions are fractions of the terrain's size.
  terrain.trees.push_back({{1.0f, 0.0f, 0.25f}, 2.0f, 3.0f, 0});
  terrain.trees.push_back({{1.0f, 0.5f, 1.0f}, 1.0f, 1.0f, 0});
  TerrainCollision* collider = NewTerrain(Float3{10.0f, 0.0f, 20.0f});
  const DynamicArray<PxRigidStatic*>& cells = collider->GetTreeCellActors();
  ASSERT_EQ(cells.size, 4u);
  // Cells are numbered along x first. An x of 1.0 is one column past the end of row 0 in a grid of
  // side 2, so the tree counts as cell 2, the start of row 1. The far corner stays inside the grid
  // as cell 3.
  EXPECT_EQ(TerrainCollision::TreeCellIndex({1.0f, 0.0f, 0.25f}, 2), 2u);
  EXPECT_EQ(TerrainCollision::TreeCellIndex({1.0f, 0.0f, 1.0f}, 2), 3u);
  ASSERT_NE(cells[0], nullptr);
  EXPECT_EQ(cells[0]->getNbShapes(), 14u) << "trees of one cell share its actor";
  // A cell without trees keeps a null entry, so code that walks the cells must check each one.
  EXPECT_EQ(cells[1], nullptr);
  ASSERT_NE(cells[2], nullptr);
  ASSERT_EQ(cells[2]->getNbShapes(), 1u);
  ASSERT_NE(cells[3], nullptr);
  // The actor stands at the terrain's position, so the shape poses below are relative to the
  // terrain and do not include its offset of 10.
  EXPECT_NEAR(cells[2]->getGlobalPose().p.x, 10.0f, 1e-5f);
  const PxShape* edge = cells[2]->getShape(0);
  // (1 x 100, 0, 0.25 x 200) plus the sphere's offset (0, 1, 0) scaled by (2, 3, 2).
  EXPECT_NEAR(edge->getLocalPose().p.x, 100.0f, 1e-4f);
  EXPECT_NEAR(edge->getLocalPose().p.y, 3.0f, 1e-4f);
  EXPECT_NEAR(edge->getLocalPose().p.z, 50.0f, 1e-4f);
  PxSphereGeometry sphere(0.0f);
  ASSERT_TRUE(edge->getSphereGeometry(sphere));
  // A sphere cannot be stretched unevenly, so the largest scale is used: 0.5 x 3 = 1.5.
  EXPECT_FLOAT_EQ(sphere.radius, 1.5f);
  EXPECT_EQ(edge->userData, collider) << "reports name the terrain collider";
  EXPECT_EQ(edge->getSimulationFilterData().word0 & 0xFFu, 7u);
  EXPECT_EQ(edge->getSimulationFilterData().word1, collider->GetHandle());
  EXPECT_NEAR(cells[3]->getShape(0)->getLocalPose().p.z, 200.0f, 1e-4f);
  // Without tree colliders a rebuild leaves only the height field.
  collider->SetCreateTreeColliders(false);
  collider->CreateShape(nullptr);
  EXPECT_NE(collider->GetShape(), nullptr);
  EXPECT_EQ(collider->GetTreeCellActors().size, 0u);
}

TEST_F(TerrainCollisionTest, AFewTreesShareOneCellAndMeshOnlyPrototypesGetWarningsAndNoActors) {
  terrain.prototypes = {SpherePrototype()};
  for (int i = 0; i < 3; ++i) terrain.trees.push_back({{0.2f * static_cast<float>(i + 1), 0.0f, 0.9f}, 1.0f, 1.0f, 0});
  TerrainCollision* few = NewTerrain(Float3{0.0f, 0.0f, 0.0f});
  // All three trees share the single cell, although their x fractions run from 0.2 to 0.6.
  ASSERT_EQ(few->GetTreeCellActors().size, 1u) << "sqrt(3 x density) truncates to 0: one cell";
  EXPECT_EQ(few->GetTreeCellActors()[0]->getNbShapes(), 3u);

  Entity* meshOnly = NewNode();
  Add<MeshCollision>(meshOnly, kClassIdMeshCollision);
  Add<MeshCollision>(NewNode(meshOnly), kClassIdMeshCollision);
  // The trees still name prototype 0, so for the next collider all three become mesh-only trees;
  // the first collider has already been built.
  terrain.prototypes = {meshOnly->GetObjectId()};
  // Capturing starts after the setup, so the reports counted below come from building the second
  // collider.
  ReportCapture reports;
  TerrainCollision* none = NewTerrain(Float3{0.0f, 0.0f, 0.0f});
  EXPECT_NE(none->GetShape(), nullptr);
  EXPECT_EQ(none->GetTreeCellActors().size, 0u);
  size_t warnings = 0;
  for (const CapturedReport& report : reports.Reports()) {
    if (report.flags == kReportWarning && report.text.find("MeshCollision") != std::string::npos) ++warnings;
  }
  // One warning for each mesh collider in the prototype, root and child, and not one for each of
  // the three trees.
  EXPECT_EQ(warnings, 2u);
}

TEST_F(TerrainCollisionTest, TerrainCandidatesOfParticlesAreKeptOverOthers) {
  // Both terrains lie under the origin, one at height 0 and one at -0.5, and the box is centred
  // above them at height 1. Particles falling from 3 to -3 reach the box first, so keeping the
  // first thing met would give the wrong answer.
  NewTerrain(Float3{-50.0f, 0.0f, -50.0f});
  NewTerrain(Float3{-50.0f, -0.5f, -50.0f});
  Entity* boxEntity = NewNode();
  GetTransformOfEntity(boxEntity)->SetWorldPosition(Float3{0.0f, 1.0f, 0.0f});
  Add<BoxCollision>(boxEntity, kClassIdBoxCollision);
  ParticleGroup group{};
  for (int lane = 0; lane < 4; ++lane) {
    group.index[lane] = lane;
    group.x[lane] = group.nextX[lane] = 0.0f;
    group.z[lane] = group.nextZ[lane] = 0.0f;
    group.y[lane] = 3.0f;
    group.nextY[lane] = -3.0f;
    group.radius[lane] = 0.1f;
  }
  DynamicArray<ParticleCollisionRecord> records;
  records.tag = kMemoryTagDefault;
  Physics3DAuxiliaryInterface auxiliary;
  // Room for one candidate: of two height fields and a box, a height field is kept.
  auxiliary.CollideParticles(ParticleBlock<ParticleGroup>{&group, 1}, 1, records, 0xFFFFFFFFu, true, 1, 0, false);
  ASSERT_EQ(records.size, 1u);
  // Records name their collider by object id, so it has to be resolved before its type can be
  // checked.
  Object* hitCollider = ResolveObjectIdLocked(records[0].colliderId, 0);
  ASSERT_NE(hitCollider, nullptr);
  EXPECT_TRUE(IsA(hitCollider, &TerrainCollision::typeInfo));
  records.FreeStorage();
}

}  // namespace
