// Arbitrary bytes read as a stored surface material by the binary, byte-swapping and named readers:
// whatever is read, the frictions are finite and not negative, the restitution lies in [0, 1] and
// both combines are stored modes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "physics/materials/surface_material.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void Check(const SurfaceMaterial& material) {
  for (float friction : {material.GetDynamicFriction(), material.GetStaticFriction()}) {
    if (!(friction >= 0.0f) || !std::isfinite(friction)) std::abort();
  }
  if (!(material.GetRestitution() >= 0.0f && material.GetRestitution() <= 1.0f)) std::abort();
  for (int32_t combine : {material.GetStoredFrictionCombine(), material.GetStoredRestitutionCombine()}) {
    if (combine < 0 || combine > 3) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!StartQuietObjectSystemOnce([] {})) std::abort();
  ReadInEveryForm<SurfaceMaterial>(data, size, "SurfaceMaterial", [](SurfaceMaterial& material) { Check(material); });
  return 0;
}
