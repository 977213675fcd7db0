/*
 * Answers scripts' reads of named keys, touches and the sensor record, and lets them reset input.
 * Key reads turn the name into a code and ask the input configuration; touch calls look the
 * tracker up anew each time through the raw input manager. Without a tracker the count is 0,
 * switching and resetting touches do nothing, and only reading a single pointer raises an
 * exception.
 */
#include "scripting/bindings/input_bindings.h"

#include "app/input/input_config.h"
#include "app/input/key_names.h"
#include "app/input/raw_input_manager.h"
#include "foundation/reporting/report.h"
#include "scripting/bindings/binding_frame.h"

bool ReadNamedKey(const CoreString& name, NamedKeyRead read) {
  const uint32_t code = KeyNameToCode(name.CStr());
  if (code == 0) {
    SetPendingBindingException(kBindingRaiseArgument, "Input key named '%s' is unknown", name.CStr());
    return false;
  }
  const InputConfig* input = GetInputConfig();
  // The held case leaves the switch for the final return, which also answers for a value outside
  // the enum.
  switch (read) {
    case kKeyReadPressed:
      return input->GetKeyDown(code);
    case kKeyReadReleased:
      return input->GetKeyUp(code);
    case kKeyReadHeld:
      break;
  }
  return input->GetKey(code);
}

TouchTracker* GetScriptTouchTracker() {
  RawInputManager* manager = GetRawInputManager();
  return manager != nullptr ? manager->GetTouchTracker() : nullptr;
}

// The tracker is optional here, but the input configuration is used unchecked and must already
// exist.
void ResetAllScriptInput() {
  if (TouchTracker* tracker = GetScriptTouchTracker()) tracker->Reset();
  GetInputConfig()->ResetAllInput();
}

int32_t ScriptPointerCount() {
  const TouchTracker* tracker = GetScriptTouchTracker();
  return tracker != nullptr ? tracker->GetTouchCount() : 0;
}

void SetScriptPointerInputActive(bool active) {
  if (TouchTracker* tracker = GetScriptTouchTracker()) tracker->SetMultiTouchEnabled(active);
}

int32_t PointerExtraRecordCount() { return 0; }

void Body_PointerInput_GetPointer(int32_t index, Touch* record) {
  const TouchTracker* tracker = GetScriptTouchTracker();
  // The touch is read into a local, so a failed read leaves the caller's record untouched while
  // the exception is pending.
  Touch touch{};
  if (tracker == nullptr || !tracker->GetTouch(index, touch)) {
    SetPendingBindingException(kBindingRaiseEngine, "The pointer record %d could not be read", index);
    return;
  }
  *record = touch;
}

// One constant zero record serves the whole process, so the returned reference stays valid for
// later calls.
const SensorReading& GetStaticSensorReading() {
  static const SensorReading reading{};
  return reading;
}

void ReadSensorService(SensorReading* reading) {
  // The service state is always kSensorServiceStopped here, never kSensorServiceRunning.
  LogFormatted("The sensor service is not running: no reading\n");
  *reading = SensorReading{};
}
