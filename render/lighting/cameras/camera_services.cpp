/*
 * Answers a camera's requests by passing them to the renderer part that does the work, with null
 * checks where that part may be absent. GetCameraServices hands out one shared object, the
 * built-in defaults unless SetCameraServices has put another in place. Besides that pointer, the
 * state kept here is a list pairing render loops with image-effect chains: adding an effect can
 * create a pair, looking up or removing one cannot, and destroying the loop drops it.
 */
#include "render/lighting/cameras/camera_services.h"

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "render/lighting/cameras/effects/image_effect_chain.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/cameras/culling/camera_detail_levels.h"
#include "render/lighting/lights/light_shadow_table.h"
#include "render/pipeline/loop/command_buffer_event_table.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "render/textures/targets/render_target.h"

namespace {
CameraServices gAbsentServices;
// Never null: it starts at the defaults and SetCameraServices turns null back into them, so
// GetCameraServices dereferences it unchecked.
CameraServices* gServices = &gAbsentServices;
}  // namespace

namespace {
// The chains of the render loops that have effects, made with their first effect.
struct LoopChain {
  // Used as a search key and never dereferenced through this list.
  CameraRenderLoop* loop;
  // Owned by the list; DestroyImageEffectChain deletes it.
  ImageEffectChain* chain;
};
DynamicArray<LoopChain> gChains;

// Searches linearly and returns null for a null loop, for an unknown loop when create is false,
// and when memory runs out.
ImageEffectChain* FindImageEffectChain(CameraRenderLoop* loop, bool create) {
  if (loop == nullptr) return nullptr;
  for (const LoopChain& entry : gChains) {
    if (entry.loop == loop) return entry.chain;
  }
  if (!create) return nullptr;
  // Set before each push because DestroyImageEffectChain resets the whole array, tag included,
  // once it is empty.
  gChains.tag = kMemoryTagDefault;
  auto* chain = NewTagged<ImageEffectChain>(kMemoryTagDefault);
  // A null chain skips the push, so the list never holds an entry without a chain. When the push
  // itself fails, nothing owns the new chain and it is deleted here.
  if (chain == nullptr || gChains.PushBack({loop, chain}) == nullptr) {
    if (chain != nullptr) DeleteTagged(chain, kMemoryTagDefault);
    ENGINE_REPORT(kReportMemoryError, "Could not make the image-effect chain of a camera");
    return nullptr;
  }
  return chain;
}

void DestroyImageEffectChain(CameraRenderLoop* loop) {
  for (size_t i = 0; i < gChains.size; ++i) {
    if (gChains[i].loop != loop) continue;
    ImageEffectChain* chain = gChains[i].chain;
    chain->ReleaseTargets();
    chain->firstList.FreeStorage();
    chain->secondList.FreeStorage();
    DeleteTagged(chain, kMemoryTagDefault);
    // The last entry fills the gap, so order is not kept: removing index 0 of three moves entry 2
    // to the front and leaves two. For the last entry this is a harmless self-copy.
    gChains[i] = gChains[gChains.size - 1];
    --gChains.size;
    if (gChains.size == 0) {
      gChains.FreeStorage();
      gChains = {};
    }
    return;
  }
}

// The id is a by-value copy, so resolving through its address cannot change the caller's. The type
// must match exactly; an object of a derived type gives null.
RenderTarget* ResolveRenderTarget(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && object->GetTypeInfo() == &RenderTarget::typeInfo ? static_cast<RenderTarget*>(object)
                                                                              : nullptr;
}
}  // namespace

// A render target resolves with its surfaces, made when it has none yet.
bool CameraServices::ResolveTargetTexture(GlobalObjectId id, CameraTargetTexture* out) {
  *out = CameraTargetTexture{};
  RenderTarget* target = ResolveRenderTarget(id);
  if (target == nullptr) return false;
  // Must come before the surface pointers are copied, or a target without surfaces yet would hand
  // out null ones.
  target->CreateSurfaces();
  out->target = target;
  out->colorSurface = target->colorSurface;
  out->depthSurface = target->depthSurface;
  out->width = target->width;
  out->height = target->height;
  return true;
}
void CameraServices::ReleaseTargetSurfaces(GlobalObjectId id) {
  if (RenderTarget* target = ResolveRenderTarget(id)) target->Release();
}
// The registry while it exists (between the graphics configuration's class callbacks).
void CameraServices::AddCamera(Camera& camera) {
  if (CameraRegistry* registry = GetCameraRegistry()) registry->AddCamera(camera);
}
void CameraServices::RemoveCamera(Camera& camera) {
  if (CameraRegistry* registry = GetCameraRegistry()) registry->RemoveCamera(&camera);
}
Camera* CameraServices::GetCurrentCamera() {
  CameraRegistry* registry = GetCameraRegistry();
  return registry != nullptr ? registry->GetCurrentCamera() : nullptr;
}
void CameraServices::SetCurrentCamera(Camera* camera) {
  if (CameraRegistry* registry = GetCameraRegistry()) registry->SetCurrentCamera(camera);
}
CameraRenderLoop* CameraServices::CreateRenderLoop(Camera&) { return CameraRenderLoop::Create(); }
void CameraServices::DestroyRenderLoop(CameraRenderLoop* loop) {
  // Chains are found by loop address, so the entry goes before the loop does. A leftover one would
  // give its old effects to a later loop allocated at the same address.
  DestroyImageEffectChain(loop);
  CameraRenderLoop::Destroy(loop);
}
void CameraServices::EndCommandBufferUse(Camera& camera) { ReleaseCameraCommandBufferResources(camera); }
void CameraServices::ReleaseLightShadowTargets(LightShadowTable* table) { LightShadowTable::ReleaseAll(table); }
LightShadowTable* CameraServices::CreateLightShadowTable() { return LightShadowTable::Create(); }
void CameraServices::DestroyLightShadowTable(LightShadowTable* table) { LightShadowTable::Destroy(table); }
CommandBufferEventTable* CameraServices::CreateCommandBufferEvents(int32_t eventCount) {
  return NewCommandBufferEventTable(eventCount);
}
void CameraServices::DestroyCommandBufferEvents(CommandBufferEventTable* table) { DeleteCommandBufferEventTable(table); }
void CameraServices::ReleaseAllCommandBuffers(CommandBufferEventTable* table) {
  if (table != nullptr) table->ReleaseAll();
}
TemporaryRendererList* CameraServices::CreateTemporaryRendererList(MemoryTag tag) {
  auto* list = NewTagged<TemporaryRendererList>(tag);
  // The two arrays carry their own tag, while the list object keeps the caller's;
  // DestroyTemporaryRendererList must therefore be given the tag used here.
  if (list != nullptr) list->renderers.tag = list->bounds.tag = kMemoryTagSceneRendererSet;
  return list;
}
void CameraServices::DestroyTemporaryRendererList(TemporaryRendererList* list, MemoryTag tag) {
  if (list == nullptr) return;
  // Destroys the renderers while the array that points to them still exists; freeing the storage
  // first would lose them.
  list->Truncate(0);
  list->renderers.FreeStorage();
  list->bounds.FreeStorage();
  DeleteTagged(list, tag);
}
void CameraServices::TruncateTemporaryRenderers(TemporaryRendererList* list, int32_t index) {
  // A negative index is ignored, since the cast would turn -1 into a huge size.
  if (list != nullptr && index >= 0) list->Truncate(static_cast<size_t>(index));
}
void CameraServices::AddImageEffect(CameraRenderLoop* loop, const ImageEffectEntry& entry) {
  if (ImageEffectChain* chain = FindImageEffectChain(loop, true)) chain->AddEffect(entry);
}
void CameraServices::RemoveImageEffect(CameraRenderLoop* loop, const ImageEffectEntry& entry) {
  // Looks up without creating, so removing from a loop that has no effects does not leave an empty
  // chain behind.
  if (ImageEffectChain* chain = FindImageEffectChain(loop, false)) chain->RemoveEffect(entry);
}
void CameraServices::EndRender(Camera&) {}
void CameraServices::DropDetailRecords(Camera& camera) { DropCameraDetailLevels(camera); }
void CameraServices::StorePreviousWorldToClip(Camera& camera) { camera.StorePreviousWorldToClip(); }

CameraServices& GetCameraServices() { return *gServices; }
// Ownership stays with the caller, so the object must outlive its time as the installed services.
void SetCameraServices(CameraServices* services) { gServices = services != nullptr ? services : &gAbsentServices; }

ImageEffectChain* CameraServices::GetImageEffectChain(CameraRenderLoop* loop) { return FindImageEffectChain(loop, false); }

bool CameraServices::DeviceWantsFullClears() { return false; }
bool CameraServices::DeviceBindsBlitTargets() { return false; }
int32_t CameraServices::SinglePassStereoMode() { return 2; }
