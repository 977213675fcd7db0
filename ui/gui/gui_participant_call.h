// Running one participant's managed GUI method on a display, and the native records behind managed
// event objects (the managed object keeps a pointer to its record).
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"
#include "objects/interfaces/script_runtime_interface.h"

struct ControlIdList;
struct GuiState;
struct InputEvent;

// True when the call used the event (the event type is 12 afterwards). A managed exception goes to
// the managed exception filter; an unfiltered one is logged about the script and counts as false.
bool CallGuiMethod(int32_t display, ControlIdList* list, bool layout, int32_t modeValue, ManagedMethodRef method,
                   GlobalObjectId scriptReference);
// The call on a resolved script: its managed instance and its instance id.
bool RunGuiMethod(GuiState& state, ControlIdList* list, bool layout, int32_t modeValue, ManagedMethodRef method,
                  ManagedObject* instance, int32_t instanceId);
// The managed instance whose GUI method runs (the innermost of nested calls); null outside one.
ManagedObject* GetRunningGuiScript();
// Switched off, CallGuiMethod runs no method and answers false; on at start.
void SetGuiMethodsEnabled(bool enabled);
bool AreGuiMethodsEnabled();

// A new record for display (type 11, everything else 0) in *record; null when memory fails (reported).
void NewGuiEventRecord(InputEvent** record, int32_t display);
void DeleteGuiEventRecord(InputEvent** record);
// A copy of the source's record for the target; the target stays null when its allocation fails.
// The null-object exception is raised into the script when the source or its record is null.
void CopyGuiEventRecord(InputEvent** target, InputEvent* const* source);
int32_t GetGuiEventRecordType(InputEvent* const* record);
// The type the record's display's state lets the focused control act on.
int32_t GetEventTypeForControlOfEvent(InputEvent* const* record);
