// Arbitrary bytes read as a stored visibility data asset, visibility settings, gate, volume and zone
// by the binary, byte-swapping and named readers: no array outgrows the data, and a data block
// reaches the culling kit (a fake that keeps a copy) only as far as the bytes go.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/core/core_classes.h"
#include "render/lighting/visibility/visibility_data.h"
#include "render/lighting/zone_component.h"
#include "render/tests/lighting/visibility/fake_culling_kit.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

FakeCullingKit gKit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto setUp = [] {
    DefineVisibilityClasses();
    DefineZoneComponentClass();
    SetModuleClassRegistration(&RegisterSceneVisibilitySettingsClass);
  };
  if (!TakeFuzzInput(size, 1u << 20, setUp)) return 0;
  SetCullingModuleInterface(&gKit);
  ReadInEveryForm<VisibilityDataAsset>(data, size, "VisibilityDataAsset", [size](VisibilityDataAsset& asset) {
    // A stored count the data cannot hold reads as none: at most one record per remaining byte.
    if (asset.records.size > size) std::abort();
    if (asset.GetDataBlock() != nullptr && gKit.GetDataSize(asset.GetDataBlock()) > size) std::abort();
    asset.GetTotalRendererCount();
  });
  ReadInEveryForm<SceneVisibilitySettings>(data, size, "SceneVisibilitySettings",
                                           [size](SceneVisibilitySettings& settings) {
                                             if (settings.renderers.size + settings.gates.size > size) std::abort();
                                           });
  ReadInEveryForm<VisibilityGate>(data, size, "VisibilityGate", [](VisibilityGate& gate) { gate.IsOpen(); });
  ReadInEveryForm<VisibilityVolume>(data, size, "VisibilityVolume", [](VisibilityVolume&) {});
  ReadInEveryForm<ZoneComponent>(data, size, "ZoneComponent", [](ZoneComponent&) {});
  SetCullingModuleInterface(nullptr);
  gKit.ForgetReleased();
  return 0;
}
