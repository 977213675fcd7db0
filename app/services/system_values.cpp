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
#include "app/window/display_manager.h"
#include "files/archives/pack_format.h"
#include "foundation/system/application_info.h"
#include "foundation/system/cpu_features.h"
#include "foundation/system/platform_services.h"
#include "foundation/system/time_ticks.h"
#include "foundation/text/guid_text.h"
#include "foundation/text/string_utilities.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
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

const GraphicsCapabilities* Capabilities() { return GetGraphicsCapabilities(); }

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
  const GraphicsCapabilities* caps = Capabilities();
  return caps != nullptr ? static_cast<int32_t>(caps->videoMemoryMegabytes) : 0;
}

int32_t QueryShaderLevel() {
  const GraphicsCapabilities* caps = Capabilities();
  return caps != nullptr ? caps->shaderLevel : 0;
}

int32_t QueryScreenDensity() {
  const DisplayManager* manager = GetDisplayManager();
  return manager != nullptr ? static_cast<int32_t>(manager->GetDpi()) : 0;
}

bool IsApplicationInfoKind3() { return GetApplicationInfoProvider().GetKind() == 3; }

int32_t QueryRendererKind() {
  if (!HasRenderDevice()) return 0;
  const RenderDevice* device = GetCurrentOrMainRenderDevice();
  return device != nullptr ? device->GetRendererKind() : 0;
}

uint32_t GetCapabilityWordA() {
  uint32_t word = 1;
  const GraphicsCapabilities* c = Capabilities();
  if (c == nullptr) return word;
  const bool flags[9] = {c->supports3DTextures != 0,      c->supportsTextureArrays != 0,
                         c->supportsCubeMapArrays != 0,   c->supportsCompute != 0,
                         c->supportsInstancing != 0,      c->supportsIndirectArguments != 0,
                         c->supportsLinearRendering != 0, c->perTargetBlending != 0,
                         c->advancedBlendOperations != 0};
  for (int i = 0; i < 9; ++i) word |= Bit(flags[i], i + 1);
  return word;
}

uint32_t GetCapabilityWordB() {
  uint32_t word = 1;
  const GraphicsCapabilities* c = Capabilities();
  if (c == nullptr) return word;
  const auto& t = c->renderTargets;
  const bool flags[7] = {t.npotRenderTargets != 0, t.cubeRenderTargets != 0, t.volumeRenderTargets != 0,
                         t.depthRenderTargetFormat != 0, t.shadowMapFormat != 0,
                         t.multisampledRenderTargets != 0, t.mipmappedRenderTargets != 0};
  for (int i = 0; i < 7; ++i) word |= Bit(flags[i], i + 1);
  return word;
}

uint32_t GetCapabilityWordC() {
  uint32_t word = 1u | (1u << 14);
  const GraphicsCapabilities* c = Capabilities();
  if (c != nullptr) {
    word |= Bit(c->nonPowerOfTwoSupport == 2, 1);
    const bool low[5] = {c->halfFloatTexturesFilterable != 0, c->floatTexturesFilterable != 0,
                         c->depthFormatFilterable != 0, c->supportsHalfFloatVertices != 0,
                         c->maxRandomWriteTargets != 0};
    for (int i = 0; i < 5; ++i) word |= Bit(low[i], i + 2);
    word |= Bit(c->supportsSignedByteVertices != 0, 7);
    word |= Bit(c->drawsQuads != 0, 8);
    const int features[5] = {kFeatureAnisotropicFiltering, kFeatureMipLodBias, kFeatureSeparateAlphaBlend,
                             kFeatureBlendSubtract, kFeatureBlendMinMax};
    for (int i = 0; i < 5; ++i) word |= Bit(c->featureFlags[features[i]] != 0, i + 9);
  }
  word |= Bit(GetDeviceThreadingState() == 1, 15);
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
  if (const GraphicsCapabilities* c = Capabilities()) {
    word |= Bit(c->featureFlags[kFeatureVertexTextureFetch] != 0, 24);
    word |= Bit(c->featureFlags[kFeatureTimerQueries] != 0, 25);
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
  const GraphicsCapabilities* c = Capabilities();
  return c != nullptr ? c->rendererName : CoreString();
}
CoreString QueryGraphicsDeviceVendor() {
  const GraphicsCapabilities* c = Capabilities();
  return c != nullptr ? c->vendorName : CoreString();
}
CoreString QueryGraphicsDeviceVersion() {
  const GraphicsCapabilities* c = Capabilities();
  return c != nullptr ? c->apiVersion : CoreString();
}
CoreString QueryGraphicsDriverText() {
  const GraphicsCapabilities* c = Capabilities();
  return c != nullptr ? c->driverVersion : CoreString();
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
