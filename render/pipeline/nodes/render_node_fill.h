// Filling a RenderNode from a drawable: the block copy with the references it takes, the probe
// inputs, and the material list from the queue's scratch arena. Renderer::FillRenderNode is the base
// fill that renderer kinds build theirs from. CopyToRenderNode, FillProbeData and
// FillMaterialListIfReady may run on job threads: they read the drawable, write its probe hint, the
// node and the job's own writer, and change reference counts atomically. FillMaterialList may load
// objects and build material data: main thread only.
#pragma once

#include <cstdint>

#include "objects/rendering/renderable.h"
#include "render/pipeline/nodes/render_node_services.h"

// The smallest block the material lists take from the arena.
constexpr uint32_t kRenderNodeScratchBlockSize = 32768;

// Fields 1 to 8 and 20 to 22; fields 9 to 11 reset.
void CopyToRenderNode(Renderable& drawable, float detailFade, RenderNode& node);
// Fields 9, 11, 12 and 13, and the drawable's probe hint.
void FillProbeData(Renderable& drawable, const ProbeEnvironment& environment, RenderNode& node);
// The material entries, resolving (and loading) references; false only when the arena has no room.
bool FillMaterialList(Renderable& drawable, LinearBlockWriter& writer, RenderNode& node);
// The same without loading or building: false, with no reference left behind, when a material is
// not loaded or its render data is not built or is out of date.
bool FillMaterialListIfReady(Renderable& drawable, LinearBlockWriter& writer, RenderNode& node);
// Room for bytes (8-aligned) in the writer's block, in a new block of at least 32 KiB when the
// current one lacks it; null when the arena has none.
void* TakeScratchRoom(LinearBlockWriter& writer, uint32_t bytes);
// The object of a reference as renderer kinds resolve it while filling: the live one, else loaded
// (main thread).
Object* ResolveReferenceFastThunk(GlobalObjectId reference);
