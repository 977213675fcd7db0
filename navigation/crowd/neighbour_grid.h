// The crowd's neighbour grid: a hash of uniform x/z cells in which every active agent and obstacle is
// entered under each cell its swept rectangle covers, queried in a spiral from the centre outwards so
// that a full answer holds the nearest items. And the small cache of walls around one agent.
#pragma once

#include <cstdint>

#include "navigation/core/navigation_query.h"

inline constexpr int32_t kNeighbourGridMaxItems = 65535;
inline constexpr uint16_t kNeighbourGridEmpty = 0xFFFF;

struct NeighbourGridItem {
  uint16_t Id;
  uint16_t Next;
  int16_t CellX;
  int16_t CellZ;
};

struct NeighbourHashGrid {
  float InverseCellSizeX;
  float InverseCellSizeZ;
  NeighbourGridItem* Items;
  int32_t ItemsUsed;
  int32_t PoolSize;
  uint16_t* Buckets;
  int32_t BucketCount;
  int32_t MinCellX;
  int32_t MinCellZ;
  int32_t MaxCellX;
  int32_t MaxCellZ;

  static NeighbourHashGrid* Create();
  static void Destroy(NeighbourHashGrid* grid);
  bool Initialise(int32_t poolSize);
  void Clear(float cellSizeX, float cellSizeZ);
  void InsertItem(uint16_t id, float minX, float minZ, float maxX, float maxZ);
  int32_t CollectItems(float minX, float minZ, float maxX, float maxZ, uint16_t* outIds, int32_t maximum) const;

  int32_t CellX(float x) const;
  int32_t CellZ(float z) const;
};

// The bucket of a cell in a table of bucketCount (a power of two) buckets; 32-bit wrap-around.
inline uint32_t NeighbourGridBucket(int32_t x, int32_t z, int32_t bucketCount) {
  return ((static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(z) * 19349663u)) &
         static_cast<uint32_t>(bucketCount - 1);
}

struct AgentNeighbour {
  int32_t Id;
  float TimeToContact;
};
inline constexpr int32_t kAgentMaxNeighbours = 8;

struct WallSegment {
  float Start[3];
  float End[3];
  float DistanceSq;
};
inline constexpr int32_t kWallCacheSegments = 8;

struct WallSegmentCache {
  float Centre[3];
  WallSegment Segments[kWallCacheSegments];
  int32_t Count;

  void Reset();
  void Update(NavigationPolygonRef firstPolygon, const float* position, float range, NavigationQuery& query,
              const PolygonFilter& filter);
  // segment: start then end, 6 floats.
  void InsertSegment(float distanceSq, const float* segment);
};
