// The obstacle component: the upgrades of its older stored forms, its setters, the per-frame carving
// state (versions, moving and still time under both modes), the carver/crowd split of the manager's
// synchronisation, the shared-entity warning and the fitted shape handed to carving.
#include <cmath>

#include "navigation/carving/obstacle_carver.h"
#include "navigation/navigation_obstacle.h"
#include "navigation/tests/components/navigation_component_test_support.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

// The forms stored before extents and centre: a cylinder's radius and height (version 1), full sizes
// (version 2).
struct FirstObstacle {
  // Under the upgrade the radius becomes the x and z extents, and half the height becomes the y
  // extent: 0.5, 1, 0.5.
  float radius = 0.5f;
  float height = 2.0f;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(radius, "radius");
    archive.Transfer(height, "height");
  }
};
// The version constant marks this record as the second form, so its size is read as full sizes and
// halved.
struct SecondObstacle {
  static constexpr int16_t kTransferVersion = 2;
  int32_t shape = 1;
  Float3 size = {2.0f, 4.0f, 6.0f};
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(shape, "shape");
    // The three floats are passed as one run starting at x, under a single field name.
    TransferFloatWords(&size.x, 3, "size", kTypeNameFloat3, archive);
  }
};

// Obstacles come in two kinds here. NewObstacle puts one on an entity, where it has a transform
// and a place in the manager's registry; NewLooseObstacle makes one without an entity, for the
// storage tests.
class NavigationObstacleTest : public NavigationComponentTest {
 protected:
  // The obstacle is returned still dirty, so the first UpdateCarvingState or SyncObstacles in a
  // test raises its shape version to 1.
  NavigationObstacle* NewObstacle(const Float3& position, bool carving = false, bool stillOnly = true) {
    Entity* entity = NewEntity("obstacle", "NavigationObstacle");
    GetTransformOfEntity(entity)->SetWorldPosition(position);
    auto* obstacle = static_cast<NavigationObstacle*>(FindComponentOfType(entity, &NavigationObstacle::typeInfo));
    obstacle->SetCarving(carving);
    obstacle->SetCarveOnlyWhenStill(stillOnly);
    return obstacle;
  }
  static TransformComponent* TransformOf(NavigationObstacle* obstacle) {
    return GetTransformOfEntity(obstacle->GetOwner());
  }
  // No entity owns the result, so the test that asks for it must destroy it.
  NavigationObstacle* NewLooseObstacle() {
    return static_cast<NavigationObstacle*>(CreateObjectOfType(FindTypeById(kClassIdNavigationObstacle), 0,
                                                               kMemoryTagDefault, kCreateRegisterLocked));
  }
  // A fresh loose obstacle read from the record's named stored form.
  template <class Record>
  NavigationObstacle* ReadStoredObstacle(Record& record) {
    // The record is stored under the obstacle's type name, so the obstacle reads it as an older
    // form of itself.
    StoredObject stored;
    stored.Store(record, kNavigationObstacleTypeName);
    NavigationObstacle* obstacle = NewLooseObstacle();
    stored.ReadNamed(*obstacle, kNavigationObstacleTypeName);
    return obstacle;
  }
  // The entry lives in the manager's array and its handles change with each synchronisation, so
  // tests look it up anew instead of keeping the reference.
  const ObstacleEntry& EntryOf(const NavigationObstacle* obstacle) {
    return manager->GetObstacles().data[obstacle->registryIndex];
  }
};

TEST_F(NavigationObstacleTest, OlderStoredFormsUpgradeToExtentsAndCentre) {
  FirstObstacle first;
  NavigationObstacle* one = ReadStoredObstacle(first);
  EXPECT_EQ(one->GetShapeKind(), kObstacleShapeCylinder);
  EXPECT_EQ(one->GetExtents().x, 0.5f);
  EXPECT_EQ(one->GetExtents().y, 1.0f);
  EXPECT_EQ(one->GetExtents().z, 0.5f);
  // The centre moves up by half the height, 2 / 2 = 1, so the upgraded cylinder stands on its
  // origin.
  EXPECT_EQ(one->GetCenter().y, 1.0f);
  // Both older forms load with the still-only mode off, whatever a newly made obstacle uses.
  EXPECT_FALSE(one->GetCarveOnlyWhenStill());

  SecondObstacle second;
  NavigationObstacle* two = ReadStoredObstacle(second);
  EXPECT_EQ(two->GetShapeKind(), kObstacleShapeBox);
  // The full sizes 2, 4, 6 become the half sizes 1, 2, 3.
  EXPECT_EQ(two->GetExtents().x, 1.0f);
  EXPECT_EQ(two->GetExtents().y, 2.0f);
  EXPECT_EQ(two->GetExtents().z, 3.0f);
  EXPECT_FALSE(two->GetCarveOnlyWhenStill());

  // The current form round-trips through the binary archives.
  two->SetCenter({0.0f, 0.25f, 0.0f});
  two->SetMoveTolerance(0.3f);
  two->SetCarving(true);
  StoredObject current;
  current.Store(*two, kNavigationObstacleTypeName);
  NavigationObstacle* back = NewLooseObstacle();
  current.ReadBinary<BinaryReader>(*back);
  EXPECT_EQ(back->GetExtents().z, 3.0f);
  EXPECT_EQ(back->GetCenter().y, 0.25f);
  EXPECT_EQ(back->GetMoveTolerance(), 0.3f);
  EXPECT_TRUE(back->GetCarving());
  // These obstacles are on no entity, so they are destroyed by hand.
  DestroyObject(one, false);
  DestroyObject(two, false);
  DestroyObject(back, false);
}

TEST_F(NavigationObstacleTest, SettersStoreWithoutValidatingAndAnUnchangedShapeDoesNotRefit) {
  NavigationObstacle* obstacle = NewObstacle({0, 0, 0});
  // A cylinder height is stored as a half extent: 3 becomes 1.5.
  obstacle->SetCylinderHeight(3.0f);
  EXPECT_EQ(obstacle->GetExtents().y, 1.5f);
  // The cylinder setters raise a value that is too small to the minimum, while SetExtents below
  // keeps even a negative one.
  obstacle->SetCylinderRadius(-1.0f);
  EXPECT_EQ(obstacle->GetExtents().x, kMinimumSize);
  obstacle->SetExtents({2.0f, -1.0f, 4.0f});
  EXPECT_EQ(obstacle->GetExtents().y, -1.0f);  // no Validate
  // This step clears the change flags and settles the version, so that any mark seen afterwards
  // comes from SetShape.
  obstacle->UpdateCarvingState();
  const int32_t version = obstacle->GetShapeVersion();
  // The obstacle is a box already. Setting the same shape must not replace the extents given
  // above, nor raise the version.
  obstacle->SetShape(kObstacleShapeBox);
  EXPECT_EQ(obstacle->GetExtents().x, 2.0f);
  EXPECT_EQ(obstacle->GetChangeFlags(), 0u);
  obstacle->UpdateCarvingState();
  EXPECT_EQ(obstacle->GetShapeVersion(), version);
  // A new shape refits (no renderer: the default extents) and marks the obstacle.
  obstacle->SetShape(kObstacleShapeCylinder);
  EXPECT_EQ(obstacle->GetExtents().y, kDefaultCylinderExtents.y);
  EXPECT_NE(obstacle->GetChangeFlags() & kObstacleDirty, 0u);
}

TEST_F(NavigationObstacleTest, CarvingOnlyWhenStillCountsMovesAndRestAsTheStateStepSays) {
  NavigationObstacle* obstacle = NewObstacle({0, 0, 0}, true, true);
  obstacle->SetMoveTolerance(0.2f);  // t 0.2, t2 0.1
  obstacle->SetStillDelay(0.1f);     // three frames of 0.04 s
  obstacle->UpdateCarvingState();
  EXPECT_EQ(obstacle->GetShapeVersion(), 1);  // a new obstacle is dirty
  EXPECT_EQ(obstacle->GetChangeFlags(), 0u);
  TransformComponent* transform = TransformOf(obstacle);
  // A move within the tolerance takes no snapshot, so the next position is still measured from 0
  // and small steps add up.
  transform->SetWorldPosition({0.15f, 0, 0});  // within t
  obstacle->UpdateCarvingState();
  EXPECT_EQ(obstacle->GetShapeVersion(), 1);
  EXPECT_FALSE(obstacle->IsMoving());
  transform->SetWorldPosition({0.3f, 0, 0});  // beyond t from the snapshot at 0
  obstacle->UpdateCarvingState();
  EXPECT_EQ(obstacle->GetShapeVersion(), 2);
  EXPECT_TRUE(obstacle->IsMoving());
  // Each step is 0.15, less than the 0.2 needed to start moving but more than the 0.1 that counts
  // while moving. The version stays at 2 because it rises when motion starts and when it ends, not
  // on the frames between.
  for (float x : {0.45f, 0.6f, 0.75f}) {  // each beyond t2 from the last snapshot
    transform->SetWorldPosition({x, 0, 0});
    obstacle->UpdateCarvingState();
    EXPECT_EQ(obstacle->GetStillTime(), 0.0f);
    EXPECT_EQ(obstacle->GetShapeVersion(), 2);
    EXPECT_TRUE(obstacle->IsMoving());
  }
  // Two frames at rest make 0.08 s, short of the 0.1 s delay. The third makes 0.12 s, ends the
  // motion and raises the version to 3.
  for (int frame = 0; frame < 2; ++frame) {
    obstacle->UpdateCarvingState();
    EXPECT_TRUE(obstacle->IsMoving()) << frame;
  }
  obstacle->UpdateCarvingState();
  EXPECT_FALSE(obstacle->IsMoving());
  EXPECT_EQ(obstacle->GetShapeVersion(), 3);
  EXPECT_GT(obstacle->GetStillTime(), 0.1f);  // kept, and no snapshot: a move from 0.75 counts
  // The distance from 0.75 is 0.25, beyond the starting tolerance of 0.2.
  transform->SetWorldPosition({1.0f, 0, 0});
  obstacle->UpdateCarvingState();
  EXPECT_TRUE(obstacle->IsMoving());
  EXPECT_EQ(obstacle->GetShapeVersion(), 4);
}

TEST_F(NavigationObstacleTest, WithoutTheStillModeEachMoveBeyondTheToleranceRaisesTheVersion) {
  NavigationObstacle* obstacle = NewObstacle({0, 0, 0}, true, false);
  obstacle->SetMoveTolerance(0.2f);
  obstacle->UpdateCarvingState();
  TransformComponent* transform = TransformOf(obstacle);
  for (int step = 1; step <= 3; ++step) {
    // Steps of 0.25 each pass the 0.2 tolerance, so the version goes 2, 3, 4 after the initial 1.
    // In this mode the obstacle never counts as moving and gathers no still time.
    transform->SetWorldPosition({0.25f * static_cast<float>(step), 0, 0});
    obstacle->UpdateCarvingState();
    EXPECT_EQ(obstacle->GetShapeVersion(), 1 + step);
    EXPECT_FALSE(obstacle->IsMoving());
    EXPECT_EQ(obstacle->GetStillTime(), 0.0f);
  }
  transform->SetWorldPosition({0.85f, 0, 0});  // 0.1 from the last snapshot
  obstacle->UpdateCarvingState();
  EXPECT_EQ(obstacle->GetShapeVersion(), 4);

  // Turning an obstacle without size is no move.
  obstacle->SetExtents({0, 0, 0});
  // The changed extents raise the version themselves, so they are taken in before the version is
  // noted for the rotation check.
  obstacle->UpdateCarvingState();
  const int32_t version = obstacle->GetShapeVersion();
  transform->SetWorldRotation({0.0f, 0.7071068f, 0.0f, 0.7071068f});
  obstacle->UpdateCarvingState();
  EXPECT_EQ(obstacle->GetShapeVersion(), version);
}

TEST_F(NavigationObstacleTest, TheShapeForCarvingIsScaledTurnedAndBounded) {
  NavigationObstacle* obstacle = NewObstacle({2, 1, 3});
  obstacle->SetShape(kObstacleShapeBox);
  obstacle->SetExtents({1.0f, 0.5f, 2.0f});
  obstacle->SetCenter({0.0f, 0.5f, 0.0f});
  TransformComponent* transform = TransformOf(obstacle);
  transform->SetWorldRotation({0.0f, 0.7071068f, 0.0f, 0.7071068f});  // a quarter turn about y
  transform->SetLocalScale({2.0f, 1.0f, 1.0f});
  CarvingShape shape{};
  obstacle->WriteCarvingShape(&shape);
  EXPECT_EQ(shape.kind, kCarvingShapeBox);
  // The local x half size is scaled, 1 * 2 = 2.
  EXPECT_NEAR(shape.extents.x, 2.0f, 1e-5f);
  // The centre is given in world space: position 1 plus offset 0.5 at a y scale of 1.
  EXPECT_NEAR(shape.centre.y, 1.5f, 1e-5f);
  EXPECT_NEAR(shape.axis0.z, -1.0f, 1e-5f);  // local x turned onto world -z
  // After the quarter turn, world x spans the local z half size of 2, so the width is 4. World z
  // spans the scaled x half size, also 2, and is 4 wide as well.
  EXPECT_NEAR(shape.boundsMax.x - shape.boundsMin.x, 4.0f, 1e-4f);
  EXPECT_NEAR(shape.boundsMax.z - shape.boundsMin.z, 4.0f, 1e-4f);
  // A cylinder takes the larger horizontal scale for its radius.
  obstacle->SetShape(kObstacleShapeCylinder);
  obstacle->SetExtents({0.5f, 1.0f, 0.5f});
  // Of the scales 2 and 1 the larger applies to both horizontal extents, so z is 0.5 * 2 = 1
  // although its own scale is 1.
  EXPECT_NEAR(obstacle->GetScaledExtents().z, 1.0f, 1e-5f);
}

TEST_F(NavigationObstacleTest, AStillCarvingObstacleIsInTheCarverAndAMovingOneInTheCrowd) {
  LoadWalledMesh();
  NavigationObstacle* obstacle = NewObstacle({3, 0, 9}, true, true);
  // With frames of 0.04 s, two synchronisations at rest make 0.08 s and pass this delay; one does
  // not.
  obstacle->SetStillDelay(0.05f);
  manager->SyncObstacles();
  // Dirty on creation, but not moving: straight into the carver.
  EXPECT_NE(EntryOf(obstacle).carvingHandle, -1);
  EXPECT_EQ(EntryOf(obstacle).crowdHandle, -1);
  // Two units in one step start the motion, so the next synchronisation takes the obstacle out of
  // the carver and gives it to the crowd with its position and velocity.
  TransformOf(obstacle)->SetWorldPosition({5, 0, 9});
  obstacle->SetVelocity({1, 0, 0});
  manager->SyncObstacles();
  EXPECT_TRUE(obstacle->IsMoving());
  EXPECT_EQ(EntryOf(obstacle).carvingHandle, -1);
  ASSERT_NE(EntryOf(obstacle).crowdHandle, -1);
  const CrowdObstacle& avoided = Crowd().GetObstacle(EntryOf(obstacle).crowdHandle);
  EXPECT_EQ(avoided.Velocity[0], 1.0f);
  EXPECT_EQ(avoided.Position[0], 5.0f);
  EXPECT_EQ(avoided.Kind, kObstacleBox);
  // The position no longer changes, so the second of these calls passes the still delay and moves
  // the obstacle back into the carver.
  manager->SyncObstacles();
  manager->SyncObstacles();
  EXPECT_FALSE(obstacle->IsMoving());
  EXPECT_NE(EntryOf(obstacle).carvingHandle, -1);
  EXPECT_EQ(EntryOf(obstacle).crowdHandle, -1);
  // Carving off: avoided by the crowd only.
  obstacle->SetCarving(false);
  manager->SyncObstacles();
  EXPECT_EQ(EntryOf(obstacle).carvingHandle, -1);
  EXPECT_NE(EntryOf(obstacle).crowdHandle, -1);
}

TEST_F(NavigationObstacleTest, AnAgentAndAnObstacleOnOneEntityWarnOnceInEitherOrder) {
  for (bool agentFirst : {true, false}) {
    // Capturing has to begin before the entity is created, because the warning comes while its
    // components are being put together.
    ReportCapture capture;
    Entity* entity = CreateEntityWithComponents(CoreString("both"), "TransformComponent",
                                                agentFirst ? "NavigationAgent" : "NavigationObstacle",
                                                agentFirst ? "NavigationObstacle" : "NavigationAgent", nullptr);
    ASSERT_NE(entity, nullptr);
    entities.push_back(entity);
    int warnings = 0;
    for (const CapturedReport& report : capture.reports) {
      // Both the text and the warning flag must match, so other reports made during creation do
      // not disturb the count.
      if (report.text == kNavigationSharedEntityWarning && (report.flags & kReportWarning) != 0) ++warnings;
    }
    EXPECT_EQ(warnings, 1) << agentFirst;
  }
}

}  // namespace
