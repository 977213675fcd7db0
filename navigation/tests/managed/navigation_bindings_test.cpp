// The navigation bindings called from C# on the real runtime: names found only when equal, costs at
// and past both ends of the table (a negative index reported like 32), the crowd settings' floors,
// the engine exception without an area table, nearest points and paths with their corners.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "foundation/reporting/report.h"
#include "navigation/navigation_area_table.h"
#include "navigation/navigation_manager.h"
#include "navigation/navigation_module.h"
#include "navigation/navigation_agent.h"
#include "navigation/navigation_link_component.h"
#include "navigation/navigation_obstacle.h"
#include "navigation/tests/components/navigation_component_test_support.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/global_slots.h"
#include "scripting/assets/script_asset.h"
#include "scripting/components/script_component.h"
#include "scripting/manager/script_manager.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {

class NavigationBindings : public NavigationComponentTest {
 protected:
  void SetUp() override {
    RunModuleBindingCallbackOnce(&RegisterNavigationBindings);
    DefineScriptManagerClass();
    DefineScriptAssetClasses();
    DefineScriptComponentClass();
    NavigationComponentTest::SetUp();
    ASSERT_TRUE(scripts.Open("navigation_binding_test", NAVIGATION_TEST_MANAGED_ASSEMBLY, "NavigationBindingScripts.dll"));
  }
  void TearDown() override {
    SetGlobalSlot(kSlotNavigationAreaTable, nullptr);
    if (table != nullptr) DestroyObjectNow(table);
    scripts.Close();
    NavigationComponentTest::TearDown();
  }

  void InstallTable() {
    table = static_cast<NavigationAreaTable*>(
        CreateObjectOfType(&NavigationAreaTable::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(table, nullptr);
    table->ResetToDefaults();
    SetGlobalSlot(kSlotNavigationAreaTable, table);
  }

  std::string Call(const char* method, std::initializer_list<Object*> objects = {}) {
    return scripts.Call("NavigationBindingScripts", "NavigationBindingCalls", method, objects);
  }

  ModuleScriptsAssembly scripts;
  NavigationAreaTable* table = nullptr;
};

TEST_F(NavigationBindings, AreaNamesMatchWholeAndIndexesPastEitherEndReportAndReadZero) {
  InstallTable();
  ReportCounter reports;
  // The empty name is that of the first unnamed area, 3.
  EXPECT_EQ(Call("AreasByNameAndCost"), "2 -1 -1 3 7.5 1 0 0");
  EXPECT_EQ(table->areas[2].cost, 7.5f);
  // Two setters and two getters out of range, each one error.
  EXPECT_EQ(reports.Count(kReportError), 4);
}

TEST_F(NavigationBindings, CrowdSettingsFloorAtZeroAndReachTheManager) {
  EXPECT_EQ(Call("CrowdSettings"), "0 2.5 0 64");
  EXPECT_EQ(manager->GetAvoidanceHorizon(), 2.5f);
  EXPECT_EQ(manager->GetPathSearchBudget(), 64);
}

// One tile of 2 x 2 squares over x, z 0 .. 8 at height 0.
TEST_F(NavigationBindings, NearestPointsFoundOnlyWithinTheDistanceAndNothingFoundIsInfinitelyFar) {
  ASSERT_NE(manager->LoadAsset(GridAsset(1)), 0);
  EXPECT_EQ(Call("NearestPointsAndARay"), "False 0 Infinity 0 True | True 1 0.5 1 1 1 | False True");
}

TEST_F(NavigationBindings, PathsPlanFromFiniteStartsAndHandOutTheirCorners) {
  ASSERT_NE(manager->LoadAsset(GridAsset(1)), 0);
  InstallTable();
  EXPECT_EQ(Call("PlansAndCorners"), "0 2 | False 2 0 | True 0 2 0 2 1 1 7 7 1 | 0 2 | formatted");
}

TEST_F(NavigationBindings, AgentPriorityZeroRanksNinetyNineInTheCrowd) {
  LoadWalledMesh();
  NavigationAgent* agent = NewAgent({1.0f, 0.0f, 1.0f});
  ASSERT_TRUE(agent->InCrowd());
  EXPECT_EQ(Call("AgentSettings", {agent}), "0 True 3.5 1.25 0");
  EXPECT_EQ(CrowdAgentOf(agent).Params.Priority, 99);
  EXPECT_EQ(agent->GetTopSpeed(), 3.5f);
}

TEST_F(NavigationBindings, AnAgentOutsideTheCrowdReportsAndIsInfinitelyFarFromItsGoal) {
  NavigationAgent* agent = NewAgent({1.0f, 0.0f, 1.0f});
  ASSERT_FALSE(agent->InCrowd());
  ReportCounter reports;
  EXPECT_EQ(Call("UnplacedAgent", {agent}), "False True 0");
  // The distance and the area cost each report once.
  EXPECT_EQ(reports.Count(kReportError), 2);
}

TEST_F(NavigationBindings, ObstacleSizeRoundTripsAsTwiceItsHalfExtents) {
  Entity* entity = NewEntity("obstacle", "NavigationObstacle");
  auto* obstacle = static_cast<NavigationObstacle*>(FindComponentOfType(entity, &NavigationObstacle::typeInfo));
  ASSERT_NE(obstacle, nullptr);
  EXPECT_EQ(Call("ObstacleShape", {obstacle}), "2 4 6 | 0.5 0 -1 | True");
  EXPECT_EQ(obstacle->GetExtents().x, 1.0f);
  EXPECT_EQ(obstacle->GetExtents().y, 2.0f);
  EXPECT_EQ(obstacle->GetExtents().z, 3.0f);
}

TEST_F(NavigationBindings, LinkSettingsAreStoredAndAreasPastEitherEndReported) {
  Entity* entity = NewEntity("link", "NavigationLinkComponent");
  auto* link = static_cast<NavigationLinkComponent*>(FindComponentOfType(entity, &NavigationLinkComponent::typeInfo));
  ASSERT_NE(link, nullptr);
  ReportCounter reports;
  EXPECT_EQ(Call("LinkSettings", {link}), "False 4.5 False 3 True False");
  EXPECT_EQ(reports.Count(kReportError), 2);
  EXPECT_EQ(link->GetCostOverride(), 4.5f);
}

// The walled mesh: x 0 .. 16, z 0 .. 8, without the wall x 6 .. 8, z 0 .. 6. The paths of this
// and the next test are left to their finalisers, which run when the next test reloads the assemblies:
// a native pointer in a path's reference field crashed the collector there.
TEST_F(NavigationBindings, APlacedAgentPlansAroundTheWallTakesThePathAndWarpsOnlyOntoTheMesh) {
  LoadWalledMesh();
  NavigationAgent* agent = NewAgent({1.0f, 0.0f, 1.0f});
  ASSERT_TRUE(agent->InCrowd());
  ReportCounter reports;
  EXPECT_EQ(Call("PlacedAgentPaths", {agent}),
            "True 0 True True True 0 True | 15 0 1 1 0 1 True True True True | False False True False True | "
            "null null | False False True True 3 7");
  // Off the mesh the entity stays where it was sent.
  EXPECT_EQ(reports.Count(kReportError), 0);
}

TEST_F(NavigationBindings, AnAgentOutsideTheCrowdAnswersNeutrallyAndReportsWhatNeedsTheCrowd) {
  NavigationAgent* agent = NewAgent({50.0f, 0.0f, 50.0f});
  ASSERT_FALSE(agent->InCrowd());
  const Float3 before = TransformOf(agent->GetOwner())->GetWorldPosition();
  ReportCounter reports;
  EXPECT_EQ(Call("UnplacedAgentMotion", {agent}), "0 0 0 2 0 False True False 0 0 0 0 False");
  // The edge query, the move and the plan each report once; the move leaves the entity in place.
  EXPECT_EQ(reports.Count(kReportError), 3);
  EXPECT_EQ(TransformOf(agent->GetOwner())->GetWorldPosition().x, before.x);
}

TEST_F(NavigationBindings, ObstacleRadiusHeightVelocityAndThresholdsAreStored) {
  Entity* entity = NewEntity("obstacle", "NavigationObstacle");
  auto* obstacle = static_cast<NavigationObstacle*>(FindComponentOfType(entity, &NavigationObstacle::typeInfo));
  ASSERT_NE(obstacle, nullptr);
  EXPECT_EQ(Call("ObstacleSettings", {obstacle}), "1.5 3 True | 1 0 -2 | 0.25 0.75 1");
  EXPECT_EQ(obstacle->GetExtents().y, 1.5f);
  EXPECT_NE(obstacle->GetChangeFlags() & kObstacleDirty, 0u);
}

TEST_F(NavigationBindings, ALinkEndSetToTheCurrentTransformChangesNothing) {
  Entity* entity = NewEntity("link", "NavigationLinkComponent");
  auto* link = static_cast<NavigationLinkComponent*>(FindComponentOfType(entity, &NavigationLinkComponent::typeInfo));
  ASSERT_NE(link, nullptr);
  TransformComponent* first = NewTransform({1.0f, 0.0f, 1.0f});
  TransformComponent* second = NewTransform({3.0f, 0.0f, 1.0f});
  link->SetStartTransform(GetGlobalObjectIdOf(first));
  link->SetAutoUpdate(true);
  link->SetEndsChanged(false);
  EXPECT_EQ(Call("LinkEnds", {link, first, second}), "True True True");
  // The new end and the cleared start raised the flag.
  EXPECT_TRUE(link->IsDirty());
  EXPECT_EQ(link->GetEndTransform(), GetGlobalObjectIdOf(second));
  EXPECT_EQ(link->GetStartTransform(), 0);
  EXPECT_EQ(Call("LinkById", {link, second}), "True True True");
}

TEST_F(NavigationBindings, ALinkEndSetAgainLeavesThePositionsUnmarked) {
  Entity* entity = NewEntity("link", "NavigationLinkComponent");
  auto* link = static_cast<NavigationLinkComponent*>(FindComponentOfType(entity, &NavigationLinkComponent::typeInfo));
  ASSERT_NE(link, nullptr);
  TransformComponent* first = NewTransform({1.0f, 0.0f, 1.0f});
  link->SetStartTransform(GetGlobalObjectIdOf(first));
  link->SetEndTransform(GetGlobalObjectIdOf(first));
  link->SetAutoUpdate(true);
  link->SetEndsChanged(false);
  EXPECT_EQ(Call("LinkEndsAgain", {link}), "True");
  EXPECT_FALSE(link->IsDirty());
}

TEST_F(NavigationBindings, TheExportedTriangulationIndexesItsOwnVertices) {
  ASSERT_NE(manager->LoadAsset(GridAsset(1)), 0);
  NavigationTriangulation native;
  manager->ExportTriangulation(native);
  EXPECT_EQ(Call("Triangulation"), "0 True True True");
  EXPECT_EQ(Call("TriangulationArrays"), "True True True");
  EXPECT_GT(native.areas.size, 0u);
}

TEST_F(NavigationBindings, WithoutAnAreaTableTheEngineExceptionIsRaised) {
  EXPECT_EQ(Call("WithoutTheTable"), "EngineException");
}

}  // namespace
