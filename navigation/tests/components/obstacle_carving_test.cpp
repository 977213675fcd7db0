// The carving pipeline through the manager: what a gather requests (changed obstacles, their old
// bounds, removed obstacles, newly added surfaces), what the job's statuses do to the mesh, the
// independence of the carved tiles from the order of registration, and the carving job against the
// release of the mesh, the manager's destruction and a second asset load.
#include <cstring>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "navigation/carving/carve_tile.h"
#include "navigation/carving/obstacle_carver.h"
#include "navigation/navigation_obstacle.h"
#include "navigation/tests/components/navigation_component_test_support.h"

namespace {

class ObstacleCarvingTest : public NavigationComponentTest {
 protected:
  void SetUp() override {
    NavigationComponentTest::SetUp();
    surface = manager->LoadAsset(GridAsset(2));
    ASSERT_NE(surface, 0);
    ASSERT_NE(manager->GetCarver(), nullptr);
  }

  // A still box that carves and re-carves on every move.
  NavigationObstacle* NewBox(const Float3& position, const Float3& extents = {0.5f, 0.5f, 0.5f}) {
    Entity* entity = NewEntity("crate", "NavigationObstacle");
    GetTransformOfEntity(entity)->SetWorldPosition(position);
    auto* obstacle = static_cast<NavigationObstacle*>(FindComponentOfType(entity, &NavigationObstacle::typeInfo));
    obstacle->SetShape(kObstacleShapeBox);
    obstacle->SetExtents(extents);
    obstacle->SetCarving(true);
    obstacle->SetCarveOnlyWhenStill(false);
    return obstacle;
  }
  void Remove(NavigationObstacle* obstacle) {
    Entity* entity = obstacle->GetOwner();
    entities.erase(std::find(entities.begin(), entities.end(), entity));
    DestroyEntityHierarchy(entity);
  }
  // Slot 53 up to the schedule, with the results left for the next slot 48 (the world runs).
  void Gather() {
    manager->SyncObstacles();
    manager->CarveObstacles();
  }
  void Frame() {
    manager->UpdateAgents();
    Gather();
  }
  ObstacleCarver& Carver() { return *manager->GetCarver(); }
  const NavigationTile* TileAt(int32_t x) {
    const NavigationPolygonRef ref = manager->GetMesh()->FindTileRef(surface, x, 0);
    return ref != 0 ? manager->GetMesh()->TileFromRef(ref) : nullptr;
  }
  bool IsBaked(int32_t x) {
    const NavigationTile* tile = TileAt(x);
    const NavigationTileData* baked = manager->FindBakedTile(surface, x, 0);
    return tile != nullptr && baked != nullptr && tile->Data == baked->data.data;
  }
  std::vector<uint8_t> TileBytes(int32_t x) {
    const NavigationTile* tile = TileAt(x);
    if (tile == nullptr) return {};
    return std::vector<uint8_t>(tile->Data, tile->Data + tile->DataSize);
  }

  SurfaceId surface = 0;
};

TEST_F(ObstacleCarvingTest, AFrameWithoutObstaclesOrDirtyBoundsSchedulesNothing) {
  Gather();
  EXPECT_EQ(Carver().GetRequests().size, 0u);
  EXPECT_FALSE(Carver().JobScheduled());
  // An obstacle that does not carve never reaches the carver either.
  NavigationObstacle* box = NewBox({4, 0, 4});
  box->SetCarving(false);
  Gather();
  EXPECT_EQ(Carver().GetRequests().size, 0u);
  EXPECT_TRUE(IsBaked(0));
}

TEST_F(ObstacleCarvingTest, AnObstacleCarvesItsTileAndItsRemovalBringsTheBakedTileBack) {
  NavigationObstacle* box = NewBox({4, 0, 4});
  Gather();
  ASSERT_EQ(Carver().GetRequests().size, 1u);  // tile 1 (x 8 to 16) is beyond the margin
  EXPECT_EQ(Carver().GetRequests().data[0].tileX, 0);
  EXPECT_EQ(Carver().GetRequests().data[0].shapes.size, 1u);
  Frame();
  EXPECT_FALSE(IsBaked(0));
  ASSERT_NE(TileAt(0), nullptr);
  EXPECT_GT(TileAt(0)->Header->PolygonCount, 4);
  EXPECT_TRUE(IsBaked(1));

  Remove(box);
  EXPECT_EQ(Carver().GetDirtyBounds().size, 1u);
  manager->UpdateAgents();
  Gather();
  ASSERT_EQ(Carver().GetRequests().size, 1u);
  EXPECT_EQ(Carver().GetRequests().data[0].shapes.size, 0u);
  EXPECT_EQ(Carver().GetResults().data[0].status, kTileKeepBaked);
  manager->UpdateAgents();
  EXPECT_TRUE(IsBaked(0));
}

TEST_F(ObstacleCarvingTest, AMovedObstacleLeavesItsOldTileCarvedByTheOthers) {
  NavigationObstacle* mover = NewBox({4, 0, 4});
  NewBox({2, 0, 6});
  Frame();
  manager->UpdateAgents();
  TransformComponent* transform = GetTransformOfEntity(mover->GetOwner());
  transform->SetWorldPosition({12, 0, 4});
  Gather();
  ASSERT_EQ(Carver().GetRequests().size, 2u);
  const TileCarveRequest& old = Carver().GetRequests().data[0];
  EXPECT_EQ(old.tileX, 0);
  ASSERT_EQ(old.shapes.size, 1u);
  EXPECT_EQ(old.shapes.data[0].centre.x, 2.0f);
  EXPECT_EQ(Carver().GetRequests().data[1].tileX, 1);
  manager->UpdateAgents();
  EXPECT_FALSE(IsBaked(0));
  EXPECT_FALSE(IsBaked(1));
}

TEST_F(ObstacleCarvingTest, ANewSurfaceIsCarvedWhereCurrentObstaclesStandAndNowhereElse) {
  NewBox({20, 0, 4});  // over no tile yet
  Frame();
  manager->UpdateAgents();
  const SurfaceId added = manager->LoadAsset(GridAsset(2, 2));  // tiles 2 (16 to 24) and 3
  ASSERT_NE(added, 0);
  Gather();
  ASSERT_EQ(Carver().GetRequests().size, 1u);
  EXPECT_EQ(Carver().GetRequests().data[0].surface, added);
  EXPECT_EQ(Carver().GetRequests().data[0].tileX, 2);
  EXPECT_EQ(Carver().GetRequests().data[0].shapes.size, 1u);
}

TEST_F(ObstacleCarvingTest, AnObstacleOverAWholeTileRemovesIt) {
  NewBox({4, 0, 4}, {5.0f, 0.5f, 5.0f});
  Gather();
  ASSERT_GE(Carver().GetRequests().size, 1u);
  EXPECT_EQ(Carver().GetResults().data[0].status, kTileCarved);
  EXPECT_EQ(Carver().GetResults().data[0].blob, nullptr);
  manager->UpdateAgents();
  EXPECT_EQ(TileAt(0), nullptr);
}

TEST_F(ObstacleCarvingTest, TheSameShapesInAnotherOrderCarveTheSameBytes) {
  const std::vector<Float3> places = {{2, 0, 2}, {3.5f, 0, 5}, {6, 0, 3}};
  std::vector<uint8_t> first;
  for (const std::vector<int>& order : {std::vector<int>{0, 1, 2}, std::vector<int>{2, 0, 1}}) {
    std::vector<NavigationObstacle*> boxes;
    for (int i : order) boxes.push_back(NewBox(places[i], {0.4f + 0.1f * i, 0.5f, 0.3f}));
    Frame();
    manager->UpdateAgents();
    ASSERT_FALSE(IsBaked(0));
    if (first.empty()) {
      first = TileBytes(0);
    } else {
      EXPECT_EQ(TileBytes(0), first);
    }
    for (NavigationObstacle* box : boxes) Remove(box);
    Frame();
    manager->UpdateAgents();
    ASSERT_TRUE(IsBaked(0));
  }
}

// A gather must never run over requests that were not applied: the carver refuses it with an
// assertion, and slot 53 applies what slot 48 left before it gathers.
TEST_F(ObstacleCarvingTest, AGatherOverUnappliedRequestsIsRefusedAndSlot53AppliesThemFirst) {
  NewBox({4, 0, 4});
  manager->SyncObstacles();
  Carver().GatherRequests(*manager);
  ASSERT_EQ(Carver().GetRequests().size, 1u);
  {
    ReportCapture capture;
    Carver().GatherRequests(*manager);
    ASSERT_EQ(capture.reports.size(), 1u);
    EXPECT_NE(capture.reports[0].flags & kReportAssert, 0u);
  }
  EXPECT_EQ(Carver().GetRequests().size, 1u);
  Carver().ScheduleJob(*manager);
  // Slot 48 is skipped: slot 53 puts the carved tile in before its own gather.
  Gather();
  EXPECT_FALSE(IsBaked(0));
  EXPECT_FALSE(Carver().HasPendingRequests());
}

// Worker threads carve while the main thread goes on, as in the program.
class ObstacleCarvingJobTest : public ObstacleCarvingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateGlobalJobScheduler("carving", "carving", 4));
    ObstacleCarvingTest::SetUp();
  }
  void TearDown() override {
    ObstacleCarvingTest::TearDown();
    DestroyGlobalJobScheduler();
  }
  // Many tiles, so that the job is still running when the main thread goes on.
  void CarveEverywhere() {
    for (int i = 0; i < 12; ++i) NewBox({1.0f + 1.2f * static_cast<float>(i), 0, 4});
    Gather();
    ASSERT_TRUE(Carver().HasPendingRequests());
  }
};

TEST_F(ObstacleCarvingJobTest, ReleasingTheMeshWaitsForTheJobAndDropsItsResults) {
  CarveEverywhere();
  manager->ReleaseMesh();
  EXPECT_FALSE(Carver().HasPendingRequests());
  EXPECT_FALSE(Carver().JobScheduled());
  manager->UpdateAgents();  // no mesh: nothing to apply
  Gather();                 // no tiles: no requests
  EXPECT_FALSE(Carver().HasPendingRequests());
}

TEST_F(ObstacleCarvingJobTest, DestroyingTheManagerWithAJobScheduledReadsNoFreedMemory) {
  CarveEverywhere();
  DestroyNavigationManager();
  CreateNavigationManager();
  manager = GetNavigationManager();
  ASSERT_NE(manager, nullptr);
  // The obstacles now name registry positions of the old manager; their removal must stay harmless.
  for (Entity* entity : entities) DestroyEntityHierarchy(entity);
  entities.clear();
}

TEST_F(ObstacleCarvingJobTest, ASecondAssetLoadAppliesTheRunningJobFirst) {
  CarveEverywhere();
  ASSERT_NE(manager->LoadAsset(GridAsset(1, 4)), 0);
  EXPECT_FALSE(Carver().HasPendingRequests());
  EXPECT_FALSE(IsBaked(0));
  EXPECT_FALSE(IsBaked(1));
}

}  // namespace
