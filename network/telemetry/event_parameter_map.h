// The typed parameters of a custom analytics event: looked up by name in byte order, written in the
// order they were added, with the count and byte size that the session's limits check. A name is
// added once; a repeated one is refused and changes nothing.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/text/flex_string.h"

class JsonWriter;

enum EventValueKind : int32_t {
  kEventValueInt32 = 0,
  kEventValueUInt32 = 1,
  kEventValueUInt64 = 2,
  kEventValueDouble = 3,
  kEventValueBool = 4,
  kEventValueText = 5,
};

struct EventValue {
  EventValueKind kind = kEventValueInt32;
  union {
    int32_t int32Value;
    uint32_t uint32Value;
    uint64_t uint64Value;
    double doubleValue;
    uint8_t boolValue;
  };
  FlexString text;

  EventValue() : uint64Value(0) {}
  // The bytes the value counts towards the event's size: 4, 4, 8, 8, 1, or the text's length.
  uint32_t Size() const;
  // The value as a member of the writer's current object.
  void Write(JsonWriter& writer, const char* name) const;
};

struct FlexStringByteOrder {
  bool operator()(const FlexString& a, const FlexString& b) const { return a.Less(b); }
};

class EventParameterMap {
 public:
  bool Contains(const char* name) const;
  bool AddInt32(const char* name, int32_t value);
  bool AddUInt32(const char* name, uint32_t value);
  bool AddUInt64(const char* name, uint64_t value);
  bool AddDouble(const char* name, double value);
  bool AddBool(const char* name, bool value);
  bool AddText(const char* name, const char* text);

  // Every parameter as a member of the writer's current object, in insertion order.
  void WriteMembers(JsonWriter& writer) const;

  uint32_t Count() const { return count; }
  uint32_t ByteSize() const { return byteSize; }

  std::map<FlexString, EventValue, FlexStringByteOrder> byName;
  std::multimap<uint32_t, FlexString> byOrder;
  uint32_t count = 0;
  uint32_t byteSize = 0;

 private:
  bool Add(const char* name, EventValue&& value);
};
