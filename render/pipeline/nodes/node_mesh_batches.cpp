#include "render/pipeline/nodes/node_mesh_batches.h"

#include <bit>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/dynamic_batch_writers.h"
#include "graphics/device/render_device.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/geometry/vertex/vertex_transforms.h"
#include "render/geometry/vertex_layouts/vertex_layout_cache.h"

namespace {
constexpr uint32_t kMeshRendererKind = 1;
constexpr uint32_t kFirstChannelCompared = 2;
// Range arrays up to this size live on the stack.
constexpr int32_t kStackRanges = 1999 / static_cast<int32_t>(sizeof(DrawRange));

// A scratch array of count elements: on the stack when small, else from the thread's temporary heap.
template <typename T, int32_t kStack>
class ScratchArray {
 public:
  explicit ScratchArray(int32_t count) : data_(stack_) {
    if (count > kStack) {
      data_ = static_cast<T*>(ENGINE_ALLOCATE(sizeof(T) * static_cast<size_t>(count), kMemoryTagThreadTemp));
    }
  }
  ~ScratchArray() {
    if (data_ != stack_) ENGINE_FREE(data_, kMemoryTagThreadTemp);
  }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;
  T* Get() const { return data_; }

 private:
  T stack_[kStack];
  T* data_;
};

const SubMeshRecord& ClampedSubMesh(const MeshDrawReferences& mesh, int32_t index) {
  const auto count = static_cast<int32_t>(mesh.sharedData->subMeshes.size);
  const int32_t clamped = index < 0 ? 0 : (index < count ? index : count - 1);
  return mesh.sharedData->subMeshes[static_cast<size_t>(clamped)];
}

// The vertex layout the dynamic batch writes: position, normal, the colour and texture channels in
// the mesh's formats, tangent, all in one stream (the CPU transform's packed form).
VertexLayoutKey BatchLayout(const VertexData& vertices, uint32_t channels, uint32_t* extraBytes) {
  VertexLayoutKey key{};
  uint32_t offset = 0;
  key.channels[kChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
  offset = 12;
  if ((channels & (1u << kChannelNormal)) != 0) {
    key.channels[kChannelNormal] = {0, static_cast<uint8_t>(offset), kVertexFormatFloat32, 3};
    offset += 12;
  }
  *extraBytes = 0;
  for (uint32_t channel = kChannelColor; channel <= kChannelTexCoord3; ++channel) {
    if ((channels & (1u << channel)) == 0) continue;
    const VertexChannelInfo& source = vertices.channels[channel];
    key.channels[channel] = {0, static_cast<uint8_t>(offset), source.format, source.dimension};
    const uint32_t bytes = GetVertexFormatSize(source.format) * source.dimension;
    offset += bytes;
    *extraBytes += bytes;
  }
  if ((channels & (1u << kChannelTangent)) != 0) {
    key.channels[kChannelTangent] = {0, static_cast<uint8_t>(offset), kVertexFormatFloat32, 4};
  }
  return key;
}
}  // namespace

int32_t GetStaticBatchIndexLimit() { return kStaticBatchIndexLimit; }

bool GetRenderNodeMesh(const RenderNode& node, const MeshDrawReferences** mesh, bool* additionalStreams) {
  const uint32_t kind = node.block.flags & kRenderableKindMask;
  const auto* references = static_cast<const MeshDrawReferences*>(node.customData);
  *mesh = nullptr;
  *additionalStreams = false;
  if ((kind != kMeshRendererKind && kind < kFirstNonRendererKind) || references == nullptr ||
      references->sharedData == nullptr || references->sharedData->subMeshes.size == 0) {
    return false;
  }
  *mesh = references;
  *additionalStreams = kind == kMeshRendererKind && references->secondaryGpuBuffers != nullptr;
  return true;
}

uint32_t GetMeshChannels(const MeshDrawReferences& mesh) { return mesh.sharedData->vertexData.channelMask; }

bool CanBatchDynamically(uint32_t channelMask, uint32_t vertexCount, const MeshDrawReferences& mesh) {
  const VertexData& vertices = mesh.sharedData->vertexData;
  if (vertices.vertexCount == 0 || vertices.data == nullptr) return false;
  return vertexCount <= kDynamicBatchMaxMeshVertices &&
         vertexCount * static_cast<uint32_t>(std::popcount(channelMask)) <= kDynamicBatchMaxMeshAttributes;
}

bool VertexStreamsMatch(uint32_t channelMask, const MeshDrawReferences& mesh, const MeshDrawReferences& reference) {
  const VertexData& a = mesh.sharedData->vertexData;
  const VertexData& b = reference.sharedData->vertexData;
  for (uint32_t channel = kFirstChannelCompared; channel < kVertexChannelCount; ++channel) {
    if ((channelMask & (1u << channel)) == 0) continue;
    if (a.channels[channel].format != b.channels[channel].format ||
        a.channels[channel].dimension != b.channels[channel].dimension) {
      return false;
    }
  }
  return true;
}

void DrawStaticBatch(RenderDevice* device, const RenderNode& first, const MeshDrawReferences& mesh,
                     const MeshDrawBuffers& buffers, const RenderNodeDrawRecord* entries, int32_t count,
                     uint32_t channelMask) {
  if (device == nullptr || count <= 0) return;
  ScratchArray<DrawRange, kStackRanges> ranges(count);
  if (ranges.Get() == nullptr) return;
  int32_t used = 0;
  MeshDrawBuffers scratch{};
  for (int32_t i = 0; i < count; ++i) {
    DrawRange range{};
    if (mesh.GetSubMeshDraw(channelMask, entries[i].subMesh, scratch, range, true)) ranges.Get()[used++] = range;
  }
  if (used == 0) return;
  device->SetWorldMatrixAndType(first.block.worldMatrix, static_cast<int32_t>(first.block.transformType));
  device->DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, ranges.Get(), used,
                      buffers.declaration, channelMask);
}

void DrawDynamicBatch(RenderDevice* device, RenderNode* nodes, const RenderNodeDrawRecord* entries, int32_t count,
                      uint32_t channelMask, uint32_t joinedChannels, int32_t topology) {
  if (device == nullptr || count <= 0) return;
  const auto* firstMesh = static_cast<const MeshDrawReferences*>(nodes[entries[0].node].customData);
  uint32_t extraBytes = 0;
  const VertexLayoutKey layout = BatchLayout(firstMesh->sharedData->vertexData, joinedChannels, &extraBytes);
  const auto stride = static_cast<int32_t>(
      4 * CountTransformedVertexWords((joinedChannels & (1u << kChannelNormal)) != 0,
                                      (joinedChannels & (1u << kChannelTangent)) != 0, extraBytes, 0));
  VertexLayoutEntry* entry = GetVertexLayoutCache()->GetEntry(layout);
  VertexLayoutEntry* declaration = entry != nullptr ? entry->GetDeclaration(channelMask, nullptr) : nullptr;
  int32_t vertexCapacity = 0;
  int32_t indexCapacity = 0;
  for (int32_t i = 0; i < count; ++i) {
    const auto* mesh = static_cast<const MeshDrawReferences*>(nodes[entries[i].node].customData);
    const SubMeshRecord& subMesh = ClampedSubMesh(*mesh, entries[i].subMesh);
    vertexCapacity += static_cast<int32_t>(subMesh.vertexCount);
    const auto indices = static_cast<int32_t>(subMesh.indexCount);
    indexCapacity += topology == kTopologyTriangleStrip ? CountDynamicBatchIndices(indices, topology, i > 0) : indices;
  }
  if (!device->BeginDynamicBatch(&channelMask, joinedChannels, stride, declaration, vertexCapacity, indexCapacity,
                                 topology)) {
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const RenderNode& node = nodes[entries[i].node];
    const auto* mesh = static_cast<const MeshDrawReferences*>(node.customData);
    const SubMeshRecord& subMesh = ClampedSubMesh(*mesh, entries[i].subMesh);
    const uint16_t* indices = mesh->sharedData->GetIndices() + subMesh.firstByte / 2;
    device->AddToDynamicBatch(&node.block.worldMatrix, &mesh->sharedData->vertexData,
                              static_cast<int32_t>(subMesh.firstVertex), static_cast<int32_t>(subMesh.vertexCount),
                              indices, static_cast<int32_t>(subMesh.indexCount), 0);
  }
  device->EndDynamicBatch(0);
}
