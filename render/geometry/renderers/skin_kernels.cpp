// SSE2 skinning: each matrix column is one register; the blended matrix is built once per vertex, in
// independent pairs so that a vertex waits on short chains. Processors with fused multiply-add run
// the same loops compiled for them.
#include "render/geometry/renderers/skin_kernels.h"

#include <emmintrin.h>

#include <cstdint>

#include <atomic>
#include <cstring>

#include "foundation/system/cpu_features.h"


namespace {
constexpr uint32_t kMaxLocalVertexBytes = 256;
// Below this many vertices the output is likely still in the caches when it is drawn from: stores
// go through them.
constexpr uint32_t kStreamedMinimumVertices = 4096;

struct Columns {
  __m128 c0, c1, c2, c3;
};

inline Columns LoadColumns(const Matrix44& m) {
  return {_mm_load_ps(m.m), _mm_load_ps(m.m + 4), _mm_load_ps(m.m + 8), _mm_load_ps(m.m + 12)};
}

inline Columns Weighted(const Matrix44& m, float weight) {
  const __m128 w = _mm_set1_ps(weight);
  return {_mm_mul_ps(_mm_load_ps(m.m), w), _mm_mul_ps(_mm_load_ps(m.m + 4), w), _mm_mul_ps(_mm_load_ps(m.m + 8), w),
          _mm_mul_ps(_mm_load_ps(m.m + 12), w)};
}

inline void AddWeighted(Columns& sum, const Matrix44& m, float weight) {
  const __m128 w = _mm_set1_ps(weight);
  sum.c0 = _mm_add_ps(sum.c0, _mm_mul_ps(_mm_load_ps(m.m), w));
  sum.c1 = _mm_add_ps(sum.c1, _mm_mul_ps(_mm_load_ps(m.m + 4), w));
  sum.c2 = _mm_add_ps(sum.c2, _mm_mul_ps(_mm_load_ps(m.m + 8), w));
  sum.c3 = _mm_add_ps(sum.c3, _mm_mul_ps(_mm_load_ps(m.m + 12), w));
}

template <int kBones>
inline Columns BlendedMatrix(const Matrix44* matrices, const uint8_t* weights) {
  if constexpr (kBones == 1) {
    int32_t index;
    std::memcpy(&index, weights, 4);
    return LoadColumns(matrices[index]);
  } else {
    float w[kBones];
    int32_t index[kBones];
    std::memcpy(w, weights, sizeof(w));
    std::memcpy(index, weights + sizeof(w), sizeof(index));
    Columns sum = Weighted(matrices[index[0]], w[0]);
    AddWeighted(sum, matrices[index[1]], w[1]);
    if constexpr (kBones == 4) {
      // Two independent pairs: the sums of a vertex wait on two products, not four.
      Columns other = Weighted(matrices[index[2]], w[2]);
      AddWeighted(other, matrices[index[3]], w[3]);
      sum = {_mm_add_ps(sum.c0, other.c0), _mm_add_ps(sum.c1, other.c1), _mm_add_ps(sum.c2, other.c2),
             _mm_add_ps(sum.c3, other.c3)};
    }
    return sum;
  }
}

// x, y, z of value with the fourth lane of original.
inline __m128 KeepFourth(__m128 value, __m128 original) {
  const __m128 mask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  return _mm_or_ps(_mm_and_ps(mask, value), _mm_andnot_ps(mask, original));
}

inline __m128 TransformPoint(const Columns& m, __m128 p) {
  __m128 r = _mm_add_ps(_mm_mul_ps(m.c0, _mm_shuffle_ps(p, p, 0x00)), m.c3);
  r = _mm_add_ps(r, _mm_mul_ps(m.c1, _mm_shuffle_ps(p, p, 0x55)));
  return _mm_add_ps(r, _mm_mul_ps(m.c2, _mm_shuffle_ps(p, p, 0xAA)));
}

inline __m128 TransformDirection(const Columns& m, __m128 d) {
  __m128 r = _mm_mul_ps(m.c0, _mm_shuffle_ps(d, d, 0x00));
  r = _mm_add_ps(r, _mm_mul_ps(m.c1, _mm_shuffle_ps(d, d, 0x55)));
  return _mm_add_ps(r, _mm_mul_ps(m.c2, _mm_shuffle_ps(d, d, 0xAA)));
}

template <int kBones, int kFamily>
void SkinVertices(const SkinJob& a, const uint8_t* source, uint8_t* destination, const uint8_t* weights,
                  uint32_t count) {
  constexpr uint32_t kWeightBytes = kBones == 1 ? 4 : (kBones == 2 ? 16 : 32);
  for (uint32_t v = 0; v < count; ++v) {
    const Columns m = BlendedMatrix<kBones>(a.matrices, weights);
    const __m128 p = _mm_loadu_ps(reinterpret_cast<const float*>(source));
    _mm_storeu_ps(reinterpret_cast<float*>(destination), KeepFourth(TransformPoint(m, p), p));
    if constexpr (kFamily >= kSkinKernelPositionNormal) {
      const __m128 n = _mm_loadu_ps(reinterpret_cast<const float*>(source + a.normalOffset));
      _mm_storeu_ps(reinterpret_cast<float*>(destination + a.normalOffset), KeepFourth(TransformDirection(m, n), n));
    }
    if constexpr (kFamily == kSkinKernelPositionNormalTangent) {
      const __m128 t = _mm_loadu_ps(reinterpret_cast<const float*>(source + a.tangentOffset));
      _mm_storeu_ps(reinterpret_cast<float*>(destination + a.tangentOffset), KeepFourth(TransformDirection(m, t), t));
    }
    source += a.sourceStride;
    destination += a.destinationStride;
    weights += kWeightBytes;
  }
}

// The vertices a group of whole 16-byte lines holds: 16 / gcd(stride, 16).
uint32_t VerticesPerLineGroup(uint32_t stride) {
  uint32_t a = stride;
  uint32_t b = 16;
  while (b != 0) {
    const uint32_t t = a % b;
    a = b;
    b = t;
  }
  return 16 / a;
}

// Whether the kernel's 16-byte stores cover every byte of a destination vertex: then the bytes a
// vertex ends with do not depend on what the destination held, and a group of vertices may be built
// elsewhere and written whole.
bool StoresCoverVertex(const SkinJob& a, int kFamily) {
  const uint32_t stride = a.destinationStride;
  if (stride == 0 || stride > kMaxLocalVertexBytes) return false;
  bool covered[kMaxLocalVertexBytes] = {};
  auto cover = [&](uint32_t offset) {
    for (uint32_t i = offset; i < offset + 16 && i < stride; ++i) covered[i] = true;
  };
  cover(0);
  if (kFamily >= kSkinKernelPositionNormal) cover(a.normalOffset);
  if (kFamily == kSkinKernelPositionNormalTangent) cover(a.tangentOffset);
  for (uint32_t i = 0; i < stride; ++i) {
    if (!covered[i]) return false;
  }
  return true;
}

constexpr uint32_t kMaxGroupBytes = 512;

inline void StreamLines(const uint8_t* block, uint8_t* destination, uint32_t lines) {
  for (uint32_t line = 0; line < lines; ++line) {
    _mm_stream_ps(reinterpret_cast<float*>(destination + 16 * line),
                  _mm_load_ps(reinterpret_cast<const float*>(block + 16 * line)));
  }
}

// The same stores, group by group through an aligned local block (with room for the last store's
// spill), which then goes out in whole lines that bypass the caches: the output is not read back
// before it is written. Vertices before the first aligned group and after the last go in place.
template <int kBones, int kFamily>
void SkinVerticesStreamed(const SkinJob& a, const uint8_t* source, uint8_t* destination, const uint8_t* weights,
                          uint32_t count) {
  constexpr uint32_t kWeightBytes = kBones == 1 ? 4 : (kBones == 2 ? 16 : 32);
  const uint32_t group = VerticesPerLineGroup(a.destinationStride);
  const uint32_t groupBytes = group * a.destinationStride;
  uint32_t v = 0;
  while (v < count && v < group && (reinterpret_cast<uintptr_t>(destination) & 15u) != 0) {
    SkinVertices<kBones, kFamily>(a, source, destination, weights, 1);
    source += a.sourceStride;
    destination += a.destinationStride;
    weights += kWeightBytes;
    ++v;
  }
  if ((reinterpret_cast<uintptr_t>(destination) & 15u) == 0 && v + group <= count) {
    // Two blocks in turn: a block is read back one group after it was written, when its stores
    // have left the store buffer (reading lines across several pending stores would stall).
    alignas(16) uint8_t blocks[2][kMaxGroupBytes + 16];
    const uint32_t lines = groupBytes / 16;
    uint8_t* pending = nullptr;
    uint8_t* pendingDestination = nullptr;
    for (uint32_t turn = 0; v + group <= count; v += group, ++turn) {
      uint8_t* block = blocks[turn & 1];
      SkinVertices<kBones, kFamily>(a, source, block, weights, group);
      if (pending != nullptr) StreamLines(pending, pendingDestination, lines);
      pending = block;
      pendingDestination = destination;
      source += size_t{group} * a.sourceStride;
      destination += groupBytes;
      weights += size_t{group} * kWeightBytes;
    }
    StreamLines(pending, pendingDestination, lines);
    _mm_sfence();
  }
  SkinVertices<kBones, kFamily>(a, source, destination, weights, count - v);
}

// All but the last vertex in place; the last through local copies so that its 16-byte accesses
// stay inside the caller's buffers.
template <int kBones, int kFamily>
void SkinFramed(const SkinJob& a) {
  constexpr uint32_t kWeightBytes = kBones == 1 ? 4 : (kBones == 2 ? 16 : 32);
  const uint32_t last = a.vertexCount - 1;
  const uint8_t* weights = static_cast<const uint8_t*>(a.boneWeights);
  if (a.destinationStride % 4 == 0 && VerticesPerLineGroup(a.destinationStride) * a.destinationStride <= kMaxGroupBytes &&
      last >= kStreamedMinimumVertices && StoresCoverVertex(a, kFamily)) {
    SkinVerticesStreamed<kBones, kFamily>(a, a.source, a.destination, weights, last);
  } else {
    SkinVertices<kBones, kFamily>(a, a.source, a.destination, weights, last);
  }
  alignas(16) uint8_t input[kMaxLocalVertexBytes + 16] = {};
  alignas(16) uint8_t output[kMaxLocalVertexBytes + 16] = {};
  std::memcpy(input, a.source + size_t{last} * a.sourceStride, a.sourceStride);
  std::memcpy(output, a.destination + size_t{last} * a.destinationStride, a.destinationStride);
  SkinVertices<kBones, kFamily>(a, input, output, weights + size_t{last} * kWeightBytes, 1);
  std::memcpy(a.destination + size_t{last} * a.destinationStride, output, a.destinationStride);
}

// The same kernel compiled for processors with fused multiply-add and VEX encodings: every call
// inside is inlined, so the whole loop takes the wider instruction set (the loads and stores stay
// 16 bytes wide). The products and sums may fuse, which rounds once instead of twice.
template <int kBones, int kFamily>
__attribute__((target("avx2,fma"), flatten)) void SkinFramedFused(const SkinJob& a) {
  SkinFramed<kBones, kFamily>(a);
}

bool ProcessorHasFusedMultiplyAdd() {
  const CpuFeatureFlags& flags = GetCpuFeatureFlags();
  return flags.avx2 != 0 && flags.fma != 0;
}

std::atomic<int8_t> gFusedKernels{-1};  // -1: not chosen yet

template <int kFamily>
void RunFamily(int32_t bones, const SkinJob& a) {
  const bool fused = UsesFusedSkinKernels();
  switch (bones) {
    case 1: fused ? SkinFramedFused<1, kFamily>(a) : SkinFramed<1, kFamily>(a); break;
    case 2: fused ? SkinFramedFused<2, kFamily>(a) : SkinFramed<2, kFamily>(a); break;
    case 4: fused ? SkinFramedFused<4, kFamily>(a) : SkinFramed<4, kFamily>(a); break;
    default: break;
  }
}

// The blended matrix element by element, in the same order as the SSE path.
void BlendScalar(const Matrix44* matrices, const uint8_t* weights, int32_t bones, float out[16]) {
  if (bones == 1) {
    int32_t index;
    std::memcpy(&index, weights, 4);
    std::memcpy(out, matrices[index].m, sizeof(float) * 16);
    return;
  }
  float w[4];
  int32_t index[4];
  std::memcpy(w, weights, sizeof(float) * static_cast<size_t>(bones));
  std::memcpy(index, weights + sizeof(float) * static_cast<size_t>(bones), sizeof(int32_t) * static_cast<size_t>(bones));
  for (int e = 0; e < 16; ++e) {
    out[e] = matrices[index[0]].m[e] * w[0] + matrices[index[1]].m[e] * w[1];
    if (bones == 4) out[e] += matrices[index[2]].m[e] * w[2] + matrices[index[3]].m[e] * w[3];
  }
}

void TransformScalar(const float m[16], const uint8_t* in, uint8_t* out, bool point) {
  float v[3];
  std::memcpy(v, in, sizeof(v));
  float r[3];
  for (int row = 0; row < 3; ++row) {
    float s = m[row] * v[0];
    if (point) s += m[12 + row];
    s += m[4 + row] * v[1];
    s += m[8 + row] * v[2];
    r[row] = s;
  }
  std::memcpy(out, r, sizeof(r));
}
}  // namespace

bool UsesFusedSkinKernels() {
  int8_t state = gFusedKernels.load(std::memory_order_relaxed);
  if (state < 0) {
    state = ProcessorHasFusedMultiplyAdd() ? 1 : 0;
    gFusedKernels.store(state, std::memory_order_relaxed);
  }
  return state != 0;
}

bool SetFusedSkinKernels(bool fused) {
  gFusedKernels.store(fused && ProcessorHasFusedMultiplyAdd() ? 1 : 0, std::memory_order_relaxed);
  return UsesFusedSkinKernels();
}

void RunSkinKernel(SkinKernelFamily family, int32_t bonesPerVertex, const SkinJob& job) {
  if (job.vertexCount == 0) return;
  if (job.sourceStride > kMaxLocalVertexBytes || job.destinationStride > kMaxLocalVertexBytes) return;
  switch (family) {
    case kSkinKernelPosition: RunFamily<kSkinKernelPosition>(bonesPerVertex, job); break;
    case kSkinKernelPositionNormal: RunFamily<kSkinKernelPositionNormal>(bonesPerVertex, job); break;
    case kSkinKernelPositionNormalTangent: RunFamily<kSkinKernelPositionNormalTangent>(bonesPerVertex, job); break;
  }
}

void RunSkinKernelScalar(SkinKernelFamily family, int32_t bonesPerVertex, const SkinJob& a) {
  if (bonesPerVertex != 1 && bonesPerVertex != 2 && bonesPerVertex != 4) return;
  const uint32_t weightBytes = bonesPerVertex == 1 ? 4 : (bonesPerVertex == 2 ? 16 : 32);
  const uint8_t* weights = static_cast<const uint8_t*>(a.boneWeights);
  for (uint32_t v = 0; v < a.vertexCount; ++v) {
    float m[16];
    BlendScalar(a.matrices, weights + size_t{v} * weightBytes, bonesPerVertex, m);
    const uint8_t* in = a.source + size_t{v} * a.sourceStride;
    uint8_t* out = a.destination + size_t{v} * a.destinationStride;
    TransformScalar(m, in, out, true);
    if (family >= kSkinKernelPositionNormal) TransformScalar(m, in + a.normalOffset, out + a.normalOffset, false);
    if (family == kSkinKernelPositionNormalTangent) TransformScalar(m, in + a.tangentOffset, out + a.tangentOffset, false);
  }
}
