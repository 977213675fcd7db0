// A generated city of square rooms on a square of tiles, for the property test and the query
// benchmark. Rooms of 10 x 10 x 10 units stand on a square grid, numbered row by row over the
// whole city (room j * side + i); each inner wall has one door in its middle
// (3 units wide, 7 high), and the door between rooms a and b is gated by portal (a + b) % 4 when
// (a + b) % 17 == 0. Each room holds a number of 1 x 1 x 2 boxes placed from a fixed seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "culling/data/kit_constants.h"
#include "culling/data/visibility_block_writer.h"

constexpr float kGridCityRoom = 10.0f;
constexpr float kGridCityDoorLow = 3.5f;   // door span inside the wall, from the room's corner
constexpr float kGridCityDoorHigh = 6.5f;
constexpr float kGridCityDoorTop = 7.0f;

inline bool GridCityDoorGated(int32_t roomA, int32_t roomB) { return (roomA + roomB) % 17 == 0; }
inline int32_t GridCityDoorPortal(int32_t roomA, int32_t roomB) { return (roomA + roomB) % 4; }

inline uint16_t GridCityQuantise(float value, float extent) {
  return static_cast<uint16_t>(value / extent * 65535.0f + 0.5f);
}

// A level-order index over a square of `side` x `side` squares of `unit` world units from `origin`:
// halving splits (code 0 on x, 1 on y, 3 a leaf), each split's position at its node's place; the
// leaves, in the order met, are handed to `leaf` with their column and row.
template <typename Leaf>
void GridCityIndex(BlockWriterTree& tree, int32_t side, float unit, const float* origin, Leaf&& leaf) {
  struct Range {
    int32_t i0, i1, j0, j1;
  };
  std::vector<Range> level{{0, side, 0, side}};
  for (size_t at = 0; at < level.size(); ++at) {
    const Range r = level[at];
    if (r.i1 - r.i0 <= 1 && r.j1 - r.j0 <= 1) {
      tree.codes.push_back(3);
      tree.splits.push_back(0.0f);
      leaf(static_cast<uint32_t>(at), r.i0, r.j0);
      continue;
    }
    const bool onX = r.i1 - r.i0 >= r.j1 - r.j0;
    const int32_t middle = onX ? (r.i0 + r.i1) / 2 : (r.j0 + r.j1) / 2;
    tree.codes.push_back(onX ? 0 : 1);
    tree.splits.push_back(origin[onX ? 0 : 1] + unit * static_cast<float>(middle));
    level.push_back(onX ? Range{r.i0, middle, r.j0, r.j1} : Range{r.i0, r.i1, r.j0, middle});
    level.push_back(onX ? Range{middle, r.i1, r.j0, r.j1} : Range{r.i0, r.i1, middle, r.j1});
  }
}

struct GridCityShape {
  int32_t roomsPerTile;  // along each side of a tile
  int32_t tilesPerSide;
  int32_t objectsPerRoom;
  bool eastDoorsLeave = false;  // the rooms on the east edge have a door out of the data
  int32_t RoomsPerSide() const { return roomsPerTile * tilesPerSide; }
};

inline BlockWriterLayout GridCityLayout(const GridCityShape& shape, uint32_t seed = 12345) {
  BlockWriterLayout layout;
  const int32_t side = shape.RoomsPerSide(), perTile = shape.roomsPerTile;
  const float tileSize = kGridCityRoom * static_cast<float>(perTile);
  layout.worldMax[0] = layout.worldMax[1] = kGridCityRoom * static_cast<float>(side);
  layout.worldMax[2] = kGridCityRoom;
  layout.objectIndexWidth = 16;
  layout.runLengthWidth = 5;
  layout.cells.resize(static_cast<size_t>(side * side));
  layout.portalUserIndices = {1, 2, 3, 4};
  // The top index; tiles stand at its leaves' node positions.
  std::vector<uint32_t> tileAt(static_cast<size_t>(shape.tilesPerSide * shape.tilesPerSide));
  GridCityIndex(layout.top, shape.tilesPerSide, tileSize, layout.worldMin, [&](uint32_t node, int32_t i, int32_t j) {
    tileAt[static_cast<size_t>(j * shape.tilesPerSide + i)] = node;
    layout.top.leafValues.push_back(0);
  });
  layout.tiles.resize(layout.top.codes.size());
  uint32_t state = seed;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  uint32_t globalCell = 0;
  for (int32_t tj = 0; tj < shape.tilesPerSide; ++tj) {
    for (int32_t ti = 0; ti < shape.tilesPerSide; ++ti) {
      BlockWriterTile& tile = layout.tiles[tileAt[static_cast<size_t>(tj * shape.tilesPerSide + ti)]];
      tile.present = true;
      tile.min[0] = tileSize * static_cast<float>(ti);
      tile.min[1] = tileSize * static_cast<float>(tj);
      tile.min[2] = 0.0f;
      tile.max[0] = tile.min[0] + tileSize;
      tile.max[1] = tile.min[1] + tileSize;
      tile.max[2] = kGridCityRoom;
      tile.cellCount = static_cast<uint32_t>(perTile * perTile);
      tile.index.leafWidth = 12;
      GridCityIndex(tile.index, perTile, kGridCityRoom, tile.min, [&](uint32_t, int32_t i, int32_t j) {
        tile.index.leafValues.push_back(static_cast<uint32_t>(j * perTile + i));
      });
      auto Q = [&](float value, int axis) {
        const float extent = axis == 2 ? kGridCityRoom : tileSize;
        return GridCityQuantise(value - tile.min[axis], extent);
      };
      for (int32_t lj = 0; lj < perTile; ++lj) {
        for (int32_t li = 0; li < perTile; ++li, ++globalCell) {
          const int32_t i = ti * perTile + li, j = tj * perTile + lj;
          const int32_t room = j * side + i;
          const float x0 = kGridCityRoom * static_cast<float>(i), y0 = kGridCityRoom * static_cast<float>(j);
          const uint32_t firstObject = static_cast<uint32_t>(layout.objects.size());
          for (int32_t k = 0; k < shape.objectsPerRoom; ++k) {
            const float ox = x0 + 1.0f + static_cast<float>((next() >> 8) % 700) / 100.0f;
            const float oy = y0 + 1.0f + static_cast<float>((next() >> 8) % 700) / 100.0f;
            layout.objects.push_back({{ox, oy, 0}, {ox + 1, oy + 1, 2}, static_cast<int32_t>(layout.objects.size()),
                                      0, kKitNoDistanceLimit});
          }
          layout.objectRuns.push_back(firstObject | static_cast<uint32_t>(shape.objectsPerRoom) << 16);
          BlockWriterCellDescriptor d{static_cast<uint32_t>(tile.connections.size()),
                                      0,
                                      static_cast<uint32_t>(layout.objectRuns.size() - 1),
                                      static_cast<uint32_t>(shape.objectsPerRoom),
                                      globalCell,
                                      0,
                                      {Q(x0, 0), Q(y0, 1), 0},
                                      {Q(x0 + kGridCityRoom, 0), Q(y0 + kGridCityRoom, 1), 65535}};
          // A door to room (ni, nj) through the wall at `plane` on `axis`, `along` the room's corner.
          auto door = [&](int32_t ni, int32_t nj, uint32_t axis, float plane, bool positive, float along) {
            const int32_t other = nj * side + ni;
            const int32_t otherTile = (nj / perTile) * shape.tilesPerSide + ni / perTile;
            BlockWriterConnection c{};
            c.target = ni < side ? tileAt[static_cast<size_t>(otherTile)] : 0;
            c.targetCell = static_cast<uint16_t>((nj % perTile) * perTile + ni % perTile);
            c.targetPositive = positive;
            c.axis = axis;
            c.position = Q(plane, static_cast<int>(axis));
            const int alongAxis = axis == 0 ? 1 : 0;
            const uint16_t low = Q(along + kGridCityDoorLow, alongAxis), high = Q(along + kGridCityDoorHigh, alongAxis);
            if (axis == 0) {  // next axis y, then z
              c.lower1 = low;
              c.upper1 = high;
              c.lower2 = 0;
              c.upper2 = Q(kGridCityDoorTop, 2);
            } else {  // next axis z, then x
              c.lower1 = 0;
              c.upper1 = Q(kGridCityDoorTop, 2);
              c.lower2 = low;
              c.upper2 = high;
            }
            if (ni >= side) {
              c.leavesData = true;
              c.target = 0;
              c.targetCell = 0;
            } else if (GridCityDoorGated(room, other)) {
              c.gated = true;
              c.gates = {GridCityDoorPortal(room, other)};
              const float lo[3] = {axis == 0 ? plane : along + kGridCityDoorLow,
                                   axis == 0 ? along + kGridCityDoorLow : plane, 0};
              const float hi[3] = {axis == 0 ? plane : along + kGridCityDoorHigh,
                                   axis == 0 ? along + kGridCityDoorHigh : plane, kGridCityDoorTop};
              c.vertexFloats = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
            }
            tile.connections.push_back(c);
            ++d.connectionCount;
          };
          if (i + 1 < side || shape.eastDoorsLeave) door(i + 1, j, 0, x0 + kGridCityRoom, true, y0);
          if (i > 0) door(i - 1, j, 0, x0, false, y0);
          if (j + 1 < side) door(i, j + 1, 1, y0 + kGridCityRoom, true, x0);
          if (j > 0) door(i, j - 1, 1, y0, false, x0);
          tile.descriptors.push_back(d);
        }
      }
    }
  }
  return layout;
}
