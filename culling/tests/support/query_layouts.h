// Small blocks the query tests and the stress test share.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "culling/data/kit_constants.h"
#include "culling/data/visibility_block_writer.h"
#include "culling/query/object_direction_tables.h"

// first, first + 1, ..., end - 1.
inline std::vector<uint32_t> ConsecutiveIndices(uint32_t first, uint32_t end) {
  std::vector<uint32_t> v;
  for (uint32_t k = first; k < end; ++k) v.push_back(k);
  return v;
}

// One tile over the whole world, its index split at x = 10 into a leaf for cell 0 and one for cell 1.
inline BlockWriterTile& AddTileSplitAtTen(BlockWriterLayout& layout, uint32_t cellCount) {
  const float low[3] = {0.0f, 0.0f, 0.0f};
  return AddTileSplitOnX(layout, low, layout.worldMax, 10.0f, cellCount);
}

// Cell A (x 0..10) and cell B (x 10..20) joined by one connection gated by portal 0; six objects
// stand in each cell, in view of an eye in A looking along +x.
inline BlockWriterLayout GatedPairLayout() {
  BlockWriterLayout layout;
  layout.worldMax[0] = 20.0f;
  layout.worldMax[1] = layout.worldMax[2] = 10.0f;
  for (int32_t k = 0; k < 12; ++k) {
    const float x = k < 6 ? 6.0f : 16.0f;
    const float y = 3.0f + 0.6f * static_cast<float>(k % 6);
    layout.objects.push_back({{x, y, 4.5f}, {x + 0.5f, y + 0.4f, 5.5f}, k, 0, kKitNoDistanceLimit});
  }
  layout.portalUserIndices = {7};
  layout.cells.resize(2);
  layout.objectIndexWidth = layout.runLengthWidth = 4;
  layout.objectRuns = {0u | 6u << 4, 6u | 6u << 4};
  BlockWriterTile& tile = AddTileSplitAtTen(layout, 2);
  BlockWriterConnection gate{};
  gate.targetCell = 1;
  gate.targetPositive = true;
  gate.gated = true;
  gate.gates = {0};
  gate.vertexFloats = {10, 0, 0, 10, 10, 10};
  tile.connections = {gate};
  tile.descriptors = {{0, 1, 0, 6, 0, 0, {0, 0, 0}, {32767, 65535, 65535}},
                      {1, 0, 1, 6, 1, 0, {32768, 0, 0}, {65535, 65535, 65535}}};
  return layout;
}

// The upper half of 3.0f: a distance value of three units.
constexpr uint16_t kThreeUnitsDistance = 0x4040;

// Direction tables for every object, taken from its box centre: objects below hiddenBelow are
// hidden from farther than hiddenDistance along any direction, the others are unobstructed. Every
// entry of the 4-bit stream is 0, so the distance value is the object's base.
inline void AddDirectionTables(BlockWriterLayout& layout, uint32_t hiddenBelow, uint16_t hiddenDistance) {
  layout.flags |= kDirectionEntriesFlag;
  layout.directionEntriesPerCell = 0;
  layout.directionData.assign(4, 0);
  layout.distanceValues = {hiddenDistance, kKitUnobstructedDistance};
  layout.directionRecords.clear();
  for (size_t o = 0; o < layout.objects.size(); ++o) {
    const BlockWriterObject& object = layout.objects[o];
    for (int32_t face = 0; face < 6; ++face) {
      layout.directionRecords.push_back(0);
      layout.directionRecords.push_back(o < hiddenBelow ? 0u : 1u);
    }
    for (int32_t axis = 0; axis < 3; ++axis) {
      const float centre = 0.5f * (object.min[axis] + object.max[axis]);
      uint32_t bits;
      std::memcpy(&bits, &centre, 4);
      layout.directionRecords.push_back(bits);
    }
    layout.directionRecords.push_back(0);
  }
}
