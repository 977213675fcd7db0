// Arbitrary bytes as a QXVS direction-cell blob: the first byte picks the item count, the rest is the
// blob. Blobs that pass validation are looked up in 1000 directions and blended, in both forms.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "gi/runtime/kernels/direction_cell_blend.h"
#include "gi/runtime/kernels/direction_cells.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint32_t itemCount = data[0];
  std::vector<uint8_t> blob(data + 1, data + size);
  // The converter runs before validation, so it must stay inside any blob.
  std::vector<uint8_t> swapped = blob;
  SwapDirectionCellSet(swapped.data(), swapped.size(), 2);
  if (!ValidateDirectionCellSet(blob.data(), blob.size(), itemCount)) return 0;
  const uint32_t cacheBytes = DirectionBlockCache::SizeFor(itemCount, blob.data());
  if (cacheBytes > (64u << 20)) return 0;
  std::vector<uint8_t> storage(cacheBytes + 16);
  auto* cache = new (reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t{15}))
      DirectionBlockCache;
  DirectionBlockCache::Init(cache, itemCount, blob.data());
  std::vector<uint8_t> output(itemCount + 1);
  uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(size);
  for (int i = 0; i < 1000; ++i) {
    float d[4];
    for (float& lane : d) {
      state = state * 1664525u + 1013904223u;
      lane = static_cast<float>(static_cast<int32_t>(state)) * (1.0f / 2147483648.0f);
    }
    if (i == 0) d[0] = d[1] = d[2] = 0.0f;
    if (i == 1) d[1] = INFINITY;
    BlendDirectionCellValues(blob.data(), itemCount, cache, output.data(), d);
    BlendDirectionCellBits(blob.data(), itemCount, cache, output.data(), d);
  }
  return 0;
}
