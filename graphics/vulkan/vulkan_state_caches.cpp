/*
 * Turns blend, depth, stencil and raster descriptions into shared records, one cache per kind. The
 * Create methods go through GetOrIntern, which has the cache look the description up and call
 * Intern to build a record for it. The destructor frees the records, so pointers handed out must
 * not outlive the caches.
 */
#include "graphics/vulkan/vulkan_state_caches.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"

namespace {
// A record holding a copy of the description and no back-end handle.
template <typename Record, typename Desc>
const Record* Intern(const Desc& desc) {
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(Record), 16, kMemoryTagDeviceObject);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Vulkan: out of memory for a state record");
    return nullptr;
  }
  Record* record = static_cast<Record*>(memory);
  // Zeroed first so that the fields besides desc start at zero; a record must therefore be a plain
  // type that needs no constructor.
  std::memset(record, 0, sizeof(Record));
  record->desc = desc;
  return record;
}

// Records are const to their users, hence the cast. The memory tag matches the one Intern
// allocates with.
void Free(const void* record) {
  if (record != nullptr) ENGINE_FREE(const_cast<void*>(record), kMemoryTagDeviceObject);
}

// Record cannot be deduced from the description, so Intern is given it explicitly.
template <typename Record, typename Desc>
const Record* GetOrIntern(TwoLevelCache<Desc, const Record*>& cache, const Desc& desc) {
  return cache.GetOrCreate(
      desc, [](const Desc& key) { return Intern<Record>(key); }, [](const Record* record) { Free(record); });
}

template <typename Desc, typename Record>
void FreeAll(TwoLevelCache<Desc, const Record*>& cache) {
  cache.DrainAll([](const Desc&, const Record* record) { Free(record); });
}
}  // namespace

VulkanStateCaches::VulkanStateCaches()
    : blend(kMemoryTagDeviceObject),
      depth(kMemoryTagDeviceObject),
      stencil(kMemoryTagDeviceObject),
      raster(kMemoryTagDeviceObject) {}

VulkanStateCaches::~VulkanStateCaches() {
  FreeAll(blend);
  FreeAll(depth);
  FreeAll(stencil);
  FreeAll(raster);
}

const BlendState* VulkanStateCaches::CreateBlendState(const BlendStateDesc& desc) { return GetOrIntern(blend, desc); }
const DepthState* VulkanStateCaches::CreateDepthState(const DepthStateDesc& desc) { return GetOrIntern(depth, desc); }
const StencilState* VulkanStateCaches::CreateStencilState(const StencilStateDesc& desc) {
  return GetOrIntern(stencil, desc);
}
const RasterState* VulkanStateCaches::CreateRasterState(const RasterStateDesc& desc) {
  return GetOrIntern(raster, desc);
}

// Folds the four caches together, so one call per frame boundary is enough.
void VulkanStateCaches::FoldSideMaps() {
  blend.FoldSideMap();
  depth.FoldSideMap();
  stencil.FoldSideMap();
  raster.FoldSideMap();
}
