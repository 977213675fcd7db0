/*
 * Compares the mesh's tiles with their baked versions, then steers one agent and logs its
 * progress. LogNavigationAgents does the tile check first, so carvings are logged even when there
 * is no walker. The first call that finds the walker in the crowd and its goal in the scene sends
 * it off and logs the route; that call and later ones go on to the position and arrival lines.
 * Function-local statics carry the progress from call to call.
 */
#include "program/navigation_log.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "navigation/navigation_agent.h"
#include "navigation/core/navigation_mesh.h"
#include "navigation/navigation_manager.h"
#include "navigation/navigation_obstacle.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "program/logged_objects.h"

namespace {

constexpr int32_t kLoggedRouteCorners = 16;

// Both flags go from false to true once and are not reset here, so the route and the arrival are
// each logged a single time.
struct WalkerLogState {
  bool goalSet = false;
  bool arrived = false;
  Float3 goal{0.0f, 0.0f, 0.0f};
};

// Gives the first match in the collection's order. The cast is unchecked: the collection must have
// been made for T or a subclass of it.
template <class T>
T* FindNamed(LoggedObjects& logged, const char* name) {
  for (Object* object : logged.Get()) {
    Entity* owner = static_cast<Component*>(object)->GetOwner();
    if (owner != nullptr && std::strcmp(owner->GetName(), name) == 0) return static_cast<T*>(object);
  }
  return nullptr;
}

// The last data pointer logged for a tile, keyed by surface and grid position; it is compared, not
// read through.
struct LoggedCarving {
  int32_t surface;
  int32_t x;
  int32_t y;
  const uint8_t* data;
};

// The carved tiles of the mesh: a tile whose data is not its baked blob was carved.
void LogCarvedTiles() {
  static LoggedObjects obstacles(&NavigationObstacle::typeInfo);
  static std::vector<LoggedCarving> logged;
  NavigationManager* manager = GetNavigationManager();
  const NavigationMesh* mesh = manager != nullptr ? manager->GetMesh() : nullptr;
  if (mesh == nullptr) return;
  NavigationObstacle* crate = FindNamed<NavigationObstacle>(obstacles, "Crate");
  Float3 cratePosition{0.0f, 0.0f, 0.0f};
  if (crate != nullptr) {
    if (TransformComponent* transform = GetTransformOfEntity(crate->GetOwner())) {
      cratePosition = transform->GetWorldPosition();
    } else {
      // Without a transform the position would stay at the origin and could match a tile there, so
      // the crate is dropped.
      crate = nullptr;
    }
  }
  for (int32_t i = 0; i < mesh->TileCount; ++i) {
    const NavigationTile& tile = mesh->Tiles[i];
    if (tile.Header == nullptr) continue;
    const int32_t x = tile.Header->TileX, y = tile.Header->TileY;
    const NavigationTileData* baked = manager->FindBakedTile(tile.SurfaceId, x, y);
    // The test is on the pointer, not the contents: a tile still using its baked blob is skipped.
    if (baked == nullptr || baked->data.data == tile.Data) continue;
    LoggedCarving* entry = nullptr;
    for (LoggedCarving& candidate : logged) {
      if (candidate.surface == tile.SurfaceId && candidate.x == x && candidate.y == y) entry = &candidate;
    }
    // The same pointer as last time means this carving was logged already; a new one updates the
    // entry and logs again.
    if (entry != nullptr && entry->data == tile.Data) continue;
    if (entry != nullptr) {
      entry->data = tile.Data;
    } else {
      logged.push_back({tile.SurfaceId, x, y, tile.Data});
    }
    const float* lo = tile.Header->BoundsMin;
    const float* hi = tile.Header->BoundsMax;
    // Only x and z are compared, so the crate's height above the tile does not matter.
    const bool under = crate != nullptr && cratePosition.x >= lo[0] && cratePosition.x <= hi[0] &&
                       cratePosition.z >= lo[2] && cratePosition.z <= hi[2];
    LogFormatted("navigation: tile (%d, %d) of surface %d carved%s: %d polygons\n", x, y, tile.SurfaceId,
                 under ? " under Crate" : "", tile.Header->PolygonCount);
  }
}

}  // namespace

void LogNavigationAgents(uint64_t frame) {
  LogCarvedTiles();
  static LoggedObjects agents(&NavigationAgent::typeInfo);
  static LoggedObjects transforms(&TransformComponent::typeInfo);
  static WalkerLogState state;
  NavigationAgent* walker = FindNamed<NavigationAgent>(agents, "Walker");
  if (walker == nullptr || !walker->InCrowd()) return;
  TransformComponent* walkerTransform = GetTransformOfEntity(walker->GetOwner());
  if (walkerTransform == nullptr) return;
  if (!state.goalSet) {
    TransformComponent* goal = FindNamed<TransformComponent>(transforms, "WalkerGoal");
    // goalSet is still false here, so the next call looks for the goal again.
    if (goal == nullptr) return;
    state.goal = goal->GetWorldPosition();
    state.goalSet = true;
    walker->SetGoal(state.goal);
    NavigationPath path;
    const int32_t polygons = walker->PlanRouteTo(state.goal, path);
    Float3 corners[kLoggedRouteCorners];
    NavigationManager* manager = GetNavigationManager();
    const int32_t cornerCount = manager != nullptr ? manager->CalculatePathCorners(corners, kLoggedRouteCorners, path) : 0;
    LogFormatted("navigation: Walker route to WalkerGoal: %d polygons, status %d, %d corners\n", polygons, path.status,
                 cornerCount);
    for (int32_t i = 0; i < cornerCount; ++i) {
      LogFormatted("navigation: Walker route corner %d (%.2f, %.2f, %.2f)\n", i, corners[i].x, corners[i].y,
                   corners[i].z);
    }
  }
  const Float3 p = walkerTransform->GetWorldPosition();
  if (frame != 0 && frame % kNavigationLogInterval == 0) {
    LogFormatted("navigation: frame %llu Walker at (%.2f, %.2f, %.2f), %d corners, remaining %.2f\n",
                 static_cast<unsigned long long>(frame), p.x, p.y, p.z, walker->GetCornerCount(),
                 walker->GetRemainingDistance());
  }
  const float dx = p.x - state.goal.x, dz = p.z - state.goal.z;
  // Height is left out: offsets of 0.3 and 0.3 give 0.42 and count as arrived, 0.4 and 0.4 give
  // 0.57 and do not.
  if (!state.arrived && std::sqrt(dx * dx + dz * dz) < kNavigationArrivalDistance) {
    state.arrived = true;
    LogFormatted("navigation: Walker arrived on frame %llu at (%.2f, %.2f, %.2f)\n",
                 static_cast<unsigned long long>(frame), p.x, p.y, p.z);
  }
}
