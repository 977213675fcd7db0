/*
 * Drives the navigation manager through its registries, its crowd settings, the set-up that the
 * first loaded asset triggers, its frame hooks and the module's class table. Agents, obstacles and
 * links go through one templated driver that receives the register, unregister and look-up calls
 * as lambdas, so the three registries are held to the same rules. The mesh, query, height registry
 * and crowd come into being with the first successful load, which is why many tests load a grid
 * asset before they look at them. Two tests destroy the manager themselves and put a new one in
 * the fixture's pointer before they end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <type_traits>

#include "app/frame/frame_hooks.h"
#include "navigation/core/navigation_constants.h"
#include "navigation/crowd/crowd_simulation.h"
#include "navigation/crowd/height_mesh_registry.h"
#include "navigation/navigation_agent.h"
#include "navigation/navigation_link_component.h"
#include "navigation/navigation_obstacle.h"
#include "navigation/tests/manager/navigation_manager_test_support.h"

namespace {

// One registry driven the same way for agents, obstacles and links.
struct RegistryCase {
  const char* name;
  int32_t removed;                 // which of the three is unregistered
  int32_t expectedIndices[3];      // stored indices afterwards (-1 for the removed one)
};

// The registries only keep pointers, so a component made outside the object system serves.
template <class Component>
struct RegistryComponents {
  Component items[3];
  Component& operator[](int32_t i) { return items[i]; }
};
// The constraint picks this form for components derived from Object. Their constructor takes a
// memory tag and a second argument, so each array element needs its own braces.
template <class Component>
  requires std::is_base_of_v<Object, Component>
struct RegistryComponents<Component> {
  Component items[3] = {{kMemoryTagDefault, 0}, {kMemoryTagDefault, 0}, {kMemoryTagDefault, 0}};
  Component& operator[](int32_t i) { return items[i]; }
};

// Component is named by the caller and the other parameters are deduced from the lambdas. The
// registry must be empty on entry, because the three registrations are expected to land at 0, 1
// and 2; the last loop empties it again for the next case.
template <class Component, class Register, class Unregister, class At>
void RunRegistryCase(const RegistryCase& c, Register registerOne, Unregister unregisterOne, At at) {
  RegistryComponents<Component> components;
  int32_t indices[3] = {-1, -1, -1};
  for (int32_t i = 0; i < 3; ++i) {
    registerOne(&components[i], &indices[i]);
    EXPECT_EQ(indices[i], i) << c.name;
    EXPECT_EQ(components[i].registryIndex, i) << c.name;
  }
  // Unregistering writes -1 through the pointer it is given. It gets a local copy here, so that
  // write can be checked apart from the index stored in the component.
  int32_t callerIndex = indices[c.removed];
  unregisterOne(&callerIndex);
  EXPECT_EQ(callerIndex, -1) << c.name;
  for (int32_t i = 0; i < 3; ++i) {
    if (i == c.removed) continue;
    // Both directions are checked: the component knows its slot, and the slot holds the component.
    // With the middle one removed, component 2 moves from slot 2 to slot 1, so its stored index
    // must be 1 and at(1) must return it.
    const int32_t expected = c.expectedIndices[i];
    EXPECT_EQ(components[i].registryIndex, expected) << c.name << " component " << i;
    EXPECT_EQ(at(expected), &components[i]) << c.name << " component " << i;
  }
  for (int32_t i = 0; i < 3; ++i) {
    if (i == c.removed) continue;
    // The index is read again in each round because the removal before it may have moved this
    // component. After the middle case, components 0 and 2 sit at 0 and 1; removing 0 moves 2 to
    // slot 0, and an index of 1 saved earlier would name no entry.
    int32_t index = components[i].registryIndex;
    unregisterOne(&index);
  }
}

// Expected indices are listed by component, not by slot. The -1 of the removed component is never
// compared, since the driver skips that one.
const RegistryCase kRegistryCases[] = {
    {"middle of three: the last moves into its slot", 1, {0, -1, 1}},
    {"last of three: nothing moves", 2, {0, 1, -1}},
    {"first of three: the last moves to the front", 0, {-1, 1, 0}},
};

TEST_F(NavigationManagerTest, UnregisteringSwapsTheLastIntoTheGapAndRewritesItsIndex) {
  for (const RegistryCase& c : kRegistryCases) {
    RunRegistryCase<NavigationAgent>(
        c, [&](NavigationAgent* a, int32_t* i) { manager->RegisterAgent(a, i); },
        [&](int32_t* i) { manager->UnregisterAgent(i); },
        [&](int32_t i) { return manager->GetAgents().data[i]; });
    // An entry left behind would shift the indices of the next case, which again expects to start
    // at 0.
    EXPECT_EQ(manager->GetAgents().size, 0u);
    RunRegistryCase<NavigationLinkComponent>(
        c, [&](NavigationLinkComponent* l, int32_t* i) { manager->RegisterLink(l, i); },
        [&](int32_t* i) { manager->UnregisterLink(i); },
        [&](int32_t i) { return manager->GetLinks().data[i]; });
    EXPECT_EQ(manager->GetLinks().size, 0u);
    // Obstacles are stored as entries that carry two handles beside the pointer, so this look-up
    // goes through the obstacle field where the other two return the element itself.
    RunRegistryCase<NavigationObstacle>(
        c, [&](NavigationObstacle* o, int32_t* i) { manager->RegisterObstacle(o, i); },
        [&](int32_t* i) { manager->UnregisterObstacle(i); },
        [&](int32_t i) { return manager->GetObstacles().data[i].obstacle; });
    EXPECT_EQ(manager->GetObstacles().size, 0u);
  }
  // An index that names no entry only becomes -1.
  int32_t stale = 7;
  manager->UnregisterAgent(&stale);
  EXPECT_EQ(stale, -1);
}

TEST_F(NavigationManagerTest, ObstacleEntriesStartWithoutHandles) {
  NavigationObstacle obstacle(kMemoryTagDefault, 0);
  int32_t index = -1;
  manager->RegisterObstacle(&obstacle, &index);
  ASSERT_EQ(manager->GetObstacles().size, 1u);
  EXPECT_EQ(manager->GetObstacles().data[0].carvingHandle, -1);
  EXPECT_EQ(manager->GetObstacles().data[0].crowdHandle, -1);
  // The obstacle lives on the stack and the registry keeps only its address, so it has to be taken
  // out before the scope ends.
  manager->UnregisterObstacle(&index);
}

// The settings are followed through three states: stored with no crowd present, passed on to a
// live crowd, and put back to their defaults when the mesh is released.
TEST_F(NavigationManagerTest, CrowdSettingsAreClampedForwardedAndResetWithTheMesh) {
  manager->SetPathSearchBudget(-5);
  EXPECT_EQ(manager->GetPathSearchBudget(), 0);
  // The lower bound itself already counts as too low: setting exactly that value gives 0, just as
  // -3 does.
  manager->SetAvoidanceHorizon(kAvoidanceHorizonLowerBound);
  EXPECT_EQ(manager->GetAvoidanceHorizon(), 0.0f);
  manager->SetAvoidanceHorizon(-3.0f);
  EXPECT_EQ(manager->GetAvoidanceHorizon(), 0.0f);

  // Loading creates the crowd. From here on each setter has to update both the manager's value and
  // the crowd's.
  ASSERT_NE(manager->LoadAsset(GridAsset(1)), 0);
  CrowdSimulation* crowd = manager->GetCrowd();
  ASSERT_NE(crowd, nullptr);
  manager->SetPathSearchBudget(37);
  manager->SetAvoidanceHorizon(1.25f);
  EXPECT_EQ(crowd->IterationBudget(), 37);
  EXPECT_EQ(crowd->Horizon(), 1.25f);
  manager->SetPathSearchBudget(-5);
  manager->SetAvoidanceHorizon(kAvoidanceHorizonLowerBound);
  EXPECT_EQ(crowd->IterationBudget(), 0);
  EXPECT_EQ(crowd->Horizon(), 0.0f);

  // Both settings are moved off 0 before the release, so the reset starts from 37 and 1.25 and not
  // from the clamped values.
  manager->SetPathSearchBudget(37);
  manager->SetAvoidanceHorizon(1.25f);
  manager->ReleaseMesh();
  EXPECT_EQ(manager->GetMesh(), nullptr);
  EXPECT_EQ(manager->GetCrowd(), crowd);  // the crowd stays for the next mesh
  EXPECT_EQ(manager->GetPathSearchBudget(), kDefaultPathSearchBudget);
  EXPECT_EQ(manager->GetAvoidanceHorizon(), kDefaultAvoidanceHorizon);
  EXPECT_EQ(crowd->IterationBudget(), kDefaultPathSearchBudget);
  EXPECT_EQ(crowd->Horizon(), kDefaultAvoidanceHorizon);
}

TEST_F(NavigationManagerTest, TheFirstAssetSetsTheSettingsExtentsAndPresets) {
  NavigationMeshAsset* asset = GridAsset(2);
  // Apart from the tile size, which has to agree with the 8.0 the grid tiles are built with, each
  // value differs from the fixture's settings and from its neighbours. A setting taken from the
  // wrong index therefore shows up below.
  asset->buildSettings = {{8.0f, 2.5f, 0.75f, 1.5f, 0.3f}};
  ASSERT_EQ(manager->LoadAsset(asset), 1);
  EXPECT_EQ(std::memcmp(&manager->GetBuildSettings(), &asset->buildSettings, sizeof asset->buildSettings), 0);
  // The horizontal extents x and z both come from setting 2, the snap radius, while y comes from
  // setting 1, the vertical extent.
  EXPECT_EQ(manager->GetQueryExtents().x, 0.75f);
  EXPECT_EQ(manager->GetQueryExtents().y, 2.5f);
  EXPECT_EQ(manager->GetQueryExtents().z, 0.75f);
  EXPECT_EQ(manager->GetMesh()->Params.TileSize, 8.0f);
  EXPECT_EQ(manager->GetMesh()->Params.StepHeight, 0.3f);
  ASSERT_NE(manager->GetQuery(), nullptr);
  ASSERT_NE(manager->GetHeightRegistry(), nullptr);
  // The probe offset is setting 3, the snap height, times the registry's scale; the range is
  // setting 4, the step, unscaled.
  EXPECT_EQ(manager->GetHeightRegistry()->ProbeOffset(), 1.5f * kHeightRegistryScale);
  EXPECT_EQ(manager->GetHeightRegistry()->ProbeRange(), 0.3f);

  CrowdSimulation* crowd = manager->GetCrowd();
  ASSERT_NE(crowd, nullptr);
  // Preset 0 is the reference: presets 1 to 4 keep its bias and its three weights and set their
  // own divisions, rings and depth. Row i of the table belongs to preset i + 1, so {7, 2, 3}
  // describes preset 3.
  const AvoidancePreset base = crowd->GetAvoidancePreset(0);
  const uint8_t expected[4][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
  for (int32_t i = 0; i < 4; ++i) {
    const AvoidancePreset& preset = crowd->GetAvoidancePreset(i + 1);
    EXPECT_EQ(preset.Divisions, expected[i][0]) << "preset " << i + 1;
    EXPECT_EQ(preset.Rings, expected[i][1]) << "preset " << i + 1;
    EXPECT_EQ(preset.Depth, expected[i][2]) << "preset " << i + 1;
    EXPECT_EQ(preset.VelocityBias, base.VelocityBias);
    EXPECT_EQ(preset.DesiredWeight, base.DesiredWeight);
    EXPECT_EQ(preset.CurrentWeight, base.CurrentWeight);
    EXPECT_EQ(preset.TimeWeight, base.TimeWeight);
  }
  EXPECT_EQ(crowd->QueryExtents()[0], 0.75f * kCrowdExtentScale * kCrowdKH);

  // The asset's point link: its area's flag bit and the area's cost.
  const NavigationMesh* mesh = manager->GetMesh();
  // The active links form a list chained by index, with -1 as its end, so -1 at the head would
  // mean that no link was added.
  ASSERT_NE(mesh->ActivePointLinks, -1);
  const NavigationPointLink& link = mesh->PointLinks[mesh->ActivePointLinks];
  // The fixture's link ends in 3, 2, 1, which arrive as tag, area and the bidirectional flag. Area
  // 2 gives the flags 1 << 2 = 4.
  EXPECT_EQ(link.Flags, 1u << 2);
  EXPECT_EQ(link.Area, 2);
  EXPECT_EQ(link.Cost, UseAreaCost);
  EXPECT_EQ(link.Tag, 3);
  EXPECT_EQ(link.Bidirectional, 1);
  EXPECT_EQ(link.UserId, 0);
}

TEST_F(NavigationManagerTest, AnAssetWithoutTilesMakesNoMeshAndNoReport) {
  ReportCapture reports;
  NavigationMeshAsset* asset = NewAsset();
  // The settings are valid, so the lack of tiles is the only reason for the 0. Unlike a failed
  // set-up, this case stays silent.
  asset->buildSettings = NavigationTestBuildSettings();
  EXPECT_EQ(manager->LoadAsset(asset), 0);
  EXPECT_EQ(manager->GetMesh(), nullptr);
  EXPECT_EQ(manager->GetCrowd(), nullptr);
  EXPECT_EQ(reports.Count(), 0u);
}

// Every allocation of the set-up refused in turn, each time on a fresh manager: a set-up that fails
// reports one error naming its step and leaves no mesh, and every step is met.
TEST_F(NavigationManagerTest, EachFailingSetUpStepReportsOnceAndLeavesNoMesh) {
  NavigationMeshAsset* asset = GridAsset(1);
  const std::string steps[] = {kNavigationStepMeshCreation, kNavigationStepMeshInit, kNavigationStepQueryCreation,
                               kNavigationStepHeightRegistry, kNavigationStepCrowd};
  CountingNavigationHooks hooks;
  // The lambda also renews the fixture's pointer, which would otherwise still name the destroyed
  // manager.
  auto freshManager = [&] {
    DestroyNavigationManager();
    CreateNavigationManager();
    manager = GetNavigationManager();
    CountingNavigationHooks::Install();
  };
  freshManager();
  // A load with nothing refused is measured first. The difference of the two counts is the number
  // of allocations one load makes, and it bounds the loop below.
  const int64_t before = CountingNavigationHooks::Calls();
  ASSERT_NE(manager->LoadAsset(asset), 0);
  const int64_t calls = CountingNavigationHooks::Calls() - before;
  std::set<std::string> seen;
  for (int64_t n = 0; n < calls; ++n) {
    freshManager();
    // Each round repeats the measured load on a new manager, so that n can run from 0 to calls - 1
    // and reach each allocation in turn.
    CountingNavigationHooks::FailOnlyCall(n);
    ReportCapture reports;
    const SurfaceId id = manager->LoadAsset(asset);
    // Refusal is switched off at once, so the checks and the next manager allocate normally.
    CountingNavigationHooks::FailOnlyCall(-1);
    // Not every refused allocation ends the set-up. Where the mesh still stands, the load must
    // have returned a real id, and the checks for a failed set-up do not apply.
    if (manager->GetMesh() != nullptr) {
      EXPECT_NE(id, 0);
      continue;
    }
    EXPECT_EQ(id, 0) << "call " << n;
    ASSERT_EQ(reports.Count(), 1u) << "call " << n;
    EXPECT_EQ(reports.reports[0].flags, kReportError);
    for (const std::string& step : steps) {
      if (reports.reports[0].text.find(step) != std::string::npos) seen.insert(step);
    }
  }
  // Without this check the loop would also pass if some step had never been made to fail.
  for (const std::string& step : steps) EXPECT_TRUE(seen.count(step)) << step;
  // The manager has to go before the blocks are counted, since what it still holds would count as
  // live.
  DestroyNavigationManager();
  EXPECT_EQ(CountingNavigationHooks::LiveBlocks(), 0);
  CreateNavigationManager();
  manager = GetNavigationManager();
}

TEST_F(NavigationManagerTest, TheFrameHooksTakeFreeSlotsAndDoNothingWithoutAManager) {
  DestroyNavigationManager();
  ClearFrameHooks();
  InstallFrameHooks();
  // Installing the general hooks leaves the two navigation slots empty; creating the manager fills
  // them.
  EXPECT_EQ(GetFrameHook(kNavigationAgentsFrameHookSlot), nullptr);
  EXPECT_EQ(GetFrameHook(kNavigationObstaclesFrameHookSlot), nullptr);
  CreateNavigationManager();
  EXPECT_EQ(GetFrameHook(kNavigationAgentsFrameHookSlot), &UpdateNavigationAgentsHook);
  EXPECT_EQ(GetFrameHook(kNavigationObstaclesFrameHookSlot), &UpdateNavigationObstaclesHook);
  // Without a manager the installed hooks return at once.
  const FrameHook agents = GetFrameHook(kNavigationAgentsFrameHookSlot);
  // Both hooks are copied out before the manager goes, so the calls below do not depend on what
  // its destruction does to the slots.
  const FrameHook obstacles = GetFrameHook(kNavigationObstaclesFrameHookSlot);
  DestroyNavigationManager();
  EXPECT_EQ(GetNavigationManager(), nullptr);
  agents();
  obstacles();
  CreateNavigationManager();
  manager = GetNavigationManager();
  // The same two hooks now run with a manager and a mesh, but with no agent or obstacle
  // registered.
  ASSERT_NE(manager->LoadAsset(GridAsset(1)), 0);
  agents();
  obstacles();
  ClearFrameHooks();
}

TEST_F(NavigationManagerTest, BuildSettingsMatchComparesTheFirstFourWithinTheTolerance) {
  const NavigationBuildSettings base = NavigationTestBuildSettings();
  struct Case {
    int32_t index;
    float delta;
    bool match;
  };
  // The deltas are half and four times the tolerance, clear of the limit itself, where float
  // rounding of the sum could tip the result. The negative delta catches a comparison that ignores
  // the sign of the difference. Setting 4 still matches after a change of 10 because it is not
  // compared.
  const Case cases[] = {{0, kBuildSettingsTolerance / 2, true}, {0, kBuildSettingsTolerance * 4, false},
                        {1, -kBuildSettingsTolerance * 4, false}, {2, kBuildSettingsTolerance * 4, false},
                        {3, kBuildSettingsTolerance * 4, false}, {4, 10.0f, true}};
  for (const Case& c : cases) {
    NavigationBuildSettings other = base;
    other.settings[c.index] += c.delta;
    EXPECT_EQ(BuildSettingsMatch(base, other), c.match) << "setting " << c.index << " + " << c.delta;
  }
}

TEST_F(NavigationManagerTest, TheModuleRegistersItsClassesInOrderAndBuildsItsScriptClassesOnce) {
  const NavigationClassRegistration* classes = GetNavigationClassRegistrations();
  // Position matters as well as content: entry i must carry the id at place i.
  const ClassId order[kNavigationClassCount] = {126, 238, 195, 196, 191, 208};
  for (int32_t i = 0; i < kNavigationClassCount; ++i) {
    EXPECT_EQ(classes[i].classId, order[i]);
    // A class that is built is in the registry under its id and name.
    if (classes[i].registerClass != nullptr) {
      const TypeInfo* type = FindTypeById(order[i]);
      ASSERT_NE(type, nullptr) << order[i];
      EXPECT_STREQ(type->className, classes[i].className);
    }
  }
  EXPECT_TRUE(IsClassIdDerivedFrom(126, 6));
  EXPECT_TRUE(IsClassIdDerivedFrom(196, 3));
  EXPECT_EQ(RegisterNavigationBindings(nullptr), 0);

  // The second request has to return the same pointer, so asking for the cache does not build
  // another one.
  NavigationScriptClassCache* cache = GetNavigationScriptClassCache();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(GetNavigationScriptClassCache(), cache);
  // The classes are looked up only by the bindings, on the runtime.
  EXPECT_EQ(cache->classes[0], nullptr);
  EXPECT_EQ(cache->classes[1], nullptr);
  // Releasing and then building takes the cache through a second life, and the closing release
  // pairs with that build.
  ReleaseNavigationScriptClassCache();
  BuildNavigationScriptClassCache();
  EXPECT_NE(GetNavigationScriptClassCache(), nullptr);
  ReleaseNavigationScriptClassCache();
}

}  // namespace
