// GameEngine.Gradient: the hand bodies of the gradient rows. The managed gradient's native word
// holds a gradient it made with operator new; the gradient is freed on the main thread, since the
// managed finaliser runs on the runtime's own thread.
#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <new>

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/main_thread_release.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting_bindings.gen.h"

namespace {

// The release queue carries a plain void pointer, so the type has to be restored here for the
// delete to run the gradient's destructor.
void DeleteGradient(void* gradient) { delete static_cast<Gradient*>(gradient); }

// The records of a managed key array, or null (reported once) for a null array or one of more keys
// than a gradient holds.
template <class Record>
const Record* ReadKeyArray(ManagedObject* array, const char* what, int& count) {
  if (array == nullptr) {
    ENGINE_ERROR("The gradient's %s keys are missing", what);
    return nullptr;
  }
  const uintptr_t length = GetManagedArrayLength(array);
  if (length > static_cast<uintptr_t>(Gradient::kMaxKeys)) {
    ENGINE_ERROR("A gradient holds at most %d %s keys, not %zu", Gradient::kMaxKeys, what, static_cast<size_t>(length));
    return nullptr;
  }
  // The count is written only for an accepted array, so callers start it at 0. An accepted empty
  // array also returns null, which is why they look at the array's length again to tell empty from
  // refused.
  count = static_cast<int>(length);
  return length != 0 ? reinterpret_cast<const Record*>(ManagedArrayElementAddress(array, 0, sizeof(Record)))
                     : nullptr;
}

// The record size becomes the element size of the array, so it has to match the managed struct of
// that name. Null when the class or the array is not available.
ManagedObject* NewKeyArray(const char* className, size_t recordSize, uintptr_t count) {
  ManagedClass* klass = FindClassInAssemblyByText(kEngineAssemblyName, "GameEngine", className);
  return klass != nullptr ? NewManagedArray(klass, recordSize, count) : nullptr;
}

}  // namespace

void Body_Gradient_CreateForManaged(ManagedObject* self) {
  if (self == nullptr) return;
  // The non-throwing form turns a failed allocation into a managed exception instead of a C++ one
  // passing through the binding.
  Gradient* gradient = new (std::nothrow) Gradient();
  if (gradient == nullptr) {
    SetPendingBindingException(kBindingRaiseEngine, "%s", "No gradient could be made");
    return;
  }
  WriteWrapperRecord(self, gradient);
}

void Body_Gradient_Release(ManagedObject* self) {
  Gradient* gradient = ReadWrapperRecord<Gradient>(self);
  if (gradient == nullptr) return;
  // The word is cleared before the gradient is handed over, so a second release finds null and
  // stops, and the gradient is deleted once.
  WriteWrapperRecord(self, nullptr);
  ReleaseScriptRecordOnMainThread(&DeleteGradient, gradient);
}

// Converts the stored integers to the floats scripts use: channels from 0..255 and times from
// 0..65535, both to 0..1. A red of 51 becomes 0.2 and so does a time of 13107. Alpha is written as
// 1, since it has keys of its own.
ManagedObject* Body_Gradient_GetColorKeys(Gradient& native) {
  ManagedObject* array = NewKeyArray("GradientColorKey", sizeof(ColorKeyRecord), native.colorKeyCount);
  if (array == nullptr) return nullptr;
  for (uint32_t i = 0; i < native.colorKeyCount; ++i) {
    const ColorKeyRecord record{native.keys[i][0] / 255.0f, native.keys[i][1] / 255.0f, native.keys[i][2] / 255.0f,
                                1.0f, native.colorTimes[i] / 65535.0f};
    std::memcpy(ManagedArrayElementAddress(array, i, sizeof record), &record, sizeof record);
  }
  return array;
}

// Answers the number of colour keys the gradient holds afterwards, or -1 with the gradient
// unchanged when the array is null or too long.
int32_t Body_Gradient_SetColorKeys(Gradient& native, ManagedObject* keys) {
  int count = 0;
  const ColorKeyRecord* records = ReadKeyArray<ColorKeyRecord>(keys, "colour", count);
  // Null records alone do not mean failure: an empty array also reads as null, but has length 0
  // and goes on to the setter with a count of 0.
  if (records == nullptr && count == 0 && (keys == nullptr || GetManagedArrayLength(keys) != 0)) return -1;
  ColorKeyRecord copy[Gradient::kMaxKeys];
  // The copy is skipped for an empty array, whose records pointer is null. The length check in
  // ReadKeyArray keeps the count within this buffer.
  if (count != 0) std::memcpy(copy, records, static_cast<size_t>(count) * sizeof(ColorKeyRecord));
  native.SetColorKeys(copy, count);
  return native.colorKeyCount;
}

ManagedObject* Body_Gradient_GetAlphaKeys(Gradient& native) {
  ManagedObject* array = NewKeyArray("GradientAlphaKey", sizeof(AlphaKeyRecord), native.alphaKeyCount);
  if (array == nullptr) return nullptr;
  for (uint32_t i = 0; i < native.alphaKeyCount; ++i) {
    // Alpha is the fourth byte of a key row whose first three are a colour. Alpha key i and colour
    // key i share the row but not the time, so their counts and positions may differ.
    const AlphaKeyRecord record{native.keys[i][3] / 255.0f, native.alphaTimes[i] / 65535.0f};
    std::memcpy(ManagedArrayElementAddress(array, i, sizeof record), &record, sizeof record);
  }
  return array;
}

// Follows the colour setter: -1 for a refused array, otherwise the count of alpha keys now held.
int32_t Body_Gradient_SetAlphaKeys(Gradient& native, ManagedObject* keys) {
  int count = 0;
  const AlphaKeyRecord* records = ReadKeyArray<AlphaKeyRecord>(keys, "alpha", count);
  if (records == nullptr && count == 0 && (keys == nullptr || GetManagedArrayLength(keys) != 0)) return -1;
  AlphaKeyRecord copy[Gradient::kMaxKeys];
  if (count != 0) std::memcpy(copy, records, static_cast<size_t>(count) * sizeof(AlphaKeyRecord));
  native.SetAlphaKeys(copy, count);
  return native.alphaKeyCount;
}

// Both arrays are read and judged before the gradient is touched, so one refused array leaves
// colours and alphas as they were. On success only the colour count is returned.
int32_t Body_Gradient_SetKeys(Gradient& native, ManagedObject* colors, ManagedObject* alphas) {
  int colorCount = 0;
  int alphaCount = 0;
  const ColorKeyRecord* colorRecords = ReadKeyArray<ColorKeyRecord>(colors, "colour", colorCount);
  const bool colorsRead = colorRecords != nullptr || (colors != nullptr && GetManagedArrayLength(colors) == 0);
  const AlphaKeyRecord* alphaRecords = ReadKeyArray<AlphaKeyRecord>(alphas, "alpha", alphaCount);
  // Evaluated even when the colours were refused, so two bad arrays give two reports.
  const bool alphasRead = alphaRecords != nullptr || (alphas != nullptr && GetManagedArrayLength(alphas) == 0);
  if (!colorsRead || !alphasRead) return -1;
  ColorKeyRecord colorCopy[Gradient::kMaxKeys];
  AlphaKeyRecord alphaCopy[Gradient::kMaxKeys];
  if (colorCount != 0) std::memcpy(colorCopy, colorRecords, static_cast<size_t>(colorCount) * sizeof(ColorKeyRecord));
  if (alphaCount != 0) std::memcpy(alphaCopy, alphaRecords, static_cast<size_t>(alphaCount) * sizeof(AlphaKeyRecord));
  native.SetKeys(colorCopy, colorCount, alphaCopy, alphaCount);
  return native.colorKeyCount;
}

// Times outside 0..1 give the colour at the nearer end: -2 acts as 0 and 3 as 1. A mode other than
// 0 takes the stepped evaluation, 0 the blended one.
void Body_Gradient_Evaluate(Gradient& native, float time, FloatColor* color) {
  const float clamped = std::clamp(time, 0.0f, 1.0f);
  // The evaluators work on four times at once; all four lanes get the same time and only the first
  // result is read.
  const __m128 times = _mm_set1_ps(clamped);
  const __m128i packed = native.mode != 0 ? native.EvaluateStepped(times) : native.EvaluateBlended(times);
  const uint32_t value = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
  // Red is the lowest byte and alpha the highest: 0x80FF0033 gives red 51/255 = 0.2, green 0, blue
  // 1 and alpha 128/255, about 0.502.
  const FloatColor result{static_cast<float>(value & 0xFFu) / 255.0f, static_cast<float>((value >> 8) & 0xFFu) / 255.0f,
                      static_cast<float>((value >> 16) & 0xFFu) / 255.0f, static_cast<float>(value >> 24) / 255.0f};
  std::memcpy(static_cast<void*>(color), &result, sizeof result);
}
