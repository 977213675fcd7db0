// The ray-cast mode of the camera query on the generated city and on small blocks: its refusals,
// the depths of rays that leave the data or never leave their cell, the bound on pending cells,
// and that every object a plain per-pixel ray reaches is listed. Then the query's debug drawing
// through a recording sink.
#include "culling/query/ray_traversal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "culling/query/query_debug_drawing.h"
#include "culling/query/query_handles.h"
#include "culling/query/view_query.h"
#include "culling/tests/support/grid_city.h"
#include "culling/tests/support/loaded_block.h"

namespace {

constexpr GridCityShape kShape{4, 2, 4, true};
// Rooms along one side of the square city. Rooms are numbered row by row: row * kRooms + column.
constexpr int32_t kRooms = kShape.roomsPerTile * kShape.tilesPerSide;
// Used both to build the matrix and to compute the expected depths, so the two agree only while
// they share it.
constexpr float kNear = 0.1f;

// No up vector is stored: forward is horizontal, so up is the world's z axis, and the functions
// below rely on that.
struct Camera {
  float eye[3];
  float right[3];
  float forward[3];  // horizontal, unit length
};

// Yaw is in radians, from +x towards +y. At 0 the camera looks along +x with its right side
// towards -y.
Camera Looking(float x, float y, float z, float yaw) {
  Camera c{{x, y, z}, {std::sin(yaw), -std::cos(yaw), 0}, {std::cos(yaw), std::sin(yaw), 0}};
  return c;
}

// Row-major world to clip, 90 degrees both ways; with a far distance a closed frustum (depth 0..1),
// without one the depth tends to 1 at infinity.
void CameraRows(const Camera& view, float farDistance, float* rows) {
  const float* r = view.right;
  const float* f = view.forward;
  const float* e = view.eye;
  // The eye's own distance along the view direction. Subtracting it makes the clip w of a point
  // equal to its distance in front of the eye.
  const float along = f[0] * e[0] + f[1] * e[1];
  // Depth is (a * w + b) / w. With a far distance this gives 0 at w = near and 1 at w = far;
  // without one it is 1 - near / w, which approaches 1 but never gets there.
  const float a = farDistance > 0.0f ? farDistance / (farDistance - kNear) : 1.0f;
  const float b = farDistance > 0.0f ? -kNear * farDistance / (farDistance - kNear) : -kNear;
  const float m[16] = {r[0],     r[1],     0, -(r[0] * e[0] + r[1] * e[1]),
                       0,        0,        1, -e[2],
                       a * f[0], a * f[1], 0, -a * along + b,
                       f[0],     f[1],     0, -along};
  std::memcpy(rows, m, sizeof(m));
}

// The depth that CameraRows gives without a far distance: a point 5 units ahead gets 4.9 / 5 =
// 0.98. Points nearer than the near plane clamp to 0. The point must be in front of the eye, since
// w is the divisor.
float ClipDepthOf(const Camera& view, const float* p) {
  const float w = view.forward[0] * (p[0] - view.eye[0]) + view.forward[1] * (p[1] - view.eye[1]);
  return std::max(0.0f, (w - kNear) / w);
}

// The direction of the ray through a pixel centre.
void PixelDirection(const Camera& view, int32_t column, int32_t row, float* d) {
  // At 90 degrees the image plane one unit ahead spans -1 to 1, so 64 pixel centres run from
  // -0.984375 to 0.984375. Higher rows look further up.
  const float x = (static_cast<float>(column) + 0.5f) / 32.0f - 1.0f;
  const float y = (static_cast<float>(row) + 0.5f) / 32.0f - 1.0f;
  // The direction is not normalised. Its part along the view direction is 1, so a parameter t on
  // the ray is also the distance w in front of the eye, which the near-plane check in the city
  // test uses.
  for (int axis = 0; axis < 3; ++axis) d[axis] = view.forward[axis] + x * view.right[axis] + (axis == 2 ? y : 0.0f);
}

// Remembers what kind of shape was drawn, in which colour and in what order, but not where. Only
// the names of statistics are kept, as these tests ask whether any arrived.
class RecordingSink : public DebugSink {
 public:
  struct Drawn {
    char kind;
    float color[4];
  };
  void DrawLine(const float*, const float*, const float* color) override { Add('l', color); }
  void DrawBox(const float*, const float*, const float* color) override { Add('b', color); }
  void DrawQuadrilateral(const float*, const float* color) override { Add('q', color); }
  void ReportStatistic(const char* name, int32_t) override { statistics.emplace_back(name); }
  size_t Count(char kind) const {
    return static_cast<size_t>(std::count_if(drawn.begin(), drawn.end(), [&](const Drawn& d) { return d.kind == kind; }));
  }
  std::vector<Drawn> drawn;
  std::vector<std::string> statistics;

 private:
  void Add(char kind, const float* color) {
    Drawn d{kind, {}};
    // The four colour components are copied out, because the pointer need not stay valid once the
    // drawing call returns.
    std::memcpy(d.color, color, sizeof(d.color));
    drawn.push_back(d);
  }
};

// A block with one query context that is used again for each run. A run replaces the results of
// the one before, so a test that compares two runs has to copy the first before starting the
// second.
struct RayQuery {
  explicit RayQuery(const BlockWriterLayout& layout) : loaded(layout) {
    context = CreateQueryContext(loaded.block, nullptr, kMemoryTagFrame);
  }
  ~RayQuery() { DestroyQueryContext(context, 1, kMemoryTagFrame); }
  int32_t Run(const float* rows, const float* eye, uint32_t flags, DebugSink* sink = nullptr) {
    ViewDescription description;
    description.Reset();
    description.SetTransform(rows, eye, 0, 1);
    // Each run gets its own work area, so no scratch state carries over. The portal bits go in by
    // address from the member, so a test changes the doors by setting portalBits before a run. The
    // results are in the context and outlast the area.
    QueryWorkArea* area = CreateWorkArea(loaded.block, &portalBits, sink);
    const int32_t status = RunViewQuery(area, flags, context, &description, 0.0f, 1.0f, 0, 1, 0);
    DestroyWorkArea(area);
    return status;
  }
  int32_t Run(const Camera& view, uint32_t flags, DebugSink* sink = nullptr, float farDistance = 0.0f) {
    float rows[16];
    CameraRows(view, farDistance, rows);
    return Run(rows, view.eye, flags, sink);
  }
  // Goes through PixelIndex so that the tests do not depend on how the raster is laid out in
  // memory.
  float Depth(int32_t column, int32_t row) const { return context->buffer->raster[DepthRaster::PixelIndex(column, row)]; }
  std::set<uint32_t> Objects() const {
    // Uses the clamped count, so a list that counted past its capacity is not read beyond its
    // array.
    return {context->objects->indices, context->objects->indices + IndexListCount(context->objects)};
  }
  std::set<uint32_t> Cells() const {
    return {context->cells->indices, context->cells->indices + IndexListCount(context->cells)};
  }
  LoadedVisibilityBlock loaded;
  VisibilityQueryContext* context;
  // A gated door is open when the bit of its portal is set, so 0xF opens portals 0 to 3.
  uint32_t portalBits = 0xF;
};

TEST(RayTraversalTest, OrthographicViewsAndEyesOutsideTheCellsAreRefused) {
  RayQuery query(GridCityLayout(kShape));
  ASSERT_NE(query.loaded.block, nullptr);
  const float eye[3] = {5, 5, 5};
  // The last row is 0, 0, 0, 1, so w is 1 everywhere and the view has no point from which rays
  // could spread.
  const float orthographic[16] = {0.05f, 0, 0, -1, 0, 0.05f, 0, -1, 0, 0, 0.01f, 0, 0, 0, 0, 1};
  EXPECT_EQ(query.Run(orthographic, eye, kViewQueryRayCast), kCullingStatusNotSupported);
  EXPECT_EQ(query.Run(Looking(-5, 5, 5, 0), kViewQueryRayCast), kCullingStatusOutsideData);
  // The same position as in the accepted run below, only raised to z = 25, so the height alone
  // causes the refusal.
  EXPECT_EQ(query.Run(Looking(5, 5, 25, 0), kViewQueryRayCast), kCullingStatusOutsideData);
  EXPECT_EQ(query.Run(Looking(5, 5, 5, 0), kViewQueryRayCast), kCullingStatusOk);
}

TEST(RayTraversalTest, RaysOutThroughABoundaryDoorReachDepthOneAndRaysThatStayInTheirRoomEndAtItsWall) {
  RayQuery query(GridCityLayout(kShape));
  // In the east edge room of row 2, facing its door out of the data.
  const float x0 = kGridCityRoom * static_cast<float>(kRooms - 1), y0 = 2 * kGridCityRoom;
  const Camera view = Looking(x0 + 5.0f, y0 + 5.0f, 3.5f, 0.0f);
  ASSERT_EQ(query.Run(view, kViewQueryRayCast), kCullingStatusOk);
  int32_t out = 0, walls = 0;
  for (int32_t row = 0; row < 64; ++row) {
    for (int32_t column = 0; column < 64; ++column) {
      float d[3];
      PixelDirection(view, column, row, d);
      // Where the ray leaves the room's box.
      float exit = 1e30f;
      // The eye is inside the box, so on each axis the plane ahead lies at a positive distance,
      // and the smallest of these distances is where the ray leaves. An axis with no movement sets
      // no limit.
      for (int axis = 0; axis < 3; ++axis) {
        const float low = axis == 0 ? x0 : axis == 1 ? y0 : 0.0f;
        if (d[axis] > 0.0f) exit = std::min(exit, (low + kGridCityRoom - view.eye[axis]) / d[axis]);
        if (d[axis] < 0.0f) exit = std::min(exit, (low - view.eye[axis]) / d[axis]);
      }
      float p[3];
      for (int axis = 0; axis < 3; ++axis) p[axis] = view.eye[axis] + exit * d[axis];
      // Where the ray's line meets each wall's plane; near a door there (half a unit: the cones are
      // wider than the rays) the ray may pass on.
      bool nearDoor = false;
      for (int axis = 0; axis < 2; ++axis) {
        const float low = axis == 0 ? x0 : y0, otherLow = axis == 0 ? y0 : x0;
        for (const float plane : {low, low + kGridCityRoom}) {
          // A ray parallel to the plane never meets it, and the division below would have a zero
          // divisor.
          if (d[axis] == 0.0f) continue;
          const float t = (plane - view.eye[axis]) / d[axis];
          if (t <= 0.0f) continue;
          // The door limits are measured from the room's corner, so the position along the wall
          // has otherLow taken off. The height needs no offset because the floor is at 0.
          const float along = view.eye[1 - axis] + t * d[1 - axis] - otherLow, height = view.eye[2] + t * d[2];
          nearDoor = nearDoor || (along > kGridCityDoorLow - 0.5f && along < kGridCityDoorHigh + 0.5f &&
                                  height > -0.5f && height < kGridCityDoorTop + 0.5f);
        }
      }
      // The opening is shrunk by half a unit on each side, just as it was widened by half a unit
      // for nearDoor. Pixels falling between the two tests are not checked, because a cone there
      // may touch both door and wall.
      const bool throughDoor = std::fabs(p[0] - x0 - kGridCityRoom) < 1e-3f && p[1] - y0 > kGridCityDoorLow + 0.5f &&
                               p[1] - y0 < kGridCityDoorHigh - 0.5f && p[2] > 0.5f && p[2] < kGridCityDoorTop - 0.5f;
      if (throughDoor) {
        ++out;
        EXPECT_EQ(query.Depth(column, row), 1.0f) << column << " " << row;
      } else if (!nearDoor) {
        ++walls;
        // The far distance is 0 in this view, so ClipDepthOf uses the same depth formula as the
        // matrix. The tolerance leaves room for rounding along the two different ways to the hit
        // point.
        EXPECT_NEAR(query.Depth(column, row), ClipDepthOf(view, p), 2e-4f) << column << " " << row;
      }
    }
  }
  // Lower limits on both groups, so that a mistake in sorting the pixels cannot pass by checking
  // almost nothing.
  EXPECT_GT(out, 20);
  EXPECT_GT(walls, 1000);
  EXPECT_EQ(query.context->buffer->farthestOpenDepth, 1.0f);
}

// One tile, one cell over all of it whose face x = 10 leads to `targets` small cells that lead
// nowhere.
BlockWriterLayout FanOutLayout(uint32_t targets) {
  BlockWriterLayout layout;
  layout.worldMax[0] = layout.worldMax[1] = layout.worldMax[2] = 10.0f;
  // Cell 0 is the big one, and cells 1 to targets are the small ones behind its face.
  layout.cells.resize(targets + 1);
  layout.top.codes = {3};
  layout.top.splits = {0.0f};
  layout.top.leafValues = {0};
  layout.tiles.resize(1);
  BlockWriterTile& tile = layout.tiles[0];
  tile.present = true;
  tile.min[0] = tile.min[1] = tile.min[2] = 0.0f;
  tile.max[0] = tile.max[1] = tile.max[2] = 10.0f;
  tile.cellCount = targets + 1;
  tile.index.codes = {3};
  tile.index.leafWidth = 12;
  tile.index.leafValues = {0};
  // Cell 0 owns the tile's connections, `targets` of them, and fills the tile. Bounds are 16-bit
  // fractions of the tile's box, so 0 is its low side and 65535 its high side, here 10.
  tile.descriptors.push_back({0, targets, 0, 0, 0, 0, {0, 0, 0}, {65535, 65535, 65535}});
  for (uint32_t k = 1; k <= targets; ++k) {
    // Value initialisation leaves the fields not set below at zero. With both upper bounds at
    // 65535 each connection spans the whole face, so a ray that leaves through x = 10 meets them
    // all.
    BlockWriterConnection c{};
    c.target = 0;
    // The target is stored in 16 bits, so the layout works for at most 65535 targets.
    c.targetCell = static_cast<uint16_t>(k);
    c.targetPositive = true;
    c.axis = 0;
    c.position = 65535;
    c.upper1 = c.upper2 = 65535;
    tile.connections.push_back(c);
    // The small cell has its low and high x both at 65535, so it is a sheet without thickness on
    // the face. Its connection count is 0, which ends the walk there.
    tile.descriptors.push_back({0, 0, 0, 0, k, 0, {65535, 0, 0}, {65535, 65535, 65535}});
  }
  return layout;
}

TEST(RayTraversalTest, SpacedRaysCastOnlyTheirPixelsWithTheSameDepthsAndLeaveTheRestFar) {
  RayQuery query(GridCityLayout(kShape));
  const Camera view = Looking(2 * kGridCityRoom + 5.0f, 2 * kGridCityRoom + 5.0f, 3.5f, 0.7f);
  ASSERT_EQ(query.Run(view, kViewQueryRayCast, nullptr, 200.0f), kCullingStatusOk);
  // Copied out now, because the spaced run below writes into the same raster.
  std::vector<float> every(64 * 64);
  for (int32_t row = 0; row < 64; ++row)
    for (int32_t column = 0; column < 64; ++column) every[row * 64 + column] = query.Depth(column, row);
  SetRayCastSpacing(8);
  RecordingSink rays;
  const int32_t status = query.Run(view, kViewQueryRayCast | kQueryDrawRays, &rays, 200.0f);
  // The spacing is a setting shared by later queries, not part of the request. It goes back to 1
  // before the ASSERT on the status, which could otherwise leave the test with spacing 8 still in
  // force.
  SetRayCastSpacing(1);
  ASSERT_EQ(status, kCullingStatusOk);
  // A spacing of 8 leaves 64 / 8 = 8 rays each way, 64 in total, and each ray is drawn as a
  // diamond of 4 lines: 256 lines.
  EXPECT_EQ(rays.Count('l'), 4u * 8 * 8);
  int32_t nearer = 0;
  for (int32_t row = 0; row < 64; ++row) {
    for (int32_t column = 0; column < 64; ++column) {
      const bool cast = row % 8 == 0 && column % 8 == 0;
      // A pixel is cast when both its row and its column are multiples of 8. Those match the full
      // run exactly, since spacing changes which rays run and not how one is traced.
      EXPECT_EQ(query.Depth(column, row), cast ? every[row * 64 + column] : 1.0f) << column << "," << row;
      if (cast && every[row * 64 + column] < 1.0f) ++nearer;
    }
  }
  EXPECT_GT(nearer, 0);  // the view meets walls: the cast depths are not all the far plane
  // Values out of range are clamped and not refused: 0 becomes 1 and 1000 becomes 64, one ray for
  // the whole raster.
  SetRayCastSpacing(0);
  EXPECT_EQ(RayCastSpacing(), 1);
  SetRayCastSpacing(1000);
  EXPECT_EQ(RayCastSpacing(), 64);
  SetRayCastSpacing(1);
}

TEST(RayTraversalTest, AStartTileWithoutCellTableIsRefusedAndAVisitedBitsetThatCannotFitIsStatus2) {
  BlockWriterLayout layout = FanOutLayout(4);
  // The tile stays present but loses its cell descriptors, so the start tile is found and the
  // query still cannot go on.
  layout.tiles[0].hasDescriptors = false;
  RayQuery bare(layout);
  ASSERT_NE(bare.loaded.block, nullptr);
  EXPECT_EQ(bare.Run(Looking(2, 5, 5, 0), kViewQueryRayCast), kCullingStatusInvalidRequest);
  RayQuery huge(FanOutLayout(4));
  ASSERT_NE(huge.loaded.block, nullptr);
  // A cell count whose visited bits outgrow the work area.
  const uint32_t cells = 0x40000000u;
  // Patched after the RayQuery is built, so the context's lists keep their small size and only the
  // query sees the huge count. At one bit for each cell, 0x40000000 cells need 128 MiB.
  std::memcpy(reinterpret_cast<uint8_t*>(huge.loaded.block) + kBlockWordCellCount, &cells, 4);
  EXPECT_EQ(huge.Run(Looking(2, 5, 5, 0), kViewQueryRayCast), kCullingStatusOutOfScratch);
}

TEST(RayTraversalTest, ARayKeepsAtMost256CellsPendingAndIgnoresFurtherConnections) {
  // One count below the limit of 256 and one above it.
  for (const uint32_t targets : {200u, 300u}) {
    RayQuery query(FanOutLayout(targets));
    ASSERT_NE(query.loaded.block, nullptr);
    ASSERT_EQ(query.Run(Looking(2, 5, 5, 0), kViewQueryRayCast), kCullingStatusOk);
    std::set<uint32_t> expected;
    // The start cell is taken off the pending list before its neighbours go on, so it does not use
    // up a place. With 200 targets cells 0 to 200 are expected; with 300 only 0 to 256, as
    // connections are taken in order and the last 44 are dropped.
    for (uint32_t k = 0; k <= std::min(targets, 256u); ++k) expected.insert(k);
    EXPECT_EQ(query.Cells(), expected) << targets;
  }
}

// Every object that a plain ray through some pixel centre reaches, through open doors only, is
// listed; and the walls still hide most of the city.
TEST(RayTraversalTest, EveryObjectAPixelRayReachesIsListed) {
  const BlockWriterLayout layout = GridCityLayout(kShape);
  RayQuery query(layout);
  // A fixed seed gives the same views and portal bits in each run, so a failure can be repeated.
  std::mt19937 random(125);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int32_t reachedTotal = 0, missed = 0;
  size_t listed = 0;
  int32_t throughDoors = 0;
  for (int32_t v = 0; v < 20; ++v) {
    const int32_t room = static_cast<int32_t>(random() % (kRooms * kRooms));
    // The eye stays between 1 and 9 units from the room's corner in x and y, and between 1 and 6
    // in height, which keeps it away from the low walls and the floor.
    const Camera view = Looking(kGridCityRoom * static_cast<float>(room % kRooms) + 1.0f + 8.0f * unit(random),
                                kGridCityRoom * static_cast<float>(room / kRooms) + 1.0f + 8.0f * unit(random),
                                1.0f + 5.0f * unit(random), 6.2831853f * unit(random));
    // The four portals are opened and closed at random, so some gated doors block the view. The
    // same bits decide below which doors the plain ray may pass.
    query.portalBits = static_cast<uint32_t>(random() & 0xFu);
    ASSERT_EQ(query.Run(view, kViewQueryRayCast), kCullingStatusOk);
    const std::set<uint32_t> objects = query.Objects();
    listed += objects.size();
    std::set<uint32_t> reached;
    for (int32_t row = 0; row < 64; ++row) {
      for (int32_t column = 0; column < 64; ++column) {
        float d[3];
        PixelDirection(view, column, row, d);
        for (size_t o = 0; o < layout.objects.size(); ++o) {
          // One ray is enough to reach an object, so those already found are skipped. This saves
          // much of the work of testing 4096 rays against the whole object list.
          if (reached.count(static_cast<uint32_t>(o)) != 0) continue;
          const BlockWriterObject& object = layout.objects[o];
          // The range of t in which the ray is inside the box, narrowed axis by axis. Starting low
          // at 0 rejects boxes behind the eye, as their high end is negative.
          float low = 0.0f, high = 1e30f;
          for (int axis = 0; axis < 3; ++axis) {
            if (d[axis] == 0.0f) {
              // A ray parallel to this pair of faces and outside them can never hit. Since low is
              // at least 0, setting high to -1 makes the check after the loop reject the object.
              if (view.eye[axis] < object.min[axis] || view.eye[axis] > object.max[axis]) high = -1.0f;
              continue;
            }
            float a = (object.min[axis] - view.eye[axis]) / d[axis], b = (object.max[axis] - view.eye[axis]) / d[axis];
            if (a > b) std::swap(a, b);
            low = std::max(low, a);
            high = std::min(high, b);
          }
          // Because t is the distance in front of the eye, boxes entered nearer than 0.15 are left
          // out: they are at or before the near plane, or contain the eye.
          if (high < low || low < kNear + 0.05f) continue;
          // Every wall the ray crosses before the box, crossed through an open door away from its edges.
          bool open = true;
          for (int axis = 0; axis < 2 && open; ++axis) {
            const float a = view.eye[axis], b = view.eye[axis] + low * d[axis];
            // The numbers of the walls strictly between start and end. Going from 0.5 to 2.3 room
            // widths gives first = 1 and last = 2. Staying within one room gives first = last + 1,
            // so the loop is skipped, also when d[axis] is 0, and the division below is never by
            // zero.
            const int32_t first = static_cast<int32_t>(std::floor(std::fmin(a, b) / kGridCityRoom)) + 1;
            const int32_t last = static_cast<int32_t>(std::floor(std::fmax(a, b) / kGridCityRoom));
            for (int32_t wall = first; wall <= last && open; ++wall) {
              const float t = (kGridCityRoom * static_cast<float>(wall) - a) / d[axis];
              const float along = view.eye[1 - axis] + t * d[1 - axis], height = view.eye[2] + t * d[2];
              // Which room along the wall the crossing falls in; what is left over is the position
              // inside that room, where the door limits apply.
              const int32_t line = static_cast<int32_t>(std::floor(along / kGridCityRoom));
              const float local = along - kGridCityRoom * static_cast<float>(line);
              // A crossing within 0.05 of a door's edge counts as closed. The expected set then
              // holds only objects that are clearly reachable, and rounding at an edge cannot
              // cause a false miss.
              open = local > kGridCityDoorLow + 0.05f && local < kGridCityDoorHigh - 0.05f && height > 0.05f &&
                     height < kGridCityDoorTop - 0.05f;
              // A wall crossed in x parts columns wall - 1 and wall of the same row, so the rooms
              // differ by 1. A wall crossed in y parts two rows in the same column, so they differ
              // by kRooms.
              const int32_t roomA = axis == 0 ? line * kRooms + wall - 1 : (wall - 1) * kRooms + line;
              const int32_t roomB = axis == 0 ? roomA + 1 : roomA + kRooms;
              if (GridCityDoorGated(roomA, roomB) && (query.portalBits >> GridCityDoorPortal(roomA, roomB) & 1u) == 0) {
                open = false;
              }
            }
          }
          if (open) reached.insert(static_cast<uint32_t>(o));
        }
      }
    }
    reachedTotal += static_cast<int32_t>(reached.size());
    for (const uint32_t o : reached) {
      const BlockWriterObject& object = layout.objects[o];
      // The room that holds the object's low corner, found by cutting off the fraction, which is
      // right because the city starts at 0 and has no negative positions.
      const auto objectRoom = static_cast<int32_t>(object.min[1] / kGridCityRoom) * kRooms +
                              static_cast<int32_t>(object.min[0] / kGridCityRoom);
      throughDoors += objectRoom != room ? 1 : 0;
    }
    for (const uint32_t o : reached) {
      // The count goes up only for an object that is not listed. The first five misses are
      // printed, and the rest are only counted, so that a broken query does not flood the log.
      if (objects.count(o) == 0 && missed++ < 5) ADD_FAILURE() << "object " << o << " missed in view " << v;
    }
  }
  EXPECT_EQ(missed, 0);
  // Requires objects found in rooms other than the viewer's. Without it the test could pass on
  // views that see only their own room.
  EXPECT_GT(throughDoors, 10);
  // The query may list more than the plain rays reach, since its cones are wider than rays, but
  // less than three times as much in total. This fails a query that misses nothing only because it
  // lists nearly everything.
  EXPECT_LT(listed, 3 * static_cast<size_t>(reachedTotal));
}

// Flattens the results into bytes so that two runs compare bit for bit, including depths that
// differ only in rounding. The counts go in unclamped, while only the indices that fit are read.
std::vector<uint8_t> Results(const RayQuery& query) {
  std::vector<uint8_t> bytes;
  const auto add = [&](const void* p, size_t n) {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  add(&query.context->objects->count, 4);
  add(query.context->objects->indices, 4 * IndexListCount(query.context->objects));
  add(&query.context->cells->count, 4);
  add(query.context->cells->indices, 4 * IndexListCount(query.context->cells));
  add(query.context->buffer->raster, sizeof(query.context->buffer->raster));
  add(&query.context->buffer->farthestOpenDepth, 4);
  return bytes;
}

TEST(QueryDebugDrawingTest, DrawingFlagsChangeNoResultAndDrawOnlyWithASink) {
  RayQuery query(GridCityLayout(kShape));
  const Camera view = Looking(15, 15, 4, 0.6f);
  const uint32_t drawings[] = {kQueryDrawStartLeaves, kQueryDrawConnections, kQueryDrawRays, kQueryDrawObjects,
                               kQueryDrawFrustum, kQueryFlagReportStatistics};
  for (const uint32_t mode : {0u, kViewQueryRayCast}) {
    RecordingSink quiet;
    // A sink alone, with no drawing flag, must stay silent. This run also gives the reference
    // results for the mode.
    ASSERT_EQ(query.Run(view, mode, &quiet, 200.0f), kCullingStatusOk);
    const std::vector<uint8_t> plain = Results(query);
    EXPECT_TRUE(quiet.drawn.empty());
    EXPECT_TRUE(quiet.statistics.empty());
    for (const uint32_t flag : drawings) {
      // The flag without a sink comes first: the drawing code must cope with a null sink and still
      // leave the results alone.
      ASSERT_EQ(query.Run(view, mode | flag, nullptr, 200.0f), kCullingStatusOk);
      EXPECT_EQ(Results(query), plain) << mode << " " << flag;
      RecordingSink sink;
      ASSERT_EQ(query.Run(view, mode | flag, &sink, 200.0f), kCullingStatusOk);
      EXPECT_EQ(Results(query), plain) << mode << " " << flag;
      // Both sides are true or false together: statistics arrive with their own flag, and none of
      // the drawing flags may cause any.
      EXPECT_EQ(sink.statistics.empty(), flag != kQueryFlagReportStatistics) << mode << " " << flag;
      // The start leaves and the connections belong to the flood, not to the rays.
      const bool drawsNothing = flag == kQueryFlagReportStatistics ||
                                (mode == kViewQueryRayCast && (flag == kQueryDrawStartLeaves || flag == kQueryDrawConnections));
      EXPECT_EQ(sink.drawn.empty(), drawsNothing) << mode << " " << flag;
    }
  }
}

TEST(QueryDebugDrawingTest, AClosedFrustumIsTwelveYellowLinesAndEveryVisibleObjectGetsABox) {
  RayQuery query(GridCityLayout(kShape));
  const Camera view = Looking(15, 15, 4, 0.6f);
  for (const float farDistance : {200.0f, 0.0f}) {
    RecordingSink sink;
    ASSERT_EQ(query.Run(view, kQueryDrawFrustum, &sink, farDistance), kCullingStatusOk);
    // A closed frustum has 4 near edges, 4 far edges and 4 joining them, 12 in all. With no far
    // distance there are no far corners to join, and 4 lines are drawn.
    EXPECT_EQ(sink.Count('l'), farDistance > 0.0f ? 12u : 4u);
    for (const auto& d : sink.drawn) {
      EXPECT_EQ(d.kind, 'l');
      EXPECT_EQ(std::vector<float>(d.color, d.color + 4), (std::vector<float>{1, 1, 0, 1}));
    }
  }
  for (const uint32_t mode : {0u, kViewQueryRayCast}) {
    RecordingSink sink;
    ASSERT_EQ(query.Run(view, mode | kQueryDrawObjects, &sink, 200.0f), kCullingStatusOk);
    EXPECT_GT(IndexListCount(query.context->objects), 0u);
    // The list is first shown not to be empty, as otherwise 0 boxes for 0 objects would pass.
    EXPECT_EQ(sink.Count('b'), IndexListCount(query.context->objects)) << mode;
  }
  // One diamond per ray, then the depth surface's quadrilaterals.
  RecordingSink rays;
  ASSERT_EQ(query.Run(view, kViewQueryRayCast | kQueryDrawRays, &rays, 200.0f), kCullingStatusOk);
  // The spacing is back at 1 here, so there are 64 * 64 = 4096 rays with 4 lines each, 16384 in
  // all. A test that left another spacing behind would break this count.
  EXPECT_EQ(rays.Count('l'), 4u * 64 * 64);
  EXPECT_GT(rays.Count('q'), 63u);
  // The start cell's leaves in grey, then its tile in yellow.
  RecordingSink leaves;
  ASSERT_EQ(query.Run(view, kQueryDrawStartLeaves, &leaves, 200.0f), kCullingStatusOk);
  // At least one leaf and the tile, so that the first and the last box looked at below are
  // different ones.
  ASSERT_GE(leaves.Count('b'), 2u);
  EXPECT_EQ(std::vector<float>(leaves.drawn.back().color, leaves.drawn.back().color + 4), (std::vector<float>{1, 1, 0, 1}));
  EXPECT_EQ(leaves.drawn.front().color[0], leaves.drawn.front().color[3]);
}

}  // namespace
