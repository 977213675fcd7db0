#include "app/diagnostics/system_information.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/application_folders.h"
#include "foundation/system/digests.h"
#include "foundation/text/string_utilities.h"
#include "platform/crypto/os_random.h"
#include "platform/system_info/os_system_info.h"

namespace {
CoreString gComputerName;
CoreString gDeviceIdentifier;
CoreString gDeviceModel;
CoreString gHardwareSummary;

// The firmware texts that identify the machine, in a fixed order, then the machine id.
constexpr const char* kIdentifierSources[] = {"/sys/class/dmi/id/board_vendor", "/sys/class/dmi/id/board_name",
                                              "/sys/class/dmi/id/sys_vendor", "/sys/class/dmi/id/product_name"};
constexpr const char* kMachineIdPath = "/etc/machine-id";
constexpr const char* kModelPath = "/sys/class/dmi/id/product_name";
constexpr const char* kMakerPath = "/sys/class/dmi/id/sys_vendor";

struct LanguageEntry {
  const char* code;
  SystemLanguage language;
};
// ISO 639 codes of the languages the engine names; Norwegian and the Serbo-Croatian group have
// several codes.
constexpr LanguageEntry kLanguages[] = {
    {"af", 0},  {"ar", 1},  {"eu", 2},  {"be", 3},  {"bg", 4},  {"ca", 5},  {"zh", 6},  {"cs", 7},
    {"da", 8},  {"nl", 9},  {"en", 10}, {"et", 11}, {"fo", 12}, {"fi", 13}, {"fr", 14}, {"de", 15},
    {"el", 16}, {"he", 17}, {"iw", 17}, {"hu", 18}, {"is", 19}, {"id", 20}, {"in", 20}, {"it", 21},
    {"ja", 22}, {"ko", 23}, {"lv", 24}, {"lt", 25}, {"no", 26}, {"nb", 26}, {"nn", 26}, {"pl", 27},
    {"pt", 28}, {"ro", 29}, {"ru", 30}, {"sr", 31}, {"hr", 31}, {"bs", 31}, {"sk", 32}, {"sl", 33},
    {"es", 34}, {"sv", 35}, {"th", 36}, {"tr", 37}, {"uk", 38}, {"vi", 39},
};

CoreString ReadTrimmed(const char* path) {
  char buffer[512];
  OsReadTrimmedFile(path, buffer, sizeof buffer);
  return CoreString(buffer);
}

CoreString UserGuidPath(bool createFolder) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  CoreString path;
  if (config != nullptr && config[0] == '/') {
    path = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return CoreString();
    path = home;
    path.Append("/.config");
  }
  if (createFolder) mkdir(path.CStr(), 0700);
  path.Append("/");
  path.Append(kUserGuidFolderName);
  if (createFolder) mkdir(path.CStr(), 0700);
  path.Append("/");
  path.Append(kUserGuidFileName);
  return path;
}

bool IsGuidText(const char* text) {
  if (std::strlen(text) != 38 || text[0] != '{' || text[37] != '}') return false;
  for (int i = 1; i < 37; ++i) {
    bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}
}  // namespace

uint64_t GetPhysicalMemoryMiB() { return (OsTotalPhysicalMemoryBytes() + 1048575) >> 20; }

CoreString CollapseProcessorText(const char* text) {
  CoreString out;
  if (text == nullptr) return out;
  for (const char* c = text; *c != '\0'; ++c) {
    bool space = std::isspace(static_cast<unsigned char>(*c)) != 0;
    if (space && (out.Empty() || std::isspace(static_cast<unsigned char>(c[1])) != 0)) continue;
    out.PushBack(*c);
  }
  return out;
}

CoreString GetProcessorText() {
  static char cpuinfo[65536];
  char name[256];
  OsReadSmallFile("/proc/cpuinfo", cpuinfo, sizeof cpuinfo);
  if (!OsFindKeyValue(cpuinfo, "model name", ':', name, sizeof name) || name[0] == '\0') {
    return CoreString(kUnknownNameText);
  }
  return CollapseProcessorText(name);
}

int32_t GetProcessorFrequencyMHz() {
  char text[64];
  if (OsReadTrimmedFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", text, sizeof text) > 0) {
    return static_cast<int32_t>(std::strtol(text, nullptr, 10) / 1000);  // kHz
  }
  static char cpuinfo[65536];
  OsReadSmallFile("/proc/cpuinfo", cpuinfo, sizeof cpuinfo);
  if (OsFindKeyValue(cpuinfo, "cpu MHz", ':', text, sizeof text)) {
    return static_cast<int32_t>(std::strtod(text, nullptr) + 0.5);
  }
  return 0;
}

CoreString GetOperatingSystemText() {
  char osRelease[8192];
  char name[256] = "";
  char release[256] = "";
  OsReadSmallFile("/etc/os-release", osRelease, sizeof osRelease);
  if (!OsFindKeyValue(osRelease, "PRETTY_NAME", '=', name, sizeof name) || name[0] == '\0') {
    OsFindKeyValue(osRelease, "NAME", '=', name, sizeof name);
  }
  OsKernelRelease(release, sizeof release);
  if (name[0] == '\0' && release[0] == '\0') return CoreString(kUnknownSystemVersionText);
  const char* width = sizeof(void*) == 8 ? "64-bit" : "32-bit";
  return FormatString("%s (Linux %s) %s", name[0] != '\0' ? name : "Linux", release[0] != '\0' ? release : "?", width);
}

SystemLanguage MapLocaleToSystemLanguage(const char* locale) {
  if (locale == nullptr) return kSystemLanguageUnknown;
  // The language is the letters before '_', '.', '@' or '-'.
  char code[8];
  size_t length = 0;
  while (length < sizeof code - 1 && std::isalpha(static_cast<unsigned char>(locale[length]))) {
    code[length] = static_cast<char>(std::tolower(static_cast<unsigned char>(locale[length])));
    ++length;
  }
  char after = locale[length];
  if (length < 2 || length > 3 || !(after == '\0' || after == '_' || after == '.' || after == '@' || after == '-')) {
    return kSystemLanguageUnknown;
  }
  code[length] = '\0';
  for (const LanguageEntry& entry : kLanguages) {
    if (std::strcmp(entry.code, code) == 0) return entry.language;
  }
  return kSystemLanguageUnknown;
}

SystemLanguage GetSystemLanguage() { return MapLocaleToSystemLanguage(OsUserLocaleName()); }

const char* GetComputerNameText() {
  if (gComputerName.Empty()) {
    char name[1024];
    if (OsHostName(name, sizeof name)) gComputerName = name;
    if (gComputerName.Empty()) gComputerName = kUnknownComputerNameText;
  }
  return gComputerName.CStr();
}

CoreString GetDeviceIdentifierSource() {
  CoreString text;
  for (const char* path : kIdentifierSources) text.Append(ReadTrimmed(path));
  if (!text.Empty()) {
    text.Append(ReadTrimmed(kMachineIdPath));
    return text;
  }
  // A machine without firmware tables (a container) still has its machine id.
  text = ReadTrimmed(kMachineIdPath);
  return text.Empty() ? GetPersistentUserGuid() : text;
}

const char* GetDeviceUniqueIdentifier() {
  if (gDeviceIdentifier.Empty()) {
    CoreString source = GetDeviceIdentifierSource();
    gDeviceIdentifier = ComputeSha1Hex(source.CStr(), source.Size());
  }
  return gDeviceIdentifier.CStr();
}

CoreString GetPersistentUserGuid() {
  CoreString path = UserGuidPath(false);
  if (path.Empty()) return CoreString(kFallbackUserGuidText);
  char stored[64];
  OsReadTrimmedFile(path.CStr(), stored, sizeof stored);
  if (IsGuidText(stored)) return CoreString(stored);
  uint8_t bytes[16];
  OsFillRandom(bytes, sizeof bytes);
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // a random (version 4) GUID
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  char guid[64];
  std::snprintf(guid, sizeof guid, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  path = UserGuidPath(true);
  // Written under a temporary name and renamed, so that two first processes never read half a GUID.
  CoreString temporary = path;
  temporary.Append(FormatString(".%d.new", static_cast<int>(getpid())));
  FILE* file = std::fopen(temporary.CStr(), "wx");
  bool written = file != nullptr && std::fputs(guid, file) >= 0;
  if (file != nullptr) written = std::fclose(file) == 0 && written;
  if (written) written = link(temporary.CStr(), path.CStr()) == 0;
  if (file != nullptr) std::remove(temporary.CStr());
  // Whoever stored first wins; read back what is there.
  OsReadTrimmedFile(path.CStr(), stored, sizeof stored);
  if (IsGuidText(stored)) return CoreString(stored);
  return CoreString(kFallbackUserGuidText);
}

const char* GetDeviceModelText() {
  if (gDeviceModel.Empty()) {
    CoreString model = ReadTrimmed(kModelPath);
    CoreString maker = ReadTrimmed(kMakerPath);
    if (!model.Empty() || !maker.Empty()) {
      gDeviceModel = model.Empty() ? CoreString(kUnknownNameText) : model;
      if (!maker.Empty()) {
        gDeviceModel.Append(" (");
        gDeviceModel.Append(maker);
        gDeviceModel.Append(")");
      }
    } else {
      CoreString processor = GetProcessorText();
      gDeviceModel = FormatString("%s, %" PRIu32 " MB", processor.CStr(), static_cast<uint32_t>(GetPhysicalMemoryMiB()));
    }
  }
  return gDeviceModel.CStr();
}

CoreString GetHardwareSummaryText() {
  if (gHardwareSummary.Empty()) {
    CoreString processor = GetProcessorText();
    gHardwareSummary = FormatString("%s; %s; %" PRIu32 " MB", GetDeviceModelText(), processor.CStr(),
                                    static_cast<uint32_t>(GetPhysicalMemoryMiB()));
  }
  return gHardwareSummary;
}

CoreString QueryLocalAppDataFolder() { return GetLocalAppDataFolder(); }
CoreString QueryTempFolder() { return GetTemporaryFolder(); }

// Tests replace the environment between calls and forget the caches here; `game` asks once.
void ResetSystemInformationCaches() {
  gComputerName.Reset();
  gDeviceIdentifier.Reset();
  gDeviceModel.Reset();
  gHardwareSummary.Reset();
}
