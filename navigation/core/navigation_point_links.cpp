// Point links: records of their own pool, outside the tiles, with references of kind 1. Each end
// snaps to the nearest polygon near it and is retried whenever a tile is added.
#include <cstring>

#include "navigation/core/navigation_constants.h"
#include "navigation/core/navigation_geometry.h"
#include "navigation/core/navigation_mesh.h"
#include "navigation/core/navigation_pool.h"

namespace {

// Point-link indices have 16 bits in a reference.
constexpr int64_t kMaxPointLinkRecords = int64_t{1} << 16;

// GrowNavigationPool runs this on each new, zeroed record. The salt starts at 1, and
// RemovePointLink steps over 0 too, so no point link record in use has salt 0. FirstLink has to be
// -1 because 0 is a valid link index.
void InitPointLinkRecord(NavigationPointLink& link) {
  link.Salt = 1;
  link.FirstLink = -1;
}

float DistanceSquared(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// The closest point of a polygon's detail surface to p (its own fan when it has no detail triangles).
void ClosestPointOnPolyDetail(const NavigationTile& tile, int32_t polygonIndex, const float* p, float* closest) {
  const NavigationPolygon& polygon = tile.Polys[polygonIndex];
  float best = 0.0f;
  bool found = false;
  auto consider = [&](const float* a, const float* b, const float* c) {
    float point[3];
    ClosestPointOnTriangle(p, a, b, c, point);
    const float distance = DistanceSquared(point, p);
    if (!found || distance < best) {
      found = true;
      best = distance;
      std::memcpy(closest, point, sizeof(point));
    }
  };
  // A polygon past the tile's detail records has none, so the index is tested before the array is
  // read.
  const NavigationDetailRecord* detail =
      polygonIndex < tile.Header->DetailRecordCount ? &tile.DetailMeshes[polygonIndex] : nullptr;
  if (detail != nullptr && detail->TriangleCount > 0) {
    for (uint32_t t = 0; t < detail->TriangleCount; ++t) {
      const NavigationDetailTriangle& triangle = tile.DetailTris[detail->FirstTriangle + t];
      const float* corners[3];
      for (int32_t k = 0; k < 3; ++k) {
        const uint32_t index = triangle.Vertices[k];
        // Corner numbers below the vertex count name polygon vertices, the rest count on into the
        // detail vertices. With 4 polygon vertices and FirstVertex 10, corner 5 is detail vertex
        // 10 + 5 - 4 = 11.
        corners[k] =
            index < polygon.VertexCount
                ? tile.Vertices + 3 * polygon.Vertices[index]
                : tile.DetailVerts + 3 * (static_cast<size_t>(detail->FirstVertex) + index - polygon.VertexCount);
      }
      consider(corners[0], corners[1], corners[2]);
    }
  } else {
    // The fan shares vertex 0: five vertices give the triangles 0-1-2, 0-2-3 and 0-3-4. With fewer
    // than three vertices no triangle is considered, so the first vertex is the answer.
    const float* first = tile.Vertices + 3 * polygon.Vertices[0];
    for (int32_t k = 2; k < polygon.VertexCount; ++k)
      consider(first, tile.Vertices + 3 * polygon.Vertices[k - 1], tile.Vertices + 3 * polygon.Vertices[k]);
    if (polygon.VertexCount < 3) std::memcpy(closest, first, 12);
  }
}

// Keeps the polygon whose surface comes nearest to the centre. The box query may call Visit many
// times, per tile and per batch, so the best result lives in the object and carries over between
// calls. A nearest of 0 afterwards means that nothing was found.
class NearestPolyForLinkVisitor final : public NavigationPolyVisitor {
 public:
  explicit NearestPolyForLinkVisitor(const float* centre) : centre_(centre) {}

  void Visit(const NavigationTile* tile, const NavigationPolygon* const* polys, const NavigationPolygonRef* refs,
             int32_t count) override {
    for (int32_t i = 0; i < count; ++i) {
      float point[3];
      // The subtraction turns the pointer back into a polygon index, which works because the
      // polygons handed over lie in the tile's own array.
      ClosestPointOnPolyDetail(*tile, static_cast<int32_t>(polys[i] - tile->Polys), centre_, point);
      const float distance = DistanceSquared(point, centre_);
      // best_ has a meaning only once nearest is set, hence the first test. On equal distances the
      // polygon visited first stays.
      if (nearest == 0 || distance < best_) {
        best_ = distance;
        nearest = refs[i];
        std::memcpy(nearestPoint, point, sizeof(point));
      }
    }
  }

  NavigationPolygonRef nearest = 0;
  float nearestPoint[3] = {0.0f, 0.0f, 0.0f};

 private:
  // Borrowed: the position must outlive the visitor.
  const float* centre_;
  float best_ = 0.0f;
};

}  // namespace

// Wraps from 0xFFFFFFFF to 1, so a bump never yields 0.
void NavigationMesh::BumpPointLinkVersion() {
  PointLinkVersion = PointLinkVersion == 0xFFFFFFFFu ? 1 : PointLinkVersion + 1;
}

// The writable form of GetPointLink for the methods that change a record. The pointer holds until
// the point link pool grows.
NavigationPointLink* NavigationMesh::LivePointLink(NavigationPolygonRef ref) {
  return const_cast<NavigationPointLink*>(GetPointLink(ref));
}

// The index is checked before the record is read. The salt then rejects references to an earlier
// use of the record: after a link with salt 5 is removed, the record carries 6 and the old
// reference finds nothing.
const NavigationPointLink* NavigationMesh::GetPointLink(NavigationPolygonRef ref) const {
  if (ref == 0 || NavigationRefKind(ref) != kNavigationRefKindPointLink) return nullptr;
  const uint32_t index = NavigationRefIndex(ref);
  if (index >= static_cast<uint32_t>(PointLinkCapacity) || PointLinks[index].Salt != NavigationRefSalt(ref) ||
      !PointLinks[index].Active)
    return nullptr;
  return &PointLinks[index];
}

// Takes a record, fills it, puts it in the active list and tries to snap both ends. A link whose
// ends find no polygon is still created and returned; ReconnectPointLinks can connect it later. A
// result of 0 means that no link was made.
NavigationPolygonRef NavigationMesh::AddPointLink(const NavigationPointLinkParams& params) {
  // Area indexes the 32 area costs of the query filters; a larger one would read past them.
  if (TileCount == 0 || params.Area > 31) return 0;
  const int32_t index =
      TakeNavigationPoolRecord(PointLinks, PointLinkCapacity, FreePointLink, kMaxPointLinkRecords, InitPointLinkRecord);
  if (index < 0) return 0;
  NavigationPointLink& link = PointLinks[index];
  // The assignment below zeroes the whole record, so the salt has to be carried across it.
  const uint32_t salt = link.Salt;
  link = NavigationPointLink{};
  link.Salt = salt;
  link.Active = true;
  link.Next = ActivePointLinks;
  ActivePointLinks = index;
  std::memcpy(link.End[0].Position, params.StartPosition, 12);
  std::memcpy(link.End[1].Position, params.EndPosition, 12);
  link.Width = params.Width;
  link.Cost = params.Cost;
  link.Bidirectional = params.Bidirectional;
  link.Flags = params.Flags;
  link.Area = params.Area;
  link.Tag = params.Tag;
  link.UserId = params.UserId;
  // Has to be set before the ends are connected, as the first own link takes this value as its
  // Next and so ends the list.
  link.FirstLink = -1;
  ConnectPointLinkEnds(index);
  BumpPointLinkVersion();
  return EncodeNavigationRef(salt, 0, kNavigationRefKindPointLink, static_cast<uint32_t>(index));
}

// For each unconnected end, finds the nearest polygon and makes up to two links: one from the
// point link to the polygon and one back. Records are reached by index throughout.
void NavigationMesh::ConnectPointLinkEnds(int32_t index) {
  const float radius = Params.PointLinkSnapRadius, height = Params.PointLinkSnapHeight;
  const float halfExtents[3] = {radius, height, radius};
  for (int32_t end = 0; end < 2; ++end) {
    // Makes repeated calls harmless: an end that is already connected gets no second pair of
    // links.
    if (PointLinks[index].End[end].PolyRef != 0) continue;
    float position[3];
    std::memcpy(position, PointLinks[index].End[end].Position, sizeof(position));
    NearestPolyForLinkVisitor visitor(position);
    CollectPolygonsInBox(position, halfExtents, visitor);
    if (visitor.nearest == 0) continue;
    const float* point = visitor.nearestPoint;
    const float dx = point[0] - position[0], dz = point[2] - position[2], dy = point[1] - position[1];
    // The query covers a box, while the snap range is a cylinder. With radius 2, a point 1.5 away
    // in both x and z lies inside the box, but 4.5 exceeds 4 and the end stays unconnected.
    if (dx * dx + dz * dz > radius * radius || (dy < 0 ? -dy : dy) > height) continue;
    int32_t* polygonHead = LinkHeadOf(visitor.nearest);
    if (polygonHead == nullptr) continue;
    const NavigationPolygonRef linkRef =
        EncodeNavigationRef(PointLinks[index].Salt, 0, kNavigationRefKindPointLink, static_cast<uint32_t>(index));
    std::memcpy(PointLinks[index].End[end].SnappedPosition, point, 12);
    // Set before the links are taken, so the end counts as connected even if the link pool is
    // exhausted.
    PointLinks[index].End[end].PolyRef = visitor.nearest;
    const int32_t own = TakeLink();
    if (own >= 0) {
      // In links to and from point links, Edge holds the end number, 0 or 1, not a polygon edge.
      // GetPointLinkEndPoints and the query's GetCrossingPoints rely on that.
      Links[own] = {
          visitor.nearest, PointLinks[index].FirstLink, static_cast<uint8_t>(end), kNavigationLinkNoSide, 0, 0};
      PointLinks[index].FirstLink = own;
    }
    // The link back is what lets a path enter here. End 0 gets one in any case, end 1 only when
    // bit 0 of Bidirectional is set, which makes other links one-way.
    if (end == 0 || (PointLinks[index].Bidirectional & 1) != 0) {
      const int32_t back = TakeLink();
      if (back >= 0) {
        // The head pointer is into the tile's own array, which taking a link does not move.
        Links[back] = {linkRef, *polygonHead, static_cast<uint8_t>(end), kNavigationLinkNoSide, 0, 0};
        *polygonHead = back;
      }
    }
  }
}

// Connecting an end leaves the active list as it is, so the walk can go on through Next.
void NavigationMesh::ReconnectPointLinks() {
  for (int32_t index = ActivePointLinks; index != -1; index = PointLinks[index].Next) {
    if (PointLinks[index].End[0].PolyRef != 0 && PointLinks[index].End[1].PolyRef != 0) continue;
    ConnectPointLinkEnds(index);
  }
}

// Unlinks the polygons first, while the own links still tell which ones they are, then takes the
// record out of the active list, changes its salt and frees it.
NavigationStatus NavigationMesh::RemovePointLink(NavigationPolygonRef ref) {
  NavigationPointLink* link = LivePointLink(ref);
  if (link == nullptr) return kNavigationFailure | kNavigationInvalidParam;
  const int32_t index = static_cast<int32_t>(NavigationRefIndex(ref));
  for (int32_t at = PointLinks[index].FirstLink; at != -1;) {
    // Read before the link is returned, because from then on the record belongs to the pool.
    const int32_t next = Links[at].Next;
    RemoveLink(Links[at].Ref, ref);
    ReturnLink(at);
    at = next;
  }
  PointLinks[index].FirstLink = -1;
  // A link of an end polygon whose partner could not be made (the pool was full) has no own link to
  // lead the walk above to it; the ends' polygons are searched for it directly.
  for (int32_t end = 0; end < 2; ++end) {
    int32_t* head = PointLinks[index].End[end].PolyRef != 0 ? LinkHeadOf(PointLinks[index].End[end].PolyRef) : nullptr;
    // The all-ones mask compares the complete reference, so links to other targets stay.
    if (head != nullptr) RemoveMatchingLinks(head, ~uint64_t{0}, ref, false);
  }
  // Walking the address of each index lets the head and a later entry be unlinked by the same
  // assignment.
  for (int32_t* at = &ActivePointLinks; *at != -1; at = &PointLinks[*at].Next) {
    if (*at == index) {
      *at = PointLinks[index].Next;
      break;
    }
  }
  // Salts have 16 bits here: 0xFFFF + 1 becomes 0 and is replaced by 1. The change invalidates the
  // references handed out so far.
  const uint32_t salt = (PointLinks[index].Salt + 1) & 0xFFFFu;
  PointLinks[index].Salt = salt == 0 ? 1 : salt;
  PointLinks[index].End[0].PolyRef = PointLinks[index].End[1].PolyRef = 0;
  PointLinks[index].Active = false;
  PointLinks[index].Next = FreePointLink;
  FreePointLink = index;
  BumpPointLinkVersion();
  return kNavigationSuccess;
}

NavigationStatus NavigationMesh::SetPointLinkCost(NavigationPolygonRef ref, float cost) {
  NavigationPointLink* link = LivePointLink(ref);
  if (link == nullptr) return kNavigationFailure | kNavigationInvalidParam;
  // A negative cost selects the area cost, and so does NaN, for which the comparison is false.
  // Zero is kept as a cost.
  link->Cost = cost >= 0.0f ? cost : UseAreaCost;
  BumpPointLinkVersion();
  return kNavigationSuccess;
}

NavigationStatus NavigationMesh::SetPointLinkFlags(NavigationPolygonRef ref, uint32_t flags) {
  NavigationPointLink* link = LivePointLink(ref);
  if (link == nullptr) return kNavigationFailure | kNavigationInvalidParam;
  link->Flags = flags;
  BumpPointLinkVersion();
  return kNavigationSuccess;
}

NavigationStatus NavigationMesh::GetPointLinkUserId(NavigationPolygonRef ref, int32_t* outUserId) const {
  const NavigationPointLink* link = GetPointLink(ref);
  if (link == nullptr) return kNavigationFailure | kNavigationInvalidParam;
  if (outUserId != nullptr) *outUserId = link->UserId;
  return kNavigationSuccess;
}

// Gives the ends in the direction of travel: entering from the polygon at end 1 yields end 1 as
// start and end 0 as end. These are the positions given at creation, not the snapped ones. A live
// link that is not connected to fromRef fails without the invalid-parameter bit, and the outputs
// stay untouched.
NavigationStatus NavigationMesh::GetPointLinkEndPoints(NavigationPolygonRef fromRef, NavigationPolygonRef ref,
                                                       float* outStart, float* outEnd) const {
  const NavigationPointLink* link = GetPointLink(ref);
  if (link == nullptr) return kNavigationFailure | kNavigationInvalidParam;
  for (int32_t at = link->FirstLink; at != -1; at = Links[at].Next) {
    if (Links[at].Ref != fromRef || Links[at].Edge > 1) continue;
    const int32_t entry = Links[at].Edge;
    std::memcpy(outStart, link->End[entry].Position, 12);
    std::memcpy(outEnd, link->End[1 - entry].Position, 12);
    return kNavigationSuccess;
  }
  return kNavigationFailure;
}

// Must run while the tile still has the salt its references were made with, since an end is
// matched by both tile index and salt.
void NavigationMesh::DisconnectPointLinksFromTile(int32_t tileIndex) {
  const NavigationTile& tile = Tiles[tileIndex];
  for (int32_t index = ActivePointLinks; index != -1; index = PointLinks[index].Next) {
    const NavigationPolygonRef linkRef =
        EncodeNavigationRef(PointLinks[index].Salt, 0, kNavigationRefKindPointLink, static_cast<uint32_t>(index));
    for (int32_t end = 0; end < 2; ++end) {
      const NavigationPolygonRef polygonRef = PointLinks[index].End[end].PolyRef;
      if (polygonRef == 0 || NavigationRefKind(polygonRef) == kNavigationRefKindPointLink ||
          NavigationRefTile(polygonRef) != static_cast<uint32_t>(tileIndex) ||
          NavigationRefSalt(polygonRef) != tile.Salt)
        continue;
      // Restart after each removal: removing unlinks from the list being walked.
      for (;;) {
        // Looks for an own link of this end; Edge carries the end number.
        int32_t found = -1;
        for (int32_t at = PointLinks[index].FirstLink; at != -1; at = Links[at].Next)
          if (Links[at].Edge == end) {
            found = at;
            break;
          }
        if (found == -1) break;
        const NavigationPolygonRef target = Links[found].Ref;
        // Both directions go: the point link's own link first, then the polygon's link back to it.
        RemoveLink(linkRef, target);
        RemoveLink(target, linkRef);
      }
      // An end whose link could not be made when it snapped has none to remove; it is free again all
      // the same, so that the next tile added retries it.
      PointLinks[index].End[end].PolyRef = 0;
    }
  }
}
