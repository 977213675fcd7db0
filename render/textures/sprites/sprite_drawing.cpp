/*
 * Turns sprite draw records into vertices and indices in the device's dynamic vertex buffer. A
 * lone sprite is written at once in its own space and drawn with its node's world matrix. A run is
 * cut into blocks: the builder copies what each sprite needs into chunks and takes mesh
 * references, geometry jobs write the chunks in world space, and the finish callback releases the
 * references and frees the block. Both routes share the format choice, the mirroring and the
 * geometry writer. Once a block's job is scheduled, the drawing code must not touch that block
 * again.
 */
#include "render/textures/sprites/sprite_drawing.h"

#include <cmath>
#include <cstring>

#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "foundation/math/unit_float.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/vertex_channels/vertex_data.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/render_node_run.h"

namespace {

constexpr uint32_t kNormalBit = 1u << kChannelNormal;
constexpr uint32_t kTangentBit = 1u << kChannelTangent;

// Index 2 x tangent + normal.
PredefinedVertexLayout gSpriteLayouts[4] = {PredefinedVertexLayout(kSpriteBaseChannels),
                                            PredefinedVertexLayout(kSpriteBaseChannels | kNormalBit),
                                            PredefinedVertexLayout(kSpriteBaseChannels | kTangentBit),
                                            PredefinedVertexLayout(kSpriteBaseChannels | kNormalBit | kTangentBit)};

// The vertex of the plain layout, written whole.
struct PlainSpriteVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
// The writer copies this struct whole, so padding would shift the fields of every later vertex: 12
// + 4 + 8 = 24 bytes.
static_assert(sizeof(PlainSpriteVertex) == 24);

// The matrix is stored by columns; elements 12 to 14 are the translation, added in full as for any
// point.
inline void TransformPoint(const Matrix44& m, float x, float y, float z, float* out) {
  out[0] = m.m[0] * x + m.m[4] * y + m.m[8] * z + m.m[12];
  out[1] = m.m[1] * x + m.m[5] * y + m.m[9] * z + m.m[13];
  out[2] = m.m[2] * x + m.m[6] * y + m.m[10] * z + m.m[14];
}

// A direction through the matrix's 3x3 part, normalised (unchanged when it collapses to zero).
void TransformDirection(const Matrix44& m, float x, float y, float z, float* out) {
  // The translation elements are left out, because moving an object does not turn its directions.
  float d[3] = {m.m[0] * x + m.m[4] * y + m.m[8] * z, m.m[1] * x + m.m[5] * y + m.m[9] * z,
                m.m[2] * x + m.m[6] * y + m.m[10] * z};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (length > 0) {
    for (float& c : d) c /= length;
  }
  std::memcpy(out, d, sizeof(d));
}

// The world matrix of a node with the sprite's mirroring: its first two columns scaled.
Matrix44 MirroredMatrix(const Matrix44& source, bool flipX, bool flipY) {
  Matrix44 result = source;
  // Negating column 0 or 1 mirrors x or y in the sprite's own space, before the world transform.
  // The translation column is not touched, so the sprite flips about its local origin and stays
  // where it is.
  for (int32_t row = 0; row < 4; ++row) {
    if (flipX) result.m[row] *= kSpriteMirrorFactor;
    if (flipY) result.m[4 + row] *= kSpriteMirrorFactor;
  }
  return result;
}

// Rounds up to the next multiple of alignment: 50 with an alignment of 16 gives (50 + 15) / 16 *
// 16 = 64.
size_t AlignSize(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// One allocation holds the header, then the chunk infos, then the chunks, each part aligned for
// its type, so one free releases all three. Only the header is initialised here; the builder fills
// in an info and the used slots of a chunk as it goes.
SpriteBatchBlock* AllocateSpriteBatchBlock(int32_t chunkCapacity) {
  const size_t infoOffset = AlignSize(sizeof(SpriteBatchBlock), alignof(SpriteChunkInfo));
  const size_t chunkOffset = AlignSize(infoOffset + sizeof(SpriteChunkInfo) * static_cast<size_t>(chunkCapacity),
                                       alignof(SpriteChunk));
  const size_t total = chunkOffset + sizeof(SpriteChunk) * static_cast<size_t>(chunkCapacity);
  auto* bytes = static_cast<uint8_t*>(AllocateTagged(total, alignof(SpriteChunk), kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (bytes == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of frame memory for a block of %d sprite chunks", chunkCapacity);
    return nullptr;
  }
  auto* block = reinterpret_cast<SpriteBatchBlock*>(bytes);
  *block = SpriteBatchBlock{};
  block->chunkInfos = reinterpret_cast<SpriteChunkInfo*>(bytes + infoOffset);
  block->chunks = reinterpret_cast<SpriteChunk*>(bytes + chunkOffset);
  block->chunkCapacity = chunkCapacity;
  block->submission.parts = block->chunkInfos;
  return block;
}

}  // namespace

SpriteVertexFormat ChooseSpriteVertexFormat(uint32_t requestedChannels) {
  // A pass that reads tangents but not normals gives 2 + 0 = 2. The channel mask and stride come
  // from the chosen layout and not from the request, so position, colour and UV are written even
  // when the pass does not ask for them.
  const int32_t index = ((requestedChannels & kTangentBit) != 0 ? 2 : 0) + ((requestedChannels & kNormalBit) != 0 ? 1 : 0);
  const PredefinedVertexLayout& layout = gSpriteLayouts[index];
  SpriteVertexFormat format{};
  format.channelMask = layout.channelMask;
  format.stride = static_cast<int32_t>(ComputeVertexStride(layout.channelMask, kDefaultChannelFormats, nullptr));
  format.layout = layout.entry;
  format.declaration = layout.entry != nullptr ? layout.entry->GetDeclaration(requestedChannels, nullptr) : nullptr;
  return format;
}

uint32_t PackVertexColor(const float color[4]) {
  // Alpha is left out of the conversion because it is coverage and not a colour. The shifts put
  // red in the lowest byte, which gives the r, g, b, a memory order on a little-endian machine.
  float rgb[3] = {color[0], color[1], color[2]};
  if (GetColorSpaceSetting() == 1) {
    for (float& channel : rgb) channel = SrgbToLinear(channel);
  }
  return static_cast<uint32_t>(QuantizeUnitFloat(rgb[0])) | static_cast<uint32_t>(QuantizeUnitFloat(rgb[1])) << 8 |
         static_cast<uint32_t>(QuantizeUnitFloat(rgb[2])) << 16 |
         static_cast<uint32_t>(QuantizeUnitFloat(color[3])) << 24;
}

void WriteSpriteGeometry(void* vertexOut, uint16_t* indexOut, uint32_t channelMask, const Matrix44& matrix,
                         const SpriteVertex* vertices, int32_t vertexCount, const uint16_t* indices, int32_t indexCount,
                         uint32_t packedColor, uint32_t vertexBase) {
  if (vertexOut != nullptr) {
    const uint32_t extra = channelMask & (kNormalBit | kTangentBit);
    // With only the base channels every vertex has the same fixed shape, so it is put together in
    // a local struct and copied in one piece.
    if (extra == 0) {
      auto* out = static_cast<PlainSpriteVertex*>(vertexOut);
      const Matrix44& m = matrix;
      for (int32_t i = 0; i < vertexCount; ++i) {
        const SpriteVertex& v = vertices[i];
        PlainSpriteVertex w;
        w.x = m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z + m.m[12];
        w.y = m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z + m.m[13];
        w.z = m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z + m.m[14];
        w.color = packedColor;
        w.u = v.u;
        w.v = v.v;
        std::memcpy(&out[i], &w, sizeof(w));
      }
    } else {
      // Sprites face -z in their own space, their tangent along +x.
      float normal[3], tangent[4];
      // A sprite is flat, so one normal and one tangent serve all its vertices and are computed
      // once per call. Mirroring negates only columns 0 and 1, so flipX turns the tangent round
      // while the normal, taken from column 2, keeps its direction.
      TransformDirection(matrix, 0, 0, -1, normal);
      TransformDirection(matrix, 1, 0, 0, tangent);
      tangent[3] = -1.0f;
      auto* out = static_cast<uint8_t*>(vertexOut);
      // The fields go out as position, normal, colour, UV, tangent, and their sizes must add up to
      // the layout's stride: 24 bytes for the base fields, 36 with a normal, 40 with a tangent, 52
      // with both. A change to this order must be matched in the vertex layouts.
      for (int32_t i = 0; i < vertexCount; ++i) {
        const SpriteVertex& v = vertices[i];
        float position[3];
        TransformPoint(matrix, v.x, v.y, v.z, position);
        std::memcpy(out, position, 12);
        out += 12;
        if ((extra & kNormalBit) != 0) {
          std::memcpy(out, normal, 12);
          out += 12;
        }
        std::memcpy(out, &packedColor, 4);
        out += 4;
        const float uv[2] = {v.u, v.v};
        std::memcpy(out, uv, 8);
        out += 8;
        if ((extra & kTangentBit) != 0) {
          std::memcpy(out, tangent, 16);
          out += 16;
        }
      }
    }
  }
  if (indexOut != nullptr) {
    // With a vertexBase of 200, index 3 becomes 203. The sum is cut to 16 bits, so base plus index
    // must not pass 65535; the block's vertex limit keeps batches within that, and a lone sprite
    // uses base 0.
    for (int32_t i = 0; i < indexCount; ++i) indexOut[i] = static_cast<uint16_t>(indices[i] + vertexBase);
  }
}

SpriteBatchBlock* BuildSpriteBatchBlock(RenderNode* nodes, const RenderNodeRun& run, int32_t* position,
                                        const SpriteVertexFormat& format) {
  if (*position >= run.count) return nullptr;
  // Room for the chunks the remaining entries could fill, at most a whole block's.
  const int32_t remaining = run.count - *position;
  // Rounds up to whole chunks: 130 remaining entries need (130 + 63) / 64 = 3. Entries without a
  // mesh are counted too, so this may be more than is used but not less, apart from the cap.
  const int32_t wanted = (remaining + kSpritesPerChunk - 1) / kSpritesPerChunk;
  SpriteBatchBlock* block = AllocateSpriteBatchBlock(wanted < kChunksPerSpriteBlock ? wanted : kChunksPerSpriteBlock);
  if (block == nullptr) return nullptr;
  block->stride = format.stride;
  SpriteChunk* open = nullptr;
  SpriteChunkInfo* openInfo = nullptr;
  while (*position < run.count) {
    RenderNode& node = nodes[run.entries[*position].node];
    const auto* record = static_cast<const SpriteDrawRecord*>(node.customData);
    SpriteMeshData* mesh = record != nullptr ? record->mesh : nullptr;
    if (mesh == nullptr) {
      ++*position;
      continue;
    }
    const int32_t vertexCount = static_cast<int32_t>(mesh->vertices.size);
    const int32_t indexCount = static_cast<int32_t>(mesh->indices.size);
    // The first sprite always goes in, so a block never ends empty; one too big to share is alone.
    if (block->spriteCount > 0 && (block->indexTotal + indexCount >= kSpriteBlockIndexLimit ||
                                   block->vertexTotal + vertexCount > kSpriteBlockVertexLimit)) {
      // The position is not advanced, so this sprite opens the next block. With quads of 6 indices
      // the index limit is the one that closes a block: 5333 quads make 31998 indices, and one
      // more would reach 32004.
      break;
    }
    if (open == nullptr) {
      // All chunks are full; the current entry is left for the next block.
      if (block->chunkCount == block->chunkCapacity) break;
      open = &block->chunks[block->chunkCount];
      openInfo = &block->chunkInfos[block->chunkCount];
      ++block->chunkCount;
      // Chunks of a block share one vertex range, so each needs its starting vertex to rebase its
      // indices. Storing it here lets a chunk's job run without knowing about the chunks before
      // it.
      open->firstVertex = static_cast<uint32_t>(block->vertexTotal);
      open->spriteCount = 0;
      *openInfo = SpriteChunkInfo{nullptr, nullptr, 0, 0, format.stride, open};
    }
    const uint32_t slot = open->spriteCount++;
    // Neighbours drawing one sprite share one reference.
    if (slot == 0 || open->meshes[slot - 1] != mesh) mesh->AddReference();
    open->meshes[slot] = mesh;
    // Colour and matrix are copied and the mesh is held by reference, so the job reads nothing
    // from the render nodes.
    std::memcpy(open->colors[slot], record->color, sizeof(record->color));
    open->channels[slot] = format.channelMask;
    open->matrices[slot] = MirroredMatrix(node.block.worldMatrix, record->flipX != 0, record->flipY != 0);
    // The chunk's totals describe its part of the submission; the block's totals give the next
    // chunk its first vertex and are what the limits above are tested against.
    openInfo->vertexCount += vertexCount;
    openInfo->indexCount += indexCount;
    block->vertexTotal += vertexCount;
    block->indexTotal += indexCount;
    ++block->spriteCount;
    ++*position;
    // The next chunk is opened only when another sprite arrives, so no chunk is ever left empty.
    if (open->spriteCount == kSpritesPerChunk) open = nullptr;
  }
  return block;
}

void FreeSpriteBatchBlock(SpriteBatchBlock* block) {
  if (block == nullptr) return;
  for (int32_t c = 0; c < block->chunkCount; ++c) {
    const SpriteChunk& chunk = block->chunks[c];
    for (uint32_t s = 0; s < chunk.spriteCount; ++s) {
      // This must match the rule by which the builder took references: neighbours A, A, B, A hold
      // three, and three are dropped. The first slot always counts, since a run that crosses into
      // a new chunk took a fresh reference there. Only pointers are compared, so a mesh already
      // released is not read.
      if (s == 0 || chunk.meshes[s - 1] != chunk.meshes[s]) chunk.meshes[s]->Release();
    }
  }
  FreeTagged(block, kMemoryTagFrame);
}

void SpriteChunkJob(void* data) {
  auto* info = static_cast<SpriteChunkInfo*>(data);
  const auto* chunk = static_cast<const SpriteChunk*>(info->userData);
  auto* vertexOut = static_cast<uint8_t*>(info->vertexPointer);
  uint16_t* indexOut = info->indexPointer;
  // The base moves on by each sprite's vertex count: from a first vertex of 256, the third quad of
  // 4 vertices is rebased by 264. It advances even when there is no vertex output, so indices
  // written alone are still right.
  uint32_t base = chunk->firstVertex;
  for (uint32_t s = 0; s < chunk->spriteCount; ++s) {
    const SpriteMeshData& mesh = *chunk->meshes[s];
    const auto vertexCount = static_cast<int32_t>(mesh.vertices.size);
    const auto indexCount = static_cast<int32_t>(mesh.indices.size);
    // The colour is packed here and not in the builder, which leaves any colour space conversion
    // to the job.
    WriteSpriteGeometry(vertexOut, indexOut, chunk->channels[s], chunk->matrices[s], mesh.vertices.data, vertexCount,
                        mesh.indices.data, indexCount, PackVertexColor(chunk->colors[s]), base);
    if (vertexOut != nullptr) vertexOut += static_cast<size_t>(vertexCount) * static_cast<size_t>(info->stride);
    if (indexOut != nullptr) indexOut += indexCount;
    base += static_cast<uint32_t>(vertexCount);
  }
}

void FinishSpriteBatchBlock(void* submission) {
  // The submission is the block's first member.
  FreeSpriteBatchBlock(reinterpret_cast<SpriteBatchBlock*>(static_cast<GeometrySubmission*>(submission)));
}

void DrawSprite(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t) {
  RenderNode& node = nodes[nodeIndex];
  const auto* record = static_cast<const SpriteDrawRecord*>(node.customData);
  if (record == nullptr || record->mesh == nullptr || appliedPass == nullptr) return;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
  if (buffer == nullptr) return;
  const SpriteMeshData& mesh = *record->mesh;
  const uint32_t requested = appliedPass[0];
  const SpriteVertexFormat format = ChooseSpriteVertexFormat(requested);
  const auto vertexCount = static_cast<int32_t>(mesh.vertices.size);
  const auto indexCount = static_cast<int32_t>(mesh.indices.size);
  ChunkHandle chunk = kNoChunk;
  // Without room in the buffer the sprite is skipped for this draw.
  if (!buffer->AcquireChunk(format.stride, vertexCount, indexCount, kTopologyTriangles, &chunk)) return;
  Matrix44 identity;
  identity.SetIdentity();
  // Only the mirroring is baked into the vertices; the world matrix is given to the device below.
  // A batch cannot do this, since its sprites have different matrices but share one draw call.
  const Matrix44 matrix = MirroredMatrix(identity, record->flipX != 0, record->flipY != 0);
  WriteSpriteGeometry(chunk.vertexPointer, static_cast<uint16_t*>(chunk.indexPointer), format.channelMask, matrix,
                      mesh.vertices.data, vertexCount, mesh.indices.data, indexCount, PackVertexColor(record->color), 0);
  // The chunk is released with the counts written, after the last write through its pointers and
  // before the draw that uses it.
  buffer->ReleaseChunk(&chunk, vertexCount, indexCount);
  device->SetWorldMatrixAndType(node.block.worldMatrix, static_cast<int32_t>(node.block.transformType));
  if (node.block.propertySheet != nullptr) device->SetShaderValues(node.block.propertySheet);
  buffer->DrawChunk(chunk, &requested, format.channelMask, format.declaration, nullptr, 0);
}

void DrawSpriteBatch(RenderNode* nodes, const RenderNodeRun& run, const uint32_t* appliedPass) {
  if (appliedPass == nullptr || run.count <= 0) return;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
  if (buffer == nullptr) return;
  // The vertices are written in world space.
  Matrix44 identity;
  identity.SetIdentity();
  device->SetWorldMatrixAndType(identity, 0);
  const uint32_t requested = appliedPass[0];
  const SpriteVertexFormat format = ChooseSpriteVertexFormat(requested);
  int32_t position = 0;
  while (position < run.count) {
    // The builder moves position, so the block's first entry is remembered for its property sheet.
    const int32_t first = position;
    SpriteBatchBlock* block = BuildSpriteBatchBlock(nodes, run, &position, format);
    if (block == nullptr) return;  // no memory: the rest of the run is not drawn this frame
    // A block has no chunks only when every remaining entry lacked a mesh; position is then at the
    // end of the run and the loop stops.
    if (block->chunkCount == 0) {
      FreeSpriteBatchBlock(block);
      continue;
    }
    const uint32_t handle = device->CreateGeometryJobHandle();
    if (handle == 0) {
      ENGINE_ERROR("No geometry job handle is left for %d sprites", block->spriteCount);
      // No job will run for this block, so its finish callback cannot free it. Its sprites are not
      // drawn, and the loop goes on with the next block.
      FreeSpriteBatchBlock(block);
      continue;
    }
    block->submission.handle = handle;
    // The totals are copied out before scheduling, because the finish callback may free the block
    // at any moment after that. Nothing below may read the block.
    const ChunkSubRange whole = {format.stride, 0, block->vertexTotal, 0, block->indexTotal};
    const int32_t chunkCount = block->chunkCount;
    // From here the block belongs to the job, whose finish callback frees it.
    ChunkHandle chunk = kNoChunk;
    device->ScheduleDynamicGeometryJob(&SpriteChunkJob, &FinishSpriteBatchBlock, &block->submission, chunkCount,
                                       kTopologyTriangles, &chunk);
    device->EndGeometryJob(handle);
    const RenderNode& firstNode = nodes[run.entries[first].node];
    // One property sheet serves the whole draw call, so the nodes batched into a run have to agree
    // on its values.
    if (firstNode.block.propertySheet != nullptr) device->SetShaderValues(firstNode.block.propertySheet);
    buffer->DrawChunk(chunk, &requested, format.channelMask, format.declaration, &whole, 1);
  }
}

void ReleaseSpriteRecord(RenderNodeQueue* queue, int32_t nodeIndex) {
  auto* record = static_cast<SpriteDrawRecord*>((*queue)[static_cast<size_t>(nodeIndex)].customData);
  if (record == nullptr || record->mesh == nullptr) return;
  // This drops only the node's own reference; a block still being written holds others, so its
  // meshes stay alive. Clearing the pointer makes a second call do nothing and makes the drawing
  // code skip the node.
  record->mesh->Release();
  record->mesh = nullptr;
}
