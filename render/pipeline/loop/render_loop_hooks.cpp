/*
 * Gives the render loop default behaviour for its replaceable steps. Some defaults forward to the
 * engine's own functions for sky, motion vectors, screen copies and command buffers, while others
 * do nothing or return a neutral result such as null, false or an empty range. One process-wide
 * pointer selects the hooks object in use, and it starts at the built-in default. Light sets are
 * packed one after another into a byte array and found again by their byte offsets.
 */
#include "render/pipeline/loop/render_loop_hooks.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/interfaces/vr_module_interface.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/lighting_data/lightmap_shared_state.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/pipeline/loop/command_buffer_event_table.h"
#include "render/pipeline/loop/motion_vectors.h"
#include "render/pipeline/shaders/screen_copies.h"
#include "render/pipeline/sky/sky_drawing.h"

namespace {
RenderLoopHooks gDefaultHooks;
std::atomic<RenderLoopHooks*> gHooks{&gDefaultHooks};
const EnvironmentSources kNoEnvironment{};
const RealtimeLightmapRecords kNoRealtimeLightmaps{nullptr, 0, kMemoryTagFrame};
}  // namespace

RenderLoopHooks& GetRenderLoopHooks() { return *gHooks.load(std::memory_order_acquire); }
void SetRenderLoopHooks(RenderLoopHooks* hooks) {
  // Null brings the default hooks back. The release store pairs with the acquire load above, so a
  // thread that sees the new pointer also sees what was written to the object before. The object
  // is not owned here and must outlive its use.
  gHooks.store(hooks != nullptr ? hooks : &gDefaultHooks, std::memory_order_release);
}

// Appends one set that consists of its head alone: the light counts stay zero, so no light
// pointers follow it. On failure the array's size is unchanged.
bool AppendAmbientOnlyLightSet(DynamicArray<uint8_t>& lightSets, const ObjectLightTemplate& lightTemplate) {
  const size_t offset = lightSets.size;
  const size_t bytes = ObjectLightSet::HeadSize();
  if (lightSets.Capacity() < offset + bytes) {
    // Doubling keeps repeated appends cheap, but the exact need wins when it is larger. With
    // capacity 256, size 200 and a head of 100 bytes, 300 are needed and 512 reserved; with
    // capacity 0 the doubled value is 0, so the need itself is reserved.
    const size_t doubled = lightSets.Capacity() * 2;
    if (!lightSets.ReserveElements(doubled > offset + bytes ? doubled : offset + bytes)) {
      ENGINE_ERROR("SelectObjectLights: no memory for an object's light set");
      return false;
    }
  }
  ObjectLightSet set{};
  if ((lightTemplate.entryFlags & kLightEntryVertexLit) != 0) {
    set.ambientSh.Clear();
  } else {
    set.ambientSh = lightTemplate.environment.ambientSh;
  }
  set.mainLight = nullptr;
  set.additionalLightFade = 1.0f;
  set.vertexLightFade = 1.0f;
  set.probeOcclusion = 1.0f;
  // Written through the offset because growing may have moved the storage. Zeroing the head first
  // gives any of its bytes beyond the struct a defined value.
  std::memset(lightSets.data + offset, 0, bytes);
  std::memcpy(lightSets.data + offset, &set, sizeof set);
  lightSets.size = offset + bytes;
  return true;
}

// Compares lights and fades only; ambient light and probe occlusion may differ between sets that
// count as equal. Lights are matched by pointer and in order, so the same lights in another order
// are unequal.
bool LightSetupEquals(const ObjectLightSet& a, const ObjectLightSet& b) {
  // Both counts are compared, not just their sum: 2 additional and 1 vertex light must not equal 1
  // and 2, even though both lists hold the same 3 pointers.
  if (a.mainLight != b.mainLight || a.additionalLightCount != b.additionalLightCount ||
      a.vertexLightCount != b.vertexLightCount) {
    return false;
  }
  const int32_t count = a.additionalLightCount + a.vertexLightCount;
  if (count > 0 && std::memcmp(a.Lights(), b.Lights(), sizeof(const VisibleLight*) * static_cast<size_t>(count)) != 0) {
    return false;
  }
  return std::fabs(a.additionalLightFade - b.additionalLightFade) <= kLightFadeTolerance &&
         std::fabs(a.vertexLightFade - b.vertexLightFade) <= kLightFadeTolerance;
}

void RenderLoopHooks::FireCameraEvent(Camera& camera, int32_t event, RenderNodeQueue* commandNodes) {
  FireCameraCommandBufferEvent(camera, event, commandNodes);
}
void RenderLoopHooks::DrawSky(Camera& camera) { ::DrawSky(FindCameraSkyMaterial(camera), camera); }
void RenderLoopHooks::RenderMotionVectors(RenderLoopContext& context) { ::RenderMotionVectors(&context); }
ImageEffectStages RenderLoopHooks::GetImageEffectStages(CameraRenderLoop&) { return {0, 0, false}; }
RenderTarget* RenderLoopHooks::GetImageEffectSource(CameraRenderLoop&, bool) { return nullptr; }
bool RenderLoopHooks::RunImageEffects(CameraRenderLoop&, RenderTarget*, bool) { return false; }
RenderTarget* RenderLoopHooks::SelectTargetAfterOpaqueStage(CameraRenderLoop&, RenderTarget* current) { return current; }
void RenderLoopHooks::WaitForNodeLightLists(ViewRenderData&) {}
NodeLightRange RenderLoopHooks::GetNodeLightRange(ViewRenderData&, int32_t) { return {nullptr, 0, false}; }
bool RenderLoopHooks::SelectObjectLights(DynamicArray<uint8_t>& lightSets, const NodeLightRange&, const RenderNode&,
                                         const ObjectLightTemplate& lightTemplate) {
  return AppendAmbientOnlyLightSet(lightSets, lightTemplate);
}
// Returns how many requests got a set, so a result below count means that request failed and the
// later ones were not tried.
int32_t RenderLoopHooks::SelectListObjectLights(DynamicArray<uint8_t>& lightSets, int32_t* offsets,
                                                const ObjectLightRequest* requests, int32_t count,
                                                const ObjectLightTemplate& lightTemplate) {
  // A copy, because the flags change with each request while the rest of the template is shared.
  ObjectLightTemplate objectTemplate = lightTemplate;
  for (int32_t i = 0; i < count; ++i) {
    objectTemplate.entryFlags = requests[i].entryFlags;
    // Taken before the append, when the size is still the start of the new set. From an empty
    // array with 96-byte sets the offsets are 0, 96 and 192. After a failure at i, offsets[i] is
    // written but refers to no set.
    offsets[i] = static_cast<int32_t>(lightSets.size);
    if (!SelectObjectLights(lightSets, requests[i].lights, *requests[i].node, objectTemplate)) return i;
  }
  return count;
}
void RenderLoopHooks::SetUpPassLights(int32_t, const ObjectLightSet&, int32_t, ShaderRenderState&) {}
bool RenderLoopHooks::SetAdditionalLightScissor(const ObjectLightSet&, int32_t, const FloatRect&) { return false; }
bool RenderLoopHooks::AreShadowsEnabled() { return false; }
bool RenderLoopHooks::LightCastsShadows(const VisibleLight*) { return false; }
void RenderLoopHooks::AddShadowReceiverBounds(ForwardListData&, const VisibleLight*, const AABB&) {}
void RenderLoopHooks::AddObjectShadowReceivers(ForwardListData&, const ObjectLightSet&, const AABB&) {}
ForwardShadowLight* RenderLoopHooks::ResolveForwardShadowMaps(ForwardListData&, const VisibleLight*, CullingOutput&) {
  return nullptr;
}
void RenderLoopHooks::PrepareForwardShadows(ForwardListData&, ForwardShadowLight*, bool, uint32_t,
                                            ShaderRenderState*) {}
void RenderLoopHooks::ReleaseForwardShadowMaps(ForwardListData&) {}
void RenderLoopHooks::ApplyForwardShadow(const ForwardShadowLight*, ShaderRenderState&) {}
void RenderLoopHooks::ApplyAdditionalLightShadow(const ForwardListData&, const ForwardShadowLight&, ShaderRenderState&) {}
bool RenderLoopHooks::PrepareScreenCopy(ScreenCopyMap* copies, ShaderPass* pass, Camera& camera) {
  // The leading :: is essential: without it the member, which takes the same arguments, would call
  // itself endlessly.
  return ::PrepareScreenCopy(copies, pass, camera);
}
void RenderLoopHooks::ReleaseScreenCopies(CameraRenderLoop&) { ::ReleaseScreenCopies(); }
namespace {
// The headset's hidden-area mask, drawn before a camera's opaque geometry (nothing outside an eye).
void DrawVrHiddenArea() {
  // The module is looked up again when the hook runs, so a pointer handed out earlier draws
  // nothing if the module has gone since.
  if (VrModuleInterface* vr = GetVrModuleInterface()) vr->DrawHiddenAreaMesh();
}
}  // namespace

VrForwardHook RenderLoopHooks::GetVrForwardHook() { return GetVrModuleInterface() != nullptr ? &DrawVrHiddenArea : nullptr; }
void RenderLoopHooks::BlendReflectionProbes(const ViewRenderData*, const RenderNode&, ProbeBlendRecord* out) {
  // Zeroed records are equal byte for byte, so Differs finds no change from one node to the next.
  out->Clear();
}
const RealtimeLightmapRecords& RenderLoopHooks::GetRealtimeLightmapRecords(const ViewRenderData*) {
  // The shared table has a count of 0, so Find on it returns null for every index.
  return kNoRealtimeLightmaps;
}
LightmapSharedState* RenderLoopHooks::AcquireLightmapState() {
  LightingDataHolder* holder = GetActiveLightingDataHolder();
  LightmapSharedState* state = holder != nullptr ? holder->GetSharedState() : nullptr;
  // The reference is taken for the caller, who has to give it back; a null result carries none.
  if (state != nullptr) state->Retain();
  return state;
}
const EnvironmentSources& RenderLoopHooks::GetEnvironmentSources() { return kNoEnvironment; }
int32_t RenderLoopHooks::InterpolateTetrahedra(const ProbeTetrahedra&, const Float3&, int32_t, float weights[4],
                                               uint32_t* value) {
  // The outputs are filled even though no tetrahedron is found, so a caller that ignores the -1
  // still reads defined values.
  for (int32_t i = 0; i < 4; ++i) weights[i] = 0.0f;
  *value = 0;
  return -1;
}
