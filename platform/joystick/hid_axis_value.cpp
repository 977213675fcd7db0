/*
 * Maps an axis reading linearly so that the ends of its range give -1 and 1, with 64-bit steps so
 * that a full int32 range cannot overflow: raw 150 in 0 to 200 gives (300 - 200) / 200 = 0.5.
 */
#include "platform/joystick/hid_axis_value.h"

float NormalizeHidAxisValue(uint32_t raw, int32_t minimum, int32_t maximum) {
  if (maximum <= minimum) return 0.0f;
  int64_t value = static_cast<int32_t>(raw);
  if (value < minimum) value = minimum;
  if (value > maximum) value = maximum;
  const int64_t offset = value - minimum;
  const int64_t range = static_cast<int64_t>(maximum) - minimum;
  return static_cast<float>(static_cast<double>(2 * offset - range) / static_cast<double>(range));
}
