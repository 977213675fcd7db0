// The landed terrain collider over a terrain asset's heightmap, through a terrain module interface
// that answers from the asset: a height write reaches the physics world, and the asset's
// about-to-go notification makes the collider drop its shape.
#include <gtest/gtest.h>

#include "objects/interfaces/terrain_module_interface.h"
#include "physics/queries/scene_query_hit.h"
#include "physics/system/physics3d_system.h"
#include "physics/terrain/terrain_collision.h"
#include "physics/terrain/terrain_collision_module.h"
#include "terrain/tests/data/terrain_test_support.h"

namespace {

// The overrides pass their argument through AsAsset first, so a null object or one of another type
// gives a null field, a zero size or false, and is never cast wrongly.
class AssetTerrainModule : public TerrainModuleInterface {
 public:
  static TerrainAsset* AsAsset(Object* data) {
    return data != nullptr && IsA(data, &TerrainAsset::typeInfo) ? static_cast<TerrainAsset*>(data) : nullptr;
  }
  void* GetHeightField(Object* data) override {
    TerrainAsset* asset = AsAsset(data);
    return asset != nullptr ? asset->heightmap.GetHeightField() : nullptr;
  }
  Float3 GetTerrainSize(Object* data) override {
    TerrainAsset* asset = AsAsset(data);
    return asset != nullptr ? asset->heightmap.GetSize() : Float3{0.0f, 0.0f, 0.0f};
  }
  bool DescribeTerrain(Object* data, TerrainCollisionSource& out) override {
    TerrainAsset* asset = AsAsset(data);
    if (asset == nullptr) return false;
    const Float3& scale = asset->heightmap.GetScale();
    // The height scale goes first, then the x and z spacing. The list is the heightmap's own head
    // node, the one a collider made over this asset is linked into.
    out = TerrainCollisionSource{scale.y, scale.x, scale.z, nullptr, 0, nullptr, 0,
                                 asset->heightmap.GetColliderList()};
    return true;
  }
};

class TerrainColliderLink : public TerrainTest {
 protected:
  void SetUp() override {
    // The base must run first: it remembers the physics interface in place before this fixture
    // installs its own.
    TerrainTest::SetUp();
    StartTerrainCollisionModule(nullptr);
    SetTerrainModuleInterface(&module);
    SetPhysics3DModuleInterface(&physics);
  }
  void TearDown() override {
    TerrainTest::TearDown();
    // The global must not keep pointing at the module member, which dies with the fixture.
    SetTerrainModuleInterface(nullptr);
    StopTerrainCollisionModule(nullptr);
  }
  // Casts straight down from y = 100 to y = -100 and returns the height hit. A miss gives -1,
  // which can't be confused with flat ground at 0.
  float GroundAt(float x, float z) {
    SceneQueryHit hit{};
    if (!system->CastRay(Float3{x, 100.0f, z}, Float3{0.0f, -1.0f, 0.0f}, 200.0f, hit, 0xFFFFFFFFu, 0)) return -1.0f;
    return hit.point.y;
  }
  AssetTerrainModule module;
  Physics3DModuleInterface physics;
};

TEST_F(TerrainColliderLink, HeightWritesReachTheWorldAndTheAssetsGoingDropsTheShape) {
  TerrainAsset* asset = NewAsset();
  asset->heightmap.SetResolution(33);
  // With 33 samples there are 32 steps, so samples lie 2 units apart in x and 1 in z, and a stored
  // 0.5 stands 5 units high.
  asset->heightmap.SetSize(Float3{64.0f, 10.0f, 32.0f});
  Entity* entity = NewNode();
  auto* collider = static_cast<TerrainCollision*>(GetTerrainColliderModuleInterface()->AddTerrainCollision(entity, asset));
  ASSERT_NE(collider, nullptr);
  ASSERT_NE(collider->GetShape(), nullptr);
  EXPECT_EQ(asset->heightmap.GetColliderList()->next->collider, collider) << "linked into the heightmap's list";
  EXPECT_NEAR(GroundAt(21.0f, 10.5f), 0.0f, 1e-3f);
  // A plateau at half height over samples x 8..12 (world x 16..24) and z 8..12 (world z 8..12).
  std::vector<float> plateau(5 * 5, 0.5f);
  ASSERT_TRUE(asset->heightmap.WriteHeightRect(8, 8, 5, 5, plateau.data(), false));
  EXPECT_NEAR(GroundAt(21.0f, 10.5f), 5.0f, 1e-2f);
  EXPECT_NEAR(GroundAt(40.0f, 10.5f), 0.0f, 1e-2f) << "beyond the plateau";
  // Notifications go to the asset's users, so the entity has to be one before its collider can
  // hear. The asset itself stays alive here, which lets the list be checked afterwards.
  asset->AddUser(entity);
  asset->NotifyUsers(kTerrainChangedDestroying);
  EXPECT_EQ(collider->GetShape(), nullptr);
  // The list is circular: a head whose next is itself is empty.
  EXPECT_EQ(asset->heightmap.GetColliderList()->next, asset->heightmap.GetColliderList()) << "unlinked";
}

}  // namespace
