// Draw records of mesh nodes: built from the counted references alone, never from the Mesh, so a
// record drawn on the render thread does not race the main thread's edits.
#include "render/geometry/renderers/mesh_draw_references.h"

#include "foundation/math/matrix44.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/rendering/renderable.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/skin_buffer_holder.h"
#include "render/geometry/renderers/stack_or_heap_array.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/render_node_run.h"

namespace {
// Bit 1 of the channel mask, which is channel 1.
constexpr uint32_t kPreviousPositionChannels = 0x2;
// The skinned buffer of last frame rides as an extra stream in the slot of channel 1.
PredefinedVertexLayout gPreviousPositionLayout(kPreviousPositionChannels);

// The tessellation stages work on patches, not strips, so with a hull or domain program
// GetDrawRange asks for the converted range.
bool ConvertsStrips(RenderDevice& device) {
  return device.HasProgramForStage(kProgramStageHull) || device.HasProgramForStage(kProgramStageDomain);
}
}  // namespace

// Takes a count on each block and holder it stores, and overwrites the old pointers without
// releasing them, so call it on an empty or released record. The mesh pointer is stored without a
// count, and GetDrawRange calls through it, so the mesh has to outlive the draws.
void MeshDrawReferences::Init(Mesh& mesh, Mesh* secondary, GlobalObjectId value, SkinBufferHolder* holderA,
                              SkinBufferHolder* holderB) {
  sharedData = mesh.AcquireSharedData();
  gpuBuffers = mesh.AcquireGpuBuffers();
  secondarySharedData = secondary != nullptr ? secondary->AcquireSharedData() : nullptr;
  secondaryGpuBuffers = secondary != nullptr ? secondary->AcquireGpuBuffers() : nullptr;
  rendererId = value;
  this->mesh = &mesh;
  skinnedBuffer = holderA;
  if (holderA != nullptr) holderA->AddReference();
  previousSkinnedBuffer = holderB;
  if (holderB != nullptr) holderB->AddReference();
}

// Gives back what Init took. The reset at the end leaves null pointers, so a second call does
// nothing and GetDrawBuffers answers false from then on.
void MeshDrawReferences::Release() {
  if (sharedData != nullptr) sharedData->ReleaseReference();
  if (secondarySharedData != nullptr) secondarySharedData->ReleaseReference();
  if (gpuBuffers != nullptr) gpuBuffers->Release();
  if (secondaryGpuBuffers != nullptr) secondaryGpuBuffers->Release();
  if (skinnedBuffer != nullptr) skinnedBuffer->ReleaseReference();
  if (previousSkinnedBuffer != nullptr) previousSkinnedBuffer->ReleaseReference();
  *this = MeshDrawReferences{};
}

// Collects streams in a fixed order: the mesh's own, with the skinned buffer in slot 0, then the
// secondary mesh's, last frame's skinned buffer and the default streams. With buffersOnly the
// index buffer, the starting stream count and the declaration stay as the caller passed them, so
// out has to come in initialised.
bool MeshDrawReferences::GetDrawBuffers(uint32_t requested, MeshDrawBuffers& out, bool buffersOnly,
                                        bool useHolderB) const {
  if (sharedData == nullptr || gpuBuffers == nullptr || gpuBuffers->layoutEntry == nullptr ||
      sharedData->vertexData.vertexCount == 0) {
    out.Clear();
    return false;
  }
  // Grows with the streams added below, so that the default streams can be chosen by comparing it
  // with the requested channels.
  uint32_t available = sharedData->vertexData.channelMask;
  if (!buffersOnly) {
    out.indexBuffer = gpuBuffers->indexBuffer;
    out.streamCount = 0;
  }
  AppendMeshStreams(*gpuBuffers, out);
  if (skinnedBuffer != nullptr) {
    // The skinned vertices replace stream 0; its stride stays.
    out.streams[0].buffer = skinnedBuffer->buffer;
    // Slot 0 has to be counted even if the mesh added no stream, or the skinned buffer would not
    // be bound.
    if (out.streamCount < 1) out.streamCount = 1;
  }
  const VertexLayoutEntry* extra = nullptr;
  // The secondary layout and channels count only if that mesh really added a stream.
  if (secondaryGpuBuffers != nullptr && AppendMeshStreams(*secondaryGpuBuffers, out) > 0) {
    extra = secondaryGpuBuffers->layoutEntry;
    if (secondarySharedData != nullptr) available |= secondarySharedData->vertexData.channelMask;
  }
  // Left out when the slots are full; the channel masks then stay unchanged too, so the
  // declaration does not refer to a stream that is not there.
  if (useHolderB && previousSkinnedBuffer != nullptr && out.streamCount < kMeshDrawStreamCount) {
    // Uses the stride of stream 0, which holds the current skinned vertices. With two streams so
    // far it goes into slot 2 and the count becomes 3.
    out.streams[out.streamCount++] = {previousSkinnedBuffer->buffer, out.streams[0].stride};
    extra = gPreviousPositionLayout.entry;
    available |= kPreviousPositionChannels;
    // Added to the request as well, so the declaration covers the channel even if the caller did
    // not ask for it.
    requested |= kPreviousPositionChannels;
  }
  if (!buffersOnly) {
    // Without a device the default streams are skipped, but the declaration is still fetched.
    if (RenderDevice* device = GetCurrentOrMainRenderDevice()) {
      out.streamCount = AppendDefaultVertexStreams(device, out.streams, out.streamCount, kMeshDrawStreamCount,
                                                   sharedData->vertexData.vertexCount, requested, available);
    }
    // Comes last because requested and extra may both have changed above.
    out.declaration = gpuBuffers->layoutEntry->GetDeclaration(requested, extra);
  }
  return out.indexBuffer != nullptr || out.streamCount != 0;
}

namespace {
bool GetDrawRange(const MeshDrawReferences& references, int32_t submeshIndex, const MeshDrawBuffers& out,
                  DrawRange& range) {
  // A mesh without submeshes has nothing to draw (there is no record at index 0).
  const auto count = static_cast<int32_t>(references.sharedData->subMeshes.size);
  if (count == 0) return false;
  // Clamps the index instead of failing: with 3 submeshes, 7 draws submesh 2 and -1 draws submesh
  // 0. The empty case has to be gone by now, as count - 1 would be -1.
  int32_t index = submeshIndex < count - 1 ? submeshIndex : count - 1;
  if (index < 0) index = 0;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  const bool convertStrips = device != nullptr && ConvertsStrips(*device);
  range = references.mesh->GetSubMeshPrimitiveRange(static_cast<uint32_t>(index), convertStrips);
  // A submesh the upload skipped keeps its vertices but has no indices to draw.
  return range.vertexCount != 0 && (range.indexCount != 0 || out.indexBuffer == nullptr);
}
}  // namespace

bool GetSubMeshDrawRange(const MeshDrawReferences& references, uint32_t shaderChannels, int32_t submeshIndex,
                         MeshDrawBuffers& out, DrawRange& range, bool useHolderB) {
  // The buffers come first because the range test reads out.indexBuffer to decide whether a range
  // without indices can be drawn.
  if (!references.GetDrawBuffers(shaderChannels, out, false, useHolderB)) return false;
  return GetDrawRange(references, submeshIndex, out, range);
}

bool MeshDrawReferences::GetSubMeshDraw(uint32_t requested, int32_t submeshIndex, MeshDrawBuffers& out,
                                        DrawRange& range, bool buffersOnly) const {
  if (!GetDrawBuffers(requested, out, buffersOnly, false)) return false;
  return GetDrawRange(*this, submeshIndex, out, range);
}

void DrawMeshNodeReferences(RenderNode& node, uint32_t shaderChannels, int32_t submeshIndex, bool useHolderB,
                            bool withTransform) {
  const auto* references = static_cast<const MeshDrawReferences*>(node.customData);
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (references == nullptr || device == nullptr) return;
  MeshDrawBuffers buffers{};
  DrawRange range{-1, 0, 0, 0, 0, 0, 0, 0};
  // Tested before any device state is set, so a node with nothing to draw leaves the device as it
  // was.
  if (!GetSubMeshDrawRange(*references, shaderChannels, submeshIndex, buffers, range, useHolderB)) return;
  // Without withTransform the matrix already set on the device applies, so the caller must have
  // set it.
  if (withTransform) device->SetWorldMatrixAndType(node.block.worldMatrix, static_cast<int32_t>(node.block.transformType));
  if (node.block.propertySheet != nullptr) device->SetShaderValues(node.block.propertySheet);
  device->DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, &range, 1, buffers.declaration,
                      shaderChannels);
}

// Leaves out last frame's skinned buffer and does not set the world matrix.
void DrawMeshNode(RenderNode* nodes, int32_t nodeIndex, uint32_t shaderChannels, int32_t submeshIndex) {
  DrawMeshNodeReferences(nodes[nodeIndex], shaderChannels, submeshIndex, false, false);
}

// The node carries the references from here on, and its cleanup callback gives their counts back.
// They must stay in place until that has run.
void SetMeshNodeCallbacks(RenderNode& node, MeshDrawReferences* references) {
  node.customData = references;
  node.draw = &DrawMeshRenderNode;
  node.spare = nullptr;
  node.batchDraw = &DrawRenderNodeRun;
  node.cleanup = &ReleaseMeshNodeReferences;
}

// Gives back the counts but does not free the MeshDrawReferences itself.
void ReleaseMeshNodeReferences(RenderNodeQueue* queue, int32_t nodeIndex) {
  auto* references = static_cast<MeshDrawReferences*>((*queue)[static_cast<size_t>(nodeIndex)].customData);
  if (references != nullptr) references->Release();
}

namespace {
// The start is a byte offset into the chunk, not a vertex index: with 24-byte vertices, a strip
// that follows 10 others' vertices starts at 240.
ChunkSubRange ChunkRangeOf(const ImmediateChunkNodeData& data) {
  return {kImmediateChunkStride, data.firstVertexByte, data.vertexCount, 0, 0};
}

VertexLayoutEntry* ChunkDeclaration(const ImmediateChunkNodeData& data, uint32_t shaderChannels) {
  return data.layoutEntry != nullptr ? data.layoutEntry->GetDeclaration(shaderChannels, nullptr) : nullptr;
}
}  // namespace

void DrawImmediateChunkNode(RenderNode* nodes, int32_t nodeIndex, uint32_t shaderChannels) {
  RenderNode& node = nodes[nodeIndex];
  const auto* data = static_cast<const ImmediateChunkNodeData*>(node.customData);
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (data == nullptr || device == nullptr) return;
  DynamicVertexBuffer* buffer = device->GetDynamicVertexBuffer();
  if (buffer == nullptr) return;
  Matrix44 identity;
  identity.SetIdentity();
  // The strip builder has already put its vertices through the output matrix, so a node matrix
  // here would move them a second time.
  device->SetWorldMatrixAndType(identity, 0);
  if (node.block.propertySheet != nullptr) device->SetShaderValues(node.block.propertySheet);
  const ChunkSubRange range = ChunkRangeOf(*data);
  buffer->DrawChunk(data->handle, &shaderChannels, data->channelMask, ChunkDeclaration(*data, shaderChannels), &range,
                    1);
}

// Draws many nodes with one DrawChunk call. Handle, channel mask and layout come from the first
// node with data, so the nodes given must share one chunk and one vertex layout.
void DrawImmediateChunkNodes(RenderNode* nodes, const int32_t* nodeIndices, int32_t count, uint32_t shaderChannels) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (count <= 0 || device == nullptr) return;
  DynamicVertexBuffer* buffer = device->GetDynamicVertexBuffer();
  if (buffer == nullptr) return;
  Matrix44 identity;
  identity.SetIdentity();
  device->SetWorldMatrixAndType(identity, 0);
  // On the stack below 2000 bytes, else from the thread's temporary heap.
  constexpr int32_t kStackRanges = 2000 / sizeof(ChunkSubRange);
  ChunkSubRange stackRanges[kStackRanges];
  ChunkSubRange* ranges = stackRanges;
  // A count equal to kStackRanges already goes to the heap.
  if (count >= kStackRanges) {
    ranges = static_cast<ChunkSubRange*>(ENGINE_ALLOCATE(sizeof(ChunkSubRange) * static_cast<size_t>(count),
                                                         kMemoryTagThreadTemp));
    // Out of memory, the whole batch is left undrawn.
    if (ranges == nullptr) return;
  }
  const ImmediateChunkNodeData* first = nullptr;
  int32_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    RenderNode& node = nodes[nodeIndices[i]];
    const auto* data = static_cast<const ImmediateChunkNodeData*>(node.customData);
    if (data == nullptr) continue;
    if (first == nullptr) first = data;
    // These values are set before the single draw below, so nodes batched together need to agree
    // on them.
    if (node.block.propertySheet != nullptr) device->SetShaderValues(node.block.propertySheet);
    // Counted apart from i so that skipped nodes leave no gap: five nodes, one of them without
    // data, give four ranges.
    ranges[used++] = ChunkRangeOf(*data);
  }
  // Still null when no node had data; there is then no handle to draw from.
  if (first != nullptr) {
    buffer->DrawChunk(first->handle, &shaderChannels, first->channelMask, ChunkDeclaration(*first, shaderChannels),
                      ranges, used);
  }
  // The address tells whether the array came from the heap; the stack array must not be freed.
  if (ranges != stackRanges) ENGINE_FREE(ranges, kMemoryTagThreadTemp);
}

void DrawChunkNodeForPass(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t) {
  // The first element of appliedPass serves as the shader's channel mask; without it nothing is
  // drawn.
  if (appliedPass != nullptr) DrawImmediateChunkNode(nodes, nodeIndex, appliedPass[0]);
}
void DrawChunkNodesForPass(RenderNode* nodes, const RenderNodeRun& run, const uint32_t* appliedPass) {
  if (appliedPass == nullptr || run.count <= 0) return;
  StackOrHeapArray<int32_t> indices(static_cast<size_t>(run.count));
  if (indices.Get() == nullptr) return;
  // The run keeps node numbers inside its entries, while the batch draw wants a plain array of
  // them, so they are copied out in run order.
  for (int32_t i = 0; i < run.count; ++i) indices.Get()[i] = run.entries[i].node;
  DrawImmediateChunkNodes(nodes, indices.Get(), run.count, appliedPass[0]);
}
