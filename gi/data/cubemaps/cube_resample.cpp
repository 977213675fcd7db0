/*
 * Resizes a cube map by repeated passes that double or halve the face size, each taking a 3 x 3
 * weighted filter around the target texel's direction. ResampleCubeMap copies the source into the
 * first of two sets of faces in the scratch, lets FilterPass work back and forth between them, and
 * packs the last result into the output faces. The scratch must have the size
 * GetCubeResampleScratchSize gives, which also serves as the check of both sizes.
 */
#include "gi/data/cubemaps/cube_resample.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gi/data/gi_cube_face.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_value_tests.h"
#include "gi/runtime/kernels/probe_solve_entries.h"
#include "gi/runtime/kernels/texel_formats.h"
#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

constexpr float kFilter[3][3] = {{kResampleCornerWeight, kResampleEdgeWeight, kResampleCornerWeight},
                                 {kResampleEdgeWeight, kResampleCentreWeight, kResampleEdgeWeight},
                                 {kResampleCornerWeight, kResampleEdgeWeight, kResampleCornerWeight}};

// For 8, 8 & 7 is 0; for 6, 6 & 5 is 4. The first test keeps out 0 and negative values.
bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// One pass: the faces of size c in from to the faces of size n in to.
void FilterPass(const float* from, int32_t c, float* to, int32_t n, const float (*rotation)[4], ptrdiff_t block) {
  // The filter taps lie one target texel apart, not one source texel. When the size doubles from 4
  // to 8, the step is 1/8 of a face, half a source texel.
  const float step = 1.0f / float(n);
  const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
  const __m128 alpha = _mm_set1_ps(kResampleAlpha);
  for (int32_t f = 0; f < 6; ++f) {
    float* out = to + 4 * block * f;
    for (int32_t y = 0; y < n; ++y) {
      const float cy = (float(y) + kTexelCentre) * step;
      for (int32_t x = 0; x < n; ++x) {
        const float cx = (float(x) + kTexelCentre) * step;
        __m128 sum = _mm_setzero_ps();
        for (int a = 0; a < 3; ++a) {
          for (int b = 0; b < 3; ++b) {
            alignas(16) float dir[4];
            // At a face's border a tap can lie outside 0 to 1. Its direction then points past the
            // edge, and the face to read is found again from the direction, so the filter can take
            // texels from a neighbouring face.
            CubeFaceDirection(f, float(b - 1) * step + cx, float(a - 1) * step + cy, dir);
            if (rotation != nullptr) {
              // The direction is a row vector times the matrix: row i is scaled by component i.
              // dir[3] is 0, so the fourth row adds nothing for finite values.
              __m128 r = _mm_mul_ps(_mm_set1_ps(dir[0]), _mm_loadu_ps(rotation[0]));
              r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(dir[1]), _mm_loadu_ps(rotation[1])));
              r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(dir[2]), _mm_loadu_ps(rotation[2])));
              r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(dir[3]), _mm_loadu_ps(rotation[3])));
              _mm_store_ps(dir, r);
            }
            int32_t face = 0;
            float u = 0.0f, v = 0.0f;
            CubeFaceCoordinates(dir, c, &face, &u, &v);
            // The nearest texel is taken by dropping the fraction. A coordinate on the far border,
            // such as u = 4 with c = 4, would give column 4 and is brought back to 3.
            int32_t column = int32_t(u), row = int32_t(v);
            if (column > c - 1) column = c - 1;
            if (row > c - 1) row = c - 1;
            if (column < 0) column = 0;
            if (row < 0) row = 0;
            // Faces lie block texels apart whatever the current size, while rows inside a face are
            // packed at c texels. Offsets are whole texels of 16 bytes, so the aligned load works
            // as long as the scratch itself is aligned.
            const float* texel = from + 4 * (block * face + ptrdiff_t(row) * c + column);
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kFilter[a][b]), _mm_load_ps(texel)));
          }
        }
        // The filtered fourth lane is dropped and replaced by the fixed alpha.
        _mm_store_ps(out + 4 * (ptrdiff_t(y) * n + x), _mm_or_ps(_mm_andnot_ps(alphaLane, sum), _mm_and_ps(alphaLane, alpha)));
      }
    }
  }
}

}  // namespace

// Sets an identity rotation and a default scale over cleared fields. The request must not be null,
// and the same pointer is returned.
CubeResampleRequest* CubeResampleRequest::Construct(CubeResampleRequest* request) {
  *request = CubeResampleRequest{};
  for (int i = 0; i < 4; ++i) request->rotation[i][i] = 1.0f;
  request->outputScale = kGiUnitUpper;
  return request;
}

int32_t GetCubeResampleScratchSize(const CubeResampleRequest* request) {
  if (request == nullptr || !IsPowerOfTwo(request->sourceSize) || !IsPowerOfTwo(request->targetSize)) return -1;
  const int64_t larger = request->sourceSize > request->targetSize ? request->sourceSize : request->targetSize;
  // 192 bytes are 2 sets of 6 faces at 16 bytes a texel. Going from 256 to 64 needs 65536 * 192 =
  // 12582912 bytes; a larger size of 4096 would need 3221225472, which does not fit the result and
  // gives -1.
  const int64_t size = larger * larger * 192;
  return size > INT32_MAX ? -1 : int32_t(size);
}

bool ResampleCubeMap(const CubeResampleRequest* request, void* scratch, int32_t* elapsedOut) {
  const uint64_t start = GiTimerTicks();
  bool missing = request == nullptr || scratch == nullptr || request->source == nullptr;
  // The loop condition tests missing first, so a null request is never read through.
  for (int f = 0; !missing && f < 6; ++f) missing = request->faces[f] == nullptr;
  if (missing) {
    GiReport(kGiSeverityWarning, "ResampleCubeMap: the request, its source, a face or the scratch is missing");
    return false;
  }
  if (GetCubeResampleScratchSize(request) < 0) {
    GiReport(kGiSeverityWarning, "ResampleCubeMap: sizes %d and %d are not both positive powers of two",
             request->sourceSize, request->targetSize);
    return false;
  }
  // The texel blocks are read and written 16 bytes at a time, aligned.
  if (!IsAlignedValue(reinterpret_cast<uintptr_t>(scratch), 16)) {
    GiReport(kGiSeverityWarning, "ResampleCubeMap: the scratch is not 16-byte aligned");
    return false;
  }
  const int32_t s = request->sourceSize, t = request->targetSize;
  const ptrdiff_t larger = s > t ? s : t;
  const ptrdiff_t block = larger * larger;  // texels per face block
  float* sets[2] = {static_cast<float*>(scratch), static_cast<float*>(scratch) + 4 * 6 * block};
  // The source faces are packed tightly, s * s texels each, and are spread out to the block
  // spacing here. Going from 64 to 256, a source face has 4096 texels and its block 65536.
  for (int j = 0; j < 6; ++j)
    std::memcpy(sets[0] + 4 * block * j, static_cast<const uint8_t*>(request->source) + ptrdiff_t(j) * s * s * 16,
                size_t(s) * size_t(s) * 16);
  int32_t c = s;
  int current = 0;
  bool first = true;
  // The body runs at least once, so equal sizes still get one filtered and rotated pass. Going
  // from 256 to 64 takes two passes, 128 and then 64. Both sizes being powers of two makes c land
  // exactly on t.
  do {
    const int32_t n = t > s ? 2 * c : (t < s ? c / 2 : c);
    // The rotation goes into the first pass alone; repeating it would turn the map further with
    // each pass.
    FilterPass(sets[current], c, sets[1 - current], n, first ? request->rotation : nullptr, block);
    current = 1 - current;
    c = n;
    first = false;
  } while (c != t);
  const __m128 scale = _mm_set1_ps(request->outputScale);
  for (int f = 0; f < 6; ++f) {
    const float* texels = sets[current] + 4 * block * f;
    for (ptrdiff_t i = 0; i < ptrdiff_t(t) * t; ++i) {
      GiTexelColor colour;
      // The scale multiplies all four lanes, the fixed alpha included.
      _mm_storeu_ps(&colour.r, _mm_mul_ps(_mm_load_ps(texels + 4 * i), scale));
      PackTexel(colour, static_cast<GiTexelFormat>(request->outputFormat), uint32_t(i), request->faces[f],
                static_cast<int32_t>(request->formatParameter));
    }
  }
  // The time is written on success only; after a refused request *elapsedOut keeps its old value.
  if (elapsedOut != nullptr) *elapsedOut = GiElapsedMicroseconds(start);
  return true;
}

// Maps u and v from 0 to 1 onto -1 to 1 on the face's plane and scales the result to unit length.
// Face 4 with u = 1 and v = 0.5 gives (1, 0, 1) and then about (0.707, 0, 0.707).
void CubeFaceDirection(int32_t face, float u, float v, float out[4]) {
  const float sx = u * 2.0f - 1.0f, sy = v * 2.0f - 1.0f;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  switch (face) {
    case 0: x = 1.0f, y = -sy, z = -sx; break;
    case 1: x = -1.0f, y = -sy, z = sx; break;
    case 2: x = sx, y = 1.0f, z = sy; break;
    case 3: x = sx, y = -1.0f, z = -sy; break;
    case 4: x = sx, y = -sy, z = 1.0f; break;
    case 5: x = -sx, y = -sy, z = -1.0f; break;
    default: break;
  }
  const float length2 = x * x + y * y + z * z;
  // A face outside 0 to 5 leaves x, y and z at 0 and ends here with a zero vector. The negated
  // test also catches a NaN length, for which the comparison is false.
  if (!(length2 > kGiTinyLength)) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    return;
  }
  // The estimate's 12 bits, refined by one Newton step.
  float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(length2)));
  r = r * (3.0f - length2 * r * r) * 0.5f;
  out[0] = x * r;
  out[1] = y * r;
  out[2] = z * r;
  out[3] = 0.0f;
}
