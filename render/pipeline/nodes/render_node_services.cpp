/*
 * Holds the process-wide pointers to the renderer set and the node services, with the default
 * answers behind them. The pointers start at static default objects and the setters turn null back
 * into those, so callers can use the getters' results without a null test. The setters store the
 * pointer and take no ownership: an installed object must live until it is replaced. The preset
 * and detail-level functions give real answers even by default, from the current preset and the
 * renderer's group link.
 */
#include "render/pipeline/nodes/render_node_services.h"

#include <cstring>

#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/pipeline/nodes/renderer_group_link.h"

namespace {
SceneRendererSetInterface gRefusingSet;
SceneRendererSetInterface* gSet = &gRefusingSet;
RenderNodeServices gAbsentServices;
RenderNodeServices* gServices = &gAbsentServices;
}  // namespace

// Renderer uses -1 in sceneIndex for "not registered", so a refused renderer stays unregistered
// and skips its entry updates.
int32_t SceneRendererSetInterface::AddRenderer(Renderer&) { return -1; }
Renderable* SceneRendererSetInterface::RemoveRenderer(int32_t) { return nullptr; }
void SceneRendererSetInterface::QueueBoundsUpdate(int32_t) {}
void SceneRendererSetInterface::SetEntryBounds(int32_t, const AABB&) {}
void SceneRendererSetInterface::SetEntryFlags(int32_t, bool) {}
void SceneRendererSetInterface::SetEntryFlagBit0(int32_t, bool) {}
void SceneRendererSetInterface::SetEntryLayer(int32_t, int32_t) {}
void SceneRendererSetInterface::SetEntryDetailLevel(int32_t, uint16_t, uint16_t, uint32_t) {}
void SceneRendererSetInterface::ForgetDrawable(Renderable&) {}

SceneRendererSetInterface& GetSceneRendererSet() { return *gSet; }
void SetSceneRendererSet(SceneRendererSetInterface* set) { gSet = set != nullptr ? set : &gRefusingSet; }

void RenderNodeServices::FillEnvironmentRecord(ProbeEnvironment* environment) { *environment = {nullptr, nullptr}; }

void RenderNodeServices::SampleLightProbes(const ProbeEnvironment&, const Float3&, int32_t hint,
                                           LightProbeSample* sample) {
  std::memset(sample->words, 0, sizeof sample->words);
  // The caller's hint comes back unchanged, not cleared with the sample words.
  sample->hint = hint;
}

void RenderNodeServices::LookUpProbeAnchor(Object*, const AABB& worldBounds, AABB* box, int16_t indices[2]) {
  *box = worldBounds;
  indices[0] = indices[1] = kNoProbeIndex;
}

int16_t RenderNodeServices::FindProxyVolume(Object*, GlobalObjectId) { return kNoProbeIndex; }
Object* RenderNodeServices::GetCurrentCamera() { return nullptr; }
Matrix44 RenderNodeServices::GetCameraWorldToCameraMatrix(Object*) {
  Matrix44 identity;
  identity.SetIdentity();
  return identity;
}
const uint8_t* RenderNodeServices::GetRenderPresetSwitches() {
  const RenderPresetTable* table = GetRenderPresetTable();
  const RenderPreset* preset = table != nullptr ? table->GetCurrent() : nullptr;
  if (preset == nullptr) return nullptr;
  // Per thread: the render jobs ask too, and the preset may change between two questions.
  thread_local uint8_t switches[4];
  switches[0] = preset->depthEffectsEnabled ? 1 : 0;
  switches[1] = preset->optionalPassesEnabled ? 1 : 0;
  switches[2] = preset->realtimeProbesEnabled ? 1 : 0;
  switches[3] = preset->cameraKeywordEnabled ? 1 : 0;
  // The next call on the same thread overwrites the array, so a caller that needs the old values
  // must copy them first.
  return switches;
}
// Groups always register with the global manager, id 0.
void RenderNodeServices::GetDetailLevelFields(Renderer& renderer, uint16_t* first, uint16_t* second, uint32_t* mask) {
  *first = *second = 0;
  *mask = 0;
  const RendererGroupLink* group = renderer.GetDetailLevelGroup();
  if (group == nullptr) return;
  int32_t groupIndex = 0;
  // A negative index must not reach the 16-bit cast below, where -1 would become 65535; it is
  // answered as 0, like a renderer without a group. The mask goes straight to the caller's
  // variable.
  group->GetRendererLevelInfo(renderer, &groupIndex, mask);
  *second = groupIndex > 0 ? static_cast<uint16_t>(groupIndex) : 0;
}
void RenderNodeServices::RemoveFromDetailLevelGroup(Renderer& renderer) {
  if (RendererGroupLink* group = renderer.GetDetailLevelGroup()) group->RemoveRenderer(renderer);
}

RenderNodeServices& GetRenderNodeServices() { return *gServices; }
void SetRenderNodeServices(RenderNodeServices* services) {
  gServices = services != nullptr ? services : &gAbsentServices;
}
