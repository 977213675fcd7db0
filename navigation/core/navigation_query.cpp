// The query object, its node pool and open list, the mesh queries and the sliced A* search.
#include "navigation/core/navigation_query.h"

#include <cfloat>
#include <cstring>
#include <new>
#include <optional>

#include "navigation/core/navigation_constants.h"
#include "navigation/core/navigation_geometry.h"
#include "navigation/core/navigation_memory.h"
#include "navigation/core/navigation_query_math.h"

// Mixes all bits of a reference with shifts, additions and a multiplication, so that references
// differing in a few bits spread out. Unsigned overflow is intended: for reference 1 the first
// step gives ~1 + 0x40000, which wraps to 0x3FFFE.
uint64_t SearchNodeHash64(NavigationPolygonRef ref) {
  uint64_t k = ref;
  k = ~k + (k << 18);
  k ^= k >> 31;
  k *= 21;
  k ^= k >> 11;
  k += k << 6;
  k ^= k >> 22;
  return k;
}

// ---------------------------------------------------------------------------------------------
// Node pool.

bool SearchNodePool::Construct(int32_t maxNodes, int32_t bucketCount) {
  // The fields are defined before anything can fail, so Destroy may follow a failed call. Nothing
  // is freed here; a pool that is already built needs Destroy first.
  MaxNodes = 0;
  Nodes = nullptr;
  Next = nullptr;
  First = nullptr;
  BucketCount = 0;
  Count = 0;
  // The bucket count must be a power of two: 8 & 7 is 0 and passes, 12 & 11 is 8 and is refused.
  if (maxNodes <= 0 || maxNodes >= kNavigationQueryNodeLimit || bucketCount <= 0 ||
      (bucketCount & (bucketCount - 1)) != 0)
    return false;
  Nodes = static_cast<SearchNode*>(NavigationAllocate(sizeof(SearchNode) * static_cast<size_t>(maxNodes)));
  Next = static_cast<uint16_t*>(NavigationAllocate(sizeof(uint16_t) * static_cast<size_t>(maxNodes)));
  First = static_cast<uint16_t*>(NavigationAllocate(sizeof(uint16_t) * static_cast<size_t>(bucketCount)));
  if (Nodes == nullptr || Next == nullptr || First == nullptr) {
    Destroy();
    return false;
  }
  // Positions are read before a search writes them only through placement, but start them defined.
  std::memset(Nodes, 0, sizeof(SearchNode) * static_cast<size_t>(maxNodes));
  // Set before Clear, which resets BucketCount chain heads. Until then a count of 0 marks the pool
  // as unusable, and FindNode and GetNode return null.
  MaxNodes = maxNodes;
  BucketCount = bucketCount;
  Clear();
  return true;
}

void SearchNodePool::Destroy() {
  NavigationFree(Nodes);
  NavigationFree(Next);
  NavigationFree(First);
  Nodes = nullptr;
  Next = nullptr;
  First = nullptr;
  MaxNodes = 0;
  BucketCount = 0;
  Count = 0;
}

// Emptying the chain heads makes all nodes unreachable, so the nodes and their Next entries can
// keep old contents. The cost depends on the number of buckets, not of nodes.
void SearchNodePool::Clear() {
  for (int32_t i = 0; i < BucketCount; ++i) First[i] = kSearchNodeNone;
  Count = 0;
}

// Looks a node up without creating one; null means that the search has not touched the polygon.
SearchNode* SearchNodePool::FindNode(NavigationPolygonRef ref) const {
  if (BucketCount == 0) return nullptr;
  for (uint16_t i = First[BucketOf(ref)]; i != kSearchNodeNone; i = Next[i])
    if (Nodes[i].Ref == ref) return &Nodes[i];
  return nullptr;
}

// Returns the polygon's node, creating it if needed. Nodes are handed out in array order and the
// array does not move, so pointers and indices hold until Clear. Null means that the pool is full
// or was never built.
SearchNode* SearchNodePool::GetNode(NavigationPolygonRef ref) {
  if (BucketCount == 0) return nullptr;
  const uint32_t bucket = BucketOf(ref);
  for (uint16_t i = First[bucket]; i != kSearchNodeNone; i = Next[i])
    if (Nodes[i].Ref == ref) return &Nodes[i];
  if (Count >= MaxNodes) return nullptr;
  const uint16_t index = static_cast<uint16_t>(Count);
  ++Count;
  SearchNode& node = Nodes[index];
  node.Ref = ref;
  node.Cost = 0.0f;
  node.Total = 0.0f;
  // A state of 0 tells ExpandNeighbour that the node is not placed yet. Position still holds old
  // contents and has to be written before it is read.
  node.State = 0;
  Next[index] = First[bucket];
  First[bucket] = index;
  return &node;
}

// ---------------------------------------------------------------------------------------------
// Open list.

bool SearchOpenList::Construct(int32_t capacity) {
  Items = nullptr;
  Capacity = 0;
  Count = 0;
  if (capacity <= 0) return false;
  // One slot more than Capacity, because Push refuses only when Count is already above it and can
  // therefore write at index Capacity.
  Items = static_cast<SearchNode**>(NavigationAllocate(sizeof(SearchNode*) * (static_cast<size_t>(capacity) + 1)));
  if (Items == nullptr) return false;
  Capacity = capacity;
  return true;
}

void SearchOpenList::Destroy() {
  NavigationFree(Items);
  Items = nullptr;
  Capacity = 0;
  Count = 0;
}

// Moves the gap at i towards the root, pulling down each parent with a larger Total, then stores
// the node. With Total 3 at index 4, a parent of 5 at index 1 moves down; the root with 2 stays,
// and the node lands at index 1.
void SearchOpenList::SiftUp(int32_t i, SearchNode* node) {
  while (i > 0) {
    const int32_t parent = (i - 1) / 2;
    if (!(Items[parent]->Total > node->Total)) break;
    Items[i] = Items[parent];
    i = parent;
  }
  Items[i] = node;
}

// Refills a gap by pulling up the smaller child down to the last level without comparing against
// node, then lets SiftUp raise node to its place. Count must already exclude the slot that node
// came from.
void SearchOpenList::TrickleDown(int32_t i, SearchNode* node) {
  int32_t child = 2 * i + 1;
  while (child < Count) {
    // The right child is looked at only if it exists; on a tie the left one moves up.
    if (child + 1 < Count && Items[child]->Total > Items[child + 1]->Total) ++child;
    Items[i] = Items[child];
    i = child;
    child = 2 * i + 1;
  }
  SiftUp(i, node);
}

void SearchOpenList::Push(SearchNode* node) {
  // The pool hands out at most Capacity nodes and each is in the list once; the check guards misuse.
  if (Count > Capacity) return;
  ++Count;
  SiftUp(Count - 1, node);
}

// Removes the node with the smallest Total. After the decrement Items[Count] is the former last
// entry, which refills the root; with one entry there is nothing to refill.
SearchNode* SearchOpenList::Pop() {
  if (Count == 0) return nullptr;
  SearchNode* top = Items[0];
  --Count;
  if (Count > 0) TrickleDown(0, Items[Count]);
  return top;
}

// Restores the order after a node's Total has dropped. It moves the node towards the root only, so
// a raised Total would break the heap; ExpandNeighbour calls it just for lower totals. The node is
// found by a linear scan.
void SearchOpenList::Modify(SearchNode* node) {
  for (int32_t i = 0; i < Count; ++i) {
    if (Items[i] == node) {
      SiftUp(i, node);
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Creation.

NavigationQuery* NavigationQuery::Create(const NavigationMesh* mesh, int32_t maxNodes) {
  void* memory = NavigationAllocate(sizeof(NavigationQuery));
  if (memory == nullptr) return nullptr;
  NavigationQuery* query = new (memory) NavigationQuery;
  query->Construct();
  if (NavigationFailed(query->Init(mesh, maxNodes))) {
    Delete(query);
    return nullptr;
  }
  return query;
}

void NavigationQuery::Delete(NavigationQuery* query) {
  if (query == nullptr) return;
  query->Destroy();
  // The object was built by placement new in allocated memory, so the destructor is called by hand
  // before the memory is freed.
  query->~NavigationQuery();
  NavigationFree(query);
}

// Sets up raw memory and frees nothing. Zeroed pools have a BucketCount of 0 and count as not
// built.
void NavigationQuery::Construct() {
  Mesh = nullptr;
  ClearSearch();
  std::memset(&SmallPool, 0, sizeof(SmallPool));
  std::memset(&NodePool, 0, sizeof(NodePool));
  std::memset(&OpenList, 0, sizeof(OpenList));
}

void NavigationQuery::Destroy() {
  SmallPool.Destroy();
  NodePool.Destroy();
  OpenList.Destroy();
  // The search holds pointers into the node pool that has just been freed, so it is cleared too.
  // Mesh is kept.
  ClearSearch();
}

// All zero means that there is no search: the finishing calls and GetSlicedPath treat status 0
// like a failure.
void NavigationQuery::ClearSearch() { std::memset(&Search, 0, sizeof(Search)); }

NavigationStatus NavigationQuery::Init(const NavigationMesh* mesh, int32_t maxNodes) {
  // Node indices are 16 bits with 0xFFFF as the end of a chain.
  if (mesh == nullptr || maxNodes < 0 || maxNodes >= kNavigationQueryNodeLimit)
    return kNavigationFailure | kNavigationInvalidParam;
  // Allows a second Init on the same object. The arguments are checked first, so a refused call
  // leaves the query as it was.
  Destroy();
  Mesh = mesh;
  if (!SmallPool.Construct(kSmallPoolNodes, kSmallPoolBuckets)) return kNavigationFailure | kNavigationOutOfMemory;
  // With no nodes the mesh queries work, while BeginPathSearch refuses because the node pool is
  // empty.
  if (maxNodes == 0) return kNavigationSuccess;
  // The smallest power of two that is at least a quarter of maxNodes: 2048 nodes give 512 buckets,
  // 100 give 32, 3 give 1.
  int32_t buckets = 1;
  while (buckets < maxNodes / 4) buckets <<= 1;
  if (!NodePool.Construct(maxNodes, buckets) || !OpenList.Construct(maxNodes)) {
    Destroy();
    return kNavigationFailure | kNavigationOutOfMemory;
  }
  return kNavigationSuccess;
}

// Resolves ground references and nothing else. The outputs may be used only when the result is
// true.
bool NavigationQuery::GroundPolygon(NavigationPolygonRef ref, const NavigationTile** outTile,
                                    const NavigationPolygon** outPoly) const {
  if (Mesh == nullptr || ref == 0 || NavigationRefKind(ref) != kNavigationRefKindGround) return false;
  return !NavigationFailed(Mesh->ResolvePolygonRef(ref, outTile, outPoly));
}

// ---------------------------------------------------------------------------------------------
// Mesh queries.

namespace {

// The detail triangle t of a polygon: indices below the vertex count name the polygon's vertices,
// the rest the polygon's detail vertices.
void DetailTriangleCorners(const NavigationTile& tile, const NavigationPolygon& polygon,
                           const NavigationDetailRecord& detail, uint32_t t, const float** corners) {
  const NavigationDetailTriangle& triangle = tile.DetailTris[detail.FirstTriangle + t];
  for (int32_t k = 0; k < 3; ++k) {
    const uint32_t index = triangle.Vertices[k];
    corners[k] = index < polygon.VertexCount
                     ? tile.Vertices + 3 * polygon.Vertices[index]
                     : tile.DetailVerts + 3 * (static_cast<size_t>(detail.FirstVertex) + index - polygon.VertexCount);
  }
}

// The surface height of a ground polygon at pos (x/z): the first detail triangle containing pos,
// else the nearest triangle edge. A polygon without detail triangles uses its own fan.
float GroundHeight(const NavigationTile& tile, const NavigationPolygon& polygon, int32_t polygonIndex,
                   const float* pos) {
  const NavigationDetailRecord* detail =
      polygonIndex < tile.Header->DetailRecordCount ? &tile.DetailMeshes[polygonIndex] : nullptr;
  // A fan over n vertices has n - 2 triangles. Zero or less means a degenerate polygon, answered
  // below with its first vertex's height, or pos's own height if it has no vertices.
  const int32_t triangles =
      detail != nullptr && detail->TriangleCount > 0 ? detail->TriangleCount : polygon.VertexCount - 2;
  if (triangles <= 0) return polygon.VertexCount > 0 ? tile.Vertices[3 * polygon.Vertices[0] + 1] : pos[1];
  auto corners = [&](int32_t t, const float** out) {
    if (detail != nullptr && detail->TriangleCount > 0) return DetailTriangleCorners(tile, polygon, *detail, t, out);
    out[0] = tile.Vertices + 3 * polygon.Vertices[0];
    out[1] = tile.Vertices + 3 * polygon.Vertices[t + 1];
    out[2] = tile.Vertices + 3 * polygon.Vertices[t + 2];
  };
  for (int32_t t = 0; t < triangles; ++t) {
    const float* v[3];
    corners(t, v);
    float height;
    if (ClosestHeightOnTriangle(pos, v[0], v[1], v[2], height)) return height;
  }
  // Reached when no triangle contains pos, for example beside the polygon. The nearest edge then
  // gives a height instead of a failure.
  float best = FLT_MAX, bestHeight = pos[1];
  for (int32_t t = 0; t < triangles; ++t) {
    const float* v[3];
    corners(t, v);
    const float* edges[3][2] = {{v[2], v[0]}, {v[0], v[1]}, {v[1], v[2]}};
    for (const auto& edge : edges) {
      float s;
      const float distance = DistancePointSegmentSquared2D(pos, edge[0], edge[1], s);
      if (distance < best) {
        best = distance;
        // Interpolates along the edge: heights 2 and 4 with s = 0.25 give 2.5.
        bestHeight = edge[0][1] + (edge[1][1] - edge[0][1]) * s;
      }
    }
  }
  return bestHeight;
}

// Finds the ground polygon nearest to the centre among those the filter passes. The result carries
// over between batches, and a nearest of 0 means none.
class NearestPolygonVisitor final : public NavigationPolyVisitor {
 public:
  NearestPolygonVisitor(const float* centre, const PolygonFilter& filter) : centre_(centre), filter_(filter) {}

  void Visit(const NavigationTile* tile, const NavigationPolygon* const* polys, const NavigationPolygonRef* refs,
             int32_t count) override {
    for (int32_t i = 0; i < count; ++i) {
      if (NavigationRefKind(refs[i]) != kNavigationRefKindGround || !filter_.Passes(polys[i]->Flags)) continue;
      float point[3];
      ClosestPointOnPolygon2D(centre_, tile->Vertices, *polys[i], point);
      // The point is fixed in x/z first and then lifted to the surface, so the distance compared
      // is to that point and not to the closest surface point in 3D.
      point[1] = GroundHeight(*tile, *polys[i], static_cast<int32_t>(polys[i] - tile->Polys), point);
      const float distance = NavDistanceSquared3(point, centre_);
      if (distance < best_) {
        best_ = distance;
        nearest = refs[i];
        NavCopy3(nearestPoint, point);
      }
    }
  }

  NavigationPolygonRef nearest = 0;
  float nearestPoint[3] = {0.0f, 0.0f, 0.0f};

 private:
  // Centre and filter are borrowed and must outlive the visitor.
  const float* centre_;
  const PolygonFilter& filter_;
  float best_ = FLT_MAX;
};

// The snapped ends of a point link.
struct PointLinkEnds {
  // Both pointers lead into the mesh's point link array and hold only until that pool grows or the
  // record is reused.
  const float* a;
  const float* b;
};
// Those of the link ref names; none when it names no link.
std::optional<PointLinkEnds> FindPointLinkEnds(const NavigationMesh& mesh, NavigationPolygonRef ref) {
  const NavigationPointLink* link = mesh.GetPointLink(ref);
  if (link == nullptr) return std::nullopt;
  return PointLinkEnds{link->End[0].SnappedPosition, link->End[1].SnappedPosition};
}

}  // namespace

// Finding nothing is still a success: the caller has to test outRef for 0, and outPoint is then
// left unwritten. outRef is zeroed ahead of the parameter check, so it is defined on failure too.
NavigationStatus NavigationQuery::LocateNearestPolygon(const float* centre, const float* halfExtents,
                                                       const PolygonFilter& filter, NavigationPolygonRef* outRef,
                                                       float* outPoint) const {
  if (outRef != nullptr) *outRef = 0;
  if (Mesh == nullptr || centre == nullptr || halfExtents == nullptr) return kNavigationFailure | kNavigationInvalidParam;
  NearestPolygonVisitor visitor(centre, filter);
  Mesh->CollectPolygonsInBox(centre, halfExtents, visitor);
  if (outRef != nullptr) *outRef = visitor.nearest;
  if (outPoint != nullptr && visitor.nearest != 0) NavCopy3(outPoint, visitor.nearestPoint);
  return kNavigationSuccess;
}

NavigationStatus NavigationQuery::NearestPointOnPolygonBoundary(NavigationPolygonRef ref, const float* pos,
                                                                float* outPoint) const {
  if (Mesh == nullptr || ref == 0) return kNavigationFailure | kNavigationInvalidParam;
  if (NavigationRefKind(ref) == kNavigationRefKindPointLink) {
    const std::optional<PointLinkEnds> ends = FindPointLinkEnds(*Mesh, ref);
    if (!ends) return kNavigationFailure | kNavigationInvalidParam;
    // For a point link the answer is one of its two snapped ends; on equal distances it is the
    // second.
    const bool nearerFirst = NavDistanceSquared3(pos, ends->a) < NavDistanceSquared3(pos, ends->b);
    NavCopy3(outPoint, nearerFirst ? ends->a : ends->b);
    return kNavigationSuccess;
  }
  const NavigationTile* tile;
  const NavigationPolygon* polygon;
  if (!GroundPolygon(ref, &tile, &polygon)) return kNavigationFailure | kNavigationInvalidParam;
  // Uses the polygon itself and not its detail surface; NearestPointOnPolygon adds the surface
  // height.
  ClosestPointOnPolygon2D(pos, tile->Vertices, *polygon, outPoint);
  return kNavigationSuccess;
}

NavigationStatus NavigationQuery::NearestPointOnPolygon(NavigationPolygonRef ref, const float* pos,
                                                        float* outPoint) const {
  if (Mesh == nullptr || ref == 0) return kNavigationFailure | kNavigationInvalidParam;
  if (NavigationRefKind(ref) == kNavigationRefKindPointLink) {
    if (Mesh->GetPointLink(ref) == nullptr) return kNavigationFailure;
    return NearestPointOnPolygonBoundary(ref, pos, outPoint);
  }
  const NavigationTile* tile;
  const NavigationPolygon* polygon;
  if (!GroundPolygon(ref, &tile, &polygon)) return kNavigationFailure | kNavigationInvalidParam;
  ClosestPointOnPolygon2D(pos, tile->Vertices, *polygon, outPoint);
  // Reads x and z of the point just found and replaces its height, so it has to follow the call
  // above.
  outPoint[1] = GroundHeight(*tile, *polygon, static_cast<int32_t>(NavigationRefIndex(ref)), outPoint);
  return kNavigationSuccess;
}

// On a ground polygon a position outside still gets a height, that of the nearest triangle edge.
// On a point link the height is blended by the distances to both ends: heights 0 and 10 at
// distances 1 and 3 give 0 + 10 * 1 / 4 = 2.5.
NavigationStatus NavigationQuery::SamplePolygonHeight(NavigationPolygonRef ref, const float* pos,
                                                      float* outHeight) const {
  if (Mesh == nullptr || ref == 0) return kNavigationFailure | kNavigationInvalidParam;
  if (NavigationRefKind(ref) == kNavigationRefKindPointLink) {
    const std::optional<PointLinkEnds> link = FindPointLinkEnds(*Mesh, ref);
    if (!link) return kNavigationFailure | kNavigationInvalidParam;
    const float* a = link->a;
    const float* b = link->b;
    const float d0 = NavDistance3(pos, a), d1 = NavDistance3(pos, b);
    // Both ends at pos: the first end's height rather than a division by zero.
    *outHeight = d0 + d1 > 0.0f ? a[1] + (b[1] - a[1]) * d0 / (d0 + d1) : a[1];
    return kNavigationSuccess;
  }
  const NavigationTile* tile;
  const NavigationPolygon* polygon;
  if (!GroundPolygon(ref, &tile, &polygon)) return kNavigationFailure | kNavigationInvalidParam;
  *outHeight = GroundHeight(*tile, *polygon, static_cast<int32_t>(NavigationRefIndex(ref)), pos);
  return kNavigationSuccess;
}

// Finds the portal from one polygon to an adjacent one by walking the links of fromRef; the first
// link to toRef decides.
NavigationStatus NavigationQuery::GetCrossingPoints(NavigationPolygonRef fromRef, NavigationPolygonRef toRef,
                                                    float* outLeft, float* outRight) const {
  if (Mesh == nullptr || !Mesh->IsLivePolygonRef(fromRef) || !Mesh->IsLivePolygonRef(toRef))
    return kNavigationFailure | kNavigationInvalidParam;
  const bool fromIsLink = NavigationRefKind(fromRef) == kNavigationRefKindPointLink;
  if (fromIsLink || NavigationRefKind(toRef) == kNavigationRefKindPointLink) {
    // Not null, because both references were found live above and one of them is a point link.
    const NavigationPointLink* pointLink = Mesh->GetPointLink(fromIsLink ? fromRef : toRef);
    for (const NavigationLink* link = Mesh->GetFirstLink(fromRef); link != nullptr; link = Mesh->GetLink(link->Next)) {
      if (link->Ref != toRef || link->Edge > 1) continue;
      // A point link is crossed at a single point, so left and right are equal. Edge is the end
      // number whichever side the walk started from.
      NavCopy3(outLeft, pointLink->End[link->Edge].SnappedPosition);
      NavCopy3(outRight, pointLink->End[link->Edge].SnappedPosition);
      return kNavigationSuccess;
    }
    return kNavigationFailure;
  }
  const NavigationTile* tile;
  const NavigationPolygon* polygon;
  if (!GroundPolygon(fromRef, &tile, &polygon)) return kNavigationFailure | kNavigationInvalidParam;
  for (const NavigationLink* link = Mesh->GetFirstLink(fromRef); link != nullptr; link = Mesh->GetLink(link->Next)) {
    if (link->Ref != toRef) continue;
    // LinkPortal indexes the vertices without a check, so the edge is tested here.
    if (link->Edge >= polygon->VertexCount) return kNavigationFailure | kNavigationInvalidParam;
    LinkPortal(*tile, *polygon, *link, outLeft, outRight);
    return kNavigationSuccess;
  }
  return kNavigationFailure | kNavigationInvalidParam;
}

void NavigationQuery::LinkPortal(const NavigationTile& tile, const NavigationPolygon& polygon,
                                 const NavigationLink& link, float* outLeft, float* outRight) {
  const int32_t n = polygon.VertexCount;
  const float* w0 = tile.Vertices + 3 * polygon.Vertices[link.Edge];
  // The modulo closes the polygon: with five vertices, edge 4 runs from vertex 4 to vertex 0.
  const float* w1 = tile.Vertices + 3 * polygon.Vertices[(link.Edge + 1) % n];
  // A border link may cover just part of its edge, stored as two bytes. The full range 0 to 255
  // takes the other branch, which copies the vertices without rounding.
  if (link.Side != kNavigationLinkNoSide && (link.RangeMin != 0 || link.RangeMax != 255)) {
    float t0 = static_cast<float>(link.RangeMin) * PortalByteToRange;
    float t1 = static_cast<float>(link.RangeMax) * PortalByteToRange;
    // Keeps rounding in the scaled bytes from pushing the portal past the ends of the edge.
    t0 = t0 > 0.0f ? t0 : 0.0f;
    t1 = t1 < 1.0f ? t1 : 1.0f;
    NavLerp3(outLeft, w0, w1, t0);
    NavLerp3(outRight, w0, w1, t1);
  } else {
    NavCopy3(outLeft, w0);
    NavCopy3(outRight, w1);
  }
}

// Cost per unit length inside a polygon or link. A point link's own cost takes precedence unless
// it is UseAreaCost. Masking with 31 keeps the index within the 32 area costs: area 33 reads entry
// 1.
float NavigationQuery::GetCostMultiplier(NavigationPolygonRef ref, const float* areaCosts) const {
  if (NavigationRefKind(ref) == kNavigationRefKindPointLink) {
    const NavigationPointLink* link = Mesh->GetPointLink(ref);
    if (link == nullptr) return 0.0f;
    return link->Cost == UseAreaCost ? areaCosts[link->Area & 31] : link->Cost;
  }
  return areaCosts[Mesh->GetPolygonArea(ref) & 31];
}

// ---------------------------------------------------------------------------------------------
// Sliced path search.

NavigationStatus NavigationQuery::BeginPathSearch(NavigationPolygonRef startRef, NavigationPolygonRef endRef,
                                                  const float* startPos, const float* endPos,
                                                  const PolygonFilter* filter) {
  ClearSearch();
  // Failure is stored before any check, so each early return leaves a search that
  // ContinuePathSearch will not run.
  Search.Status = kNavigationFailure;
  Search.StartRef = startRef;
  Search.EndRef = endRef;
  if (startPos != nullptr) NavCopy3(Search.StartPos, startPos);
  if (endPos != nullptr) NavCopy3(Search.EndPos, endPos);
  // The filter is kept by pointer and read during each later expansion, so it must live and stay
  // put until the search is over.
  Search.Filter = filter;
  if (Mesh == nullptr || NodePool.MaxNodes == 0 || filter == nullptr || startPos == nullptr || endPos == nullptr ||
      !Mesh->IsLivePolygonRef(startRef) || !Mesh->IsLivePolygonRef(endRef))
    return kNavigationFailure | kNavigationInvalidParam;
  if (!filter->Passes(Mesh->GetPolygonFlags(startRef))) return kNavigationFailure;
  // Done without any node; the finishing calls and GetSlicedPath recognise equal ends and report a
  // path of one polygon.
  if (startRef == endRef) {
    Search.Status = kNavigationSuccess;
    return Search.Status;
  }
  // Cleared together, since the open list holds pointers to the pool's nodes.
  NodePool.Clear();
  OpenList.Clear();
  float nearest[3];
  if (NavigationFailed(NearestPointOnPolygon(startRef, endPos, nearest))) return kNavigationFailure;
  // Estimated from the start polygon's point nearest to the goal, not from startPos, in line with
  // how ExpandNeighbour rates other polygons.
  const float h = NavDistance3(endPos, nearest) * HeuristicScale;
  SearchNode* start = NodePool.GetNode(startRef);
  NavCopy3(start->Position, startPos);
  start->Cost = 0.0f;
  start->Total = h;
  start->State = kSearchNodeOpen;
  OpenList.Push(start);
  Search.LastBestNode = start;
  Search.LastBestHeuristic = h;
  Search.Status = kNavigationInProgress;
  return Search.Status;
}

// Runs up to maxIterations expansions and can be called again until the status is no longer in
// progress. A finished or failed search returns its status unchanged.
NavigationStatus NavigationQuery::ContinuePathSearch(int32_t maxIterations, int32_t* outDoneIterations) {
  int32_t iterations = 0;
  if (outDoneIterations != nullptr) *outDoneIterations = 0;
  if (!NavigationInProgress(Search.Status)) return Search.Status;
  // Tiles and links may have gone since the last call, so both ends are checked anew.
  if (!Mesh->IsLivePolygonRef(Search.StartRef) || !Mesh->IsLivePolygonRef(Search.EndRef)) {
    Search.Status = kNavigationFailure;
    return Search.Status;
  }
  while (iterations < maxIterations && !OpenList.Empty()) {
    SearchNode* best = OpenList.Pop();
    best->State = (best->State & ~kSearchNodeOpen) | kSearchNodeClosed;
    ++iterations;
    // The goal is tested when it is popped, not when it is first reached, since a cheaper way to
    // it may still turn up while it waits in the open list.
    if (best->Ref == Search.EndRef) {
      Search.LastBestNode = best;
      // Replaces the top eight bits of the status and keeps the detail bits below them.
      Search.Status = (Search.Status & 0x00FFFFFFu) | kNavigationSuccess;
      if (outDoneIterations != nullptr) *outDoneIterations = iterations;
      return Search.Status;
    }
    const SearchNode* parent = NodePool.NodeAt(best->Parent());
    const NavigationPolygonRef parentRef = parent != nullptr ? parent->Ref : 0;
    // The node's polygon resolved once: liveness, cost, links.
    Expansion expansion{best, parentRef, nullptr, nullptr, 0.0f};
    const NavigationLink* first = nullptr;
    bool live;
    if (NavigationRefKind(best->Ref) == kNavigationRefKindGround) {
      live = !NavigationFailed(Mesh->ResolvePolygonRef(best->Ref, &expansion.Tile, &expansion.Polygon));
      if (live) {
        expansion.CostMultiplier = Search.Filter->AreaCost[expansion.Polygon->Area & 31];
        first = Mesh->GetLink(expansion.Tile->LinkHeads[NavigationRefIndex(best->Ref)]);
      }
    } else {
      live = Mesh->GetPointLink(best->Ref) != nullptr;
      if (live) {
        expansion.CostMultiplier = GetCostMultiplier(best->Ref, Search.Filter->AreaCost);
        first = Mesh->GetFirstLink(best->Ref);
      }
    }
    // If the polygon being expanded or its parent has vanished, the path found so far is broken
    // and the whole search fails.
    if (!live || (parent != nullptr && !Mesh->IsLivePolygonRef(parentRef))) {
      Search.Status = kNavigationFailure;
      if (outDoneIterations != nullptr) *outDoneIterations = iterations;
      return Search.Status;
    }
    for (const NavigationLink* link = first; link != nullptr; link = Mesh->GetLink(link->Next))
      ExpandNeighbour(*link, expansion);
  }
  // Running out of open nodes counts as success: LastBestNode then leads to the closest polygon
  // reached, and FinishFrom marks the result as partial.
  if (OpenList.Empty()) Search.Status = (Search.Status & 0x00FFFFFFu) | kNavigationSuccess;
  if (outDoneIterations != nullptr) *outDoneIterations = iterations;
  return Search.Status;
}

// Tries to reach one neighbour through the current node. It computes the crossing point, cost and
// estimate, remembers the node if it is the closest to the goal so far, and opens or reopens it
// when the new total is lower.
void NavigationQuery::ExpandNeighbour(const NavigationLink& link, const Expansion& expansion) {
  const NavigationPolygonRef n = link.Ref;
  const PolygonFilter& filter = *Search.Filter;
  SearchNode* current = expansion.Current;
  // Going straight back to the polygon the path came from cannot improve it.
  if (n == 0 || n == expansion.ParentRef) return;
  // The neighbour resolved once: its flags now, its boundary for the heuristic later.
  const NavigationTile* tile = nullptr;
  const NavigationPolygon* polygon = nullptr;
  const NavigationPointLink* pointLink = nullptr;
  uint32_t flags;
  if (NavigationRefKind(n) == kNavigationRefKindPointLink) {
    pointLink = Mesh->GetPointLink(n);
    // A neighbour that is gone is merely skipped, whereas a vanished current polygon ends the
    // search.
    if (pointLink == nullptr) return;
    flags = pointLink->Flags;
  } else {
    if (NavigationFailed(Mesh->ResolvePolygonRef(n, &tile, &polygon))) return;
    flags = polygon->Flags;
  }
  if (!filter.Passes(flags)) return;
  SearchNode* node = NodePool.GetNode(n);
  if (node == nullptr) {
    // The search goes on with the nodes it has; the flag tells the caller that the result may be
    // worse for it.
    Search.Status |= kNavigationOutOfNodes;
    return;
  }
  // A position is chosen when the node is first reached and kept afterwards, even if a cheaper way
  // through another portal replaces the parent.
  const bool placed = (node->State & (kSearchNodeOpen | kSearchNodeClosed)) != 0;
  if (!placed) {
    float left[3], right[3];
    // The direct way for two ground polygons, using what is already resolved. Crossings to or from
    // a point link go through GetCrossingPoints.
    if (expansion.Polygon != nullptr && pointLink == nullptr && link.Edge < expansion.Polygon->VertexCount) {
      LinkPortal(*expansion.Tile, *expansion.Polygon, link, left, right);
    } else if (NavigationFailed(GetCrossingPoints(current->Ref, n, left, right))) {
      return;
    }
    const float d[3] = {right[0] - left[0], right[1] - left[1], right[2] - left[2]};
    const float lengthSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Point link crossings have zero length; the test keeps them out of the division below.
    if (lengthSq > NavigationEpsilon) {
      const float q[3] = {current->Position[0] - left[0], current->Position[1] - left[1],
                          current->Position[2] - left[2]};
      float t = (q[0] * d[0] + q[1] * d[1] + q[2] * d[2]) / lengthSq;
      // The crossing is the portal point nearest to the current position. For a portal from x = 0
      // to x = 4 and a position at x = 6, t is 1.5, is clamped to 1 and gives the right end.
      t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
      NavLerp3(node->Position, left, right, t);
    } else {
      NavCopy3(node->Position, left);
    }
  }
  // The stretch to the crossing lies in the current polygon, so its multiplier applies: cost 10,
  // distance 4 and multiplier 2 give 18.
  float cost = current->Cost + NavDistance3(node->Position, current->Position) * expansion.CostMultiplier;
  float heuristic = 0.0f;
  if (n == Search.EndRef) {
    // Adds the last leg inside the goal polygon at that polygon's own rate. With an estimate of 0,
    // the goal's total is its complete cost and competes fairly with other open nodes.
    cost += NavDistance3(Search.EndPos, node->Position) * GetCostMultiplier(n, filter.AreaCost);
  } else {
    // A placed node has the same heuristic as before, so a cost that is not lower cannot give a
    // lower total (rounding is monotonic), and the best-heuristic record already saw it: skip the
    // boundary distance.
    if (placed && cost >= node->Cost) return;
    float nearest[3];
    if (pointLink != nullptr) {
      if (NavigationFailed(NearestPointOnPolygonBoundary(n, Search.EndPos, nearest))) return;
    } else {
      ClosestPointOnPolygon2D(Search.EndPos, tile->Vertices, *polygon, nearest);
    }
    heuristic = NavDistance3(nearest, Search.EndPos) * HeuristicScale;
  }
  // Remembered for the case that the goal is not reached: the path then ends at this node.
  if (heuristic < Search.LastBestHeuristic) {
    Search.LastBestHeuristic = heuristic;
    Search.LastBestNode = node;
  }
  const float total = cost + heuristic;
  if (placed && total >= node->Total) return;
  node->Ref = n;
  // Parents are stored as index plus one, so that 0 can mean none: a child of node 0 stores 1.
  node->SetParent(NodePool.IndexOf(current) + 1);
  // A closed node reached more cheaply is opened again.
  node->State &= ~kSearchNodeClosed;
  node->Cost = cost;
  node->Total = total;
  if ((node->State & kSearchNodeOpen) != 0) {
    // Still in the open list, so it is moved up there; pushing it would list it twice.
    OpenList.Modify(node);
  } else {
    node->State |= kSearchNodeOpen;
    OpenList.Push(node);
  }
}

// Turns the chain from last back to the start into a list that begins at the start, in PathHead.
// The parents are rewritten in place, so this can be done once per search; afterwards last no
// longer leads back to the start.
NavigationStatus NavigationQuery::FinishFrom(SearchNode* last, int32_t* outCount) {
  // Stored in the search status so that GetSlicedPath reports it as well.
  if (last->Ref != Search.EndRef) Search.Status |= kNavigationPartialResult;
  // Reverse the chain so that each parent field names the next node towards the goal.
  SearchNode* previous = nullptr;
  SearchNode* node = last;
  int32_t count = 0;
  while (node != nullptr) {
    SearchNode* next = NodePool.NodeAt(node->Parent());
    node->SetParent(previous != nullptr ? NodePool.IndexOf(previous) + 1 : 0);
    previous = node;
    node = next;
    ++count;
  }
  Search.PathHead = previous;
  if (outCount != nullptr) *outCount = count;
  return (Search.Status & 0x00FFFFFFu) | kNavigationSuccess;
}

// Also accepts a search still in progress and then ends the path at the node closest to the goal
// so far.
NavigationStatus NavigationQuery::FinishPathSearch(int32_t* outCount) {
  if (outCount != nullptr) *outCount = 0;
  if (NavigationFailed(Search.Status) || Search.Status == 0) {
    ClearSearch();
    return kNavigationFailure;
  }
  if (Search.StartRef == Search.EndRef) {
    if (outCount != nullptr) *outCount = 1;
    return (Search.Status & 0x00FFFFFFu) | kNavigationSuccess;
  }
  if (Search.LastBestNode == nullptr) {
    ClearSearch();
    return kNavigationFailure;
  }
  return FinishFrom(Search.LastBestNode, outCount);
}

// Ends the path at the polygon furthest along existingPath that the search has touched, instead of
// the one closest to the goal. With the path A, B, C, D and nodes for A and B, it ends at B.
NavigationStatus NavigationQuery::FinishPartialPathSearch(int32_t* outCount, const NavigationPolygonRef* existingPath,
                                                          int32_t existingCount) {
  if (outCount != nullptr) *outCount = 0;
  if (existingPath == nullptr || existingCount <= 0) return kNavigationFailure;
  if (NavigationFailed(Search.Status) || Search.Status == 0) {
    ClearSearch();
    return kNavigationFailure;
  }
  if (Search.StartRef == Search.EndRef) {
    if (outCount != nullptr) *outCount = 1;
    return (Search.Status & 0x00FFFFFFu) | kNavigationSuccess;
  }
  SearchNode* last = nullptr;
  for (int32_t i = existingCount - 1; i >= 0 && last == nullptr; --i) last = NodePool.FindNode(existingPath[i]);
  if (last == nullptr) return kNavigationFailure;
  return FinishFrom(last, outCount);
}

// Copies the finished path from start to end and then clears the search, so the result can be
// fetched once. One of the finishing calls must have run before.
NavigationStatus NavigationQuery::GetSlicedPath(NavigationPolygonRef* outPath, int32_t* outCount, int32_t maxPath) {
  if (outCount != nullptr) *outCount = 0;
  if (NavigationFailed(Search.Status) || Search.Status == 0 || outPath == nullptr) {
    ClearSearch();
    return kNavigationFailure;
  }
  int32_t count = 0;
  if (Search.StartRef == Search.EndRef) {
    if (maxPath >= 1)
      outPath[count++] = Search.StartRef;
    else
      Search.Status |= kNavigationBufferTooSmall;
  } else {
    // Without a finishing call there is no head and the parents still point backwards.
    if (Search.PathHead == nullptr) {
      ClearSearch();
      return kNavigationFailure;
    }
    for (const SearchNode* node = Search.PathHead; node != nullptr; node = NodePool.NodeAt(node->Parent())) {
      if (count >= maxPath) break;
      outPath[count++] = node->Ref;
      if (count >= maxPath) {
        Search.Status |= kNavigationBufferTooSmall;
        break;
      }
    }
    if (maxPath <= 0) Search.Status |= kNavigationBufferTooSmall;
  }
  // Taken before ClearSearch, which zeroes the status along with the detail bits gathered on the
  // way.
  const NavigationStatus status = (Search.Status & 0x00FFFFFFu) | kNavigationSuccess;
  ClearSearch();
  if (outCount != nullptr) *outCount = count;
  return status;
}
