// What the input binding block reads beyond the input manager: keys by name, the touch tracker as
// the pointer input handler, and the fixed records of the device sensors this platform lacks.
#pragma once

#include <cstdint>

#include "app/input/touch_tracker.h"
#include "foundation/math/vector_math.h"
#include "foundation/text/core_string.h"

enum NamedKeyRead : int32_t { kKeyReadHeld, kKeyReadPressed, kKeyReadReleased };
// The key of the name read as asked; an unknown name sets the argument exception (with the name)
// and reads false.
bool ReadNamedKey(const CoreString& name, NamedKeyRead read);
// The pointer records, then every key, axis and per-frame vector of the input manager.
void ResetAllScriptInput();

// The raw input manager's touch tracker; null without one.
TouchTracker* GetScriptTouchTracker();
int32_t ScriptPointerCount();
void SetScriptPointerInputActive(bool active);
// A further pointer record per index; none exist on this platform.
struct PointerExtraRecord {
  int32_t words[4];
};
int32_t PointerExtraRecordCount();
// The record at index (checked by the caller); the engine exception when the tracker cannot give it.
void Body_PointerInput_GetPointer(int32_t index, Touch* record);

// The sensor service's states: it never runs here.
constexpr int32_t kSensorServiceStopped = 0;
constexpr int32_t kSensorServiceRunning = 2;
// The sensor record: three floats, a vector and a time stamp, all zero (32 bytes).
struct SensorReading {
  float a;
  float b;
  float c;
  Float3 vector;
  double timestamp;
};
static_assert(sizeof(SensorReading) == 32);
const SensorReading& GetStaticSensorReading();
// Logs that the service is not running and writes the zero record.
void ReadSensorService(SensorReading* reading);
