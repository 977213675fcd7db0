/*
 * Keeps each parameter in two maps: byName owns the value and detects repeats, while byOrder maps
 * a running number to the name. The typed Add methods wrap their argument in an EventValue and go
 * through the private Add, which keeps both maps and the two totals in step. WriteMembers walks
 * the numbers and fetches each value by name.
 */
#include "network/telemetry/event_parameter_map.h"

#include <cstring>
#include <utility>

#include "serialization/json/json_writer.h"

uint32_t EventValue::Size() const {
  switch (kind) {
    case kEventValueInt32:
    case kEventValueUInt32: return 4;
    case kEventValueUInt64:
    case kEventValueDouble: return 8;
    case kEventValueBool: return 1;
    case kEventValueText: return text.Size();
  }
  return 0;
}

void EventValue::Write(JsonWriter& writer, const char* name) const {
  switch (kind) {
    case kEventValueInt32: writer.WriteInt32(&int32Value, name); break;
    case kEventValueUInt32: writer.WriteUInt32(&uint32Value, name); break;
    case kEventValueUInt64: writer.WriteUInt64(&uint64Value, name); break;
    case kEventValueDouble: writer.WriteDouble(&doubleValue, name); break;
    case kEventValueBool: {
      const bool value = boolValue != 0;
      writer.WriteBool(&value, name);
      break;
    }
    case kEventValueText: writer.WriteText(text.CStr(), name); break;
  }
}

bool EventParameterMap::Contains(const char* name) const {
  return byName.find(FlexString(name != nullptr ? name : "")) != byName.end();
}

// A null name is taken as the empty name, so a second null is refused like any repeat. Numbers
// start at 1 and grow with count, which makes the order of byOrder the order of insertion.
bool EventParameterMap::Add(const char* name, EventValue&& value) {
  FlexString key(name != nullptr ? name : "");
  if (byName.find(key) != byName.end()) return false;
  // Measured before the move below, which may leave the value's text empty. The name counts too:
  // "level" with an int32 adds 5 + 4 = 9.
  const uint32_t size = key.Size() + value.Size();
  byName.emplace(key, std::move(value));
  byOrder.emplace(count + 1, key);
  byteSize += size;
  count += 1;
  return true;
}

bool EventParameterMap::AddInt32(const char* name, int32_t value) {
  EventValue v;
  v.kind = kEventValueInt32;
  v.int32Value = value;
  return Add(name, std::move(v));
}

bool EventParameterMap::AddUInt32(const char* name, uint32_t value) {
  EventValue v;
  v.kind = kEventValueUInt32;
  v.uint32Value = value;
  return Add(name, std::move(v));
}

bool EventParameterMap::AddUInt64(const char* name, uint64_t value) {
  EventValue v;
  v.kind = kEventValueUInt64;
  v.uint64Value = value;
  return Add(name, std::move(v));
}

bool EventParameterMap::AddDouble(const char* name, double value) {
  EventValue v;
  v.kind = kEventValueDouble;
  v.doubleValue = value;
  return Add(name, std::move(v));
}

bool EventParameterMap::AddBool(const char* name, bool value) {
  EventValue v;
  v.kind = kEventValueBool;
  v.boolValue = value ? 1 : 0;
  return Add(name, std::move(v));
}

// Null text is stored as empty text, so such a parameter adds just its name's length to the byte
// size.
bool EventParameterMap::AddText(const char* name, const char* text) {
  EventValue v;
  v.kind = kEventValueText;
  v.text = FlexString(text != nullptr ? text : "");
  return Add(name, std::move(v));
}

void EventParameterMap::WriteMembers(JsonWriter& writer) const {
  for (const auto& [order, name] : byOrder) {
    auto found = byName.find(name);
    if (found != byName.end()) found->second.Write(writer, name.CStr());
  }
}
