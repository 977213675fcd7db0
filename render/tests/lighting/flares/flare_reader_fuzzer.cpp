// Arbitrary bytes read as stored flare assets, flare components, halo components and decal
// projectors by the binary and the byte-swapping reader: nothing crashes or leaks, the
// element list holds what was read, a projector's limits hold after its consistency check, and every
// object is destroyed without a leak.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/core/object_table.h"
#include "render/lighting/cameras/camera_constants.h"
#include "render/lighting/decals/decal_projector.h"
#include "render/lighting/flares/flare_asset.h"
#include "render/lighting/flares/flare_component.h"
#include "render/lighting/flares/light_halo.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

template <class T, class Reader>
T* ReadOnce(const uint8_t* data, size_t size) {
  auto* object = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, 0));
  if (object == nullptr) std::abort();
  object->ResetToDefaults();
  ReadFromFuzzBytes<Reader>(*object, data, size);
  object->CheckConsistency();
  return object;
}

template <class Reader>
void ReadAll(const uint8_t* data, size_t size) {
  FlareAsset* asset = ReadOnce<FlareAsset, Reader>(data, size);
  if (asset->elements.size > asset->elements.Capacity()) std::abort();
  // Every stored element is 32 bytes: a list longer than the data cannot have been read.
  if (asset->elements.size > size / 32 + 1) std::abort();
  DestroyObjectNow(asset);
  FlareComponent* component = ReadOnce<FlareComponent, Reader>(data, size);
  if (component->slot != -1) std::abort();
  DestroyObjectNow(component);
  LightHalo* halo = ReadOnce<LightHalo, Reader>(data, size);
  if (halo->haloId != 0) std::abort();
  DestroyObjectNow(halo);
  DecalProjector* projector = ReadOnce<DecalProjector, Reader>(data, size);
  const bool ordered = projector->orthographic != 0 || projector->farClip >= projector->nearClip + kMinClipRange ||
                       std::isnan(projector->farClip) || std::isnan(projector->nearClip);
  if (!ordered) std::abort();
  DestroyObjectNow(projector);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ReadInBothByteOrders(
      size, 1u << 16,
      [] {
        DefineFlareAssetClass();
        DefineFlareComponentClasses();
        DefineHaloClasses();
        DefineDecalProjectorClass();
      },
      [&]<class Reader>() { ReadAll<Reader>(data, size); });
}
