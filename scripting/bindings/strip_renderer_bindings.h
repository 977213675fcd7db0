// What the strip-renderer rows of the script bindings share between the line strip and the streak:
// the widths and end colours read from and written into a renderer's line parameters, the gradient
// and curve handles made of its copies, and the point arrays of the line strip.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "render/geometry/renderers/line_parameters.h"

class LineStripRenderer;
struct ManagedObject;

float LineStartWidth(const LineParameters& parameters);
float LineEndWidth(const LineParameters& parameters);
template <class Renderer>
float StripStartWidth(Renderer& renderer) {
  return LineStartWidth(renderer.GetLineParameters());
}
template <class Renderer>
float StripEndWidth(Renderer& renderer) {
  return LineEndWidth(renderer.GetLineParameters());
}
// The first or the last colour key as floats.
FloatColor LineKeyColor(const LineParameters& parameters, bool last);
template <class Renderer>
FloatColor StripKeyColor(Renderer& renderer, bool last) {
  return LineKeyColor(renderer.GetLineParameters(), last);
}
// The first key's value becomes width / multiplier.
void SetStripStartWidth(LineParameters& parameters, float width);
// The last key's value becomes width / multiplier; a curve of one key (or none) gets a flat key at
// time 1 instead, so that the width runs from the start to the end.
void SetStripEndWidth(LineParameters& parameters, float width);
// Colour key 0, or the last colour key; a gradient of fewer than two keys gets its second at the
// end first.
void SetStripKeyColor(LineParameters& parameters, const FloatColor& color, bool last);
// New managed handles owning a copy; null (reported) when either cannot be made.
ManagedObject* NewGradientHandle(const Gradient& gradient);
ManagedObject* NewCurveHandle(const AnimationCurve& curve);
// The line strip's points from or into a managed array of Float3.
void SetStripPointsFromArray(LineStripRenderer& renderer, ManagedObject* points);
int32_t GetStripPointsIntoArray(const LineStripRenderer& renderer, ManagedObject* points);
