/*
 * Turns render-state descriptions into records with stable addresses, with a separate cache for
 * each kind of state. The Create methods go through GetOrIntern, which hands the cache one
 * function to build a record and one to free it. Records are allocated under the device-object tag
 * and go back to it through Free.
 */
#include "graphics/device/interned_state_caches.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"

namespace {
// A record holding a copy of the description and no back-end handle.
template <typename Record, typename Desc>
const Record* Intern(const Desc& desc) {
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(Record), 16, kMemoryTagDeviceObject);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for an interned render-state record");
    return nullptr;
  }
  Record* record = static_cast<Record*>(memory);
  // Has to precede the copy of desc, which it would otherwise wipe; any other field of the record
  // stays zero.
  std::memset(record, 0, sizeof(Record));
  record->desc = desc;
  return record;
}

void Free(const void* record) {
  if (record != nullptr) ENGINE_FREE(const_cast<void*>(record), kMemoryTagDeviceObject);
}

template <typename Record, typename Desc>
const Record* GetOrIntern(TwoLevelCache<Desc, const Record*>& cache, const Desc& desc) {
  // Neither function captures anything: the key reaches the builder as its argument, and a null
  // from Intern is what the cache sees when memory runs out.
  return cache.GetOrCreate(
      desc, [](const Desc& key) { return Intern<Record>(key); }, [](const Record* record) { Free(record); });
}

template <typename Desc, typename Record>
void FreeAll(TwoLevelCache<Desc, const Record*>& cache) {
  cache.DrainAll([](const Desc&, const Record* record) { Free(record); });
}
}  // namespace

InternedStateCaches::InternedStateCaches()
    : blend(kMemoryTagDeviceObject),
      depth(kMemoryTagDeviceObject),
      stencil(kMemoryTagDeviceObject),
      raster(kMemoryTagDeviceObject) {}

InternedStateCaches::~InternedStateCaches() { ReleaseAll(); }

// Pointers handed out by the Create methods dangle after this call. The destructor's later call
// finds the caches already emptied.
void InternedStateCaches::ReleaseAll() {
  FreeAll(blend);
  FreeAll(depth);
  FreeAll(stencil);
  FreeAll(raster);
}

const BlendState* InternedStateCaches::CreateBlendState(const BlendStateDesc& desc) { return GetOrIntern(blend, desc); }
const DepthState* InternedStateCaches::CreateDepthState(const DepthStateDesc& desc) { return GetOrIntern(depth, desc); }
const StencilState* InternedStateCaches::CreateStencilState(const StencilStateDesc& desc) {
  return GetOrIntern(stencil, desc);
}
const RasterState* InternedStateCaches::CreateRasterState(const RasterStateDesc& desc) {
  return GetOrIntern(raster, desc);
}

void InternedStateCaches::FoldSideMaps() {
  blend.FoldSideMap();
  depth.FoldSideMap();
  stencil.FoldSideMap();
  raster.FoldSideMap();
}
