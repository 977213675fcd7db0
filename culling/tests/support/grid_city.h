// A generated city of square rooms on one tile, for the property test and the query benchmark.
// Rooms of 10 x 10 x 10 units stand on a square grid; each inner wall has one door in its middle
// (3 units wide, 7 high), and the door between rooms a and b is gated by portal (a + b) % 4 when
// (a + b) % 17 == 0. Each room holds a number of 1 x 1 x 2 boxes placed from a fixed seed.
#pragma once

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

// The tile's cell index: halving splits in level order (code 0 on x, 1 on y, 3 a leaf), each
// split's position at its node's place, the leaves the rooms in the order met.
inline void GridCityIndex(BlockWriterTile& tile, int32_t rooms) {
  struct Range {
    int32_t i0, i1, j0, j1;
  };
  std::vector<Range> level{{0, rooms, 0, rooms}};
  for (size_t at = 0; at < level.size(); ++at) {
    const Range r = level[at];
    if (r.i1 - r.i0 <= 1 && r.j1 - r.j0 <= 1) {
      tile.index.codes.push_back(3);
      tile.index.splits.push_back(0.0f);
      tile.index.leafValues.push_back(static_cast<uint32_t>(r.j0 * rooms + r.i0));
      continue;
    }
    const bool onX = r.i1 - r.i0 >= r.j1 - r.j0;
    const int32_t middle = onX ? (r.i0 + r.i1) / 2 : (r.j0 + r.j1) / 2;
    tile.index.codes.push_back(onX ? 0 : 1);
    tile.index.splits.push_back(kGridCityRoom * static_cast<float>(middle));
    level.push_back(onX ? Range{r.i0, middle, r.j0, r.j1} : Range{r.i0, r.i1, r.j0, middle});
    level.push_back(onX ? Range{middle, r.i1, r.j0, r.j1} : Range{r.i0, r.i1, middle, r.j1});
  }
}

inline BlockWriterLayout GridCityLayout(int32_t rooms, int32_t objectsPerRoom, uint32_t seed = 12345) {
  BlockWriterLayout layout;
  const float size = kGridCityRoom * static_cast<float>(rooms);
  auto Q = [](float value, float extent) { return GridCityQuantise(value, extent); };
  layout.worldMax[0] = layout.worldMax[1] = size;
  layout.worldMax[2] = kGridCityRoom;
  layout.objectIndexWidth = 16;
  layout.runLengthWidth = 5;
  layout.cells.resize(static_cast<size_t>(rooms * rooms));
  layout.portalUserIndices = {1, 2, 3, 4};
  layout.top.codes = {3};
  layout.top.leafValues = {0};
  layout.tiles.resize(1);
  BlockWriterTile& tile = layout.tiles[0];
  tile.present = true;
  tile.min[0] = tile.min[1] = tile.min[2] = 0.0f;
  tile.max[0] = tile.max[1] = size;
  tile.max[2] = kGridCityRoom;
  tile.cellCount = static_cast<uint32_t>(rooms * rooms);
  tile.index.leafWidth = 12;
  GridCityIndex(tile, rooms);
  uint32_t state = seed;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int32_t j = 0; j < rooms; ++j) {
    for (int32_t i = 0; i < rooms; ++i) {
      const int32_t cell = j * rooms + i;
      const float x0 = kGridCityRoom * static_cast<float>(i), y0 = kGridCityRoom * static_cast<float>(j);
      const uint32_t firstObject = static_cast<uint32_t>(layout.objects.size());
      for (int32_t k = 0; k < objectsPerRoom; ++k) {
        const float ox = x0 + 1.0f + static_cast<float>((next() >> 8) % 700) / 100.0f;
        const float oy = y0 + 1.0f + static_cast<float>((next() >> 8) % 700) / 100.0f;
        layout.objects.push_back({{ox, oy, 0}, {ox + 1, oy + 1, 2}, static_cast<int32_t>(layout.objects.size()), 0,
                                  kKitNoDistanceLimit});
      }
      layout.objectRuns.push_back(firstObject | static_cast<uint32_t>(objectsPerRoom) << 16);
      BlockWriterCellDescriptor d{static_cast<uint32_t>(tile.connections.size()),
                                  0,
                                  static_cast<uint32_t>(layout.objectRuns.size() - 1),
                                  static_cast<uint32_t>(objectsPerRoom),
                                  static_cast<uint32_t>(cell),
                                  0,
                                  {Q(x0, size), Q(y0, size), 0},
                                  {Q(x0 + kGridCityRoom, size), Q(y0 + kGridCityRoom, size), 65535}};
      auto door = [&](int32_t target, uint32_t axis, float plane, bool positive, float along) {
        BlockWriterConnection c{};
        c.targetCell = static_cast<uint16_t>(target);
        c.targetPositive = positive;
        c.axis = axis;
        c.position = Q(plane, size);
        if (axis == 0) {  // next axis y, then z
          c.lower1 = Q(along + kGridCityDoorLow, size);
          c.upper1 = Q(along + kGridCityDoorHigh, size);
          c.lower2 = 0;
          c.upper2 = Q(kGridCityDoorTop, kGridCityRoom);
        } else {  // next axis z, then x
          c.lower1 = 0;
          c.upper1 = Q(kGridCityDoorTop, kGridCityRoom);
          c.lower2 = Q(along + kGridCityDoorLow, size);
          c.upper2 = Q(along + kGridCityDoorHigh, size);
        }
        if (GridCityDoorGated(cell, target)) {
          c.gated = true;
          c.gates = {GridCityDoorPortal(cell, target)};
          const float lo[3] = {axis == 0 ? plane : along + kGridCityDoorLow, axis == 0 ? along + kGridCityDoorLow : plane,
                               0};
          const float hi[3] = {axis == 0 ? plane : along + kGridCityDoorHigh,
                               axis == 0 ? along + kGridCityDoorHigh : plane, kGridCityDoorTop};
          c.vertexFloats = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
        }
        tile.connections.push_back(c);
        ++d.connectionCount;
      };
      if (i + 1 < rooms) door(cell + 1, 0, x0 + kGridCityRoom, true, y0);
      if (i > 0) door(cell - 1, 0, x0, false, y0);
      if (j + 1 < rooms) door(cell + rooms, 1, y0 + kGridCityRoom, true, x0);
      if (j > 0) door(cell - rooms, 1, y0, false, x0);
      tile.descriptors.push_back(d);
    }
  }
  return layout;
}
