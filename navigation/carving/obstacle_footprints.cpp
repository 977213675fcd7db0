/*
 * Finds where one obstacle hull cuts a tile's detail surface and gives each connected patch a
 * polygon list and a convex outline. FindObstacleFootprints marks the polygons whose bounds meet
 * the query box, floods over shared edges to form patches, then runs a FootprintCutVisitor over
 * each polygon's detail triangles. The visitor clips them by the hull and welds what remains into
 * a set shared by the patch, from which OutlinePlanes builds the planes. The scratch arrays are
 * reused throughout and freed by hand on every exit.
 */
#include "navigation/carving/obstacle_footprints.h"

#include "navigation/carving/carving_constants.h"
#include "render/geometry/bounds/bounds_math.h"

namespace {

constexpr int32_t kMaxOutlinePlanes = 0x7F;

// The scratch of one footprint search, freed together.
struct FootprintScratch {
  CarvingArray<uint8_t> marks;
  CarvingArray<int32_t> stack;
  CarvingArray<Float3> polygon;
  CarvingArray<Float3> clipped;
  CarvingArray<HullPoint2D> points;
  PointWeldSet weld;

  // Also runs on exits before weld.Init has been called, so Destroy has to accept a set that was
  // never initialised.
  void Free() {
    marks.Free();
    stack.Free();
    polygon.Free();
    clipped.Free();
    points.Free();
    weld.Destroy();
  }
};

// The outline planes of the welded cut points; false when memory runs out. Fewer than 3 outline
// points leave the planes empty.
bool OutlinePlanes(ObstacleFootprint& footprint, FootprintScratch& scratch) {
  const int32_t count = scratch.weld.points.size;
  // One block holds both outlines: for 10 points, entries 0 to 9 are the projections and 10 to 20
  // the hull, which gets one spare entry.
  if (!scratch.points.Resize(2 * count + 1)) return false;
  HullPoint2D* projected = scratch.points.data;
  HullPoint2D* outline = projected + count;
  for (int32_t i = 0; i < count; ++i) projected[i] = {scratch.weld.points[i].x, scratch.weld.points[i].z};
  int32_t n = ConvexHull2D(outline, projected, count);
  n = SimplifyPolygon2D(outline, n, kCarvingTolerance);
  // Cut points carry the plane number in 7 bits: an outline with more edges is simplified further.
  for (float tolerance = 2.0f * kCarvingTolerance; n > kMaxOutlinePlanes; tolerance *= 2.0f)
    n = SimplifyPolygon2D(outline, n, tolerance);
  // Still a success: the caller sees no planes and empties the patch's polygon list.
  if (n <= 2) return true;
  if (!footprint.planes.Resize(n)) return false;
  EdgePlanesOfOutline2D(footprint.planes.data, outline, n, kCarvingK0);
  return true;
}

}  // namespace

void DestroyFootprints(ObstacleFootprintList& footprints) {
  for (ObstacleFootprint& footprint : footprints) {
    footprint.planes.Free();
    footprint.polygons.Free();
  }
  footprints.Free();
}

// Distance 0 counts as inside, so a point on the plane is kept without also producing a crossing.
// An empty input returns -1. A polygon that only touches the plane from outside returns 0 with
// just the touching points.
int32_t ClipPolygonByPlane(const HullPlane& plane, CarvingArray<Float3>& output, const CarvingArray<Float3>& input) {
  output.Clear();
  const int32_t n = input.size;
  bool anyOutside = false, allOutside = n > 0;
  for (const Float3& p : input) {
    const bool outside = PlaneDistance(plane, p) > 0.0f;
    anyOutside = anyOutside || outside;
    allOutside = allOutside && outside;
  }
  if (allOutside) return 1;
  if (!anyOutside) {
    for (const Float3& p : input) output.Push(p);  // reserved by the caller
    return -1;
  }
  for (int32_t i = 0; i < n; ++i) {
    const Float3& prev = input[i == 0 ? n - 1 : i - 1];
    const Float3& cur = input[i];
    const float dp = PlaneDistance(plane, prev), dc = PlaneDistance(plane, cur);
    if ((dp > 0.0f && dc < 0.0f) || (dp < 0.0f && dc > 0.0f)) {
      // With dp = 3 and dc = -1, t is 0.75: the crossing lies three quarters of the way from prev
      // to cur. The signs differ strictly, so the divisor is never zero.
      const float t = dp / (dp - dc);
      output.Push(prev + t * (cur - prev));
    }
    if (dc <= 0.0f) output.Push(cur);
  }
  return 0;
}

bool ClipPolygonByPlanes(CarvingArray<Float3>& polygon, const HullPlane* planes, int32_t planeCount,
                         CarvingArray<Float3>& scratch) {
  for (int32_t k = 0; k < planeCount && polygon.size > 0; ++k) {
    // A convex clip adds at most one point.
    if (!scratch.Reserve(polygon.size + 1) || !polygon.Reserve(polygon.size + 1)) return false;
    const int32_t result = ClipPolygonByPlane(planes[k], scratch, polygon);
    if (result == 1) {
      polygon.Clear();
      return true;
    }
    if (result == 0) {
      CarvingArray<Float3> swap = polygon;
      polygon = scratch;
      scratch = swap;
    }
  }
  return true;
}

bool ClipDetailTriangle(const TileDetailIndex& index, const DetailPolygonRange& range, int32_t triangle,
                        const HullPlane* planes, int32_t planeCount, CarvingArray<Float3>& polygon,
                        CarvingArray<Float3>& scratch) {
  polygon.Clear();
  if (!polygon.Reserve(3)) return false;
  for (uint16_t v : index.triangles[triangle].Vertices) polygon.Push(index.Vertex(range, v));
  return ClipPolygonByPlanes(polygon, planes, planeCount, scratch);
}

void FootprintCutVisitor::Visit(const TileDetailIndex& index, const DetailPolygonRange& range,
                                const int32_t* triangles, int32_t count) {
  for (int32_t i = 0; i < count && !outOfMemory; ++i) {
    if (!ClipDetailTriangle(index, range, triangles[i], hull_.data, hull_.size, polygon_, scratch_)) {
      outOfMemory = true;
      return;
    }
    for (const Float3& p : polygon_)
      if (weld_.Weld(p) == -1) {
        outOfMemory = true;
        return;
      }
    // A single remaining point is enough, so a polygon the hull merely touches stays in the patch.
    found = found || polygon_.size > 0;
  }
}

// Footprints already in out are left alone. After a failure those appended so far stay in out, for
// DestroyFootprints to free with the rest.
bool FindObstacleFootprints(ObstacleFootprintList& out, const ObstacleHull& hull, const MinMaxBox& queryBox,
                            const TileDetailIndex& index, const TileBlobView& tile, bool& outOfMemory) {
  outOfMemory = false;
  const int32_t n = tile.header->PolygonCount;
  FootprintScratch scratch;
  const int32_t first = out.size;
  auto fail = [&]() {
    scratch.Free();
    outOfMemory = true;
    return false;
  };
  if (!scratch.marks.Resize(n)) return fail();
  int32_t marked = 0;
  for (int32_t i = 0; i < n; ++i)
    if (IntersectMinMaxBoxes(queryBox, PolygonBoundsFromDetail(index, i))) {
      // Mark 1 means the polygon meets the box and awaits a patch; 2 means a patch has taken it.
      scratch.marks[i] = 1;
      ++marked;
    }
  // Each patch holds at least one marked polygon, so this reserves enough for the later pushes
  // into out.
  if (!out.Reserve(out.size + marked) || !scratch.stack.Reserve(marked)) return fail();

  for (int32_t i = 0; i < n; ++i) {
    if (scratch.marks[i] != 1) continue;
    ObstacleFootprint footprint{};
    scratch.marks[i] = 2;
    scratch.stack.Clear();
    scratch.stack.Push(i);
    while (scratch.stack.size > 0) {
      const int32_t e = scratch.stack[--scratch.stack.size];
      if (!footprint.polygons.Push(e)) {
        footprint.polygons.Free();
        return fail();
      }
      const NavigationPolygon& polygon = tile.polygons[e];
      for (int32_t k = 0; k < polygon.VertexCount; ++k) {
        const uint16_t neighbour = polygon.Neighbours[k];
        if (neighbour == 0 || (neighbour & kNavigationBorderEdge) != 0) continue;
        // Neighbour numbers start at 1, as 0 means none: neighbour 5 is polygon 4.
        const int32_t other = neighbour - 1;
        if (other < n && scratch.marks[other] == 1) {
          scratch.marks[other] = 2;
          scratch.stack.Push(other);  // every marked polygon is pushed once: reserved above
        }
      }
    }
    out.Push(footprint);  // reserved above
  }
  if (out.size == first) {
    scratch.Free();
    return false;
  }

  if (!scratch.weld.Init(kCarvingTolerance)) return fail();
  for (int32_t f = first; f < out.size; ++f) {
    ObstacleFootprint& footprint = out[f];
    scratch.weld.Clear();
    int32_t i = 0;
    while (i < footprint.polygons.size) {
      // A fresh visitor per polygon makes found speak for that polygon alone, while the welded
      // points add up over the patch.
      FootprintCutVisitor visitor(hull, scratch.weld, scratch.polygon, scratch.clipped);
      QueryPolygonDetailTriangles(index.ranges[footprint.polygons[i]], index, queryBox.minimum, queryBox.maximum,
                                  visitor);
      if (visitor.outOfMemory) return fail();
      if (visitor.found) {
        ++i;
      } else {
        // The last polygon moves into slot i, so i stays put to test it next.
        footprint.polygons.SwapRemove(i);
      }
    }
    if (!OutlinePlanes(footprint, scratch)) return fail();
    if (footprint.planes.size == 0) footprint.polygons.Clear();
  }
  scratch.Free();
  return true;
}
