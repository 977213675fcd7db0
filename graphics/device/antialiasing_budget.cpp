/*
 * Halves a requested sample count until the estimated surface size is below a budget taken from
 * video memory. Two optional queries are asked first, and either can force the answer 0. Their
 * pointers are process-wide atomics; each reader loads a pointer once, then tests and calls that
 * copy, so a concurrent change cannot put a null in between.
 */
#include "graphics/device/antialiasing_budget.h"

#include <algorithm>
#include <atomic>

#include "graphics/device/graphics_capabilities.h"

namespace {

constexpr int64_t kKiBPerMegabyte = 1024;
constexpr int64_t kReservedKiB = 16384;
constexpr int64_t kMaximumBudgetKiB = 262144;

std::atomic<AntialiasingQuery> gAllowedQuery{nullptr};
std::atomic<AntialiasingQuery> gVrPresentingQuery{nullptr};

}  // namespace

void SetAutomaticMultisamplingAllowedQuery(AntialiasingQuery query) { gAllowedQuery.store(query); }
void SetVrPresentingQuery(AntialiasingQuery query) { gVrPresentingQuery.store(query); }

bool IsVrPresenting() {
  const AntialiasingQuery presenting = gVrPresentingQuery.load();
  return presenting != nullptr && presenting(*GetGraphicsCapabilities());
}

int64_t GetAntialiasingBudgetKiB(const GraphicsCapabilities& capabilities) {
  const int64_t videoKiB =
      static_cast<int64_t>(static_cast<double>(capabilities.videoMemoryMegabytes) * kKiBPerMegabyte);
  const int64_t half = static_cast<int64_t>(static_cast<float>(videoKiB) / 2.0f);
  // With 256 MB the terms are 245760, 262144 and 131072, so half wins. Below 32 MB the reserve
  // decides, and below 16 MB the budget is negative and nothing fits.
  return std::min({videoKiB - kReservedKiB, kMaximumBudgetKiB, half});
}

int64_t EstimateAntialiasingMemoryKiB(int32_t width, int32_t height, int32_t backBufferBytes, int32_t displayBytes,
                                      int32_t depthBytes, int32_t samples) {
  const int64_t perPixel = int64_t{std::max(samples, 1)} * (int64_t{backBufferBytes} + depthBytes) + displayBytes;
  return perPixel * width * height / 1024;
}

int32_t ClampAntialiasingToMemory(const GraphicsCapabilities& capabilities, int32_t width, int32_t height,
                                  int32_t backBufferBytes, int32_t displayBytes, int32_t depthBytes,
                                  int32_t requestedSamples) {
  const AntialiasingQuery allowed = gAllowedQuery.load();
  if (allowed != nullptr && !allowed(capabilities)) return 0;
  const AntialiasingQuery presenting = gVrPresentingQuery.load();
  if (presenting != nullptr && presenting(capabilities)) return 0;
  const int64_t budget = GetAntialiasingBudgetKiB(capabilities);
  int32_t samples = requestedSamples;
  // At 1920 x 1080 with 4 bytes per format, 8 samples take 137700 KiB and 4 take 72900, so a
  // budget of 131072 gives 4. Reaching 1 ends the loop untested, as that means no multisampling.
  for (;;) {
    if (EstimateAntialiasingMemoryKiB(width, height, backBufferBytes, displayBytes, depthBytes, samples) < budget) break;
    samples /= 2;
    if (samples <= 1) break;
  }
  return samples == 1 ? 0 : samples;
}

int32_t ClampAntialiasingToMemory(int32_t width, int32_t height, int32_t backBufferBytes, int32_t displayBytes,
                                  int32_t depthBytes, int32_t requestedSamples) {
  return ClampAntialiasingToMemory(*GetGraphicsCapabilities(), width, height, backBufferBytes, displayBytes,
                                   depthBytes, requestedSamples);
}
