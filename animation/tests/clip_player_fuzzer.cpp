// Reads a clip player from arbitrary bytes through both binary readers and the named reader (in both
// byte orders) over the layout the player describes, then parses the same bytes as material
// attribute texts and hashes them as binding keys. Damaged input must end in a player whose lists
// hold what their counts say and whose culling mode is never 2 or 3, never in a crash, a leak or a
// read outside the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "animation/clips/clip_player.h"
#include "animation/tests/region_records_fuzzing.h"

namespace {

void Walk(ClipPlayerComponent& player) {
  if (player.clips.size > player.clips.Capacity()) std::abort();
  if (player.cullingMode == 2 || player.cullingMode == 3) std::abort();
  player.SetCullingMode(player.cullingMode);
  if (player.GetClipCount() != static_cast<int32_t>(player.clips.size)) std::abort();
}

constexpr char kClassName[] = "ClipPlayerComponent";

void ParseAttributes(const uint8_t* data, size_t size) {
  // Each zero byte ends one text.
  std::string text;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != 0) {
      text.push_back(static_cast<char>(data[i]));
      continue;
    }
    MaterialAttribute parsed{};
    if (ParseMaterialAttribute(text.c_str(), parsed)) {
      if (parsed.materialIndex < 0 || parsed.component < 0 || parsed.component > 3) std::abort();
      if (parsed.valueKind < kClipMaterialFloat || parsed.valueKind > kClipMaterialScaleOffsetComponent) std::abort();
    }
    if (BindingKeyHash(text.c_str(), text.c_str()) < 2) std::abort();
    text.clear();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzAssetReads<ClipPlayerComponent, kClassName, &Walk>(data, size);
  ParseAttributes(data, size);
  return 0;
}
