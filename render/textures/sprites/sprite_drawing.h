// How sprite renderers' nodes draw: one sprite alone through a chunk of the device's dynamic vertex
// buffer, or a run of sprites batched into blocks whose vertices geometry jobs transform into world
// space and write straight into one chunk, drawn with one call per block. A block holds up to 128
// chunks of 64 sprites; it always takes at least one sprite, closes before its index total reaches
// 32000 and before its vertex total passes 65535 (indices are rebased 16-bit values), so a sprite of
// 32000 indices or more is drawn alone.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "graphics/device/geometry/geometry_jobs.h"
#include "objects/rendering/renderable.h"
#include "render/textures/sprites/sprite.h"

class VertexLayoutEntry;
struct RenderNodeRun;

constexpr int32_t kSpritesPerChunk = 64;
constexpr int32_t kChunksPerSpriteBlock = 128;
constexpr int32_t kSpriteBlockIndexLimit = 32000;
constexpr int32_t kSpriteBlockVertexLimit = 65535;
// Mirroring scales x or y by this factor.
constexpr float kSpriteMirrorFactor = -1.0f;
// The channels of sprite vertices: position, colour and texture set 0, with normal and tangent when
// the pass reads them.
constexpr uint32_t kSpriteBaseChannels = 0x0D;
// The draw record of a sprite renderer's node (in the node queue's scratch memory): one reference
// on the sprite's mesh, or null when the mesh has no vertices or no indices.
struct SpriteDrawRecord {
  SpriteMeshData* mesh;
  uint8_t flipX;
  uint8_t flipY;
  float color[4];
};

struct SpriteChunk {
  // One reference per run of equal neighbours, dropped when the block's job ends.
  SpriteMeshData* meshes[kSpritesPerChunk];
  float colors[kSpritesPerChunk][4];
  uint32_t channels[kSpritesPerChunk];
  Matrix44 matrices[kSpritesPerChunk];
  uint32_t firstVertex;  // within the block
  uint32_t spriteCount;
};

// The chunk infos are the parts of the block's geometry submission (each part's userData is its
// SpriteChunk); the device fills their write addresses.
using SpriteChunkInfo = GeometryPart;

struct SpriteBatchBlock {
  GeometrySubmission submission;  // handle (the block's write handle) and the chunk infos
  SpriteChunkInfo* chunkInfos;
  SpriteChunk* chunks;
  int32_t chunkCapacity;
  int32_t chunkCount;
  int32_t spriteCount;
  int32_t vertexTotal;
  int32_t indexTotal;
  int32_t stride;
};

// The vertex format of a pass's requested channels: one of four layouts chosen by whether the pass
// reads tangents and normals.
struct SpriteVertexFormat {
  uint32_t channelMask;
  int32_t stride;
  VertexLayoutEntry* layout;       // null until the predefined layouts are resolved
  VertexLayoutEntry* declaration;  // for the requested channels; null without a layout
};
SpriteVertexFormat ChooseSpriteVertexFormat(uint32_t requestedChannels);

// The colour as four bytes in memory order r, g, b, a; linear colour space converts RGB first.
uint32_t PackVertexColor(const float color[4]);

// One sprite's vertices transformed by matrix with the packed colour, in the layout of channelMask,
// and its indices rebased by vertexBase. Either output may be null.
void WriteSpriteGeometry(void* vertexOut, uint16_t* indexOut, uint32_t channelMask, const Matrix44& matrix,
                         const SpriteVertex* vertices, int32_t vertexCount, const uint16_t* indices, int32_t indexCount,
                         uint32_t packedColor, uint32_t vertexBase);

// Plans the next block from the run's entries from *position: advances *position past every entry
// it took or skipped (entries without a mesh). Null when memory runs out (reported; *position then
// unchanged) or when no entry is left. A block whose entries all lacked meshes has no chunks.
SpriteBatchBlock* BuildSpriteBatchBlock(RenderNode* nodes, const RenderNodeRun& run, int32_t* position,
                                        const SpriteVertexFormat& format);
// Drops the block's mesh references and frees it.
void FreeSpriteBatchBlock(SpriteBatchBlock* block);

// The geometry job of one chunk (a SpriteChunkInfo), and the block's finish callback (the block's
// submission), which frees the block.
void SpriteChunkJob(void* chunkInfo);
void FinishSpriteBatchBlock(void* submission);

// The render-node callbacks of sprite nodes.
void DrawSprite(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t extra);
void DrawSpriteBatch(RenderNode* nodes, const RenderNodeRun& run, const uint32_t* appliedPass);
void ReleaseSpriteRecord(RenderNodeQueue* queue, int32_t nodeIndex);
