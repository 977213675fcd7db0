#include "app/diagnostics/video_memory.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system_info/os_system_info.h"

namespace {
GraphicsAdapterQuery* gOpenGlQuery = nullptr;

// folder + suffix into out; false when it does not fit.
bool JoinPath(char* out, size_t capacity, const char* folder, const char* suffix) {
  int length = std::snprintf(out, capacity, "%s%s", folder, suffix);
  return length >= 0 && static_cast<size_t>(length) < capacity;
}
GraphicsAdapterQuery* gVulkanQuery = nullptr;

// Framebuffers that firmware or a hypervisor sets up, whose sizes say nothing about an adapter.
constexpr const char* kGenericDrivers[] = {"simpledrm", "simplefb", "efifb", "vesafb", "vga16fb"};

// The last path element of the card's driver link, empty when there is none.
bool ReadDriverName(const char* cardFolder, char* out, size_t capacity) {
  char link[PATH_MAX];
  out[0] = '\0';
  if (!JoinPath(link, sizeof link, cardFolder, "/device/driver")) return false;
  char target[PATH_MAX];
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  const char* slash = std::strrchr(target, '/');
  const char* name = slash != nullptr ? slash + 1 : target;
  size_t nameLength = std::strlen(name);
  if (nameLength >= capacity) return false;
  std::memcpy(out, name, nameLength + 1);
  return true;
}

// The card folders (cardN, not their connectors cardN-HDMI-A-1), in name order.
template <typename Visit>
void ForEachCard(const char* folder, Visit visit) {
  dirent** entries = nullptr;
  int count = scandir(
      folder, &entries,
      [](const dirent* entry) {
        if (std::strncmp(entry->d_name, "card", 4) != 0 || entry->d_name[4] == '\0') return 0;
        for (const char* c = entry->d_name + 4; *c != '\0'; ++c) {
          if (*c < '0' || *c > '9') return 0;
        }
        return 1;
      },
      alphasort);
  if (count < 0) return;
  bool more = true;
  for (int i = 0; i < count; ++i) {
    if (more) {
      char path[PATH_MAX];
      int length = std::snprintf(path, sizeof path, "%s/%s", folder, entries[i]->d_name);
      if (length >= 0 && static_cast<size_t>(length) < sizeof path) more = visit(path);
    }
    std::free(entries[i]);
  }
  std::free(entries);
}
}  // namespace

GraphicsAdapterQuery* SetOpenGlAdapterQuery(GraphicsAdapterQuery* query) {
  GraphicsAdapterQuery* previous = gOpenGlQuery;
  gOpenGlQuery = query;
  return previous;
}

GraphicsAdapterQuery* SetVulkanAdapterQuery(GraphicsAdapterQuery* query) {
  GraphicsAdapterQuery* previous = gVulkanQuery;
  gVulkanQuery = query;
  return previous;
}

int32_t ComputeAdapterMemoryMB(const AdapterMemory& memory) {
  uint64_t mb = memory.dedicatedVideoBytes >> 20;
  if (mb != 0 && mb < 512) mb += memory.sharedSystemBytes >> 21;
  if (mb == 0) mb = memory.dedicatedSystemBytes >> 20;
  if (mb == 0) mb = memory.sharedSystemBytes >> 20;
  return mb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(mb);
}

bool QueryAdapterMemory(AdapterMemory& out) {
  for (GraphicsAdapterQuery* query : {gOpenGlQuery, gVulkanQuery}) {
    out = AdapterMemory{0, 0, 0};
    if (query != nullptr && query->QueryAdapterMemory(out)) return true;
  }
  out = AdapterMemory{0, 0, 0};
  return false;
}

int32_t ReadVideoMemoryFromDevices(const char* folder) {
  uint64_t largest = 0;
  ForEachCard(folder, [&](const char* card) {
    char driver[256];
    ReadDriverName(card, driver, sizeof driver);
    for (const char* generic : kGenericDrivers) {
      if (std::strcmp(driver, generic) == 0) return true;
    }
    char path[PATH_MAX];
    char text[64];
    if (!JoinPath(path, sizeof path, card, "/device/mem_info_vram_total") ||
        OsReadTrimmedFile(path, text, sizeof text) == 0) {
      return true;
    }
    char* end = nullptr;
    unsigned long long bytes = std::strtoull(text, &end, 10);
    if (end != text && *end == '\0' && bytes > largest) largest = bytes;
    return true;
  });
  uint64_t mb = largest >> 20;
  return mb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(mb);
}

int32_t GetVideoMemoryMB(const char** source) {
  AdapterMemory memory;
  if (QueryAdapterMemory(memory)) {
    int32_t mb = ComputeAdapterMemoryMB(memory);
    if (mb != 0) {
      if (source != nullptr) *source = kVideoMemoryFromAdapter;
      return mb;
    }
  }
  int32_t mb = ReadVideoMemoryFromDevices(kDrmDeviceFolder);
  if (mb != 0) {
    if (source != nullptr) *source = kVideoMemoryFromDevices;
    return mb;
  }
  if (source != nullptr) *source = kVideoMemoryFromDefault;
  return kDefaultVideoMemoryMB;
}

bool GetVideoControllerDriverVersion(const char* folder, CoreString& out) {
  out.Reset();
  for (GraphicsAdapterQuery* query : {gOpenGlQuery, gVulkanQuery}) {
    if (query != nullptr && query->QueryDriverVersion(out) && !out.Empty()) return true;
    out.Reset();
  }
  ForEachCard(folder, [&](const char* card) {
    char path[PATH_MAX];
    char text[128];
    if (!JoinPath(path, sizeof path, card, "/device/driver/module/version") ||
        OsReadTrimmedFile(path, text, sizeof text) == 0) {
      return true;
    }
    out = text;
    return false;
  });
  return !out.Empty();
}
