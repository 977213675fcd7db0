#include "graphics/device/quality_preset_query.h"

#include <atomic>

namespace {
// Read from the render worker's swap-chain creation as well as from the main thread.
std::atomic<const QualityPresetQuery*> gQuery{nullptr};
}  // namespace

void SetQualityPresetQuery(const QualityPresetQuery* query) { gQuery.store(query, std::memory_order_release); }

int32_t QueryPresetAntiAliasing() {
  const QualityPresetQuery* query = gQuery.load(std::memory_order_acquire);
  return query != nullptr && query->antiAliasing != nullptr ? query->antiAliasing() : 1;
}

void QueryPresetForDisplay(int32_t width, int32_t height, int32_t* vsyncCount, int32_t* samples) {
  const QualityPresetQuery* query = gQuery.load(std::memory_order_acquire);
  if (query != nullptr && query->forDisplay != nullptr) query->forDisplay(width, height, vsyncCount, samples);
}
