/*
 * Runs one managed GUI method against a display's state, and looks after the event records that
 * managed event objects point to. A run prepares the clip stack and the state, calls the managed
 * begin entry, the method and the managed end entry, then tells from the current event's type
 * whether the event was used. The two halves meet in the state's current event, which can be a
 * record lent by a script, so deleting a record has to look through the states first.
 */
#include "ui/gui/gui_participant_call.h"

#include <new>

#include "foundation/input/input_event.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/components/script_component.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/exceptions/script_exception_info.h"
#include "ui/gui/gui_script_entries.h"
#include "ui/gui/gui_state.h"

namespace {

// A record made here has to be released through FreeEventRecord, which runs the destructor and
// frees the block under the same tag.
InputEvent* AllocateEventRecord(int32_t display) {
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(InputEvent), 16, kMemoryTagGui);
  return memory != nullptr ? new (memory) InputEvent(display) : nullptr;
}

void FreeEventRecord(InputEvent* record) {
  if (record == nullptr) return;
  record->~InputEvent();
  ENGINE_FREE(record, kMemoryTagGui);
}

InputEvent& RecordOrRaise(InputEvent* const* record) {
  // Both levels are tested: the slot and the record in it, which is null after a delete or a
  // failed allocation.
  if (record == nullptr || *record == nullptr) RaiseNullObjectExceptionFormatted("The GUI event has no record");
  return **record;
}

// Main thread only, as every GUI call.
ManagedObject* gRunningScript = nullptr;
bool gGuiMethodsEnabled = true;

// Names the instance as the running one for one call, and restores the outer one after it.
class RunningScriptScope {
 public:
  explicit RunningScriptScope(ManagedObject* instance) : outer_(gRunningScript) { gRunningScript = instance; }
  ~RunningScriptScope() { gRunningScript = outer_; }
  RunningScriptScope(const RunningScriptScope&) = delete;
  RunningScriptScope& operator=(const RunningScriptScope&) = delete;

 private:
  ManagedObject* outer_;
};

}  // namespace

ManagedObject* GetRunningGuiScript() { return gRunningScript; }
void SetGuiMethodsEnabled(bool enabled) { gGuiMethodsEnabled = enabled; }
bool AreGuiMethodsEnabled() { return gGuiMethodsEnabled; }

bool CallGuiMethod(int32_t display, ControlIdList* list, bool layout, int32_t modeValue, ManagedMethodRef method,
                   GlobalObjectId scriptReference) {
  // The cast gives null both for a null object and for an object that is not a script component;
  // either way the call answers false.
  auto* script = dynamic_cast<ScriptComponent*>(ResolveObjectReference(&scriptReference));
  GuiState* state = GetGuiState(display);
  if (script == nullptr || state == nullptr || !gGuiMethodsEnabled) return false;
  return RunGuiMethod(*state, list, layout, modeValue, method, script->GetInstance(), script->GetObjectId());
}

bool RunGuiMethod(GuiState& stateRecord, ControlIdList* list, bool layout, int32_t modeValue, ManagedMethodRef method,
                  ManagedObject* instance, int32_t instanceId) {
  GuiState* state = &stateRecord;
  InputEvent& event = *state->currentEvent;
  state->clipStack.Reset(event);
  state->BeginGui(list);
  CallGuiBeginGui(modeValue, instanceId, layout);

  ManagedMethodCall call;
  call.ConstructForObject(instance, method.method, method.IsInstance());
  // Logging is off for this call because a layout exit also arrives as an exception. One that the
  // filter does not take is logged further down.
  call.logExceptions = 0;
  ManagedObject* exception = nullptr;
  {
    // The scope covers the script's method alone, so the managed begin, end and filter entries run
    // with the outer instance named again.
    RunningScriptScope running(instance);
    call.Invoke(&exception);
  }
  if (exception != nullptr) {
    bool filtered = CallGuiExceptionFilter(exception);
    // The method may have thrown between a clip push and its pop, so the stack is dropped whole
    // instead of being ended as on the normal path. The managed end entry is not called on this
    // path.
    state->clipStack.DropAll();
    state->EndGui();
    if (filtered) return state->currentEvent->type == kInputEventUsed;
    LogScriptException(exception, instanceId, nullptr);
    return false;
  }
  // Closing runs in the reverse of the opening order: managed entry, state, clip stack.
  CallGuiEndGui(layout);
  state->EndGui();
  // The current event is looked up again instead of going through the reference taken at the
  // start, because the method may have made another record current.
  state->clipStack.End(*state->currentEvent);
  return state->currentEvent->type == kInputEventUsed;
}

void NewGuiEventRecord(InputEvent** record, int32_t display) {
  *record = AllocateEventRecord(display);
}

void DeleteGuiEventRecord(InputEvent** record) {
  if (record == nullptr || *record == nullptr) return;
  // A state still using the record as its lent current event takes back a record of its own first.
  for (int32_t display = 0; display < kGuiDisplayCount; ++display) {
    GuiState* state = GetGuiState(display);
    // The search goes on after a match, so several displays that use the same record each get a
    // copy of their own.
    if (state == nullptr || state->currentEvent != *record) continue;
    InputEvent* own = AllocateEventRecord(display);
    if (own == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "The GUI of display %d lost its current event", display);
      return;  // the record stays allocated rather than leaving the state pointing at freed memory
    }
    own->Assign(**record);
    state->SetCurrentEvent(own);
    // No managed object holds the new record, so the state has to count as its owner.
    state->ownsCurrentEvent = 1;
  }
  FreeEventRecord(*record);
  *record = nullptr;
}

void CopyGuiEventRecord(InputEvent** target, InputEvent* const* source) {
  // The source is checked before the target is written, so a raise leaves the target as it was.
  const InputEvent& from = RecordOrRaise(source);
  InputEvent* copy = AllocateEventRecord(from.displayIndex);
  if (copy != nullptr) copy->Assign(from);
  *target = copy;
}

int32_t GetGuiEventRecordType(InputEvent* const* record) { return RecordOrRaise(record).type; }

int32_t GetEventTypeForControlOfEvent(InputEvent* const* record) {
  const InputEvent& event = RecordOrRaise(record);
  GuiState* state = GetGuiState(event.displayIndex);
  // The hot control plays no part here, since the type goes through GetEventTypeForFocus. A
  // display index without a state gives the ignore type.
  return state != nullptr ? GetEventTypeForFocus(*state, event) : kInputEventIgnore;
}
