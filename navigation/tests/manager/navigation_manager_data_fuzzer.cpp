// Arbitrary bytes read as the navigation area table and as the scene navigation binding by every
// reader, then written and remapped again and the table's look-ups run. Nothing may crash, hang or
// leak.
#include <cstddef>
#include <cstdint>

#include "navigation/navigation_area_table.h"
#include "navigation/scene_navigation_binding.h"
#include "navigation/tests/navigation_fuzz_support.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void UseTable(NavigationAreaTable& table) {
  WriteAndRemapForFuzzing(table);
  for (uint32_t i = 0; i < kNavigationAreaCount; i += 7) table.FindAreaByName(table.areas[i].name);
  table.GetCost(5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartQuietObjectSystemOnce() || size > (1u << 20)) return 0;
  ReadInEveryForm<NavigationAreaTable>(data, size, kNavigationAreaTableTypeName,
                                       [](NavigationAreaTable& table) { UseTable(table); });
  ReadInEveryForm<SceneNavigationBinding>(data, size, kSceneNavigationBindingTypeName,
                                          [](SceneNavigationBinding& binding) {
                                            WriteAndRemapForFuzzing(binding);
                                            binding.HasMeshAsset();
                                          });
  return 0;
}
