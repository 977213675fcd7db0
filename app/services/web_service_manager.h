// The web-service manager: the project-wide manager of global slot 22 (class 310). It holds the four
// service-settings groups that managed code reads and writes, two texts and two flags, and the
// per-user user identifier that the system-information report and the usage service send. The
// identifier is cached, else read from its preference, else taken from a file an earlier version
// left, else made from 16 random bytes of the operating system. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/core/manager_object.h"
#include "objects/interfaces/script_runtime_interface.h"

constexpr ClassId kClassIdWebServiceManager = 310;
constexpr int32_t kWebServiceManagerSlot = 22;

// The preference that holds the user identifier, and the text that marks it as not set.
constexpr const char* kServiceUserIdPreference = "service.userId";
constexpr const char* kServiceUserIdPlaceholder = "none";
// The legacy file: its 6-character name, the two folder patterns (persistent data folder, then
// identifierText), and the marker and terminator around the identifier.
constexpr const char* kLegacyUserIdFileName = "values";
constexpr const char* kLegacyUserIdFolderPattern1 = "%s/%s";
constexpr const char* kLegacyUserIdFolderPattern2 = "%s/%s/services";
constexpr const char* kLegacyUserIdMarker = "\"userid\":\"";
constexpr char kLegacyUserIdTerminator = '"';
// The platform codes group 4 keeps a text for.
constexpr int32_t kGroup4PlatformCodeA = 8;
constexpr int32_t kGroup4PlatformCodeB = 11;
extern const char* const kUnsupportedPlatformGetText;
extern const char* const kUnsupportedPlatformSetText;

class ServiceSettingsGroup {
 public:
  virtual ~ServiceSettingsGroup() = default;
  virtual bool Reset() = 0;
  void SetWord(uint32_t value) { word = value; }
  uint32_t word = 0;
};

class ServiceSettingsGroup1 : public ServiceSettingsGroup {
 public:
  bool Reset() override;  // enabled := 0; the text is kept
  int32_t enabled = 0;
  CoreString text;
};

class ServiceSettingsGroup2 : public ServiceSettingsGroup {
 public:
  bool Reset() override;  // enabled and flag := 0; false
  int32_t enabled = 0;
  uint8_t flag = 0;
};

class ServiceSettingsGroup3 : public ServiceSettingsGroup {
 public:
  bool Reset() override;  // enabled := 0, value := 1; the texts are kept; false
  int32_t enabled = 0;
  uint16_t value = 1;
  CoreString text1;
  CoreString text2;
};

class ServiceSettingsGroup4 : public ServiceSettingsGroup {
 public:
  ServiceSettingsGroup4() { Reset(); }
  bool Reset() override;  // everything back to its default, the texts emptied
  // The bit index is taken modulo 32.
  void SetOption(uint32_t bit, bool value);
  bool GetOption(uint32_t bit) const { return (optionMask >> (bit % 32)) & 1u; }
  void SetOptionByte1(uint8_t value) { optionByte1 = value; }
  void SetOptionByte2(uint8_t value) { optionByte2 = value; }
  // Codes 8 and 11 only; any other code is reported (the getter then answers empty, the setter
  // stores nothing).
  CoreString GetPlatformText(int32_t platformCode) const;
  void SetPlatformText(int32_t platformCode, const CoreString& text);

  uint8_t enabled = 0;
  uint32_t optionMask = 0xFFFFFFFFu;
  uint8_t optionByte1 = 1;
  uint8_t optionByte2 = 0;
  CoreString platformText8;
  CoreString platformText11;
};

class WebServiceManager : public GlobalManager {
 public:
  WebServiceManager(MemoryTag memoryTag, int32_t creationMode) : GlobalManager(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;

  // Cached, else the preference, else the legacy file (then stored), else 32 hexadecimal digits of
  // 16 random bytes (stored).
  CoreString GetUserId();

  ServiceSettingsGroup1 group1;
  ServiceSettingsGroup2 group2;
  ServiceSettingsGroup3 group3;
  ServiceSettingsGroup4 group4;
  CoreString userId;
  uint8_t flag1 = 0;
  uint8_t flag2 = 0;
  CoreString text1;
  CoreString text2;
};

// The manager of global slot 22; null when the slot is empty or holds another class.
WebServiceManager* GetWebServiceManager();
ServiceSettingsGroup1* GetServiceSettingsGroup1();
ServiceSettingsGroup4* GetServiceSettingsGroup4();

// The identifier an earlier version kept in its file; empty when there is no such file or it holds
// no complete identifier.
CoreString LoadLegacyUserId();

// Registers class 310 with the type registry while classes are being registered (once).
void RegisterWebServiceManagerClass();

// The managed bindings over the manager (booleans cross as bytes, strings as managed strings).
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
