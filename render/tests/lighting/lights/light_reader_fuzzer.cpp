// Arbitrary bytes read as a stored light by the binary and the byte-swapping reader: the reader
// never goes past the data, and after the consistency check every setting is inside its range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/core/object_table.h"
#include "render/lighting/lights/light.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  Light* light = NewFuzzObject<Light>();
  ReadFromFuzzBytes<Reader>(*light, data, size);
  light->CheckConsistency();
  const LightRenderData& d = *light->GetRenderData();
  if (d.type < kLightTypeSpot || d.type > kLightTypeArea) std::abort();
  if (!(d.spotAngle >= 1.0f && d.spotAngle <= kLightMaxSpotAngle)) std::abort();
  if (d.bakingMode != 1 && d.bakingMode != 2 && d.bakingMode != 4) std::abort();
  if (!(d.range >= 0.0f) || !(d.shadows.strength >= 0.0f && d.shadows.strength <= 1.0f)) std::abort();
  if (d.GetReferenceCount() != 1) std::abort();
  DestroyObjectNow(light);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ReadInBothByteOrders(size, 1u << 16, &DefineLightClass,
                              [&]<class Reader>() { ReadOnce<Reader>(data, size); });
}
