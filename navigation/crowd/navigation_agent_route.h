// The polygon route an agent follows: its position on the mesh, its target and the polygons that
// join them. Steering asks it for the next corners, movement slides its start along the surface, and
// short searches and ray casts shorten it. Long searches are someone else's job.
#pragma once

#include <cstdint>

#include "navigation/core/navigation_mesh.h"
#include "navigation/core/navigation_query.h"
#include "navigation/core/navigation_status.h"

inline constexpr uint8_t kAgentRouteValid = 1;
inline constexpr uint8_t kAgentRoutePartial = 2;

struct AgentRoute {
  float Position[3];
  float Target[3];
  const NavigationMesh* Mesh;
  NavigationPolygonRef* Polygons;
  int32_t Count;
  int32_t Capacity;
  int32_t Step;
  uint8_t Flags;
  // The mesh's PointLinkVersion when the route was last confirmed; 0 means stale.
  int32_t MeshStamp;

  void Construct();
  void Release();
  bool Initialise(const NavigationMesh* mesh, int32_t growthStep);
  void Reset(NavigationPolygonRef ref, const float* position);
  void ResetInvalid();
  void CollapseToTarget();
  NavigationStatus SetPath(const float* target, const NavigationQuery& query, const NavigationPolygonRef* path,
                           int32_t n, bool partial);
  // outFlags and outRefs are required (maximum entries each).
  NavigationStatus CollectCorners(float* outPositions, uint8_t* outFlags, NavigationPolygonRef* outRefs,
                                  int32_t* outCount, int32_t maximum, const NavigationQuery& query) const;
  bool EnterPointLink(NavigationPolygonRef linkRef, float* outStart, float* outEnd, const NavigationQuery& query);
  bool IsStale() const;
  void SetValid(bool valid);
  void RefreshStamp(bool stale);
  void ShortcutByRay(const float* next, const NavigationQuery& query, const PolygonFilter& filter);
  bool ShortcutBySearch(NavigationQuery& query, const PolygonFilter& filter);
  void AdvancePosition(const float* newPosition, NavigationQuery& query, const PolygonFilter& filter);
  bool MoveTargetWithinLastPoly(NavigationPolygonRef ref, const float* position);

  bool Valid() const { return (Flags & kAgentRouteValid) != 0; }
  NavigationPolygonRef First() const { return Count > 0 ? Polygons[0] : 0; }
  NavigationPolygonRef Last() const { return Count > 0 ? Polygons[Count - 1] : 0; }

 private:
  int32_t CurrentVersion() const;
};

// Both merges rewrite path in place (it holds capacity entries) and return the new count.
// The agent moved: visited runs from the old first polygon to the one now under the agent.
int32_t MergeRouteStartMoved(NavigationPolygonRef* path, int32_t n, int32_t capacity,
                             const NavigationPolygonRef* visited, int32_t v);
// A shortcut: visited runs from the first polygon along a shorter way into the route.
int32_t MergeRouteStartShortcut(NavigationPolygonRef* path, int32_t n, int32_t capacity,
                                const NavigationPolygonRef* visited, int32_t v);
