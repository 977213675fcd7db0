// A clip's events for scripts: a new array of the managed event class, one new record per event
// in the clip's order, each stored through the collector's reference store.
#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_event_dispatch.h"
#include "animation_bindings.gen.h"
#include "foundation/reporting/report.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/managed_strings.h"

ManagedObject* Body_ClipAsset_GetEvents(ClipAsset& native) {
  ManagedClass* eventClass = GetCommonManagedTypes().animationEventClass;
  if (eventClass == nullptr) {
    ENGINE_ERROR("The managed clip event class is not in the engine assembly");
    return nullptr;
  }
  ManagedObject* array = NewManagedArray(eventClass, sizeof(void*), native.events.size);
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < native.events.size; ++i) {
    ManagedClipEvent managed{};
    ClipEventToManaged(native.events[i], managed);
    ManagedArraySetReference(array, i, BoxManagedClipEvent(eventClass, managed));
  }
  return array;
}
