// The local queries near one polygon: sliding along the surface, the ray cast, the nearby polygons,
// a polygon's walls and the distance to the nearest wall. The first three use the small node pool and
// a bounded breadth-first queue; the wall distance uses the main pool and the open list.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "navigation/core/navigation_constants.h"
#include "navigation/core/navigation_geometry.h"
#include "navigation/core/navigation_query.h"
#include "navigation/core/navigation_query_math.h"

namespace {

// Slot k of edge j is neighbours[j * 4 + k], so slot 1 of edge 2 is index 9. The loops over an
// edge stop at the first zero.
constexpr int32_t kNeighboursPerEdge = 4;
// Passable links kept for one border edge in CollectPolygonWalls; its array has two more places
// for the end markers.
constexpr int32_t kMaxWallIntervals = 16;
// A ray crosses at most this many polygons. A sound mesh never gets near it; polygons of a corrupt
// tile that overlap and name each other could otherwise pass the ray back and forth for ever.
constexpr int32_t kCastRayMaxSteps = 1 << 16;

// First-in, first-out queue whose slots are not reused: kLocalQueryQueue limits the pushes of a
// whole query, not the nodes waiting at one time. It only points at nodes that the small pool
// holds. Pop does not check, so Empty must be asked first.
struct LocalQueue {
  SearchNode* Items[kLocalQueryQueue];
  int32_t Head = 0;
  int32_t Tail = 0;
  bool Push(SearchNode* node) {
    if (Tail >= kLocalQueryQueue) return false;
    Items[Tail++] = node;
    return true;
  }
  bool Empty() const { return Head >= Tail; }
  SearchNode* Pop() { return Items[Head++]; }
};

}  // namespace

// Spreads breadth-first from startRef through passable portals near the move. If a reached polygon
// contains endPos in x/z, the result is endPos itself; otherwise it is the point nearest to endPos
// on the edges that led nowhere new. outVisited receives the polygons from the start to the one
// holding the result and needs room for maxVisited refs. The small pool is cleared, so nodes of an
// earlier query are lost.
NavigationStatus NavigationQuery::SlideAlongSurface(NavigationPolygonRef startRef, const float* startPos,
                                                    const float* endPos, const PolygonFilter& filter, float* outPos,
                                                    NavigationPolygonRef* outVisited, int32_t* outVisitedCount,
                                                    int32_t maxVisited) {
  if (outVisitedCount != nullptr) *outVisitedCount = 0;
  const NavigationTile* tile;
  const NavigationPolygon* polygon;
  if (!GroundPolygon(startRef, &tile, &polygon) || startPos == nullptr || endPos == nullptr || outPos == nullptr)
    return kNavigationFailure | kNavigationInvalidParam;
  // A start polygon that the filter refuses is a plain failure, without the invalid-parameter
  // flag.
  if (!filter.Passes(polygon->Flags)) return kNavigationFailure;
  SmallPool.Clear();
  SearchNode* start = SmallPool.GetNode(startRef);
  start->Cost = 0.0f;
  start->Total = 0.0f;
  start->State = kSearchNodeClosed;
  LocalQueue queue;
  queue.Push(start);

  float centre[3];
  NavLerp3(centre, startPos, endPos, MidFraction);
  // The search circle is centred on the middle of the move and just covers both ends: a move of 4
  // units gives 4 * 0.5 + 0.001 = 2.001. Portals outside it are not followed.
  const float radius = NavDistance3(startPos, endPos) * MidFraction + MoveSearchMargin;
  const float radiusSq = radius * radius;
  float best[3];
  // Stays the answer when no polygon yields vertices; bestNode is then null and the visited list
  // empty.
  NavCopy3(best, startPos);
  float bestDistance = FLT_MAX;
  SearchNode* bestNode = nullptr;

  float verts[3 * kNavigationMaxPolygonVertices];
  NavigationPolygonRef neighbours[kNavigationMaxPolygonVertices * kNeighboursPerEdge];
  while (!queue.Empty()) {
    SearchNode* current = queue.Pop();
    const int32_t n = Mesh->GetPolyVerticesAndNeighbours(current->Ref, verts, neighbours, kNeighboursPerEdge);
    if (n == 0) continue;
    // The search stops at the first polygon that contains endPos, since no edge point can be
    // nearer.
    if (PointInPolygon2D(endPos, verts, n)) {
      NavCopy3(best, endPos);
      bestNode = current;
      break;
    }
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
      const float* a = verts + 3 * j;
      const float* b = verts + 3 * i;
      bool accepted = false;
      for (int32_t k = 0; k < kNeighboursPerEdge; ++k) {
        const NavigationPolygonRef neighbour = neighbours[j * kNeighboursPerEdge + k];
        if (neighbour == 0) break;
        SearchNode* node = SmallPool.GetNode(neighbour);
        if (node == nullptr || (node->State & kSearchNodeClosed) != 0) continue;
        if (!filter.Passes(Mesh->GetPolygonFlags(neighbour))) continue;
        float t;
        if (DistancePointSegmentSquared2D(centre, a, b, t) > radiusSq) continue;
        accepted = true;
        // A node is closed and given its parent only once it is queued, so each closed node except
        // the start has a parent to walk back through.
        if (queue.Push(node)) {
          node->SetParent(SmallPool.IndexOf(current) + 1);
          node->State |= kSearchNodeClosed;
        }
      }
      // Reached when the edge has no neighbour, or when its neighbours are refused by the filter,
      // outside the circle, without a node or already closed. The nearest point of such an edge
      // competes for the result.
      if (!accepted) {
        float t;
        const float distance = DistancePointSegmentSquared2D(endPos, a, b, t);
        // The strict comparison keeps the edge found first when two are equally near.
        if (distance < bestDistance) {
          NavLerp3(best, a, b, t);
          bestDistance = distance;
          bestNode = current;
        }
      }
    }
  }
  NavCopy3(outPos, best);
  NavigationStatus status = kNavigationSuccess;
  int32_t count = 0;
  if (bestNode != nullptr) {
    // Reverse the chain in place so that the start comes first.
    SearchNode* previous = nullptr;
    for (SearchNode* node = bestNode; node != nullptr;) {
      // The next node must be read before the parent is overwritten. Parents are stored as index +
      // 1, with 0 for none. For a chain where C came from B and B from A, the loop leaves A
      // pointing to B, B to C and C to 0, with previous at A.
      SearchNode* next = SmallPool.NodeAt(node->Parent());
      node->SetParent(previous != nullptr ? SmallPool.IndexOf(previous) + 1 : 0);
      previous = node;
      node = next;
    }
    for (SearchNode* node = previous; node != nullptr; node = SmallPool.NodeAt(node->Parent())) {
      if (count >= maxVisited) break;
      outVisited[count++] = node->Ref;
      // The flag is raised as soon as the array is full, so a chain of exactly maxVisited refs
      // carries it too.
      if (count >= maxVisited) {
        status |= kNavigationBufferTooSmall;
        break;
      }
    }
    if (maxVisited <= 0) status |= kNavigationBufferTooSmall;
  }
  if (outVisitedCount != nullptr) *outVisitedCount = count;
  return status;
}

// Follows the segment from polygon to polygon, clipping the whole of startPos..endPos against each
// one and leaving through the edge segMax. Since each clip uses the same segment, its parameters
// are comparable between polygons, and lastT is the furthest point reached. outHit is required;
// outPath is optional.
NavigationStatus NavigationQuery::CastRay(NavigationPolygonRef startRef, const float* startPos, const float* endPos,
                                          const PolygonFilter& filter, NavigationRaycastHit* outHit,
                                          NavigationPolygonRef* outPath, int32_t* outPathCount,
                                          int32_t maxPath) const {
  if (outPathCount != nullptr) *outPathCount = 0;
  if (outHit != nullptr) std::memset(outHit, 0, sizeof(*outHit));
  const NavigationTile* tile;
  const NavigationPolygon* polygon;
  if (!GroundPolygon(startRef, &tile, &polygon) || startPos == nullptr || endPos == nullptr || outHit == nullptr)
    return kNavigationFailure | kNavigationInvalidParam;
  NavigationStatus status = kNavigationSuccess;
  float lastT = 0.0f, cost = 0.0f;
  bool reachedEnd = false;
  int32_t count = 0;
  NavigationPolygonRef current = startRef;
  float verts[3 * kNavigationMaxPolygonVertices];
  for (int32_t step = 0;; ++step) {
    // The step limit ends the walk with the current polygon as HitRef and T at the last progress
    // made.
    if (step == kCastRayMaxSteps) {
      outHit->HitRef = current;
      break;
    }
    const int32_t n = Mesh->GetPolyVerticesAndNeighbours(current, verts, nullptr, 0);
    if (n == 0) break;
    float tmin, tmax;
    int32_t segMin, segMax;
    if (!IntersectSegmentPolygon2D(startPos, endPos, verts, n, tmin, tmax, segMin, segMax) && segMax != -1) {
      outHit->HitRef = current;
      break;
    }
    // Only forward progress is charged, as a fraction of the ray times the area cost. For a
    // 10-unit ray with 0.4 of it at cost 1 and 0.6 at cost 2 the sum is 1.6, and the final
    // multiplication by the length gives 16.
    if (tmax > lastT) {
      cost += filter.AreaCost[Mesh->GetPolygonArea(current) & 31] * (tmax - lastT);
      lastT = tmax;
    }
    outHit->LastRef = current;
    if (outPath != nullptr) {
      // A full path array does not stop the ray; the later polygons are just not recorded.
      if (count < maxPath)
        outPath[count++] = current;
      else
        status |= kNavigationBufferTooSmall;
    }
    // No leaving edge means the segment ends in this polygon. HitRef is set here as well, so it
    // does not by itself tell that something was hit.
    if (segMax == -1) {
      reachedEnd = true;
      outHit->HitRef = current;
      break;
    }
    const float* va = verts + 3 * segMax;
    const float* vb = verts + 3 * ((segMax + 1) % n);
    const NavigationLink* taken = nullptr;
    for (const NavigationLink* link = Mesh->GetFirstLink(current); link != nullptr; link = Mesh->GetLink(link->Next)) {
      if (NavigationRefKind(link->Ref) == kNavigationRefKindPointLink || link->Edge != segMax) continue;
      // A link without a side, or one that spans the whole edge, needs no range test.
      if (link->Side == kNavigationLinkNoSide || (link->RangeMin == 0 && link->RangeMax == 255)) {
        taken = link;
        break;
      }
      int axis = -1;
      // Picks the axis along which the border edge is compared: z for sides 0 and 4, x for sides 2
      // and 6. Partial links with another side are passed over.
      if (link->Side == 0 || link->Side == 4) axis = 2;
      if (link->Side == 2 || link->Side == 6) axis = 0;
      if (axis < 0) continue;
      const float s0 = va[axis] + (vb[axis] - va[axis]) * (static_cast<float>(link->RangeMin) * PortalByteToRange);
      const float s1 = va[axis] + (vb[axis] - va[axis]) * (static_cast<float>(link->RangeMax) * PortalByteToRange);
      // The edge may run in either direction along the axis, so the two ends are put in order
      // first. On an edge from z = 0 to z = 10, range bytes 51..102 cover z = 2..4, and a ray
      // leaving at z = 3 takes this link.
      const float low = s0 < s1 ? s0 : s1, high = s0 < s1 ? s1 : s0;
      const float exit = startPos[axis] + (endPos[axis] - startPos[axis]) * tmax;
      if (exit >= low && exit <= high) {
        taken = link;
        break;
      }
    }
    const bool wall = taken == nullptr || taken->Ref == 0;
    if (wall || !filter.Passes(Mesh->GetPolygonFlags(taken->Ref))) {
      // Zero stands for a solid wall; a polygon the filter refuses is named instead, so the caller
      // can tell what blocked the ray.
      outHit->HitRef = wall ? 0 : taken->Ref;
      const float dx = vb[0] - va[0], dz = vb[2] - va[2];
      const float lengthSq = dx * dx + dz * dz;
      if (lengthSq > 0.0f) {
        const float length = std::sqrt(lengthSq);
        // The edge direction turned by a quarter, pointing back into the polygon: the edge from
        // (0, 0) to (0, 1) in (x, z), with the polygon at positive x, gives (1, 0). An edge
        // without length leaves the normal at zero.
        outHit->NormalX = dz / length;
        outHit->NormalZ = -dx / length;
      }
      break;
    }
    current = taken->Ref;
  }
  outHit->T = reachedEnd ? 1.0f : lastT;
  outHit->PathCost = NavDistance3(startPos, endPos) * cost;
  if (outPathCount != nullptr) *outPathCount = count;
  return status;
}

// Gathers a patch of polygons around startRef, breadth-first, through portals within radius of
// centre in x/z. A polygon that overlaps an already gathered one in x/z is left out, so levels
// lying above each other do not mix. The start comes first, with parent 0, and is not tested
// against the filter or the radius.
NavigationStatus NavigationQuery::CollectNearbyPolygons(NavigationPolygonRef startRef, const float* centre,
                                                        float radius, const PolygonFilter& filter,
                                                        NavigationPolygonRef* outRefs,
                                                        NavigationPolygonRef* outParents, int32_t* outCount,
                                                        int32_t maxResult) {
  if (outCount != nullptr) *outCount = 0;
  const NavigationTile* tile;
  const NavigationPolygon* polygon;
  if (!GroundPolygon(startRef, &tile, &polygon) || centre == nullptr || outRefs == nullptr)
    return kNavigationFailure | kNavigationInvalidParam;
  SmallPool.Clear();
  SearchNode* start = SmallPool.GetNode(startRef);
  start->State = kSearchNodeClosed;
  NavigationStatus status = kNavigationSuccess;
  int32_t count = 0;
  if (maxResult <= 0) {
    status |= kNavigationBufferTooSmall;
  } else {
    outRefs[count] = startRef;
    if (outParents != nullptr) outParents[count] = 0;
    ++count;
  }
  LocalQueue queue;
  queue.Push(start);
  const float radiusSq = radius * radius;
  float candidate[3 * kNavigationMaxPolygonVertices], other[3 * kNavigationMaxPolygonVertices];
  while (!queue.Empty()) {
    const SearchNode* current = queue.Pop();
    const NavigationPolygonRef cur = current->Ref;
    for (const NavigationLink* link = Mesh->GetFirstLink(cur); link != nullptr; link = Mesh->GetLink(link->Next)) {
      const NavigationPolygonRef n = link->Ref;
      if (n == 0 || NavigationRefKind(n) == kNavigationRefKindPointLink) continue;
      SearchNode* node = SmallPool.GetNode(n);
      if (node == nullptr || (node->State & kSearchNodeClosed) != 0) continue;
      if (!filter.Passes(Mesh->GetPolygonFlags(n))) continue;
      float left[3], right[3], t;
      if (NavigationFailed(GetCrossingPoints(cur, n, left, right))) continue;
      // A portal out of reach does not close the node, so the polygon can still be entered through
      // a nearer portal of another one.
      if (DistancePointSegmentSquared2D(centre, left, right, t) > radiusSq) continue;
      // Closed before the overlap test, so a polygon that fails it is dropped for the whole query
      // and the search does not go on through it.
      node->State |= kSearchNodeClosed;
      node->SetParent(SmallPool.IndexOf(current) + 1);
      const int32_t candidateCount = Mesh->GetPolyVerticesAndNeighbours(n, candidate, nullptr, 0);
      bool overlaps = false;
      for (int32_t r = 0; r < count && !overlaps; ++r) {
        bool linked = false;
        for (const NavigationLink* own = Mesh->GetFirstLink(cur); own != nullptr; own = Mesh->GetLink(own->Next))
          if (own->Ref == outRefs[r]) linked = true;
        // Polygons linked to cur are taken as not overlapping the candidate. The shared edge
        // between the candidate and cur itself passes the test because touching is not overlap.
        if (linked) continue;
        const int32_t otherCount = Mesh->GetPolyVerticesAndNeighbours(outRefs[r], other, nullptr, 0);
        if (PolygonsOverlap2D(candidate, candidateCount, other, otherCount)) overlaps = true;
      }
      if (overlaps) continue;
      // With the array full the search still goes on and raises the flag; later candidates are
      // compared only with the stored polygons.
      if (count < maxResult) {
        outRefs[count] = n;
        if (outParents != nullptr) outParents[count] = cur;
        ++count;
      } else {
        status |= kNavigationBufferTooSmall;
      }
      queue.Push(node);
    }
  }
  if (outCount != nullptr) *outCount = count;
  return status;
}

// Outputs the edges of one polygon as segments of 6 floats, start point then end point. Without
// outSegmentRefs only walls are written; with it portals are written too, each with its neighbour,
// and walls carry 0. outSegments needs room for 6 * maxSegments floats.
NavigationStatus NavigationQuery::CollectPolygonWalls(NavigationPolygonRef ref, const PolygonFilter& filter,
                                                      float* outSegments, NavigationPolygonRef* outSegmentRefs,
                                                      int32_t* outCount, int32_t maxSegments) const {
  if (outCount != nullptr) *outCount = 0;
  const NavigationTile* tile;
  const NavigationPolygon* polygon;
  if (!GroundPolygon(ref, &tile, &polygon) || outSegments == nullptr)
    return kNavigationFailure | kNavigationInvalidParam;
  NavigationStatus status = kNavigationSuccess;
  int32_t count = 0;
  const bool portals = outSegmentRefs != nullptr;
  auto output = [&](const float* a, const float* b, float t0, float t1, NavigationPolygonRef segmentRef) {
    // Once the limit is reached, further segments only raise the flag, and count never exceeds
    // maxSegments.
    if (count >= maxSegments) {
      status |= kNavigationBufferTooSmall;
      return;
    }
    NavLerp3(outSegments + 6 * count, a, b, t0);
    NavLerp3(outSegments + 6 * count + 3, a, b, t1);
    if (portals) outSegmentRefs[count] = segmentRef;
    ++count;
  };
  const int32_t n = polygon->VertexCount;
  for (int32_t i = 0, j = n - 1; i < n; j = i++) {
    const float* a = tile->Vertices + 3 * polygon->Vertices[j];
    const float* b = tile->Vertices + 3 * polygon->Vertices[i];
    const uint16_t neighbour = polygon->Neighbours[j];
    if ((neighbour & kNavigationBorderEdge) != 0) {
      struct Interval {
        int32_t Min, Max;
        NavigationPolygonRef Ref;
      } intervals[kMaxWallIntervals + 2];
      int32_t intervalCount = 0;
      // Marker before the start of the edge; its Max of 0 makes a first link that begins later
      // leave a wall in front of it. Its counterpart {255, 256} does the same at the end.
      intervals[intervalCount++] = {-1, 0, 0};
      for (const NavigationLink* link = Mesh->GetFirstLink(ref); link != nullptr; link = Mesh->GetLink(link->Next)) {
        if (link->Edge != j || NavigationRefKind(link->Ref) == kNavigationRefKindPointLink) continue;
        if (link->Ref == 0 || !filter.Passes(Mesh->GetPolygonFlags(link->Ref))) continue;
        // Leaves the last array place for the end marker. Links past the limit are not entered, so
        // their spans come out as wall.
        if (intervalCount - 1 >= kMaxWallIntervals) break;
        const Interval interval = {link->RangeMin, link->RangeMax, link->Ref};
        // Starting at 1 keeps the first marker in front; the new range goes before the first one
        // that begins at or after its end, which keeps separate ranges in order.
        int32_t at = 1;
        while (at < intervalCount && intervals[at].Min < interval.Max) ++at;
        for (int32_t k = intervalCount; k > at; --k) intervals[k] = intervals[k - 1];
        intervals[at] = interval;
        ++intervalCount;
      }
      intervals[intervalCount++] = {255, 256, 0};
      for (int32_t k = 1; k < intervalCount; ++k) {
        const Interval& first = intervals[k - 1];
        const Interval& second = intervals[k];
        if (portals && second.Ref != 0)
          output(a, b, static_cast<float>(second.Min) / PortalRangeToByte,
                 static_cast<float>(second.Max) / PortalRangeToByte, second.Ref);
        // A gap between neighbouring ranges is wall. A single link 50..100 gives walls 0..50 and
        // 100..255, so t runs over about 0..0.196 and 0.392..1. A link 0..255 gives none, and an
        // edge without passable links gives one wall over its whole length.
        if (first.Max != second.Min)
          output(a, b, static_cast<float>(first.Max) / PortalRangeToByte,
                 static_cast<float>(second.Min) / PortalRangeToByte, 0);
      }
      continue;
    }
    NavigationPolygonRef neighbourRef = 0;
    // Inside a tile the neighbour is stored as index + 1, with 0 for none. The ref keeps the upper
    // bits of this polygon's ref and replaces the low 20 with the index, so neighbour 8 becomes
    // polygon 7 of the same tile.
    if (neighbour != 0 && neighbour - 1 < tile->Header->PolygonCount)
      neighbourRef = (ref & ~NavigationPolygonRef{0xFFFFF}) | static_cast<NavigationPolygonRef>(neighbour - 1);
    const bool passes = neighbourRef != 0 && filter.Passes(Mesh->GetPolygonFlags(neighbourRef));
    // When only walls are wanted, an edge with a passable neighbour is skipped; otherwise it is
    // written with the neighbour's ref, or with 0 if the filter refuses it.
    if (!portals) {
      if (passes) continue;
      neighbourRef = 0;
    } else if (!passes) {
      neighbourRef = 0;
    }
    output(a, b, 0.0f, 1.0f, neighbourRef);
  }
  if (outCount != nullptr) *outCount = count;
  return status;
}

// Expands polygons in order of the path length from centre, shrinking the search circle to the
// nearest wall found so far, and ends when no open portal lies within it. The main pool and the
// open list are cleared first, so a path search that uses them cannot continue afterwards.
NavigationStatus NavigationQuery::MeasureDistanceToWall(NavigationPolygonRef startRef, const float* centre,
                                                        const PolygonFilter& filter, float* outDistance,
                                                        float* outHitPos, float* outHitNormal,
                                                        uint32_t* outHitFlags) {
  const NavigationTile* tile;
  const NavigationPolygon* polygon;
  if (!GroundPolygon(startRef, &tile, &polygon) || centre == nullptr || outDistance == nullptr ||
      outHitPos == nullptr || outHitNormal == nullptr)
    return kNavigationFailure | kNavigationInvalidParam;
  if (NodePool.MaxNodes == 0) return kNavigationFailure | kNavigationInvalidParam;
  NodePool.Clear();
  OpenList.Clear();
  SearchNode* start = NodePool.GetNode(startRef);
  NavCopy3(start->Position, centre);
  start->Cost = 0.0f;
  start->Total = 0.0f;
  start->State = kSearchNodeOpen;
  OpenList.Push(start);
  NavigationStatus status = kNavigationSuccess;
  // If no wall is found this value remains: the distance is the root of FLT_MAX, the hit position
  // is centre and the normal is zero.
  float radiusSq = FLT_MAX;
  float hitPos[3] = {centre[0], centre[1], centre[2]};
  float edgeX = 0.0f, edgeZ = 0.0f;
  float verts[3 * kNavigationMaxPolygonVertices];
  NavigationPolygonRef neighbours[kNavigationMaxPolygonVertices * kNeighboursPerEdge];
  while (!OpenList.Empty()) {
    SearchNode* current = OpenList.Pop();
    current->State = (current->State & ~kSearchNodeOpen) | kSearchNodeClosed;
    const SearchNode* parent = NodePool.NodeAt(current->Parent());
    const NavigationPolygonRef parentRef = parent != nullptr ? parent->Ref : 0;
    const int32_t n = Mesh->GetPolyVerticesAndNeighbours(current->Ref, verts, neighbours, kNeighboursPerEdge);
    if (n == 0) continue;
    // Walls are handled before portals, so that a wall of this polygon already shrinks the circle
    // the portals are tested against. An edge with one passable neighbour counts as open over its
    // whole length.
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
      bool wall = true;
      for (int32_t k = 0; k < kNeighboursPerEdge; ++k) {
        const NavigationPolygonRef neighbour = neighbours[j * kNeighboursPerEdge + k];
        if (neighbour == 0) break;
        if (filter.Passes(Mesh->GetPolygonFlags(neighbour))) {
          wall = false;
          break;
        }
      }
      if (!wall) continue;
      const float* a = verts + 3 * j;
      const float* b = verts + 3 * i;
      float t;
      const float distance = DistancePointSegmentSquared2D(centre, a, b, t);
      if (distance > radiusSq) continue;
      radiusSq = distance;
      if (outHitFlags != nullptr) *outHitFlags = Mesh->GetPolygonFlags(current->Ref);
      NavLerp3(hitPos, a, b, t);
      edgeX = b[0] - a[0];
      edgeZ = b[2] - a[2];
    }
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
      const float* a = verts + 3 * j;
      const float* b = verts + 3 * i;
      for (int32_t k = 0; k < kNeighboursPerEdge; ++k) {
        const NavigationPolygonRef neighbour = neighbours[j * kNeighboursPerEdge + k];
        if (neighbour == 0) break;
        if (neighbour == parentRef || NavigationRefKind(neighbour) == kNavigationRefKindPointLink) continue;
        float t;
        // Going through a portal farther away than the nearest wall is not worthwhile, so it is
        // pruned.
        if (DistancePointSegmentSquared2D(centre, a, b, t) > radiusSq) continue;
        if (!filter.Passes(Mesh->GetPolygonFlags(neighbour))) continue;
        SearchNode* node = NodePool.GetNode(neighbour);
        if (node == nullptr) {
          status |= kNavigationOutOfNodes;
          continue;
        }
        if ((node->State & kSearchNodeClosed) != 0) continue;
        const bool wasOpen = (node->State & kSearchNodeOpen) != 0;
        // The position is fixed at the middle of the portal the node was first reached through; a
        // later, shorter route changes its total and parent but not its position.
        if (!wasOpen) NavLerp3(node->Position, a, b, MidFraction);
        // The path length through portal middles only sets the order of expansion; the reported
        // distance is the straight one from centre to the wall.
        const float total = current->Total + NavDistance3(node->Position, current->Position);
        if (wasOpen && total >= node->Total) continue;
        node->Ref = neighbour;
        node->Total = total;
        node->SetParent(NodePool.IndexOf(current) + 1);
        node->State &= ~kSearchNodeClosed;
        // A node already in the open list is moved to its new place after its total has dropped;
        // pushing it again would enter it twice.
        if (wasOpen) {
          OpenList.Modify(node);
        } else {
          node->State |= kSearchNodeOpen;
          OpenList.Push(node);
        }
      }
    }
  }
  *outDistance = std::sqrt(radiusSq);
  NavCopy3(outHitPos, hitPos);
  const float dx = centre[0] - hitPos[0], dz = centre[2] - hitPos[2];
  // Positive when centre lies on the inner side of the wall line. For an edge direction of (0, 1)
  // in (x, z) and a centre 2 units to positive x, it is 2 * 1 - 0 = 2, and the normal is (1, 0,
  // 0).
  if (dx * edgeZ - dz * edgeX > NavigationEpsilon) {
    const float length = std::sqrt(dx * dx + dz * dz);
    outHitNormal[0] = dx / length;
    outHitNormal[1] = 0.0f;
    outHitNormal[2] = dz / length;
  } else {
    // With centre on the wall line the direction to it is useless, so the edge's own inward normal
    // is taken. The length is 0 if no wall was found, and the normal then stays zero.
    float normal[3] = {edgeZ, 0.0f, -edgeX};
    const float length = std::sqrt(normal[0] * normal[0] + normal[2] * normal[2]);
    if (length > 0.0f) {
      normal[0] /= length;
      normal[2] /= length;
    }
    NavCopy3(outHitNormal, normal);
  }
  return status;
}
