#include "platform/vulkan/os_vulkan_loader.h"

#include <dlfcn.h>

#include <string>

namespace {
std::string& LoaderPath() {
  static std::string path;
  return path;
}
}  // namespace

OsVulkanLoader OsOpenVulkanLoader() {
  const std::string& path = LoaderPath();
  // Bound now and kept local, so that the loader's commands never interpose on the program's names.
  return dlopen(path.empty() ? kOsVulkanLoaderName : path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* OsFindVulkanLoaderSymbol(OsVulkanLoader loader, const char* name) {
  if (loader == nullptr || name == nullptr) return nullptr;
  return dlsym(loader, name);
}

int OsCloseVulkanLoader(OsVulkanLoader loader) {
  if (loader == nullptr) return 0;
  return dlclose(loader);
}

// Tests replace the loader library here; `game` opens the system's soname.
void SetOsVulkanLoaderPath(const char* path) { LoaderPath() = path != nullptr ? path : ""; }
