/*
 * Appends geometry to a shared vertex and index buffer for dynamic batching. Vertices go through a
 * replaceable writer function and then get fix-ups for filled-in normals and tangents; indices are
 * copied or rebased to where the vertices landed. The count and write functions for indices must
 * agree, since the first gives the room the second fills. The writer pointer is the only state.
 */
#include "graphics/device/geometry/dynamic_batch_writers.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <cstring>

#include "foundation/system/cpu_features.h"

#include "graphics/device/device_types.h"
#include "graphics/vertex_channels/vertex_data.h"
#include "graphics/vertex_channels/vertex_format.h"
#include "graphics/vertex_channels/vertex_transforms.h"

namespace {
// The CPU vertex transforms of the mesh kernel, below this layer; tests may put their own.
DynamicBatchVertexWriter gVertexWriter = &WriteBatchedVertices;

// Indices rebased sixteen at a time, on processors with the wide integer adds; returns how many.
__attribute__((target("avx2"))) int32_t RebaseIndicesWide(uint16_t* out, const uint16_t* indices, int32_t count,
                                                          int32_t offset) {
  // Requires a processor with AVX2, which the caller checks. The loads and stores are unaligned
  // ones, so the buffers need only 16-bit alignment.
  const __m256i step = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(offset)));
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_add_epi16(v, step));
  }
  return i;
}
}

int32_t CountDynamicBatchIndices(int32_t count, int32_t topology, bool joinStrip) {
  if (count <= 0) return 0;
  if (topology != kTopologyTriangleStrip) return count;
  // Two indices join the strip to the previous one and one pads an odd count. A joined strip of 5
  // takes 5 + 2 + 1 = 8. Keeping totals even starts the next strip at an even position, which
  // preserves its winding.
  return count + (joinStrip ? 2 : 0) + (count % 2 != 0 ? 1 : 0);
}

int32_t WriteDynamicBatchIndices(uint16_t* destination, const uint16_t* indices, int32_t count, int32_t offset,
                                 int32_t topology, bool joinStrip) {
  if (count <= 0) return 0;
  uint16_t* out = destination;
  const bool strip = topology == kTopologyTriangleStrip;
  if (strip && joinStrip) {
    // Joining reads the index just before destination, so at least one must already be there.
    // After a last index of 3, indices 0, 1, 2 with offset 4 become 3, 4, 4, 5, 6, 6: the repeats
    // form triangles without area.
    const uint16_t previous = destination[-1];
    *out++ = previous;
    *out++ = static_cast<uint16_t>(indices[0] + offset);
  }
  // Sixteen or eight at a time: a 16-bit add wraps as the cast of the sum does.
  int32_t i = GetCpuFeatureFlags().avx2 != 0 ? RebaseIndicesWide(out, indices, count, offset) : 0;
  out += i;
  const __m128i step = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(offset)));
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

// Returns the vertices written, or 0 on failure. indexOut moves only on success, but vertexOut is
// passed by value, so the caller advances it. Indices count from the first copied vertex, as
// sourceFirstVertex is not subtracted from them.
int32_t AppendTransformedGeometry(uint8_t* vertexOut, uint16_t*& indexOut, uint32_t flags, const Matrix44& matrix,
                                  const VertexData* vertexSource, int32_t vertexCount, const uint16_t* indices,
                                  int32_t indexCount, int32_t firstVertex, int32_t stride, uint32_t channels,
                                  int32_t sourceFirstVertex) {
  if (gVertexWriter == nullptr || vertexSource == nullptr || vertexCount <= 0 || sourceFirstVertex < 0) return 0;
  const int32_t written =
      gVertexWriter(matrix, vertexSource, sourceFirstVertex, vertexCount, vertexOut, stride, channels, flags);
  // A short write counts as failure before any index goes out, so no index can refer to a vertex
  // that was not written.
  if (written != vertexCount) return 0;
  auto lacks = [&](uint32_t channel) {
    return (channels & (1u << channel)) == 0 || !vertexSource->HasChannel(channel);
  };
  // The writer fills the turned +z normal and +x tangent with w 1; the batched parts face -z and
  // keep w -1.
  const bool flipNormal = (flags & kTransformFillNormal) != 0 && lacks(kChannelNormal);
  const bool tangentSign = (flags & kTransformFillTangent) != 0 && lacks(kChannelTangent);
  if (flipNormal || tangentSign) {
    // Byte 12 is right behind a three-float position. The tangent's w is taken as the last float
    // of the stride, so the tangent must end the vertex.
    constexpr size_t kNormalOffset = 12;
    const float minusOne = -1.0f;
    for (int32_t v = 0; v < vertexCount; ++v) {
      uint8_t* vertex = vertexOut + static_cast<size_t>(v) * static_cast<size_t>(stride);
      if (flipNormal) {
        float normal[3];
        std::memcpy(normal, vertex + kNormalOffset, sizeof normal);
        for (float& component : normal) component = -component;
        std::memcpy(vertex + kNormalOffset, normal, sizeof normal);
      }
      if (tangentSign) std::memcpy(vertex + stride - sizeof(float), &minusOne, sizeof minusOne);
    }
  }
  if (indices != nullptr && indexCount > 0) {
    if (firstVertex == 0) {
      std::memcpy(indexOut, indices, sizeof(uint16_t) * static_cast<size_t>(indexCount));
      indexOut += indexCount;
    } else {
      // Triangle topology means no joining or padding, so exactly indexCount indices are added, as
      // in the plain copy above.
      indexOut += WriteDynamicBatchIndices(indexOut, indices, indexCount, firstVertex, kTopologyTriangles, false);
    }
  }
  return written;
}

// Null is allowed and makes appending return 0. The pointer is not atomic, so change it only while
// no other thread is appending.
void SetDynamicBatchVertexWriter(DynamicBatchVertexWriter writer) { gVertexWriter = writer; }
DynamicBatchVertexWriter GetDynamicBatchVertexWriter() { return gVertexWriter; }
