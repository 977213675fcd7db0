#include "particles/rendering/mesh_particle_kernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "particles/core/particle_buffer.h"
#include "particles/particle_constants.h"
#include "particles/rendering/particle_vertex_layout.h"
#include "particles/values/simd_random.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"

namespace {

// The extra channels: every bit above the two texture-coordinate bits except the tangent.
constexpr uint32_t kExtraChannels = kParticleChannelsAll & ~0x3Fu;
constexpr int32_t kMaxTexCoordSets = 4;

alignas(16) constexpr float kZeroSource[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr uint32_t kWhiteSource = 0xFFFFFFFFu;

struct ChannelSource {
  const uint8_t* data;
  uint32_t stride;
};

// A present channel's vertex 0 and stride, or the default (read with stride 0) when it is absent.
ChannelSource SourceOf(const VertexData& vertices, uint32_t channel, const void* fallback) {
  const uint8_t* data = vertices.HasChannel(channel) ? vertices.GetChannelData(channel) : nullptr;
  if (data == nullptr) return {static_cast<const uint8_t*>(fallback), 0};
  return {data, vertices.GetChannelStride(channel)};
}

// Three floats and whatever follows them in lane 3, which no product reads: the vertex block has
// kVertexDataPadding spare bytes behind its last vertex, and the stand-in sources are 16 bytes long.
__m128 LoadFloat3(const uint8_t* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); }

// Lanes 0 to 2 of v (n 3) or all four (n 4), without a trip through memory.
void StoreFloats(uint8_t*& cursor, __m128 v, int32_t n) {
  if (n == 4) {
    _mm_storeu_ps(reinterpret_cast<float*>(cursor), v);
  } else {
    _mm_storel_pi(reinterpret_cast<__m64*>(cursor), v);
    _mm_store_ss(reinterpret_cast<float*>(cursor + 8), _mm_movehl_ps(v, v));
  }
  cursor += 4 * n;
}

// Lanes 0 to 2 of v and lane 3 of w.
inline __m128 WithLane3(__m128 v, __m128 w) {
  const __m128 high = _mm_unpackhi_ps(v, w);  // v.z, w.z, v.w, w.w
  return _mm_shuffle_ps(v, high, _MM_SHUFFLE(3, 0, 1, 0));
}

// Three floats; with kFollowed (another channel comes next in the vertex) as one 16-byte store.
template <bool kFollowed>
inline void StoreThenOverwrite(uint8_t*& cursor, __m128 v) {
  if constexpr (kFollowed) {
    _mm_storeu_ps(reinterpret_cast<float*>(cursor), v);
    cursor += 12;
  } else {
    StoreFloats(cursor, v, 3);
  }
}

// c0 * v.x + c1 * v.y + c2 * v.z, four-wide over the columns.
__m128 ColumnProduct(const __m128 columns[3], __m128 v) {
  const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
  const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
  const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(columns[0], x), _mm_mul_ps(columns[1], y)), _mm_mul_ps(columns[2], z));
}

// Per byte ((c + 1) * k) >> 8: the mesh colour c scales the particle colour k.
uint32_t ScaleColor(uint32_t mesh, __m128i particleWide) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c = _mm_add_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(mesh)), zero), _mm_set1_epi16(1));
  const __m128i product = _mm_srli_epi16(_mm_mullo_epi16(c, particleWide), 8);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(product, zero)));
}

// n (at most 27) words of an aligned block: whole 16-byte groups, then the rest from one more group, each by
// fixed-size stores (a copy of run-time length per vertex would be a library call).
inline void CopyWords(uint8_t*& out, const float* words, int32_t n) {
  // Unrolled by hand: the compiler turns a copying loop into a library call as well.
  const int32_t groups = n / 4;
  auto* at4 = reinterpret_cast<float*>(out);
  switch (groups) {
    case 6: _mm_storeu_ps(at4 + 20, _mm_load_ps(words + 20)); [[fallthrough]];
    case 5: _mm_storeu_ps(at4 + 16, _mm_load_ps(words + 16)); [[fallthrough]];
    case 4: _mm_storeu_ps(at4 + 12, _mm_load_ps(words + 12)); [[fallthrough]];
    case 3: _mm_storeu_ps(at4 + 8, _mm_load_ps(words + 8)); [[fallthrough]];
    case 2: _mm_storeu_ps(at4 + 4, _mm_load_ps(words + 4)); [[fallthrough]];
    case 1: _mm_storeu_ps(at4, _mm_load_ps(words)); [[fallthrough]];
    default: break;
  }
  const int32_t i = 4 * groups;
  const int32_t rest = n - i;
  if (rest != 0) {
    const __m128 last = _mm_load_ps(words + i);
    float* at = reinterpret_cast<float*>(out + 4 * i);
    if (rest >= 2) _mm_storel_pi(reinterpret_cast<__m64*>(at), last);
    if (rest == 1) _mm_store_ss(at, last);
    if (rest == 3) _mm_store_ss(at + 2, _mm_movehl_ps(last, last));
  }
  out += 4 * n;
}

// trunc(x) as an integer; 0 for a value no 32-bit integer holds.
int32_t TruncateOrZero(double x) {
  return std::isfinite(x) && x > -2147483648.0 && x < 2147483648.0 ? static_cast<int32_t>(x) : 0;
}

// The particle's words of the extra channels after the centre (whose fourth word is per vertex):
// size, rotation, velocity, age, the two script vectors and the random floats, as enabled.
int32_t BuildExtraWords(uint32_t mask, const MeshParticleVertexInput& input, const __m128 rotation[3],
                        const ParticleBuffer& buffer, float* out) {
  const uint32_t p = input.particle;
  int32_t n = 0;
  if ((mask & kParticleChannelSize) != 0) {
    const float x = buffer.sizeX[p];
    out[n++] = x;
    out[n++] = buffer.has3DSize ? buffer.sizeY[p] : x;
    out[n++] = buffer.has3DSize ? buffer.sizeZ[p] : x;
  }
  if ((mask & kParticleChannelRotation) != 0) {
    const float z = buffer.rotationZ[p];
    out[n++] = buffer.has3DRotation ? buffer.rotationX[p] : z;
    out[n++] = buffer.has3DRotation ? buffer.rotationY[p] : z;
    out[n++] = z;
  }
  if ((mask & kParticleChannelVelocity) != 0) {
    const auto sum = [](float a, float b) { return static_cast<float>(static_cast<double>(a) + b); };
    const __m128 v = _mm_setr_ps(sum(buffer.velocityX[p], buffer.moduleVelocityX[p]),
                                 sum(buffer.velocityY[p], buffer.moduleVelocityY[p]),
                                 sum(buffer.velocityZ[p], buffer.moduleVelocityZ[p]), 0.0f);
    float turned[4];
    _mm_storeu_ps(turned, ColumnProduct(rotation, v));
    std::memcpy(out + n, turned, 12);
    n += 3;
  }
  if ((mask & kParticleChannelAge) != 0) {
    out[n++] = static_cast<float>(static_cast<double>(buffer.normalizedAge[p]) * kAgeReadFactor);
    out[n++] = buffer.inverseLifetime[p];
  }
  for (int32_t row = 0; row < 2; ++row) {
    if ((mask & (row == 0 ? kParticleChannelScriptVector0 : kParticleChannelScriptVector1)) == 0) continue;
    const auto& vectors = buffer.scriptVectors[row];
    if (vectors.data != nullptr && p < vectors.Capacity()) {
      std::memcpy(out + n, vectors.data[p].v, 16);
    } else {
      std::memset(out + n, 0, 16);
    }
    n += 4;
  }
  if ((mask & kParticleChannelRandom) != 0) {
    const uint32_t seed = buffer.randomSeed[p];
    const int32_t step = TruncateOrZero(static_cast<double>(buffer.normalizedAge[p]) * kVaryingRandomRate);
    SimdRandom random;
    random.Seed(seed, seed + 1, seed + 2, seed + static_cast<uint32_t>(step));
    _mm_storeu_ps(out + n, random.NextFloats());
    n += 4;
  }
  return n;
}

// The sheet mapping of one particle: the frame position P, its whole frame's column and row.
struct SheetCell {
  float position;  // P
  float fraction;  // P - F
  double u0, v0;   // the tile's corner: its column, and the top minus its rows
  double inverseX, inverseY;
};

SheetCell SheetCellOf(const ParticleRenderState& state, const ParticleRenderScratch& scratch, uint32_t p) {
  SheetCell cell{};
  const float frame = scratch.sheetFrames != nullptr ? scratch.sheetFrames[p] : 0.0f;
  cell.position = static_cast<float>(static_cast<double>(frame) * state.sheetFrameCount);
  const int32_t whole = TruncateOrZero(cell.position);
  cell.fraction = static_cast<float>(static_cast<double>(cell.position) - whole);
  // A tile count of 0 reads as 1: the division below must never fault.
  const int32_t tilesX = std::max<int32_t>(1, static_cast<int32_t>(state.renderFlags & kRenderFlagTilesXMask));
  const int32_t row = whole / tilesX;
  const int32_t column = whole - row * tilesX;
  cell.inverseX = state.inverseTilesX;
  cell.inverseY = state.inverseTilesY;
  const float top = static_cast<float>(kUnitDouble - cell.inverseY);
  cell.u0 = static_cast<float>(column);  // float(column), then the products in double
  cell.v0 = static_cast<double>(top) - row * cell.inverseY;
  return cell;
}

}  // namespace

template <bool kSheet, bool kNormal, bool kColor, bool kTangent>
void WriteMeshParticleVertices(const MeshParticleEntry& entry, const MeshParticleVertexInput& input,
                               const ParticleRenderState& state, const ParticleRenderScratch& scratch,
                               const ParticleBuffer& buffer, uint8_t*& cursor) {
  const VertexData& vertices = entry.meshData->vertexData;
  const uint32_t count = vertices.vertexCount;
  const uint32_t mask = state.settings.layoutChannels;
  ChannelSource position = SourceOf(vertices, kChannelPosition, kZeroSource);
  ChannelSource normal = SourceOf(vertices, kChannelNormal, kZeroSource);
  ChannelSource tangent = SourceOf(vertices, kChannelTangent, kZeroSource);
  ChannelSource color = SourceOf(vertices, kChannelColor, &kWhiteSource);
  const int32_t sets = std::min<int32_t>(state.settings.texCoordSetCount, kMaxTexCoordSets);
  ChannelSource texCoords[kMaxTexCoordSets];
  for (int32_t k = 0; k < sets; ++k) texCoords[k] = SourceOf(vertices, kChannelTexCoord0 + k, kZeroSource);

  const Matrix44& m = input.matrix;
  const __m128 columns[3] = {_mm_load_ps(m.m), _mm_load_ps(m.m + 4), _mm_load_ps(m.m + 8)};
  const __m128 translation = _mm_load_ps(m.m + 12);
  const float* r = input.rotation.m;
  const __m128 rotation[3] = {_mm_setr_ps(r[0], r[1], r[2], 0.0f), _mm_setr_ps(r[3], r[4], r[5], 0.0f),
                              _mm_setr_ps(r[6], r[7], r[8], 0.0f)};
  const __m128 pivot = _mm_setr_ps(input.pivotOffset.x, input.pivotOffset.y, input.pivotOffset.z, 0.0f);
  // M x (v + pivot) = M x v + (M x pivot + translation): the pivot's part once per particle.
  const __m128 placed = _mm_add_ps(ColumnProduct(columns, pivot), translation);
  const __m128i particleColor =
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(input.color)), _mm_setzero_si128());

  const bool extras = (mask & kExtraChannels) != 0;
  const bool center = (mask & kParticleChannelCenter) != 0;
  alignas(16) float extraWords[32];
  int32_t extraCount = 0;
  if (extras) extraCount = BuildExtraWords(mask, input, rotation, buffer, extraWords);

  SheetCell cell{};
  uint32_t sheetSets = 0;
  if constexpr (kSheet) {
    cell = SheetCellOf(state, scratch, input.particle);
    sheetSets = (state.renderFlags & kRenderFlagSheetChannels) >> kRenderFlagSheetChannelShift;
  }

  uint8_t* out = cursor;
  for (uint32_t j = 0; j < count; ++j) {
    // With a normal or a colour behind it the position goes out as one 16-byte store whose last lane
    // the next channel overwrites (never past the vertex).
    StoreThenOverwrite<kNormal || kColor>(out, _mm_add_ps(ColumnProduct(columns, LoadFloat3(position.data)), placed));
    position.data += position.stride;
    if constexpr (kNormal) {
      StoreThenOverwrite<kColor>(out, ColumnProduct(rotation, LoadFloat3(normal.data)));
      normal.data += normal.stride;
    }
    if constexpr (kColor) {
      uint32_t meshColor;
      std::memcpy(&meshColor, color.data, 4);
      const uint32_t scaled = ScaleColor(meshColor, particleColor);
      std::memcpy(out, &scaled, 4);
      out += 4;
      color.data += color.stride;
    }
    if constexpr (kSheet) {
      for (int32_t k = 0; k < sets; ++k) {
        float uv[2];
        std::memcpy(uv, texCoords[k].data, 8);
        texCoords[k].data += texCoords[k].stride;
        const bool mapped = (sheetSets & (1u << k)) != 0;
        if (mapped) {
          uv[0] = static_cast<float>(cell.u0 * cell.inverseX + uv[0] * cell.inverseX);
          uv[1] = static_cast<float>(cell.v0 + uv[1] * cell.inverseY);
        }
        std::memcpy(out, uv, 8);
        out += 8;
        if (k == 1) {
          const float blend[2] = {mapped ? cell.fraction : 0.0f, mapped ? cell.position : 0.0f};
          std::memcpy(out, blend, 8);
          out += 8;
        }
      }
    } else {
      // Copied as they are; after set 1 the two zero words.
      for (int32_t k = 0; k < sets; ++k) {
        uint64_t uv;
        std::memcpy(&uv, texCoords[k].data, 8);
        texCoords[k].data += texCoords[k].stride;
        std::memcpy(out, &uv, 8);
        out += 8;
        if (k == 1) {
          std::memset(out, 0, 8);
          out += 8;
        }
      }
    }
    if (extras) {
      if (center) {
        StoreFloats(out, WithLane3(translation, _mm_set1_ps(static_cast<float>(j))), 4);
      }
      CopyWords(out, extraWords, extraCount);
    }
    if constexpr (kTangent) {
      const __m128 t = _mm_loadu_ps(reinterpret_cast<const float*>(tangent.data));
      StoreFloats(out, WithLane3(ColumnProduct(rotation, t), t), 4);
      tangent.data += tangent.stride;
    }
  }
  cursor = out;
}

#define ENGINE_MESH_PARTICLE_KERNEL(S, N, C, T)                                                         \
  template void WriteMeshParticleVertices<S, N, C, T>(const MeshParticleEntry&, const MeshParticleVertexInput&, \
                                                      const ParticleRenderState&, const ParticleRenderScratch&, \
                                                      const ParticleBuffer&, uint8_t*&);
ENGINE_MESH_PARTICLE_KERNEL(true, true, true, true)
ENGINE_MESH_PARTICLE_KERNEL(true, true, true, false)
ENGINE_MESH_PARTICLE_KERNEL(true, true, false, true)
ENGINE_MESH_PARTICLE_KERNEL(true, true, false, false)
ENGINE_MESH_PARTICLE_KERNEL(true, false, true, true)
ENGINE_MESH_PARTICLE_KERNEL(true, false, true, false)
ENGINE_MESH_PARTICLE_KERNEL(true, false, false, true)
ENGINE_MESH_PARTICLE_KERNEL(true, false, false, false)
ENGINE_MESH_PARTICLE_KERNEL(false, true, true, true)
ENGINE_MESH_PARTICLE_KERNEL(false, true, true, false)
ENGINE_MESH_PARTICLE_KERNEL(false, true, false, true)
ENGINE_MESH_PARTICLE_KERNEL(false, true, false, false)
ENGINE_MESH_PARTICLE_KERNEL(false, false, true, true)
ENGINE_MESH_PARTICLE_KERNEL(false, false, true, false)
ENGINE_MESH_PARTICLE_KERNEL(false, false, false, true)
ENGINE_MESH_PARTICLE_KERNEL(false, false, false, false)
#undef ENGINE_MESH_PARTICLE_KERNEL

namespace {

template <bool kSheet, bool kNormal>
MeshParticleKernel SelectByColorAndTangent(uint32_t mask) {
  const bool color = (mask & kParticleChannelColor) != 0;
  const bool tangent = (mask & kParticleChannelTangent) != 0;
  if (color) {
    return tangent ? &WriteMeshParticleVertices<kSheet, kNormal, true, true>
                   : &WriteMeshParticleVertices<kSheet, kNormal, true, false>;
  }
  return tangent ? &WriteMeshParticleVertices<kSheet, kNormal, false, true>
                 : &WriteMeshParticleVertices<kSheet, kNormal, false, false>;
}

}  // namespace

MeshParticleKernel SelectMeshParticleKernel(uint32_t renderFlags, uint32_t layoutChannels) {
  const bool normal = (layoutChannels & kParticleChannelNormal) != 0;
  if ((renderFlags & kRenderFlagSheetFrames) != 0) {
    return normal ? SelectByColorAndTangent<true, true>(layoutChannels)
                  : SelectByColorAndTangent<true, false>(layoutChannels);
  }
  return normal ? SelectByColorAndTangent<false, true>(layoutChannels)
                : SelectByColorAndTangent<false, false>(layoutChannels);
}

uint32_t MeshParticleVertexBytes(uint32_t layoutChannels, uint32_t texCoordSetCount) {
  const uint32_t sets = std::min<uint32_t>(texCoordSetCount, kMaxTexCoordSets);
  uint32_t bytes = 12 + 8 * sets + (sets >= 2 ? 8 : 0);
  if ((layoutChannels & kParticleChannelNormal) != 0) bytes += 12;
  if ((layoutChannels & kParticleChannelColor) != 0) bytes += 4;
  if ((layoutChannels & kParticleChannelTangent) != 0) bytes += 16;
  for (int32_t bit = 6; bit < kParticleVertexChannelCount; ++bit) {
    if ((layoutChannels & (1u << bit)) != 0) bytes += 4u * kParticleChannelWords[bit];
  }
  return bytes;
}
