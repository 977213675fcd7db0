// Probe groups on an entity: the grid counts of a custom box at a density and of clamped custom
// counts, the two volume textures sized (4 X, Y, Z) in format 6, the manager's registration, its
// dirty marking on the probe-data-changed list, and a texture without texels left unsampled.
#include <gtest/gtest.h>

#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/lighting/probes/probe_group.h"
#include "render/lighting/probes/probe_volume.h"
#include "render/textures/tests/texture_test_support.h"
#include "render/textures/texture3d.h"

namespace {

// Fixture whose class definition and manager bracket the base set-up: the class is defined before
// it and undefined after the base tear-down, while the manager exists only in between.
class ProbeGroupTest : public TextureTest {
 protected:
  void SetUp() override {
    DefineProbeGroupClass();
    TextureTest::SetUp();
    ASSERT_TRUE(CreateProbeGroupManager());
  }
  void TearDown() override {
    // Entities go first, so the groups are destroyed while the manager that lists them still
    // exists.
    for (Entity* entity : entities_) DestroyEntityHierarchy(entity);
    DestroyProbeGroupManager();
    TextureTest::TearDown();
    UndefineProbeGroupClass();
  }
  ProbeGroup* NewGroup() {
    // The null pointer ends the variable-length list of component names. Creating the entity is
    // enough to register its group with the manager; no test calls a register method.
    Entity* entity = CreateEntityWithComponents("probes", "TransformComponent", "ProbeGroup", nullptr);
    EXPECT_NE(entity, nullptr);
    entities_.push_back(entity);
    return static_cast<ProbeGroup*>(FindComponentOfType(entity, &ProbeGroup::typeInfo));
  }
  std::vector<Entity*> entities_;
};

TEST_F(ProbeGroupTest, ACustomBoxAtDensityOneGetsPowerOfTwoCountsAndCustomCountsAreClamped) {
  ProbeGroup* group = NewGroup();
  ASSERT_NE(group, nullptr);
  group->boundingMode = kProbeGroupBoundsCustom;
  group->customSize = {5.0f, 6.0f, 0.2f};
  group->density = 1.0f;
  group->UpdateBounds();
  group->UpdateResolution();
  // At density 1 the sizes act as the wanted counts: 5 is nearer to 4 than to 8, 6 lies midway and
  // goes up to 8, and 0.2 ends at the minimum of 1.
  EXPECT_EQ(group->counts[0], 4);
  EXPECT_EQ(group->counts[1], 8);
  EXPECT_EQ(group->counts[2], 1);
  group->resolutionMode = 1;
  group->customCounts[0] = 40;
  group->customCounts[1] = 0;
  // Clamps the custom counts in place to 1 through 32; the grid's own counts follow only at the
  // next UpdateResolution.
  group->CheckConsistency();
  EXPECT_EQ(group->customCounts[0], 32u);
  EXPECT_EQ(group->customCounts[1], 1u);
  group->UpdateResolution();
  EXPECT_EQ(group->counts[0], 32);
}

TEST_F(ProbeGroupTest, BothVolumeTexturesHoldFourBlocksPerRowInFormatSix) {
  ProbeGroup* group = NewGroup();
  group->boundingMode = kProbeGroupBoundsCustom;
  group->resolutionMode = 1;
  group->customCounts[0] = 4;
  group->customCounts[1] = 2;
  group->customCounts[2] = 8;
  group->customSize = {1.0f, 1.0f, 1.0f};
  group->UpdateBounds();
  group->UpdateResolution();
  ASSERT_TRUE(group->EnsureTextures());
  for (GlobalObjectId id : group->textures) {
    auto* texture = static_cast<Texture3D*>(FindRegisteredObjectById(id));
    ASSERT_NE(texture, nullptr);
    // Four blocks of 4 probes lie side by side along x, so 4 * 4 = 16; height and depth are the
    // plain y and z counts.
    EXPECT_EQ(texture->width, 16);
    EXPECT_EQ(texture->height, 2);
    EXPECT_EQ(texture->depth, 8);
    EXPECT_EQ(texture->format, kProbeVolumeTextureFormat);
  }
  EXPECT_NE(group->textures[0], group->textures[1]);
  // A texture that lost its texels is not sampled.
  auto* other = static_cast<Texture3D*>(FindRegisteredObjectById(group->textures[1 - group->currentTexture]));
  other->ReleaseData();
  EXPECT_FALSE(group->SampleProbes(true));
  group->ReleaseTextures();
  // An id of 0 stands for no texture.
  EXPECT_EQ(group->textures[0], 0);
}

TEST_F(ProbeGroupTest, TheManagerRegistersActiveGroupsAndMarksAutomaticOnesDirtyOnProbeChanges) {
  ProbeGroup* first = NewGroup();
  ProbeGroup* second = NewGroup();
  ProbeGroup* third = NewGroup();
  ProbeGroupManager* manager = GetProbeGroupManager();
  ASSERT_EQ(manager->GetGroups().size, 3u);
  manager->Update();
  ASSERT_EQ(manager->GetBindings().size, 3u);
  // Indices start at 0 and follow registration order here, so the third group gets 2.
  EXPECT_EQ(third->bindingIndex, 2);
  // Cleared so that a 1 seen below can only come from the event.
  first->dirty = second->dirty = 0;
  // Mode 1 takes this group out of the automatic marking.
  second->refreshMode = 1;
  GetEngineEventList(kEventListLightingDataChanged).InvokeAll();
  EXPECT_EQ(first->dirty, 1);
  EXPECT_EQ(second->dirty, 0);
  // Unregistering a group that is not last moves the last one into its place.
  manager->Unregister(first);
  EXPECT_EQ(first->bindingIndex, -1);
  ASSERT_EQ(manager->GetGroups().size, 2u);
  // The list went from first, second, third to third, second, so registration order does not
  // survive a removal.
  EXPECT_EQ(manager->GetGroups().data[0], third);
}

}  // namespace
