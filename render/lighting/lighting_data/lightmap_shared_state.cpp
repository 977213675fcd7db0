/*
 * The lightmap state is built by placement new in tagged memory aligned to 16 bytes, so the last
 * release runs the destructor by hand and frees the block under the same tag. A clone starts as a
 * newly created state with the same mode and a count of 1, then receives its own storage for both
 * id arrays.
 */
#include "render/lighting/lighting_data/lightmap_shared_state.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "render/lighting/lighting_data/lighting_data_table.h"

namespace {
constexpr MemoryTag kMemoryTagLightmapState = 5;

// Copies raw bytes, so T must be trivially copyable. The size is set only after the reserve
// succeeded, so a failure leaves it as it was.
template <class T>
bool CopyIds(DynamicArray<T>& to, const DynamicArray<T>& from) {
  if (!to.ReserveElements(from.size)) return false;
  if (from.size != 0) std::memcpy(static_cast<void*>(to.data), from.data, from.size * sizeof(T));
  to.size = from.size;
  return true;
}
}  // namespace

LightmapSharedState::LightmapSharedState() {
  pairIds.tag = kMemoryTagLightingData;
  realtimeIds.tag = kMemoryTagLightingData;
}

LightmapSharedState::~LightmapSharedState() {
  pairIds.FreeStorage();
  realtimeIds.FreeStorage();
}

LightmapSharedState* LightmapSharedState::Create(int32_t mode) {
  void* memory = AllocateAligned(sizeof(LightmapSharedState), kMemoryTagLightmapState, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not make the lightmap state");
    return nullptr;
  }
  auto* state = new (memory) LightmapSharedState();
  state->mode = mode;
  return state;
}

LightmapSharedState* LightmapSharedState::Clone() const {
  LightmapSharedState* copy = Create(mode);
  if (copy == nullptr) return nullptr;
  if (!CopyIds(copy->pairIds, pairIds) || !CopyIds(copy->realtimeIds, realtimeIds)) {
    ENGINE_REPORT(kReportMemoryError, "Could not copy the lightmap state");
    // The copy's count is still 1, so this release destroys it, including an id array already
    // filled.
    copy->Release();
    return nullptr;
  }
  return copy;
}

void LightmapSharedState::Release() {
  // fetch_sub returns the count before the decrement, so 1 marks the last holder.
  if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  this->~LightmapSharedState();
  FreeTagged(this, kMemoryTagLightmapState);
}
