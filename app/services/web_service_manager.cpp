/*
 * Finds the web-service manager in its global slot, gives managed code access to its settings, and
 * settles the user identifier. Bindings fetch the manager, or its fourth settings group, anew on
 * each call instead of holding a pointer, so they follow whatever the slot holds at that moment.
 * GetUserId works down a chain of sources and stores what it had to import or make, so
 * LoadLegacyUserId matters only until the preference is filled. The class has to be registered
 * before the type registry is finalized.
 */
#include "app/services/web_service_manager.h"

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

const char* const kUnsupportedPlatformGetText = "Platform text requested for an unsupported platform";
const char* const kUnsupportedPlatformSetText = "Platform text set for an unsupported platform";

TypeInfo WebServiceManager::typeInfo;

// The result differs by group (true for groups 1 and 4, false for 2 and 3) although each Reset
// does its whole work, so it is no sign of success. The base's word keeps its value.
bool ServiceSettingsGroup1::Reset() {
  enabled = 0;
  return true;
}

bool ServiceSettingsGroup2::Reset() {
  enabled = 0;
  flag = 0;
  return false;
}

bool ServiceSettingsGroup3::Reset() {
  enabled = 0;
  value = 1;
  return false;
}

// Also run by the constructor, where the virtual call resolves to this very version. A mask of all
// ones means that each option starts switched on.
bool ServiceSettingsGroup4::Reset() {
  enabled = 0;
  optionMask = 0xFFFFFFFFu;
  optionByte1 = 1;
  optionByte2 = 0;
  platformText8 = CoreString();
  platformText11 = CoreString();
  return true;
}

void ServiceSettingsGroup4::SetOption(uint32_t bit, bool value) {
  // Shifting a 32-bit value by 32 or more is undefined, hence the modulo: bit 33 becomes bit 1,
  // mask 2, the same option as bit 1. GetOption reduces the index the same way, so both agree.
  const uint32_t mask = 1u << (bit % 32);
  optionMask = value ? (optionMask | mask) : (optionMask & ~mask);
}

// Returns a copy, so changing the result does not change the group.
CoreString ServiceSettingsGroup4::GetPlatformText(int32_t platformCode) const {
  if (platformCode == kGroup4PlatformCodeA) return platformText8;
  if (platformCode == kGroup4PlatformCodeB) return platformText11;
  ENGINE_REPORT(kReportError, "%s (%d)", kUnsupportedPlatformGetText, platformCode);
  return CoreString();
}

void ServiceSettingsGroup4::SetPlatformText(int32_t platformCode, const CoreString& text) {
  if (platformCode == kGroup4PlatformCodeA) {
    platformText8 = text;
  } else if (platformCode == kGroup4PlatformCodeB) {
    platformText11 = text;
  } else {
    ENGINE_REPORT(kReportError, "%s (%d)", kUnsupportedPlatformSetText, platformCode);
  }
}

// The cached value wins for the life of the manager; a preference changed later by other code is
// not noticed once userId is filled.
CoreString WebServiceManager::GetUserId() {
  if (userId.Size() != 0) return userId;
  CoreString stored = ReadPreferenceString("", kServiceUserIdPreference);
  // The placeholder counts as unset, just like an empty text, so it is replaced and not handed out
  // as an identifier.
  if (stored.Size() == 0 || std::string(stored.CStr()) == kServiceUserIdPlaceholder) {
    // The old file is tried before a new identifier is made, so a user who already had one keeps
    // it.
    stored = LoadLegacyUserId();
    if (stored.Size() == 0) {
      // Never from the clock: an identifier others cannot guess.
      uint8_t bytes[16];
      OsFillRandom(bytes, sizeof bytes);
      stored = BytesToHexString(bytes, sizeof bytes);
    }
    // Reached for both an imported and a new identifier. Without this write, a made identifier
    // would be different on the next run.
    WritePreferenceString(stored.CStr(), kServiceUserIdPreference);
  }
  userId = stored;
  return userId;
}

WebServiceManager* GetWebServiceManager() {
  Object* object = GetGlobalSlot(kWebServiceManagerSlot);
  // A class whose subtreeCount is 0 is turned down before IsA is asked about it. The cast below
  // relies on IsA having confirmed the class.
  if (object == nullptr || WebServiceManager::typeInfo.subtreeCount == 0) return nullptr;
  return IsA(object, &WebServiceManager::typeInfo) ? static_cast<WebServiceManager*>(object) : nullptr;
}

// The pointer leads into the manager itself: it is not owned by the caller and ends with the
// manager.
ServiceSettingsGroup1* GetServiceSettingsGroup1() {
  WebServiceManager* manager = GetWebServiceManager();
  return manager != nullptr ? &manager->group1 : nullptr;
}

ServiceSettingsGroup4* GetServiceSettingsGroup4() {
  WebServiceManager* manager = GetWebServiceManager();
  return manager != nullptr ? &manager->group4 : nullptr;
}

namespace {

// The pattern must take exactly two texts, folder then identifier. With "/data" and "app" the
// second pattern gives "/data/app/services", to which the file name is appended.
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
  // The second folder is tried only when the first file cannot be opened. A first file that opens
  // but holds no identifier ends the search.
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
  // A read may deliver fewer bytes than asked for; cutting to count keeps the zero filler out of
  // the search.
  text.resize(count);
  // This is a plain text search, not JSON parsing: a space after the colon would prevent a match,
  // and escapes are not decoded. In {"userid":"ab12"} the 10-character marker is at 1, so start is
  // 11, the closing quote is at 15, and the 4 characters between are returned.
  const size_t marker = text.find(kLegacyUserIdMarker);
  if (marker == std::string::npos) return CoreString();
  const size_t start = marker + std::char_traits<char>::length(kLegacyUserIdMarker);
  const size_t end = text.find(kLegacyUserIdTerminator, start);
  // A record cut off before its closing quote is rejected, so a partial identifier is not taken
  // over.
  if (end == std::string::npos) return CoreString();
  return CoreString(text.substr(start, end - start).c_str());
}

void RegisterWebServiceManagerClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // Repeated calls do nothing, because the class is then found by its id; a finalized registry is
  // left alone as well.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdWebServiceManager) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<WebServiceManager>(kClassIdWebServiceManager, "WebServiceManager",
                                                       &GlobalManager::typeInfo, &WebServiceManager::typeInfo));
}

// The bindings assume the manager is there, as managed code only runs once it is loaded; without
// it they answer defaults and store nothing rather than crash.
namespace {

// The text passes as a C string, so it ends at its first zero character.
ManagedObject* NewManagedString(const CoreString& text) {
  return GetScriptRuntimeInterface().NewManagedStringFromText(text.CStr());
}

// A null managed string becomes an empty text, so assigning null from managed code clears the
// stored one.
CoreString FromManaged(ManagedObject* string) {
  ManagedStringRef ref{};
  ref.Set(string);
  return ref.IsNull() ? CoreString() : ref.ToStdStringValue();
}

}  // namespace

uint8_t ScriptGetServiceFlag1() {
  WebServiceManager* m = GetWebServiceManager();
  return m != nullptr ? m->flag1 : 0;
}
// Any non-zero byte is stored as 1, so 5 reads back as 1.
void ScriptSetServiceFlag1(uint8_t value) {
  if (WebServiceManager* m = GetWebServiceManager()) m->flag1 = value != 0 ? 1 : 0;
}
uint8_t ScriptGetServiceFlag2() {
  WebServiceManager* m = GetWebServiceManager();
  return m != nullptr ? m->flag2 : 0;
}
void ScriptSetServiceFlag2(uint8_t value) {
  if (WebServiceManager* m = GetWebServiceManager()) m->flag2 = value != 0 ? 1 : 0;
}
// Without a manager the answer is made from an empty text, not returned as a null reference.
ManagedObject* ScriptGetServiceText1() {
  WebServiceManager* m = GetWebServiceManager();
  return NewManagedString(m != nullptr ? m->text1 : CoreString());
}
void ScriptSetServiceText1(ManagedObject* text) {
  if (WebServiceManager* m = GetWebServiceManager()) m->text1 = FromManaged(text);
}
ManagedObject* ScriptGetServiceText2() {
  WebServiceManager* m = GetWebServiceManager();
  return NewManagedString(m != nullptr ? m->text2 : CoreString());
}
void ScriptSetServiceText2(ManagedObject* text) {
  if (WebServiceManager* m = GetWebServiceManager()) m->text2 = FromManaged(text);
}
uint8_t ScriptGetGroup4Enabled() {
  ServiceSettingsGroup4* g = GetServiceSettingsGroup4();
  return g != nullptr ? g->enabled : 0;
}
void ScriptSetGroup4Enabled(uint8_t value) {
  if (ServiceSettingsGroup4* g = GetServiceSettingsGroup4()) g->enabled = value != 0 ? 1 : 0;
}
// With no manager each option reads as 0, whereas a freshly reset group answers 1 for all of them.
// A negative index wraps before the modulo: -1 becomes 4294967295 and selects bit 31.
uint8_t ScriptGetGroup4Option(int32_t bit) {
  ServiceSettingsGroup4* g = GetServiceSettingsGroup4();
  return g != nullptr && g->GetOption(static_cast<uint32_t>(bit)) ? 1 : 0;
}
void ScriptSetGroup4Option(int32_t bit, uint8_t value) {
  if (ServiceSettingsGroup4* g = GetServiceSettingsGroup4()) g->SetOption(static_cast<uint32_t>(bit), value != 0);
}
uint8_t ScriptGetGroup4OptionByte1() {
  ServiceSettingsGroup4* g = GetServiceSettingsGroup4();
  return g != nullptr ? g->optionByte1 : 0;
}
// The byte is reduced to 0 or 1 here because SetOptionByte1 stores what it is given.
void ScriptSetGroup4OptionByte1(uint8_t value) {
  if (ServiceSettingsGroup4* g = GetServiceSettingsGroup4()) g->SetOptionByte1(value != 0 ? 1 : 0);
}
uint8_t ScriptGetGroup4OptionByte2() {
  ServiceSettingsGroup4* g = GetServiceSettingsGroup4();
  return g != nullptr ? g->optionByte2 : 0;
}
void ScriptSetGroup4OptionByte2(uint8_t value) {
  if (ServiceSettingsGroup4* g = GetServiceSettingsGroup4()) g->SetOptionByte2(value != 0 ? 1 : 0);
}
// An unsupported platform code is reported only when the group exists; without a manager the
// answer is empty and nothing is reported.
ManagedObject* ScriptGetGroup4PlatformText(int32_t platformCode) {
  ServiceSettingsGroup4* g = GetServiceSettingsGroup4();
  return NewManagedString(g != nullptr ? g->GetPlatformText(platformCode) : CoreString());
}
// The managed string is converted only once the group is found; the group then drops it, with a
// report, if the code is unsupported.
void ScriptSetGroup4PlatformText(int32_t platformCode, ManagedObject* text) {
  if (ServiceSettingsGroup4* g = GetServiceSettingsGroup4()) g->SetPlatformText(platformCode, FromManaged(text));
}
