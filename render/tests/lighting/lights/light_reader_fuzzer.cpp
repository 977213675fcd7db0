// Arbitrary bytes read as a stored light by the binary and the byte-swapping reader: the reader
// never goes past the data, and after the consistency check every setting is inside its range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/core/object_table.h"
#include "render/lighting/lights/light.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  auto* light = static_cast<Light*>(CreateObjectOfType(&Light::typeInfo, 0, kMemoryTagDefault, 0));
  if (light == nullptr) std::abort();
  light->ResetToDefaults();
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
  if (size > (1u << 16)) return 0;
  if (!StartQuietObjectSystemOnce(&DefineLightClass)) std::abort();
  ReadOnce<BinaryReader>(data, size);
  ReadOnce<SwappedBinaryReader>(data, size);
  return 0;
}
