// The crowd: slot growth and handles, the job split, path requests through the crowd, route repair,
// the neighbour grid over the agents, priorities, and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "navigation/crowd/navigation_crowd_constants.h"
#include "navigation/tests/crowd/crowd_test_fixture.h"

namespace {

using CrowdSlotsTest = CrowdFixture;

// Four agents fill the first slots and a fifth forces the growth. Everything read afterwards goes
// through the same handles, so growth must not renumber an agent or lose its record.
TEST_F(CrowdSlotsTest, GrowsByDoublingAndKeepsHandles) {
  std::vector<int32_t> handles;
  for (int32_t i = 0; i < 4; ++i) handles.push_back(Add(0.5f + i, 0.5f));
  EXPECT_EQ(handles, (std::vector<int32_t>{0, 1, 2, 3}));
  // With slots 0 to 3 taken, the free head is 4, the very handle the next add returns; that add
  // leaves a capacity of 8.
  EXPECT_EQ(crowd_->FreeAgentHead(), 4);
  EXPECT_EQ(Add(4.5f, 3.5f), 4);
  EXPECT_EQ(crowd_->AgentCapacity(), 8);
  EXPECT_EQ(crowd_->FreeAgentHead(), 5);
  // Read only after the growth: position, route and filter are checked for each of the first four
  // agents, since losing one of them would not show in the others.
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(crowd_->GetAgent(i).Position[0], 0.5f + i);
    EXPECT_EQ(crowd_->GetAgent(i).Route.First(), Cell(i, 0));
    EXPECT_EQ(crowd_->GetAgentFilter(i).IncludeMask, 1u);
  }
  // Every parallel array took the growth: the new slots are usable through all of them.
  crowd_->SetPointLinkTraversalRef(7, 0);
  // Slot 7 is the last of the eight and has no agent yet, so its entries must be readable while
  // its in-use flag is clear.
  EXPECT_EQ(crowd_->GetPointLinkTraversal(7).LinkRef, 0u);
  EXPECT_EQ(crowd_->GetAgent(7).Flags & kAgentInUse, 0);
  // The grid holds 8 items per agent and obstacle slot.
  EXPECT_EQ(crowd_->Grid()->PoolSize, 8 * (8 + 4));

  // Removal pushes the slot on the free chain; the next agent takes it.
  int32_t removed = 2;
  // The handle goes in by address and comes back as -1, so the caller no longer holds the number
  // of a slot that another agent may take.
  crowd_->RemoveAgent(&removed);
  EXPECT_EQ(removed, -1);
  // The freed slot 2 goes ahead of slot 5, which was the head until now: the slot freed last is
  // reused first.
  EXPECT_EQ(crowd_->FreeAgentHead(), 2);
  EXPECT_EQ(Add(2.5f, 2.5f), 2);
}

TEST_F(CrowdSlotsTest, RefusalsAndAreaCosts) {
  CrowdSimulation empty;
  EXPECT_FALSE(empty.Initialise(0));
  // Far from every polygon: no slot taken.
  int32_t handle = 7;
  const float far[3] = {100.0f, 0.0f, 100.0f};
  EXPECT_FALSE(crowd_->AddAgent(&handle, far, Params()));
  // The handle started as 7, so this -1 was written by the refused add and is not a leftover.
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(crowd_->FreeAgentHead(), 0);
  // 40 costs: 32 copied, the include mask and the next agent's filter untouched.
  const int32_t a = Add(0.5f, 0.5f), b = Add(1.5f, 0.5f);
  std::vector<float> costs(40);
  // The costs run from 2 to 41, all different from each other and from the 1 in the other agent's
  // filter, so a shifted copy or one that runs on too far is noticed.
  for (size_t i = 0; i < costs.size(); ++i) costs[i] = 2.0f + static_cast<float>(i);
  crowd_->SetAgentAreaCosts(a, costs.data(), 40);
  for (int32_t i = 0; i < 32; ++i) EXPECT_FLOAT_EQ(crowd_->GetAgentFilter(a).AreaCost[i], 2.0f + i);
  EXPECT_EQ(crowd_->GetAgentFilter(a).IncludeMask, 1u);
  for (float cost : crowd_->GetAgentFilter(b).AreaCost) EXPECT_FLOAT_EQ(cost, 1.0f);
}

// The count depends on the workers of the global scheduler, so each case makes its own scheduler
// and destroys it before the next. The crowd needs no agents, since their number is passed in.
TEST(CrowdJobSplitTest, JobCountsOverTheGlobalScheduler) {
  struct Case {
    int32_t workers, agents, jobs;
  };
  // The results fit one job per 50 agents, at most 8 per worker and 16 in all, and never below 1.
  // So 120 agents give 2, 1000 agents on one worker would give 20 but stop at 8, and 10000 agents
  // on 3 workers stop at 16.
  const Case cases[] = {{3, 120, 2}, {8, 1000, 16}, {0, 100, 1}, {8, 49, 1}, {3, 10000, 16}, {1, 1000, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agents);
    ASSERT_TRUE(CreateGlobalJobScheduler("crowd", "crowd", c.workers));
    ASSERT_EQ(GetJobWorkerCount(), c.workers);
    CrowdSimulation crowd;
    EXPECT_EQ(crowd.JobCountFor(c.agents), c.jobs);
    DestroyGlobalJobScheduler();
  }
  int32_t counts[3];
  // 7 over 3 is 2 with one left over, which falls to the last range here; the counts add up to 7,
  // so no agent is left out.
  CrowdSplitRanges(7, 3, counts);
  EXPECT_EQ(std::vector<int32_t>(counts, counts + 3), (std::vector<int32_t>{2, 2, 3}));
  // Threads of a phase: the workers and the waiting one, never more than ranges to run.
  struct Threads {
    int32_t jobs, workers, threads;
  };
  // The results fit the smaller of jobs and workers + 1, but at least 1: 8 workers and the waiting
  // thread make 9, 16 workers would make 17 but there are only 16 ranges, and no jobs still count
  // one thread.
  const Threads threads[] = {{16, 8, 9}, {16, 16, 16}, {16, 15, 16}, {1, 8, 1}, {3, 0, 1}, {0, 4, 1}};
  for (const Threads& t : threads) EXPECT_EQ(CrowdPhaseThreadCount(t.jobs, t.workers), t.threads) << t.jobs;
}

using CrowdRouteTest = CrowdFixture;

// One agent goes through all the steps in turn, each starting from the route the step before left
// behind, so their order matters.
TEST_F(CrowdRouteTest, HandedPathsDistancesResetsAndFilterChanges) {
  const int32_t a = Add(0.5f, 0.5f);
  const float start[3] = {0.5f, 0.0f, 0.5f}, target[3] = {2.5f, 0.0f, 0.5f};
  const NavigationPolygonRef path[3] = {Cell(0, 0), Cell(1, 0), Cell(2, 0)};
  crowd_->SetAgentPath(a, start, target, path, 3, false);
  // This reference is read after every later call. No agent is added while it is held, so no
  // growth of the slots can come in between.
  const SimulatedAgent& agent = crowd_->GetAgent(a);
  EXPECT_EQ(agent.State, kAgentMoving);
  EXPECT_EQ(agent.Route.Count, 3);
  ASSERT_GE(agent.CornerCount, 1);
  EXPECT_TRUE(crowd_->HasRouteAhead(a));
  // The agent stands at x 0.5 and the target is at x 2.5 in the same row: 2 units in a straight
  // line. With no turn on the way, the next waypoint is the target itself.
  EXPECT_NEAR(crowd_->GetRemainingDistance(a), 2.0f, 1e-4f);
  float next[3];
  crowd_->GetNextWaypoint(a, next);
  EXPECT_FLOAT_EQ(next[0], 2.5f);
  // An area cost change makes a route of several polygons stale.
  EXPECT_FALSE(agent.Route.IsStale());
  // Set on the crowd rather than on one agent, the cost must reach the filters of agents already
  // there as well as the default filter.
  crowd_->SetAreaCost(0, 3.0f);
  EXPECT_FLOAT_EQ(crowd_->GetAgentFilter(a).AreaCost[0], 3.0f);
  EXPECT_FLOAT_EQ(crowd_->DefaultFilter()->AreaCost[0], 3.0f);
  EXPECT_TRUE(agent.Route.IsStale());
  // A path that does not hold the agent's polygon is joined by sliding from its start to the agent.
  const NavigationPolygonRef away[2] = {Cell(3, 0), Cell(4, 0)};
  const float awayStart[3] = {3.5f, 0.0f, 0.5f}, awayTarget[3] = {4.5f, 0.0f, 0.5f};
  crowd_->SetAgentPath(a, awayStart, awayTarget, away, 2, false);
  EXPECT_EQ(agent.State, kAgentMoving);
  // The path handed in starts at cell (3, 0), but a route has to begin where the agent stands, so
  // the polygons in between are put in front of it.
  EXPECT_EQ(agent.Route.First(), Cell(0, 0));
  EXPECT_EQ(agent.Route.Last(), Cell(4, 0));
  // One that holds it but then a polygon the filter refuses is not taken.
  const NavigationPolygonRef bad[3] = {Cell(0, 0), Cell(1, 0), tile_ | 200};
  crowd_->SetAgentPath(a, start, target, bad, 3, false);
  // The refused path does not bring back the route joined above: the agent stops with only its own
  // polygon, and that route does not count as valid.
  EXPECT_EQ(agent.State, kAgentIdle);
  EXPECT_FALSE(agent.Route.Valid());
  EXPECT_EQ(agent.Route.First(), Cell(0, 0));
  EXPECT_EQ(agent.Route.Count, 1);
  // Reset: idle on its polygon, targets and flags cleared.
  crowd_->RequestDestination(a, target);
  crowd_->ResetAgentRoute(a);
  EXPECT_EQ(agent.State, kAgentIdle);
  EXPECT_EQ(agent.Flags & (kAgentTargetPending | kAgentHasMoveTarget), 0);
  EXPECT_EQ(agent.Route.Count, 1);
  // The request queued before the reset is dropped by the next processing.
  crowd_->ProcessPathRequests();
  EXPECT_EQ(crowd_->RequestCount(), 0);
  EXPECT_EQ(agent.TargetState, kTargetNone);
}

using CrowdRequestTest = CrowdFixture;

TEST_F(CrowdRequestTest, SecondRequestWaitsThenStartsInTheSameUpdate) {
  const int32_t a = Add(0.5f, 0.5f), b = Add(0.5f, 7.5f);
  const float ta[3] = {7.5f, 0.0f, 7.5f}, tb[3] = {7.5f, 0.0f, 0.5f};
  ASSERT_TRUE(crowd_->RequestDestination(a, ta));
  ASSERT_TRUE(crowd_->RequestDestination(b, tb));
  // One iteration is enough to start the first search but not to finish it, so the second request
  // has to wait.
  crowd_->SetIterationBudget(1);
  crowd_->ProcessPathRequests();
  EXPECT_EQ(crowd_->GetAgent(a).TargetState, kTargetSearching);
  EXPECT_EQ(crowd_->GetAgent(b).TargetState, kTargetRequested);
  // A request stays in the list while its search runs and leaves it only once the search is done,
  // hence 2 and not 1.
  EXPECT_EQ(crowd_->RequestCount(), 2);
  const int32_t first = crowd_->RunningHandle();
  // Asking again for the running search's polygon leaves it running.
  ASSERT_TRUE(crowd_->RequestDestination(a, ta));
  EXPECT_EQ(crowd_->RunningHandle(), first);
  // The crowd and the queue must name the same search. A handle of 0 stands for an empty slot, as
  // the next test shows.
  EXPECT_EQ(crowd_->Queue().Slot().Handle, first);
  EXPECT_NE(crowd_->Queue().Slot().Status, 0u);
  // A budget that lets the first finish starts (and here finishes) the second in the same update.
  crowd_->SetIterationBudget(1000);
  crowd_->ProcessPathRequests();
  EXPECT_EQ(crowd_->RequestCount(), 0);
  for (int32_t h : {a, b}) {
    const SimulatedAgent& agent = crowd_->GetAgent(h);
    EXPECT_EQ(agent.TargetState, kTargetNone);
    EXPECT_EQ(agent.Flags & kAgentTargetPending, 0);
    EXPECT_TRUE(agent.Route.Valid());
    EXPECT_EQ(agent.State, kAgentMoving);
  }
  EXPECT_EQ(crowd_->GetAgent(a).Route.Last(), Cell(7, 7));
  EXPECT_EQ(crowd_->GetAgent(b).Route.Last(), Cell(7, 0));
  // From column 0 to column 7 a route passes through at least 8 cells, whichever way it takes.
  EXPECT_GE(crowd_->GetAgent(a).Route.Count, 8);
}

TEST_F(CrowdRequestTest, RemovingTheSearchingAgentFreesTheSlotForTheNext) {
  // Not const, because removing the agent writes to the handle.
  int32_t a = Add(0.5f, 0.5f);
  const int32_t b = Add(0.5f, 7.5f);
  const float ta[3] = {7.5f, 0.0f, 7.5f}, tb[3] = {7.5f, 0.0f, 0.5f};
  crowd_->RequestDestination(a, ta);
  crowd_->RequestDestination(b, tb);
  crowd_->SetIterationBudget(1);
  crowd_->ProcessPathRequests();
  ASSERT_EQ(crowd_->GetAgent(a).TargetState, kTargetSearching);
  crowd_->RemoveAgent(&a);
  EXPECT_EQ(crowd_->Queue().Slot().Handle, 0);
  EXPECT_EQ(crowd_->RunningHandle(), 0);
  // Removal takes the agent's request out of the list along with its search, which leaves the
  // waiting agent at the front.
  ASSERT_EQ(crowd_->RequestCount(), 1);
  EXPECT_EQ(crowd_->RequestList()[0], b);
  // The budget is still 1, so the waiting search starts here and stays unfinished, which is what
  // the two checks below look for.
  crowd_->ProcessPathRequests();
  EXPECT_EQ(crowd_->GetAgent(b).TargetState, kTargetSearching);
  EXPECT_NE(crowd_->RunningHandle(), 0);
}

TEST_F(CrowdRequestTest, CaptureKeepsOneTreePerAgent) {
  const int32_t a = Add(0.5f, 0.5f);
  crowd_->SetCaptureSearchTrees(true);
  const float t[3] = {7.5f, 0.0f, 7.5f};
  crowd_->RequestDestination(a, t);
  crowd_->ProcessPathRequests();
  const SearchTreeSnapshot* tree = crowd_->FindSearchTree(a);
  ASSERT_NE(tree, nullptr);
  EXPECT_GT(tree->NodeCount, 8);
  EXPECT_EQ(tree->EndPolygon, Cell(7, 7));
  const float u[3] = {0.5f, 0.0f, 7.5f};
  crowd_->RequestDestination(a, u);
  crowd_->ProcessPathRequests();
  // Looked up again rather than read through the earlier pointer, as the second search puts its
  // own tree in place of the first.
  ASSERT_NE(crowd_->FindSearchTree(a), nullptr);
  EXPECT_EQ(crowd_->FindSearchTree(a)->EndPolygon, Cell(0, 7));
}

// A serpentine route over rows 0 to 3 (32 polygons) with route polygons 2 .. 22 blocked.
class CrowdRepairWindowTest : public CrowdFixture {
 protected:
  // Turns a place on the route into a cell index: even rows run left to right, odd rows right to
  // left. Place 7 is cell 7 and place 8 is cell 15, right next to it in the row beyond, so
  // consecutive places share an edge even where the route turns.
  static int32_t Serpentine(int32_t i) { return (i / 8) * 8 + ((i / 8) % 2 == 0 ? i % 8 : 7 - i % 8); }
  std::vector<int32_t> Blocked() const override {
    std::vector<int32_t> blocked;
    // Places 8 to 15 are the whole of row 1, so the agent in row 0 has no open way across to the
    // rest of its route.
    for (int32_t i = 2; i <= 22; ++i) blocked.push_back(Serpentine(i));
    return blocked;
  }
};

// Runs the repair step alone for one agent, without the searches, steering and neighbour gathering
// of a full update. The tests set the route directly, which leaves the agent's state alone, so the
// state is set to moving here.
void RunRepair(CrowdSimulation& crowd, int32_t handle) {
  SimulatedAgent& agent = crowd.GetAgent(handle);
  agent.State = kAgentMoving;
  const int32_t active[1] = {handle};
  // The active list holds handles that index the agent array, so the range needs the array's
  // start: stepping back by the handle from the agent's own record gives it.
  const CrowdJobRange range{&agent - handle, nullptr, active, 1};
  CrowdSharedView shared{};
  // The address of filter 0 is the start of the filter array, for the same kind of indexing; the
  // rest of the view stays zero.
  shared.Filters = &crowd.GetAgentFilter(0);
  CheckAndRepairRoutes(range, shared, crowd.QueryExtents(), CrowdSimulation::JobQuery(0));
}

TEST_F(CrowdRepairWindowTest, AllBlockedWindowKeepsTheRouteWhenSIsPositive) {
  const int32_t a = Add(0.5f, 0.5f);
  std::vector<NavigationPolygonRef> route;
  for (int32_t i = 0; i < 32; ++i) route.push_back(tile_ | static_cast<NavigationPolygonRef>(Serpentine(i)));
  // This point lies in cell (0, 3), index 24, which is the last place of the route: 31 maps to 24
  // + 7 - 7.
  const float target[3] = {0.5f, 0.0f, 3.5f};
  SimulatedAgent& agent = crowd_->GetAgent(a);
  agent.Route.SetPath(target, *crowd_->CrowdQuery(), route.data(), 32, false);
  RunRepair(*crowd_, a);
  ASSERT_EQ(agent.Route.Count, 32);
  // The count alone would not show polygons swapped for others, so the whole route is compared.
  // Although 21 of its polygons are blocked, it stays as it was and no replan is asked for.
  EXPECT_EQ(std::vector<NavigationPolygonRef>(agent.Route.Polygons, agent.Route.Polygons + 32), route);
  EXPECT_EQ(agent.State, kAgentMoving);
  EXPECT_EQ(agent.Flags & kAgentReplanRequested, 0);
}

// Row 1 from x 0 to 7 with cell (3, 1) blocked; rows 0 and 2 are open.
class CrowdRepairSpliceTest : public CrowdFixture {
 protected:
  std::vector<int32_t> Blocked() const override { return {8 + 3}; }
};

TEST_F(CrowdRepairSpliceTest, RouteIsSplicedAroundTheBlockedPolygon) {
  const int32_t a = Add(0.5f, 1.5f);
  std::vector<NavigationPolygonRef> route;
  for (int32_t x = 0; x < 8; ++x) route.push_back(Cell(x, 1));
  const float target[3] = {7.5f, 0.0f, 1.5f};
  SimulatedAgent& agent = crowd_->GetAgent(a);
  agent.Route.SetPath(target, *crowd_->CrowdQuery(), route.data(), 8, false);
  RunRepair(*crowd_, a);
  ASSERT_TRUE(agent.Route.Valid());
  const int32_t n = agent.Route.Count;
  // The shortest way round takes 7 steps along the row and 2 to leave and rejoin it, which makes
  // 10 polygons; the old route had 8.
  ASSERT_GE(n, 9);
  EXPECT_EQ(agent.Route.First(), Cell(0, 1));
  EXPECT_EQ(agent.Route.Last(), Cell(7, 1));
  // The polygons before the blocked one must stay: the repair changes the route from the
  // obstruction on, not from the agent.
  EXPECT_EQ(agent.Route.Polygons[1], Cell(1, 1));
  EXPECT_EQ(agent.Route.Polygons[2], Cell(2, 1));
  for (int32_t i = 0; i < n; ++i) {
    // The low 16 bits of a reference hold the polygon's index in its tile, here row * 8 + column.
    const int32_t index = static_cast<int32_t>(agent.Route.Polygons[i] & 0xFFFF);
    EXPECT_NE(index, 8 + 3) << i;
    if (i == 0) continue;
    const int32_t prev = static_cast<int32_t>(agent.Route.Polygons[i - 1] & 0xFFFF);
    // Columns and rows together may differ by exactly 1. A seam that jumps from cell 10 to cell 12
    // gives 2 and a repeated polygon gives 0, so both ends of the splice are covered.
    EXPECT_EQ(std::abs(index % 8 - prev % 8) + std::abs(index / 8 - prev / 8), 1) << "polygons " << i - 1 << ", " << i;
  }
  EXPECT_EQ(agent.State, kAgentMoving);
}

using CrowdGridTest = CrowdFixture;

TEST_F(CrowdGridTest, PriorityDecidesWhoListsWhom) {
  const int32_t low = Add(2.5f, 2.5f, Params(10)), high = Add(3.5f, 2.5f, Params(50));
  crowd_->Update(0.1f);
  const SimulatedAgent& a = crowd_->GetAgent(low);
  const SimulatedAgent& b = crowd_->GetAgent(high);
  ASSERT_EQ(a.NeighbourCount, 1);
  EXPECT_EQ(a.Neighbours[0].Id, 1);  // the grid id is the list position
  // The centres are 1 apart; less 0.4 that leaves a gap of 0.6, and over 2 this gives 0.3.
  EXPECT_NEAR(a.Neighbours[0].TimeToContact, (1.0f - 0.4f) / 2.0f, 1e-5f);
  EXPECT_EQ(b.NeighbourCount, 0);
}

TEST_F(CrowdGridTest, NeighboursAreTheEightSoonestAndObstaclesJoin) {
  const int32_t self = Add(4.5f, 4.5f);
  // Ten agents and the obstacle compete for eight places, so some must be dropped. The agents are
  // all more than 2 units away, the obstacle only 0.7.
  for (int32_t i = 0; i < 10; ++i) Add(0.5f + static_cast<float>(i % 5) * 0.5f, 4.0f + static_cast<float>(i / 5));
  int32_t obstacle = -1;
  ASSERT_TRUE(crowd_->AddObstacle(&obstacle));
  const float extents[3] = {0.3f, 1.0f, 0.3f}, pos[3] = {5.2f, 0.5f, 4.5f}, zero[3] = {0, 0, 0};
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  crowd_->SetObstacleCylinder(obstacle, extents, x, y, z);
  crowd_->SetObstacleMotion(obstacle, pos, zero);
  crowd_->Update(0.1f);
  const SimulatedAgent& agent = crowd_->GetAgent(self);
  ASSERT_EQ(agent.NeighbourCount, 8);
  EXPECT_EQ(agent.Neighbours[0].Id, crowd_->ActiveAgentCount());  // the obstacle, nearest
  // Equal times are allowed: the rows at z 4 and z 5 lie equally far from the agent at z 4.5.
  for (int32_t i = 1; i < 8; ++i) EXPECT_LE(agent.Neighbours[i - 1].TimeToContact, agent.Neighbours[i].TimeToContact);
}

TEST_F(CrowdGridTest, SeventyThousandAgentsFillTheIdsAndLeaveObstaclesOut) {
  AgentMotionParams params = Params(50, 0);
  params.Radius = 0.1f;
  // The agents share 64 spots, many on top of each other, as only their number matters here.
  for (int32_t i = 0; i < 70000; ++i) {
    int32_t handle = -1;
    const float p[3] = {static_cast<float>(i % 8) + 0.5f, 0.0f, static_cast<float>((i / 8) % 8) + 0.5f};
    ASSERT_TRUE(crowd_->AddAgent(&handle, p, params));
  }
  int32_t obstacle = -1;
  ASSERT_TRUE(crowd_->AddObstacle(&obstacle));
  crowd_->Update(0.1f);
  const NeighbourHashGrid& grid = *crowd_->Grid();
  // At 8 items per slot the pool would need more than half a million items, so it stops at 65535.
  EXPECT_EQ(grid.PoolSize, 65535);
  ASSERT_EQ(grid.ItemsUsed, 65535);
  // Item i must hold id i: the first 65535 agents have one item each, the other 4465 have none,
  // and the obstacle, numbered after all agents, finds no room.
  for (int32_t i = 0; i < grid.ItemsUsed; ++i) {
    if (grid.Items[i].Id != i) { FAIL() << "item " << i << " has id " << grid.Items[i].Id; }
  }
}

TEST_F(CrowdGridTest, UpdateWithoutAgentsMovesNothing) {
  int32_t obstacle = -1;
  ASSERT_TRUE(crowd_->AddObstacle(&obstacle));
  crowd_->Update(0.1f);
  EXPECT_EQ(crowd_->ActiveAgentCount(), 0);
  // This counts what the update gathered, not what exists: the obstacle added above is still
  // there.
  EXPECT_EQ(crowd_->ActiveObstacleCount(), 0);  // not collected
}

// Every allocation of set-up, agents, an obstacle and one update refused in turn.
TEST(CrowdAllocationTest, RefusedAllocationsLeaveAUsableCrowdAndNoLeak) {
  CountingNavigationHooks hooks;
  // Taken before the mesh exists, so that the last check covers the mesh as well; the count taken
  // after it serves for the crowd in each round.
  const int64_t baseline = CountingNavigationHooks::LiveBlocks();
  NavigationMesh* mesh = NavigationMesh::Create();
  ASSERT_TRUE(mesh != nullptr);
  ASSERT_EQ(mesh->Init(NavigationTestMeshSettings(8.0f)), kNavigationSuccess);
  std::vector<NavigationTestCell> cells;
  for (int32_t i = 0; i < 16; ++i) cells.push_back({i % 4, i / 4});
  NavigationTileBlob blob = NavigationCellTile(0, 0, 8, 1.0f, cells);
  ASSERT_EQ(AddNavigationTestTile(*mesh, blob), kNavigationSuccess);
  const int64_t withMesh = CountingNavigationHooks::LiveBlocks();
  const AgentMotionParams params{0.2f, 2.0f, 8.0f, 2.0f, 0.1f, 1u, 50, kAgentUpdateAvoidance | kAgentUpdateReplan, 0, 0};
  int32_t failures = 0;
  // Each round refuses one allocation, a later one each time. Rounds beyond the last allocation
  // refuse nothing and simply run through.
  for (int64_t n = 0; n < 200; ++n) {
    SCOPED_TRACE(n);
    {
      CrowdSimulation crowd;
      CountingNavigationHooks::FailOnlyCall(n);
      // The steps stop at the first refusal, which leaves the crowd half set up in a different
      // place each round.
      bool ok = crowd.Initialise(4) && crowd.AttachMesh(mesh, nullptr, 1.0f, 64);
      // Five agents in a crowd made for four, so that the allocations of the growth are refused in
      // turn too.
      for (int32_t i = 0; i < 5 && ok; ++i) {
        int32_t handle = -1;
        const float p[3] = {0.5f + i * 0.5f, 0.0f, 0.5f};
        ok = crowd.AddAgent(&handle, p, params);
        if (!ok) {
          EXPECT_EQ(handle, -1);
        }
      }
      int32_t obstacle = -1;
      if (ok) ok = crowd.AddObstacle(&obstacle);
      if (ok) {
        const float t[3] = {3.5f, 0.0f, 3.5f};
        crowd.RequestDestination(0, t);
        crowd.Update(0.1f);
      }
      // Only refusals reported by a return value count. One that falls within the update goes
      // unreported here, but the crowd must still recover from it.
      if (!ok) ++failures;
      CountingNavigationHooks::FailOnlyCall(-1);
      // Usable again once memory comes back.
      ASSERT_TRUE(crowd.Initialise(4));
      // The same crowd object is set up a second time on top of whatever the first attempt left,
      // which must be released and not leaked.
      ASSERT_TRUE(crowd.AttachMesh(mesh, nullptr, 1.0f, 64));
      int32_t handle = -1;
      const float p[3] = {1.5f, 0.0f, 1.5f};
      ASSERT_TRUE(crowd.AddAgent(&handle, p, params));
      const float t[3] = {3.5f, 0.0f, 3.5f};
      crowd.RequestDestination(handle, t);
      crowd.Update(0.1f);
      // The goal lies in column 3, row 3 of a tile 4 cells wide: 3 * 4 + 3 = 15.
      EXPECT_EQ(crowd.GetAgent(handle).Route.Last(), mesh->FindTileRef(0, 0, 0) | 15);
    }
    // Checked after the inner block has closed, since the crowd gives its memory back only when it
    // is destroyed.
    EXPECT_EQ(CountingNavigationHooks::LiveBlocks(), withMesh);
  }
  // Guards the test itself: if the refusals no longer reached the crowd's allocations, every round
  // would pass without testing anything.
  EXPECT_GT(failures, 20);
  NavigationMesh::Delete(mesh);
  EXPECT_EQ(CountingNavigationHooks::LiveBlocks(), baseline);
}

}  // namespace
