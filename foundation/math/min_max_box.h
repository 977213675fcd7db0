// MinMaxBox: an axis-aligned box as its minimum and maximum corners (six floats), and its growth
// by points and by centre-extent boxes.
#pragma once

#include <cstddef>

#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"

struct MinMaxBox {
  Float3 minimum;
  Float3 maximum;

  // Per axis the bounds widen to the point; an equal or NaN coordinate leaves them.
  void Encapsulate(const Float3& point);
  // The same for the corners centre - extent and centre + extent of the other box.
  void EncapsulateCenterExtents(const AABB& box);
  // The union of box and other: the smaller minima and the larger maxima.
  static void Merge(MinMaxBox& box, const MinMaxBox& other) {
    box.minimum = {other.minimum.x < box.minimum.x ? other.minimum.x : box.minimum.x,
                   other.minimum.y < box.minimum.y ? other.minimum.y : box.minimum.y,
                   other.minimum.z < box.minimum.z ? other.minimum.z : box.minimum.z};
    box.maximum = {other.maximum.x > box.maximum.x ? other.maximum.x : box.maximum.x,
                   other.maximum.y > box.maximum.y ? other.maximum.y : box.maximum.y,
                   other.maximum.z > box.maximum.z ? other.maximum.z : box.maximum.z};
  }
};
static_assert(sizeof(MinMaxBox) == 24);

// Writes count copies of box one after the other.
// entry point for callers outside the engine that fill a box array: nothing in game calls it.
void FillBoxes(MinMaxBox* destination, size_t count, const MinMaxBox& box);
