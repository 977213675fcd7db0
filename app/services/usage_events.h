// The telemetry records and their JSON members: session time, session start and stop, versions,
// and the device information with the hash that tells when it is due again; the device snapshot of
// the current run and the session header. The telemetry core decides when each is made and sent;
// these records only carry and write their fields through the JSON writer, base members first.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/core_string.h"
#include "serialization/archives/archive_flags.h"

class JsonWriter;

constexpr int32_t kUsageEventKindTime = 0;
constexpr int32_t kUsageEventKindSession = 1;
constexpr int32_t kUsageEventKindDevice = 2;
// Both seeds of the device-information hash, and the pattern of the text it hashes.
constexpr uint64_t kDeviceInfoHashSeed = 0x12345678;
constexpr const char* kDeviceInfoHashPattern = "%s|%s|%s|%d|%d|%s|%s";

// The member names of a record's event text: the type, the timestamp, and the object that holds
// the members in the nested form; the two type-text patterns of the nested form (with a prefix,
// then without).
constexpr const char* kTelemetryTypeMember = "type";
constexpr const char* kTelemetryTimestampMember = "ts";
constexpr const char* kTelemetryNestedMember = "msg";
constexpr const char* kTelemetryPrefixedTypePattern = "%s.%s.v%d";
constexpr const char* kTelemetryTypePattern = "%s.v%d";

class TelemetryRecord {
 public:
  TelemetryRecord(const char* typeName, int32_t kind) : typeName(typeName), kind(kind) {}
  virtual ~TelemetryRecord() = default;
  // The base member (the timestamp); each record writes it first, then its own.
  virtual void Transfer(JsonWriter& writer) const;

  CoreString typeName;
  int32_t kind;  // bit 0 closes the batch after this record's event
  uint64_t timestamp = 0;
};

// The record's members as one object under name; nothing when the writer leaves out JSON-skipped
// fields and metaFlags has kFieldSkipInJson.
void WriteNestedObject(JsonWriter& writer, const TelemetryRecord& record, const char* name, FieldMetaFlags metaFlags);
// The record as compact event text. Mode 0: the type name, then the members at the top level.
// Another mode: a type text made of the prefix (when not null), the type name and the mode, then
// the members nested under one object.
CoreString RecordToEventText(const TelemetryRecord& record, int32_t mode, const char* prefix);

class SessionTimeEvent : public TelemetryRecord {
 public:
  SessionTimeEvent(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth);
  uint32_t durations[4];
  int32_t timeZoneOffset = 0;

  void Transfer(JsonWriter& writer) const override;
};

TelemetryRecord MakeSessionStartEvent();
TelemetryRecord MakeSessionStopEvent();

class VersionEvent : public TelemetryRecord {
 public:
  VersionEvent(const char* name, int32_t kind) : TelemetryRecord(name, kind) {}
  static VersionEvent FirstRun();
  static VersionEvent VersionChange();
  CoreString engineVersion;
  CoreString applicationVersion;

  void Transfer(JsonWriter& writer) const override;
};

class DeviceInfoEvent : public TelemetryRecord {
 public:
  DeviceInfoEvent();
  // The custom form: only the text and the flag (written when the text is not empty).
  static DeviceInfoEvent Custom(const char* text, bool flag);
  // Fields 1 to 7 and the hash from the providers.
  static DeviceInfoEvent ForDevice();
  // Everything else from the providers.
  void FillDeviceInfo();
  // The hash of the first seven fields.
  void ComputeHash();

  CoreString customText;
  bool customFlag = false;
  bool filled = false;
  CoreString operatingSystem, applicationVersion, engineVersion;
  bool applicationInfoKind3 = false, buildInfoFlag = false;
  CoreString vrDescription1, vrDescription2;
  std::vector<CoreString> vrDeviceNames;
  uint32_t hash = 0;
  CoreString platformName, deviceModel, processor;
  uint32_t processorCount = 0, processorMhz = 0, memoryMib = 0, graphicsMemoryMib = 0;
  CoreString resolution;
  uint32_t density = 0, platformCode = 0;
  CoreString language;
  uint32_t inputFeatures = 0, processorFeatures = 0;
  CoreString deviceIdentifier, applicationIdentifier, applicationInfoKindText, applicationInfoText, buildInfoText;
  CoreString graphicsName, graphicsVendor, graphicsVersion, graphicsDriver;
  uint32_t shaderLevel = 0, rendererKind = 0, capabilityWords[3] = {0, 0, 0};

  void Transfer(JsonWriter& writer) const override;
};

// The device-information hash: the low 32 bits of the first half of the 128-bit hash of the
// pattern's text.
uint32_t ComputeDeviceInfoHash(const char* operatingSystem, const char* applicationVersion, const char* engineVersion,
                               bool kind3, bool buildFlag, const char* vr1, const char* vr2);

struct DeviceSnapshot {
  // Copies the event's first five fields in; returns storedHash when none changed or the hashes
  // agree, else fills the event and returns its hash.
  uint32_t Update(DeviceInfoEvent& event, uint32_t storedHash);
  CoreString operatingSystem, applicationVersion, engineVersion;
  uint8_t applicationInfoKind3 = 0, buildInfoFlag = 0;
};

struct UsageSessionHeader {
  CoreString WriteJsonText() const;
  CoreString serviceIdentifier;
  CoreString vrDescription;
  uint64_t sessionIdentifier = 0;
  CoreString platformName;
  uint32_t platformCode = 2;
  CoreString engineVersionText;
  bool buildInfoFlag = false;
  CoreString optionalTexts[7];
};
