// Reads an override controller from arbitrary bytes through both binary readers and the named reader
// (in both byte orders). Whatever it holds, its queries answer without a crash: the wrapped
// controller does not resolve, so the clips are empty and no clip bindings are made, and its pairs
// are kept as read.
#include <cstdint>
#include <cstdlib>

#include "animation/controller/controller_override_asset.h"
#include "animation/tests/region_records_fuzzing.h"

namespace {

void Walk(ControllerOverrideAsset& asset) {
  if (asset.Pairs().size > asset.Pairs().Capacity()) std::abort();
  const size_t pairs = asset.Pairs().size;
  if (asset.GetClips().size != 0) std::abort();
  asset.BuildClipBindings();
  if (asset.GetCompiledClipSet() != nullptr || asset.Pairs().size != pairs) std::abort();
  (void)asset.GetOverrideClipByName("Walk", true);
  ResolveBaseController(&asset);
}

constexpr char kClassName[] = "ControllerOverrideAsset";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = StartQuietObjectSystemOnce();
  (void)started;
  return FuzzAssetReads<ControllerOverrideAsset, kClassName, &Walk>(data, size);
}
