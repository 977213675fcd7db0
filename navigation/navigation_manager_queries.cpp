// The navigation manager's spatial queries and the point-link operations of link components.
#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"
#include "navigation/core/navigation_constants.h"
#include "navigation/core/navigation_mesh.h"
#include "navigation/core/navigation_query.h"
#include "navigation/crowd/crowd_simulation.h"
#include "navigation/crowd/height_mesh_registry.h"
#include "navigation/navigation_manager.h"

namespace {

// The end-of-segment value NavigationQuery::CastRay gives a ray that reached its end point.
constexpr float kRayReachedEnd = 1.0f;

// False for NaN and for either infinity in one of the components. PlanPath tests both of its end
// points with this before they reach the query.
bool IsFiniteVector(const Float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float Distance(const Float3& a, const Float3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Snaps a position to the nearest polygon inside the query extents; 0 when it is off the mesh.
static NavigationPolygonRef SnapToMesh(const NavigationQuery* query, const Float3& position, const Float3& extents,
                                       const PolygonFilter& filter, Float3* snapped) {
  // Starts at 0 so that a search which succeeds without giving a polygon still reads as off the
  // mesh.
  NavigationPolygonRef ref = 0;
  const NavigationStatus status = query->LocateNearestPolygon(&position.x, &extents.x, filter, &ref, &snapped->x);
  return NavigationFailed(status) ? 0 : ref;
}

// Runs a whole sliced search in one call: begin, at most kPlanPathIterations steps, finish, then
// copy the polygons into path. Returns the number of polygons, 0 when there is no usable path. The
// early returns, for a missing query, a non-finite point or an end off the mesh, leave path as it
// was, so there the return value tells of the failure and path.status does not.
int32_t NavigationManager::PlanPath(NavigationPath& path, const Float3& start, const Float3& target,
                                    const PolygonFilter& filter) {
  if (query_ == nullptr || !IsFiniteVector(start) || !IsFiniteVector(target)) return 0;
  Float3 targetPoint{}, startPoint{};
  const NavigationPolygonRef targetRef = SnapToMesh(query_, target, queryExtents_, filter, &targetPoint);
  if (targetRef == 0) return 0;
  const NavigationPolygonRef startRef = SnapToMesh(query_, start, queryExtents_, filter, &startPoint);
  if (startRef == 0) return 0;
  // From here status carries the outcome along: each later step runs only while it shows no
  // failure, so one failed step skips the rest and ends in the count of 0 below.
  NavigationStatus status = query_->BeginPathSearch(startRef, targetRef, &startPoint.x, &targetPoint.x, &filter);
  if (!NavigationFailed(status)) status = query_->ContinuePathSearch(kPlanPathIterations, nullptr);
  int32_t count = 0;
  if (!NavigationFailed(status)) status = query_->FinishPathSearch(&count);
  // Has to be read now, because the Reserve failure and GetSlicedPath below overwrite status and
  // with it the partial bit.
  const bool partial = (status & kNavigationPartialResult) != 0;
  // The clamp keeps a negative count from turning into a huge size_t. A failed Reserve is turned
  // into a failed status, so GetSlicedPath never writes into a buffer that is too small.
  if (!path.Reserve(static_cast<size_t>(count > 0 ? count : 0))) status = kNavigationFailure | kNavigationOutOfMemory;
  if (!NavigationFailed(status)) {
    status = query_->GetSlicedPath(path.polygons.data, &count, static_cast<int32_t>(path.polygons.Capacity()));
  }
  if (NavigationFailed(status)) count = 0;
  // Records the point-link version the path was planned under, so that the path can be told from
  // one planned after the links changed.
  path.stamp = mesh_->PointLinkVersion;
  path.SetPolygonCount(static_cast<size_t>(count));
  path.start = startPoint;
  path.end = targetPoint;
  // Also catches a search that succeeded but gave no polygons: without a polygon there is nothing
  // to follow, and data[count - 1] below would read before the array.
  if (count == 0) {
    path.status = kNavigationPathInvalid;
    return 0;
  }
  if (!partial) {
    path.status = kNavigationPathComplete;
    return count;
  }
  // A partial path stops short of the target's polygon, so its end moves from the snapped target
  // to the point of the last polygon nearest to it. With a count of 5 that is polygon 4. Corners
  // are later drawn towards path.end, which therefore has to lie on the path's last polygon.
  Float3 nearest{};
  if (NavigationFailed(query_->NearestPointOnPolygon(path.polygons.data[count - 1], &targetPoint.x, &nearest.x))) {
    path.status = kNavigationPathInvalid;
    return 0;
  }
  path.end = nearest;
  path.status = kNavigationPathPartial;
  return count;
}

// Turns the polygon path into corner points between path.start and path.end, the points PlanPath
// left there. At least two corners must fit, enough for the start and the end. Returns the number
// written, and 0 for an empty path or a failed query.
int32_t NavigationManager::CalculatePathCorners(Float3* corners, int32_t maxCorners, const NavigationPath& path) const {
  if (query_ == nullptr || corners == nullptr || maxCorners < 2 || path.polygons.size == 0) return 0;
  int32_t count = 0;
  const NavigationStatus status =
      query_->ExtractPathCorners(&path.start.x, &path.end.x, path.polygons.data, static_cast<int32_t>(path.polygons.size),
                                 &corners[0].x, nullptr, nullptr, &count, maxCorners);
  return NavigationFailed(status) ? 0 : count;
}

// Returns true only when something stops the ray before its end. False has two meanings: no ray
// could be cast, and hit keeps its failure values, or the way was clear, and hit still receives
// the end position, distance and mask with hit.hit at 0.
bool NavigationManager::CastRay(NavigationHit& hit, const Float3& start, const Float3& end,
                                const PolygonFilter& filter) const {
  hit.SetFailure();
  if (query_ == nullptr) return false;
  Float3 snapped{};
  const NavigationPolygonRef startRef = SnapToMesh(query_, start, queryExtents_, filter, &snapped);
  if (startRef == 0) return false;
  NavigationRaycastHit ray{};
  if (NavigationFailed(query_->CastRay(startRef, &snapped.x, &end.x, filter, &ray, nullptr, nullptr, 0))) return false;
  // T is the fraction of the way from the snapped start, not from the caller's start. From (0, 0,
  // 0) to (10, 0, 0) a T of 0.25 gives (2.5, 0, 0).
  Float3 position{snapped.x + (end.x - snapped.x) * ray.T, snapped.y + (end.y - snapped.y) * ray.T,
                  snapped.z + (end.z - snapped.z) * ray.T};
  float height = 0.0f;
  // The interpolated height follows the straight line and can leave the surface. The polygon the
  // ray ended in supplies a better one, and if that fails the interpolated value stays. The height
  // meshes refine the result afterwards, so this order matters.
  if (!NavigationFailed(query_->SamplePolygonHeight(ray.LastRef, &position.x, &height))) position.y = height;
  if (heights_ != nullptr) heights_->SnapHeight(&position.x);
  hit.position = position;
  hit.normal = {ray.NormalX, 0.0f, ray.NormalZ};
  // Measured from the caller's own start to the height-corrected position, so it also contains the
  // offset of the snap and differences in height.
  hit.distance = Distance(start, position);
  hit.mask = mesh_->GetPolygonFlags(ray.HitRef);
  // The comparison is strict: a T of 0.25 is a hit, a T of exactly 1 is a clear ray.
  hit.hit = ray.T < kRayReachedEnd ? 1 : 0;
  return hit.hit != 0;
}

// Snaps the position to the mesh and lets the query measure to the closest wall the filter sees.
// The distance therefore runs from the snapped point, not from the position passed in.
bool NavigationManager::FindNearestBoundaryEdge(NavigationHit& hit, const Float3& position,
                                                const PolygonFilter& filter) const {
  hit.SetFailure();
  if (query_ == nullptr) return false;
  Float3 snapped{};
  const NavigationPolygonRef ref = SnapToMesh(query_, position, queryExtents_, filter, &snapped);
  if (ref == 0) return false;
  uint32_t flags = 0;
  if (NavigationFailed(query_->MeasureDistanceToWall(ref, &snapped.x, filter, &hit.distance, &hit.position.x,
                                                      &hit.normal.x, &flags))) {
    // The query writes straight into the fields of hit, so a failure has to reset them again in
    // case some were already written.
    hit.SetFailure();
    return false;
  }
  hit.mask = flags;
  hit.hit = 1;
  return true;
}

bool NavigationManager::FindNearestSurfacePoint(NavigationHit& hit, const Float3& position, const PolygonFilter& filter,
                                                float maxDistance) const {
  hit.SetFailure();
  if (query_ == nullptr) return false;
  Float3 nearest{};
  const NavigationPolygonRef ref = SnapToMesh(query_, position, {maxDistance, maxDistance, maxDistance}, filter, &nearest);
  if (ref == 0) return false;
  const float distance = Distance(position, nearest);
  // Written as a negated comparison so that a NaN distance is refused too. The test comes before
  // SnapHeight: the limit and hit.distance refer to the polygon surface, not to the refined
  // height.
  if (!(distance <= maxDistance)) return false;
  if (heights_ != nullptr) heights_->SnapHeight(&nearest.x);
  hit.position = nearest;
  hit.normal = kDefaultHitNormal;
  hit.distance = distance;
  hit.mask = mesh_->GetPolygonFlags(ref);
  hit.hit = 1;
  return true;
}

// Writes each polygon as a triangle fan with vertices of its own, none shared between polygons,
// and one area per triangle. When memory runs out the export stops between polygons, so what is
// already in out stays consistent.
void NavigationManager::ExportTriangulation(NavigationTriangulation& out) const {
  out.Clear();
  if (mesh_ == nullptr) return;
  for (int32_t t = 0; t < mesh_->TileCapacity; ++t) {
    const NavigationTile* tile = mesh_->GetTile(t);
    // A tile slot without a header holds no tile, and its polygon count could not be read.
    if (tile == nullptr || tile->Header == nullptr) continue;
    const NavigationPolygonRef base = mesh_->RefOfTile(tile);
    for (int32_t p = 0; p < tile->Header->PolygonCount; ++p) {
      const NavigationPolygon& poly = tile->Polys[p];
      const int32_t n = poly.VertexCount;
      // Fewer than three corners make no triangle, and n - 2 in the sizes below would be zero or
      // negative.
      if (n < 3) continue;
      const int32_t first = static_cast<int32_t>(out.vertices.size);
      // Room in all three arrays is secured before the first element goes in. The PushBack calls
      // below then cannot run out halfway through a polygon, which is why their results are not
      // tested.
      if (!out.vertices.ReserveElements(out.vertices.size + n) ||
          !out.indices.ReserveElements(out.indices.size + 3 * (n - 2)) ||
          !out.areas.ReserveElements(out.areas.size + (n - 2))) {
        ENGINE_REPORT(kReportMemoryError, "Could not export the navigation triangulation");
        return;
      }
      for (int32_t k = 0; k < n; ++k) {
        const float* v = &tile->Vertices[poly.Vertices[k] * 3];
        Float3 vertex{v[0], v[1], v[2]};
        float height = 0.0f;
        // The polygon's index fills the low bits of the tile's reference. Without a query, or when
        // sampling fails, the vertex keeps its stored height.
        if (query_ != nullptr &&
            !NavigationFailed(query_->SamplePolygonHeight(base | static_cast<NavigationPolygonRef>(p), v, &height))) {
          vertex.y = height;
        }
        out.vertices.PushBack(vertex);
      }
      // Fans out from the first vertex. Five corners starting at vertex 10 give the triangles 10
      // 11 12, 10 12 13 and 10 13 14: nine indices and three areas.
      for (int32_t k = 2; k < n; ++k) {
        out.indices.PushBack(first);
        out.indices.PushBack(first + k - 1);
        out.indices.PushBack(first + k);
        out.areas.PushBack(poly.Area);
      }
    }
  }
}

// Builds the parameters of a link and hands them to the mesh. The returned reference is what the
// other point-link calls take; 0 means no link was added.
NavigationPolygonRef NavigationManager::AddPointLink(const Float3& start, const Float3& end, GlobalObjectId userId,
                                                     bool bidirectional, uint32_t area) {
  // Areas index 32 costs and name one flag bit each.
  if (mesh_ == nullptr || area > 31) return 0;
  NavigationPointLinkParams params{};
  std::memcpy(params.StartPosition, &start.x, sizeof params.StartPosition);
  std::memcpy(params.EndPosition, &end.x, sizeof params.EndPosition);
  // The setting stored as linkSnapRadius serves as the width of each link added here.
  params.Width = buildSettings_.settings[2];
  params.Cost = UseAreaCost;
  params.Bidirectional = bidirectional ? 1 : 0;
  // The flag bit follows from the area, so area 3 gives flags 8. SetPointLinkActive relies on this
  // to restore the flags of a disabled link.
  params.Flags = 1u << area;
  params.Area = static_cast<uint8_t>(area);
  params.Tag = 0;
  // CollectAgentPointLinks reads this back to find the owning link component, and takes 0 as no
  // owner.
  params.UserId = static_cast<int32_t>(userId);
  return mesh_->AddPointLink(params);
}

void NavigationManager::RemovePointLink(NavigationPolygonRef ref) {
  if (mesh_ != nullptr) mesh_->RemovePointLink(ref);
}

void NavigationManager::SetPointLinkCost(NavigationPolygonRef ref, float cost) {
  if (mesh_ != nullptr) mesh_->SetPointLinkCost(ref, cost);
}

// An inactive link stays in the mesh with flags of 0, and its area is kept. Switching it on again
// rebuilds the flag from that area: area 3 goes from 8 to 0 and back to 8. Nothing is written when
// the link already has the wanted state.
void NavigationManager::SetPointLinkActive(NavigationPolygonRef ref, bool active) {
  if (mesh_ == nullptr) return;
  uint32_t flags = 0;
  uint8_t area = 0;
  mesh_->GetPolygonFlagsAndArea(ref, &flags, &area);
  if (flags != 0 && !active) {
    mesh_->SetPointLinkFlags(ref, 0);
  } else if (flags == 0 && active) {
    // The mask keeps the shift below 32, since shifting a 32-bit value further is undefined.
    mesh_->SetPointLinkFlags(ref, 1u << (area & 31u));
  }
}

// End 0 is the start and end 1 the end. On false the three outputs are left untouched, so callers
// must test the result before using them.
bool NavigationManager::GetPointLinkData(NavigationPolygonRef ref, Float3* start, Float3* end, float* width) const {
  const NavigationPointLink* link = mesh_ != nullptr ? mesh_->GetPointLink(ref) : nullptr;
  if (link == nullptr) return false;
  std::memcpy(&start->x, link->End[0].Position, sizeof(float) * 3);
  std::memcpy(&end->x, link->End[1].Position, sizeof(float) * 3);
  *width = link->Width;
  return true;
}

// Agents cross links only within the crowd, so without a crowd no link counts as occupied.
bool NavigationManager::IsPointLinkOccupied(NavigationPolygonRef ref) const {
  return crowd_ != nullptr && crowd_->IsPointLinkBusy(ref);
}
