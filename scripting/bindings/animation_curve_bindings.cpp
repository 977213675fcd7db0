// GameEngine.AnimationCurve: the hand bodies of the curve block. The managed curve's native word
// holds a curve it made with operator new; the curve is freed on the main thread, since the managed
// finaliser runs on the runtime's own thread.
#include <algorithm>
#include <cstring>
#include <new>

#include "curves/curve_key_editing.h"
#include "curves/keyframe_curve.h"
#include "foundation/reporting/report.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/main_thread_release.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/managed_strings.h"
#include "scripting_bindings.gen.h"

namespace {

void DeleteCurve(void* curve) { delete static_cast<AnimationCurve*>(curve); }

// The keys of a managed key array (null: none) as the curve's keys: non-finite keys dropped, the
// rest in ascending time (equal times in no particular order, never merged).
void AssignManagedKeys(AnimationCurve& curve, ManagedObject* keys) {
  const uintptr_t count = keys != nullptr ? GetManagedArrayLength(keys) : 0;
  const CurveKey* first =
      count != 0 ? reinterpret_cast<const CurveKey*>(ManagedArrayElementAddress(keys, 0, sizeof(CurveKey))) : nullptr;
  if (!curve.AssignKeys(first, first + count)) return;
  std::sort(curve.keys.data, curve.keys.data + curve.keys.size,
            [](const CurveKey& a, const CurveKey& b) { return a.time < b.time; });
  curve.InvalidateCache();
}

}  // namespace

void Body_AnimationCurve_Construct(ManagedObject* self, ManagedObject* keys) {
  if (self == nullptr) return;
  AnimationCurve* curve = new (std::nothrow) AnimationCurve();
  if (curve == nullptr) {
    SetPendingBindingException(kBindingRaiseEngine, "%s", "No curve could be made");
    return;
  }
  WriteWrapperRecord(self, curve);
  AssignManagedKeys(*curve, keys);
}

void Body_AnimationCurve_Destroy(ManagedObject* self) {
  AnimationCurve* curve = ReadWrapperRecord<AnimationCurve>(self);
  if (curve == nullptr) return;
  WriteWrapperRecord(self, nullptr);
  ReleaseScriptRecordOnMainThread(&DeleteCurve, curve);
}

void Body_AnimationCurve_SetKeys(AnimationCurve& native, ManagedObject* keys) { AssignManagedKeys(native, keys); }

int32_t Body_AnimationCurve_AddKeyAtTime(AnimationCurve& native, float time, float value) {
  return AddKeySmoothed(native, time, value);
}

int32_t Body_AnimationCurve_MoveKey(AnimationCurve& native, int32_t index, const CurveKey& key) {
  return native.MoveKey(index, key);
}

ManagedObject* Body_AnimationCurve_GetKeys(AnimationCurve& native) {
  ManagedObject* array = NewManagedArray(GetCommonManagedTypes().keyframeClass, sizeof(CurveKey), native.keys.size);
  if (array == nullptr) return nullptr;
  if (native.keys.size != 0) {
    std::memcpy(ManagedArrayElementAddress(array, 0, sizeof(CurveKey)), native.keys.data,
                native.keys.size * sizeof(CurveKey));
  }
  return array;
}

void Body_AnimationCurve_SmoothTangents(AnimationCurve& native, int32_t index, float weight) {
  SmoothTangent(native, index, weight);
}
