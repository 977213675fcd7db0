#include "app/services/system_values.h"

#include <sys/time.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "app/application_settings.h"
#include "app/diagnostics/system_information.h"
#include "app/input/raw_input_manager.h"
#include "app/queries/application_queries.h"
#include "app/preferences.h"
#include "app/services/service_settings.h"
#include "app/services/shell_graphics_device.h"
#include "app/window/display_manager.h"
#include "files/archives/pack_format.h"
#include "foundation/system/application_info.h"
#include "foundation/system/cpu_features.h"
#include "foundation/system/platform_services.h"
#include "foundation/system/time_ticks.h"
#include "foundation/text/guid_text.h"
#include "foundation/text/string_utilities.h"
#include "objects/interfaces/global_slots.h"
#include "objects/manifest/content_manifest.h"

namespace {

constexpr const char* kLanguageTexts[40] = {
    "Afrikaans", "Arabic",     "Basque",    "Belarusian", "Bulgarian", "Catalan",       "Chinese",
    "Czech",     "Danish",     "Dutch",     "English",    "Estonian",  "Faroese",       "Finnish",
    "French",    "German",     "Greek",     "Hebrew",     "Hungarian", "Icelandic",     "Indonesian",
    "Italian",   "Japanese",   "Korean",    "Latvian",    "Lithuanian", "Norwegian",    "Polish",
    "Portuguese", "Romanian",  "Russian",   "SerboCroatian", "Slovak", "Slovenian",     "Spanish",
    "Swedish",   "Thai",       "Turkish",   "Ukrainian",  "Vietnamese"};

constexpr const char* kApplicationInfoKindTexts[5] = {"kind1", "kind2", "kind3", "kind4", "kind5"};

// The device's capabilities; false (and out empty) when none are known.
bool Capabilities(ShellDeviceCapabilities* out) { return GetShellGraphicsDevice().GetCapabilities(out); }

uint32_t Bit(bool condition, int bit) { return condition ? (1u << bit) : 0u; }

}  // namespace

uint64_t GetUnixTimeMilliseconds() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_usec) / 1000u;
}

int32_t GetLocalTimeZoneOffset() {
  const time_t now = time(nullptr);
  tm local{};
  tm utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  // Both go back through the local conversion; the UTC breakdown lets it decide on daylight saving,
  // so a summer offset comes out whole.
  utc.tm_isdst = -1;
  const double seconds = difftime(mktime(&local), mktime(&utc));
  return static_cast<int32_t>(seconds * kTimeZoneOffsetFactor);
}

bool IsPlatformCodeEleven() { return kServicePlatformCode == 11; }

uint64_t GenerateRandomIdentifier() {
  const uint32_t x = static_cast<uint32_t>(TicksToNanoseconds(GetTimeTicks()));
  const uint32_t y = 1812433253u * x + 1u;
  const uint32_t z = 1812433253u * y + 1u;
  const uint32_t w = 1812433253u * z + 1u;
  (void)y;
  (void)z;
  const uint32_t t = x ^ (x << 11);
  const uint32_t v = w ^ (w >> 19) ^ t ^ (t >> 8);
  return (static_cast<uint64_t>(v & 0x7FFFFFFFu) << 32) | v;
}

const char* GetEngineVersionText() { return kEngineVersionText; }
CoreString QueryDeviceIdentifier() { return CoreString(GetDeviceUniqueIdentifier()); }
int32_t QueryProcessorCount() { return GetProcessorCount(); }

int32_t QueryGraphicsMemoryMiB() {
  ShellDeviceCapabilities caps;
  return Capabilities(&caps) ? caps.videoMemoryMegabytes : 0;
}

int32_t QueryShaderLevel() {
  ShellDeviceCapabilities caps;
  return Capabilities(&caps) ? caps.shaderLevel : 0;
}

int32_t QueryScreenDensity() {
  const DisplayManager* manager = GetDisplayManager();
  return manager != nullptr ? static_cast<int32_t>(manager->GetDpi()) : 0;
}

bool IsApplicationInfoKind3() { return GetApplicationInfoProvider().GetKind() == 3; }

int32_t QueryRendererKind() {
  ShellGraphicsDevice& graphics = GetShellGraphicsDevice();
  return graphics.HasAnyDevice() ? graphics.CurrentRendererKind() : 0;
}

uint32_t GetCapabilityWordA() {
  ShellDeviceCapabilities c;
  return 1u | (Capabilities(&c) ? c.featureWordA : 0u);
}

uint32_t GetCapabilityWordB() {
  ShellDeviceCapabilities c;
  return 1u | (Capabilities(&c) ? c.featureWordB : 0u);
}

uint32_t GetCapabilityWordC() {
  uint32_t word = 1u | (1u << 14);
  ShellDeviceCapabilities c;
  if (Capabilities(&c)) word |= c.featureWordC;
  word |= Bit(GetShellGraphicsDevice().IsThreaded(), 15);
  return word;
}

uint32_t GetInputFeatureWord() {
  // Bits 0-3, 5 and 6 are device probes that this platform never has.
  RawInputManager* manager = GetRawInputManager();
  const TouchTracker* touches = manager != nullptr ? manager->GetTouchTracker() : nullptr;
  return Bit(touches != nullptr && touches->IsMultiTouchEnabled(), 4);
}

uint32_t GetProcessorFeatureWord() {
  const CpuFeatureFlags& f = GetCpuFeatureFlags();
  uint32_t word = 1u << 6;
  word |= Bit(f.sse2 != 0, 7) | Bit(f.sse41 != 0, 8) | Bit(f.sse42 != 0, 9) | Bit(f.avx != 0, 10);
  word |= Bit(f.sse3 != 0, 12) | Bit(f.ssse3 != 0, 13) | Bit(f.avx2 != 0, 14) | Bit(f.avx512f != 0, 15);
  word |= Bit(f.f16c != 0, 16) | Bit(f.fma != 0, 17);
  ShellDeviceCapabilities c;
  if (Capabilities(&c)) {
    word |= Bit(c.vertexTextureFetch, 24);
    word |= Bit(c.timerQueries, 25);
  }
  return word;
}

CoreString GetApplicationInfoText() { return CoreString(); }

CoreString GetApplicationInfoKindText() {
  const int32_t kind = GetApplicationInfoProvider().GetKind();
  return kind >= 1 && kind <= 5 ? CoreString(kApplicationInfoKindTexts[kind - 1]) : CoreString();
}

CoreString QueryVersionText() { return GetSettingsSecondText(); }
CoreString QueryApplicationIdentifier() { return GetSettingsFirstText(); }

CoreString QueryServiceUserId() {
  ServiceSettings* manager = GetServiceSettings();
  return manager != nullptr ? manager->GetInstallationId() : CoreString();
}

CoreString GetOrganizationProductText() {
  const ApplicationSettings* settings = GetApplicationSettings();
  if (settings == nullptr) return FormatString("%s %s", "", "");
  return FormatString("%s %s", settings->organizationName.CStr(), settings->productName.CStr());
}

CoreString GetVrDescriptionText1() { return CoreString(); }
CoreString GetVrDescriptionText2() { return CoreString(); }
std::vector<CoreString> GetVrDeviceNameList() { return {}; }

CoreString QueryIdentifierText() {
  const ApplicationSettings* settings = GetApplicationSettings();
  return settings != nullptr ? settings->identifierText : CoreString();
}

CoreString QueryProjectIdText() {
  const ApplicationSettings* settings = GetApplicationSettings();
  const uint32_t zero[4] = {0, 0, 0, 0};
  return Uint128ToHexString(settings != nullptr ? settings->projectId.words : zero);
}

CoreString QueryOperatingSystemText() { return GetOperatingSystemText(); }
CoreString QueryProcessorText() { return GetProcessorText(); }

CoreString GetCurrentResolutionText() {
  int32_t width = 0, height = 0;
  if (DisplayManager* manager = GetDisplayManager()) {
    const ResolutionRecord current = manager->GetCurrentResolution();
    width = current.width;
    height = current.height;
  }
  return FormatString("%d x %d", width, height);
}

CoreString QueryPlatformText() { return CoreString(kServicePlatformName); }
CoreString QueryDeviceModelText() { return CoreString(GetDeviceModelText()); }

CoreString QueryGraphicsDeviceName() {
  ShellDeviceCapabilities c;
  return Capabilities(&c) ? c.rendererName : CoreString();
}
CoreString QueryGraphicsDeviceVendor() {
  ShellDeviceCapabilities c;
  return Capabilities(&c) ? c.vendorName : CoreString();
}
CoreString QueryGraphicsDeviceVersion() {
  ShellDeviceCapabilities c;
  return Capabilities(&c) ? c.versionText : CoreString();
}
CoreString QueryGraphicsDriverText() {
  ShellDeviceCapabilities c;
  return Capabilities(&c) ? c.driverText : CoreString();
}

CoreString RemoveDriverFromVersionText(const CoreString& version, const CoreString& driver) {
  const std::string text(version.CStr(), version.Size());
  if (driver.Size() == 0) return version;
  const size_t at = text.find(driver.CStr());
  if (at == std::string::npos || at <= 1) return version;
  std::string trimmed = text;
  trimmed.erase(at - 1, driver.Size() + 1);
  return CoreString(trimmed.c_str());
}

CoreString QueryGraphicsVersionWithoutDriver() {
  return RemoveDriverFromVersionText(QueryGraphicsDeviceVersion(), QueryGraphicsDriverText());
}

CoreString QueryBuildInfoText() {
  auto* manifest = static_cast<ContentManifest*>(GetGlobalSlot(kSlotBuildSettings));
  return manifest != nullptr ? manifest->Text() : CoreString();
}

namespace {
std::atomic<uint8_t> gBuildInfoFlag{0};
}  // namespace

uint8_t GetBuildInfoFlag() { return gBuildInfoFlag.load(); }
void SetBuildInfoFlag(uint8_t flag) { gBuildInfoFlag.store(flag); }

const char* GetLanguageText(int32_t language) {
  return language >= 0 && language < 40 ? kLanguageTexts[language] : "";
}
CoreString QueryLanguageText() { return CoreString(GetLanguageText(GetSystemLanguage())); }

void WriteServicePreferenceText(const char* key, const char* text) { WritePreferenceString(text, key); }
CoreString ReadServicePreferenceText(const char* key, const char* defaultText) {
  return ReadPreferenceString(defaultText, key);
}
// Stored as the decimal text of the whole value, so that a read gives back what was written.
void WriteServicePreferenceInt64(const char* key, int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  WritePreferenceString(text, key);
}
int64_t ReadServicePreferenceInt64(const char* key, int64_t defaultValue) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, defaultValue);
  return ParseInt64(ReadPreferenceString(text, key).CStr());
}
