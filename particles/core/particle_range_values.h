// The value records in which a script passes a whole curve or colour setting of a particle module,
// laid out as the managed records (the curve and gradient references at 8 and 16), and the reads
// and writes of a module's range through them. The references are read only during the call.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "particles/values/color_range.h"
#include "particles/values/range_curve.h"

struct ManagedObject;

struct RangeCurveValue {
  int32_t mode;
  float multiplier;
  ManagedObject* minCurve;
  ManagedObject* maxCurve;
  float minConstant;
  float maxConstant;
};
static_assert(sizeof(RangeCurveValue) == 32, "the curve value is laid out as the managed record");

struct RangeGradientValue {
  int32_t mode;
  int32_t reserved;
  ManagedObject* minGradient;
  ManagedObject* maxGradient;
  FloatColor minColor;
  FloatColor maxColor;
};
static_assert(sizeof(RangeGradientValue) == 56, "the gradient value is laid out as the managed record");

// The range takes the script's value: curves and gradients are copied from the script objects' own
// records (a null or released object counts as none: the flat unit key, the white gradient).
void AssignRangeCurveFromScript(RangeCurve& range, const RangeCurveValue& value);
void AssignColorRangeFromScript(ColorRange& range, const RangeGradientValue& value);
// The fields of the range's mode written into the caller's record, the others left as they were.
// Curves and gradients of the curve modes are handed out as new script objects holding copies.
void ReadRangeCurveToScript(const RangeCurve& range, RangeCurveValue& value);
void ReadColorRangeToScript(const ColorRange& range, RangeGradientValue& value);
