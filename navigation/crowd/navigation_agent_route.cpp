/*
 * Keeps an agent's route as a corridor of polygons, with Position in the first polygon and Target
 * in the last, and repairs it locally as the agent moves instead of planning again. SetPath fills
 * the corridor, CollectCorners turns it into the next points to steer at, and AdvancePosition and
 * the two shortcuts rewrite its front through the merge functions. Those merges work within the
 * array's capacity; SetPath is the one that grows it. MeshStamp records the mesh version the route
 * was checked against, and a mismatch makes the route stale. Construct must come before
 * Initialise, which frees the array it finds.
 */
#include "navigation/crowd/navigation_agent_route.h"

#include <cstring>

#include "navigation/core/navigation_memory.h"
#include "navigation/crowd/navigation_crowd_constants.h"

namespace {

// These limits size the stack buffers that receive visited polygons, and so bound the work one
// agent can cause in an update.
constexpr int32_t kAdvanceMaxVisited = 16;
constexpr int32_t kShortcutRayMaxVisited = 32;
constexpr int32_t kShortcutSearchIterations = 8;
constexpr int32_t kShortcutSearchMaxPath = 8;

// The furthest polygon of path that visited also holds (the smallest j for it); false when none.
bool FindFurthestCommon(const NavigationPolygonRef* path, int32_t n, const NavigationPolygonRef* visited, int32_t v,
                        int32_t& outI, int32_t& outJ) {
  for (int32_t i = n - 1; i >= 0; --i) {
    int32_t found = -1;
    // The inner loop runs on to index 0 instead of stopping at the first match, which is what
    // yields the smallest j.
    for (int32_t j = v - 1; j >= 0; --j)
      if (path[i] == visited[j]) found = j;
    if (found >= 0) {
      outI = i;
      outJ = found;
      return true;
    }
  }
  return false;
}

}  // namespace

// Rewrites the front after the start moved through visited, which runs from the old start to the
// new one. The visited polygons beyond the common one are laid down in reverse, so the corridor
// leads from the new start back to the old route: path 1 2 3 4 with visited 1 2 9 gives 9 2 3 4,
// and with visited 1 2 3 it gives 3 4.
int32_t MergeRouteStartMoved(NavigationPolygonRef* path, int32_t n, int32_t capacity,
                             const NavigationPolygonRef* visited, int32_t v) {
  int32_t i, j;
  // Without a shared polygon there is nowhere to join the two, so the path stays as it was.
  if (!FindFurthestCommon(path, n, visited, v, i, j)) return n;
  const int32_t from = i + 1 < n ? i + 1 : n;
  int32_t size = n - (i + 1) > 0 ? n - (i + 1) : 0;
  int32_t head = v - j;
  // A head longer than the whole array keeps only what fits (the moves below stay inside it).
  if (head > capacity) head = capacity;
  // When the result would outgrow the array, polygons are dropped from the target's end.
  if (head + size > capacity) size = capacity - head;
  // The tail has to move before the head is written, because a longer head would overwrite it; the
  // ranges may overlap, hence memmove.
  if (size > 0) std::memmove(path + head, path + from, sizeof(NavigationPolygonRef) * static_cast<size_t>(size));
  for (int32_t k = 0; k < head; ++k) path[k] = visited[v - 1 - k];
  return head + size;
}

// Replaces the front by a more direct way from the same start. Here visited is already in travel
// order and is copied forwards up to the common polygon, which comes from the path itself: path 1
// 2 3 4 5 with visited 1 8 4 has i = 3 and j = 2 and becomes 1 8 4 5. With j = 0 there is nothing
// before the common polygon to put in, and the path is kept.
int32_t MergeRouteStartShortcut(NavigationPolygonRef* path, int32_t n, int32_t capacity,
                                const NavigationPolygonRef* visited, int32_t v) {
  int32_t i, j;
  if (!FindFurthestCommon(path, n, visited, v, i, j) || j <= 0) return n;
  int32_t size = n - i > 0 ? n - i : 0;
  int32_t head = j;
  if (head > capacity) head = capacity;
  if (head + size > capacity) size = capacity - head;
  if (size > 0) std::memmove(path + head, path + i, sizeof(NavigationPolygonRef) * static_cast<size_t>(size));
  for (int32_t k = 0; k < head; ++k) path[k] = visited[k];
  return head + size;
}

// Overwrites the array pointer without freeing it, so it is for a route that owns no array yet.
void AgentRoute::Construct() {
  std::memset(Position, 0, sizeof(Position));
  std::memset(Target, 0, sizeof(Target));
  Mesh = nullptr;
  Polygons = nullptr;
  Count = 0;
  Capacity = 0;
  Step = 0;
  Flags = 0;
  MeshStamp = 0;
}

void AgentRoute::Release() {
  NavigationFree(Polygons);
  Polygons = nullptr;
  Count = 0;
  Capacity = 0;
}

// Without a mesh the version is 0, the value IsStale treats as stale.
int32_t AgentRoute::CurrentVersion() const { return Mesh != nullptr ? static_cast<int32_t>(Mesh->PointLinkVersion) : 0; }

bool AgentRoute::Initialise(const NavigationMesh* mesh, int32_t growthStep) {
  Mesh = mesh;
  Step = growthStep;
  if (growthStep <= 0) return false;
  // The new array is obtained before the old one is freed, so a failed allocation leaves the old
  // polygons in place.
  auto* polygons =
      static_cast<NavigationPolygonRef*>(NavigationAllocate(sizeof(NavigationPolygonRef) * static_cast<size_t>(growthStep)));
  if (polygons == nullptr) return false;
  NavigationFree(Polygons);
  Polygons = polygons;
  Capacity = growthStep;
  Count = 0;
  Flags = kAgentRouteValid;
  MeshStamp = CurrentVersion();
  return true;
}

void AgentRoute::Reset(NavigationPolygonRef ref, const float* position) {
  if (Capacity < 1) return;
  Polygons[0] = ref;
  // With polygon 0 the route still counts one polygon but is not valid, and Position and Target
  // keep their earlier values.
  if (ref != 0) {
    std::memcpy(Position, position, sizeof(Position));
    std::memcpy(Target, position, sizeof(Target));
    Flags = kAgentRouteValid;
  } else {
    Flags = 0;
  }
  Count = 1;
  MeshStamp = CurrentVersion();
}

void AgentRoute::ResetInvalid() {
  if (Capacity < 1) return;
  Polygons[0] = 0;
  Count = 1;
  Flags = 0;
  MeshStamp = CurrentVersion();
}

void AgentRoute::CollapseToTarget() {
  if (Count < 1) return;
  std::memcpy(Position, Target, sizeof(Position));
  // The last polygon is the one that holds Target, so it has to become the first once Position is
  // there.
  Polygons[0] = Polygons[Count - 1];
  Count = 1;
}

NavigationStatus AgentRoute::SetPath(const float* target, const NavigationQuery& query,
                                     const NavigationPolygonRef* path, int32_t n, bool partial) {
  if (path == nullptr || target == nullptr || n < 1) return kNavigationFailure | kNavigationInvalidParam;
  NavigationStatus status = kNavigationSuccess;
  if (n > Capacity) {
    const int64_t step = Step > 0 ? Step : n;
    // Rounds up to whole growth steps: 20 polygons with a step of 16 give 16 * ((20 + 15) / 16) =
    // 32. The 64-bit step keeps the sum from overflowing.
    const int64_t grown = step * ((n + step - 1) / step);
    void* block = NavigationReallocate(Polygons, sizeof(NavigationPolygonRef) * static_cast<size_t>(grown));
    if (block != nullptr) {
      Polygons = static_cast<NavigationPolygonRef*>(block);
      Capacity = static_cast<int32_t>(grown);
    }
  }
  // When growing failed the route keeps the old array and holds only its first Capacity polygons of
  // the path; it no longer reaches the target polygon, so it is marked partial.
  if (n > Capacity) {
    n = Capacity;
    partial = true;
    status |= kNavigationBufferTooSmall;
  }
  // Reached with n below 1 only when there is no array at all, as the length was at least 1 on
  // entry.
  if (n < 1) return kNavigationFailure | kNavigationOutOfMemory;
  std::memcpy(Target, target, sizeof(Target));
  std::memcpy(Polygons, path, sizeof(NavigationPolygonRef) * static_cast<size_t>(n));
  Count = n;
  // The flags are replaced as a whole, so an earlier partial mark does not linger. MeshStamp is
  // not touched, and IsStale goes on answering from the old stamp until RefreshStamp or a reset.
  Flags = static_cast<uint8_t>((n > 0 ? kAgentRouteValid : 0) | (partial ? kAgentRoutePartial : 0));
  float height;
  // The target takes the height of the last polygon held; when that cannot be sampled, the
  // caller's height stays.
  if (!NavigationFailed(query.SamplePolygonHeight(Polygons[n - 1], Target, &height))) Target[1] = height;
  return status;
}

NavigationStatus AgentRoute::CollectCorners(float* outPositions, uint8_t* outFlags, NavigationPolygonRef* outRefs,
                                            int32_t* outCount, int32_t maximum, const NavigationQuery& query) const {
  *outCount = 0;
  int32_t count = 0;
  const NavigationStatus status =
      query.ExtractPathCorners(Position, Target, Polygons, Count, outPositions, outFlags, outRefs, &count, maximum);
  if (NavigationFailed(status)) return status;
  if (count == 0) return kNavigationSuccess;
  int32_t first = 0;
  // Leading corners the agent has practically reached, measured in x and z only, would give no
  // usable direction. A point link corner is kept however near, because the agent still has to
  // enter the link there. All corners may go, leaving a count of 0 with success.
  while (first < count) {
    const float* corner = outPositions + 3 * first;
    const float dx = corner[0] - Position[0], dz = corner[2] - Position[2];
    if ((outFlags[first] & kPathCornerPointLink) != 0 || dx * dx + dz * dz > kCrowdCornerDropDistanceSq) break;
    ++first;
  }
  if (first > 0) {
    const size_t kept = static_cast<size_t>(count - first);
    // The three arrays are parallel and must shift by the same number of corners.
    std::memmove(outPositions, outPositions + 3 * first, kept * 3 * sizeof(float));
    std::memmove(outFlags, outFlags + first, kept);
    std::memmove(outRefs, outRefs + first, kept * sizeof(NavigationPolygonRef));
    count -= first;
  }
  // The list ends at the first point link, since corners past it lie beyond a stretch that is not
  // walked along the surface.
  for (int32_t k = 0; k < count; ++k) {
    if ((outFlags[k] & kPathCornerPointLink) != 0) {
      count = k + 1;
      break;
    }
  }
  *outCount = count;
  // Of the query's detail bits only the partial one is passed on.
  return kNavigationSuccess | (status & kNavigationPartialResult);
}

bool AgentRoute::EnterPointLink(NavigationPolygonRef linkRef, float* outStart, float* outEnd,
                                const NavigationQuery& query) {
  int32_t at = -1;
  for (int32_t k = 0; k < Count; ++k) {
    if (Polygons[k] == linkRef) {
      at = k;
      break;
    }
  }
  if (at < 0 || query.Mesh == nullptr) return false;
  // Read before the shift below, which can overwrite this slot; 0 when the link is already the
  // first polygon.
  const NavigationPolygonRef previous = at > 0 ? Polygons[at - 1] : 0;
  std::memmove(Polygons, Polygons + at, sizeof(NavigationPolygonRef) * static_cast<size_t>(Count - at));
  Count -= at;
  if (NavigationFailed(query.Mesh->GetPointLinkEndPoints(previous, linkRef, outStart, outEnd))) return false;
  // Position jumps to the far end at once, while the link itself stays the first polygon of the
  // corridor.
  std::memcpy(Position, outEnd, sizeof(Position));
  return true;
}

// A stamp of 0 never counts as current, which is how RefreshStamp(true) forces a route to be stale
// whatever the mesh version is.
bool AgentRoute::IsStale() const { return MeshStamp == 0 || MeshStamp != CurrentVersion(); }

void AgentRoute::SetValid(bool valid) {
  Flags = static_cast<uint8_t>(valid ? (Flags | kAgentRouteValid) : (Flags & ~kAgentRouteValid));
}

void AgentRoute::RefreshStamp(bool stale) { MeshStamp = stale ? 0 : CurrentVersion(); }

void AgentRoute::ShortcutByRay(const float* next, const NavigationQuery& query, const PolygonFilter& filter) {
  if (Count < 1) return;
  NavigationRaycastHit hit;
  NavigationPolygonRef visited[kShortcutRayMaxVisited];
  int32_t visitedCount = 0;
  const NavigationStatus status =
      query.CastRay(Polygons[0], Position, next, filter, &hit, visited, &visitedCount, kShortcutRayMaxVisited);
  if (NavigationFailed(status)) return;
  // The ray must get nearly all the way to next, or the polygons it crossed do not lead there; a
  // single visited polygon offers no shortcut.
  if (visitedCount > 1 && hit.T > kCrowdRouteVisibilityThreshold)
    Count = MergeRouteStartShortcut(Polygons, Count, Capacity, visited, visitedCount);
}

bool AgentRoute::ShortcutBySearch(NavigationQuery& query, const PolygonFilter& filter) {
  // A corridor of one or two polygons has no middle to cut out.
  if (Count < 3) return false;
  NavigationStatus status = query.BeginPathSearch(Polygons[0], Polygons[Count - 1], Position, Target, &filter);
  if (!NavigationFailed(status)) status = query.ContinuePathSearch(kShortcutSearchIterations, nullptr);
  if (!NavigationSucceeded(status)) return false;
  int32_t chain = 0;
  status = query.FinishPartialPathSearch(&chain, Polygons, Count);
  if (NavigationFailed(status)) return false;
  NavigationPolygonRef buffer[kShortcutSearchMaxPath];
  int32_t found = 0;
  status = query.GetSlicedPath(buffer, &found, kShortcutSearchMaxPath);
  if (!NavigationSucceeded(status) || found < 1) return false;
  Count = MergeRouteStartShortcut(Polygons, Count, Capacity, buffer, found);
  // True means the search gave a path, even when the merge found nothing to change.
  return true;
}

void AgentRoute::AdvancePosition(const float* newPosition, NavigationQuery& query, const PolygonFilter& filter) {
  const float dx = newPosition[0] - Position[0], dz = newPosition[2] - Position[2];
  if (dx * dx + dz * dz == kCrowdRemainingDistanceValidity || Count < 1) return;
  float result[3];
  NavigationPolygonRef visited[kAdvanceMaxVisited];
  int32_t visitedCount = 0;
  const NavigationStatus status =
      query.SlideAlongSurface(Polygons[0], Position, newPosition, filter, result, visited, &visitedCount,
                              kAdvanceMaxVisited);
  // A failed slide leaves Position and the polygons alone and only takes away the valid mark.
  if (NavigationFailed(status)) {
    SetValid(false);
    return;
  }
  // The merge comes before the height is sampled, because Polygons[0] must already be the polygon
  // under the new position.
  Count = MergeRouteStartMoved(Polygons, Count, Capacity, visited, visitedCount);
  float height = Position[1];
  // When sampling fails the former height is kept, whatever the call left in height.
  if (NavigationFailed(query.SamplePolygonHeight(Polygons[0], result, &height))) height = Position[1];
  Position[0] = result[0];
  Position[1] = height;
  Position[2] = result[2];
}

// Moves the target without a new path, which holds only while it stays in the last polygon and the
// route is not stale. The position is not checked against the polygon, so ref must really be the
// one containing it.
bool AgentRoute::MoveTargetWithinLastPoly(NavigationPolygonRef ref, const float* position) {
  if (Count < 1 || Polygons[Count - 1] != ref || IsStale()) return false;
  std::memcpy(Target, position, sizeof(Target));
  return true;
}
