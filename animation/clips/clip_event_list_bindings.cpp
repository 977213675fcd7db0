// A script's event records into a clip's event list: each record's field block copied into a native
// event; a record that is null or not of the engine's event class raises before anything changes.
#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_event_dispatch.h"
#include "animation_bindings.gen.h"
#include "foundation/reporting/report.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_strings.h"
#include "serialization/transfers/array_transfers.h"

void Body_ClipAsset_AddEvent(ClipAsset& native, ManagedObject* clipEvent) {
  const ManagedClipEvent* managed = UnboxManagedClipEvent(clipEvent);
  if (managed == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The clip event is null");
    return;
  }
  ClipEvent event;
  ClipEventFromManaged(*managed, event);
  native.AddEvent(event);
}

void Body_ClipAsset_SetEvents(ClipAsset& native, ManagedObject* clipEvents) {
  const uintptr_t length = clipEvents != nullptr ? GetManagedArrayLength(clipEvents) : 0;
  TemporaryArray<ClipEvent> list(kMemoryTagClipRecords);
  if (!list.array.ReserveElements(length)) {
    ENGINE_REPORT(kReportMemoryError, "Could not store %zu events in clip '%s'", static_cast<size_t>(length),
                  native.GetName());
    return;
  }
  for (uintptr_t i = 0; i < length; ++i) {
    const ManagedClipEvent* managed =
        UnboxManagedClipEvent(static_cast<ManagedObject*>(ManagedArrayGetPointer(clipEvents, i)));
    if (managed == nullptr) {
      SetPendingBindingException(kBindingRaiseNullObject, "The clip event at index %zu is null",
                                 static_cast<size_t>(i));
      return;
    }
    ClipEvent* event = list.array.PushBack(ClipEvent());
    ClipEventFromManaged(*managed, *event);
  }
  native.SetEvents(list.array.data, list.array.size);
}
