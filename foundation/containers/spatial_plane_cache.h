// Remembers one contact plane (a point and a normal) and two values for a grid cell of space and a
// dominant movement direction, so that particles moving the same way through the same cell reuse
// one physics query. All six directions of a cell share the key's high word and so probe from the
// same bucket.
#pragma once

#include <cstdint>

#include "foundation/containers/int_hash_map.h"
#include "foundation/math/vector_math.h"

// Cells are this many times taller than wide.
constexpr float kSpatialCellHeightFactor = 2.0f;
// A direction component must exceed this to count as positive.
constexpr float kSpatialDirectionThreshold = 0.0f;
constexpr float kSpatialDefaultCellSize = 1.0f;
constexpr uint64_t kSpatialCellHashSeed = 0xDEADBEEF186726FEull;

struct SpatialCell {
  int32_t x, y, z;
};
// floor(p / size) per axis (the height by size x the height factor), in double precision; values
// beyond the 32-bit range are clamped, NaN gives 0.
SpatialCell CellOfPosition(const Float3& position, float cellSize);
// MurmurHash64A of the cell with the direction's code (0..5: +x, -x, +y, -y, +z, -z) in the low bits.
uint64_t ComputeCellDirectionKey(const Float3& position, const Float3& direction, float cellSize);

struct SpatialPlane {
  Float3 point;
  Float3 normal;
  uint32_t valueA;
  uint32_t valueB;
};

struct SpatialKeyHash {
  uint32_t operator()(uint64_t key) const { return static_cast<uint32_t>(key >> 32); }
};

class SpatialPlaneCache {
 public:
  static constexpr MemoryTag kMemoryTag = 65;

  SpatialPlaneCache();
  // Drops every entry and goes back to the smallest table.
  void Reset();
  bool Find(const Float3& position, const Float3& direction, Float3& point, Float3& normal, uint32_t& valueA,
            uint32_t& valueB, float cellSize) const;
  // Inserts or overwrites the cell's entry; false only when the table could not grow (reported).
  bool Insert(const Float3& position, const Float3& direction, const Float3& point, const Float3& normal,
              uint32_t valueA, uint32_t valueB, float cellSize);
  uint32_t GetSize() const { return map_.GetSize(); }

 private:
  IntHashMap<uint64_t, SpatialPlane, SpatialKeyHash> map_;
};
