/*
 * Translates between the widths, colours and points that scripts use and the form a strip's
 * parameters hold them in. A width is stored as a curve key divided by the multiplier and read
 * back multiplied by it, so getters and setters must use the same factor. Colours are floats
 * outside and bytes in the gradient's keys. Gradients and curves are handed out as heap copies
 * behind new managed objects.
 */
#include "scripting/bindings/strip_renderer_bindings.h"

#include <new>

#include "curves/curve_key_editing.h"
#include "foundation/math/unit_float.h"
#include "foundation/reporting/report.h"
#include "render/geometry/renderers/line_strip_renderer.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// The multiplier the widths are divided by; a zero multiplier keeps the width as given.
float WidthDivisor(const LineParameters& parameters) {
  // With multiplier 2, a width of 3 is stored as 1.5 and reads back as 3. The zero case avoids a
  // division that would put infinity or NaN into the curve.
  return parameters.widthMultiplier != 0.0f ? parameters.widthMultiplier : 1.0f;
}

// The native copy is made first, so no managed object is created without a record to put in it. On
// failure the copy is freed here; on success the handle holds the pointer and this function must
// not delete it.
template <class Record>
ManagedObject* NewRecordHandle(ManagedClass* klass, const Record& value) {
  Record* copy = new (std::nothrow) Record(value);
  ManagedObject* handle = copy != nullptr && klass != nullptr ? NewManagedObject(klass) : nullptr;
  if (handle == nullptr) {
    delete copy;
    ENGINE_ERROR("No script copy of the strip's settings could be made");
    return nullptr;
  }
  WriteWrapperRecord(handle, copy);
  return handle;
}

}  // namespace

float LineStartWidth(const LineParameters& parameters) {
  const AnimationCurve& curve = parameters.widthCurve;
  return curve.keys.size != 0 ? curve.keys.data[0].value * parameters.widthMultiplier : 0.0f;
}

float LineEndWidth(const LineParameters& parameters) {
  const AnimationCurve& curve = parameters.widthCurve;
  return curve.keys.size != 0 ? curve.keys.data[curve.keys.size - 1].value * parameters.widthMultiplier : 0.0f;
}

FloatColor LineKeyColor(const LineParameters& parameters, bool last) {
  const Gradient& gradient = parameters.colorGradient;
  // With three keys the last index is 2; an empty gradient falls back to index 0 instead of
  // reaching -1.
  const int index = last && gradient.colorKeyCount != 0 ? gradient.colorKeyCount - 1 : 0;
  return FloatColor{gradient.keys[index][0] / 255.0f, gradient.keys[index][1] / 255.0f,
                    gradient.keys[index][2] / 255.0f, gradient.keys[index][3] / 255.0f};
}

void SetStripStartWidth(LineParameters& parameters, float width) {
  AnimationCurve& curve = parameters.widthCurve;
  const float value = width / WidthDivisor(parameters);
  if (curve.keys.size == 0) {
    curve.AddKey(CurveKeyInitFlat(0.0f, value));
    return;
  }
  curve.keys.data[0].value = value;
  // The key was changed in place, so whatever the curve cached from the old value has to be
  // dropped.
  curve.InvalidateCache();
}

void SetStripEndWidth(LineParameters& parameters, float width) {
  AnimationCurve& curve = parameters.widthCurve;
  const float value = width / WidthDivisor(parameters);
  if (curve.keys.size > 1) {
    curve.keys.data[curve.keys.size - 1].value = value;
    curve.InvalidateCache();
    return;
  }
  curve.AddKey(CurveKeyInitFlat(1.0f, value));
}

void SetStripKeyColor(LineParameters& parameters, const FloatColor& color, bool last) {
  Gradient& gradient = parameters.colorGradient;
  int index = 0;
  if (last) {
    if (gradient.colorKeyCount < 2) {
      // Key 1 gets its time here and its four channels below, so none of its old content shows.
      // Key 0 is left as it was.
      gradient.colorKeyCount = 2;
      gradient.colorTimes[1] = FloatToUnorm16(1.0f);
    }
    index = gradient.colorKeyCount - 1;
  }
  gradient.keys[index][0] = QuantizeUnitFloat(color.r);
  gradient.keys[index][1] = QuantizeUnitFloat(color.g);
  gradient.keys[index][2] = QuantizeUnitFloat(color.b);
  gradient.keys[index][3] = QuantizeUnitFloat(color.a);
}

ManagedObject* NewGradientHandle(const Gradient& gradient) {
  return NewRecordHandle(GetCommonManagedTypes().gradientClass, gradient);
}

ManagedObject* NewCurveHandle(const AnimationCurve& curve) {
  return NewRecordHandle(GetCommonManagedTypes().animationCurveClass, curve);
}

void SetStripPointsFromArray(LineStripRenderer& renderer, ManagedObject* points) {
  const uintptr_t length = GetManagedArrayLength(points);
  const auto* first = reinterpret_cast<const Float3*>(ManagedArrayElementAddress(points, 0, sizeof(Float3)));
  // The point count is a 32-bit integer, so a longer array is cut to INT32_MAX rather than
  // wrapping to a negative count.
  renderer.SetPoints(first, static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length));
}

int32_t GetStripPointsIntoArray(const LineStripRenderer& renderer, ManagedObject* points) {
  const uintptr_t length = GetManagedArrayLength(points);
  auto* first = reinterpret_cast<Float3*>(ManagedArrayElementAddress(points, 0, sizeof(Float3)));
  return renderer.GetPoints(first, static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length));
}
