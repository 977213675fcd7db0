// The web-service settings: the project-wide manager of global slot 22 (class 310). It holds the
// global switches, the two address overrides of the telemetry core and four per-service setting
// blocks, all stored with the project's data, and the per-user installation identifier that the
// system-information report and the telemetry send. The identifier is cached, else read from its
// preference, else taken from a file an earlier version left, else made from 16 random bytes of
// the operating system. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/core_string.h"
#include "objects/core/archive_types.h"
#include "objects/core/manager_object.h"
#include "objects/interfaces/script_runtime_interface.h"

constexpr ClassId kClassIdServiceSettings = 310;
constexpr int32_t kServiceSettingsSlot = 22;

// The preference that holds the installation identifier, and the text that marks it as not set.
constexpr const char* kInstallationIdPreference = "service.userId";
constexpr const char* kInstallationIdPlaceholder = "none";
// The legacy file: its 6-character name, the two folder patterns (persistent data folder, then
// identifierText), and the marker and terminator around the identifier.
constexpr const char* kLegacyUserIdFileName = "values";
constexpr const char* kLegacyUserIdFolderPattern1 = "%s/%s";
constexpr const char* kLegacyUserIdFolderPattern2 = "%s/%s/services";
constexpr const char* kLegacyUserIdMarker = "\"userid\":\"";
constexpr char kLegacyUserIdTerminator = '"';
// The platform values the platform-identifier block keeps a text for.
constexpr int32_t kFirstPlatformIdValue = 8;
constexpr int32_t kSecondPlatformIdValue = 11;
extern const char* const kUnsupportedPlatformGetText;
extern const char* const kUnsupportedPlatformSetText;

// The member names of the stored form, shared between the blocks: the first flag of every block
// and servicesFlag; useCustomEndpoints and every secondFlag; every thirdFlag; the two addresses.
constexpr const char* kServiceEnabledMember = "enabled";
constexpr const char* kServiceCustomMember = "custom";
constexpr const char* kServiceFallbackMember = "fallback";
constexpr const char* kServiceEventsAddressMember = "eventsAddress";
constexpr const char* kServiceConfigAddressMember = "configAddress";

class ServiceSettings;

class ServiceSettingsBlock {
 public:
  virtual ~ServiceSettingsBlock() = default;
  // The block's defaults; addresses and texts a project set are kept where the block says so.
  virtual void Reset(ServiceSettings& settings) = 0;
  // Nothing to undo in any block today; the hooks are where a service would stop itself.
  virtual void OnServicesDisabled() {}
  virtual void OnShutdown() {}
};

class ServiceReportSettings : public ServiceSettingsBlock {
 public:
  static const char* const kTransferTypeName;
  void Reset(ServiceSettings& settings) override;  // enabled := 0; the address is kept
  template <class Archive>
  void Transfer(Archive& archive);
  uint8_t enabled = 0;
  CoreString baseAddress;
};

class FlagSettings : public ServiceSettingsBlock {
 public:
  static const char* const kTransferTypeName;
  void Reset(ServiceSettings& settings) override;  // both flags := 0
  template <class Archive>
  void Transfer(Archive& archive);
  uint8_t enabled = 0;
  uint8_t secondFlag = 0;
};

class EndpointSettings : public ServiceSettingsBlock {
 public:
  static const char* const kTransferTypeName;
  void Reset(ServiceSettings& settings) override;  // enabled := 0, thirdFlag := 1, secondFlag := 0
  template <class Archive>
  void Transfer(Archive& archive);
  uint8_t enabled = 0;
  uint8_t thirdFlag = 1;
  uint8_t secondFlag = 0;
  CoreString eventsAddress;
  CoreString configAddress;
};

class PlatformIdSettings : public ServiceSettingsBlock {
 public:
  static const char* const kTransferTypeName;
  void Reset(ServiceSettings& settings) override;  // everything back to its default, the texts emptied
  template <class Archive>
  void Transfer(Archive& archive);
  // The bit index is taken modulo 32.
  void SetMaskBit(uint32_t bit, bool value);
  bool GetMaskBit(uint32_t bit) const { return (platformMask >> (bit % 32)) & 1u; }
  void SetThirdFlag(uint8_t value) { thirdFlag = value; }
  void SetSecondFlag(uint8_t value) { secondFlag = value; }
  // Platform values 8 and 11 only; any other is reported (the getter then answers empty, the
  // setter stores nothing).
  CoreString GetPlatformText(int32_t platform) const;
  void SetPlatformText(int32_t platform, const CoreString& text);

  uint8_t enabled = 0;
  uint32_t platformMask = 0xFFFFFFFFu;
  uint8_t thirdFlag = 1;
  uint8_t secondFlag = 0;
  CoreString firstPlatformText;
  CoreString secondPlatformText;
};

class ServiceSettings : public GlobalManager {
 public:
  ServiceSettings(MemoryTag memoryTag, int32_t creationMode);
  ~ServiceSettings() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  void SetServicesFlag(bool value) { servicesFlag = value ? 1 : 0; }
  void SetUseCustomEndpoints(bool value) { useCustomEndpoints = value ? 1 : 0; }
  void SetEventsAddressOverride(const CoreString& text) { eventsAddressOverride = text; }
  void SetConfigAddressOverride(const CoreString& text) { configAddressOverride = text; }
  // servicesFlag := 0, then every block is told, in order.
  // Entry point for callers outside the engine: nothing in game turns the web services off.
  void DisableServices();

  // Cached, else the preference, else the legacy file (then stored), else 32 hexadecimal digits of
  // 16 random bytes (stored).
  CoreString GetInstallationId();

  ServiceReportSettings reportSettings;
  FlagSettings flagSettings;
  EndpointSettings endpointSettings;
  PlatformIdSettings platformIdSettings;
  std::vector<ServiceSettingsBlock*> blocks;  // the four above, in order
  CoreString installationId;                  // not stored
  uint8_t servicesFlag = 0;
  uint8_t useCustomEndpoints = 0;
  CoreString eventsAddressOverride;
  CoreString configAddressOverride;
};

// The settings of global slot 22; null when the slot is empty or holds another class.
ServiceSettings* GetServiceSettings();
PlatformIdSettings* GetPlatformIdSettings();

// The identifier an earlier version kept in its file; empty when there is no such file or it holds
// no complete identifier.
CoreString LoadLegacyUserId();

// Registers class 310 with the type registry while classes are being registered (once).
void RegisterServiceSettingsClass();

// The managed bindings over the settings (booleans cross as bytes, strings as managed strings).
uint8_t ScriptGetServiceFlag1();
void ScriptSetServiceFlag1(uint8_t value);
uint8_t ScriptGetServiceFlag2();
void ScriptSetServiceFlag2(uint8_t value);
ManagedObject* ScriptGetServiceText1();
void ScriptSetServiceText1(ManagedObject* text);
ManagedObject* ScriptGetServiceText2();
void ScriptSetServiceText2(ManagedObject* text);
uint8_t ScriptGetGroup4Enabled();
void ScriptSetGroup4Enabled(uint8_t value);
uint8_t ScriptGetGroup4Option(int32_t bit);
void ScriptSetGroup4Option(int32_t bit, uint8_t value);
uint8_t ScriptGetGroup4OptionByte1();
void ScriptSetGroup4OptionByte1(uint8_t value);
uint8_t ScriptGetGroup4OptionByte2();
void ScriptSetGroup4OptionByte2(uint8_t value);
ManagedObject* ScriptGetGroup4PlatformText(int32_t platformCode);
void ScriptSetGroup4PlatformText(int32_t platformCode, ManagedObject* text);

