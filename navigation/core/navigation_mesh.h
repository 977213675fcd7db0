// The tiled navigation mesh: tiles on one square grid (several data sets, told apart by their surface
// id, may share a grid position), 64-bit references to their polygons, the adjacency of polygons as
// links in one shared pool (inside a tile, across tile borders, to point links), the point links
// themselves and the box query. The mesh points into the tiles' blobs and never copies them.
//
// Every pool grows by reallocation, so records move: outside the mesh, tiles, polygons and point
// links are named by NavigationPolygonRef only, never by a pointer kept across a call that may add a
// tile or a link. One thread at a time.
#pragma once

#include <cstdint>

#include "navigation/core/navigation_status.h"
#include "navigation/core/navigation_tile_format.h"

struct NavigationMeshSettings {
  float TileSize;
  // Not read by the mesh (the vertical query extent of the layers above).
  float VerticalExtent;
  float PointLinkSnapRadius;
  float PointLinkSnapHeight;
  // Height difference that tile joining tolerates (scaled by MidFraction).
  float StepHeight;
};

// Tile flag: the mesh owns the blob and frees it through NavigationFree.
inline constexpr int32_t kNavigationTileOwnsData = 1;

struct NavigationTile {
  int32_t SurfaceId;
  uint32_t Salt;
  const NavigationTileHeader* Header;  // null while the record is free
  int32_t* LinkHeads;
  const NavigationPolygon* Polys;
  const float* Vertices;
  const NavigationDetailRecord* DetailMeshes;
  const float* DetailVerts;
  const NavigationDetailTriangle* DetailTris;
  const NavigationTreeNode* TreeNodes;  // null when the tile has no tree
  uint8_t* Data;
  int32_t DataSize;
  int32_t Flags;
  int32_t Next;
};

// Side of a link that does not cross a tile border.
inline constexpr uint8_t kNavigationLinkNoSide = 255;

struct NavigationLink {
  NavigationPolygonRef Ref;
  int32_t Next;
  uint8_t Edge;
  uint8_t Side;
  uint8_t RangeMin;
  uint8_t RangeMax;
};

struct NavigationPointLinkParams {
  float StartPosition[3];
  float EndPosition[3];
  float Width;
  float Cost;  // per unit length, or UseAreaCost
  uint8_t Bidirectional;
  uint32_t Flags;
  uint8_t Area;  // 0..31
  uint16_t Tag;
  int32_t UserId;
};

struct NavigationPointLinkEnd {
  float Position[3];
  float SnappedPosition[3];
  NavigationPolygonRef PolyRef;  // 0 while unconnected
};

struct NavigationPointLink {
  NavigationPointLinkEnd End[2];
  float Width;
  float Cost;
  uint8_t Bidirectional;
  uint32_t Flags;
  uint8_t Area;
  uint16_t Tag;
  int32_t UserId;
  int32_t FirstLink;
  uint32_t Salt;
  int32_t Next;
  // Whether the record is in the active list. A free record keeps a salt that a forged reference
  // could carry; without this mark it would pass as live and be freed twice.
  bool Active;
};

// Receives the polygons of one tile that a box query finds, at most 32 at a time.
class NavigationPolyVisitor {
 public:
  virtual void Visit(const NavigationTile* tile, const NavigationPolygon* const* polys,
                     const NavigationPolygonRef* refs, int32_t count) = 0;

 protected:
  ~NavigationPolyVisitor() = default;
};

// Tiles considered at one grid position, and neighbour polygons linked to one border edge.
inline constexpr int32_t kNavigationMaxTilesAtPosition = 32;
inline constexpr int32_t kNavigationMaxBorderLinks = 4;
inline constexpr int32_t kNavigationVisitBatch = 32;

struct NavigationMesh {
  int32_t BucketCount;
  int32_t BucketMask;
  int32_t* Buckets;
  int32_t FreeTile;
  int32_t TileCapacity;
  NavigationTile* Tiles;
  int32_t TileCount;
  int32_t FreeLink;
  int32_t LinkCapacity;
  NavigationLink* Links;
  int32_t FreePointLink;
  int32_t PointLinkCapacity;
  NavigationPointLink* PointLinks;
  int32_t ActivePointLinks;
  uint32_t PointLinkVersion;
  int32_t MinTileX;
  int32_t MinTileY;
  int32_t MaxTileX;
  int32_t MaxTileY;
  NavigationMeshSettings Params;

  // Creation and tiles.
  static NavigationMesh* Create();
  static void Delete(NavigationMesh* mesh);
  void Construct();
  void Destroy();
  NavigationStatus Init(const NavigationMeshSettings& params);
  // data must stay in place and unchanged while the tile is in the mesh; 4-byte aligned.
  NavigationStatus AddTile(uint8_t* data, int32_t dataSize, int32_t flags, int32_t surfaceId,
                           NavigationPolygonRef* outRef);
  NavigationStatus RemoveTile(NavigationPolygonRef tileRef, uint8_t** outData, int32_t* outDataSize);
  void TileCoordinatesAt(const float* pos, int32_t& outX, int32_t& outY) const;
  const NavigationTile* FindTile(int32_t surfaceId, int32_t x, int32_t y) const;
  int32_t CollectTilesAt(int32_t x, int32_t y, const NavigationTile** out, int32_t max) const;
  int32_t CollectTilesOnSide(int32_t x, int32_t y, int32_t side, const NavigationTile** out, int32_t max) const;
  NavigationPolygonRef FindTileRef(int32_t surfaceId, int32_t x, int32_t y) const;
  const NavigationTile* GetTile(int32_t index) const;
  NavigationPolygonRef RefOfTile(const NavigationTile* tile) const;

  // References and polygons.
  const NavigationTile* TileFromRef(NavigationPolygonRef ref) const;
  NavigationStatus ResolvePolygonRef(NavigationPolygonRef ref, const NavigationTile** outTile,
                                     const NavigationPolygon** outPoly) const;
  void ResolvePolygonRefUnchecked(NavigationPolygonRef ref, const NavigationTile** outTile,
                                  const NavigationPolygon** outPoly) const;
  bool IsLivePolygonRef(NavigationPolygonRef ref) const;
  const NavigationLink* GetFirstLink(NavigationPolygonRef ref) const;
  uint32_t GetPolygonFlags(NavigationPolygonRef ref) const;
  uint8_t GetPolygonArea(NavigationPolygonRef ref) const;
  void GetPolygonFlagsAndArea(NavigationPolygonRef ref, uint32_t* outFlags, uint8_t* outArea) const;
  // outVerts holds 6 x 3 floats; outNeighbours vertexCount x perEdge references.
  int32_t GetPolyVerticesAndNeighbours(NavigationPolygonRef ref, float* outVerts, NavigationPolygonRef* outNeighbours,
                                       int32_t perEdge) const;

  // Box query; always succeeds.
  NavigationStatus CollectPolygonsInBox(const float* centre, const float* halfExtents,
                                        NavigationPolyVisitor& visitor) const;

  // Point links.
  NavigationPolygonRef AddPointLink(const NavigationPointLinkParams& params);
  NavigationStatus RemovePointLink(NavigationPolygonRef ref);
  NavigationStatus SetPointLinkCost(NavigationPolygonRef ref, float cost);
  NavigationStatus SetPointLinkFlags(NavigationPolygonRef ref, uint32_t flags);
  NavigationStatus GetPointLinkUserId(NavigationPolygonRef ref, int32_t* outUserId) const;
  const NavigationPointLink* GetPointLink(NavigationPolygonRef ref) const;
  NavigationStatus GetPointLinkEndPoints(NavigationPolygonRef fromRef, NavigationPolygonRef ref, float* outStart,
                                         float* outEnd) const;
  void DisconnectPointLinksFromTile(int32_t tileIndex);
  void ReconnectPointLinks();

  // The link pool, for the layers that walk links (Next of a link indexes Links).
  const NavigationLink* GetLink(int32_t index) const {
    return index >= 0 && index < LinkCapacity ? &Links[index] : nullptr;
  }

 private:
  int32_t TakeLink();
  void ReturnLink(int32_t index);
  int32_t* LinkHeadOf(NavigationPolygonRef ref);
  void RemoveLink(NavigationPolygonRef from, NavigationPolygonRef to);
  void LinkTileInterior(int32_t tileIndex);
  void LinkTileBorder(int32_t tileIndex, int32_t targetIndex, int32_t side);
  void DisconnectTileLinks(int32_t tileIndex);
  void RemoveBorderLinksTo(int32_t tileIndex);
  // Returns every link of the list whose (Ref & mask) equals value (border links only, if asked).
  void RemoveMatchingLinks(int32_t* head, NavigationPolygonRef mask, NavigationPolygonRef value, bool borderOnly);
  void CollectTilePolygonsInBox(const NavigationTile& tile, const float* boxMin, const float* boxMax,
                                NavigationPolyVisitor& visitor) const;
  NavigationPointLink* LivePointLink(NavigationPolygonRef ref);
  void ConnectPointLinkEnds(int32_t index);
  void BumpPointLinkVersion();
};

// Bucket of a grid position in a table of bucketMask + 1 buckets (unsigned arithmetic, wraps).
inline uint32_t NavigationTileBucket(int32_t x, int32_t y, uint32_t bucketMask) {
  return (static_cast<uint32_t>(x) * 0x8DA6B343u + static_cast<uint32_t>(y) * 0xD8163841u) & bucketMask;
}

// The neighbour grid position of a side 0..7 (x, z order as the sides are numbered).
void NavigationSideOffset(int32_t side, int32_t& dx, int32_t& dy);
