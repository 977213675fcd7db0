#include "app/services/service_settings.h"

#include <string>

#include "app/application_settings.h"
#include "app/modules/module_registry.h"
#include "app/preferences.h"
#include "app/services/remote_settings_store.h"
#include "files/application_folders.h"
#include "foundation/files/file.h"
#include "foundation/reporting/report.h"
#include "foundation/text/guid_text.h"
#include "foundation/text/path_text.h"
#include "foundation/text/string_utilities.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_string_ref.h"
#include "platform/crypto/os_random.h"
#include "serialization/archives/archives.h"

const char* const kUnsupportedPlatformGetText = "Platform text requested for an unsupported platform";
const char* const kUnsupportedPlatformSetText = "Platform text set for an unsupported platform";

TypeInfo ServiceSettings::typeInfo;
const char* const ServiceReportSettings::kTransferTypeName = "ServiceReportSettings";
const char* const FlagSettings::kTransferTypeName = "FlagSettings";
const char* const EndpointSettings::kTransferTypeName = "EndpointSettings";
const char* const PlatformIdSettings::kTransferTypeName = "PlatformIdSettings";

void ServiceReportSettings::Reset(ServiceSettings&) { enabled = 0; }

void FlagSettings::Reset(ServiceSettings&) {
  enabled = 0;
  secondFlag = 0;
}

void EndpointSettings::Reset(ServiceSettings&) {
  enabled = 0;
  thirdFlag = 1;
  secondFlag = 0;
}

void PlatformIdSettings::Reset(ServiceSettings&) {
  enabled = 0;
  platformMask = 0xFFFFFFFFu;
  thirdFlag = 1;
  secondFlag = 0;
  firstPlatformText = CoreString();
  secondPlatformText = CoreString();
}

// The stored sequence of each block: the binary forms pad to 4 bytes where shown, the named form
// lists the members in the same order.
template <class Archive>
void ServiceReportSettings::Transfer(Archive& archive) {
  archive.Transfer(baseAddress, "baseAddress");
  archive.Align();
  archive.Transfer(enabled, kServiceEnabledMember);
  archive.Align();
}

template <class Archive>
void FlagSettings::Transfer(Archive& archive) {
  archive.Transfer(enabled, kServiceEnabledMember);
  archive.Transfer(secondFlag, kServiceCustomMember);
  archive.Align();
}

template <class Archive>
void EndpointSettings::Transfer(Archive& archive) {
  archive.Transfer(enabled, kServiceEnabledMember);
  archive.Transfer(thirdFlag, kServiceFallbackMember);
  archive.Transfer(secondFlag, kServiceCustomMember);
  archive.Align();
  archive.Transfer(eventsAddress, kServiceEventsAddressMember);
  archive.Align();
  archive.Transfer(configAddress, kServiceConfigAddressMember);
  archive.Align();
  archive.Align();
}

template <class Archive>
void PlatformIdSettings::Transfer(Archive& archive) {
  archive.Transfer(enabled, kServiceEnabledMember);
  archive.Transfer(thirdFlag, kServiceFallbackMember);
  archive.Transfer(secondFlag, kServiceCustomMember);
  archive.Align();
  archive.Transfer(platformMask, "platformMask");
  archive.Transfer(firstPlatformText, "firstPlatformId");
  archive.Align();
  archive.Transfer(secondPlatformText, "secondPlatformId");
  archive.Align();
}

void PlatformIdSettings::SetMaskBit(uint32_t bit, bool value) {
  const uint32_t mask = 1u << (bit % 32);
  platformMask = value ? (platformMask | mask) : (platformMask & ~mask);
}

CoreString PlatformIdSettings::GetPlatformText(int32_t platform) const {
  if (platform == kFirstPlatformIdValue) return firstPlatformText;
  if (platform == kSecondPlatformIdValue) return secondPlatformText;
  ENGINE_REPORT(kReportError, "%s (%d)", kUnsupportedPlatformGetText, platform);
  return CoreString();
}

void PlatformIdSettings::SetPlatformText(int32_t platform, const CoreString& text) {
  if (platform == kFirstPlatformIdValue) {
    firstPlatformText = text;
  } else if (platform == kSecondPlatformIdValue) {
    secondPlatformText = text;
  } else {
    ENGINE_REPORT(kReportError, "%s (%d)", kUnsupportedPlatformSetText, platform);
  }
}

ServiceSettings::ServiceSettings(MemoryTag memoryTag, int32_t creationMode) : GlobalManager(memoryTag, creationMode) {
  blocks.reserve(4);
  for (ServiceSettingsBlock* block : {static_cast<ServiceSettingsBlock*>(&reportSettings),
                                      static_cast<ServiceSettingsBlock*>(&flagSettings),
                                      static_cast<ServiceSettingsBlock*>(&endpointSettings),
                                      static_cast<ServiceSettingsBlock*>(&platformIdSettings)}) {
    blocks.push_back(block);
    block->Reset(*this);
  }
}

ServiceSettings::~ServiceSettings() {
  for (ServiceSettingsBlock* block : blocks) block->OnShutdown();
}

void ServiceSettings::DisableServices() {
  servicesFlag = 0;
  for (ServiceSettingsBlock* block : blocks) block->OnServicesDisabled();
}

template <class Archive>
void ServiceSettings::Transfer(Archive& archive) {
  archive.Transfer(servicesFlag, kServiceEnabledMember);
  archive.Transfer(useCustomEndpoints, kServiceCustomMember);
  archive.Align();
  archive.Transfer(eventsAddressOverride, kServiceEventsAddressMember);
  archive.Align();
  archive.Transfer(configAddressOverride, kServiceConfigAddressMember);
  archive.Align();
  archive.Align();
  archive.Transfer(reportSettings, "reportSettings");
  archive.Transfer(flagSettings, "flagSettings");
  archive.Transfer(endpointSettings, "endpointSettings");
  archive.Transfer(platformIdSettings, "platformIdSettings");
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ServiceSettings, "ServiceSettings")
ENGINE_INSTANTIATE_TRANSFERS(ServiceSettings);

CoreString ServiceSettings::GetInstallationId() {
  if (installationId.Size() != 0) return installationId;
  CoreString stored = ReadPreferenceString("", kInstallationIdPreference);
  if (stored.Size() == 0 || std::string(stored.CStr()) == kInstallationIdPlaceholder) {
    stored = LoadLegacyUserId();
    if (stored.Size() == 0) {
      // Never from the clock: an identifier others cannot guess.
      uint8_t bytes[16];
      OsFillRandom(bytes, sizeof bytes);
      stored = BytesToHexString(bytes, sizeof bytes);
    }
    WritePreferenceString(stored.CStr(), kInstallationIdPreference);
  }
  installationId = stored;
  return installationId;
}

ServiceSettings* GetServiceSettings() {
  Object* object = GetGlobalSlot(kServiceSettingsSlot);
  if (object == nullptr || ServiceSettings::typeInfo.subtreeCount == 0) return nullptr;
  return IsA(object, &ServiceSettings::typeInfo) ? static_cast<ServiceSettings*>(object) : nullptr;
}

PlatformIdSettings* GetPlatformIdSettings() {
  ServiceSettings* settings = GetServiceSettings();
  return settings != nullptr ? &settings->platformIdSettings : nullptr;
}

namespace {

bool OpenLegacyFile(File& file, const char* pattern, const CoreString& folder, const CoreString& identifier) {
  const CoreString path =
      AppendPathName(FormatString(pattern, folder.CStr(), identifier.CStr()), CoreString(kLegacyUserIdFileName));
  return file.OpenPath(path.CStr(), 0, 0);
}

}  // namespace

CoreString LoadLegacyUserId() {
  const CoreString folder = GetPersistentDataFolder();
  const ApplicationSettings* settings = GetApplicationSettings();
  const CoreString identifier = settings != nullptr ? settings->identifierText : CoreString();
  File file;
  if (!OpenLegacyFile(file, kLegacyUserIdFolderPattern1, folder, identifier) &&
      !OpenLegacyFile(file, kLegacyUserIdFolderPattern2, folder, identifier)) {
    return CoreString();
  }
  const uint64_t length = file.GetLength();
  // The file holds one short record; anything far larger is not ours.
  if (length == 0 || length > (1u << 20)) {
    file.Close();
    return CoreString();
  }
  std::string text(length, '\0');
  uint64_t count = 0;
  const bool read = file.Read(length, text.data(), &count);
  file.Close();
  if (!read) return CoreString();
  text.resize(count);
  const size_t marker = text.find(kLegacyUserIdMarker);
  if (marker == std::string::npos) return CoreString();
  const size_t start = marker + std::char_traits<char>::length(kLegacyUserIdMarker);
  const size_t end = text.find(kLegacyUserIdTerminator, start);
  if (end == std::string::npos) return CoreString();
  return CoreString(text.substr(start, end - start).c_str());
}

void RegisterServiceSettingsClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdServiceSettings) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<ServiceSettings>(kClassIdServiceSettings, "ServiceSettings",
                                                     &GlobalManager::typeInfo, &ServiceSettings::typeInfo));
}

// The bindings assume the settings are there, as managed code only runs once they are loaded;
// without them they answer defaults and store nothing rather than crash.
namespace {

ManagedObject* NewManagedString(const CoreString& text) {
  return GetScriptRuntimeInterface().NewManagedStringFromText(text.CStr());
}

CoreString FromManaged(ManagedObject* string) {
  ManagedStringRef ref{};
  ref.Set(string);
  return ref.IsNull() ? CoreString() : ref.ToStdStringValue();
}

}  // namespace

uint8_t ScriptGetServiceFlag1() {
  ServiceSettings* m = GetServiceSettings();
  return m != nullptr ? m->servicesFlag : 0;
}
void ScriptSetServiceFlag1(uint8_t value) {
  if (ServiceSettings* m = GetServiceSettings()) m->servicesFlag = value != 0 ? 1 : 0;
}
uint8_t ScriptGetServiceFlag2() {
  ServiceSettings* m = GetServiceSettings();
  return m != nullptr ? m->useCustomEndpoints : 0;
}
void ScriptSetServiceFlag2(uint8_t value) {
  if (ServiceSettings* m = GetServiceSettings()) m->useCustomEndpoints = value != 0 ? 1 : 0;
}
ManagedObject* ScriptGetServiceText1() {
  ServiceSettings* m = GetServiceSettings();
  return NewManagedString(m != nullptr ? m->eventsAddressOverride : CoreString());
}
void ScriptSetServiceText1(ManagedObject* text) {
  if (ServiceSettings* m = GetServiceSettings()) m->eventsAddressOverride = FromManaged(text);
}
ManagedObject* ScriptGetServiceText2() {
  ServiceSettings* m = GetServiceSettings();
  return NewManagedString(m != nullptr ? m->configAddressOverride : CoreString());
}
void ScriptSetServiceText2(ManagedObject* text) {
  if (ServiceSettings* m = GetServiceSettings()) m->configAddressOverride = FromManaged(text);
}
uint8_t ScriptGetGroup4Enabled() {
  PlatformIdSettings* g = GetPlatformIdSettings();
  return g != nullptr ? g->enabled : 0;
}
void ScriptSetGroup4Enabled(uint8_t value) {
  if (PlatformIdSettings* g = GetPlatformIdSettings()) g->enabled = value != 0 ? 1 : 0;
}
uint8_t ScriptGetGroup4Option(int32_t bit) {
  PlatformIdSettings* g = GetPlatformIdSettings();
  return g != nullptr && g->GetMaskBit(static_cast<uint32_t>(bit)) ? 1 : 0;
}
void ScriptSetGroup4Option(int32_t bit, uint8_t value) {
  if (PlatformIdSettings* g = GetPlatformIdSettings()) g->SetMaskBit(static_cast<uint32_t>(bit), value != 0);
}
uint8_t ScriptGetGroup4OptionByte1() {
  PlatformIdSettings* g = GetPlatformIdSettings();
  return g != nullptr ? g->thirdFlag : 0;
}
void ScriptSetGroup4OptionByte1(uint8_t value) {
  if (PlatformIdSettings* g = GetPlatformIdSettings()) g->SetThirdFlag(value != 0 ? 1 : 0);
}
uint8_t ScriptGetGroup4OptionByte2() {
  PlatformIdSettings* g = GetPlatformIdSettings();
  return g != nullptr ? g->secondFlag : 0;
}
void ScriptSetGroup4OptionByte2(uint8_t value) {
  if (PlatformIdSettings* g = GetPlatformIdSettings()) g->SetSecondFlag(value != 0 ? 1 : 0);
}
ManagedObject* ScriptGetGroup4PlatformText(int32_t platformCode) {
  PlatformIdSettings* g = GetPlatformIdSettings();
  return NewManagedString(g != nullptr ? g->GetPlatformText(platformCode) : CoreString());
}
void ScriptSetGroup4PlatformText(int32_t platformCode, ManagedObject* text) {
  if (PlatformIdSettings* g = GetPlatformIdSettings()) g->SetPlatformText(platformCode, FromManaged(text));
}

