/*
 * Turns a run of draw records into fewer, larger draws where neighbouring meshes allow it.
 * DrawRenderNodeRun reads the entry at the front, tries to extend a group over the entries behind
 * it, submits the group and goes on after it, so a group holds consecutive entries and the order
 * of the run is kept. The static and dynamic paths differ in what neighbours must share and in how
 * indices are counted. An entry that neither path takes goes through its node's own callback.
 */
#include "render/pipeline/nodes/render_node_run.h"

#include <bit>

#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/pipeline/nodes/node_lightmaps.h"
#include "render/pipeline/nodes/dynamic_batch_chunks.h"
#include "render/pipeline/nodes/node_mesh_batches.h"

namespace {
constexpr uint32_t kBatchingRangeBits = 0x7Cu;  // bits 2 to 6
// Bit value 4 of the transform type (a mirroring matrix): never joined into a dynamic batch.
constexpr uint32_t kTransformNeverJoined = 0x4u;
// Applies to the entry that opens a batch; the running total of the batch may reach 32000 exactly.
constexpr int32_t kDynamicBatchMaxIndicesToStart = 31999;
constexpr int32_t kDynamicBatchMaxIndices = 32000;
constexpr int32_t kDynamicBatchMaxVertices = kDynamicChunkMaxVertices;
constexpr int32_t kTopologyNeverJoined = kTopologyLineStrip;

// What a run entry draws: its node's mesh, the mesh's streams for the pass and its clamped submesh.
struct EntryMesh {
  const MeshDrawReferences* mesh = nullptr;
  bool additionalStreams = false;
  MeshDrawBuffers buffers{};
  bool hasBuffers = false;
  int32_t indexCount = 0;
  int32_t vertexCount = 0;
  int32_t topology = 0;
  uint32_t channels = 0;
};

// Resets out, then fills it for one entry; false when the node has no mesh or the mesh has no
// buffers for the channel mask. The submesh is clamped: with 3 submeshes, -1 reads submesh 0 and 7
// reads submesh 2.
bool ReadEntry(const RenderNode& node, int32_t subMesh, uint32_t channelMask, EntryMesh& out) {
  out = EntryMesh{};
  const RendererMeshes meshes = GetRendererMeshes(node);
  if (meshes.mesh == nullptr) return false;
  out.mesh = meshes.mesh;
  out.additionalStreams = meshes.additionalStreams != nullptr;
  out.hasBuffers = out.mesh->GetDrawBuffers(channelMask, out.buffers, false, false);
  if (!out.hasBuffers) return false;
  const auto count = static_cast<int32_t>(out.mesh->sharedData->subMeshes.size);
  const int32_t index = subMesh < 0 ? 0 : (subMesh < count ? subMesh : count - 1);
  const SubMeshRecord& record = out.mesh->sharedData->subMeshes[static_cast<size_t>(index)];
  out.indexCount = static_cast<int32_t>(record.indexCount);
  out.vertexCount = static_cast<int32_t>(record.vertexCount);
  out.topology = record.topology;
  // The first of a strip's three extra indices. A strip of 5 counts as 6 here, and AddedIndices
  // makes it 8 when it joins a group.
  if (out.topology == kTopologyTriangleStrip) ++out.indexCount;
  out.channels = GetMeshChannels(*out.mesh);
  return true;
}

bool SameBuffers(const MeshDrawBuffers& a, const MeshDrawBuffers& b) {
  if (a.indexBuffer != b.indexBuffer || a.streamCount != b.streamCount) return false;
  // Streams are compared by position, so the same buffers in another order count as different.
  for (int32_t i = 0; i < a.streamCount; ++i) {
    if (a.streams[i].buffer != b.streams[i].buffer || a.streams[i].stride != b.streams[i].stride) return false;
  }
  return true;
}

// What an entry adds to a running index count: a strip joins with three more indices.
int32_t AddedIndices(const EntryMesh& entry) {
  return entry.topology == kTopologyTriangleStrip ? entry.indexCount + 2 : entry.indexCount;
}
// The same in a dynamic batch, where quads become two triangles each.
int32_t DynamicIndices(const EntryMesh& entry) {
  // The integer division drops an incomplete quad: 10 indices hold 2 quads and give 12 triangle
  // indices.
  return entry.topology == kTopologyQuads ? entry.indexCount / 4 * 6 : entry.indexCount;
}
int32_t AddedDynamicIndices(const EntryMesh& entry) {
  return entry.topology == kTopologyQuads ? DynamicIndices(entry) : AddedIndices(entry);
}

bool IsStaticallyBatched(const RenderNode& node) { return node.block.staticBatch.submeshCount != 0; }

void DrawEntryAlone(RenderNode* nodes, const RenderNodeDrawRecord& entry, const uint32_t* appliedPass) {
  RenderNode& node = nodes[entry.node];
  // The draw callback is given no matrix, so the device must hold this node's matrix before it
  // runs.
  SetDeviceWorldMatrix(node.block.worldMatrix, static_cast<int32_t>(node.block.transformType));
  if (node.draw != nullptr) node.draw(nodes, entry.node, appliedPass, entry.subMesh);
}
}  // namespace

// Fills the gaps between the lowest and highest set bits of the range and leaves bits outside it
// alone. For 0x24 (bits 2 and 5), low is 2 and high is 5; 0x3F without the lowest two bits is
// 0x3C, so the result is 0x3C.
uint32_t BatchingChannelMask(uint32_t channelMask) {
  const uint32_t range = channelMask & kBatchingRangeBits;
  // With no bit set, countr_zero would give 32 and the shifts below would be undefined.
  if (range == 0) return channelMask;
  const int32_t low = std::countr_zero(range);
  const int32_t high = 31 - std::countl_zero(range);
  return channelMask | (((2u << high) - 1u) & ~((1u << low) - 1u));
}

void DrawMeshRenderNode(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t subMesh) {
  if (appliedPass == nullptr) return;
  DrawMeshNode(nodes, nodeIndex, *appliedPass, subMesh);
}

void DrawRenderNodeRun(RenderNode* nodes, const RenderNodeRun& run, const uint32_t* appliedPass) {
  if (run.count <= 0 || run.entries == nullptr || appliedPass == nullptr) return;
  if (run.instancing != nullptr) {
    run.instancing->DrawRun(nodes, run.entries, run.count, appliedPass);
    return;
  }
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  const RenderNode& firstNode = nodes[run.entries[0].node];
  // Set once, from the first node; the loop below does not look at the sheets of later entries.
  if (firstNode.block.propertySheet != nullptr) device->SetShaderValues(firstNode.block.propertySheet);
  // appliedPass points at the channel mask of the pass, which decides the streams each mesh is
  // read with.
  const uint32_t channelMask = *appliedPass;
  const uint32_t batchingMask = BatchingChannelMask(channelMask);
  EntryMesh current;
  EntryMesh next;
  int32_t e = 0;
  while (e < run.count) {
    const RenderNodeDrawRecord& entry = run.entries[e];
    RenderNode& node = nodes[entry.node];
    if (!ReadEntry(node, entry.subMesh, channelMask, current)) {
      ++e;  // nothing to draw; the walk goes on
      continue;
    }
    if (IsStaticallyBatched(node)) {
      // A static group grows while neighbours share batch key, topology, buffers and the pass's
      // channels. An entry with no such neighbour is drawn by the same call, as a group of one.
      int32_t end = e + 1;
      int32_t indices = current.indexCount;
      const uint32_t channels = current.channels & channelMask;
      while (end < run.count) {
        const RenderNode& candidate = nodes[run.entries[end].node];
        if (candidate.batchKey != node.batchKey || !ReadEntry(candidate, run.entries[end].subMesh, channelMask, next) ||
            next.topology != current.topology || !SameBuffers(next.buffers, current.buffers) ||
            (next.channels & channelMask) != channels) {
          // The entry that ends a group is not consumed; the outer loop starts again at it.
          break;
        }
        const int32_t added = AddedIndices(next);
        if (indices + added > GetStaticBatchIndexLimit()) break;
        indices += added;
        ++end;
      }
      DrawStaticBatchRanges(device, node, *current.mesh, current.buffers, run.entries + e, end - e, channelMask);
      e = end;
      continue;
    }
    if (run.flag == 1 && DynamicIndices(current) <= kDynamicBatchMaxIndicesToStart &&
        current.topology != kTopologyNeverJoined && !current.additionalStreams &&
        (node.block.transformType & kTransformNeverJoined) == 0 &&
        CanBatchMeshDynamically(static_cast<uint32_t>(current.vertexCount), batchingMask, *current.mesh)) {
      int32_t end = e + 1;
      int32_t vertices = current.vertexCount;
      int32_t indices = DynamicIndices(current);
      const uint32_t channels = current.channels & batchingMask;
      while (end < run.count) {
        const RenderNode& candidate = nodes[run.entries[end].node];
        // ReadEntry has to come before the tests of next, because it is what fills it.
        if (IsStaticallyBatched(candidate) || (candidate.block.transformType & kTransformNeverJoined) != 0 ||
            !ReadEntry(candidate, run.entries[end].subMesh, channelMask, next) || next.additionalStreams ||
            next.topology != current.topology ||
            !CanBatchMeshDynamically(static_cast<uint32_t>(next.vertexCount), batchingMask, *next.mesh)) {
          break;
        }
        const int32_t addedIndices = AddedDynamicIndices(next);
        // Tested before the entry is counted, so the totals stay those of the entries already
        // taken. With 31992 indices gathered, a quad entry of 8 indices adds 12 and would make
        // 32004, so it is left for the next round.
        if (vertices + next.vertexCount > kDynamicBatchMaxVertices || indices + addedIndices > kDynamicBatchMaxIndices ||
            !HaveMatchingChannelFormats(batchingMask, *next.mesh, *current.mesh) ||
            (next.channels & batchingMask) != channels) {
          break;
        }
        vertices += next.vertexCount;
        indices += addedIndices;
        ++end;
      }
      if (vertices == 0 || indices == 0) {
        e = end;  // nothing to draw in them
        continue;
      }
      // A group of one gains nothing from batching and falls through to the single draw below.
      if (end - e >= 2) {
        SubmitDynamicBatches(device, nodes, run.entries + e, end - e, channelMask, channels, current.topology);
        e = end;
        continue;
      }
    }
    DrawEntryAlone(nodes, entry, appliedPass);
    ++e;
  }
}
