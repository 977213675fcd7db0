// Queries over one NavigationMesh: the nearest polygon, closest points and heights, the portal between
// two polygons, an A* path search that runs in slices, the straight path through a corridor and the
// local queries near one polygon. All search memory is taken once in Init; no query allocates.
// One thread at a time uses a query object (and its filter).
#pragma once

#include <cstdint>

#include "navigation/core/navigation_mesh.h"
#include "navigation/core/navigation_status.h"

struct PolygonFilter {
  float AreaCost[32];
  uint32_t IncludeMask;

  bool Passes(uint32_t flags) const { return (flags & IncludeMask) != 0; }
};

// State bits of a search node: the low 30 bits hold the parent's node index + 1 (0: no parent).
inline constexpr uint32_t kSearchNodeParentMask = 0x3FFFFFFFu;
inline constexpr uint32_t kSearchNodeOpen = 1u << 30;
inline constexpr uint32_t kSearchNodeClosed = 1u << 31;
inline constexpr uint16_t kSearchNodeNone = 0xFFFFu;

struct SearchNode {
  float Position[3];
  float Cost;
  float Total;
  uint32_t State;
  NavigationPolygonRef Ref;

  uint32_t Parent() const { return State & kSearchNodeParentMask; }
  void SetParent(uint32_t parentPlusOne) { State = (State & ~kSearchNodeParentMask) | parentPlusOne; }
};

// The 64-bit integer mix of a reference; a bucket is its low 32 bits masked.
uint64_t SearchNodeHash64(NavigationPolygonRef ref);

struct SearchNodePool {
  int32_t MaxNodes;
  SearchNode* Nodes;
  uint16_t* Next;
  uint16_t* First;
  int32_t BucketCount;
  int32_t Count;

  // False (and nothing held) when an allocation fails.
  bool Construct(int32_t maxNodes, int32_t bucketCount);
  void Destroy();
  void Clear();
  uint32_t BucketOf(NavigationPolygonRef ref) const {
    return static_cast<uint32_t>(SearchNodeHash64(ref)) & static_cast<uint32_t>(BucketCount - 1);
  }
  SearchNode* FindNode(NavigationPolygonRef ref) const;
  SearchNode* GetNode(NavigationPolygonRef ref);
  uint32_t IndexOf(const SearchNode* node) const { return static_cast<uint32_t>(node - Nodes); }
  SearchNode* NodeAt(uint32_t parentPlusOne) const { return parentPlusOne != 0 ? &Nodes[parentPlusOne - 1] : nullptr; }
};

// A min-heap on Total over node pointers; equal totals keep their order below.
struct SearchOpenList {
  SearchNode** Items;
  int32_t Capacity;
  int32_t Count;

  bool Construct(int32_t capacity);
  void Destroy();
  void Clear() { Count = 0; }
  bool Empty() const { return Count == 0; }
  void Push(SearchNode* node);
  SearchNode* Pop();
  void Modify(SearchNode* node);

 private:
  void SiftUp(int32_t i, SearchNode* node);
  void TrickleDown(int32_t i, SearchNode* node);
};

struct NavigationRaycastHit {
  float T;
  float NormalX;
  float NormalZ;
  float PathCost;
  NavigationPolygonRef LastRef;
  NavigationPolygonRef HitRef;
};

// Corner flags of the straight path.
inline constexpr uint8_t kPathCornerStart = 1;
inline constexpr uint8_t kPathCornerEnd = 2;
inline constexpr uint8_t kPathCornerPointLink = 4;

// Node indices are 16-bit, with 0xFFFF ending a chain.
inline constexpr int32_t kNavigationQueryNodeLimit = 65535;
inline constexpr int32_t kSmallPoolNodes = 64;
inline constexpr int32_t kSmallPoolBuckets = 32;
inline constexpr int32_t kLocalQueryQueue = 48;

struct NavigationQuery {
  const NavigationMesh* Mesh;
  // Sliced search state, cleared as a block.
  struct SearchState {
    NavigationStatus Status;
    SearchNode* LastBestNode;
    SearchNode* PathHead;
    float LastBestHeuristic;
    NavigationPolygonRef StartRef;
    NavigationPolygonRef EndRef;
    float StartPos[3];
    float EndPos[3];
    const PolygonFilter* Filter;
  } Search;
  SearchNodePool SmallPool;
  SearchNodePool NodePool;
  SearchOpenList OpenList;

  static NavigationQuery* Create(const NavigationMesh* mesh, int32_t maxNodes);
  static void Delete(NavigationQuery* query);
  void Construct();
  void Destroy();
  NavigationStatus Init(const NavigationMesh* mesh, int32_t maxNodes);

  // Mesh queries.
  NavigationStatus LocateNearestPolygon(const float* centre, const float* halfExtents, const PolygonFilter& filter,
                                        NavigationPolygonRef* outRef, float* outPoint) const;
  NavigationStatus NearestPointOnPolygonBoundary(NavigationPolygonRef ref, const float* pos, float* outPoint) const;
  NavigationStatus NearestPointOnPolygon(NavigationPolygonRef ref, const float* pos, float* outPoint) const;
  NavigationStatus SamplePolygonHeight(NavigationPolygonRef ref, const float* pos, float* outHeight) const;
  NavigationStatus GetCrossingPoints(NavigationPolygonRef fromRef, NavigationPolygonRef toRef, float* outLeft,
                                     float* outRight) const;
  // The reference must be valid.
  float GetCostMultiplier(NavigationPolygonRef ref, const float* areaCosts) const;

  // Sliced path search.
  NavigationStatus BeginPathSearch(NavigationPolygonRef startRef, NavigationPolygonRef endRef, const float* startPos,
                                   const float* endPos, const PolygonFilter* filter);
  NavigationStatus ContinuePathSearch(int32_t maxIterations, int32_t* outDoneIterations);
  NavigationStatus FinishPathSearch(int32_t* outCount);
  NavigationStatus FinishPartialPathSearch(int32_t* outCount, const NavigationPolygonRef* existingPath,
                                           int32_t existingCount);
  NavigationStatus GetSlicedPath(NavigationPolygonRef* outPath, int32_t* outCount, int32_t maxPath);

  // The straight path through a corridor.
  NavigationStatus ExtractPathCorners(const float* startPos, const float* endPos, const NavigationPolygonRef* path,
                                      int32_t pathCount, float* outPoints, uint8_t* outFlags,
                                      NavigationPolygonRef* outRefs, int32_t* outCount, int32_t maxPoints) const;

  // Local queries.
  NavigationStatus SlideAlongSurface(NavigationPolygonRef startRef, const float* startPos, const float* endPos,
                                     const PolygonFilter& filter, float* outPos, NavigationPolygonRef* outVisited,
                                     int32_t* outVisitedCount, int32_t maxVisited);
  NavigationStatus CastRay(NavigationPolygonRef startRef, const float* startPos, const float* endPos,
                           const PolygonFilter& filter, NavigationRaycastHit* outHit, NavigationPolygonRef* outPath,
                           int32_t* outPathCount, int32_t maxPath) const;
  NavigationStatus CollectNearbyPolygons(NavigationPolygonRef startRef, const float* centre, float radius,
                                         const PolygonFilter& filter, NavigationPolygonRef* outRefs,
                                         NavigationPolygonRef* outParents, int32_t* outCount, int32_t maxResult);
  NavigationStatus CollectPolygonWalls(NavigationPolygonRef ref, const PolygonFilter& filter, float* outSegments,
                                       NavigationPolygonRef* outSegmentRefs, int32_t* outCount,
                                       int32_t maxSegments) const;
  NavigationStatus MeasureDistanceToWall(NavigationPolygonRef startRef, const float* centre,
                                         const PolygonFilter& filter, float* outDistance, float* outHitPos,
                                         float* outHitNormal, uint32_t* outHitFlags);

 private:
  void ClearSearch();
  // What an expansion needs of the node being expanded, resolved once for all its links.
  struct Expansion {
    SearchNode* Current;
    NavigationPolygonRef ParentRef;
    const NavigationTile* Tile;        // null for a point link
    const NavigationPolygon* Polygon;  // null for a point link
    float CostMultiplier;
  };
  void ExpandNeighbour(const NavigationLink& link, const Expansion& expansion);
  // The portal of a link of a resolved ground polygon (the whole edge, or the covered part of a
  // tile-border edge).
  static void LinkPortal(const NavigationTile& tile, const NavigationPolygon& polygon, const NavigationLink& link,
                         float* outLeft, float* outRight);
  NavigationStatus FinishFrom(SearchNode* last, int32_t* outCount);
  // A live ground polygon (reference decodes, not a point link).
  bool GroundPolygon(NavigationPolygonRef ref, const NavigationTile** outTile,
                     const NavigationPolygon** outPoly) const;
};
