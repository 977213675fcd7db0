/*
 * Turns a set of particle channel bits into byte offsets, a vertex stride and an entry of the
 * vertex layout cache. BuildVertexLayout chooses the mask from the custom channels, the render
 * mode and the first mesh, then stores the results in the settings and the geometry cache. Offsets
 * follow the emit order while slots are assigned in ascending bit order, so the two passes are
 * kept separate.
 */
#include "particles/rendering/particle_vertex_layout.h"

#include <algorithm>

#include "particles/rendering/particle_effect_renderer.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "graphics/device/geometry/vertex_layout_cache.h"

uint32_t ComputeParticleVertexOffsets(uint32_t mask, uint32_t* offsets) {
  uint32_t at = 0;
  for (int32_t bit : kParticleChannelEmitOrder) {
    if ((mask & (1u << bit)) == 0) continue;
    // Absent channels leave their entry untouched, so callers that read the array zero it first. A
    // null array only measures the stride.
    if (offsets != nullptr) offsets[bit] = at;
    at += 4u * kParticleChannelWords[bit];
  }
  return at;
}

uint32_t CompleteParticleChannelMask(uint32_t mask) {
  // Unknown bits are dropped and position is forced on, so mask 0 becomes 1. The blend set also
  // brings in the first texture set.
  mask = (mask & kParticleChannelsAll) | kParticleChannelPosition;
  if ((mask & kParticleChannelTexCoord1Blend) != 0) mask |= kParticleChannelTexCoord0;
  return mask;
}

namespace {

// The engine slot a channel bit is declared on, with t the running texture-coordinate counter.
int32_t SlotOfParticleChannel(int32_t bit, int32_t& t) {
  switch (bit) {
    case 0: return kChannelPosition;
    case 1: return kChannelNormal;
    case 2: return kChannelTangent;
    case 3: return kChannelColor;
    case 4: t = 1; return kChannelTexCoord0;
    default: {
      // Relies on bits arriving in ascending order. After bit 4 the next channel takes set 1;
      // without bit 4 it takes set 0. Once the counter passes 3, further channels share the fourth
      // set's slot and the last one declared stays.
      const int32_t slot = kChannelTexCoord0 + std::min(t, 3);
      ++t;
      return slot;
    }
  }
}

VertexChannelInfo ChannelRecord(uint32_t offset, uint8_t format, uint8_t dimension) {
  return {0, static_cast<uint8_t>(offset), format, dimension};
}

}  // namespace

void ParticleEffectRenderer::BuildVertexLayout() {
  ParticleRenderSettings& s = settings;
  const bool meshDefault = !s.explicitChannels && s.renderMode == kParticleMeshParticles;
  // Without custom channels the writers get the default mask whatever is stored.
  const uint32_t requested = s.explicitChannels ? CompleteParticleChannelMask(s.vertexChannels) : kDefaultVertexChannels;
  // Default mesh layouts are rebuilt on each call because they depend on the first mesh's
  // channels, which the requested mask does not show.
  if (s.layoutChannels == requested && s.layoutExplicitChannels == s.explicitChannels && !meshDefault &&
      geometryCache_.layoutEntry != nullptr) {
    return;
  }
  s.layoutChannels = requested;
  s.layoutExplicitChannels = s.explicitChannels;
  uint32_t m = requested;
  const MeshSharedData* mesh = meshes_[0] != nullptr ? meshes_[0]->GetSharedData() : nullptr;
  if (!s.explicitChannels) {
    if (s.renderMode == kParticleMeshParticles) {
      m = kMeshParticleBaseChannels;
      if (mesh != nullptr && mesh->vertexData.HasChannel(kChannelNormal)) m |= kParticleChannelNormal;
      if (mesh != nullptr && mesh->vertexData.HasChannel(kChannelTangent)) m |= kParticleChannelTangent;
    } else {
      m = kDefaultVertexChannels;
    }
  }
  // The description follows the vertex bytes: each slot records the offset of the (last) channel
  // declared on it.
  uint32_t offsets[kParticleVertexChannelCount] = {};
  uint32_t stride = ComputeParticleVertexOffsets(m, offsets);
  VertexLayoutKey key{};
  int32_t t = 0;
  for (int32_t bit = 0; bit < kParticleVertexChannelCount; ++bit) {
    if ((m & (1u << bit)) == 0) continue;
    const int32_t slot = SlotOfParticleChannel(bit, t);
    // Colour is four normalized bytes, so its dimension counts bytes; for the other channels it
    // counts floats.
    const uint8_t format = bit == 3 ? kVertexFormatUNorm8 : kVertexFormatFloat32;
    const uint8_t dimension = bit == 3 ? 4 : kParticleChannelWords[bit];
    key.channels[slot] = ChannelRecord(offsets[bit], format, dimension);
  }
  uint32_t sets = ((m & kParticleChannelTexCoord0) != 0 ? 1u : 0u) + ((m & kParticleChannelTexCoord1Blend) != 0 ? 1u : 0u);
  if (meshDefault && mesh != nullptr) {
    s.layoutChannels = m;
    for (uint32_t k = 0; k < 4; ++k) {
      // The highest set present decides the count, gaps included: a mesh with sets 0 and 2 gives
      // 3.
      if (mesh->vertexData.HasChannel(kChannelTexCoord0 + k)) sets = std::max(sets, k + 1);
    }
    // The mesh writer puts the sets after the colour and before the tangent, which stays last: set
    // 1 with four words, the others with two.
    uint32_t at = ComputeParticleVertexOffsets(m & ~kParticleChannelTangent, nullptr);
    // These records replace the ones from the loop above. Three sets take 8 + 16 + 8 = 32 bytes.
    for (uint32_t k = 0; k < sets; ++k) {
      const uint8_t dimension = k == 1 ? 4 : 2;
      key.channels[kChannelTexCoord0 + k] = ChannelRecord(at, kVertexFormatFloat32, dimension);
      at += 4u * dimension;
    }
    // The texture sets have moved the tangent's position, so its earlier offset is overwritten.
    if ((m & kParticleChannelTangent) != 0) {
      key.channels[kChannelTangent] = ChannelRecord(at, kVertexFormatFloat32, kParticleChannelWords[2]);
      at += 4u * kParticleChannelWords[2];
    }
    stride = at;
  }
  s.vertexStride = static_cast<uint16_t>(stride);
  s.texCoordSetCount = static_cast<uint16_t>(sets);
  geometryCache_.vertexStride = stride;
  geometryCache_.layoutEntry = GetVertexLayoutCache()->GetEntry(key);
}
