#include "particles/core/particle_range_values.h"

#include "scripting/bindings/strip_renderer_bindings.h"
#include "scripting/bindings/wrapper_record_word.h"

namespace {

// A script's curve or gradient object: its native record, null for a null object or a released one.
template <class T>
const T* NativeOf(ManagedObject* object) {
  return ReadWrapperRecord<T>(object);
}

// A script object of its own for a curve of the range: the caller may keep and edit it without
// touching the range. Null where the range names no curve.
ManagedObject* CurveForScript(const AnimationCurve* curve) { return curve != nullptr ? NewCurveHandle(*curve) : nullptr; }
ManagedObject* GradientForScript(const Gradient* gradient) {
  return gradient != nullptr ? NewGradientHandle(*gradient) : nullptr;
}

}  // namespace

void AssignRangeCurveFromScript(RangeCurve& range, const RangeCurveValue& value) {
  const RangeCurveSetting setting{value.mode,
                                  value.multiplier,
                                  NativeOf<AnimationCurve>(value.minCurve),
                                  NativeOf<AnimationCurve>(value.maxCurve),
                                  value.minConstant,
                                  value.maxConstant};
  range.AssignFromValue(setting);
}

void AssignColorRangeFromScript(ColorRange& range, const RangeGradientValue& value) {
  const ColorRangeSetting setting{value.mode, NativeOf<Gradient>(value.minGradient),
                                  NativeOf<Gradient>(value.maxGradient), value.minColor, value.maxColor};
  range.AssignFromValue(setting);
}

void ReadRangeCurveToScript(const RangeCurve& range, RangeCurveValue& value) {
  RangeCurveSetting setting{value.mode, value.multiplier, nullptr, nullptr, value.minConstant, value.maxConstant};
  range.ToValue(setting);
  value.mode = setting.mode;
  value.multiplier = setting.multiplier;
  value.minConstant = setting.minConstant;
  value.maxConstant = setting.maxConstant;
  // The reader wrote curves only in the curve modes; the other fields of the caller's record stay.
  if (setting.maxCurve != nullptr) value.maxCurve = CurveForScript(setting.maxCurve);
  if (setting.minCurve != nullptr) value.minCurve = CurveForScript(setting.minCurve);
}

void ReadColorRangeToScript(const ColorRange& range, RangeGradientValue& value) {
  ColorRangeSetting setting{value.mode, nullptr, nullptr, value.minColor, value.maxColor};
  range.ToValue(setting);
  value.mode = setting.mode;
  value.minColor = setting.minColor;
  value.maxColor = setting.maxColor;
  if (setting.maxGradient != nullptr) value.maxGradient = GradientForScript(setting.maxGradient);
  if (setting.minGradient != nullptr) value.minGradient = GradientForScript(setting.minGradient);
}
