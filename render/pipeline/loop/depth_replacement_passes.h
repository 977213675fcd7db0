// The two bulk passes that draw a set of objects into whatever target is bound, outside the lighting
// paths: the depth pass draws every opaque object with its shader's shadow-caster pass (the camera's
// depth texture), the replacement pass draws every object with the sub-shader a replacement shader
// picks by a tag (the depth-normals texture). Each takes either all nodes of a view or the entries
// of a render list, collects compact records, sorts them on a job and draws them in chunks through
// the device's draw-callback operation, every chunk with its own copy of the render state.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "render/pipeline/loop/render_list_entry.h"
#include "render/pipeline/nodes/pass_selection.h"

class MaterialValueBlock;
class Shader;
struct RenderNode;
struct ShaderRenderState;
struct ViewRenderData;

using ReplacementShader = ShaderReplacement;

// Only render queues up to this one reach the depth pass.
constexpr int32_t kDepthPassLastQueue = 2500;
// Records per chunk below which fewer chunks are made than workers.
constexpr uint32_t kDepthPassRecordsPerChunk = 256;

struct DepthPassRecord {
  uint64_t sortKey;
  int32_t nodeIndex;
  int32_t subShaderIndex;
  Shader* shader;
  int32_t materialIndex;
};

struct ReplacementPassRecord {
  uint64_t sortKey;
  int32_t nodeIndex;
  int32_t subShaderIndex;
  Shader* shader;
  int32_t materialIndex;
  float detailFade;
  uint32_t nodeSortKey;
  uint16_t orderValue;
};

// The 64-bit key both passes sort on: high word sub-shader (bits 24-31), the static-batch id or
// 0xFFFF (8-23), the first submesh (0-7); low word the top 10 bits of d's bit pattern (22-31), bits
// 1-5 of the material data's sort key (17-21), the static-batch id (0-15).
uint64_t ComputeDepthPassSortKey(const RenderNode& node, const MaterialValueBlock* materialData, int32_t subShader,
                                 float distance);
// min(workers, n / 256 + 1) chunks of n / chunks records, the last taking the rest.
void ComputeDepthPassChunks(uint32_t recordCount, int32_t workers, uint32_t* chunkCount, uint32_t* chunkSize);

// The records the depth pass draws of a view or a list (for the passes and their tests).
bool CollectDepthPassRecords(ViewRenderData* data, const DynamicArray<RenderListEntry>* list,
                             const ReplacementShader* replacement, DynamicArray<DepthPassRecord>* out);
bool CollectReplacementPassRecords(ViewRenderData* data, const DynamicArray<RenderListEntry>* list,
                                   const ReplacementShader& replacement, DynamicArray<ReplacementPassRecord>* out);

void RenderDepthPassForView(ViewRenderData* data, const ReplacementShader* replacement, bool noBatching,
                            ShaderRenderState* globalState);
void RenderDepthPassForList(const DynamicArray<RenderListEntry>& list, ViewRenderData* data,
                            const ReplacementShader* replacement, bool noBatching, ShaderRenderState* globalState);
void RenderReplacementPassForView(ViewRenderData* data, Shader* shader, const char* tagName,
                                  ShaderRenderState* globalState);
// Entry point for callers outside the engine: nothing in game calls it.
void RenderReplacementPassForList(const DynamicArray<RenderListEntry>& list, ViewRenderData* data, Shader* shader,
                                  const char* tagName, ShaderRenderState* globalState);
