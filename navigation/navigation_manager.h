// The navigation manager: the one hub of navigation. It owns the tiled mesh, one query over it, the
// crowd, the height registry and (once carving is built) the obstacle carver; it keeps the registries
// of the active agent, obstacle and link components, each of which stores its index; and it turns
// every load of a navigation mesh asset into a surface with its own id, whose tiles, height data and
// point links it adds to the mesh and removes again. Scenes hold assets through (scene, asset) pairs,
// so an asset that several loaded scenes name is loaded once.
//
// The mesh, the query and the height registry exist only while at least one surface is loaded; the
// crowd and the carver, once made, live as long as the manager. Main thread only; the navigation
// memory hooks the manager installs are also called from job workers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "navigation/core/navigation_status.h"
#include "navigation/crowd/navigation_crowd_constants.h"
#include "navigation/navigation_mesh_asset.h"
#include "navigation/navigation_query_results.h"

class CrowdSimulation;
class NavigationAgent;
class NavigationLinkComponent;
class NavigationObstacle;
class ObstacleCarver;
class TransformComponent;
struct HeightMeshRegistry;
struct NavigationMesh;
struct NavigationQuery;
struct PolygonFilter;

using SurfaceId = int32_t;

// The crowd's avoidance horizon (seconds) and path-search budget (iterations per update) until a
// setting changes them, and again after every release of the mesh.
inline constexpr float kDefaultAvoidanceHorizon = kCrowdDefaultHorizon;
inline constexpr int32_t kDefaultPathSearchBudget = 100;
// A horizon not above this bound turns avoidance of the future off (stored as 0).
inline constexpr float kAvoidanceHorizonLowerBound = 1.0e-3f;
// settings[2] (the point-link snap radius, the agents' horizontal reach) times this factor is the
// crowd's extent scale; settings[3] times the other is the height registry's probe offset.
inline constexpr float kCrowdExtentScale = 1.0f;
inline constexpr float kHeightRegistryScale = 1.0f;
// Two assets whose first four build settings differ by no more than this share one mesh.
inline constexpr float kBuildSettingsTolerance = 1.0e-4f;
// Search nodes of the manager's own query, and the capacity the crowd starts with.
inline constexpr int32_t kNavigationManagerQueryNodes = 4096;
inline constexpr int32_t kNavigationCrowdInitialCapacity = 4;
// The frame-hook slots of the per-frame update: agents, then obstacles and carving.
inline constexpr int32_t kNavigationAgentsFrameHookSlot = 48;
inline constexpr int32_t kNavigationObstaclesFrameHookSlot = 53;

// The texts of the manager's reports (the tests tell them apart).
extern const char* const kNavigationSetupFailedFormat;  // %s: the failing step
extern const char* const kNavigationSetupFailed;
extern const char* const kNavigationStepMeshCreation;
extern const char* const kNavigationStepMeshInit;
extern const char* const kNavigationStepQueryCreation;
extern const char* const kNavigationStepHeightRegistry;
extern const char* const kNavigationStepCrowd;
extern const char* const kNavigationSharedEntityWarning;
extern const char* const kNavigationSettingsMismatchError;
extern const char* const kNavigationTileFormatError;
extern const char* const kNavigationTileMemoryError;
extern const char* const kNavigationTileRefusedError;
extern const char* const kNavigationHeightDataError;

struct ObstacleEntry {
  NavigationObstacle* obstacle;
  int32_t carvingHandle;  // -1: not in the carver
  int32_t crowdHandle;    // -1: no crowd obstacle
};

struct NavigationTilePosition {
  int32_t x;
  int32_t y;
};

// What one asset load added to the mesh.
struct NavigationSurface {
  SurfaceId id;
  NavigationMeshAsset* asset;  // not owned
  DynamicArray<NavigationTilePosition> tilePositions;  // in the asset's tile order
  DynamicArray<NavigationPolygonRef> pointLinks;       // the links the mesh accepted, in the asset's order
};

struct SceneAssetPair {
  int32_t scene;
  NavigationMeshAsset* asset;
};

// The header bounds and grid position of one baked tile, for carving.
struct BakedTileBounds {
  float boundsMin[3];
  float boundsMax[3];
  int32_t tileX;
  int32_t tileY;
  SurfaceId surface;
};

// One write-back job's share of the agents: its first agent, transform slot and flag slot.
struct AgentJobRange {
  NavigationAgent* const* agents;
  TransformComponent** transformsOut;
  int32_t* flagsOut;
  int32_t count;
  float timeStep;
};

// About one write-back job per ten agents, at most 16.
int32_t WriteBackJobCount(int32_t agentCount);
// Range k takes (agents not given out) / (ranges not filled) agents, so the larger ranges come last.
void SplitAgentJobRanges(int32_t agentCount, AgentJobRange* ranges, float timeStep, int32_t jobCount,
                         NavigationAgent* const* agents, TransformComponent** transforms, int32_t* flags);

// True when the first four settings differ by no more than kBuildSettingsTolerance (the fifth, the
// step height, is not compared).
bool BuildSettingsMatch(const NavigationBuildSettings& a, const NavigationBuildSettings& b);

class NavigationManager {
 public:
  NavigationManager();
  ~NavigationManager();
  NavigationManager(const NavigationManager&) = delete;
  NavigationManager& operator=(const NavigationManager&) = delete;

  // Registries. Register appends and writes the position to *index; Unregister moves the last entry
  // into the freed position (rewriting that one's stored index) and sets *index to -1. An index that
  // names no entry changes nothing but *index.
  void RegisterAgent(NavigationAgent* agent, int32_t* index);
  void UnregisterAgent(int32_t* index);
  void RegisterObstacle(NavigationObstacle* obstacle, int32_t* index);
  void UnregisterObstacle(int32_t* index);
  void RegisterLink(NavigationLinkComponent* link, int32_t* index);
  void UnregisterLink(int32_t* index);

  // Crowd settings: stored here and copied into the crowd when there is one.
  void SetAvoidanceHorizon(float seconds);
  void SetPathSearchBudget(int32_t iterations);
  // Area costs live in the area table; this only forwards them to the crowd.
  void SetAreaCost(int32_t area, float cost);

  // Mesh life.
  void InitializeMesh(const NavigationMeshAsset& asset);
  void ReleaseMesh();
  bool EnsureCrowd(float extentScale);
  // Makes the carver once; carving stays off when it cannot be had.
  void EnsureCarving();

  // Scenes and surfaces.
  void AddSceneData(int32_t scene, NavigationMeshAsset* asset);
  void RemoveSceneData(int32_t scene);
  SurfaceId LoadAsset(NavigationMeshAsset* asset);
  SurfaceId AddAssetSurface(NavigationMeshAsset* asset);
  void RemoveSurface(SurfaceId id);
  void UnloadAsset(NavigationMeshAsset* asset);
  size_t GetSurfaceCount() const { return surfaces_.size; }
  // The id of the asset of the n-th surface in ascending id order (n below GetSurfaceCount).
  GlobalObjectId GetSurfaceAssetId(size_t n) const;
  const NavigationSurface* FindSurface(SurfaceId id) const;

  // Tile operations of carving.
  void RemoveTileAt(SurfaceId id, int32_t x, int32_t y);
  // The mesh takes the blob (and frees it when the tile goes); a blob it refuses is freed at once.
  void AddCarvedTile(uint8_t* blob, int32_t byteCount, SurfaceId id);
  void RestoreBakedTile(SurfaceId id, int32_t x, int32_t y);
  const NavigationTileData* FindBakedTile(SurfaceId id, int32_t x, int32_t y) const;
  // False when the output could not grow (reported); it then holds what fitted.
  bool CollectBakedTileBounds(DynamicArray<BakedTileBounds>& out) const;

  // Queries (navigation_manager_queries.cpp). None reports: failures show in the results.
  int32_t PlanPath(NavigationPath& path, const Float3& start, const Float3& target, const PolygonFilter& filter);
  int32_t CalculatePathCorners(Float3* corners, int32_t maxCorners, const NavigationPath& path) const;
  bool CastRay(NavigationHit& hit, const Float3& start, const Float3& end, const PolygonFilter& filter) const;
  bool FindNearestBoundaryEdge(NavigationHit& hit, const Float3& position, const PolygonFilter& filter) const;
  bool FindNearestSurfacePoint(NavigationHit& hit, const Float3& position, const PolygonFilter& filter,
                               float maxDistance) const;
  void ExportTriangulation(NavigationTriangulation& out) const;
  // Point links of link components. AddPointLink refuses an area above 31 (reference 0).
  NavigationPolygonRef AddPointLink(const Float3& start, const Float3& end, GlobalObjectId userId, bool bidirectional,
                                    uint32_t area);
  void RemovePointLink(NavigationPolygonRef ref);
  void SetPointLinkCost(NavigationPolygonRef ref, float cost);
  // Changes the link's flags only on a real change, so the mesh's version moves only then.
  void SetPointLinkActive(NavigationPolygonRef ref, bool active);
  bool GetPointLinkData(NavigationPolygonRef ref, Float3* start, Float3* end, float* width) const;
  bool IsPointLinkOccupied(NavigationPolygonRef ref) const;

  // Per-frame work (navigation_manager_update.cpp).
  void UpdateAgents();
  void SyncObstacles();
  // Gather, schedule and (with the global mode flag clear) apply the carving of the frame.
  void CarveObstacles();
  void UpdateLinks();
  void StepCrowd();

  const NavigationBuildSettings& GetBuildSettings() const { return buildSettings_; }
  const Float3& GetQueryExtents() const { return queryExtents_; }
  float GetAvoidanceHorizon() const { return avoidanceHorizon_; }
  int32_t GetPathSearchBudget() const { return pathSearchBudget_; }
  NavigationMesh* GetMesh() const { return mesh_; }
  NavigationQuery* GetQuery() const { return query_; }
  HeightMeshRegistry* GetHeightRegistry() const { return heights_; }
  CrowdSimulation* GetCrowd() const { return crowd_; }
  ObstacleCarver* GetCarver() const { return carver_; }
  const DynamicArray<NavigationAgent*>& GetAgents() const { return agents_; }
  const DynamicArray<ObstacleEntry>& GetObstacles() const { return obstacles_; }
  const DynamicArray<NavigationLinkComponent*>& GetLinks() const { return links_; }
  // The write-back jobs of the last StepCrowd; 0 when it stopped before the crowd update.
  int32_t GetLastWriteBackJobCount() const { return lastWriteBackJobs_; }
  size_t GetSceneAssetPairCount() const { return scenePairs_ != nullptr ? scenePairs_->size : 0; }

 private:
  void ReportInitFailure(const char* step);
  void NotifyMeshReleased();
  void RemoveScenePairs(int32_t scene);
  bool SceneHoldsAnyPair(const NavigationMeshAsset* asset) const;
  size_t SurfaceIndex(SurfaceId id) const;  // GetSurfaceCount() when absent
  void FreeSurfaces();

  NavigationBuildSettings buildSettings_;
  Float3 queryExtents_ = {0.0f, 0.0f, 0.0f};
  float avoidanceHorizon_ = kDefaultAvoidanceHorizon;
  int32_t pathSearchBudget_ = kDefaultPathSearchBudget;
  DynamicArray<NavigationAgent*> agents_;
  DynamicArray<ObstacleEntry> obstacles_;
  DynamicArray<NavigationLinkComponent*> links_;
  CrowdSimulation* crowd_ = nullptr;
  ObstacleCarver* carver_ = nullptr;
  NavigationMesh* mesh_ = nullptr;
  NavigationQuery* query_ = nullptr;
  HeightMeshRegistry* heights_ = nullptr;
  int32_t nextSurfaceId_ = 0;
  DynamicArray<NavigationSurface> surfaces_;  // ascending ids (ids only grow, so appended in order)
  DynamicArray<SceneAssetPair>* scenePairs_ = nullptr;
  int32_t lastWriteBackJobs_ = 0;
};

// The one manager: made by CreateNavigationManager (which also installs the two frame hooks, and
// leaves the global null when it could not allocate), gone after DestroyNavigationManager.
NavigationManager* GetNavigationManager();
void CreateNavigationManager();
void DestroyNavigationManager();

// The frame hooks; each does nothing without a manager or without a mesh.
void UpdateNavigationAgentsHook();
void UpdateNavigationObstaclesHook();
