// The script properties of a clip player's playback record (GameEngine.ClipPlaybackState): each
// reads the record through the managed object's record field; once the player dropped the record
// that field is null and the call raises the null-object exception.
#include "animation/clips/clip_state.h"
#include "animation/clips/clip_state_wrapper.h"
#include "animation_bindings.gen.h"
#include "objects/transforms/transform.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Setting the pending exception does not leave the function: control comes back here and null is
// returned. So each caller tests the result and hands back a neutral value (false, 0 or null) or
// does nothing, and the record is never touched once the player has dropped it.
ClipState* StateOrRaise(ManagedObject* self) {
  ClipState* state = GetClipStateOfWrapper(self);
  if (state == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s",
                               "The clip playback state has no playback record: its clip player dropped it");
  }
  return state;
}

// The length is that of the range the state plays, not a figure asked of the clip: a range from 2
// to 6 seconds counts as 4. The normalized properties below all scale by this number.
float Length(const ClipState& state) { return state.rangeEnd - state.rangeStart; }

// value over the clip's length; a clip without length gives 0 rather than an infinity.
float OverLength(float value, const ClipState& state) {
  const float length = Length(state);
  // Only an exact zero is caught here; any other length, however small, is used as divisor.
  return length != 0.0f ? value / length : 0.0f;
}

TransformComponent* TransformOrRaise(ManagedObject* transform) {
  Object* object = GetNativeObjectOfWrapper(transform);
  // The type test has to come before the static_cast below, which checks nothing itself. An object
  // of another type raises the same exception as a missing one.
  if (object == nullptr || !IsA(object, &TransformComponent::typeInfo)) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "Argument 'transform' is null or its object is gone");
    return nullptr;
  }
  return static_cast<TransformComponent*>(object);
}

}  // namespace

bool Body_ClipPlaybackState_get_enabled(ManagedObject* self) {
  const ClipState* state = StateOrRaise(self);
  // A dropped record reads as false, with the exception pending beside it.
  return state != nullptr && state->IsEnabled();
}

void Body_ClipPlaybackState_set_enabled(ManagedObject* self, bool value) {
  // Goes through the record's own method, unlike weight or blend mode, which are plain stores.
  // Time, speed and wrap mode have such methods too, so keep using them here instead of writing
  // the field.
  if (ClipState* state = StateOrRaise(self)) state->SetEnabled(value);
}

float Body_ClipPlaybackState_get_weight(ManagedObject* self) {
  const ClipState* state = StateOrRaise(self);
  return state != nullptr ? state->weight : 0.0f;
}

void Body_ClipPlaybackState_set_weight(ManagedObject* self, float value) {
  // Stored as given: no clamping to 0..1 and no dirty flag.
  if (ClipState* state = StateOrRaise(self)) state->weight = value;
}

int32_t Body_ClipPlaybackState_get_wrapMode(ManagedObject* self) {
  const ClipState* state = StateOrRaise(self);
  return state != nullptr ? state->wrapMode : 0;
}

void Body_ClipPlaybackState_set_wrapMode(ManagedObject* self, int32_t value) {
  if (ClipState* state = StateOrRaise(self)) state->SetWrapMode(value);
}

float Body_ClipPlaybackState_get_time(ManagedObject* self) {
  const ClipState* state = StateOrRaise(self);
  // Converted to float for scripts, so a late time can come back slightly rounded.
  return state != nullptr ? static_cast<float>(state->time) : 0.0f;
}

void Body_ClipPlaybackState_set_time(ManagedObject* self, float value) {
  if (ClipState* state = StateOrRaise(self)) state->SetTime(value);
}

float Body_ClipPlaybackState_get_normalizedTime(ManagedObject* self) {
  const ClipState* state = StateOrRaise(self);
  // The time is divided as it stands; the range start is not subtracted first. With a range from 2
  // to 6, a time of 3 gives 0.75 and a time of 10 gives 2.5, since nothing wraps or clamps the
  // result.
  return state != nullptr ? OverLength(static_cast<float>(state->time), *state) : 0.0f;
}

void Body_ClipPlaybackState_set_normalizedTime(ManagedObject* self, float value) {
  // The inverse of the getter: with a length of 4, 0.5 becomes SetTime(2). A state without length
  // turns every finite value into time 0.
  if (ClipState* state = StateOrRaise(self)) state->SetTime(value * Length(*state));
}

float Body_ClipPlaybackState_get_speed(ManagedObject* self) {
  const ClipState* state = StateOrRaise(self);
  return state != nullptr ? state->speed : 0.0f;
}

void Body_ClipPlaybackState_set_speed(ManagedObject* self, float value) {
  if (ClipState* state = StateOrRaise(self)) state->SetSpeed(value);
}

float Body_ClipPlaybackState_get_normalizedSpeed(ManagedObject* self) {
  const ClipState* state = StateOrRaise(self);
  // Speed over length, the share of the range played per second: speed 2 on a length of 4 reads as
  // 0.5.
  return state != nullptr ? OverLength(state->speed, *state) : 0.0f;
}

// Multiplies back by the length, so 0.5 on a length of 4 stores 2 in both words. A state without
// length gets speed 0 from any finite value. This path differs from the speed property, which
// calls SetSpeed.
void Body_ClipPlaybackState_set_normalizedSpeed(ManagedObject* self, float value) {
  // Both speed words only: the flags, the event cursor and the stop time stay.
  if (ClipState* state = StateOrRaise(self)) state->speed = state->effectiveSpeed = value * Length(*state);
}

float Body_ClipPlaybackState_get_length(ManagedObject* self) {
  const ClipState* state = StateOrRaise(self);
  return state != nullptr ? Length(*state) : 0.0f;
}

int32_t Body_ClipPlaybackState_get_layer(ManagedObject* self) {
  const ClipState* state = StateOrRaise(self);
  return state != nullptr ? state->layer : 0;
}

void Body_ClipPlaybackState_set_layer(ManagedObject* self, int32_t value) {
  if (ClipState* state = StateOrRaise(self)) {
    // The new layer is only stored here; the sort flag below tells the owner of the records that
    // their order is out of date. Without it the record would keep its old place.
    state->layer = value;
    state->dirtyFlags |= kClipDirtySort;
  }
}

ManagedObject* Body_ClipPlaybackState_get_name(ManagedObject* self) {
  const ClipState* state = StateOrRaise(self);
  // Makes a new managed string on each read, so scripts that poll the name allocate every time.
  return state != nullptr ? NewManagedStringFromCoreString(state->name) : nullptr;
}

void Body_ClipPlaybackState_set_name(ManagedObject* self, ManagedStringRef value) {
  // Renames the record alone; the clip it plays keeps its own name.
  if (ClipState* state = StateOrRaise(self)) state->name = value.ToStdStringValue();
}

int32_t Body_ClipPlaybackState_get_blendMode(ManagedObject* self) {
  const ClipState* state = StateOrRaise(self);
  return state != nullptr ? state->blendMode : 0;
}

void Body_ClipPlaybackState_set_blendMode(ManagedObject* self, int32_t value) {
  if (ClipState* state = StateOrRaise(self)) state->blendMode = value;
}

ManagedObject* Body_ClipPlaybackState_get_clip(ManagedObject* self) {
  const ClipState* state = StateOrRaise(self);
  return state != nullptr ? GetOrCreateScriptObject(state->clip) : nullptr;
}

void Body_ClipPlaybackState_AddMixingTransform(ManagedObject* self, ManagedObject* transform, bool recursive) {
  ClipState* state = StateOrRaise(self);
  // The transform is looked at only when the record exists, so one call sets at most one
  // exception, and the missing record is the one reported when both are gone.
  TransformComponent* native = state != nullptr ? TransformOrRaise(transform) : nullptr;
  if (native != nullptr) state->AddMixingTransform(native, recursive);
}

void Body_ClipPlaybackState_RemoveMixingTransform(ManagedObject* self, ManagedObject* transform) {
  ClipState* state = StateOrRaise(self);
  // The same order of checks as in AddMixingTransform: record first, then transform, and no call
  // on the record unless both were found.
  TransformComponent* native = state != nullptr ? TransformOrRaise(transform) : nullptr;
  if (native != nullptr) state->RemoveMixingTransform(native);
}
