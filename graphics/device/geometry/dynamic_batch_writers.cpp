#include "graphics/device/geometry/dynamic_batch_writers.h"

#include <emmintrin.h>

#include "graphics/device/device_types.h"
#include "render/geometry/vertex/vertex_transforms.h"

namespace {
// The CPU vertex transforms of the mesh kernel, below this layer; tests may put their own.
DynamicBatchVertexWriter gVertexWriter = &WriteBatchedVertices;
}

int32_t CountDynamicBatchIndices(int32_t count, int32_t topology, bool joinStrip) {
  if (count <= 0) return 0;
  if (topology != kTopologyTriangleStrip) return count;
  return count + (joinStrip ? 2 : 0) + (count % 2 != 0 ? 1 : 0);
}

int32_t WriteDynamicBatchIndices(uint16_t* destination, const uint16_t* indices, int32_t count, int32_t offset,
                                 int32_t topology, bool joinStrip) {
  if (count <= 0) return 0;
  uint16_t* out = destination;
  const bool strip = topology == kTopologyTriangleStrip;
  if (strip && joinStrip) {
    const uint16_t previous = destination[-1];
    *out++ = previous;
    *out++ = static_cast<uint16_t>(indices[0] + offset);
  }
  // Eight at a time: a 16-bit add wraps as the cast of the sum does.
  const __m128i step = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(offset)));
  int32_t i = 0;
  for (; i + 8 <= count; i += 8, out += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi16(v, step));
  }
  for (; i < count; ++i) *out++ = static_cast<uint16_t>(indices[i] + offset);
  if (strip && count % 2 != 0) {
    *out = out[-1];
    ++out;
  }
  return static_cast<int32_t>(out - destination);
}

void SetDynamicBatchVertexWriter(DynamicBatchVertexWriter writer) { gVertexWriter = writer; }
DynamicBatchVertexWriter GetDynamicBatchVertexWriter() { return gVertexWriter; }
