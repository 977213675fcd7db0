#include "render/geometry/meshes/strips/triangle_strips.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include "render/geometry/meshes/strips/stripifier.h"

namespace {
bool Distinct(uint32_t a, uint32_t b, uint32_t c) { return (a != b) & (a != c) & (b != c); }

template <typename Out>
Out* WriteStripTriangles(const uint16_t* s, size_t count, Out* out) {
  for (size_t i = 0; i + 2 < count; ++i) {
    const uint16_t a = s[i], b = s[i + 1], c = s[i + 2];
    if (!Distinct(a, b, c)) continue;
    // Odd windows run the other way round: exchanging the first two corners keeps the winding.
    *out++ = (i & 1) == 0 ? a : b;
    *out++ = (i & 1) == 0 ? b : a;
    *out++ = c;
  }
  return out;
}

template <typename Out>
bool AppendStrip(const uint16_t* strip, size_t count, DynamicArray<Out>& out) {
  const size_t added = 3 * CountStripTriangles(strip, count);
  if (added == 0) return true;
  if (out.tag == 0) out.tag = kMemoryTagThreadTemp;
  if (!out.ReserveElements(out.size + added)) return false;
  out.size = static_cast<size_t>(WriteStripTriangles(strip, count, out.data + out.size) - out.data);
  return true;
}
}  // namespace

size_t CountStripTriangles(const uint16_t* strip, size_t count) {
  size_t triangles = 0;
  for (size_t i = 0; i + 2 < count; ++i) triangles += Distinct(strip[i], strip[i + 1], strip[i + 2]) ? 1 : 0;
  return triangles;
}

uint16_t* StripToTriangles16(const uint16_t* strip, size_t count, uint16_t* out) {
  return WriteStripTriangles(strip, count, out);
}
// Windows begin..end-1 (begin even) in even-odd pairs, so that the corner order needs no test: each
// is stored and kept only when its corners differ.
static uint16_t* WriteWindowPairs(const uint16_t* s, size_t begin, size_t end, uint16_t* out) {
  size_t k = begin;
  for (; k + 1 < end; k += 2) {
    const uint16_t a = s[k], b = s[k + 1], c = s[k + 2], d = s[k + 3];
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out += Distinct(a, b, c) ? 3 : 0;
    out[0] = c;
    out[1] = b;
    out[2] = d;
    out += Distinct(b, c, d) ? 3 : 0;
  }
  if (k < end) {
    out[0] = s[k];
    out[1] = s[k + 1];
    out[2] = s[k + 2];
    out += Distinct(s[k], s[k + 1], s[k + 2]) ? 3 : 0;
  }
  return out;
}

// Eight windows of a block without repeats from two loads: a0 a1 a2, a2 a1 a3, a2 a3 a4, ... as three
// byte shuffles (the words of each output vector picked from s[k..k+7] or s[k+2..k+9]).
__attribute__((target("ssse3"))) static uint16_t* WriteBlockShuffled(const uint16_t* s, size_t begin, size_t end,
                                                                      uint16_t* out) {
  const __m128i first = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 4, 5, 2, 3, 6, 7, 4, 5, 6, 7);
  const __m128i second = _mm_setr_epi8(8, 9, 8, 9, 6, 7, 10, 11, 8, 9, 10, 11, 12, 13, 12, 13);
  const __m128i third = _mm_setr_epi8(6, 7, 10, 11, 8, 9, 10, 11, 12, 13, 12, 13, 10, 11, 14, 15);
  for (size_t k = begin; k < end; k += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(a, first));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_shuffle_epi8(a, second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_shuffle_epi8(b, third));
    out += 24;
  }
  return out;
}

static uint16_t* WriteBlockPlain(const uint16_t* s, size_t begin, size_t end, uint16_t* out) {
  for (size_t k = begin; k < end; k += 2) {
    out[0] = s[k];
    out[1] = s[k + 1];
    out[2] = s[k + 2];
    out[3] = s[k + 2];
    out[4] = s[k + 1];
    out[5] = s[k + 3];
    out += 6;
  }
  return out;
}

uint16_t* StripToTrianglesWithRoom16(const uint16_t* s, size_t count, uint16_t* out) {
  static const bool kShuffles = __builtin_cpu_supports("ssse3");
  if (count < 3) return out;
  constexpr size_t kBlock = 64;  // windows, an even number
  const size_t windows = count - 2;
  size_t i = 0;
  // Blocks without a degenerate window (the usual case) are written straight through.
  for (; i + kBlock <= windows; i += kBlock) {
    // A window repeats an index when a value equals its next or the one after; eight windows at a
    // time (the loads stay inside the block's windows plus their two last corners).
    __m128i repeats = _mm_setzero_si128();
    for (size_t k = i; k < i + kBlock; k += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 1));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 2));
      repeats = _mm_or_si128(repeats, _mm_or_si128(_mm_cmpeq_epi16(a, b),
                                                   _mm_or_si128(_mm_cmpeq_epi16(a, c), _mm_cmpeq_epi16(b, c))));
    }
    if (_mm_movemask_epi8(repeats) != 0) {
      out = WriteWindowPairs(s, i, i + kBlock, out);
      continue;
    }
    out = kShuffles ? WriteBlockShuffled(s, i, i + kBlock, out) : WriteBlockPlain(s, i, i + kBlock, out);
  }
  return WriteWindowPairs(s, i, windows, out);
}
// Four quads from two loads into three stores.
__attribute__((target("ssse3"))) static size_t WriteQuadsShuffled(const uint16_t* q, size_t quadCount,
                                                                   uint16_t* out) {
  const __m128i first = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 0, 1, 4, 5, 6, 7, 8, 9, 10, 11);
  const __m128i secondLow = _mm_setr_epi8(12, 13, 8, 9, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i secondHigh = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 4, 5, 0, 1);
  const __m128i third = _mm_setr_epi8(4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 8, 9, 12, 13, 14, 15);
  size_t t = 0;
  for (; t + 4 <= quadCount; t += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4 * t));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4 * t + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(a, first));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                     _mm_or_si128(_mm_shuffle_epi8(a, secondLow), _mm_shuffle_epi8(b, secondHigh)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_shuffle_epi8(b, third));
    out += 24;
  }
  return t;
}

uint16_t* QuadsToTriangles16(const uint16_t* quads, size_t quadCount, uint16_t* out) {
  static const bool kShuffles = __builtin_cpu_supports("ssse3");
  const size_t done = kShuffles ? WriteQuadsShuffled(quads, quadCount, out) : 0;
  out += 6 * done;
  for (size_t t = done; t < quadCount; ++t) {
    const uint16_t* q = quads + 4 * t;
    out[0] = q[0];
    out[1] = q[1];
    out[2] = q[2];
    out[3] = q[0];
    out[4] = q[2];
    out[5] = q[3];
    out += 6;
  }
  return out;
}

uint32_t* StripToTriangles32(const uint16_t* strip, size_t count, uint32_t* out) {
  return WriteStripTriangles(strip, count, out);
}
bool AppendStripAsTriangles16(const uint16_t* strip, size_t count, DynamicArray<uint16_t>& out) {
  return AppendStrip(strip, count, out);
}
bool AppendStripAsTriangles32(const uint16_t* strip, size_t count, DynamicArray<uint32_t>& out) {
  return AppendStrip(strip, count, out);
}

bool ConvertTrianglesToStrip(const uint32_t* indices, size_t indexCount, TempWordVector& out) {
  out.Clear();
  if (out.tag == 0) out.tag = kMemoryTagThreadTemp;
  const size_t faceCount = indexCount / 3;
  if (indices == nullptr || faceCount == 0 || faceCount > (1u << 30) / 3) return false;
  // Triangles with a repeated corner have no edges to walk; they are left out before linking.
  auto* faces = static_cast<uint32_t*>(ENGINE_ALLOCATE(sizeof(uint32_t) * faceCount * 3, kMemoryTagStripifier));
  if (faces == nullptr) return false;
  uint32_t kept = 0;
  for (size_t f = 0; f < faceCount; ++f) {
    const uint32_t* c = indices + 3 * f;
    if (!Distinct(c[0], c[1], c[2])) continue;
    for (int k = 0; k < 3; ++k) faces[3 * kept + k] = c[k];
    ++kept;
  }
  bool converted = false;
  {
    Stripifier stripifier;
    StripifyResult result{};
    if (kept > 0 && stripifier.Init(kept, nullptr, faces) && stripifier.Compute(result)) {
      const uint32_t length = result.lengths[0];
      // Exactly the strip's length: a fresh buffer of that capacity.
      out.FreeStorage();
      out.capacity = 0;
      if (out.ReserveElements(length)) {
        for (uint32_t i = 0; i < length; ++i) out.data[i] = result.vertices[i];
        out.size = length;
        converted = true;
      }
    }
  }
  ENGINE_FREE(faces, kMemoryTagStripifier);
  return converted;
}
