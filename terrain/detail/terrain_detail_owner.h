// What the ground-cover store needs of the terrain data that owns it: change notification, the
// interpolated height and normal of the heightmap at normalised terrain coordinates (u, v from 0
// to 1 across x and z), and the object that reports name as their context.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"

class TerrainDetailOwner {
 public:
  virtual ~TerrainDetailOwner() = default;
  // The users of the terrain hear flags (the change flags of the heightmap).
  virtual void NotifyChanged(uint32_t flags) = 0;
  virtual float GetInterpolatedHeight(float u, float v) const = 0;
  virtual Float3 GetInterpolatedNormal(float u, float v) const = 0;
  // The id reports name as their context (0 for none).
  virtual int32_t GetReportObjectId() const = 0;
};
