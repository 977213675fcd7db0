// Drawing impostor nodes: the card values a draw reads (view count, card size, view rectangles),
// one node's card generated into the device's dynamic vertex buffer, and a run of nodes gathered
// into groups of one card, each group generated into one chunk and drawn with one call. The
// geometry is generated on the drawing thread.
#pragma once

#include <cstdint>

#include "render/pipeline/impostors/impostor_data.h"

struct ImpostorNodeRecord;
struct RenderNode;
struct RenderNodeRun;
class ShaderValueSheet;
class VertexLayoutEntry;

extern const char* const kImpostorViewCountPropertyName;
extern const char* const kImpostorSizePropertyName;
extern const char* const kImpostorViewsPropertyName;

// (view count, view count / full turn, 0, 0), (width, height, bottom, 0) and the view rectangles.
void SetImpostorShaderValues(const ImpostorData& data, ShaderValueSheet& sheet);
// The one interleaved stream of channel mask 25 with its 36-byte stride.
VertexLayoutEntry* GetImpostorVertexLayout();

// Nothing for a record whose width or height scale is not above 0; the world matrix places it.
void DrawSingleImpostor(const ImpostorNodeRecord& record, uint32_t shaderChannels);
// The nodes of run, in groups of one card at world positions (identity world matrix).
void DrawImpostorBatch(RenderNode* nodes, const RenderNodeRun& run, uint32_t shaderChannels);

// The node callbacks of impostor renderers.
void DrawImpostorNode(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t extra);
void DrawImpostorNodes(RenderNode* nodes, const RenderNodeRun& run, const uint32_t* appliedPass);
