/*
 * Finishes the half-size level by adding the uncovered texels from the faces, then packs each
 * level into the faces and averages it into the next within the same buffer. The uncovered texels
 * must be added before the first level is packed, and the faces must already hold their full-size
 * texels.
 */
#include "gi/data/cubemaps/cube_mip_chain.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "gi/data/gather/gather_layouts.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_unpack.h"
#include "gi/runtime/kernels/texel_formats.h"

namespace {

uint32_t LoadU32(const uint8_t* at) { return uint32_t(GiLoadI32(at)); }

void Pack(const CubeMapUpdateRequest& request, const float* texel, ptrdiff_t index, int face) {
  GiTexelColor colour;
  std::memcpy(&colour, texel, sizeof colour);
  PackTexel(colour, static_cast<GiTexelFormat>(request.outputFormat), uint32_t(index), request.faces[face],
            static_cast<int32_t>(request.redFirst));
}

// Face f's full-size texel at index, read back (8 bytes for halves, else 4: a texel's own bytes).
void Unpack(const CubeMapUpdateRequest& request, int face, ptrdiff_t index, float* out) {
  const bool halves = request.outputFormat == 0;
  const uint8_t* at = static_cast<const uint8_t*>(request.faces[face]) + (halves ? 8 : 4) * index;
  uint64_t texel = 0;
  // A 4-byte texel fills the low half of the zeroed word, and the high half stays 0.
  std::memcpy(&texel, at, halves ? 8 : 4);
  UnpackTexel(request.outputFormat, static_cast<int32_t>(request.redFirst), texel, out);
}

}  // namespace

void BuildCubeMapMipChain(const CubeMapUpdateRequest& request, float* half) {
  const uint8_t* blob = static_cast<const uint8_t*>(request.scObject->slots[1].blob);
  const ptrdiff_t o = LoadU32(blob + 40);
  const ptrdiff_t side = o / 2, area = side * side;
  const __m128 weight = _mm_set1_ps(kHalfLevelWeight);
  // Uncovered texels: their entries follow the sample records.
  const int32_t uncovered = int32_t(LoadU32(blob + 52));
  const uint8_t* entries = blob + 80 + 16 * ptrdiff_t(LoadU32(blob + 48));
  for (int32_t n = 0; n < uncovered; ++n) {
    const uint32_t u = GiLoadU16(entries + 4 * ptrdiff_t(n)), t = GiLoadU16(entries + 4 * ptrdiff_t(n) + 2);
    // t counts rows through the six faces stacked on each other. With o = 8, u = 5 and t = 19:
    // face 2, row 3, full-size index 29, and the half-size texel is 2 * 16 + 1 * 4 + 2 = 38.
    const int face = int(t / o);
    const ptrdiff_t row = t % o;
    alignas(16) float texel[4];
    Unpack(request, face, u + row * o, texel);
    float* target = half + 4 * (face * area + (row / 2) * side + u / 2);
    // Each uncovered texel adds its weighted share to the half-size texel above it, on top of what
    // is already there.
    _mm_storeu_ps(target, _mm_add_ps(_mm_loadu_ps(target), _mm_mul_ps(_mm_load_ps(texel), weight)));
  }
  // Levels: level b is packed from the buffer, and its 2 x 2 sums, weighted, are written back from the
  // buffer's start (behind the reads: the cursor never passes the texels still to be read).
  const ptrdiff_t mipStart = o * o;
  ptrdiff_t b = side, d = 0;
  // Both inner loops step by 2, so b must be even at each level above 1, which holds when o is a
  // power of two. With o = 2 the loop is skipped and the half-size level is itself the last one.
  while (b > 1) {
    float* cursor = half;
    for (int face = 0; face < 6; ++face) {
      const float* level = half + 4 * face * b * b;
      for (ptrdiff_t r = 0; r < b; r += 2) {
        for (ptrdiff_t c = 0; c < b; c += 2) {
          const float* t00 = level + 4 * (r * b + c);
          const float* t01 = t00 + 4;
          const float* t10 = t00 + 4 * b;
          const float* t11 = t10 + 4;
          // All four texels are packed and loaded before the store below, which for the first
          // block lands on t00 itself.
          Pack(request, t00, mipStart + d + r * b + c, face);
          Pack(request, t01, mipStart + d + r * b + c + 1, face);
          Pack(request, t10, mipStart + d + (r + 1) * b + c, face);
          Pack(request, t11, mipStart + d + (r + 1) * b + c + 1, face);
          const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(t00), _mm_loadu_ps(t01)),
                                        _mm_add_ps(_mm_loadu_ps(t10), _mm_loadu_ps(t11)));
          _mm_storeu_ps(cursor, _mm_mul_ps(sum, weight));
          cursor += 4;
        }
      }
    }
    // d is the texel offset of the next level in the mip area. With o = 8 the levels of size 4, 2
    // and 1 start at indices 64, 80 and 84.
    d += b * b;
    b /= 2;
  }
  // The last averages lie one texel per face at the buffer's start.
  for (int face = 0; face < 6; ++face) Pack(request, half + 4 * face, mipStart + d, face);
}
