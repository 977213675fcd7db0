/*
 * Swaps the pointers of the global Vulkan table for generated wrappers that count, log and forward
 * each call. The constructor saves the table and every original pointer; a call then lands in a
 * Thunk, which updates the counters and the sequence before it runs the saved command. This state
 * is global and unlocked, so calls must come from one thread. Only one recorder may live at a
 * time: a second would save the wrappers as originals, and they would call themselves.
 */
#include "graphics/vulkan/tests/vulkan_call_recorder.h"

#include <cstring>

namespace {
PFN_vkVoidFunction gOriginal[kVulkanEntryPointCount];
uint64_t gCounts[kVulkanEntryPointCount];
VulkanEntryPoints gSaved;
std::vector<VulkanEntryPointIndex> gSequence;

template <typename Function>
struct Thunk;
template <typename Result, typename... Arguments>
struct Thunk<Result(VKAPI_PTR*)(Arguments...)> {
  // The index is a template argument because a plain function pointer carries no context: each
  // command gets its own function, even where signatures match.
  template <int kIndex>
  static Result VKAPI_CALL Call(Arguments... arguments) {
    ++gCounts[kIndex];
    gSequence.push_back(static_cast<VulkanEntryPointIndex>(kIndex));
    return reinterpret_cast<Result(VKAPI_PTR*)(Arguments...)>(gOriginal[kIndex])(arguments...);
  }
};
}  // namespace

VulkanCallRecorder::VulkanCallRecorder() {
  gSaved = gVulkan;
  Reset();
#define VULKAN_ENTRY_POINT_WRAP(name)                                                     \
  gOriginal[kVulkanEntry_##name] = reinterpret_cast<PFN_vkVoidFunction>(gVulkan.name);    \
  if (gVulkan.name != nullptr) {                                                          \
    gVulkan.name = &Thunk<PFN_##name>::template Call<kVulkanEntry_##name>;               \
  }
  VULKAN_LOADER_ENTRY_POINTS(VULKAN_ENTRY_POINT_WRAP)
  VULKAN_INSTANCE_ENTRY_POINTS(VULKAN_ENTRY_POINT_WRAP)
#undef VULKAN_ENTRY_POINT_WRAP
}

// Copies the whole table back, so entries a test replaced meanwhile are undone too.
VulkanCallRecorder::~VulkanCallRecorder() { gVulkan = gSaved; }

uint64_t VulkanCallRecorder::Count(VulkanEntryPointIndex entry) const { return gCounts[entry]; }

uint64_t VulkanCallRecorder::Count(const char* name) const {
  for (int i = 0; i < kVulkanEntryPointCount; ++i) {
    if (std::strcmp(kVulkanEntryPointNames[i], name) == 0) return gCounts[i];
  }
  return 0;
}

void VulkanCallRecorder::Reset() {
  std::memset(gCounts, 0, sizeof gCounts);
  gSequence.clear();
}

std::vector<VulkanEntryPointIndex> VulkanCallRecorder::Sequence() const { return gSequence; }

std::vector<VulkanEntryPointIndex> VulkanCallRecorder::Sequence(std::initializer_list<VulkanEntryPointIndex> kept) const {
  std::vector<VulkanEntryPointIndex> result;
  for (VulkanEntryPointIndex entry : gSequence) {
    for (VulkanEntryPointIndex wanted : kept) {
      if (entry == wanted) {
        result.push_back(entry);
        break;
      }
    }
  }
  return result;
}

PFN_vkVoidFunction VulkanCallRecorder::Original(VulkanEntryPointIndex entry) { return gOriginal[entry]; }
