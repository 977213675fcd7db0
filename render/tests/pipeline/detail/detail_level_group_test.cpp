// Detail-level groups on live entities: linking their renderers and marking the scene entries,
// disabling, forcing a level, moving entries when a group goes, transform changes, bounds, and the
// stored form with its older version and its bad counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/entities/entity_creation.h"
#include "objects/queries/entity_queries.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/pipeline/detail/detail_level_group.h"
#include "render/pipeline/detail/detail_level_manager.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

// A scene set that remembers the detail-level fields written to each entry.
class LevelRecordingSet : public RecordingSceneSet {
 public:
  struct Fields {
    uint16_t managerId;
    uint16_t groupIndex;
    uint32_t mask;
  };
  // A later write to the same index replaces the earlier one, so tests see the latest state of an
  // entry and not how often it was written.
  void SetEntryDetailLevel(int32_t index, uint16_t first, uint16_t second, uint32_t mask) override {
    fields[index] = {first, second, mask};
  }
  std::map<int32_t, Fields> fields;
};

// A group as data stored before the group held its fade mode: one fade mode per level.
struct FormerLevel {
  // The stored type name is given by hand, since the struct's own name differs from it.
  static constexpr const char* kTransferTypeName = "DetailLevel";
  float screenHeight = 0.5f;
  int32_t fadeMode = 0;
  float fadeWidth = 0.25f;
  DynamicArray<GlobalObjectId> renderers{nullptr, kMemoryTagDefault, 0, 0};
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(screenHeight, "screenHeight");
    archive.Transfer(fadeMode, "fadeMode");
    archive.Transfer(fadeWidth, "fadeWidth");
    TransferReferenceArrayField(renderers, "renderers", archive);
  }
};

struct FormerGroup {
  // Marks the data as the older form, in which the fade mode has to be taken from the levels.
  static constexpr int16_t kTransferVersion = 1;
  ~FormerGroup() {
    // The renderer arrays are freed first, while the levels that hold them still exist.
    for (FormerLevel& level : levels) level.renderers.FreeStorage();
    DestroyArrayElements(levels);
  }
  float size = 3.0f;
  // Stays 0 in every case below, so a nonzero mode read back can only have come from a level.
  int32_t fadeMode = 0;
  DynamicArray<FormerLevel> levels{nullptr, kMemoryTagDefault, 0, 0};
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(size, "size");
    archive.Transfer(fadeMode, "fadeMode");
    TransferArrayField(levels, "levels", archive);
  }
};

class DetailLevelGroupTest : public RendererTest {
 protected:
  // The classes are defined before the base fixture starts and before any object of them is made.
  // The recording set goes in last, after the base set-up, so that the entries of the test's
  // renderers are written to it.
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineMeshHolderClass());
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    ASSERT_TRUE(DefineDetailLevelGroupClass());
    ASSERT_TRUE(DefineImpostorAssetClass());
    ASSERT_TRUE(DefineImpostorRendererClass());
    RendererTest::SetUp();
    ASSERT_TRUE(CreateDetailLevelManager());
    SetSceneRendererSet(&levels);
  }
  void TearDown() override {
    // Order matters: entities go first, newest before oldest, because their components use the
    // meshes and are registered with the manager. The classes are undefined last, in the reverse
    // of their definition order, when no object of them is left.
    for (auto it = entities.rbegin(); it != entities.rend(); ++it) DestroyEntityHierarchy(*it);
    for (Mesh* mesh : meshes) DestroyObjectNow(mesh);
    DestroyDetailLevelManager();
    RendererTest::TearDown();
    UndefineImpostorRendererClass();
    UndefineImpostorAssetClass();
    UndefineDetailLevelGroupClass();
    UndefineMeshRenderComponentClass();
    UndefineMeshHolderClass();
    UndefineMeshClass();
  }

  Entity* NewEntity(const char* component) {
    // The component names end at the first null, so passing null for component gives an entity
    // with only a transform. The entity is remembered for TearDown.
    Entity* entity = CreateEntityWithComponents(CoreString("detail entity"), "TransformComponent", component, nullptr);
    EXPECT_NE(entity, nullptr);
    entities.push_back(entity);
    return entity;
  }
  // A mesh renderer in the scene set; with a box of half sizes extent when extent is not null.
  MeshRenderComponent* NewRenderer(const Float3& position, const Float3* extent = nullptr) {
    Entity* entity = NewEntity("MeshHolder");
    if (extent != nullptr) {
      auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
      meshes.push_back(mesh);
      // Two opposite corners are enough to span the box, centred on the entity's origin.
      const Float3 corners[2] = {{-extent->x, -extent->y, -extent->z}, {extent->x, extent->y, extent->z}};
      EXPECT_TRUE(mesh->SetVertices(corners, 2));
      static_cast<MeshHolder*>(FindComponentOfType(entity, &MeshHolder::typeInfo))->SetMeshObject(mesh);
    }
    CoreString error;
    auto* renderer = static_cast<MeshRenderComponent*>(AddComponentByName(entity, "MeshRenderComponent", &error));
    EXPECT_NE(renderer, nullptr);
    GetTransformOfEntity(entity)->SetWorldPosition(position);
    // Registration is pending until processed. It is forced here because FieldsOf looks entries up
    // by scene index, which has to be valid before a group writes to them.
    ProcessPendingSceneRegistrations(true);
    EXPECT_NE(renderer->GetSceneIndex(), -1);
    return renderer;
  }
  void DestroyEntity(Entity* entity) {
    DestroyEntityHierarchy(entity);
    // Without the erase, TearDown would destroy the entity a second time. The entity must be one
    // that NewEntity made, or there is nothing to erase.
    entities.erase(std::find(entities.begin(), entities.end(), entity));
  }
  DetailLevelGroup* NewGroup() {
    Entity* entity = NewEntity("DetailLevelGroup");
    return static_cast<DetailLevelGroup*>(FindComponentOfType(entity, &DetailLevelGroup::typeInfo));
  }
  // Levels of the given heights listing the renderers of each row.
  static std::vector<DetailLevel> Levels(const std::vector<float>& heights,
                                         const std::vector<std::vector<Renderer*>>& lists) {
    // Lists may be shorter than heights: levels without a row get no renderers, and {} leaves them
    // all empty. Renderers are listed by object id, not by pointer.
    std::vector<DetailLevel> result(heights.size());
    for (size_t i = 0; i < heights.size(); ++i) {
      result[i].relativeHeight = heights[i];
      if (i < lists.size()) {
        for (Renderer* renderer : lists[i]) result[i].renderers.PushBack(renderer->GetObjectId());
      }
    }
    return result;
  }
  // Returns void because ASSERT_TRUE needs it. A failure leaves only this helper; the calling test
  // goes on.
  static void Apply(DetailLevelGroup* group, const std::vector<DetailLevel>& list) {
    ASSERT_TRUE(group->SetLevels(list.data(), static_cast<int32_t>(list.size())));
  }
  // The renderer must still be in the scene set. An index that was never written reads as all
  // zeros.
  LevelRecordingSet::Fields FieldsOf(const Renderer* renderer) { return levels.fields[renderer->GetSceneIndex()]; }

  LevelRecordingSet levels;
  std::vector<Entity*> entities;
  std::vector<Mesh*> meshes;
  ReportCapture reports;
};

TEST_F(DetailLevelGroupTest, ARendererListedByTwoLevelsIsLinkedOnceWithBothBits) {
  DetailLevelGroup* group = NewGroup();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetLevelCount(), 3) << "a group made at run time starts with three levels";
  MeshRenderComponent* shared = NewRenderer({0, 0, 0});
  MeshRenderComponent* coarse = NewRenderer({0, 0, 0});
  // Bit i of the mask stands for level i: shared is in levels 0 and 1 and gets 1 + 2 = 3, coarse
  // only in level 1 and gets 2.
  Apply(group, Levels({0.5f, 0.2f}, {{shared}, {shared, coarse}}));
  // Index 0 means that the group has no entry of its own, so a registered group starts at 1.
  ASSERT_GT(group->GetManagerIndex(), 0);
  EXPECT_EQ(group->GetLinkedRendererCount(), 2);
  EXPECT_EQ(shared->GetDetailLevelGroup(), group);
  const uint16_t index = static_cast<uint16_t>(group->GetManagerIndex());
  EXPECT_EQ(FieldsOf(shared).groupIndex, index);
  EXPECT_EQ(FieldsOf(shared).mask, 3u);
  EXPECT_EQ(FieldsOf(shared).managerId, 0u);
  EXPECT_EQ(FieldsOf(coarse).mask, 2u);
  // The renderer's own refresh asks the group and writes the same fields.
  levels.fields.clear();
  // The record was emptied just before, so the values checked next can only come from this call.
  shared->RefreshSceneEntryLod();
  EXPECT_EQ(FieldsOf(shared).groupIndex, index);
  EXPECT_EQ(FieldsOf(shared).mask, 3u);

  // A second group listing the same renderer leaves it with the first, with a warning.
  DetailLevelGroup* other = NewGroup();
  const size_t before = reports.Count();
  Apply(other, Levels({0.5f}, {{shared}}));
  EXPECT_GT(reports.Count(), before);
  EXPECT_EQ(shared->GetDetailLevelGroup(), group);
  EXPECT_EQ(other->GetLinkedRendererCount(), 0);

  // A renderer that goes away leaves the group's list.
  DestroyEntity(coarse->GetOwner());
  // Destroying the renderer is enough to unlink it; the levels are not applied again.
  EXPECT_EQ(group->GetLinkedRendererCount(), 1);
  EXPECT_EQ(group->GetLinkedRenderer(0), shared);
}

// A last level of one impostor renderer is the group's impostor tail, which the manager's band
// progress leaves out of its fading levels.
TEST_F(DetailLevelGroupTest, ALastLevelOfOneImpostorIsTheImpostorTail) {
  DetailLevelGroup* group = NewGroup();
  MeshRenderComponent* mesh = NewRenderer({0, 0, 0});
  CoreString error;
  // The entity gets only a transform at first, as the component name is null, and the impostor
  // renderer is added by name afterwards.
  auto* impostor = static_cast<Renderer*>(AddComponentByName(NewEntity(nullptr), "ImpostorRenderer", &error));
  ASSERT_NE(impostor, nullptr) << error.CStr();
  Apply(group, Levels({0.5f, 0.1f}, {{mesh}, {impostor}}));
  EXPECT_TRUE(group->HasImpostorTail());
  // The same group loses its tail here, so the answer follows the latest levels. A second renderer
  // in the last level is enough to lose it, and so is an impostor that stands in an earlier level,
  // as in the next case.
  Apply(group, Levels({0.5f, 0.1f}, {{mesh}, {impostor, mesh}}));
  EXPECT_FALSE(group->HasImpostorTail());
  Apply(group, Levels({0.5f, 0.1f}, {{impostor}, {mesh}}));
  EXPECT_FALSE(group->HasImpostorTail());
}

TEST_F(DetailLevelGroupTest, ADisabledGroupKeepsItsRenderersUnderIndexZero) {
  DetailLevelGroup* group = NewGroup();
  MeshRenderComponent* renderer = NewRenderer({0, 0, 0});
  Apply(group, Levels({0.5f, 0.2f}, {{renderer}}));
  // One entry for the group and one for the reserved index 0, which stays when the group is
  // disabled.
  ASSERT_EQ(GetDetailLevelManager()->entries.size, 2u);
  group->SetEnabled(false);
  EXPECT_EQ(group->GetManagerIndex(), 0);
  EXPECT_EQ(GetDetailLevelManager()->entries.size, 1u);
  EXPECT_EQ(renderer->GetDetailLevelGroup(), group);
  EXPECT_EQ(FieldsOf(renderer).groupIndex, 0u);
  // Disabling keeps the link and the level mask and changes only the index. Deactivation further
  // down drops the link too, and the mask falls to 0.
  EXPECT_EQ(FieldsOf(renderer).mask, 1u);
  group->SetEnabled(true);
  EXPECT_EQ(group->GetManagerIndex(), 1);
  EXPECT_EQ(FieldsOf(renderer).groupIndex, 1u);
  // Deactivating the owner takes the group out altogether.
  group->GetOwner()->Deactivate(0);
  group->Deactivate(0);
  EXPECT_FALSE(group->IsRegistered());
  EXPECT_EQ(renderer->GetDetailLevelGroup(), nullptr);
  EXPECT_EQ(FieldsOf(renderer).groupIndex, 0u);
  EXPECT_EQ(FieldsOf(renderer).mask, 0u);
}

// Four levels of world size 8 and heights 0.8 to 0.1 give thresholds 10, 20, 40, 80 for a camera of
// 2 tan(fov / 2) = 1; forcing a level overrides the distance.
TEST_F(DetailLevelGroupTest, ForcingALevelOverridesTheDistanceUntilCleared) {
  DetailLevelGroup* group = NewGroup();
  group->SetSize(8.0f);
  Apply(group, Levels({0.8f, 0.4f, 0.2f, 0.1f}, {}));
  DetailLevelManager* manager = GetDetailLevelManager();
  const int32_t index = group->GetManagerIndex();
  ASSERT_EQ(index, 1);
  // A threshold is world size over relative height: 8 / 0.8 = 10 for the first level and 8 / 0.1 =
  // 80 for the last, which is also the cull threshold.
  EXPECT_FLOAT_EQ(manager->entries[index].thresholds[0], 10.0f);
  EXPECT_FLOAT_EQ(manager->entries[index].cullThreshold, 80.0f);
  DetailLevelCameraParams camera{};
  // The field of view is in degrees. Half of it has the tangent 0.5, so 2 tan(fov / 2) is 1 and
  // thresholds compare directly with distances.
  camera.fieldOfView = 2.0f * std::atan(0.5f) * 180.0f / 3.14159265358979f;
  // Distance 5 from the group at the origin is below the first threshold of 10, so level 0 is
  // chosen, mask 1.
  camera.position = {0.0f, 0.0f, -5.0f};
  // One slot per manager entry, index 0 included, because the results are read by manager index.
  std::vector<uint8_t> masks(manager->entries.size);
  std::vector<float> fades(manager->entries.size);
  manager->ComputeLevels(camera, 0.0f, masks.data(), fades.data());
  EXPECT_EQ(masks[index], 1u);

  group->ForceLevel(1);
  manager->ComputeLevels(camera, 0.0f, masks.data(), fades.data());
  EXPECT_EQ(masks[index], 2u);
  EXPECT_EQ(fades[index], 0.0f);
  const size_t before = reports.Count();
  group->ForceLevel(4);  // not below the level count: refused
  EXPECT_GT(reports.Count(), before);
  // The refused call leaves the earlier force in place: levels run from 0 to 3, and level 1 is
  // still forced as mask 2.
  EXPECT_EQ(manager->entries[index].forcedMask, 2u);
  group->ForceLevel(-1);
  manager->ComputeLevels(camera, 0.0f, masks.data(), fades.data());
  EXPECT_EQ(masks[index], 1u);
}

// Removing a group moves the last entry into its place; the moved group and its renderers follow.
TEST_F(DetailLevelGroupTest, RemovingAGroupMovesTheLastEntryWithItsRenderers) {
  std::vector<DetailLevelGroup*> groups;
  std::vector<MeshRenderComponent*> renderers;
  for (int i = 0; i < 4; ++i) {
    groups.push_back(NewGroup());
    renderers.push_back(NewRenderer({0, 0, 0}));
    Apply(groups.back(), Levels({0.5f}, {{renderers.back()}}));
    ASSERT_EQ(groups.back()->GetManagerIndex(), i + 1);
  }
  ASSERT_EQ(GetDetailLevelManager()->entries.size, 5u);
  DetailLevelManager* manager = GetDetailLevelManager();
  // Marks the last entry, so that the test can tell whether its state travels with it when it
  // moves.
  manager->SetForcedMask(4, 1);
  // Destroying a registered group leaves no entry behind.
  DestroyEntity(groups[2]->GetOwner());
  // The group at index 3 is gone and the entry at 4 has taken its place, so sizes go from 5 to 4.
  // Its group, forced mask and renderer must all now agree on index 3, or the renderer would
  // follow a stale entry.
  EXPECT_EQ(manager->entries.size, 4u);
  EXPECT_EQ(groups[3]->GetManagerIndex(), 3);
  EXPECT_EQ(manager->entries[3].group, static_cast<DetailLevelSource*>(groups[3]));
  EXPECT_EQ(manager->entries[3].forcedMask, 1u);
  EXPECT_EQ(FieldsOf(renderers[3]).groupIndex, 3u);
  // This renderer outlives its group, so the link has to be cleared rather than left pointing at a
  // destroyed object.
  EXPECT_EQ(renderers[2]->GetDetailLevelGroup(), nullptr);
  EXPECT_EQ(FieldsOf(renderers[2]).groupIndex, 0u);
}

TEST_F(DetailLevelGroupTest, AScaleChangeRefreshesThresholdsAndAMoveOnlyThePosition) {
  DetailLevelGroup* group = NewGroup();
  Apply(group, Levels({0.5f}, {}));
  DetailLevelManager* manager = GetDetailLevelManager();
  const int32_t index = group->GetManagerIndex();
  TransformComponent* transform = GetTransformOfEntity(group->GetOwner());
  transform->SetWorldPosition({4.0f, 0.0f, 0.0f});
  EXPECT_FLOAT_EQ(manager->entries[index].worldPosition.x, 4.0f);
  // Size 1 over height 0.5 gives 2, and moving the group does not change it.
  EXPECT_FLOAT_EQ(manager->entries[index].thresholds[0], 2.0f);
  transform->SetLocalScale({1.0f, -3.0f, 2.0f});
  // The largest absolute scale counts, so -3 gives a world size of 3, and the threshold becomes 3
  // / 0.5 = 6.
  EXPECT_FLOAT_EQ(manager->entries[index].worldSize, 3.0f);
  EXPECT_FLOAT_EQ(manager->entries[index].thresholds[0], 6.0f);
  // The entry is updated in place; a new index would mean rewriting the fields of linked
  // renderers.
  EXPECT_EQ(group->GetManagerIndex(), index);
}

TEST_F(DetailLevelGroupTest, BoundsAreTheUnionOfTheRenderersBoxesInTheGroupsSpace) {
  DetailLevelGroup* group = NewGroup();
  // Has no mesh and therefore no box. Its position must not count: alone it leaves the centre at 0
  // and the size at 1, and later it would stretch the union down to x = 5.
  MeshRenderComponent* empty = NewRenderer({5, 5, 5});
  Apply(group, Levels({0.5f}, {{empty}}));
  group->RecalculateBounds();
  EXPECT_EQ(group->GetLocalReferencePoint().x, 0.0f);
  EXPECT_EQ(group->GetLocalReferencePoint().y, 0.0f);
  EXPECT_EQ(group->GetSize(), 1.0f);

  const Float3 small{1.0f, 1.0f, 1.0f};
  const Float3 wide{2.0f, 0.5f, 0.5f};
  MeshRenderComponent* a = NewRenderer({10, 0, 0}, &small);
  MeshRenderComponent* b = NewRenderer({14, 0, 0}, &wide);
  GetTransformOfEntity(group->GetOwner())->SetWorldPosition({2, 0, 0});
  Apply(group, Levels({0.5f, 0.25f}, {{a, empty}, {b}}));
  group->RecalculateBounds();
  // World x from 9 to 16, y and z from -1 to 1; the group stands at x = 2.
  EXPECT_FLOAT_EQ(group->GetLocalReferencePoint().x, 10.5f);
  // Renderer a spans x from 9 to 11 and b from 12 to 16. The centre 12.5 less the group's 2 gives
  // 10.5, and the size is the longest side, 16 - 9 = 7.
  EXPECT_FLOAT_EQ(group->GetLocalReferencePoint().y, 0.0f);
  EXPECT_FLOAT_EQ(group->GetSize(), 7.0f);
  EXPECT_FLOAT_EQ(GetDetailLevelManager()->entries[group->GetManagerIndex()].worldPosition.x, 12.5f);
  AABB box;
  ASSERT_TRUE(group->ComputeLocalBoundsFromMeshes(&box));
  EXPECT_FLOAT_EQ(box.extent.x, 3.5f);
}

TEST_F(DetailLevelGroupTest, TheStoredFormReadsBackAndOlderLevelsGiveTheirFadeModeToTheGroup) {
  DetailLevelGroup* group = NewGroup();
  MeshRenderComponent* renderer = NewRenderer({0, 0, 0});
  Apply(group, Levels({0.5f, 0.125f}, {{renderer}}));
  group->SetFadeMode(kDetailLevelFadeCrossFade);
  group->SetAnimateCrossFading(true);
  const std::vector<uint8_t> bytes = WriteStoredBytes(*group);
  DetailLevelGroup copy(kMemoryTagDefault, 0);
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(copy, bytes));
  ASSERT_EQ(copy.GetLevelCount(), 2);
  EXPECT_EQ(copy.GetLevel(1).relativeHeight, 0.125f);
  ASSERT_EQ(copy.GetLevel(0).renderers.size, 1u);
  EXPECT_EQ(copy.GetLevel(0).renderers[0], renderer->GetObjectId());
  EXPECT_EQ(copy.GetFadeMode(), kDetailLevelFadeCrossFade);
  EXPECT_TRUE(copy.GetAnimateCrossFading());
  // Writing the copy again and comparing bytes also covers stored fields with no check of their
  // own, such as the owner reference.
  EXPECT_EQ(WriteStoredBytes(copy), bytes);

  struct Case {
    int32_t storedMode;
    int32_t fadeKind;
  };
  for (Case c : {Case{2, kDetailLevelFadeCrossFade}, Case{1, kDetailLevelFadeBandProgress}, Case{0, 0}}) {
    FormerGroup former;
    former.levels.PushBack(FormerLevel{});
    // Only the first level gets a mode and the second keeps 0, so the nonzero cases show that the
    // group does not simply take the last level's.
    former.levels[0].fadeMode = c.storedMode;
    former.levels.PushBack(FormerLevel{});
    former.levels[1].screenHeight = 0.1f;
    StoredObject stored;
    // Stored under the current group's name, so that the reader meets old data for a type it
    // knows.
    stored.Store(former, "DetailLevelGroup");
    DetailLevelGroup upgraded(kMemoryTagDefault, 0);
    stored.ReadNamed(upgraded, "DetailLevelGroup");
    EXPECT_EQ(upgraded.GetFadeMode(), c.fadeKind) << c.storedMode;
    ASSERT_EQ(upgraded.GetLevelCount(), 2);
    // Stored as fadeWidth, and the height below as screenHeight: both older names must still reach
    // the present fields.
    EXPECT_EQ(upgraded.GetLevel(0).fadeBandWidth, 0.25f);
    EXPECT_EQ(upgraded.GetLevel(1).relativeHeight, 0.1f);
    EXPECT_EQ(upgraded.GetSize(), 3.0f);
  }
}

TEST_F(DetailLevelGroupTest, AStoredLevelCountBeyondTheDataIsRefusedBeforeAnyAllocation) {
  DetailLevelGroup* group = NewGroup();
  Apply(group, Levels({0.5f}, {}));
  std::vector<uint8_t> bytes = WriteStoredBytes(*group);
  // The level count follows the owner reference (12), the centre (12), size, mode and the flag word.
  const size_t countAt = 12 + 12 + 4 + 4 + 4;
  uint32_t stored = 0;
  std::memcpy(&stored, bytes.data() + countAt, 4);
  // Confirms that offset 36 really holds the count before it is overwritten; a change to the
  // stored layout stops the test here.
  ASSERT_EQ(stored, 1u);
  // The first two counts are far beyond the data, while 2 is just one more than the single level
  // stored.
  for (uint32_t count : {0xFFFFFFFFu, 0x10000000u, 2u}) {
    std::vector<uint8_t> bad = bytes;
    std::memcpy(bad.data() + countAt, &count, 4);
    DetailLevelGroup read(kMemoryTagDefault, 0);
    const size_t before = reports.Count();
    ReadStoredBytes<BinaryReader>(read, bad);
    EXPECT_GT(reports.Count(), before) << count;
    // No partial result is kept: even with a count of 2, where one whole level is present, the
    // group ends with none.
    EXPECT_EQ(read.GetLevelCount(), 0) << count;
  }
}

}  // namespace
