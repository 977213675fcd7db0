#include "app/services/system_info_report.h"

#include <new>
#include <string>

#include "app/application_settings.h"
#include "app/diagnostics/system_information.h"
#include "app/services/system_values.h"
#include "app/services/service_settings.h"
#include "app/services/shell_graphics_device.h"
#include "foundation/system/digests.h"
#include "foundation/system/startup_callbacks.h"
#include "foundation/system/startup_flags.h"
#include "foundation/system/user_preferences.h"
#include "foundation/text/guid_text.h"
#include "foundation/text/string_utilities.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/web_request_interface.h"

const char* const kReportFieldNames[31] = {
    "os=",           "&cpu=",         "&gpu_name=",   "&gpu_vendor=", "&gpu_version=", "&gpu_driver=",
    "&gpu_shader=",  "&gpu_renderer=", "&gpu_caps_a=", "&gpu_caps_b=", "&gpu_caps_c=",  "&cpu_count=",
    "&cpu_mhz=",     "&ram_mib=",     "&vram_mib=",   "&screen=",     "&dpi=",         "&platform=",
    "&language=",    "&input=",       "&cpu_features=", "&hw_hash=",  "&app_name=",    "&build_flag=",
    "&engine=",      "&build_info=",  "&app_id=",     "&project=",    "&user=",        "&vr_1=",
    "&vr_2="};

namespace {

SystemInfoReportHolder gHolder{nullptr, kMemoryTagSystemInfoReport, 16};
CoreString gReportAddress;

bool IsUnreserved(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void AppendEncoded(std::string& body, int field, const CoreString& value) {
  body += kReportFieldNames[field - 1];
  const CoreString encoded = EncodeFormValue(value);
  body.append(encoded.CStr(), encoded.Size());
}

void AppendNumber(std::string& body, int field, int64_t value) {
  body += kReportFieldNames[field - 1];
  body += std::to_string(value);
}

}  // namespace

CoreString EncodeFormValue(const char* text, size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == ' ') {
      out += '+';
    } else if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return CoreString(out.c_str(), out.size());
}

SystemInfoReportHolder& GetSystemInfoReportHolder() { return gHolder; }
void SetSystemInfoReportAddress(const char* address) { gReportAddress = address != nullptr ? address : ""; }
const CoreString& GetSystemInfoReportAddress() { return gReportAddress; }

void SystemInfoReportInitIfAbsent(void* holder) {
  auto* record = static_cast<SystemInfoReportHolder*>(holder);
  if (record->report == nullptr) SystemInfoReportCreate(*record);
}

void SystemInfoReportCreate(SystemInfoReportHolder& holder) {
  void* memory = AllocateAligned(sizeof(SystemInfoReport), holder.label, holder.alignment, __FILE__, __LINE__);
  SystemInfoReport* report = nullptr;
  if (memory != nullptr) {
    report = new (memory) SystemInfoReport{nullptr};
    GetEngineEventList(kEventListGraphicsStarted).Add(&OnGraphicsStartedSendReport);
  }
  holder.report = report;
}

void SystemInfoReportDestroy(void* holder) {
  auto* record = static_cast<SystemInfoReportHolder*>(holder);
  if (record->report != nullptr) {
    GetEngineEventList(kEventListGraphicsStarted).Remove(&OnGraphicsStartedSendReport);
    if (record->report->request != nullptr) {
      record->report->request->Release();
      record->report->request = nullptr;
    }
    FreeTagged(record->report, record->label);
  }
  record->report = nullptr;
}

void RegisterSystemInfoReportCallbacks() {
  static bool registered = false;
  if (registered) return;
  registered = GetStartupCallbackTable().Register(kSystemInfoReportStartupOrder, &SystemInfoReportInitIfAbsent,
                                                  &SystemInfoReportDestroy, &gHolder);
}

int32_t OnGraphicsStartedSendReport() {
  if (gHolder.report != nullptr) SendSystemInfoReport(*gHolder.report);
  return 0;
}

CoreString BuildSystemInfoReportBody() {
  const CoreString os = QueryOperatingSystemText();
  const CoreString cpu = QueryProcessorText();
  const CoreString gpuName = QueryGraphicsDeviceName();
  const CoreString gpuVendor = QueryGraphicsDeviceVendor();
  const CoreString gpuVersion = QueryGraphicsDeviceVersion();
  const CoreString gpuDriver = QueryGraphicsDriverText();
  const CoreString product = GetOrganizationProductText();
  const int32_t cpuCount = QueryProcessorCount();
  const int32_t cpuMhz = GetProcessorFrequencyMHz();
  const uint64_t ramMib = GetPhysicalMemoryMiB();
  const int32_t vramMib = QueryGraphicsMemoryMiB();
  const int32_t dpi = QueryScreenDensity();
  const int32_t platform = kServicePlatformCode;
  const CoreString engine(GetEngineVersionText());
  const CoreString resolution = GetCurrentResolutionText();
  const CoreString buildInfo = QueryBuildInfoText();
  const uint32_t cpuFeatures = GetProcessorFeatureWord();

  std::string fingerprint = kHardwareHashPrefix;
  for (const CoreString* part : {&os, &cpu, &gpuName, &gpuVendor, &gpuVersion}) fingerprint.append(part->CStr(), part->Size());
  uint8_t digest[16];
  ComputeMd5Digest(fingerprint.data(), fingerprint.size(), digest);
  const CoreString hash = BytesToHexString(digest, sizeof digest);

  std::string body;
  AppendEncoded(body, 1, os);
  AppendEncoded(body, 2, cpu);
  AppendEncoded(body, 3, gpuName);
  AppendEncoded(body, 4, gpuVendor);
  AppendEncoded(body, 5, gpuVersion);
  AppendEncoded(body, 6, gpuDriver);
  AppendNumber(body, 7, QueryShaderLevel());
  if (GetShellGraphicsDevice().HasAnyDevice()) AppendNumber(body, 8, QueryRendererKind());
  AppendNumber(body, 9, GetCapabilityWordA());
  AppendNumber(body, 10, GetCapabilityWordB());
  AppendNumber(body, 11, GetCapabilityWordC());
  AppendNumber(body, 12, cpuCount);
  AppendNumber(body, 13, cpuMhz);
  AppendNumber(body, 14, static_cast<int64_t>(ramMib));
  AppendNumber(body, 15, vramMib);
  AppendEncoded(body, 16, resolution);
  AppendNumber(body, 17, dpi);
  AppendNumber(body, 18, platform);
  AppendEncoded(body, 19, QueryLanguageText());
  AppendNumber(body, 20, GetInputFeatureWord());
  AppendNumber(body, 21, cpuFeatures);
  // Every value is encoded, also those the server expects verbatim: an '&' or '=' in any of them
  // would otherwise start a field of its own.
  AppendEncoded(body, 22, hash);
  AppendEncoded(body, 23, product);
  AppendNumber(body, 24, GetBuildInfoFlag());
  AppendEncoded(body, 25, engine);
  AppendEncoded(body, 26, buildInfo);
  const CoreString identifier = QueryIdentifierText();
  if (identifier.Size() != 0) AppendEncoded(body, 27, identifier);
  AppendEncoded(body, 28, QueryProjectIdText());
  if (GetServiceSettings() != nullptr) AppendEncoded(body, 29, QueryServiceUserId());
  AppendEncoded(body, 30, GetVrDescriptionText1());
  AppendEncoded(body, 31, GetVrDescriptionText2());
  return CoreString(body.c_str(), body.size());
}

void SendSystemInfoReport(SystemInfoReport& report) {
  if (!IsInteractiveSession()) return;
  const ApplicationSettings* settings = GetApplicationSettings();
  if (settings == nullptr || !settings->IsUsageReportingEnabled()) return;
  // No built-in address: without one configured nothing leaves this machine, and the one report
  // of the user is kept for a run that has one.
  if (gReportAddress.Size() == 0) return;
  if (ReadUserPreferenceBool(kReportSentPreference, false)) return;
  WriteUserPreferenceBool(kReportSentPreference, true);
  const CoreString body = BuildSystemInfoReportBody();
  WebRequestHeaders headers;
  headers.push_back(WebRequestHeader{CoreString(kReportHeaderName), CoreString(kReportHeaderValue)});
  if (report.request != nullptr) report.request->Release();
  report.request = StartWebRequest(gReportAddress, body.CStr(), body.Size(), headers, WebRequestArchiveOptions{});
}
