// Mesh particles and the age tint. The mesh writer over 10,000 particles of a 24-vertex mesh with
// every channel (and over 1,000, whose vertices stay in the caches), against a scalar per-vertex loop with Matrix44::MultiplyPoint3 (goal: at least 2x
// the vertices per second); the age tint's Apply over 100,000 colours against per-particle
// Gradient::Evaluate and a byte multiply (goal: at least 4x). Prints the engine-to-peer time ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/math/rotation.h"
#include "particles/core/particle_buffer.h"
#include "particles/modules/age_tint_module.h"
#include "particles/particle_constants.h"
#include "particles/rendering/mesh_particle_geometry.h"
#include "particles/rendering/mesh_particle_kernels.h"
#include "particles/rendering/particle_mesh_batches.h"
#include "particles/rendering/particle_vertex_layout.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"

namespace {

// The index list wraps at this count and both output sizes scale with it, so 10,000 particles make
// 240,000 vertices.
constexpr uint32_t kMeshVertices = 24;
constexpr int32_t kTintParticles = 100000;

// Returns nothing, so a failed reservation shows only as a Count() that differs from the count
// asked for. Both benchmarks test that before timing.
void FillParticles(ParticleBuffer& buffer, int32_t count) {
  if (!buffer.Reserve(count + 4) || !buffer.Resize(count)) return;
  buffer.EnableDefaultVectorGroup();
  for (int32_t i = 0; i < count; ++i) {
    const float f = static_cast<float>(i);
    buffer.positionX[i] = 0.001f * f;
    buffer.positionY[i] = 1.0f;
    buffer.positionZ[i] = -5.0f;
    buffer.velocityX[i] = buffer.velocityY[i] = buffer.velocityZ[i] = 0.5f;
    buffer.moduleVelocityX[i] = buffer.moduleVelocityY[i] = buffer.moduleVelocityZ[i] = 0.0f;
    buffer.defaultVectorX[i] = buffer.defaultVectorY[i] = 0.0f;
    buffer.defaultVectorZ[i] = 1.0f;
    buffer.rotationZ[i] = 0.01f * f;
    buffer.sizeX[i] = 0.2f;
    // The product wraps modulo 2^32, and because the multiplier is odd, different particles still
    // get different seeds.
    buffer.randomSeed[i] = static_cast<uint32_t>(i) * 2654435761u;
    // Ages repeat every 1,000 particles and stay below 1: particle 1,500 gets 0.5.
    buffer.normalizedAge[i] = static_cast<float>(i % 1000) / 1000.0f;
    buffer.inverseLifetime[i] = 0.5f;
    buffer.color[i] = 0xFFC08040u;
  }
  // Rounding up to a multiple of four adds at most three entries, which the four extra ones
  // reserved above leave room for.
  buffer.PadToMultipleOfFour();
}

// A 24-vertex mesh with every channel in one interleaved stream.
MeshSharedData* NewFullMesh() {
  // The caller owns the returned reference and must release it; null means that either the mesh or
  // its vertex layout could not be made.
  MeshSharedData* mesh = MeshSharedData::New(kMemoryTagDefault);
  if (mesh == nullptr) return nullptr;
  // The first mask puts all eight channels in stream 0 and leaves the other streams empty. The
  // formats below add up to 76 bytes a vertex: 12 + 12 + 4 + 4 * 8 + 16. The copy sizes in the
  // fill loop must agree with them.
  uint32_t streams[kVertexStreamCount] = {0xFFu, 0, 0, 0};
  VertexChannelFormat formats[kVertexChannelCount] = {{kVertexFormatFloat32, 3}, {kVertexFormatFloat32, 3},
                                                      {kVertexFormatUNorm8, 4},  {kVertexFormatFloat32, 2},
                                                      {kVertexFormatFloat32, 2}, {kVertexFormatFloat32, 2},
                                                      {kVertexFormatFloat32, 2}, {kVertexFormatFloat32, 4}};
  VertexData& v = mesh->vertexData;
  if (!v.ChangeLayout(kMeshVertices, 0xFFu, 0, streams, formats)) {
    mesh->ReleaseReference();
    return nullptr;
  }
  for (uint32_t j = 0; j < kMeshVertices; ++j) {
    const float f = static_cast<float>(j);
    const float position[3] = {std::sin(f), std::cos(f), 0.1f * f};
    std::memcpy(v.GetChannelData(kChannelPosition) + j * v.GetChannelStride(kChannelPosition), position, 12);
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    std::memcpy(v.GetChannelData(kChannelNormal) + j * v.GetChannelStride(kChannelNormal), normal, 12);
    // Only the lowest byte changes, from 0x80 to 0x97 over the 24 vertices, so the sum never
    // carries into the next byte.
    const uint32_t color = 0xFF808080u + j;
    std::memcpy(v.GetChannelData(kChannelColor) + j * v.GetChannelStride(kChannelColor), &color, 4);
    for (uint32_t k = 0; k < 4; ++k) {
      const float uv[2] = {0.1f * f, 0.2f * static_cast<float>(k)};
      std::memcpy(v.GetChannelData(kChannelTexCoord0 + k) + j * v.GetChannelStride(kChannelTexCoord0 + k), uv, 8);
    }
    const float tangent[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(v.GetChannelData(kChannelTangent) + j * v.GetChannelStride(kChannelTangent), tangent, 16);
  }
  return mesh;
}

// Goes through memcpy because the source is a plain byte address inside an interleaved vertex,
// which may not be read directly as a Float3.
Float3 Read3(const uint8_t* p) {
  Float3 v;
  std::memcpy(&v, p, 12);
  return v;
}

// The peer: the same vertex record and indices, one MultiplyPoint3 per vertex and a test per channel
// (channel addresses found once).
void ScalarMeshVertices(const MeshSharedData& mesh, const uint16_t* meshIndices, uint32_t indexCount,
                        const ParticleBuffer& buffer, const uint32_t* colors, uint32_t mask, uint32_t sets,
                        uint8_t* out, uint16_t* indexOut) {
  const VertexData& v = mesh.vertexData;
  const uint8_t* channel[kVertexChannelCount];
  uint32_t stride[kVertexChannelCount];
  // Both arrays are indexed by channel number. The loop below uses literal strides: 0 position, 1
  // normal, 2 colour, 3 to 6 texture coordinates, 7 tangent, in the order of the formats in
  // NewFullMesh.
  for (uint32_t c = 0; c < kVertexChannelCount; ++c) {
    channel[c] = v.GetChannelData(c);
    stride[c] = v.GetChannelStride(c);
  }
  uint32_t base = 0;
  for (int32_t p = 0; p < buffer.Count(); ++p) {
    // A quaternion holds the sine and cosine of half the angle. Particle 100 is turned by 1 radian
    // about z, so h is 0.5.
    const float h = buffer.rotationZ[p] * 0.5f;
    const Quat q{0.0f, 0.0f, std::sin(h), std::cos(h)};
    Matrix44 m;
    m.SetTR({buffer.positionX[p], buffer.positionY[p], buffer.positionZ[p]}, q);
    Matrix33 r;
    // Taken before m is scaled, so normals, tangents and velocities are turned but keep their
    // length; only positions pick up the particle's size.
    r.FromMatrix4x4(m);
    const float s = buffer.sizeX[p];
    m.Scale({s, s, s});
    for (uint32_t j = 0; j < v.vertexCount; ++j) {
      // The record is packed: out moves on only by what is written, in a fixed channel order. With
      // every channel and four sets it comes to 192 bytes, and the caller sizes the output from
      // MeshParticleVertexBytes, so a change to any write here must keep the two equal.
      const Float3 position = m.MultiplyPoint3(Read3(channel[kChannelPosition] + j * stride[0]));
      std::memcpy(out, &position, 12);
      out += 12;
      if ((mask & kParticleChannelNormal) != 0) {
        const Float3 n = r.MultiplyVector3(Read3(channel[kChannelNormal] + j * stride[1]));
        std::memcpy(out, &n, 12);
        out += 12;
      }
      if ((mask & kParticleChannelColor) != 0) {
        uint32_t c;
        std::memcpy(&c, channel[kChannelColor] + j * stride[2], 4);
        uint32_t scaled = 0;
        // Adding 1 to the mesh byte lets 255 act as exactly one: 256 * 0xC0 >> 8 is 0xC0 again,
        // while 0x80 gives 129 * 192 >> 8 = 96. The result is at most 255, so no byte spills into
        // its neighbour.
        for (int b = 0; b < 32; b += 8) scaled |= ((((c >> b) & 0xFFu) + 1) * ((colors[p] >> b) & 0xFFu) >> 8) << b;
        std::memcpy(out, &scaled, 4);
        out += 4;
      }
      for (uint32_t k = 0; k < sets; ++k) {
        std::memcpy(out, channel[kChannelTexCoord0 + k] + j * stride[3 + k], 8);
        out += 8;
        // Eight zero bytes follow the second set, so four sets take 40 bytes rather than 32.
        if (k == 1) {
          std::memset(out, 0, 8);
          out += 8;
        }
      }
      if ((mask & kParticleChannelCenter) != 0) {
        // The first three floats are the particle's translation, the same for all its vertices;
        // the fourth is the vertex's number within the mesh.
        const float center[4] = {m.m[12], m.m[13], m.m[14], static_cast<float>(j)};
        std::memcpy(out, center, 16);
        out += 16;
      }
      if ((mask & kParticleChannelSize) != 0) {
        const float size[3] = {s, s, s};
        std::memcpy(out, size, 12);
        out += 12;
      }
      if ((mask & kParticleChannelRotation) != 0) {
        const float angles[3] = {buffer.rotationZ[p], buffer.rotationZ[p], buffer.rotationZ[p]};
        std::memcpy(out, angles, 12);
        out += 12;
      }
      if ((mask & kParticleChannelVelocity) != 0) {
        const Float3 vel = r.MultiplyVector3({buffer.velocityX[p] + buffer.moduleVelocityX[p],
                                              buffer.velocityY[p] + buffer.moduleVelocityY[p],
                                              buffer.velocityZ[p] + buffer.moduleVelocityZ[p]});
        std::memcpy(out, &vel, 12);
        out += 12;
      }
      if ((mask & kParticleChannelAge) != 0) {
        const float age[2] = {buffer.normalizedAge[p], buffer.inverseLifetime[p]};
        std::memcpy(out, age, 8);
        out += 8;
      }
      // Each of these channels that is present adds four floats, 48 bytes for all three.
      for (uint32_t bit : {kParticleChannelScriptVector0, kParticleChannelScriptVector1, kParticleChannelRandom}) {
        if ((mask & bit) == 0) continue;
        const float words[4] = {0.25f, 0.5f, 0.75f, static_cast<float>(buffer.randomSeed[p] & 0xFFu)};
        std::memcpy(out, words, 16);
        out += 16;
      }
      if ((mask & kParticleChannelTangent) != 0) {
        float t[4];
        std::memcpy(t, channel[kChannelTangent] + j * stride[7], 16);
        // Only the direction is turned. The fourth component is a sign, not part of the vector,
        // and is copied unchanged.
        const Float3 turned = r.MultiplyVector3({t[0], t[1], t[2]});
        std::memcpy(out, &turned, 12);
        std::memcpy(out + 12, &t[3], 4);
        out += 16;
      }
    }
    // Mesh indices count from the particle's own first vertex, so base shifts them: index 5 of the
    // third particle becomes 48 + 5 = 53.
    for (uint32_t i = 0; i < indexCount; ++i) *indexOut++ = static_cast<uint16_t>(meshIndices[i] + base);
    base += v.vertexCount;
  }
}

void BM_MeshParticleVertices(benchmark::State& state) {
  const auto particles = static_cast<int32_t>(state.range(0));
  ParticleBuffer buffer;
  FillParticles(buffer, particles);
  MeshSharedData* mesh = NewFullMesh();
  if (buffer.Count() != particles || mesh == nullptr) {
    state.SkipWithError("no particle or mesh memory");
    return;
  }
  constexpr uint32_t kSets = 4;
  std::vector<uint32_t> colors(particles + 4, 0xFFC08040u);
  std::vector<float> sizes(particles + 4, 0.2f);
  // One array serves all three axes, and its 0.2 equals the buffer's sizeX, which the peer reads,
  // so both sides scale alike.
  ParticleRenderScratch scratch{colors.data(), sizes.data(), sizes.data(), sizes.data(), nullptr, nullptr};
  ParticleRenderState render{};
  render.settings.layoutChannels = kParticleChannelsAll;
  render.settings.texCoordSetCount = kSets;
  render.systemScale = {1.0f, 1.0f, 1.0f};
  render.renderFlags = 1u | (1u << kRenderFlagTilesYShift);
  std::vector<uint16_t> indices(36);
  // The indices run 0 to 23 and then 0 to 11: twelve triangles, none pointing past the mesh.
  for (uint32_t i = 0; i < 36; ++i) indices[i] = static_cast<uint16_t>(i % kMeshVertices);
  MeshParticleList list{};
  list.meshCount = 1;
  list.meshes[0] = {36, indices.data(), mesh};
  const uint32_t counts[kParticleMeshSlots] = {kMeshVertices};
  // Must run before the sizes below are worked out: the last batch's entries in the two offset
  // arrays are taken as the total vertex and index counts.
  BuildMeshBatchTable(list, counts, buffer.randomSeed.data, particles);
  const uint32_t stride = MeshParticleVertexBytes(kParticleChannelsAll, kSets);
  const uint32_t vertices = list.batchVertexOffset[list.batchCount - 1];
  // Widened before multiplying so that the byte count is not limited to 32 bits; 240,000 vertices
  // of 192 bytes are 46,080,000 bytes.
  std::vector<uint8_t> out(static_cast<size_t>(vertices) * stride);
  std::vector<uint8_t> peerOut(static_cast<size_t>(particles) * kMeshVertices * stride);
  std::vector<uint16_t> indexOut(list.batchIndexOffset[list.batchCount - 1]), peerIndexOut(indexOut.size());
  RunPaired(
      state, "scalar_loop", static_cast<double>(particles) * kMeshVertices,
      [&] {
        BuildMeshParticleGeometry(list, render, buffer, scratch, render.settings, out.data(), indexOut.data(), false);
        // Makes the compiler treat the written memory as observed, so it cannot drop the stores
        // being timed.
        benchmark::ClobberMemory();
      },
      [&] {
        ScalarMeshVertices(*mesh, indices.data(), 36, buffer, colors.data(), kParticleChannelsAll, kSets,
                           peerOut.data(), peerIndexOut.data());
        benchmark::ClobberMemory();
      });
  state.SetItemsProcessed(static_cast<int64_t>(particles) * kMeshVertices * state.iterations());
  // Released only after the timed runs, since both sides read the mesh through plain pointers.
  mesh->ReleaseReference();
}
// 10,000 particles (46 MB of vertices, beyond the caches) and 1,000 (within them).
BENCHMARK(BM_MeshParticleVertices)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_AgeTintApply(benchmark::State& state) {
  ParticleBuffer buffer;
  FillParticles(buffer, kTintParticles);
  if (buffer.Count() != kTintParticles) {
    state.SkipWithError("no particle memory");
    return;
  }
  AgeTintModule tint;
  tint.enabled = true;
  // The keys lie at 0, 0.5 and 1, so the ages from FillParticles fall in both colour segments,
  // while alpha drops from 1 to 0 over the whole life.
  const ColorKeyRecord colors[3] = {{1, 1, 1, 1, 0.0f}, {1.0f, 0.5f, 0.2f, 1, 0.5f}, {0, 0, 0, 1, 1.0f}};
  const AlphaKeyRecord alphas[2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
  tint.colorOverAge.maxGradient.SetKeys(colors, 3, alphas, 2);
  // Rounds up to a multiple of four: 100,000 stays as it is, 100,001 would become 100,004.
  const size_t padded = (kTintParticles + 3) & ~3;
  std::vector<uint32_t> copy(padded), peerCopy(padded);
  RunPaired(
      state, "evaluate_loop", static_cast<double>(kTintParticles),
      [&] {
        // Apply tints the array it is given, so each run starts from fresh colours; otherwise the
        // tint would build up from run to run. The copy counts towards the engine's time. The peer
        // needs none, as it reads the buffer and writes elsewhere.
        std::memcpy(copy.data(), buffer.color.data, padded * 4);
        tint.Apply(buffer, copy.data());
        benchmark::ClobberMemory();
      },
      [&] {
        const Gradient& g = tint.colorOverAge.maxGradient;
        for (int32_t i = 0; i < kTintParticles; ++i) {
          const uint32_t c = g.Evaluate(buffer.normalizedAge[i]);
          const uint32_t x = buffer.color[i];
          uint32_t out = 0;
          // The same byte multiply as in ScalarMeshVertices. A gradient byte of 0 gives 1 * 255 >>
          // 8 = 0, so a fully faded particle ends at exactly zero.
          for (int b = 0; b < 32; b += 8) out |= ((((c >> b) & 0xFFu) + 1) * ((x >> b) & 0xFFu) >> 8) << b;
          peerCopy[i] = out;
        }
        benchmark::ClobberMemory();
      });
  state.SetItemsProcessed(static_cast<int64_t>(kTintParticles) * state.iterations());
}
BENCHMARK(BM_AgeTintApply)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The heaps must exist before the benchmarks run, because their bodies allocate particle buffers
  // and a mesh.
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
