/*
 * Puts probe pointers into drawing order and passes requests for the scene's probes on to one
 * installed function. The source pointer is shared file state with no lock here.
 */
#include "render/pipeline/deferred/reflection_probe_order.h"

#include <algorithm>

namespace {
ReflectionProbeListSource gProbeSource = nullptr;

int32_t ImportanceOf(const DeferredReflectionProbe* probe) { return probe != nullptr ? probe->importance : 1; }
// The squared length gives the same order as the length, without a root. Extents (1,2,2) give 9
// and (2,2,2) give 12, so at equal importance the second draws first. A null probe measures 0.
float SquaredExtent(const DeferredReflectionProbe* probe) {
  if (probe == nullptr) return 0.0f;
  const Float3& e = probe->extent;
  return e.x * e.x + e.y * e.y + e.z * e.z;
}
}  // namespace

bool CompareReflectionProbes(const DeferredReflectionProbe* a, const DeferredReflectionProbe* b) {
  const int32_t left = ImportanceOf(a);
  const int32_t right = ImportanceOf(b);
  if (left != right) return left < right;
  return SquaredExtent(a) > SquaredExtent(b);
}

void SortReflectionProbes(const DeferredReflectionProbe** probes, int32_t count) {
  if (probes == nullptr || count < 2) return;
  // Stable: probes that compare equal keep the scene's order from frame to frame.
  std::stable_sort(probes, probes + count, &CompareReflectionProbes);
}

void SetReflectionProbeListSource(ReflectionProbeListSource source) { gProbeSource = source; }

int32_t GetSceneReflectionProbes(DeferredReflectionProbe* out, int32_t capacity) {
  return gProbeSource != nullptr ? gProbeSource(out, capacity) : 0;
}
