// The usage service's event records and their JSON members: session time, session start and stop,
// versions, and the device information with the hash that tells when it is due again; the device
// snapshot of the current run and the session header. The session manager decides when each is
// made and sent; these records only carry and write their fields, base members first.
#pragma once

#include <cstdint>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "foundation/text/core_string.h"

using UsageJsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr int32_t kUsageEventKindTime = 0;
constexpr int32_t kUsageEventKindSession = 1;
constexpr int32_t kUsageEventKindDevice = 2;
// Both seeds of the device-information hash, and the pattern of the text it hashes.
constexpr uint64_t kDeviceInfoHashSeed = 0x12345678;
constexpr const char* kDeviceInfoHashPattern = "%s|%s|%s|%d|%d|%s|%s";

class UsageEvent {
 public:
  UsageEvent(const char* name, int32_t kind) : name(name), kind(kind) {}
  virtual ~UsageEvent() = default;
  // The base members (the 64-bit value first, then the name), then the event's own.
  CoreString WriteJsonText() const;

  CoreString name;
  int32_t kind;
  uint64_t value = 0;

 protected:
  virtual void WriteFields(UsageJsonWriter&) const {}
};

class SessionTimeEvent : public UsageEvent {
 public:
  SessionTimeEvent(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth);
  uint32_t durations[4];
  int32_t timeZoneOffset = 0;

 protected:
  void WriteFields(UsageJsonWriter& writer) const override;
};

UsageEvent MakeSessionStartEvent();
UsageEvent MakeSessionStopEvent();

class VersionEvent : public UsageEvent {
 public:
  VersionEvent(const char* name, int32_t kind) : UsageEvent(name, kind) {}
  static VersionEvent FirstRun();
  static VersionEvent VersionChange();
  CoreString engineVersion;
  CoreString applicationVersion;

 protected:
  void WriteFields(UsageJsonWriter& writer) const override;
};

class DeviceInfoEvent : public UsageEvent {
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

 protected:
  void WriteFields(UsageJsonWriter& writer) const override;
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
