#include "app/services/usage_events.h"

#include "app/diagnostics/system_information.h"
#include "app/services/system_values.h"
#include "foundation/hashes/spooky_hash.h"
#include "foundation/text/flex_string.h"
#include "foundation/text/string_utilities.h"
#include "serialization/json/json_writer.h"

namespace {

void Text(JsonWriter& writer, const char* name, const CoreString& value) { writer.WriteString(&value, name); }
void TextIfAny(JsonWriter& writer, const char* name, const CoreString& value) {
  if (value.Size() != 0) Text(writer, name, value);
}
void Unsigned(JsonWriter& writer, const char* name, uint32_t value) { writer.WriteUInt32(&value, name); }
void Boolean(JsonWriter& writer, const char* name, bool value) { writer.WriteBool(&value, name); }

CoreString CompactText(const JsonWriter& writer) {
  FlexString text;
  if (!writer.ToText(text, false)) return CoreString();
  return CoreString(text.CStr(), text.Size());
}

}  // namespace

void TelemetryRecord::Transfer(JsonWriter& writer) const { writer.WriteUInt64(&timestamp, kTelemetryTimestampMember); }

void WriteNestedObject(JsonWriter& writer, const TelemetryRecord& record, const char* name, FieldMetaFlags metaFlags) {
  writer.WriteField(name, metaFlags, [&] { record.Transfer(writer); });
}

CoreString RecordToEventText(const TelemetryRecord& record, int32_t mode, const char* prefix) {
  JsonWriter writer(0);
  if (mode == 0) {
    writer.WriteString(&record.typeName, kTelemetryTypeMember);
    record.Transfer(writer);
  } else {
    const CoreString type = prefix != nullptr ? FormatString(kTelemetryPrefixedTypePattern, prefix, record.typeName.CStr(), mode)
                                              : FormatString(kTelemetryTypePattern, record.typeName.CStr(), mode);
    writer.WriteString(&type, kTelemetryTypeMember);
    WriteNestedObject(writer, record, kTelemetryNestedMember, 0);
  }
  return CompactText(writer);
}

SessionTimeEvent::SessionTimeEvent(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth)
    : TelemetryRecord("sessionTime", kUsageEventKindTime), durations{first, second, third, fourth} {}

void SessionTimeEvent::Transfer(JsonWriter& writer) const {
  TelemetryRecord::Transfer(writer);
  Unsigned(writer, "duration", durations[0]);
  static constexpr const char* kLater[3] = {"duration2", "duration3", "duration4"};
  for (int i = 1; i < 4; ++i) {
    if (durations[i] != 0) Unsigned(writer, kLater[i - 1], durations[i]);
  }
  writer.WriteInt32(&timeZoneOffset, "tz_offset");
}

TelemetryRecord MakeSessionStartEvent() { return TelemetryRecord("sessionStart", kUsageEventKindSession); }
TelemetryRecord MakeSessionStopEvent() { return TelemetryRecord("sessionStop", kUsageEventKindSession); }

VersionEvent VersionEvent::FirstRun() { return VersionEvent("firstRun", kUsageEventKindSession); }
VersionEvent VersionEvent::VersionChange() { return VersionEvent("versionChange", kUsageEventKindSession); }

void VersionEvent::Transfer(JsonWriter& writer) const {
  TelemetryRecord::Transfer(writer);
  TextIfAny(writer, "engine_version", engineVersion);
  TextIfAny(writer, "app_version", applicationVersion);
}

DeviceInfoEvent::DeviceInfoEvent() : TelemetryRecord("deviceInfo", kUsageEventKindDevice) {}

DeviceInfoEvent DeviceInfoEvent::Custom(const char* text, bool flag) {
  DeviceInfoEvent event;
  event.customText = text != nullptr ? text : "";
  event.customFlag = flag;
  return event;
}

uint32_t ComputeDeviceInfoHash(const char* operatingSystem, const char* applicationVersion, const char* engineVersion,
                               bool kind3, bool buildFlag, const char* vr1, const char* vr2) {
  const CoreString text = FormatString(kDeviceInfoHashPattern, operatingSystem, applicationVersion, engineVersion,
                                       kind3 ? 1 : 0, buildFlag ? 1 : 0, vr1, vr2);
  uint64_t first = kDeviceInfoHashSeed, second = kDeviceInfoHashSeed;
  SpookyHash128(text.CStr(), text.Size(), &first, &second);
  return static_cast<uint32_t>(first);
}

void DeviceInfoEvent::ComputeHash() {
  hash = ComputeDeviceInfoHash(operatingSystem.CStr(), applicationVersion.CStr(), engineVersion.CStr(),
                               applicationInfoKind3, buildInfoFlag, vrDescription1.CStr(), vrDescription2.CStr());
}

DeviceInfoEvent DeviceInfoEvent::ForDevice() {
  DeviceInfoEvent event;
  event.operatingSystem = QueryOperatingSystemText();
  event.applicationVersion = QueryVersionText();
  event.engineVersion = GetEngineVersionText();
  event.applicationInfoKind3 = IsApplicationInfoKind3();
  event.buildInfoFlag = GetBuildInfoFlag() != 0;
  event.vrDescription1 = GetVrDescriptionText1();
  event.vrDescription2 = GetVrDescriptionText2();
  event.ComputeHash();
  return event;
}

void DeviceInfoEvent::FillDeviceInfo() {
  vrDeviceNames = GetVrDeviceNameList();
  platformName = QueryPlatformText();
  deviceModel = QueryDeviceModelText();
  processor = QueryProcessorText();
  processorCount = static_cast<uint32_t>(QueryProcessorCount());
  processorMhz = static_cast<uint32_t>(GetProcessorFrequencyMHz());
  memoryMib = static_cast<uint32_t>(GetPhysicalMemoryMiB());
  graphicsMemoryMib = static_cast<uint32_t>(QueryGraphicsMemoryMiB());
  resolution = GetCurrentResolutionText();
  density = static_cast<uint32_t>(QueryScreenDensity());
  platformCode = kServicePlatformCode;
  language = QueryLanguageText();
  inputFeatures = GetInputFeatureWord();
  processorFeatures = GetProcessorFeatureWord();
  deviceIdentifier = QueryDeviceIdentifier();
  applicationIdentifier = QueryApplicationIdentifier();
  applicationInfoKindText = GetApplicationInfoKindText();
  applicationInfoText = GetApplicationInfoText();
  buildInfoText = QueryBuildInfoText();
  graphicsName = QueryGraphicsDeviceName();
  graphicsVendor = QueryGraphicsDeviceVendor();
  graphicsVersion = QueryGraphicsVersionWithoutDriver();
  graphicsDriver = QueryGraphicsDriverText();
  shaderLevel = static_cast<uint32_t>(QueryShaderLevel());
  rendererKind = static_cast<uint32_t>(QueryRendererKind());
  capabilityWords[0] = GetCapabilityWordA();
  capabilityWords[1] = GetCapabilityWordB();
  capabilityWords[2] = GetCapabilityWordC();
  filled = true;
}

void DeviceInfoEvent::Transfer(JsonWriter& writer) const {
  TelemetryRecord::Transfer(writer);
  if (customText.Size() != 0) {
    Text(writer, "custom_text", customText);
    Boolean(writer, "custom_flag", customFlag);
    return;
  }
  Text(writer, "os", operatingSystem);
  Text(writer, "app_version", applicationVersion);
  Text(writer, "engine_version", engineVersion);
  Boolean(writer, "app_kind3", applicationInfoKind3);
  Boolean(writer, "build_flag", buildInfoFlag);
  TextIfAny(writer, "vr_1", vrDescription1);
  TextIfAny(writer, "vr_2", vrDescription2);
  if (!vrDeviceNames.empty()) {
    writer.WriteField("vr_devices", 0, [&] {
      writer.current->SetArray();
      for (const CoreString& device : vrDeviceNames) writer.WriteString(&device, kArrayElementFieldName);
    });
  }
  Unsigned(writer, "device_hash", hash);
  Text(writer, "platform", platformName);
  Text(writer, "device_model", deviceModel);
  Text(writer, "cpu", processor);
  Unsigned(writer, "cpu_count", processorCount);
  Unsigned(writer, "cpu_mhz", processorMhz);
  Unsigned(writer, "ram_mib", memoryMib);
  Unsigned(writer, "vram_mib", graphicsMemoryMib);
  Text(writer, "screen", resolution);
  Unsigned(writer, "dpi", density);
  Unsigned(writer, "platform_code", platformCode);
  Text(writer, "language", language);
  Unsigned(writer, "input", inputFeatures);
  Unsigned(writer, "cpu_features", processorFeatures);
  Text(writer, "device_id", deviceIdentifier);
  Text(writer, "app_id", applicationIdentifier);
  Text(writer, "app_kind", applicationInfoKindText);
  Text(writer, "app_info", applicationInfoText);
  Text(writer, "build_info", buildInfoText);
  Text(writer, "gpu_name", graphicsName);
  Text(writer, "gpu_vendor", graphicsVendor);
  Text(writer, "gpu_version", graphicsVersion);
  Text(writer, "gpu_driver", graphicsDriver);
  Unsigned(writer, "gpu_shader", shaderLevel);
  Unsigned(writer, "gpu_renderer", rendererKind);
  Unsigned(writer, "gpu_caps_a", capabilityWords[0]);
  Unsigned(writer, "gpu_caps_b", capabilityWords[1]);
  Unsigned(writer, "gpu_caps_c", capabilityWords[2]);
}

uint32_t DeviceSnapshot::Update(DeviceInfoEvent& event, uint32_t storedHash) {
  bool changed = !(operatingSystem == event.operatingSystem) || !(applicationVersion == event.applicationVersion) ||
                 !(engineVersion == event.engineVersion);
  operatingSystem = event.operatingSystem;
  applicationVersion = event.applicationVersion;
  engineVersion = event.engineVersion;
  const uint8_t kind3 = event.applicationInfoKind3 ? 1 : 0;
  const uint8_t flag = event.buildInfoFlag ? 1 : 0;
  changed = changed || kind3 != applicationInfoKind3 || flag != buildInfoFlag;
  applicationInfoKind3 = kind3;
  buildInfoFlag = flag;
  if (!changed || storedHash == event.hash) return storedHash;
  event.FillDeviceInfo();
  return event.hash;
}

CoreString UsageSessionHeader::WriteJsonText() const {
  JsonWriter writer(0);
  Text(writer, "service_id", serviceIdentifier);
  Text(writer, "vr", vrDescription);
  writer.WriteUInt64(&sessionIdentifier, "session_id");
  Text(writer, "platform", platformName);
  Unsigned(writer, "platform_code", platformCode);
  Text(writer, "engine", engineVersionText);
  if (buildInfoFlag) Boolean(writer, "build_flag", true);
  static constexpr const char* kOptional[7] = {"opt1", "opt2", "opt3", "opt4", "opt5", "opt6", "opt7"};
  for (int i = 0; i < 7; ++i) TextIfAny(writer, kOptional[i], optionalTexts[i]);
  return CompactText(writer);
}
