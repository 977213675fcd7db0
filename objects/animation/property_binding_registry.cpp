/*
 * Keeps the bindings in a fixed array whose first gCount entries are live, in registration order.
 * Registration refuses a pair that is already present, so the linear search behind lookup and
 * removal has at most one match. Handlers are held as bare pointers and are not deleted here.
 */
#include "objects/animation/property_binding_registry.h"

#include "foundation/reporting/report.h"

namespace {

using BindingEntry = AnimationPropertyBindingEntry;

BindingEntry gEntries[kMaxAnimationPropertyBindings];
int32_t gCount = 0;

int32_t IndexOf(ClassId classId, int32_t kind) {
  for (int32_t i = 0; i < gCount; ++i) {
    if (gEntries[i].classId == classId && gEntries[i].kind == kind) return i;
  }
  return -1;
}

}  // namespace

bool RegisterAnimationPropertyBinding(ClassId classId, int32_t kind, AnimationBindingHandler* handler) {
  // Refusing null handlers lets a null from the lookup mean that the pair is not registered.
  if (handler == nullptr || IndexOf(classId, kind) >= 0) {
    ENGINE_ERROR("Class %d already has an animation binding of kind %d (or none was given)", classId, kind);
    return false;
  }
  if (gCount >= kMaxAnimationPropertyBindings) {
    ENGINE_ERROR("No room for the animation binding of class %d: at most %d are registered", classId,
                 kMaxAnimationPropertyBindings);
    return false;
  }
  gEntries[gCount++] = {classId, kind, handler};
  return true;
}

void UnregisterAnimationPropertyBinding(ClassId classId, int32_t kind) {
  const int32_t index = IndexOf(classId, kind);
  if (index < 0) return;
  // Closing the gap keeps registration order: with four entries, removing index 1 moves entries 2
  // and 3 to 1 and 2.
  for (int32_t i = index; i + 1 < gCount; ++i) gEntries[i] = gEntries[i + 1];
  --gCount;
}

AnimationBindingHandler* FindAnimationPropertyBinding(ClassId classId, int32_t kind) {
  const int32_t index = IndexOf(classId, kind);
  return index >= 0 ? gEntries[index].handler : nullptr;
}

int32_t GetAnimationPropertyBindingCount() { return gCount; }

AnimationPropertyBindingEntry GetAnimationPropertyBindingAt(int32_t index) {
  if (index < 0 || index >= gCount) return {-1, 0, nullptr};
  return gEntries[index];
}
