// The camera query is conservative: from random views over a generated city of rooms, every object
// a plain ray cast reaches is listed, by one job and by the union of six.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "culling/module/culling_kit_module.h"
#include "culling/query/query_handles.h"
#include "culling/tests/support/grid_city.h"
#include "culling/tests/support/loaded_block.h"

namespace {

// Four tiles of 6 x 6 rooms: doors inside a tile and doors between tiles.
constexpr GridCityShape kShape{6, 2, 6};
constexpr int32_t kRooms = kShape.roomsPerTile * kShape.tilesPerSide;
constexpr int32_t kObjectsPerRoom = kShape.objectsPerRoom;
// Rays closer than this to a door's edge or to the frustum's sides are left out: the block keeps
// its boxes quantised, and the query may round either way there.
constexpr float kMargin = 0.05f;

struct CityView {
  float eye[3];
  float right[3];
  float forward[3];
  uint32_t portalBits;
};

// Whether the segment from the eye to `point` passes every wall it crosses through an open door.
bool RayPassesDoors(const CityView& view, const float point[3]) {
  for (int axis = 0; axis < 2; ++axis) {
    const int other = 1 - axis;
    const float a = view.eye[axis], b = point[axis];
    const int32_t first = static_cast<int32_t>(std::floor(std::fmin(a, b) / kGridCityRoom)) + 1;
    const int32_t last = static_cast<int32_t>(std::floor(std::fmax(a, b) / kGridCityRoom));
    for (int32_t wall = first; wall <= last; ++wall) {
      const float plane = kGridCityRoom * static_cast<float>(wall);
      const float t = (plane - a) / (b - a);
      const float along = view.eye[other] + t * (point[other] - view.eye[other]);
      const float height = view.eye[2] + t * (point[2] - view.eye[2]);
      const int32_t row = static_cast<int32_t>(std::floor(along / kGridCityRoom));
      const float local = along - kGridCityRoom * static_cast<float>(row);
      if (local < kGridCityDoorLow + kMargin || local > kGridCityDoorHigh - kMargin) return false;
      if (height < kMargin || height > kGridCityDoorTop - kMargin) return false;
      const int32_t roomA = axis == 0 ? row * kRooms + wall - 1 : (wall - 1) * kRooms + row;
      const int32_t roomB = axis == 0 ? roomA + 1 : roomA + kRooms;
      if (GridCityDoorGated(roomA, roomB) && (view.portalBits >> GridCityDoorPortal(roomA, roomB) & 1u) == 0) {
        return false;
      }
    }
  }
  return true;
}

// Inside the 90 degree frustum of the view (near plane 0.1), away from its sides.
bool InFrustum(const CityView& view, const float point[3]) {
  float d[3];
  for (int a = 0; a < 3; ++a) d[a] = point[a] - view.eye[a];
  const float w = view.forward[0] * d[0] + view.forward[1] * d[1];
  const float x = view.right[0] * d[0] + view.right[1] * d[1];
  return w > 0.1f + kMargin && std::fabs(x) < w - kMargin && std::fabs(d[2]) < w - kMargin;
}

void SetCamera(const CityView& view, CullingParameters* parameters) {
  const float* r = view.right;
  const float* f = view.forward;
  const float* e = view.eye;
  const float rows[16] = {r[0], r[1], 0, -(r[0] * e[0] + r[1] * e[1]),      0,    0,    1, -e[2],
                          f[0], f[1], 0, -(f[0] * e[0] + f[1] * e[1]) - 0.1f, f[0], f[1], 0, -(f[0] * e[0] + f[1] * e[1])};
  for (int row = 0; row < 4; ++row) {
    for (int c = 0; c < 4; ++c) parameters->worldToClip.m[c * 4 + row] = rows[row * 4 + c];
  }
  parameters->position = Float3{e[0], e[1], e[2]};
}

TEST(ViewQueryCityTest, EveryObjectARayReachesIsListed) {
  const BlockWriterLayout layout = GridCityLayout(kShape);
  LoadedVisibilityBlock loaded(layout);
  ASSERT_NE(loaded.block, nullptr);
  CullingKitInterface kit;
  VisibilityQueryContext* single = CreateQueryContext(loaded.block, nullptr, kMemoryTagFrame);
  VisibilityQueryContext* jobs[6];
  for (auto& context : jobs) context = CreateQueryContext(loaded.block, nullptr, kMemoryTagFrame);
  std::mt19937 random(267);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int32_t reached = 0, missedSingle = 0, missedJobs = 0;
  size_t listed = 0;
  for (int32_t v = 0; v < 200; ++v) {
    CityView view{};
    const int32_t room = static_cast<int32_t>(random() % (kRooms * kRooms));
    view.eye[0] = kGridCityRoom * static_cast<float>(room % kRooms) + 1.0f + 8.0f * unit(random);
    view.eye[1] = kGridCityRoom * static_cast<float>(room / kRooms) + 1.0f + 8.0f * unit(random);
    view.eye[2] = 1.0f + 5.0f * unit(random);
    const float yaw = 6.2831853f * unit(random);
    view.forward[0] = std::cos(yaw);
    view.forward[1] = std::sin(yaw);
    view.right[0] = view.forward[1];
    view.right[1] = -view.forward[0];
    view.portalBits = static_cast<uint32_t>(random() & 0xFu);
    CullingParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    parameters.planeCount = 6;
    parameters.kitDataSet = loaded.block;
    parameters.portalStateBits = &view.portalBits;
    SetCamera(view, &parameters);
    kit.QueryCameraVisibility(single, parameters, 0, 0, 1);
    const std::set<uint32_t> one(single->objects->indices, single->objects->indices + IndexListCount(single->objects));
    listed += one.size();
    std::set<uint32_t> six;
    for (int32_t job = 0; job < 6; ++job) {
      kit.QueryCameraVisibility(jobs[job], parameters, 0, job, 6);
      six.insert(jobs[job]->objects->indices, jobs[job]->objects->indices + IndexListCount(jobs[job]->objects));
    }
    for (size_t o = 0; o < layout.objects.size(); ++o) {
      const BlockWriterObject& object = layout.objects[o];
      const float cx = 0.5f * (object.min[0] + object.max[0]), cy = 0.5f * (object.min[1] + object.max[1]);
      const float samples[5][3] = {{cx, cy, 1.0f},
                                   {object.min[0] + 0.1f, object.min[1] + 0.1f, 1.8f},
                                   {object.max[0] - 0.1f, object.min[1] + 0.1f, 0.2f},
                                   {object.min[0] + 0.1f, object.max[1] - 0.1f, 0.2f},
                                   {object.max[0] - 0.1f, object.max[1] - 0.1f, 1.8f}};
      bool reaches = false;
      for (const auto& point : samples) reaches = reaches || (InFrustum(view, point) && RayPassesDoors(view, point));
      if (!reaches) continue;
      ++reached;
      const uint32_t index = static_cast<uint32_t>(o);
      if (one.count(index) == 0 && missedSingle++ < 5) ADD_FAILURE() << "one job misses object " << o << " view " << v << " from room " << room;
      if (six.count(index) == 0 && missedJobs++ < 5) ADD_FAILURE() << "six jobs miss object " << o << " view " << v;
    }
  }
  EXPECT_EQ(missedSingle, 0);
  EXPECT_EQ(missedJobs, 0);
  // The views see through doors, not only into their own rooms.
  EXPECT_GT(reached, 200 * kObjectsPerRoom);
  // And the walls still hide most of the city: listing everything would pass the check above.
  EXPECT_LT(listed, 4 * static_cast<size_t>(reached));
  DestroyQueryContext(single, 1, kMemoryTagFrame);
  for (auto& context : jobs) DestroyQueryContext(context, 1, kMemoryTagFrame);
}

}  // namespace
