// The mesh path of the spawn shape: corners read from the held mesh data, one of the three
// placements, the common finish and the colour tint.
#include "particles/modules/mesh_emission_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/color_tint.h"
#include "particles/particle_constants.h"
#include "particles/values/particle_lanes.h"
#include "foundation/math/unit_float.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/blend_shapes.h"
#include "render/geometry/renderers/skin_job.h"
#include "render/pipeline/nodes/renderer.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/textures/materials/material.h"
#include "graphics/vertex_channels/vertex_format.h"

using namespace particle_lanes;

namespace {
// The normal of meshes without one.
constexpr float kDefaultMeshNormal[3] = {0.0f, 0.0f, 1.0f};

// The inner max returns its second operand for a NaN, so a NaN lane becomes 0 instead of passing
// through.
inline __m128 Clamp01(__m128 x) { return _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), Set(1.0f)); }

// The element of vertex 0 and the stride of one channel; null when the channel is absent or not in
// the wanted format.
struct ChannelReader {
  const uint8_t* base = nullptr;
  uint32_t stride = 0;
};
ChannelReader ReadChannel(const VertexData& data, uint32_t channel, uint8_t format, uint8_t dimension) {
  const VertexChannelInfo& info = data.channels[channel];
  if (data.data == nullptr || !data.HasChannel(channel) || info.format != format || info.dimension < dimension) {
    return {};
  }
  const VertexStreamInfo& stream = data.streams[info.stream];
  return {data.data + stream.offset + info.offset, stream.stride};
}

// Positions, normals and colours of the four lanes' corners.
struct Corners {
  float p[3][4];
  float n[3][4];
  uint32_t color[4];
};
}  // namespace

// Each lane takes a target on the line from 0 to totalArea, on which a triangle covers a stretch
// as long as its area. With areas 5, 3 and 2, a total of 10 and a draw of 0.3, the target is 7:
// the sums run 5, 8, so record 1 is taken.
void PickTriangleByArea(const EmissionTriangle* triangles, size_t count, float totalArea, SimdRandom& random,
                        int32_t out[4]) {
  // One pass for the four lanes: the running sum is compared with all four targets at once.
  const __m128 target = Mul(Sub(Set(1.0f), random.NextFloats()), Set(totalArea));
  // Set before the scan so that a lane that never reaches its target, a NaN one included, still
  // holds a valid index.
  for (int lane = 0; lane < 4; ++lane) out[lane] = static_cast<int32_t>(count - 1);
  int pending = 0xF;
  __m128 sum = _mm_setzero_ps();
  for (size_t t = 0; t < count; ++t) {
    sum = Add(sum, Set(triangles[t].area));
    // Later sums also pass the test for a settled lane, so the mask of pending lanes keeps its
    // first hit from being overwritten.
    const int reached = _mm_movemask_ps(_mm_cmple_ps(target, sum)) & pending;
    if (reached == 0) continue;
    for (int lane = 0; lane < 4; ++lane) {
      if ((reached >> lane) & 1) out[lane] = static_cast<int32_t>(t);
    }
    pending &= ~reached;
    if (pending == 0) break;
  }
}

// A single number from 0 to 3 walks the three edges in turn, whatever their lengths. At 0.25 the
// weights are (0.75, 0.25, 0), at 1.25 (0, 0.75, 0.25) and at 2.5 (0.5, 0, 0.5). They add up to a
// + b, which is 1 all along.
ShapeLanes3 RandomPointOnPerimeter(SimdRandom& random) {
  const __m128 tau = Mul(Sub(Set(1.0f), random.NextFloats()), Set(3.0f));
  const __m128 a = Clamp01(Sub(Set(1.0f), tau));
  const __m128 b = Clamp01(tau);
  const __m128 c = Clamp01(Sub(tau, Set(1.0f)));
  const __m128 d = Clamp01(Sub(tau, Set(2.0f)));
  return {Add(a, d), Sub(b, c), Sub(c, d)};
}

ShapeLanes3 RandomPointInTriangle(SimdRandom& random) {
  __m128 a = random.NextFloats();
  __m128 b = random.NextFloats();
  // Pairs beyond the diagonal of the unit square are mirrored back into the triangle, which keeps
  // the spread even without drawing again: 0.8 and 0.6 become 0.2 and 0.4, leaving 0.4 for the
  // third weight.
  const __m128 fold = _mm_cmpgt_ps(Add(a, b), Set(1.0f));
  a = Select(fold, Sub(Set(1.0f), a), a);
  b = Select(fold, Sub(Set(1.0f), b), b);
  return {a, b, Sub(Sub(Set(1.0f), a), b)};
}

uint32_t WeightedCornerColor(const uint32_t corners[3], const float weights[3]) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t total = 0;
    for (int k = 0; k < 3; ++k) {
      // Rounding can leave a weight slightly below 0, and a negative value would turn into a huge
      // unsigned factor.
      const float w = std::min(std::max(weights[k], 0.0f), 1.0f);
      const uint32_t q = static_cast<uint32_t>(std::lround(w * kColorRangeWeightScale));
      const uint32_t t = ((corners[k] >> shift) & 0xFFu) * q + kTintRounding;
      total += (t + (t >> 8)) >> 8;
    }
    // Weights rounded one by one can add up to more than 255: 0.5 and 0.5 give 128 each, so two
    // corners of 255 total 256. Without the cap the carry would spill into the next channel.
    out |= std::min(total, 255u) << shift;
  }
  return out;
}

void DeformSampledCorners(const SkinJob& job, const uint32_t vertices[4], float (&p)[3][4], float (&n)[3][4]) {
  if (job.blendCount > 0 && job.blendData != nullptr) ApplyBlendShapesToQuad(job, vertices, &p[0][0], &n[0][0]);
  if (job.boneCount <= 0 || job.matrices == nullptr || job.boneWeights == nullptr) return;
  // Any count other than 1 or 2 is read as the four-bone layout, so the weight array must hold
  // BoneWeights4 records then.
  const int32_t bones = job.bonesPerVertex == 1 || job.bonesPerVertex == 2 ? job.bonesPerVertex : 4;
  for (int lane = 0; lane < 4; ++lane) {
    const uint32_t v = vertices[lane];
    if (v >= job.vertexCount) continue;
    float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    int32_t indices[4] = {0, 0, 0, 0};
    if (bones == 1) {
      // The one-bone array holds bare bone indices and no weights; the weight stays at the 1 set
      // above.
      indices[0] = static_cast<int32_t>(static_cast<const uint32_t*>(job.boneWeights)[v]);
    } else if (bones == 2) {
      const BoneWeights2& w = static_cast<const BoneWeights2*>(job.boneWeights)[v];
      for (int k = 0; k < 2; ++k) weights[k] = w.weights[k], indices[k] = w.boneIndices[k];
    } else {
      const BoneWeights4& w = static_cast<const BoneWeights4*>(job.boneWeights)[v];
      for (int k = 0; k < 4; ++k) weights[k] = w.weights[k], indices[k] = w.boneIndices[k];
    }
    // The vertex's skin matrix: its bones' matrices blended by their weights.
    Matrix44 skin;
    std::memset(skin.m, 0, sizeof skin.m);
    bool anyBone = false;
    for (int k = 0; k < bones; ++k) {
      if (indices[k] < 0 || indices[k] >= job.boneCount) continue;
      const Matrix44& bone = job.matrices[indices[k]];
      for (int e = 0; e < 16; ++e) skin.m[e] += weights[k] * bone.m[e];
      anyBone = true;
    }
    // Without a usable bone the matrix is still all zero and would lose the fetched position.
    if (!anyBone) continue;
    const Float3 position = skin.MultiplyPoint3(Float3{p[0][lane], p[1][lane], p[2][lane]});
    const Float3 normal = skin.MultiplyVector3(Float3{n[0][lane], n[1][lane], n[2][lane]});
    p[0][lane] = position.x, p[1][lane] = position.y, p[2][lane] = position.z;
    n[0][lane] = normal.x, n[1][lane] = normal.y, n[2][lane] = normal.z;
  }
}

// Fills the buffer from first up to its count in groups of four. first must be a multiple of four,
// because the colours are loaded and stored as aligned vectors. Returns first when there is
// nothing to sample from, otherwise the slot after the last group written.
int32_t SpawnShapeModule::EmitFromMesh(const ParticleEffectState& state, ParticleBuffer& buffer,
                                       const Matrix44& transform, int32_t first, bool writeAxis) {
  if (resolvedMesh == nullptr || heldMeshData == nullptr || triangles.size == 0) return first;
  // The branches below test only for the vertex and edge values and take the rest as triangle, so
  // an unknown value has to stop here.
  if (meshPlacement < kMeshPlacementVertex || meshPlacement > kMeshPlacementTriangle) return first;
  const VertexData& data = heldMeshData->vertexData;
  const ChannelReader positions = ReadChannel(data, kChannelPosition, kVertexFormatFloat32, 3);
  // Without readable positions there is nothing to place particles on.
  if (positions.base == nullptr || data.vertexCount == 0) return first;
  const ChannelReader normals = ReadChannel(data, kChannelNormal, kVertexFormatFloat32, 3);
  const ChannelReader colors =
      tintFromMeshColors ? ReadChannel(data, kChannelColor, kVertexFormatUNorm8, 4) : ChannelReader{};
  const uint32_t vertexCount = data.vertexCount;
  // Shape 14: the skinned renderer's current pose (blend shapes and bones); without it, the bind pose.
  const SkinJob* skin = static_cast<const SkinJob*>(skinData);
  // One corner of lane's triangle, into the lane's column of out; returns the vertex read.
  auto fetch = [&](uint32_t v, int lane, float (&p)[3][4], float (&n)[3][4], uint32_t (&color)[4]) {
    if (v >= vertexCount) v = 0;  // the data changed under the table: stay inside it
    float value[3];
    std::memcpy(value, positions.base + size_t{positions.stride} * v, sizeof value);
    for (int a = 0; a < 3; ++a) p[a][lane] = value[a];
    if (normals.base != nullptr) {
      std::memcpy(value, normals.base + size_t{normals.stride} * v, sizeof value);
    } else {
      std::memcpy(value, kDefaultMeshNormal, sizeof value);
    }
    for (int a = 0; a < 3; ++a) n[a][lane] = value[a];
    if (colors.base != nullptr) std::memcpy(&color[lane], colors.base + size_t{colors.stride} * v, 4);
    // The caller gets the index after the fallback, so the skin job deforms the vertex that was
    // read and not the one asked for.
    return v;
  };

  SimdRandom rng;
  // Works on a local copy of the module's random state; the copy back after the loop is what keeps
  // the next call from repeating the same draws.
  std::memcpy(&rng, &random, sizeof rng);
  const Float3 scale = state.emitterScaleForShape;
  const int32_t count = buffer.Count();
  const size_t triangleCount = triangles.size;
  int32_t slot = first;
  // Whole groups are written even past the count: from 0 with 6 particles, slots 0 to 7 are filled
  // and 8 is returned. The streams need room up to the next multiple of four.
  for (; slot < count; slot += 4) {
    int32_t picked[4];
    alignas(16) float p[3][4], n[3][4];
    alignas(16) uint32_t tint[4];
    if (meshPlacement == kMeshPlacementVertex) {
      // Triangles are drawn by index, not area, so small ones count as much as large ones, and a
      // vertex shared by several triangles comes up more often.
      RandomIntBetween(rng, 0, static_cast<int32_t>(triangleCount), picked);
      int32_t corner[4];
      RandomIntBetween(rng, 0, 3, corner);
      uint32_t vertices[4];
      for (int lane = 0; lane < 4; ++lane) {
        const EmissionTriangle& triangle = triangles[static_cast<size_t>(picked[lane])];
        const uint16_t index[3] = {triangle.index0, triangle.index1, triangle.index2};
        // Stored before fetch, which replaces it only when the mesh's vertex colours are read.
        std::memcpy(&tint[lane], triangle.color, 4);
        vertices[lane] = fetch(index[corner[lane]], lane, p, n, tint);
      }
      if (skin != nullptr) DeformSampledCorners(*skin, vertices, p, n);
    } else {
      PickTriangleByArea(triangles.data, triangleCount, totalArea, rng, picked);
      const ShapeLanes3 w =
          meshPlacement == kMeshPlacementEdge ? RandomPointOnPerimeter(rng) : RandomPointInTriangle(rng);
      alignas(16) float weights[3][4];
      _mm_store_ps(weights[0], w.x);
      _mm_store_ps(weights[1], w.y);
      _mm_store_ps(weights[2], w.z);
      alignas(16) float cp[3][3][4], cn[3][3][4];
      uint32_t cc[3][4];
      uint32_t vertices[3][4];
      for (int lane = 0; lane < 4; ++lane) {
        const EmissionTriangle& triangle = triangles[static_cast<size_t>(picked[lane])];
        const uint16_t index[3] = {triangle.index0, triangle.index1, triangle.index2};
        for (int k = 0; k < 3; ++k) {
          std::memcpy(&cc[k][lane], triangle.color, 4);
          vertices[k][lane] = fetch(index[k], lane, cp[k], cn[k], cc[k]);
        }
      }
      if (skin != nullptr) {
        // The corners are posed before they are mixed: bones and blend shapes belong to vertices,
        // and a point inside the triangle has none of its own.
        for (int k = 0; k < 3; ++k) DeformSampledCorners(*skin, vertices[k], cp[k], cn[k]);
      }
      for (int lane = 0; lane < 4; ++lane) {
        const EmissionTriangle& triangle = triangles[static_cast<size_t>(picked[lane])];
        const float wl[3] = {weights[0][lane], weights[1][lane], weights[2][lane]};
        for (int a = 0; a < 3; ++a) {
          p[a][lane] = wl[0] * cp[0][a][lane] + wl[1] * cp[1][a][lane] + wl[2] * cp[2][a][lane];
          n[a][lane] = wl[0] * cn[0][a][lane] + wl[1] * cn[1][a][lane] + wl[2] * cn[2][a][lane];
        }
        // Without vertex colours all three corners hold the same triangle colour; it is copied as
        // it is, since weighting it would only add rounding.
        if (colors.base != nullptr) {
          const uint32_t corners[3] = {cc[0][lane], cc[1][lane], cc[2][lane]};
          tint[lane] = WeightedCornerColor(corners, wl);
        } else {
          std::memcpy(&tint[lane], triangle.color, 4);
        }
      }
    }
    const __m128 size = Set(meshSizeFactor);
    const __m128 offset = Set(surfaceOffset);
    const ShapeLanes3 normal{_mm_load_ps(n[0]), _mm_load_ps(n[1]), _mm_load_ps(n[2])};
    // The size factor applies to the position alone, not to the offset along the normal: a
    // coordinate of 2 with factor 0.5, normal 1 and offset 0.25 ends at 1.25.
    const ShapeLanes3 point{Add(Mul(_mm_load_ps(p[0]), size), Mul(normal.x, offset)),
                            Add(Mul(_mm_load_ps(p[1]), size), Mul(normal.y, offset)),
                            Add(Mul(_mm_load_ps(p[2]), size), Mul(normal.z, offset))};
    FinishMeshSamples(transform, scale, buffer, slot, point, normal, writeAxis, rng,
                      _mm_load_si128(reinterpret_cast<const __m128i*>(tint)));
  }
  std::memcpy(&random, &rng, sizeof rng);
  return slot;
}

void SpawnShapeModule::FinishMeshSamples(const Matrix44& transform, const Float3& scale, ParticleBuffer& buffer,
                                         int32_t slot, ShapeLanes3 p, ShapeLanes3 d, bool writeAxis, SimdRandom& rng,
                                         __m128i tint) {
  FinishSamples(transform, scale, buffer, slot, p, d, randomDirectionBlend, sphericalDirectionBlend,
                orientAlongDirection, writeAxis, rng);
  // The tint multiplies the colour already in the buffer, so the start colours must be written
  // before, and a second run over the same slots would tint them twice.
  auto* colors = reinterpret_cast<__m128i*>(buffer.color.data + slot);
  _mm_store_si128(colors, MultiplyTintLanes(_mm_load_si128(colors), tint));
}

void SubMeshMaterialColor(Renderer* renderer, int32_t l, uint8_t out[4]) {
  // White goes in first, so each early return and a material with neither property leave it in
  // out.
  std::memset(out, 255, 4);
  if (renderer == nullptr || l < 0 || l >= renderer->GetMaterialCount()) return;
  // The shared material: asking the renderer for its instance would give it a copy of its own.
  const GlobalObjectId reference = renderer->GetMaterialReference(l);
  Object* object = reference != 0 ? ResolveObjectReference(&reference) : nullptr;
  if (object == nullptr || !IsA(object, &Material::typeInfo)) return;
  auto* material = static_cast<Material*>(object);
  for (const char* name : {kPrimaryColorProperty, kSecondaryColorProperty}) {
    const int32_t id = ShaderPropertyName::IdFromString(name);
    if (!material->HasProperty(id)) continue;
    const ShaderVector v = material->GetVector(id);
    out[0] = QuantizeUnitFloat(v.x);
    out[1] = QuantizeUnitFloat(v.y);
    out[2] = QuantizeUnitFloat(v.z);
    out[3] = QuantizeUnitFloat(v.w);
    return;
  }
}
