// The navigation tile blob: one little-endian block holding a fixed header and six arrays (vertices,
// polygons, detail records, detail vertices, detail triangles, tree nodes), in that order and without
// gaps. The mesh points into a blob instead of copying it, so the records below are the blob's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// 'N','V','T','L' read as a little-endian word; its four bytes differ from their reverse.
inline constexpr uint32_t kNavigationTileMagic = 0x4C54564Eu;
inline constexpr int32_t kNavigationTileVersion = 16;
inline constexpr int32_t kNavigationMaxPolygonVertices = 6;
// Internal neighbour values stop at 0x7FFF.
inline constexpr int32_t kNavigationMaxTilePolygons = 0x7FFF;
// Neighbour word of an edge on the tile border: this bit plus the side 0..7.
inline constexpr uint16_t kNavigationBorderEdge = 0x8000u;

struct NavigationTileHeader {
  uint32_t Magic;
  int32_t Version;
  int32_t TileX;
  int32_t TileY;
  uint32_t Reserved;
  int32_t PolygonCount;
  int32_t VertexCount;
  int32_t DetailRecordCount;
  int32_t DetailVertexCount;
  int32_t DetailTriangleCount;
  int32_t TreeNodeCount;
  float BoundsMin[3];
  float BoundsMax[3];
  float TreeQuantScale;
};

struct NavigationPolygon {
  uint16_t Vertices[kNavigationMaxPolygonVertices];
  uint16_t Neighbours[kNavigationMaxPolygonVertices];
  uint32_t Flags;
  uint8_t VertexCount;
  uint8_t Area;
  uint8_t Reserved[2];
};

struct NavigationDetailRecord {
  uint32_t FirstVertex;
  uint32_t FirstTriangle;
  uint16_t VertexCount;
  uint16_t TriangleCount;
};

struct NavigationDetailTriangle {
  uint16_t Vertices[3];
  uint16_t EdgeFlags;
};

struct NavigationTreeNode {
  uint16_t Min[3];
  uint16_t Max[3];
  // >= 0: a leaf holding this polygon index; < 0: -Index nodes (this one included) pass the subtree.
  int32_t Index;
};

static_assert(sizeof(NavigationTileHeader) == 72);
static_assert(offsetof(NavigationTileHeader, Magic) == 0 && offsetof(NavigationTileHeader, Version) == 4);
static_assert(offsetof(NavigationTileHeader, TileX) == 8 && offsetof(NavigationTileHeader, TileY) == 12);
static_assert(offsetof(NavigationTileHeader, Reserved) == 16 && offsetof(NavigationTileHeader, PolygonCount) == 20);
static_assert(offsetof(NavigationTileHeader, VertexCount) == 24);
static_assert(offsetof(NavigationTileHeader, DetailRecordCount) == 28);
static_assert(offsetof(NavigationTileHeader, DetailVertexCount) == 32);
static_assert(offsetof(NavigationTileHeader, DetailTriangleCount) == 36);
static_assert(offsetof(NavigationTileHeader, TreeNodeCount) == 40);
static_assert(offsetof(NavigationTileHeader, BoundsMin) == 44 && offsetof(NavigationTileHeader, BoundsMax) == 56);
static_assert(offsetof(NavigationTileHeader, TreeQuantScale) == 68);
static_assert(sizeof(NavigationPolygon) == 32);
static_assert(offsetof(NavigationPolygon, Vertices) == 0 && offsetof(NavigationPolygon, Neighbours) == 12);
static_assert(offsetof(NavigationPolygon, Flags) == 24 && offsetof(NavigationPolygon, VertexCount) == 28);
static_assert(offsetof(NavigationPolygon, Area) == 29 && offsetof(NavigationPolygon, Reserved) == 30);
static_assert(sizeof(NavigationDetailRecord) == 12);
static_assert(offsetof(NavigationDetailRecord, FirstVertex) == 0 &&
              offsetof(NavigationDetailRecord, FirstTriangle) == 4);
static_assert(offsetof(NavigationDetailRecord, VertexCount) == 8 &&
              offsetof(NavigationDetailRecord, TriangleCount) == 10);
static_assert(sizeof(NavigationDetailTriangle) == 8);
static_assert(offsetof(NavigationDetailTriangle, Vertices) == 0 && offsetof(NavigationDetailTriangle, EdgeFlags) == 6);
static_assert(sizeof(NavigationTreeNode) == 16);
static_assert(offsetof(NavigationTreeNode, Min) == 0 && offsetof(NavigationTreeNode, Max) == 6 &&
              offsetof(NavigationTreeNode, Index) == 12);

// A vertex and a detail vertex are three floats, 12 bytes.
inline constexpr size_t kNavigationVertexSize = 12;

// The byte offsets of the six arrays and the total size the header's counts give; Valid is false
// when a count is negative (the sizes are computed in 64 bits, so no count overflows them).
struct NavigationTileLayout {
  bool Valid;
  uint64_t Vertices;
  uint64_t Polygons;
  uint64_t DetailRecords;
  uint64_t DetailVertices;
  uint64_t DetailTriangles;
  uint64_t TreeNodes;
  uint64_t TotalSize;
};
NavigationTileLayout ComputeNavigationTileLayout(const NavigationTileHeader& header);

// Reverses all eighteen header words in place when the header is in either byte order (native magic
// and version 16, or both byte-reversed); false, touching nothing, otherwise. blob holds 72 bytes.
bool SwapNavigationTileHeader(void* blob);

// With the header in native order, reverses every multi-byte field of the six arrays. Returns whether
// size equals the total the counts give; when the counts need more than size, nothing is swapped.
bool SwapNavigationTileData(void* blob, size_t size);

// The checks beyond magic, version and size that make a blob safe to point into: every count in
// range, every index inside its array, every tree escape inside the node array. blob is a native
// blob whose size matched its layout.
bool ValidateNavigationTileData(const uint8_t* blob, const NavigationTileLayout& layout);
