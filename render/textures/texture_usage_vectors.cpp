/*
 * Builds the decoding vector for a usage mode, either with fixed scales or with a caller's
 * intensity folded in. Both functions start from {1, 1, 0, 0} and overwrite just the components
 * their mode needs. The form with a value handles modes 0, 1, 2, 5 and 7 itself and hands the rest
 * to the fixed form, so mode 4 is defined in one place.
 */
#include "render/textures/texture_usage_vectors.h"

#include <cmath>

#include "foundation/math/color_space.h"

namespace {
// A is the upper bound of a unit value; G is the factor 2 of normal-map decoding.
constexpr float kUsageDefaultX = 1.0f;    // A
constexpr float kUsageDefaultY = 1.0f;    // B
constexpr float kUsageRangeScale = 5.0f;  // M
constexpr float kUsageDoubleScale = 2.0f; // N
constexpr float kUsageLinearY = 2.2f;     // E
constexpr double kUsagePowerBase = 2.0;   // P
constexpr double kUsagePowerExponent = 2.2;  // Q
constexpr float kUsageAlphaWeight = 1.0f; // F
constexpr double kUsageValueFactor = 2.0; // G

// About 4.59, the linear-space counterpart of the plain factor 2.
float LinearDoubleScale() { return static_cast<float>(std::pow(kUsagePowerBase, kUsagePowerExponent)); }
}  // namespace

Float4 ComputeUsageModeVector(int32_t mode, int32_t linearFlag) {
  Float4 v = {kUsageDefaultX, kUsageDefaultY, 0.0f, 0.0f};
  switch (mode) {
    case 1:
    case 7: v.x = linearFlag != 0 ? SrgbToLinear(kUsageRangeScale) : kUsageRangeScale; break;
    case 2:
    case 5:
      if (linearFlag != 0) {
        v.x = LinearDoubleScale();
        v.y = kUsageLinearY;
      } else {
        v.x = kUsageDoubleScale;
        v.y = kUsageDefaultX;
      }
      break;
    case 4:
      // Mode 4 gives {5, 1, 1, 0} and ignores linearFlag.
      v.x = kUsageRangeScale;
      v.z = kUsageAlphaWeight;
      break;
    default: break;
  }
  return v;
}

Float4 ComputeUsageModeVectorWithValue(int32_t mode, int32_t linearFlag, int32_t colorSpaceSetting, float value) {
  Float4 v = {kUsageDefaultX, kUsageDefaultY, 0.0f, 0.0f};
  // Used by mode 0 and by the non-linear branch of modes 2 and 5; the other branches work from the
  // raw value, so it is not linearised twice.
  const float settingValue = colorSpaceSetting == 1 ? SrgbToLinear(value) : value;
  switch (mode) {
    case 0: v.x = settingValue; break;
    case 1:
    case 7: {
      // Scaled first, then linearised; the colour-space setting does not apply.
      const float scaled = static_cast<float>(static_cast<double>(value) * kUsageValueFactor);
      v.x = linearFlag != 0 ? SrgbToLinear(scaled) : scaled;
      break;
    }
    case 2:
    case 5:
      if (linearFlag != 0) {
        // The value is linearised here whatever colorSpaceSetting says. In the other branch a
        // settingValue of 0.5 gives x = 1.
        v.x = static_cast<float>(static_cast<double>(LinearDoubleScale()) * SrgbToLinear(value));
        v.y = kUsageLinearY;
      } else {
        v.x = static_cast<float>(static_cast<double>(settingValue) * kUsagePowerBase);
        v.y = kUsageDefaultX;
      }
      break;
    // The other modes take no value.
    default:
      return ComputeUsageModeVector(mode, linearFlag);
  }
  return v;
}
