/*
 * Grows a box in place, axis by axis, through one helper that takes a low and a high candidate; a
 * point passes the same value as both. The two tests are independent, so a box starting at
 * +infinity and -infinity takes both bounds from its first finite point.
 */
#include "foundation/math/min_max_box.h"

namespace {
// Comparisons in double, as the bounds code everywhere compares them.
void Widen(float& minimum, float& maximum, float low, float high) {
  if (static_cast<double>(minimum) > static_cast<double>(low)) minimum = low;
  if (static_cast<double>(high) > static_cast<double>(maximum)) maximum = high;
}
}  // namespace

void MinMaxBox::Encapsulate(const Float3& point) {
  Widen(minimum.x, maximum.x, point.x, point.x);
  Widen(minimum.y, maximum.y, point.y, point.y);
  Widen(minimum.z, maximum.z, point.z, point.z);
}

void MinMaxBox::EncapsulateCenterExtents(const AABB& box) {
  const Float3 low = box.center - box.extent;
  const Float3 high = box.center + box.extent;
  Widen(minimum.x, maximum.x, low.x, high.x);
  Widen(minimum.y, maximum.y, low.y, high.y);
  Widen(minimum.z, maximum.z, low.z, high.z);
}

void FillBoxes(MinMaxBox* destination, size_t count, const MinMaxBox& box) {
  for (size_t i = 0; i < count; ++i) destination[i] = box;
}
