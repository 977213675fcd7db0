/*
 * Moves a crowd of agents over a navigation mesh, one Update call at a time, after Initialise has
 * made the storage and AttachMesh the queries. Update lists the slots in use, splits them into
 * disjoint ranges and alternates phases that run those ranges in parallel with serial steps for
 * whatever the ranges share: the path request list, the neighbour grid, the busy links and the
 * collision pushes. Parallel code reports back through agent flags and per-range counters, which
 * the next serial step acts on. Free slots are chained through their own records, and storage
 * grows by reallocation, so references into it do not outlive an add.
 */
#include "navigation/crowd/crowd_simulation.h"

#include <cmath>
#include <cstring>

#include "foundation/jobs/job_scheduling.h"
#include "navigation/carving/obstacle_shape_queries.h"
#include "navigation/core/navigation_geometry.h"
#include "navigation/core/navigation_memory.h"
#include "navigation/crowd/crowd_phase_team.h"
#include "navigation/crowd/crowd_steering.h"
#include "navigation/crowd/height_mesh_registry.h"
#include "navigation/crowd/navigation_crowd_constants.h"

namespace {

constexpr int32_t kPathBufferStep = 32;
constexpr int32_t kRouteGrowthStep = 32;
constexpr int32_t kCrowdQueryMaxNodes = 512;
// Repair scans this many polygons from the start of a route for a broken one. Breaks further ahead
// are left until the agent has come closer.
constexpr int32_t kRepairLookAhead = 8;
constexpr int32_t kRepairWindow = 20;
constexpr int32_t kRepairIterations = 128;
constexpr int32_t kRepairMaxPath = 128;
constexpr int32_t kReplanShortRoute = 8;
// Upper limit on the grid items one agent examines. In a denser crowd the rest of the items in
// reach are not considered in that update.
constexpr int32_t kGatherMaxIds = 64;

// Shared by every crowd of the process; only one crowd updates at a time.
NavigationQuery* gJobQueries[kCrowdMaxJobs] = {};

// The job workers that share the parallel phases with the updating thread; like the queries, one for
// the process. It lives as long as the process because its helpers leave without being waited for.
constinit CrowdPhaseTeam gPhaseTeam;

// The queries belong to the process, so this empties the pool for every crowd. The slots are
// nulled so that a second call has nothing left to delete and route repair and wall refresh can
// tell that there is no query.
void FreeJobQueries() {
  for (NavigationQuery*& query : gJobQueries) {
    NavigationQuery::Delete(query);
    query = nullptr;
  }
}

// The neutral filter: all areas cost the same and all include bits are set. AddAgent then narrows
// the mask to the agent's own areas.
void ResetFilter(PolygonFilter& filter) {
  for (float& cost : filter.AreaCost) cost = 1.0f;
  filter.IncludeMask = 0xFFFFFFFFu;
}

// The pointer is replaced only on success, so after a failure the caller still holds its old block
// and must leave its capacity as it was. Elements move as raw bytes and new ones are not
// initialised; callers that grow slot arrays fill in the new part themselves. Earlier pointers
// into the array are dead after a success.
template <typename T>
bool ReallocateArray(T*& array, int32_t n) {
  void* block = NavigationReallocate(array, sizeof(T) * static_cast<size_t>(n));
  if (block == nullptr) return false;
  array = static_cast<T*>(block);
  return true;
}

void Zero3(float* v) { v[0] = v[1] = v[2] = 0.0f; }
void Copy3(float* out, const float* v) { std::memcpy(out, v, sizeof(float) * 3); }

float HorizontalDistanceSq(const float* a, const float* b) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  return dx * dx + dz * dz;
}

// The zero test comes first, so the mesh is never asked for the flags of a null reference.
// Unusable thus means either no polygon or one whose flags the filter rejects.
bool PolygonUsable(const NavigationMesh* mesh, NavigationPolygonRef ref, const PolygonFilter& filter) {
  return ref != 0 && filter.Passes(mesh->GetPolygonFlags(ref));
}

// What repair failures leave behind: the agent stops, asks again next frame.
void RepairFailureA(SimulatedAgent& agent) {
  // RequestReplans runs straight after the repair phase and turns this flag into a new request for
  // RequestedTarget. Repair itself must not queue one, because the request list is shared and this
  // code runs in parallel.
  agent.Flags |= kAgentReplanRequested;
  agent.Walls.Reset();
  agent.RemainingDistance = kCrowdRemainingDistanceMarker;
  agent.Flags &= static_cast<uint8_t>(~kAgentTargetPending);
  agent.CornerCount = 0;
  agent.NeighbourCount = 0;
  // QueueTarget is called with a non-zero polygon, so with zero here the new request cannot pass
  // for a repeat of the search that may still be running for this agent.
  agent.TargetPolygon = 0;
  agent.State = kAgentIdle;
  Zero3(agent.DesiredVelocity);
}

// Shrinks the route to the one polygon the agent stands on, or marks it as having none when first
// is zero, and then applies the common failure state.
void RepairFailureB(SimulatedAgent& agent, NavigationPolygonRef first, const float* position) {
  if (first != 0)
    agent.Route.Reset(first, position);
  else
    agent.Route.ResetInvalid();
  RepairFailureA(agent);
}

// Finds the first unusable polygon near the start of the route, then the next usable one after it,
// searches between the usable neighbours of the gap and splices the result in. The search runs to
// its end inside this call, on the range's own query, and only this agent is written. When the gap
// cannot be closed the route is dropped, unless the break is still far enough ahead to wait for a
// later update.
void RepairOneRoute(SimulatedAgent& agent, const PolygonFilter& filter, const float* queryExtents,
                    NavigationQuery& query) {
  AgentRoute& route = agent.Route;
  const NavigationMesh* mesh = query.Mesh;
  float p[3];
  Copy3(p, agent.Position);
  float target[3];
  Copy3(target, route.Target);
  NavigationPolygonRef first = route.First();
  // The ground under the agent has gone or is now forbidden, so the agent is moved to the nearest
  // usable polygon. The route still holds the old polygon at this point; the replacement lives in
  // first and p, which the search and the splice below use as their start.
  if (!PolygonUsable(mesh, first, filter)) {
    NavigationPolygonRef nearest = 0;
    float point[3];
    query.LocateNearestPolygon(p, queryExtents, filter, &nearest, point);
    if (nearest == 0) {
      route.ResetInvalid();
      RepairFailureA(agent);
      return;
    }
    first = nearest;
    Copy3(p, point);
    Copy3(agent.Position, point);
  }
  // An idle agent needs no path, so its route is kept as just the polygon and point where it
  // stands.
  if (agent.State == kAgentIdle) {
    route.Reset(first, p);
    return;
  }
  const int32_t count = route.Count;
  const int32_t look = count < kRepairLookAhead ? count : kRepairLookAhead;
  int32_t k = -1;
  for (int32_t i = 0; i < look && k < 0; ++i)
    if (!PolygonUsable(mesh, route.Polygons[i], filter)) k = i;
  if (k < 0) return;
  // s is the last route polygon kept in front of the gap. Breaks at index 0 and 1 both give s = 0,
  // which means the agent is right at the break. For k = 3 in a route of 30, s is 2 and the window
  // for a rejoining polygon covers indices 4 to 23.
  const int32_t s = k - 1 > 0 ? k - 1 : 0;
  const int32_t windowEnd = k + 1 + kRepairWindow < count ? k + 1 + kRepairWindow : count;
  int32_t j = -1;
  for (int32_t i = k + 1; i < windowEnd && j < 0; ++i)
    if (PolygonUsable(mesh, route.Polygons[i], filter)) j = i;
  NavigationPolygonRef goal = 0;
  float goalPoint[3];
  if (j >= 0) {
    goal = route.Polygons[j];
    Copy3(goalPoint, target);
  } else if (windowEnd < count) {
    // Nothing usable in the window, yet the route goes on beyond it. With s above zero the agent
    // still has good polygons to walk, so the route stays as it is and is looked at again next
    // update; at s = 0 there is nothing left to wait for.
    if (s != 0) return;
    RepairFailureB(agent, first, p);
    return;
  } else {
    // The gap reaches the end of the route, so the old target polygon is lost too. The repair aims
    // at the usable polygon nearest to the target, and j is set to the last index so that no old
    // tail is appended.
    query.LocateNearestPolygon(target, queryExtents, filter, &goal, goalPoint);
    j = count - 1;
    if (goal == 0) {
      if (s != 0) return;
      RepairFailureB(agent, first, p);
      return;
    }
  }
  NavigationPolygonRef start = first;
  float startPoint[3];
  Copy3(startPoint, p);
  // The search starts in the polygon before the gap, not in the agent's own, so the start point
  // has to be moved onto that polygon as well.
  if (s != 0) {
    start = route.Polygons[s];
    query.NearestPointOnPolygon(start, p, startPoint);
  }
  NavigationStatus status = query.BeginPathSearch(start, goal, startPoint, goalPoint, &filter);
  if (!NavigationFailed(status)) status = query.ContinuePathSearch(kRepairIterations, nullptr);
  int32_t length = 0;
  if (!NavigationFailed(status)) status = query.FinishPathSearch(&length);
  // A partial result stops short of the goal polygon, so the old tail could not be joined to it.
  // It therefore counts as a failure.
  if (NavigationFailed(status) || (status & kNavigationPartialResult) != 0) {
    RepairFailureB(agent, first, p);
    return;
  }
  NavigationPolygonRef found[kRepairMaxPath];
  int32_t foundCount = 0;
  status = query.GetSlicedPath(found, &foundCount, kRepairMaxPath);
  if (NavigationFailed(status)) {
    RepairFailureB(agent, first, p);
    return;
  }
  const int32_t tail = count - (j + 1) > 0 ? count - (j + 1) : 0;
  // The search result begins with the polygon at s, which is already in the kept part, hence the
  // minus one. With count 30, s = 2, j = 5 and five polygons found this is 1 + 2 + 4 + 24 = 31:
  // first, old 1 and 2, found 1 to 4, old 6 to 29.
  const int32_t total = 1 + s + (foundCount > 0 ? foundCount - 1 : 0) + tail;
  // Taken and freed here, on this job's thread.
  auto* merged = static_cast<NavigationPolygonRef*>(
      NavigationAllocateTemporary(sizeof(NavigationPolygonRef) * static_cast<size_t>(total)));
  if (merged == nullptr) {
    RepairFailureB(agent, first, p);
    return;
  }
  int32_t n = 0;
  // Uses first and not the stored polygon 0, because the two differ when the agent was moved to
  // another polygon above.
  merged[n++] = first;
  for (int32_t i = 1; i <= s; ++i) merged[n++] = route.Polygons[i];
  for (int32_t i = 1; i < foundCount; ++i) merged[n++] = found[i];
  for (int32_t i = j + 1; i < count; ++i) merged[n++] = route.Polygons[i];
  const NavigationPolygonRef oldLast = route.Last();
  // A short route that now ends somewhere else may have a better way to the target the agent
  // really asked for, so a full search is requested as well. The old last polygon has to be read
  // before SetPath replaces the route.
  if (n < kReplanShortRoute && (agent.Params.UpdateFlags & kAgentUpdateReplan) != 0 && merged[n - 1] != oldLast)
    agent.Flags |= kAgentReplanRequested;
  const bool partial = (route.Flags & kAgentRoutePartial) != 0;
  // The partial mark is carried over, since closing a gap does not bring the end of the route
  // nearer to the requested target. The merged block is freed on the next line, so the route must
  // not keep a pointer to it.
  route.SetPath(goalPoint, query, merged, n, partial);
  NavigationFreeTemporary(merged);
}

}  // namespace

// One job per kCrowdAgentsPerJob agents, with the remainder ignored, capped at four per thread and
// at kCrowdMaxJobs. More ranges than threads let a quick thread take over work from a slow one.
// With 2 workers the thread cap is 4 * 3 = 12 jobs. Few agents give zero by the division, which is
// raised to 1; without workers the answer is 1.
int32_t CrowdJobCount(int32_t activeAgents, int32_t workers) {
  if (workers <= 0) return 1;
  int32_t jobs = activeAgents / kCrowdAgentsPerJob;
  const int32_t byWorkers = 4 * (workers + 1);
  if (jobs > byWorkers) jobs = byWorkers;
  if (jobs > kCrowdMaxJobs) jobs = kCrowdMaxJobs;
  return jobs < 1 ? 1 : jobs;
}

// Counts the updating thread too, so Update subtracts one to get the helpers. With 12 jobs and 2
// workers it returns 3, meaning 2 helpers; with a single job it returns 1 and no helper is
// submitted.
int32_t CrowdPhaseThreadCount(int32_t jobCount, int32_t workers) {
  const int32_t threads = workers > 0 ? workers + 1 : 1;
  const int32_t shared = jobCount < threads ? jobCount : threads;
  return shared < 1 ? 1 : shared;
}

// Gives each job an equal share of what is still left, so the counts differ by at most one and add
// up to activeAgents. Ten agents over four jobs: 10/4 = 2, 8/3 = 2, 6/2 = 3, 3/1 = 3. outCounts
// needs room for jobCount entries.
void CrowdSplitRanges(int32_t activeAgents, int32_t jobCount, int32_t* outCounts) {
  int32_t remaining = activeAgents;
  for (int32_t j = 0; j < jobCount; ++j) {
    outCounts[j] = remaining / (jobCount - j);
    remaining -= outCounts[j];
  }
}

// --- Busy point links -------------------------------------------------------------------------------

BusyPointLinkSet::~BusyPointLinkSet() { Release(); }

// Gives the storage back and leaves an empty set that can be filled again; the next Insert starts
// from a capacity of 4.
void BusyPointLinkSet::Release() {
  NavigationFree(items_);
  items_ = nullptr;
  count_ = capacity_ = 0;
}

// Binary search for the first item not below ref, so it depends on the ascending order that Insert
// and Remove keep. In an empty set lo stays 0 and the answer is false.
bool BusyPointLinkSet::Contains(NavigationPolygonRef ref) const {
  int32_t lo = 0, hi = count_;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (items_[mid] < ref)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < count_ && items_[lo] == ref;
}

// Keeps the items ascending and without duplicates. A reference already present counts as success;
// false means the storage could not grow, and the set is then unchanged.
bool BusyPointLinkSet::Insert(NavigationPolygonRef ref) {
  int32_t at = 0;
  while (at < count_ && items_[at] < ref) ++at;
  if (at < count_ && items_[at] == ref) return true;
  if (count_ == capacity_) {
    const int32_t grown = capacity_ == 0 ? 4 : capacity_ * 2;
    if (!ReallocateArray(items_, grown)) return false;
    capacity_ = grown;
  }
  std::memmove(items_ + at + 1, items_ + at, sizeof(NavigationPolygonRef) * static_cast<size_t>(count_ - at));
  items_[at] = ref;
  ++count_;
  return true;
}

// The items behind close up in order, so Contains keeps working. Removing a reference that is not
// in the set does nothing.
void BusyPointLinkSet::Remove(NavigationPolygonRef ref) {
  for (int32_t i = 0; i < count_; ++i)
    if (items_[i] == ref) {
      std::memmove(items_ + i, items_ + i + 1, sizeof(NavigationPolygonRef) * static_cast<size_t>(count_ - i - 1));
      --count_;
      return;
    }
}

// --- Parallel steps ----------------------------------------------------------------------------------

void CheckAndRepairRoutes(const CrowdJobRange& range, const CrowdSharedView& shared, const float* queryExtents,
                          NavigationQuery* query) {
  // Without a job query the routes of the whole range are left unchecked, and the update goes on
  // with them as they are.
  if (query == nullptr || query->Mesh == nullptr) return;
  for (int32_t i = 0; i < range.Count; ++i) {
    const int32_t slot = range.Active[i];
    SimulatedAgent& agent = range.Agents[slot];
    // While an agent crosses a link its position comes from the traversal and not from its route,
    // so being off the walkable polygons is normal there and must not be repaired.
    if (agent.State == kAgentOnPointLink) continue;
    RepairOneRoute(agent, shared.Filters[slot], queryExtents, *query);
  }
}

// Marks agents whose route should be searched for again: those without a valid route, and those at
// the end of a partial route whose stamp has gone stale. In the second case the next corner must
// be the route's end and lie within the agent's radius: with radius 0.5, an end 0.4 away gives
// 0.16 < 0.25 and sets the flag. Agents without a move target or without kAgentUpdateReplan are
// left alone.
void FlagRoutesForReplanning(const CrowdJobRange& range) {
  for (int32_t i = 0; i < range.Count; ++i) {
    SimulatedAgent& agent = range.Agents[range.Active[i]];
    if (agent.State == kAgentOnPointLink) continue;
    if ((agent.Flags & kAgentHasMoveTarget) == 0 || (agent.Params.UpdateFlags & kAgentUpdateReplan) == 0) continue;
    if (!agent.Route.Valid()) {
      agent.Flags |= kAgentReplanRequested;
    } else if ((agent.Route.Flags & kAgentRoutePartial) != 0 && agent.Route.IsStale() && agent.CornerCount > 0 &&
               (agent.CornerFlags[0] & kPathCornerEnd) != 0 &&
               HorizontalDistanceSq(agent.CornerPositions[0], agent.Position) <
                   agent.Params.Radius * agent.Params.Radius) {
      agent.Flags |= kAgentReplanRequested;
    }
  }
}

namespace {

// A common view of agents and obstacles for the tests below. An agent's position is at its feet,
// so it spans upwards from there, while an obstacle's is its centre and spans both ways. The
// pointers refer to the live records and serve for one candidate only.
struct NeighbourCandidate {
  const float* Position;
  float Bottom;
  float Top;
  float Radius;
  const float* Velocity;
};

// Fills the agent's list with the others it could meet soonest, in ascending time to contact. A
// stored id is a position in this update's active lists, agents first and obstacles after them, so
// it means nothing once those lists are rebuilt. ResolveCollisions decodes the ids the same way.
void GatherAgentNeighbours(SimulatedAgent& agent, int32_t self, const CrowdSharedView& shared) {
  // Cleared before the early return, so an agent on a link or with avoidance switched off shows no
  // neighbours left from an earlier update.
  agent.NeighbourCount = 0;
  if (agent.State == kAgentOnPointLink || (agent.Params.UpdateFlags & kAgentUpdateAvoidance) == 0) return;
  const float* p = agent.Position;
  const float radius = agent.Params.Radius;
  // The furthest the agent can get within the horizon, plus its radius: at speed 3.5, horizon 2
  // and radius 0.5 this is 7.5. The movement of the others need not be added, because
  // RebuildNeighbourGrid enters them with the area they sweep.
  const float reach = agent.Params.MaxSpeed * shared.Horizon + radius;
  uint16_t ids[kGatherMaxIds];
  const int32_t n = shared.Grid != nullptr ? shared.Grid->CollectItems(p[0] - reach, p[2] - reach, p[0] + reach,
                                                                       p[2] + reach, ids, kGatherMaxIds)
                                           : 0;
  const float* dv = agent.DesiredVelocity;
  const float dvLength = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
  const bool hasDirection = dvLength > kCrowdDirectionThreshold;
  const float dx = hasDirection ? dv[0] / dvLength : 0.0f, dz = hasDirection ? dv[2] / dvLength : 0.0f;
  const float top = p[1] + agent.Params.Height;
  AgentNeighbour kept[kAgentMaxNeighbours];
  int32_t keptCount = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t id = ids[k];
    NeighbourCandidate other;
    if (id < shared.ActiveAgentCount) {
      const int32_t slot = shared.ActiveAgents[id];
      if (slot == self) continue;
      const SimulatedAgent& o = shared.Agents[slot];
      // An agent disregards others whose priority number is lower than its own. Of a pair with 40
      // and 50, the 50 skips the 40 while the 40 keeps the 50; with equal numbers both keep each
      // other.
      if (o.Params.Priority < agent.Params.Priority) continue;
      other = {o.Position, o.Position[1], o.Position[1] + o.Params.Height, o.Params.Radius, o.Velocity};
    } else {
      const int32_t index = id - shared.ActiveAgentCount;
      if (index >= shared.ActiveObstacleCount) continue;
      const CrowdObstacle& o = shared.Obstacles[shared.ActiveObstacles[index]];
      const float* h = o.BoundsHalfExtents;
      // An obstacle becomes a circle round its bounds, with half the diagonal as radius: half
      // extents 3 and 4 give 5. The circle covers the whole box, so the estimate of contact errs
      // towards too early.
      other = {o.Position, o.Position[1] - h[1], o.Position[1] + h[1], std::sqrt(h[0] * h[0] + h[2] * h[2]),
               o.Velocity};
    }
    const float ox = other.Position[0] - p[0], oz = other.Position[2] - p[2];
    // Drops what lies wholly behind the desired direction. The margin of both radii keeps anything
    // that still overlaps the agent sideways or from behind. Without a desired direction nothing
    // is dropped here.
    if (hasDirection && ox * dx + oz * dz < -(other.Radius + radius)) continue;
    if (other.Bottom > top || p[1] > other.Top) continue;
    const float* v = other.Velocity;
    // The gap between the two circles divided by the fastest it could close, as if both headed
    // straight at each other. A distance of 6 with radii of 0.5 and speeds of 1.5 and 3.5 gives 5
    // / 5 = 1. Circles that already overlap give a negative time and so sort to the front.
    const float time = (std::sqrt(ox * ox + oz * oz) - other.Radius - radius) /
                       (std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + agent.Params.MaxSpeed);
    if (time > shared.Horizon) continue;
    // Bounded insertion: a full list takes a candidate only when it is strictly nearer in time.
    if (keptCount == kAgentMaxNeighbours && !(time < kept[keptCount - 1].TimeToContact)) continue;
    // Starts in the free place at the end, or on the last entry when the list is full, which is
    // then overwritten. Later entries shift back until the order fits; equal times keep their
    // order of arrival, so 0.5 put into 0.2, 0.5, 0.9 lands behind the existing 0.5.
    int32_t at = keptCount < kAgentMaxNeighbours ? keptCount : kAgentMaxNeighbours - 1;
    while (at > 0 && kept[at - 1].TimeToContact > time) {
      kept[at] = kept[at - 1];
      --at;
    }
    kept[at] = {id, time};
    if (keptCount < kAgentMaxNeighbours) ++keptCount;
  }
  std::memcpy(agent.Neighbours, kept, sizeof(AgentNeighbour) * static_cast<size_t>(keptCount));
  agent.NeighbourCount = keptCount;
}

// Keeps the cached wall segments for as long as the agent stays near the point they were collected
// around, since collecting them means a query on the mesh. No walls are held when the route lies
// in one polygon or the next corner is its end or a point link.
void RefreshWalls(SimulatedAgent& agent, const PolygonFilter& filter, float horizon, NavigationQuery* query) {
  const AgentRoute& route = agent.Route;
  if (route.First() == route.Last() ||
      (agent.CornerCount > 0 && (agent.CornerFlags[0] & (kPathCornerEnd | kPathCornerPointLink)) != 0)) {
    agent.Walls.Reset();
    return;
  }
  const float* v = agent.Velocity;
  const float range = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * horizon + agent.Params.Radius;
  // The segments cover range but are kept only within a part of it set by kCrowdWallRefreshFactor.
  // The comparison is squared and horizontal, so a change of height alone does not trigger a
  // refresh.
  const float keep = range * kCrowdWallRefreshFactor;
  if (HorizontalDistanceSq(agent.Walls.Centre, agent.Position) < keep * keep) return;
  if (query == nullptr) return;
  agent.Walls.Update(route.First(), agent.Position, range, *query, filter);
}

}  // namespace

// Walls are refreshed in a second loop, after the neighbour lists of the range are complete. The
// wall loop leaves out the same agents that GatherAgentNeighbours returns early for.
void GatherNeighboursForRange(const CrowdJobRange& range, const CrowdSharedView& shared, NavigationQuery* query) {
  for (int32_t i = 0; i < range.Count; ++i) {
    const int32_t slot = range.Active[i];
    GatherAgentNeighbours(range.Agents[slot], slot, shared);
  }
  for (int32_t i = 0; i < range.Count; ++i) {
    const int32_t slot = range.Active[i];
    SimulatedAgent& agent = range.Agents[slot];
    if (agent.State == kAgentOnPointLink || (agent.Params.UpdateFlags & kAgentUpdateAvoidance) == 0) continue;
    RefreshWalls(agent, shared.Filters[slot], shared.Horizon, query);
  }
}

namespace {

// Repair comes first so that flagging judges the route as repaired. The flags it sets are read by
// RequestReplans once all ranges are done.
void RepairPhase(void* data, uint32_t job) {
  auto& context = *static_cast<CrowdJobContext*>(data);
  CheckAndRepairRoutes(context.Ranges[job], context.Shared, context.QueryExtents, context.Queries[job]);
  FlagRoutesForReplanning(context.Ranges[job]);
}
// Gathering reads other agents' positions and velocities, which steering writes only for an arriving
// agent, and that write waits until after the phase: the two share a phase. Within the range every
// agent gathers before any steers, as when the two were phases of their own.
void GatherAndSteerPhase(void* data, uint32_t job) {
  auto& context = *static_cast<CrowdJobContext*>(data);
  // Steering needs the corners of this update, so the three calls keep this order. The count
  // stored in Arrivals tells Update for which ranges it has to apply pending arrivals on its own
  // thread.
  GatherNeighboursForRange(context.Ranges[job], context.Shared, context.Queries[job]);
  UpdateCornersForRange(context.Ranges[job], context.Shared, context.Queries[job]);
  context.Arrivals[job] = ComputeDesiredVelocities(context.Ranges[job], context.Shared, context.TimeStep);
}
// Separation writes only the job's own desired velocities, which avoidance reads of its own agents
// alone: the two share a phase.
void AvoidPhase(void* data, uint32_t job) {
  auto& context = *static_cast<CrowdJobContext*>(data);
  SeparateDesiredVelocities(context.Ranges[job], context.Shared);
  // Fixed capacity on this job's stack: sampling never allocates.
  AvoidanceSolver solver;
  AvoidForRange(context.Ranges[job], context.Shared, solver);
}
// The surface step comes first because it settles the position on the mesh; the height correction
// works on that result and would be lost the other way round.
void MovePhase(void* data, uint32_t job) {
  auto& context = *static_cast<CrowdJobContext*>(data);
  MoveAlongSurfaceForRange(context.Ranges[job], context.Shared, context.Queries[job]);
  SnapHeightsForRange(context.Ranges[job], context.Shared.Heights);
}

}  // namespace

// --- Lifecycle ---------------------------------------------------------------------------------------

CrowdSimulation::CrowdSimulation()
    : agentCapacity_(0),
      freeAgent_(0),
      defaultFilter_(nullptr),
      agents_(nullptr),
      traversals_(nullptr),
      filters_(nullptr),
      presets_{},
      solver_(nullptr),
      grid_(nullptr),
      pathBuffer_(nullptr),
      pathCapacity_(0),
      activeAgents_(nullptr),
      activeObstacles_(nullptr),
      activeAgentCount_(0),
      activeObstacleCount_(0),
      obstacleCapacity_(0),
      freeObstacle_(0),
      obstacles_(nullptr),
      capture_(0),
      holders_(nullptr),
      holderCount_(0),
      queryExtents_{0.0f, 0.0f, 0.0f},
      horizon_(kCrowdDefaultHorizon),
      iterationBudget_(100),
      runningHandle_(0),
      requests_(nullptr),
      requestCount_(0),
      query_(nullptr),
      heights_(nullptr),
      forcedJobs_(0),
      phaseRunner_(nullptr),
      phaseRunnerUser_(nullptr) {}

// Shutdown still uses the link set and the path queue, so these two give up their storage after
// it.
CrowdSimulation::~CrowdSimulation() {
  Shutdown();
  busyLinks_.Release();
  queue_.Release();
}

// Frees all that Initialise and AttachMesh made and returns the crowd to its empty state, so that
// Initialise can follow. It also frees the job queries of the process.
void CrowdSimulation::Shutdown() {
  NavigationFree(defaultFilter_);
  defaultFilter_ = nullptr;
  // Routes own memory of their own and must go before the array that holds them. Free slots are
  // included, so releasing a route that RemoveAgent has already released has to be harmless.
  for (int32_t i = 0; i < agentCapacity_; ++i) agents_[i].Route.Release();
  NavigationFree(agents_);
  NavigationFree(traversals_);
  NavigationFree(filters_);
  NavigationFree(activeAgents_);
  NavigationFree(requests_);
  NavigationFree(pathBuffer_);
  agents_ = nullptr;
  traversals_ = nullptr;
  filters_ = nullptr;
  activeAgents_ = nullptr;
  requests_ = nullptr;
  pathBuffer_ = nullptr;
  pathCapacity_ = 0;
  NeighbourHashGrid::Destroy(grid_);
  grid_ = nullptr;
  NavigationQuery::Delete(query_);
  query_ = nullptr;
  NavigationFree(obstacles_);
  NavigationFree(activeObstacles_);
  obstacles_ = nullptr;
  activeObstacles_ = nullptr;
  for (int32_t i = 0; i < holderCount_; ++i) SearchTreeSnapshot::DestroyHolder(holders_[i]);
  NavigationFree(holders_);
  holders_ = nullptr;
  holderCount_ = 0;
  FreeJobQueries();
  AvoidanceSolver::Destroy(solver_);
  solver_ = nullptr;
  agentCapacity_ = freeAgent_ = 0;
  obstacleCapacity_ = freeObstacle_ = 0;
  activeAgentCount_ = activeObstacleCount_ = 0;
  requestCount_ = 0;
  runningHandle_ = 0;
  busyLinks_.Clear();
  queue_.ClearSlot();
}

// Begins with Shutdown, which deletes the queries too, so AttachMesh has to be called afterwards.
// The capacity must be above zero, because GrowAgents refuses a size that is not larger than the
// present one. After a false return the blocks already made stay owned by the crowd until the next
// Shutdown.
bool CrowdSimulation::Initialise(int32_t capacity) {
  Shutdown();
  const AvoidancePreset preset{0.4f, 2.0f, 0.75f, kCrowdDefaultHorizon, 7, 3, 3, 0};
  for (AvoidancePreset& p : presets_) p = preset;
  solver_ = AvoidanceSolver::Create();
  if (solver_ == nullptr) return false;
  defaultFilter_ = static_cast<PolygonFilter*>(NavigationAllocate(sizeof(PolygonFilter)));
  if (defaultFilter_ == nullptr) return false;
  ResetFilter(*defaultFilter_);
  if (!GrowAgents(capacity) || !GrowObstacles(capacity)) return false;
  pathBuffer_ = static_cast<NavigationPolygonRef*>(NavigationAllocate(sizeof(NavigationPolygonRef) * kPathBufferStep));
  if (pathBuffer_ == nullptr) return false;
  pathCapacity_ = kPathBufferStep;
  return true;
}

bool CrowdSimulation::AttachMesh(const NavigationMesh* mesh, HeightMeshRegistry* heights, float extentScale,
                                 int32_t maxNodes) {
  if (!queue_.Initialise(kPathBufferStep, maxNodes, mesh)) return false;
  NavigationQuery::Delete(query_);
  // The crowd's own query serves short lookups and route upkeep on the updating thread, so its
  // node count is capped; long searches run in the queue with the full maxNodes.
  query_ = NavigationQuery::Create(mesh, maxNodes < kCrowdQueryMaxNodes ? maxNodes : kCrowdQueryMaxNodes);
  if (query_ == nullptr) return false;
  FreeJobQueries();
  // One query for each possible range and not for each thread: a phase picks its query by range
  // number, so two ranges running at once never share search state. If one cannot be made they are
  // all dropped.
  for (NavigationQuery*& job : gJobQueries) {
    job = NavigationQuery::Create(mesh, kCrowdJobQueryNodes);
    if (job == nullptr) {
      FreeJobQueries();
      return false;
    }
  }
  // Half sizes of the box searched round a point for its nearest polygon, with one factor for both
  // horizontal axes and another for the vertical one.
  queryExtents_[0] = extentScale * kCrowdKH;
  queryExtents_[1] = extentScale * kCrowdKV;
  queryExtents_[2] = extentScale * kCrowdKH;
  heights_ = heights;
  return true;
}

NavigationQuery* CrowdSimulation::JobQuery(int32_t job) { return gJobQueries[job]; }

// --- Slots ---------------------------------------------------------------------------------------------

bool CrowdSimulation::GrowAgents(int32_t n) {
  // Unlike GrowObstacles this reports false when there is nothing to grow. If one of the arrays
  // cannot grow, those before it may already be larger, which does no harm since agentCapacity_
  // still holds the old size.
  if (n <= agentCapacity_) return false;
  if (!ReallocateArray(agents_, n) || !ReallocateArray(requests_, n) || !ReallocateArray(filters_, n) ||
      !ReallocateArray(traversals_, n) || !ReallocateArray(activeAgents_, n))
    return false;
  for (int32_t i = agentCapacity_; i < n; ++i) {
    // Zeroed first, so that records compare byte for byte.
    std::memset(&agents_[i], 0, sizeof(SimulatedAgent));
    std::memset(&traversals_[i], 0, sizeof(PointLinkTraversal));
    ResetFilter(filters_[i]);
    agents_[i].Route.Construct();
    agents_[i].Walls.Reset();
    agents_[i].Flags = 0;
    traversals_[i].LinkRef = 0;
    // In a free slot NeighbourCount holds the number of the next free slot. Growing from 4 to 8
    // chains 4, 5, 6, 7 and ends at 8, and an index at or past the capacity means that the list is
    // empty.
    agents_[i].NeighbourCount = i + 1;
  }
  // Replaces the head of the free list, so the list must be empty before growing, or its slots
  // would be lost. AddAgent grows only in that case, and Initialise starts from nothing.
  freeAgent_ = agentCapacity_;
  agentCapacity_ = n;
  RebuildGridStorage();
  return true;
}

// Same scheme as GrowAgents, with a link field of its own, so it too must run only when no free
// obstacle slot is left. The capacity already being large enough counts as success.
bool CrowdSimulation::GrowObstacles(int32_t n) {
  if (n <= obstacleCapacity_) return true;
  if (!ReallocateArray(obstacles_, n) || !ReallocateArray(activeObstacles_, n)) return false;
  for (int32_t i = obstacleCapacity_; i < n; ++i) {
    std::memset(&obstacles_[i], 0, sizeof(CrowdObstacle));
    obstacles_[i].Kind = kObstacleFree;
    obstacles_[i].NextFree = i + 1;
  }
  freeObstacle_ = obstacleCapacity_;
  obstacleCapacity_ = n;
  RebuildGridStorage();
  return true;
}

void CrowdSimulation::RebuildGridStorage() {
  // Sized by slots and not by active records, so the grid is replaced only when storage grows: 100
  // agents and 100 obstacles ask for 1600 items. The sum is done in 64 bits so that it cannot
  // overflow before the cap is applied.
  int64_t items = 8 * (static_cast<int64_t>(agentCapacity_) + obstacleCapacity_);
  if (items > kNeighbourGridMaxItems) items = kNeighbourGridMaxItems;
  NeighbourHashGrid* grid = NeighbourHashGrid::Create();
  if (grid == nullptr) return;
  if (!grid->Initialise(static_cast<int32_t>(items))) {
    NeighbourHashGrid::Destroy(grid);
    return;
  }
  // The old grid goes only once the new one is ready, so a failed allocation leaves a working,
  // smaller grid.
  NeighbourHashGrid::Destroy(grid_);
  grid_ = grid;
}

bool CrowdSimulation::SnapHeight(float* position) const {
  // Without a registry the navigation height stands.
  return heights_ == nullptr || heights_->SnapHeight(position);
}

bool CrowdSimulation::AddAgent(int32_t* outHandle, const float* position, const AgentMotionParams& params) {
  *outHandle = -1;
  // Both Initialise and AttachMesh must have succeeded before agents can be added.
  if (defaultFilter_ == nullptr || query_ == nullptr) return false;
  PolygonFilter filter = *defaultFilter_;
  filter.IncludeMask = params.AreaMask;
  NavigationPolygonRef nearest = 0;
  float point[3];
  query_->LocateNearestPolygon(position, queryExtents_, filter, &nearest, point);
  if (nearest == 0) return false;
  SnapHeight(point);
  // Growth moves the agent array, so the reference to the new slot is taken after this line and no
  // other may be held across it. The capacity doubles, with 1 as the least.
  if (freeAgent_ >= agentCapacity_ && !GrowAgents(agentCapacity_ * 2 > 1 ? agentCapacity_ * 2 : 1)) return false;
  const int32_t slot = freeAgent_;
  SimulatedAgent& agent = agents_[slot];
  // The free list is not touched until the route has its storage, so a failure here leaves the
  // slot free for the next call.
  if (query_->Mesh == nullptr || !agent.Route.Initialise(query_->Mesh, kRouteGrowthStep)) return false;
  // Stored before SetAgentParams runs below, which then finds the mask already equal and does not
  // treat the new agent as one whose filter changed.
  filters_[slot] = filter;
  // Takes the slot off the free list. The link has to be read before NeighbourCount returns to its
  // ordinary meaning and is set to zero.
  freeAgent_ = agent.NeighbourCount;
  *outHandle = slot;
  agent.Route.Reset(nearest, point);
  agent.Walls.Reset();
  agent.Params = params;
  SetAgentParams(slot, params);
  agent.NeighbourCount = 0;
  agent.CornerCount = 0;
  Copy3(agent.Position, point);
  Zero3(agent.Displacement);
  Zero3(agent.DesiredVelocity);
  Zero3(agent.Velocity);
  Zero3(agent.NewVelocity);
  Zero3(agent.ObservedVelocity);
  agent.TopologyTimer = 0.0f;
  agent.DesiredSpeed = 0.0f;
  agent.RemainingDistance = kCrowdRemainingDistanceMarker;
  agent.TargetPolygon = 0;
  agent.TargetState = kTargetNone;
  agent.State = kAgentIdle;
  agent.Flags = kAgentInUse;
  Copy3(agent.RequestedTarget, point);
  return true;
}

// The later requests move up in order, so agents are still served in the order in which they
// asked.
void CrowdSimulation::RemoveRequestAt(int32_t i) {
  std::memmove(requests_ + i, requests_ + i + 1, sizeof(int32_t) * static_cast<size_t>(requestCount_ - i - 1));
  --requestCount_;
}

// Ends a crossing without moving the agent and opens the link to others. The result tells whether
// there was a crossing at all; setting the state is left to the caller.
bool CrowdSimulation::EndTraversal(int32_t slot) {
  PointLinkTraversal& traversal = traversals_[slot];
  if (traversal.LinkRef == 0) return false;
  busyLinks_.Remove(traversal.LinkRef);
  traversal.LinkRef = 0;
  return true;
}

// Puts the slot at the head of the free list, so the next AddAgent gets the same number again. Its
// crossing, request and running search must end here, or the next owner of the slot would inherit
// them.
void CrowdSimulation::RemoveAgent(int32_t* handle) {
  const int32_t slot = *handle;
  SimulatedAgent& agent = agents_[slot];
  if (EndTraversal(slot)) {
    agent.State = kAgentMoving;
    agent.RemainingDistance = kCrowdRemainingDistanceMarker;
  }
  agent.Flags &= static_cast<uint8_t>(~kAgentInUse);
  agent.Route.Release();
  agent.NeighbourCount = freeAgent_;
  freeAgent_ = slot;
  if (agent.TargetState != kTargetNone) {
    for (int32_t i = 0; i < requestCount_; ++i)
      if (requests_[i] == slot) {
        if (agent.TargetState == kTargetSearching) {
          queue_.ClearSlot();
          runningHandle_ = 0;
        }
        RemoveRequestAt(i);
        break;
      }
    agent.TargetState = kTargetNone;
  }
  // Only the recorded tree is cleared. The holder itself stays in the list, where StoreSearchTree
  // finds it again for another agent.
  for (int32_t i = 0; i < holderCount_; ++i)
    if (holders_[i]->Record != nullptr && holders_[i]->Record->AgentIndex == slot) SearchTreeSnapshot::Clear(holders_[i]);
  *handle = -1;
}

// Called after a mask or cost has changed. An agent with a route worth revising gets its stamp
// refreshed, and a search already running for the agent is marked stale, because it was started
// under the old filter.
void CrowdSimulation::ApplyFilterChange(int32_t handle) {
  SimulatedAgent& agent = agents_[handle];
  if (agent.CornerCount > 0 || agent.Route.Count > 1 || (agent.Route.Flags & kAgentRoutePartial) != 0)
    agent.Route.RefreshStamp(true);
  if (agent.TargetState == kTargetSearching) queue_.MarkStale(runningHandle_);
}

// The area mask is held twice, in the parameters and in the filter that queries use. This keeps
// the two equal and reacts only to an actual change.
void CrowdSimulation::SetAgentParams(int32_t handle, const AgentMotionParams& params) {
  agents_[handle].Params = params;
  if (filters_[handle].IncludeMask != params.AreaMask) {
    filters_[handle].IncludeMask = params.AreaMask;
    ApplyFilterChange(handle);
  }
}

void CrowdSimulation::SetAgentVelocity(int32_t handle, const float* velocity) { Copy3(agents_[handle].Velocity, velocity); }

void CrowdSimulation::SetAgentStopped(int32_t handle, bool stopped) {
  if (stopped)
    agents_[handle].Flags |= kAgentStopped;
  else
    agents_[handle].Flags &= static_cast<uint8_t>(~kAgentStopped);
}

void CrowdSimulation::SetAgentPosition(int32_t handle, const float* position) {
  SimulatedAgent& agent = agents_[handle];
  Copy3(agent.Position, position);
  agent.RemainingDistance = kCrowdRemainingDistanceMarker;
  // An agent under way is just put at the new place. An idle one has its route moved along with
  // it: it slides as far as the mesh allows, the route shrinks to where it ended up, and the agent
  // takes that point, which may differ from the one asked for.
  if (agent.State != kAgentIdle || query_ == nullptr) return;
  agent.Route.AdvancePosition(position, *query_, filters_[handle]);
  agent.Route.Reset(agent.Route.First(), agent.Route.Position);
  Copy3(agent.Position, agent.Route.Position);
  agent.CornerCount = 0;
}

// The agent ends where the slide along the mesh ended, which need not be the point given. The
// result tells whether the height could be snapped; without a height registry it is true.
bool CrowdSimulation::MoveAgentAlongSurface(int32_t handle, const float* position) {
  SimulatedAgent& agent = agents_[handle];
  if (query_ == nullptr) return false;
  agent.Route.AdvancePosition(position, *query_, filters_[handle]);
  Copy3(agent.Position, agent.Route.Position);
  const bool snapped = SnapHeight(agent.Position);
  agent.RemainingDistance = kCrowdRemainingDistanceMarker;
  return snapped;
}

// While a search is pending, ProcessPathRequests has cut the route down to the agent's own
// polygon, so the route's target would be the agent's position. The requested point is returned
// instead.
void CrowdSimulation::GetDestination(int32_t handle, float* out) const {
  const SimulatedAgent& agent = agents_[handle];
  Copy3(out, (agent.Flags & kAgentTargetPending) != 0 ? agent.TargetPoint : agent.Route.Target);
}

void CrowdSimulation::GetNextWaypoint(int32_t handle, float* out) const {
  const SimulatedAgent& agent = agents_[handle];
  if (agent.State == kAgentOnPointLink)
    Copy3(out, traversals_[handle].LinkEnd);
  else if (agent.CornerCount == 0)
    Copy3(out, agent.Route.Target);
  else
    Copy3(out, agent.CornerPositions[0]);
}

bool CrowdSimulation::HasRouteAhead(int32_t index) const {
  const SimulatedAgent& agent = agents_[index];
  return agent.CornerCount >= 1 || agent.Route.Count > 1 || traversals_[index].LinkRef != 0;
}

float CrowdSimulation::GetRemainingDistance(int32_t handle) {
  SimulatedAgent& agent = agents_[handle];
  // The marker written wherever the route or position changes makes the stored distance fail this
  // test, and the length is then worked out from freshly collected corners. These go into local
  // arrays, so the corners steering uses stay as they are.
  if (agent.RemainingDistance >= kCrowdRemainingDistanceValidity) return agent.RemainingDistance;
  if (agent.State == kAgentOnPointLink || query_ == nullptr) return kCrowdRemainingDistanceUndetermined;
  float corners[kCrowdMaxCorners][3];
  uint8_t flags[kCrowdMaxCorners];
  NavigationPolygonRef refs[kCrowdMaxCorners];
  int32_t count = 0;
  agent.Route.CollectCorners(&corners[0][0], flags, refs, &count, kCrowdMaxCorners, *query_);
  return RouteCornerLength(agent.Position, count, flags, corners, agent);
}

// Stops the agent and forgets its target. Clearing kAgentTargetPending is what cancels a request:
// ProcessPathRequests finds the flag missing, drops the entry and ends a running search.
// RequestedTarget becomes the agent's own position, so a later replan cannot send it back to the
// old goal.
void CrowdSimulation::ResetAgentRoute(int32_t handle) {
  SimulatedAgent& agent = agents_[handle];
  if (EndTraversal(handle)) agent.State = kAgentMoving;
  agent.Flags &= static_cast<uint8_t>(~kAgentTargetPending);
  agent.CornerCount = 0;
  agent.Route.Reset(agent.Route.First(), agent.Position);
  agent.RemainingDistance = kCrowdRemainingDistanceMarker;
  agent.State = kAgentIdle;
  Zero3(agent.DesiredVelocity);
  agent.Flags &= static_cast<uint8_t>(~(kAgentStopped | kAgentHasMoveTarget | kAgentReplanRequested));
  agent.TargetPolygon = 0;
  Copy3(agent.RequestedTarget, agent.Position);
}

// Installs a path found elsewhere, provided it can be joined to where the agent stands. On failure
// the route is reset to the given polygon and marked invalid, which FlagRoutesForReplanning later
// turns into a new request if the agent has a move target and may replan.
void CrowdSimulation::SetAgentPath(int32_t handle, const float* start, const float* target,
                                   const NavigationPolygonRef* path, int32_t count, bool partial) {
  SimulatedAgent& agent = agents_[handle];
  if (query_ == nullptr) return;
  AgentRoute& route = agent.Route;
  auto fail = [&](NavigationPolygonRef at) {
    route.Reset(at, agent.Position);
    route.SetValid(false);
    agent.State = kAgentIdle;
    agent.RemainingDistance = kCrowdRemainingDistanceMarker;
  };
  if (EndTraversal(handle)) {
    NavigationPolygonRef nearest = 0;
    float point[3];
    query_->LocateNearestPolygon(agent.Position, queryExtents_, filters_[handle], &nearest, point);
    fail(nearest);
  }
  agent.CornerCount = 0;
  const NavigationPolygonRef first = route.First();
  if (count <= 0) {
    fail(first);
    return;
  }
  // Looks for the agent's current polygon in the path. With path A, B, C, D and the agent in C, i
  // becomes 2 and C, D is used. When it is not found i equals count; an agent without a polygon
  // keeps i = 0 and takes the path as it is.
  int32_t i = 0;
  if (first != 0) {
    i = count;
    for (int32_t k = 0; k < count && i == count; ++k)
      if (path[k] == first) i = k;
  }
  if (i == count) {
    route.SetPath(target, *query_, path, count, partial);
    Copy3(route.Position, start);
    // The path does not mention the agent's polygon, so the route is walked from its start point
    // to the agent's position. It is accepted only if that walk arrives in the polygon where the
    // agent stands.
    route.AdvancePosition(agent.Position, *query_, filters_[handle]);
    if (route.First() != first) {
      fail(first);
      return;
    }
  } else {
    for (int32_t k = i; k < count; ++k)
      if (!filters_[handle].Passes(query_->Mesh->GetPolygonFlags(path[k]))) {
        fail(first);
        return;
      }
    route.SetPath(target, *query_, path + i, count - i, partial);
  }
  route.CollectCorners(&agent.CornerPositions[0][0], agent.CornerFlags, agent.CornerPolygons, &agent.CornerCount,
                       kCrowdMaxCorners, *query_);
  agent.RemainingDistance = kCrowdRemainingDistanceMarker;
  agent.State = kAgentMoving;
  Copy3(agent.RequestedTarget, target);
  Copy3(agent.TargetPoint, target);
}

// Overwrites the cost in the filters of all agents in use, including costs set for one agent
// alone. Free slots can be skipped because AddAgent copies the default filter, which is changed
// first.
void CrowdSimulation::SetAreaCost(int32_t area, float cost) {
  if (area < 0 || area >= 32 || defaultFilter_ == nullptr) return;
  defaultFilter_->AreaCost[area] = cost;
  for (int32_t i = 0; i < agentCapacity_; ++i) {
    if ((agents_[i].Flags & kAgentInUse) == 0 || filters_[i].AreaCost[area] == cost) continue;
    filters_[i].AreaCost[area] = cost;
    ApplyFilterChange(i);
  }
}

void CrowdSimulation::SetAgentAreaCost(int32_t index, int32_t area, float cost) {
  if (area < 0 || area >= 32 || filters_[index].AreaCost[area] == cost) return;
  filters_[index].AreaCost[area] = cost;
  ApplyFilterChange(index);
}

void CrowdSimulation::SetAgentAreaCosts(int32_t handle, const float* costs, int32_t n) {
  // Costs past the 32 areas are ignored, and with fewer than 32 the remaining areas keep what they
  // had.
  const int32_t count = n < 32 ? n : 32;
  for (int32_t i = 0; i < count; ++i) filters_[handle].AreaCost[i] = costs[i];
}

bool CrowdSimulation::AddObstacle(int32_t* outHandle) {
  *outHandle = -1;
  if (freeObstacle_ >= obstacleCapacity_ && !GrowObstacles(obstacleCapacity_ * 2 > 1 ? obstacleCapacity_ * 2 : 1))
    return false;
  const int32_t slot = freeObstacle_;
  // The link must be read before the record is zeroed. The new obstacle is a cylinder without size
  // at the origin until its shape and motion are set.
  freeObstacle_ = obstacles_[slot].NextFree;
  std::memset(&obstacles_[slot], 0, sizeof(CrowdObstacle));
  obstacles_[slot].Kind = kObstacleCylinder;
  *outHandle = slot;
  return true;
}

// Kind is what decides whether CollectActiveObstacles lists a slot, so changing it takes the
// obstacle out of the next update.
void CrowdSimulation::RemoveObstacle(int32_t* handle) {
  CrowdObstacle& obstacle = obstacles_[*handle];
  obstacle.Kind = kObstacleFree;
  obstacle.NextFree = freeObstacle_;
  freeObstacle_ = *handle;
  *handle = -1;
}

void CrowdSimulation::SetObstacleMotion(int32_t handle, const float* position, const float* velocity) {
  Copy3(obstacles_[handle].Position, position);
  Copy3(obstacles_[handle].Velocity, velocity);
}

namespace {

using ShapeBounds = void (*)(const float*, const float*, const float*, const float*, float*);

// The bounds are worked out once here and then used by the grid and by neighbour gathering, so the
// extents and axes must not be changed without going through this function.
void StoreObstacleShape(CrowdObstacle& o, int32_t kind, const float* extents, const float* axis0, const float* axis1,
                        const float* axis2, ShapeBounds bounds) {
  o.Kind = kind;
  Copy3(o.Extents, extents);
  Copy3(o.Axis0, axis0);
  Copy3(o.Axis1, axis1);
  Copy3(o.Axis2, axis2);
  bounds(extents, axis0, axis1, axis2, o.BoundsHalfExtents);
}

}  // namespace

void CrowdSimulation::SetObstacleCylinder(int32_t handle, const float* extents, const float* axis0,
                                          const float* axis1, const float* axis2) {
  StoreObstacleShape(obstacles_[handle], kObstacleCylinder, extents, axis0, axis1, axis2, CapsuleBoundsExtents);
}

void CrowdSimulation::SetObstacleBox(int32_t handle, const float* extents, const float* axis0, const float* axis1,
                                     const float* axis2) {
  StoreObstacleShape(obstacles_[handle], kObstacleBox, extents, axis0, axis1, axis2, BoxBoundsExtents);
}

// --- Path requests -------------------------------------------------------------------------------------

bool CrowdSimulation::RequestDestination(int32_t index, const float* position) {
  SimulatedAgent& agent = agents_[index];
  // Kept even when no polygon is found near the point, so that a later replan can try the same
  // place again.
  Copy3(agent.RequestedTarget, position);
  agent.Flags |= kAgentHasMoveTarget;
  NavigationPolygonRef polygon = 0;
  float point[3];
  if (query_ != nullptr) query_->LocateNearestPolygon(position, queryExtents_, filters_[index], &polygon, point);
  if (polygon == 0) {
    agent.TargetPolygon = 0;
    return false;
  }
  QueueTarget(index, polygon, point);
  // An agent in the middle of a link keeps its state and finishes the crossing first;
  // CompleteLinkTraversal sets it moving.
  if (agent.State != kAgentOnPointLink) agent.State = kAgentMoving;
  return true;
}

void CrowdSimulation::QueueTarget(int32_t index, NavigationPolygonRef polygon, const float* point) {
  SimulatedAgent& agent = agents_[index];
  // Already in the list. ProcessPathRequests looks up RequestedTarget afresh when the agent's turn
  // comes, so renewing the polygon is enough. A second entry would break the rule of one per
  // agent, on which the size of requests_ rests.
  if (agent.TargetState == kTargetRequested) {
    agent.TargetPolygon = polygon;
    return;
  }
  if (agent.TargetState == kTargetSearching) {
    // The search under way already leads to this polygon, so it is left to finish. Any other
    // polygon cancels it, and the agent joins the end of the list again.
    if (polygon == agent.TargetPolygon) return;
    queue_.ClearSlot();
    runningHandle_ = 0;
    if (requestCount_ > 0) RemoveRequestAt(0);
    agent.TargetState = kTargetNone;
  } else if (agent.Route.MoveTargetWithinLastPoly(polygon, point)) {
    // The target moved within the polygon where the route already ends, so no search is needed and
    // only the stored distance is out of date.
    agent.RemainingDistance = kCrowdRemainingDistanceMarker;
    return;
  }
  requests_[requestCount_++] = index;
  agent.Flags |= kAgentTargetPending;
  agent.TargetPolygon = polygon;
  agent.TargetState = kTargetRequested;
  Copy3(agent.TargetPoint, point);
}

// Keeps at most one tree per agent and takes over the holder when it returns true; on false the
// caller still owns it and has to destroy it. The holder passed in must carry a record.
bool CrowdSimulation::StoreSearchTree(SearchTreeHolder* holder) {
  const int32_t agent = holder->Record != nullptr ? holder->Record->AgentIndex : -1;
  for (int32_t i = 0; i < holderCount_; ++i)
    if (holders_[i]->Record != nullptr && holders_[i]->Record->AgentIndex == agent) {
      SearchTreeSnapshot::DestroyHolder(holders_[i]);
      holders_[i] = holder;
      return true;
    }
  // A holder emptied by an agent's removal is reused before the list grows.
  for (int32_t i = 0; i < holderCount_; ++i)
    if (holders_[i]->Record == nullptr) {
      SearchTreeSnapshot::DestroyHolder(holders_[i]);
      holders_[i] = holder;
      return true;
    }
  if (!ReallocateArray(holders_, holderCount_ + 1)) return false;
  holders_[holderCount_++] = holder;
  return true;
}

const SearchTreeSnapshot* CrowdSimulation::FindSearchTree(int32_t agent) const {
  for (int32_t i = 0; i < holderCount_; ++i)
    if (holders_[i]->Record != nullptr && holders_[i]->Record->AgentIndex == agent) return holders_[i]->Record;
  return nullptr;
}

// Serves the requests in order on a budget of search iterations shared by all of them. A request
// goes from requested to searching to none, and can do so in one pass when the budget lasts. A
// search that is not finished keeps its entry and goes on in the next update.
void CrowdSimulation::ProcessPathRequests() {
  int32_t budget = iterationBudget_;
  int32_t i = 0;
  while (i < requestCount_) {
    const int32_t slot = requests_[i];
    SimulatedAgent& agent = agents_[slot];
    AgentRoute& route = agent.Route;
    // The agent was removed, reset or failed a repair since it asked, so its entry is dropped and
    // a search running for it is ended.
    if ((agent.Flags & kAgentInUse) == 0 || (agent.Flags & kAgentTargetPending) == 0) {
      if (agent.TargetState == kTargetSearching) {
        queue_.ClearSlot();
        runningHandle_ = 0;
      }
      agent.TargetState = kTargetNone;
    }
    if (agent.TargetState == kTargetRequested) {
      NavigationPolygonRef polygon = 0;
      float point[3];
      // The target is looked up again, because the mesh, the filter or the requested point may
      // have changed while the request waited.
      query_->LocateNearestPolygon(agent.RequestedTarget, queryExtents_, filters_[slot], &polygon, point);
      agent.TargetPolygon = polygon;
      int32_t handle = 0;
      if (polygon != 0 && route.First() != 0)
        handle = queue_.Request(route.First(), polygon, route.Position, point, filters_[slot], capture_);
      if (handle != 0) {
        runningHandle_ = handle;
        agent.TargetState = kTargetSearching;
        const NavigationPolygonRef first = route.First();
        float position[3];
        Copy3(position, route.Position);
        // During the search the route is just the current polygon and point. What the agent walks
        // meanwhile is added to it, which is how the result can be joined on below. The position
        // is copied first because SetPath writes to the route it comes from.
        route.SetPath(position, *query_, &first, 1, false);
      } else {
        agent.TargetState = kTargetNone;
      }
    }
    if (agent.TargetState == kTargetSearching) {
      int32_t used = 0;
      queue_.Update(budget, &used);
      budget -= used;
      const NavigationStatus status = queue_.GetStatus(runningHandle_);
      if (NavigationFailed(status)) {
        route.SetValid(false);
        agent.TargetState = kTargetNone;
      } else if (NavigationSucceeded(status)) {
        const int32_t size = queue_.GetPathSize(runningHandle_);
        if (size > pathCapacity_) {
          // Rounds up to a whole number of steps: 33 polygons give 64, 32 stay 32. If the block
          // cannot grow, TakeResult is told the old capacity.
          const int32_t grown = (size + kPathBufferStep - 1) / kPathBufferStep * kPathBufferStep;
          if (ReallocateArray(pathBuffer_, grown)) pathCapacity_ = grown;
        }
        SearchTreeHolder* holder = capture_ != 0 ? SearchTreeSnapshot::CreateHolder() : nullptr;
        int32_t count = 0, stamp = 0;
        float end[3];
        const NavigationStatus taken =
            queue_.TakeResult(runningHandle_, pathBuffer_, &count, end, &stamp, holder, pathCapacity_);
        const bool usable = NavigationSucceeded(taken) && count >= 1;
        if (holder != nullptr) {
          SearchTreeSnapshot::SetAgent(holder, slot);
          // Once stored, the holder belongs to the list. One without a record or one that could
          // not be stored is destroyed here.
          if (holder->Record == nullptr || !StoreSearchTree(holder)) SearchTreeSnapshot::DestroyHolder(holder);
        }
        route.MeshStamp = stamp;
        // The result begins where the route stood when the search started, so it fits only if the
        // route still ends in that polygon. Otherwise it is discarded.
        if (usable && route.Last() == pathBuffer_[0]) {
          bool keep = true;
          if (route.Count > 1) {
            // The agent moved meanwhile: its walked polygons go in front of the result.
            int32_t head = route.Count - 1;
            // Route A, B, C with result C, D, E: head is 2, the result moves up two places and A,
            // B go in front, giving A, B, C, D, E. When the buffer is too small the far end of the
            // result is cut and the walked part is kept, since the route must begin under the
            // agent.
            if (head > pathCapacity_) head = pathCapacity_;
            if (head + count > pathCapacity_) count = pathCapacity_ - head;
            std::memmove(pathBuffer_ + head, pathBuffer_, sizeof(NavigationPolygonRef) * static_cast<size_t>(count));
            std::memcpy(pathBuffer_, route.Polygons, sizeof(NavigationPolygonRef) * static_cast<size_t>(head));
            count += head;
          }
          // The path ends short of the wanted polygon, so the end point is moved onto the last
          // polygon it does reach.
          if (pathBuffer_[count - 1] != agent.TargetPolygon) {
            float nearest[3];
            if (NavigationFailed(query_->NearestPointOnPolygon(pathBuffer_[count - 1], end, nearest)))
              keep = false;
            else
              Copy3(end, nearest);
          }
          if (keep) route.SetPath(end, *query_, pathBuffer_, count, (taken & kNavigationPartialResult) != 0);
        }
        agent.TargetState = kTargetNone;
      }
    }
    if (agent.TargetState == kTargetNone) {
      agent.Flags &= static_cast<uint8_t>(~kAgentTargetPending);
      queue_.ClearSlot();
      runningHandle_ = 0;
      // Removal brings the next request to index i, so the loop goes on without advancing.
      RemoveRequestAt(i);
      if (budget <= 0) break;
      continue;
    }
    if (budget <= 0) break;
    ++i;
  }
}

// Improves one route per update to keep the cost even. The moving agent with at least three
// polygons that has waited longest is chosen and its timer restarted, so the others come up in
// turn. On equal times the first in slot order wins.
void CrowdSimulation::ShortcutOneRouteBySearch(float dt) {
  int32_t chosen = -1;
  float best = kCrowdPEqual;
  for (int32_t i = 0; i < activeAgentCount_; ++i) {
    SimulatedAgent& agent = agents_[activeAgents_[i]];
    if (agent.State != kAgentMoving || agent.Route.Count < 3) continue;
    agent.TopologyTimer += dt;
    if (agent.TopologyTimer > best) {
      best = agent.TopologyTimer;
      chosen = activeAgents_[i];
    }
  }
  if (chosen < 0 || query_ == nullptr) return;
  SimulatedAgent& agent = agents_[chosen];
  agent.Route.ShortcutBySearch(*query_, filters_[chosen]);
  agent.TopologyTimer = 0.0f;
  if (capture_ == 0) return;
  for (int32_t i = 0; i < holderCount_; ++i)
    if (holders_[i]->Record != nullptr && holders_[i]->Record->AgentIndex == chosen) {
      SearchTreeSnapshot::Capture(holders_[i], agent.Route.First(), agent.Route.Last(), agent.Route.Position,
                                  agent.Route.Target, *query_);
      break;
    }
}

// --- Grid --------------------------------------------------------------------------------------------

void CrowdSimulation::RebuildNeighbourGrid() {
  // Enters agents and obstacles into the grid for this update. It runs after the active lists are
  // final, because the ids are positions in those lists.
  if (grid_ == nullptr) return;
  const int32_t agents = activeAgentCount_ < kNeighbourGridMaxItems ? activeAgentCount_ : kNeighbourGridMaxItems;
  // Agents take their ids first and obstacles get what is left. Obstacles are entered only if all
  // agents fitted, so their ids start at the active agent count, as the readers of the ids assume.
  const int32_t room = kNeighbourGridMaxItems - agents;
  const int32_t obstacles = activeObstacleCount_ < room ? activeObstacleCount_ : room;
  const float h = horizon_;
  double sx = 0.0, sz = 0.0;
  for (int32_t i = 0; i < agents; ++i) {
    const SimulatedAgent& a = agents_[activeAgents_[i]];
    sx += std::fabs(a.Velocity[0]) * h + a.Params.Radius * kCrowdKH;
    sz += std::fabs(a.Velocity[2]) * h + a.Params.Radius * kCrowdKH;
  }
  for (int32_t i = 0; i < obstacles; ++i) {
    const CrowdObstacle& o = obstacles_[activeObstacles_[i]];
    sx += std::fabs(o.Velocity[0]) * h + o.BoundsHalfExtents[0] * kCrowdKH;
    sz += std::fabs(o.Velocity[2]) * h + o.BoundsHalfExtents[2] * kCrowdKH;
  }
  const int32_t n = agents + obstacles;
  float cellX = kCrowdPHigher, cellZ = kCrowdPHigher;
  if (n > 0) {
    // The cell size follows the average swept size of the items, separately for x and z, so that
    // an item covers few cells. Averages below 1 fall back to a fixed size. The sums are doubles
    // so that many small terms do not lose precision.
    cellX = static_cast<float>(sx / n);
    cellZ = static_cast<float>(sz / n);
    if (cellX < 1.0f) cellX = kCrowdPHigher;
    if (cellZ < 1.0f) cellZ = kCrowdPHigher;
  }
  grid_->Clear(cellX, cellZ);
  // Enters the rectangle covered from the present position to the one reached at the horizon,
  // widened by the radius. With x = 2, velocity -3, horizon 2 and radius 0.5 it runs from -4.5 to
  // 2.5 in x.
  auto insert = [&](uint16_t id, const float* p, const float* v, float rx, float rz) {
    const float ex = p[0] + v[0] * h, ez = p[2] + v[2] * h;
    grid_->InsertItem(id, (p[0] < ex ? p[0] : ex) - rx, (p[2] < ez ? p[2] : ez) - rz, (p[0] > ex ? p[0] : ex) + rx,
                      (p[2] > ez ? p[2] : ez) + rz);
  };
  for (int32_t i = 0; i < agents; ++i) {
    const SimulatedAgent& a = agents_[activeAgents_[i]];
    insert(static_cast<uint16_t>(i), a.Position, a.Velocity, a.Params.Radius, a.Params.Radius);
  }
  for (int32_t i = 0; i < obstacles; ++i) {
    const CrowdObstacle& o = obstacles_[activeObstacles_[i]];
    insert(static_cast<uint16_t>(agents + i), o.Position, o.Velocity, o.BoundsHalfExtents[0], o.BoundsHalfExtents[2]);
  }
}

// --- Update ------------------------------------------------------------------------------------------

int32_t CrowdSimulation::JobCountFor(int32_t activeAgents) const {
  // A forced count is still capped, because the ranges, the counters and the job queries have room
  // for kCrowdMaxJobs.
  if (forcedJobs_ > 0) return forcedJobs_ < kCrowdMaxJobs ? forcedJobs_ : kCrowdMaxJobs;
  return CrowdJobCount(activeAgents, GetJobWorkerCount());
}

// Lists the used slots in ascending order and rebuilds the busy links from the crossings in
// progress, so the set cannot drift from them over time. With no agents it returns false and the
// update ends there.
bool CrowdSimulation::CollectActiveAgents() {
  activeAgentCount_ = 0;
  busyLinks_.Clear();
  for (int32_t i = 0; i < agentCapacity_; ++i) {
    if ((agents_[i].Flags & kAgentInUse) == 0) continue;
    activeAgents_[activeAgentCount_++] = i;
    // A set that cannot grow leaves the link free for another agent, never a lost agent.
    if (traversals_[i].LinkRef != 0) busyLinks_.Insert(traversals_[i].LinkRef);
  }
  return activeAgentCount_ > 0;
}

void CrowdSimulation::CollectActiveObstacles() {
  activeObstacleCount_ = 0;
  for (int32_t i = 0; i < obstacleCapacity_; ++i)
    if (obstacles_[i].Kind != kObstacleFree) activeObstacles_[activeObstacleCount_++] = i;
}

// The ranges are consecutive pieces of the active list and do not overlap, which is why phases can
// write their own agents without locks. The context holds bare pointers into the crowd's arrays,
// so nothing may grow them while it is in use.
void CrowdSimulation::BuildJobContext(CrowdJobContext& context, float dt) {
  std::memset(&context, 0, sizeof(context));
  context.JobCount = JobCountFor(activeAgentCount_);
  int32_t counts[kCrowdMaxJobs];
  CrowdSplitRanges(activeAgentCount_, context.JobCount, counts);
  int32_t first = 0;
  for (int32_t j = 0; j < context.JobCount; ++j) {
    context.Ranges[j] = {agents_, traversals_, activeAgents_ + first, counts[j]};
    first += counts[j];
  }
  for (int32_t j = 0; j < kCrowdMaxJobs; ++j) context.Queries[j] = gJobQueries[j];
  context.Shared = {heights_,           presets_,         grid_,
                    filters_,           agents_,          obstacles_,
                    activeAgents_,      activeObstacles_, activeAgentCount_,
                    activeObstacleCount_, horizon_};
  context.Crowd = this;
  context.TimeStep = dt;
  context.QueryExtents = queryExtents_;
}

void CrowdSimulation::RunParallelPhase(CrowdJobContext& context, void (*phase)(void*, uint32_t)) {
  if (phaseRunner_ != nullptr) {
    // A runner set from outside must call the phase for every range and return only when all have
    // finished, as the team does, because the serial steps that follow read what the phase wrote.
    phaseRunner_(phaseRunnerUser_, phase, &context, context.JobCount);
    return;
  }
  gPhaseTeam.RunPhase(phase, &context);
}

void CrowdSimulation::RequestReplans() {
  for (int32_t i = 0; i < activeAgentCount_; ++i) {
    const int32_t slot = activeAgents_[i];
    SimulatedAgent& agent = agents_[slot];
    if ((agent.Flags & kAgentReplanRequested) == 0) continue;
    float target[3];
    // RequestDestination copies its argument into RequestedTarget, so passing that array itself
    // would make the copy overlap its own source.
    Copy3(target, agent.RequestedTarget);
    RequestDestination(slot, target);
    agent.Flags &= static_cast<uint8_t>(~kAgentReplanRequested);
  }
}


// Pushes overlapping agents apart. A pass first works out all displacements from unchanged
// positions and then applies them together, so the outcome does not depend on which agent comes
// first. Neighbour lists come from the gathering phase and are not renewed between passes.
void CrowdSimulation::ResolveCollisions(int32_t iterations) {
  for (int32_t pass = 0; pass < iterations; ++pass) {
    for (int32_t i = 0; i < activeAgentCount_; ++i) {
      const int32_t slot = activeAgents_[i];
      SimulatedAgent& agent = agents_[slot];
      if (agent.State == kAgentOnPointLink) continue;
      float* push = agent.Displacement;
      Zero3(push);
      float weight = 0.0f;
      const float* p = agent.Position;
      const float radius = agent.Params.Radius;
      for (int32_t k = 0; k < agent.NeighbourCount; ++k) {
        const int32_t id = agent.Neighbours[k].Id;
        if (id < activeAgentCount_) {
          const int32_t otherSlot = activeAgents_[id];
          const SimulatedAgent& other = agents_[otherSlot];
          const float dx = p[0] - other.Position[0], dz = p[2] - other.Position[2];
          const float reach = radius + other.Params.Radius;
          const float distSq = dx * dx + dz * dz;
          if (distSq > reach * reach) continue;
          const float dist = std::sqrt(distSq);
          if (dist < kCrowdCornerDropDistanceSq) {
            // Coincident: sideways to the desired direction, the side fixed by slot order.
            const float* dv = agent.DesiredVelocity;
            // Of slots 3 and 7 on the same spot, 3 sees side +1 and 7 sees -1, so with the same
            // desired direction they part to opposite sides. An agent without desired velocity
            // gets no push from this case.
            const float side = otherSlot >= slot ? 1.0f : -1.0f;
            push[0] += side * dv[2] * kCrowdCoincidencePush;
            push[2] -= side * dv[0] * kCrowdCoincidencePush;
          } else {
            // Dividing by dist makes the offset a unit vector, so the push is the overlap times
            // the two weights: with reach 1 and distance 0.6 the overlap is 0.4.
            const float m = CrowdPriorityWeight(agent.Params.Priority, other.Params.Priority) * (reach - dist) *
                            kCrowdPushWeight / dist;
            push[0] += dx * m;
            push[2] += dz * m;
          }
          weight += 1.0f;
          continue;
        }
        const int32_t index = id - activeAgentCount_;
        if (index >= activeObstacleCount_) continue;
        const CrowdObstacle& o = obstacles_[activeObstacles_[index]];
        float depth = 0.0f;
        bool hit = false;
        const float bottom = p[1], top = p[1] + agent.Params.Height;
        if (o.Kind == kObstacleCylinder) {
          hit = CapsuleSeparation(o.Position, o.Extents, o.Axis1, p, radius, bottom, top, &depth);
        } else if (o.Kind == kObstacleBox) {
          float corners[24];
          OrientedBoxCorners(o.Position, o.Extents, o.Axis0, o.Axis1, o.Axis2, corners);
          hit = BoxSeparation(corners, 8, p, radius, bottom, top, &depth);
        }
        if (!hit) continue;
        float dx = p[0] - o.Position[0], dz = p[2] - o.Position[2];
        const float length = std::sqrt(dx * dx + dz * dz);
        // The agent stands on the obstacle's centre, where no direction can be derived, so a fixed
        // one along x is used.
        if (length < kCrowdCornerDropDistanceSq) {
          dx = kCrowdPHigher;
          dz = 0.0f;
        } else {
          dx /= length;
          dz /= length;
        }
        push[0] += dx * depth * kCrowdPushWeight;
        push[2] += dz * depth * kCrowdPushWeight;
        weight += 1.0f;
      }
      // The average and not the sum is applied: pushes of 0.4 and 0.2 move the agent by 0.3. This
      // keeps an agent in a dense group from being thrown out by many neighbours at once. Without
      // contact the displacement stays zero.
      if (weight > kCrowdCornerDropDistanceSq) {
        push[0] /= weight;
        push[2] /= weight;
      }
    }
    for (int32_t i = 0; i < activeAgentCount_; ++i) {
      SimulatedAgent& agent = agents_[activeAgents_[i]];
      if (agent.State == kAgentOnPointLink) continue;
      for (int k = 0; k < 3; ++k) agent.Position[k] += agent.Displacement[k];
    }
  }
}

// --- Point links -------------------------------------------------------------------------------------

void CrowdSimulation::TriggerPointLinks(float dt) {
  // Takes agents from walking to waiting and from waiting to crossing. A link is entered from the
  // last collected corner, once the agent is near it or would reach it within one step.
  for (int32_t i = 0; i < activeAgentCount_; ++i) {
    const int32_t slot = activeAgents_[i];
    SimulatedAgent& agent = agents_[slot];
    if (agent.State == kAgentOnPointLink) continue;
    const int32_t last = agent.CornerCount - 1;
    bool near = false;
    if (last >= 0 && (agent.CornerFlags[last] & kPathCornerPointLink) != 0) {
      const float distSq = HorizontalDistanceSq(agent.Position, agent.CornerPositions[last]);
      const float reach = agent.Params.Radius * kCrowdLinkTriggerFactor;
      const float* v = agent.Velocity;
      const float stepSq = (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * dt * dt;
      // The second test catches fast agents: at speed 6 and a step of 0.1 the agent covers 0.6, so
      // a corner 0.5 away counts as reached even when the radius-based reach is smaller.
      near = distSq < reach * reach || distSq < stepSq;
    }
    if (near)
      agent.State = kAgentWaitingForPointLink;
    else if (agent.State == kAgentWaitingForPointLink)
      agent.State = kAgentMoving;
    // Past this line the agent was near in this very update, so last is a valid index.
    if (agent.State != kAgentWaitingForPointLink) continue;
    const NavigationPolygonRef link = agent.CornerPolygons[last];
    // Another agent is on the link. This one stays waiting and is tested again next update; among
    // several waiting, the one in the lowest slot gets the link.
    if (busyLinks_.Contains(link)) continue;
    PointLinkTraversal& traversal = traversals_[slot];
    if (query_ == nullptr || !agent.Route.EnterPointLink(link, traversal.LinkStart, traversal.LinkEnd, *query_)) {
      // The route cannot go over the link, so it is marked invalid and flagging can ask for a new
      // path in the next update.
      agent.Route.SetValid(false);
      continue;
    }
    // A set that cannot grow leaves the link usable by others: the agent still crosses.
    busyLinks_.Insert(link);
    Copy3(traversal.StartPosition, agent.Position);
    traversal.LinkRef = link;
    traversal.Travelled = 0.0f;
    traversal.Length = std::sqrt(HorizontalDistanceSq(traversal.LinkStart, traversal.LinkEnd));
    agent.State = kAgentOnPointLink;
    agent.CornerCount = 0;
    agent.NeighbourCount = 0;
  }
}

namespace {

// A leg of zero length takes a fixed fraction instead of dividing by zero.
float PhaseFraction(float part, float whole) { return whole != 0.0f ? part / whole : kCrowdPHigher; }

void Lerp3(float* out, const float* a, const float* b, float f) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] + (b[k] - a[k]) * f;
}

}  // namespace

// Moves crossing agents in two legs: from where they stood to the start of the link, then along it
// to its end. Both positions are derived from the distance travelled since entry, so errors do not
// add up over the updates. A stopped agent, or one without kAgentUpdatePointLinks, stays where it
// is on the link.
void CrowdSimulation::AdvancePointLinkTraversals(float dt) {
  for (int32_t i = 0; i < activeAgentCount_; ++i) {
    const int32_t slot = activeAgents_[i];
    SimulatedAgent& agent = agents_[slot];
    PointLinkTraversal& traversal = traversals_[slot];
    if ((agent.Flags & kAgentStopped) != 0 || traversal.LinkRef == 0 ||
        (agent.Params.UpdateFlags & kAgentUpdatePointLinks) == 0)
      continue;
    traversal.Travelled += agent.Params.MaxSpeed * kCrowdKH * dt;
    const float leadInByLength = traversal.Length * kCrowdLinkLeadInFactor;
    const float leadInByRadius = agent.Params.Radius * kCrowdLinkTriggerFactor;
    const float leadIn = leadInByLength < leadInByRadius ? leadInByLength : leadInByRadius;
    float direction[3];
    if (traversal.Travelled < leadIn) {
      const float f = PhaseFraction(traversal.Travelled, leadIn);
      Lerp3(agent.Position, traversal.StartPosition, traversal.LinkStart, f);
      for (int k = 0; k < 3; ++k) direction[k] = traversal.LinkStart[k] - traversal.StartPosition[k];
    } else {
      // The lead-in uses up part of the length, so the second leg runs over the rest. With length
      // 4 and lead-in 0.5, 2.25 travelled gives 1.75 / 3.5 = 0.5, the middle of the link.
      const float f = PhaseFraction(traversal.Travelled - leadIn, traversal.Length - leadIn);
      float position[3];
      Lerp3(position, traversal.LinkStart, traversal.LinkEnd, f);
      if (traversal.Travelled < traversal.Length) {
        Copy3(agent.Position, position);
        for (int k = 0; k < 3; ++k) direction[k] = traversal.LinkEnd[k] - traversal.LinkStart[k];
      } else {
        float end[3];
        Copy3(end, traversal.LinkEnd);
        // The crossing ends before the route is advanced, because until then the route still
        // starts with the link and cannot slide. The position may lie past the link's end: 4.35
        // travelled in the example of length 4 gives a fraction of 1.1, and that excess is walked
        // on the ground behind.
        CompleteLinkTraversal(slot, false);
        if (query_ != nullptr) agent.Route.AdvancePosition(position, *query_, filters_[slot]);
        Copy3(agent.Position, agent.Route.Position);
        for (int k = 0; k < 3; ++k) direction[k] = agent.Position[k] - end[k];
      }
    }
    direction[1] = 0.0f;
    const float length = std::sqrt(direction[0] * direction[0] + direction[2] * direction[2]);
    // Without a horizontal direction the velocity becomes zero instead of a division by zero.
    if (length != 0.0f) {
      direction[0] /= length;
      direction[2] /= length;
    }
    for (int k = 0; k < 3; ++k) agent.Velocity[k] = agent.NewVelocity[k] = direction[k] * agent.Params.MaxSpeed;
  }
}

// Ends a crossing, either at the end of Advance or from outside with jumpToEnd to place the agent
// at the far side. For an agent that is not crossing it does nothing. The link is read first, as
// EndTraversal clears it.
void CrowdSimulation::CompleteLinkTraversal(int32_t index, bool jumpToEnd) {
  PointLinkTraversal& traversal = traversals_[index];
  const NavigationPolygonRef link = traversal.LinkRef;
  if (!EndTraversal(index)) return;
  SimulatedAgent& agent = agents_[index];
  agent.State = kAgentMoving;
  agent.RemainingDistance = kCrowdRemainingDistanceMarker;
  if (jumpToEnd) Copy3(agent.Position, traversal.LinkEnd);
  // The route went on from the link, whose far end is its position: it now starts past the link, on
  // ground where it can slide again.
  AgentRoute& route = agent.Route;
  if (route.Count > 1 && route.Polygons[0] == link) {
    std::memmove(route.Polygons, route.Polygons + 1, sizeof(NavigationPolygonRef) * static_cast<size_t>(route.Count - 1));
    --route.Count;
  }
}

// Integration and the observed velocities are a few loads and stores per agent: on the main thread
// they cost less than a phase of jobs, whose start and wait cost more than the loop.
void CrowdSimulation::Update(float dt) {
  // Both early returns come before the team is begun, so no helpers are left waiting for phases
  // that never open.
  if (!CollectActiveAgents()) return;
  CollectActiveObstacles();
  if (query_ == nullptr) return;
  CrowdJobContext context;
  BuildJobContext(context, dt);
  // The whole active list as one range, for the steps that run on this thread but share their form
  // with the parallel ones.
  const CrowdJobRange everyone{agents_, traversals_, activeAgents_, activeAgentCount_};
  // Every worker and this thread take the next range not yet taken until none is left, so a worker
  // that starts late or is held up by the machine leaves its share to the others. A range is run by
  // one thread, with its own query. The workers join once for the whole update and wait between the
  // phases; a phase runner set from outside brings its own threads.
  if (phaseRunner_ == nullptr)
    gPhaseTeam.Begin(CrowdPhaseThreadCount(context.JobCount, GetJobWorkerCount()) - 1, context.JobCount);
  // Repair sets the replan flags, RequestReplans turns them into requests and ProcessPathRequests
  // can start on them in this same update. These serial steps also settle the routes before the
  // next phase derives corners from them.
  RunParallelPhase(context, RepairPhase);
  RequestReplans();
  ProcessPathRequests();
  ShortcutOneRouteBySearch(dt);
  RebuildNeighbourGrid();
  // Set again after the rebuild so that gathering reads the grid just filled.
  context.Shared.Grid = grid_;
  RunParallelPhase(context, GatherAndSteerPhase);
  for (int32_t j = 0; j < context.JobCount; ++j)
    if (context.Arrivals[j] > 0) ApplyPendingArrivals(context.Ranges[j]);
  // Avoidance reads the neighbours' positions and velocities that integration writes: integration
  // starts after every job of avoidance has ended.
  RunParallelPhase(context, AvoidPhase);
  // Integration writes positions, collisions correct them, and the move phase then brings the
  // corrected positions back onto the mesh. In another order a push could leave an agent off its
  // route's polygons.
  IntegrateVelocities(everyone, dt);
  ResolveCollisions();
  RunParallelPhase(context, MovePhase);
  // The helpers go back to other jobs while the last serial steps run.
  gPhaseTeam.Dismiss();
  // An agent that enters a link here already makes its first step along it in the next call.
  TriggerPointLinks(dt);
  AdvancePointLinkTraversals(dt);
  // Comes last, when the positions of walking and crossing agents are both final for this update.
  UpdateObservedVelocities(everyone, dt);
}
