// Arbitrary bytes read as a stored detail-level group, impostor asset and impostor renderer by the
// binary, the byte-swapping and the named reader: nothing crashes, the repaired group keeps at most
// eight levels and resolves none of the fuzzed renderers, and what was read writes and reads back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "render/pipeline/detail/detail_level_group.h"
#include "render/pipeline/impostors/impostor_asset.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void CheckGroup(DetailLevelGroup& group) {
  group.CheckConsistency();
  if (group.GetLevelCount() > kMaxDetailLevels) std::abort();
  // Nothing is loaded for the fuzzed ids, and a group without an owner is never registered.
  if (group.HasImpostorTail() || group.IsRegistered()) std::abort();
  group.ForceLevel(0);
  CheckWrittenFormIsStable(group);
}

void CheckAsset(ImpostorAsset& asset) {
  // The card read is the asset's own; a copy of it holds the same values.
  ImpostorData* copy = asset.GetData().CreateCopy();
  if (copy == nullptr || copy->vertices.size != asset.GetData().vertices.size) std::abort();
  copy->Release();
  CheckWrittenFormIsStable(asset);
}

void CheckRenderer(ImpostorRenderer& renderer) {
  renderer.RefreshAssetLink();
  if (renderer.GetCachedAsset() != nullptr || renderer.GetMaterialCount() != 0) std::abort();
  CheckWrittenFormIsStable(renderer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto setUp = [] {
    DefineRendererClass();
    DefineDetailLevelGroupClass();
    DefineImpostorAssetClass();
    DefineImpostorRendererClass();
  };
  if (!TakeFuzzInput(size, 1u << 16, setUp)) return 0;
  ReadInEveryForm<DetailLevelGroup>(data, size, "DetailLevelGroup", CheckGroup);
  ReadInEveryForm<ImpostorAsset>(data, size, "ImpostorAsset", CheckAsset);
  ReadInEveryForm<ImpostorRenderer>(data, size, "ImpostorRenderer", CheckRenderer);
  return 0;
}
