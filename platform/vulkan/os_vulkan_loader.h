// The system's Vulkan loader library, opened at run time: the back-end never links against Vulkan.
// The library is found by its soname through the system's search rules, or, when a path has been set
// (tests point it at a scripted loader of their own), at that path alone.
#pragma once

using OsVulkanLoader = void*;

// The soname of the system loader.
constexpr char kOsVulkanLoaderName[] = "libvulkan.so.1";

// Opens the loader (a further reference when it is open already); null when it cannot be loaded.
OsVulkanLoader OsOpenVulkanLoader();
// The address of an exported command, or null.
void* OsFindVulkanLoaderSymbol(OsVulkanLoader loader, const char* name);
// Drops the reference taken by OsOpenVulkanLoader; 0 on success, as dlclose answers.
int OsCloseVulkanLoader(OsVulkanLoader loader);

// Replaces the library opened by OsOpenVulkanLoader with the one at path; null restores the soname.
void SetOsVulkanLoaderPath(const char* path);
