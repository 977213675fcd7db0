/*
 * Guards one process-wide hash table with one spin word. Each function that touches the table
 * takes the word first and tests gTable only while holding it, so Destroy cannot free the table in
 * the middle of a look-up. Create and Destroy may be repeated, and a later Create starts with an
 * empty table.
 */
#include "graphics/device/surface_target_map.h"

#include "foundation/reporting/report.h"
#include "foundation/threads/spin_read_write_word.h"
#include "graphics/device/render_device.h"

namespace {
constexpr MemoryTag kMemoryTagSurfaceTargetMap = 52;
// Neither reserved key is a multiple of 16, so no aligned surface record can have an address equal
// to one of them.
constexpr uintptr_t kEmptySurfaceKey = static_cast<uintptr_t>(-1);
constexpr uintptr_t kDeletedSurfaceKey = static_cast<uintptr_t>(-2);

SurfaceTargetTable* gTable = nullptr;
SpinReadWriteWord gWord;

uintptr_t KeyOf(const RenderSurface* surface) { return reinterpret_cast<uintptr_t>(surface); }
}  // namespace

namespace SurfaceTargetMap {
bool Create() {
  SpinWriteHold hold(gWord);
  if (gTable != nullptr) return true;
  SurfaceTargetTable* table = NewTagged<SurfaceTargetTable>(kMemoryTagSurfaceTargetMap, 0u, kMemoryTagHashMapBuckets);
  if (table == nullptr) {
    ENGINE_ERROR("The surface-to-target map could not be allocated");
    return false;
  }
  // Both reserved keys are set before the table becomes reachable through gTable, so no insert or
  // erase can run without them.
  table->SetEmptyKey({kEmptySurfaceKey, nullptr});
  table->SetDeletedKey({kDeletedSurfaceKey, nullptr});
  gTable = table;
  return true;
}

void Destroy() {
  SpinWriteHold hold(gWord);
  DeleteTagged(gTable, kMemoryTagSurfaceTargetMap);
  gTable = nullptr;
}

bool Exists() {
  SpinReadHold hold(gWord);
  return gTable != nullptr;
}
}  // namespace SurfaceTargetMap

void RegisterSurfaceTarget(RenderSurface* surface, RenderTarget* target) {
  if (surface == nullptr) return;
  SpinWriteHold hold(gWord);
  if (gTable == nullptr) return;
  auto found = gTable->Find(KeyOf(surface));
  if (found != gTable->end()) {
    found->value = target;
    return;
  }
  gTable->Insert(KeyOf(surface), target);
}

void UnregisterSurfaceTarget(RenderSurface* surface) {
  if (surface == nullptr) return;
  SpinWriteHold hold(gWord);
  if (gTable != nullptr) gTable->Erase(KeyOf(surface));
}

RenderTarget* FindSurfaceTarget(const RenderSurface* surface) {
  if (surface == nullptr) return nullptr;
  SpinReadHold hold(gWord);
  if (gTable == nullptr) return nullptr;
  auto found = gTable->Find(KeyOf(surface));
  return found != gTable->end() ? found->value : nullptr;
}

// The spin word is taken only inside FindSurfaceTarget, so it is not held during the device calls.
RenderTarget* GetActiveRenderTarget(RenderDevice& device, int32_t index) {
  RenderSurface* surface = nullptr;
  device.GetActiveColorSurface(&surface, index);
  if (surface == nullptr) device.GetActiveDepthSurface(&surface);
  return FindSurfaceTarget(surface);
}

double GetSurfaceTargetMapAverageProbeLength() {
  SpinReadHold hold(gWord);
  if (gTable == nullptr || gTable->GetSize() == 0) return 0.0;
  // Masking stands in for a modulo, which requires a power-of-two bucket count.
  const uint32_t mask = gTable->GetBucketCount() - 1;
  uint64_t steps = 0;
  for (auto it = gTable->begin(); it != gTable->end(); ++it) {
    const uint32_t found = gTable->GetBucketIndex(it);
    uint32_t index = SurfaceKeyHash{}(it->key) & mask;
    // Replays the probing from the home bucket with strides 1, 2, 3 and so on. With 16 buckets and
    // home 5, the path is 5, 6, 8, 11, so an entry in bucket 11 adds 3 steps. The strides must
    // match the table's own probing for the result to mean anything.
    for (uint32_t probes = 1; index != found; ++probes, ++steps) index = (index + probes) & mask;
  }
  // Adding the size counts each entry's first bucket: 4 entries with 2 extra steps give 1.5.
  return static_cast<double>(steps + gTable->GetSize()) / static_cast<double>(gTable->GetSize());
}
