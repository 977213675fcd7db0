// The crowd: growable tables of agent and obstacle slots over the tiled mesh, the shared path request
// queue, the neighbour grid, the avoidance presets and the set of point links in use. Update runs one
// simulation step as a fixed order of serial steps and parallel phases; a parallel phase splits the
// active agents into at most sixteen ranges and each job writes only the agents of its own range.
#pragma once

#include <cstdint>

#include "navigation/core/navigation_mesh.h"
#include "navigation/core/navigation_query.h"
#include "navigation/crowd/avoidance_solver.h"
#include "navigation/crowd/navigation_agent_route.h"
#include "navigation/crowd/neighbour_grid.h"
#include "navigation/crowd/path_request_queue.h"

struct HeightMeshRegistry;

// Agent flags.
inline constexpr uint8_t kAgentInUse = 1;
inline constexpr uint8_t kAgentArrivalChangedSpeed = 2;
inline constexpr uint8_t kAgentTargetPending = 4;
inline constexpr uint8_t kAgentStopped = 8;
inline constexpr uint8_t kAgentHasMoveTarget = 16;
inline constexpr uint8_t kAgentReplanRequested = 32;
// Steering placed the agent on its target; its position and velocity are written after the phase.
inline constexpr uint8_t kAgentArrivalPending = 64;
// Update flags of the motion parameters.
inline constexpr uint8_t kAgentUpdateAvoidance = 1;
inline constexpr uint8_t kAgentUpdatePointLinks = 2;
inline constexpr uint8_t kAgentUpdateArrival = 4;
inline constexpr uint8_t kAgentUpdateReplan = 8;

enum : uint8_t { kTargetNone = 0, kTargetRequested = 1, kTargetSearching = 2 };
enum : uint8_t { kAgentIdle = 0, kAgentMoving = 1, kAgentOnPointLink = 2, kAgentWaitingForPointLink = 3 };

inline constexpr int32_t kCrowdMaxJobs = 16;
inline constexpr int32_t kCrowdAgentsPerJob = 50;
inline constexpr int32_t kCrowdJobQueryNodes = 500;
inline constexpr int32_t kCrowdMaxCorners = 4;
inline constexpr int32_t kCrowdCollisionIterations = 4;

struct AgentMotionParams {
  float Radius;
  float Height;
  float MaxAcceleration;
  float MaxSpeed;
  float StoppingDistance;
  uint32_t AreaMask;
  uint8_t Priority;
  uint8_t UpdateFlags;
  uint8_t PresetIndex;
  uint8_t Spare;
};

struct SimulatedAgent {
  AgentRoute Route;
  WallSegmentCache Walls;
  AgentMotionParams Params;
  AgentNeighbour Neighbours[kAgentMaxNeighbours];
  // While the slot is free: the next free slot.
  int32_t NeighbourCount;
  NavigationPolygonRef CornerPolygons[kCrowdMaxCorners];
  float CornerPositions[kCrowdMaxCorners][3];
  uint8_t CornerFlags[kCrowdMaxCorners];
  int32_t CornerCount;
  float Position[3];
  float Displacement[3];
  float DesiredVelocity[3];
  float Velocity[3];
  float NewVelocity[3];
  float ObservedVelocity[3];
  float RemainingDistance;
  float TopologyTimer;
  float DesiredSpeed;
  float RequestedTarget[3];
  float TargetPoint[3];
  NavigationPolygonRef TargetPolygon;
  uint8_t TargetState;
  uint8_t State;
  uint8_t Flags;
};

struct PointLinkTraversal {
  float StartPosition[3];
  float LinkStart[3];
  float LinkEnd[3];
  uint32_t Spare;
  NavigationPolygonRef LinkRef;
  float Travelled;
  float Length;
};

enum : int32_t { kObstacleFree = 0, kObstacleCylinder = 1, kObstacleBox = 2 };

struct CrowdObstacle {
  float Position[3];
  float Velocity[3];
  float BoundsHalfExtents[3];
  float Extents[3];
  float Axis0[3];
  float Axis1[3];
  float Axis2[3];
  int32_t Kind;
  int32_t NextFree;
};

// The point links agents are traversing: a sorted array of references.
class BusyPointLinkSet {
 public:
  BusyPointLinkSet() = default;
  ~BusyPointLinkSet();
  BusyPointLinkSet(const BusyPointLinkSet&) = delete;
  BusyPointLinkSet& operator=(const BusyPointLinkSet&) = delete;
  bool Contains(NavigationPolygonRef ref) const;
  // False when the set cannot grow.
  bool Insert(NavigationPolygonRef ref);
  void Remove(NavigationPolygonRef ref);
  void Clear() { count_ = 0; }
  void Release();
  int32_t Count() const { return count_; }

 private:
  NavigationPolygonRef* items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

struct CrowdJobRange {
  SimulatedAgent* Agents;
  PointLinkTraversal* Traversals;
  const int32_t* Active;
  int32_t Count;
};

class CrowdSimulation;

// Runs phase(data, j) for every j below jobCount and returns when all are done.
using CrowdPhaseRunner = void (*)(void* user, void (*phase)(void*, uint32_t), void* data, int32_t jobCount);

// What the jobs of one update read.
struct CrowdSharedView {
  HeightMeshRegistry* Heights;
  const AvoidancePreset* Presets;
  const NeighbourHashGrid* Grid;
  const PolygonFilter* Filters;
  SimulatedAgent* Agents;
  const CrowdObstacle* Obstacles;
  const int32_t* ActiveAgents;
  const int32_t* ActiveObstacles;
  int32_t ActiveAgentCount;
  int32_t ActiveObstacleCount;
  float Horizon;
};

struct CrowdJobContext {
  CrowdJobRange Ranges[kCrowdMaxJobs];
  NavigationQuery* Queries[kCrowdMaxJobs];
  CrowdSharedView Shared;
  CrowdSimulation* Crowd;
  float TimeStep;
  const float* QueryExtents;
  int32_t JobCount;
  // Per range: the arrivals steering left pending.
  int32_t Arrivals[kCrowdMaxJobs];
};

// The crowd's own split: 1 without workers, else min(active / 50, 4 x (workers + 1), 16), at least 1.
int32_t CrowdJobCount(int32_t activeAgents, int32_t workers);
// Range j takes floor(remaining / remaining jobs); writes jobCount counts.
void CrowdSplitRanges(int32_t activeAgents, int32_t jobCount, int32_t* outCounts);
// How many threads share a phase of jobCount ranges: each worker and the waiting thread, never more
// threads than ranges, at least 1.
int32_t CrowdPhaseThreadCount(int32_t jobCount, int32_t workers);

// Parallel steps over one range.
void CheckAndRepairRoutes(const CrowdJobRange& range, const CrowdSharedView& shared, const float* queryExtents,
                          NavigationQuery* query);
void FlagRoutesForReplanning(const CrowdJobRange& range);
void GatherNeighboursForRange(const CrowdJobRange& range, const CrowdSharedView& shared, NavigationQuery* query);

class CrowdSimulation {
 public:
  CrowdSimulation();
  ~CrowdSimulation();
  CrowdSimulation(const CrowdSimulation&) = delete;
  CrowdSimulation& operator=(const CrowdSimulation&) = delete;

  bool Initialise(int32_t capacity);
  bool AttachMesh(const NavigationMesh* mesh, HeightMeshRegistry* heights, float extentScale, int32_t maxNodes);
  void Shutdown();
  void Update(float dt);

  bool AddAgent(int32_t* outHandle, const float* position, const AgentMotionParams& params);
  void RemoveAgent(int32_t* handle);
  SimulatedAgent& GetAgent(int32_t handle) { return agents_[handle]; }
  const SimulatedAgent& GetAgent(int32_t handle) const { return agents_[handle]; }
  PolygonFilter& GetAgentFilter(int32_t index) { return filters_[index]; }
  PointLinkTraversal& GetPointLinkTraversal(int32_t handle) { return traversals_[handle]; }
  void SetPointLinkTraversalRef(int32_t handle, NavigationPolygonRef ref) { traversals_[handle].LinkRef = ref; }
  void SetAgentParams(int32_t handle, const AgentMotionParams& params);
  void SetAgentVelocity(int32_t handle, const float* velocity);
  void SetAgentStopped(int32_t handle, bool stopped);
  void SetAgentPosition(int32_t handle, const float* position);
  bool MoveAgentAlongSurface(int32_t handle, const float* position);
  bool RequestDestination(int32_t index, const float* position);
  bool RequestDestinationByHandle(int32_t handle, const float* position) { return RequestDestination(handle, position); }
  void GetDestination(int32_t handle, float* out) const;
  void GetNextWaypoint(int32_t handle, float* out) const;
  bool HasRouteAhead(int32_t index) const;
  float GetRemainingDistance(int32_t handle);
  void ResetAgentRoute(int32_t handle);
  void SetAgentPath(int32_t handle, const float* start, const float* target, const NavigationPolygonRef* path,
                    int32_t count, bool partial);
  void SetAreaCost(int32_t area, float cost);
  void SetAgentAreaCost(int32_t index, int32_t area, float cost);
  void SetAgentAreaCosts(int32_t handle, const float* costs, int32_t n);

  bool AddObstacle(int32_t* outHandle);
  void RemoveObstacle(int32_t* handle);
  void SetObstacleMotion(int32_t handle, const float* position, const float* velocity);
  void SetObstacleCylinder(int32_t handle, const float* extents, const float* axis0, const float* axis1,
                           const float* axis2);
  void SetObstacleBox(int32_t handle, const float* extents, const float* axis0, const float* axis1,
                      const float* axis2);
  const CrowdObstacle& GetObstacle(int32_t handle) const { return obstacles_[handle]; }

  AvoidancePreset& GetAvoidancePreset(int32_t index) { return presets_[index]; }
  void SetAvoidancePreset(int32_t index, const AvoidancePreset& preset) { presets_[index] = preset; }

  // Serial steps of Update, callable on their own.
  bool CollectActiveAgents();
  void CollectActiveObstacles();
  void ProcessPathRequests();
  void ShortcutOneRouteBySearch(float dt);
  void RebuildNeighbourGrid();
  // Pushes overlapping agents apart and out of obstacles; every displacement of an iteration is formed
  // before any is applied.
  void ResolveCollisions(int32_t iterations = kCrowdCollisionIterations);
  void TriggerPointLinks(float dt);
  void AdvancePointLinkTraversals(float dt);

  bool IsPointLinkBusy(NavigationPolygonRef ref) const { return busyLinks_.Contains(ref); }
  void MarkPointLinkBusy(NavigationPolygonRef ref) { busyLinks_.Insert(ref); }
  // Ends the agent's traversal: its link is free again and it moves on; with jump it stands on the
  // link's end point.
  void CompleteLinkTraversal(int32_t index, bool jumpToEnd);

  // The job count Update uses now (the split rule over the scheduler's workers, or the forced count).
  int32_t JobCountFor(int32_t activeAgents) const;
  // 0 restores the rule; tests compare job counts with it.
  void ForceJobCount(int32_t jobs) { forcedJobs_ = jobs; }
  // Another way to run the parallel phases over the same ranges (null: the engine's jobs); the
  // benchmark compares schedulers with it.
  void SetPhaseRunner(CrowdPhaseRunner runner, void* user) {
    phaseRunner_ = runner;
    phaseRunnerUser_ = user;
  }

  int32_t AgentCapacity() const { return agentCapacity_; }
  int32_t ObstacleCapacity() const { return obstacleCapacity_; }
  int32_t FreeAgentHead() const { return freeAgent_; }
  int32_t ActiveAgentCount() const { return activeAgentCount_; }
  int32_t ActiveObstacleCount() const { return activeObstacleCount_; }
  const int32_t* ActiveAgents() const { return activeAgents_; }
  const int32_t* ActiveObstacles() const { return activeObstacles_; }
  const NeighbourHashGrid* Grid() const { return grid_; }
  const PathRequestQueue& Queue() const { return queue_; }
  PathRequestQueue& Queue() { return queue_; }
  int32_t RunningHandle() const { return runningHandle_; }
  const int32_t* RequestList() const { return requests_; }
  int32_t RequestCount() const { return requestCount_; }
  const PolygonFilter* DefaultFilter() const { return defaultFilter_; }
  const BusyPointLinkSet& BusyLinks() const { return busyLinks_; }
  const float* QueryExtents() const { return queryExtents_; }
  void SetHorizon(float seconds) { horizon_ = seconds; }
  float Horizon() const { return horizon_; }
  void SetIterationBudget(int32_t budget) { iterationBudget_ = budget; }
  int32_t IterationBudget() const { return iterationBudget_; }
  void SetCaptureSearchTrees(bool on) { capture_ = on ? 1 : 0; }
  // The snapshot of an agent's last search, or null.
  // entry point for tests' checks: the captured search of an agent; game has no reader.
  const SearchTreeSnapshot* FindSearchTree(int32_t agent) const;
  NavigationQuery* CrowdQuery() const { return query_; }

  // The sixteen per-job queries shared by the process.
  // entry point for tests' checks: the per-job queries the crowd update hands its jobs; game has no reader.
  static NavigationQuery* JobQuery(int32_t job);

 private:
  bool GrowAgents(int32_t n);
  bool GrowObstacles(int32_t n);
  void RebuildGridStorage();
  void ApplyFilterChange(int32_t handle);
  // Ends the slot's point-link traversal, if any, and frees its link; true when there was one.
  bool EndTraversal(int32_t slot);
  void QueueTarget(int32_t index, NavigationPolygonRef polygon, const float* point);
  void RemoveRequestAt(int32_t i);
  // True when the registry put the position on the ground, or when there is no registry.
  bool SnapHeight(float* position) const;
  bool StoreSearchTree(SearchTreeHolder* holder);

  // The steps of Update, in order.
  void BuildJobContext(CrowdJobContext& context, float dt);
  void RunParallelPhase(CrowdJobContext& context, void (*phase)(void*, uint32_t));
  void RequestReplans();

  int32_t agentCapacity_;
  int32_t freeAgent_;
  PolygonFilter* defaultFilter_;
  SimulatedAgent* agents_;
  PointLinkTraversal* traversals_;
  PolygonFilter* filters_;
  PathRequestQueue queue_;
  AvoidancePreset presets_[5];
  AvoidanceSolver* solver_;
  NeighbourHashGrid* grid_;
  NavigationPolygonRef* pathBuffer_;
  int32_t pathCapacity_;
  BusyPointLinkSet busyLinks_;
  int32_t* activeAgents_;
  int32_t* activeObstacles_;
  int32_t activeAgentCount_;
  int32_t activeObstacleCount_;
  int32_t obstacleCapacity_;
  int32_t freeObstacle_;
  CrowdObstacle* obstacles_;
  uint8_t capture_;
  SearchTreeHolder** holders_;
  int32_t holderCount_;
  float queryExtents_[3];
  float horizon_;
  int32_t iterationBudget_;
  int32_t runningHandle_;
  int32_t* requests_;
  int32_t requestCount_;
  NavigationQuery* query_;
  HeightMeshRegistry* heights_;
  int32_t forcedJobs_;
  CrowdPhaseRunner phaseRunner_;
  void* phaseRunnerUser_;
};
