/*
 * Ties a playback record to its managed object in both directions: the record keeps a handle, the
 * object keeps the record's raw address in its first field. GetClipStateWrapper writes that
 * address, GetClipStateOfWrapper reads it back after a class check, and ReleaseClipStateWrapper
 * clears it before the handle goes. All three take the field's place from RecordFieldOffset, where
 * 0 means that no address may be read or written.
 */
#include "animation/clips/clip_state_wrapper.h"

#include <cstring>

#include "animation/clips/clip_state.h"
#include "foundation/reporting/report.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr char kRecordFieldName[] = "nativeRecord";

// The record field's offset in objects of the class, 0 when the class has none in first place.
size_t RecordFieldOffset(ManagedClass* stateClass) {
  // The answer for the last class seen is kept, failures included, so the error below is reported
  // once and not on each property access. A different class pointer starts a new lookup.
  static ManagedClass* checked = nullptr;
  static size_t offset = 0;
  if (stateClass == checked) return offset;
  checked = stateClass;
  offset = 0;
  if (stateClass == nullptr) return 0;
  ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(stateClass, kRecordFieldName);
  // Only the place right behind the object header is accepted. As the header is never empty, a
  // real offset cannot be 0, which leaves 0 free to mean "none".
  if (field != nullptr && gScriptRuntimeApi.RuntimeFieldGetOffset(field) == kManagedObjectHeaderSize) {
    offset = kManagedObjectHeaderSize;
  } else {
    ENGINE_ERROR("The managed playback record class has no record field in first place");
  }
  return offset;
}

void WriteRecord(ManagedObject* wrapper, size_t offset, ClipState* state) {
  std::memcpy(reinterpret_cast<char*>(wrapper) + offset, &state, sizeof state);
}

// "None" comes in two forms, 0 and kNoScriptObjectHandle; both must be ruled out before a handle
// is used.
bool HoldsHandle(uint32_t handle) { return handle != 0 && handle != kNoScriptObjectHandle; }

}  // namespace

ManagedObject* GetClipStateWrapper(ClipState* state) {
  if (state == nullptr) return nullptr;
  ManagedClass* stateClass = GetCommonManagedTypes().animationStateClass;
  const size_t offset = RecordFieldOffset(stateClass);
  if (offset == 0) return nullptr;
  ManagedObject* wrapper = GetOrCreateHandleHeldObject(&state->managedHandle, stateClass);
  if (wrapper == nullptr) {
    // No object was made: the record keeps "none" in its own form.
    if (!HoldsHandle(state->managedHandle)) state->managedHandle = 0;
    return nullptr;
  }
  // Written on every call, also when the object already existed; it then stores the same address
  // again.
  WriteRecord(wrapper, offset, state);
  return wrapper;
}

ClipState* GetClipStateOfWrapper(ManagedObject* wrapper) {
  const size_t offset = RecordFieldOffset(GetCommonManagedTypes().animationStateClass);
  // The class must match exactly. In an object of another class the bytes at this offset would be
  // something else, and would be taken for a record's address.
  if (wrapper == nullptr || offset == 0 ||
      gScriptRuntimeApi.RuntimeObjectGetClass(wrapper) != GetCommonManagedTypes().animationStateClass) {
    return nullptr;
  }
  ClipState* state;
  std::memcpy(&state, reinterpret_cast<char*>(wrapper) + offset, sizeof state);
  return state;
}

void ReleaseClipStateWrapper(ClipState& state) {
  if (!HoldsHandle(state.managedHandle)) {
    state.managedHandle = 0;
    return;
  }
  ManagedObject* wrapper = GetScriptObjectFromHandle(state.managedHandle);
  const size_t offset = RecordFieldOffset(GetCommonManagedTypes().animationStateClass);
  // The object may outlive the record in scripts, so its address is cleared while the handle still
  // leads to it. A null wrapper means the object is already gone, and only the handle is left to
  // release.
  if (wrapper != nullptr && offset != 0) WriteRecord(wrapper, offset, nullptr);
  ReleaseScriptObjectHandle(state.managedHandle);
  state.managedHandle = 0;
}
