// The animatable-property bindings classes register for the animation module: one handler per
// (class id, binding kind). Classes register at their class initialisation only while the animation
// module's interface is published, and unregister at their class cleanup; the module looks the
// handlers up when it binds a clip's properties. Main thread only.
#pragma once

#include <cstdint>

#include "objects/animation/animation_binding.h"

constexpr int32_t kMaxAnimationPropertyBindings = 32;

// False (reported) when the pair is registered already or the table is full.
bool RegisterAnimationPropertyBinding(ClassId classId, int32_t kind, AnimationBindingHandler* handler);
void UnregisterAnimationPropertyBinding(ClassId classId, int32_t kind);
// Null when none.
AnimationBindingHandler* FindAnimationPropertyBinding(ClassId classId, int32_t kind);

// The registered pairs in registration order, for resolution by class and derived classes.
struct AnimationPropertyBindingEntry {
  ClassId classId;
  int32_t kind;
  AnimationBindingHandler* handler;
};
int32_t GetAnimationPropertyBindingCount();
// Entry index; an index outside gives {-1, 0, null}.
AnimationPropertyBindingEntry GetAnimationPropertyBindingAt(int32_t index);
