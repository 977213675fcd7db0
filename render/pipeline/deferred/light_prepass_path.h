// The light pre-pass path (rendering path 2) of a camera's opaque list: a base pass draws every
// object's pre-pass base pass into a normals buffer and classifies the stencil as the deferred path
// does; the lighting pass draws every visible light into a light buffer with the built-in pre-pass
// lighting material, reading depth and normals; a final pass draws every object again with its
// pre-pass final pass, reading the light buffer. Entries whose shader has no pre-pass sub-shader
// are handed back as leftovers, which the loop draws forward.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/min_max_box.h"
#include "render/pipeline/deferred/active_light_list.h"
#include "render/pipeline/deferred/layer_stencil_table.h"
#include "render/pipeline/loop/environment_record.h"
#include "render/pipeline/loop/render_list_entry.h"
#include "render/pipeline/nodes/render_node_queue.h"

class RenderTarget;
struct CullingOutput;
struct RenderLoopContext;
struct ShaderRenderState;

constexpr int32_t kLightModePrePassBase = 6;
constexpr int32_t kLightModePrePassFinal = 7;
// The capability sub-shader of light modes 6 and 7.
constexpr int32_t kPrePassSubShader = 3;
// The size of the light buffer that stands in when no light made one.
constexpr int32_t kEmptyLightBufferSize = 16;

struct PathTwoContext {
  RenderLoopContext* context;
  DynamicArray<RenderListEntry>* opaqueList;
  RenderNodeQueue commandNodes;
  EnvironmentRecord environment;
  DynamicArray<int32_t> order;
  ShaderRenderState* state;
  MinMaxBox receivers;
  RenderTarget* lightBuffer;
  RenderTarget* normals;
  LayerStencilTable layerTable;
  ActiveLightList lights;
};

// The three outputs are cleared at entry; *keepTarget is set when *depthTexture is a target of its
// own (a separate depth target, or the pre-pass depth of renderer kind 8).
void RenderPathTwo(RenderLoopContext* context, DynamicArray<RenderListEntry>* opaqueList,
                   DynamicArray<RenderListEntry>* leftovers, CullingOutput* output, RenderTarget** depthTexture,
                   RenderTarget** depthNormalsTexture, bool* keepTarget);

// The normals buffer (slot 7), or null when none can be had.
RenderTarget* RenderPrePassBase(PathTwoContext& path, RenderTarget* cameraTarget,
                                DynamicArray<RenderListEntry>* leftovers, bool* hasLeftoverReceivers);
// Renderer kind 8: the base passes again, one node at a time, into a depth target of their own
// (slot 6), which is returned.
RenderTarget* RenderPrePassDepth(RenderLoopContext& context, const DynamicArray<RenderListEntry>& opaqueList,
                                 const DynamicArray<int32_t>& order, ShaderRenderState* state);
void RenderPrePassFinal(PathTwoContext& path, RenderTarget* cameraTarget, RenderTarget* lightBuffer, bool hdr);
// *lightBuffer stays null when the pre-pass lighting material is missing (and events 6 and 7 do not
// fire); otherwise it holds the light buffer (slot 8), a 16 x 16 cleared one when no light drew.
void RenderLightPathTwo(PathTwoContext& path, RenderTarget* cameraTarget, uint32_t depthTextureId,
                        RenderTarget* normals, RenderTarget** lightBuffer, const float fade[4],
                        bool hasLeftoverReceivers);
