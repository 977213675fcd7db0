#include "particles/core/particle_range_values.h"

void AssignRangeCurveFromScript(RangeCurve& range, const RangeCurveValue& value) {
  const RangeCurveSetting setting{value.mode, value.multiplier, nullptr, nullptr, value.minConstant, value.maxConstant};
  range.AssignFromValue(setting);
}

void AssignColorRangeFromScript(ColorRange& range, const RangeGradientValue& value) {
  const ColorRangeSetting setting{value.mode, nullptr, nullptr, value.minColor, value.maxColor};
  range.AssignFromValue(setting);
}

void ReadRangeCurveToScript(const RangeCurve& range, RangeCurveValue& value) {
  RangeCurveSetting setting{value.mode, value.multiplier, nullptr, nullptr, value.minConstant, value.maxConstant};
  range.ToValue(setting);
  value.mode = setting.mode;
  value.multiplier = setting.multiplier;
  value.minConstant = setting.minConstant;
  value.maxConstant = setting.maxConstant;
}

void ReadColorRangeToScript(const ColorRange& range, RangeGradientValue& value) {
  ColorRangeSetting setting{value.mode, nullptr, nullptr, value.minColor, value.maxColor};
  range.ToValue(setting);
  value.mode = setting.mode;
  value.minColor = setting.minColor;
  value.maxColor = setting.maxColor;
}
