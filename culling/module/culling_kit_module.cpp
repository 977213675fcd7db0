/*
 * Exposes the kit to the engine through one interface object, whose methods cast opaque pointers
 * to the kit's types and forward to its free functions. RegisterVisibilityCullingModule hooks
 * start and stop into the module registry; start builds and publishes the object, stop withdraws
 * and frees it. A block from LoadData underlies the other calls: a query context is created on it,
 * QueryCameraVisibility fills the context, and light culling, shadow preparation and merging then
 * take contexts as input.
 */
#include "culling/module/culling_kit_module.h"

#include <algorithm>
#include <new>

#include "app/modules/module_registry.h"
#include "culling/data/visibility_data_block.h"
#include "culling/lights/light_culling.h"
#include "culling/module/portal_states.h"
#include "culling/query/bounds_test.h"
#include "culling/query/query_merge.h"
#include "culling/query/query_handles.h"
#include "culling/query/query_work_area.h"
#include "culling/query/view_query.h"
#include "culling/shadows/shadow_casters.h"
#include "culling/shadows/shadow_workspace.h"
#include "foundation/reporting/report.h"
#include "render/lighting/visibility/visibility_data.h"
#include "render/pipeline/culling/shadow_caster_culling.h"

namespace {

ModuleSlot gCullingKitSlot{"CullingKit"};

// The cast checks nothing, so the pointer must be a block that came from LoadData.
const VisibilityDataBlock* AsBlock(const void* block) { return static_cast<const VisibilityDataBlock*>(block); }

}  // namespace

// ---- Data blocks ------------------------------------------------------------------------------------

void* CullingKitInterface::LoadData(const void* bytes, size_t count) { return LoadVisibilityData(bytes, count); }

void CullingKitInterface::ReleaseData(void* block) { ReleaseVisibilityData(static_cast<VisibilityDataBlock*>(block)); }

size_t CullingKitInterface::GetDataSize(const void* block) { return GetVisibilityDataSize(AsBlock(block)); }

int32_t CullingKitInterface::GetStaticObjectCount(const void* block) { return GetBlockStaticObjectCount(AsBlock(block)); }

int32_t CullingKitInterface::GetStaticObjectUserIndex(const void* block, int32_t object) {
  return GetBlockStaticObjectUserIndex(AsBlock(block), object);
}

// ---- Handles ----------------------------------------------------------------------------------------

ShadowWorkspace* CullingKitInterface::CreateShadowWorkspace() { return ::CreateShadowWorkspace(); }

// The leading :: is essential. Inside the class the plain name finds this method first, and the
// call would recurse without end instead of reaching the kit's function.
void CullingKitInterface::DestroyShadowWorkspace(ShadowWorkspace* workspace) { ::DestroyShadowWorkspace(workspace); }

OcclusionBuffer* CullingKitInterface::GetOcclusionBuffer(void* context) {
  return context != nullptr ? static_cast<VisibilityQueryContext*>(context)->buffer : nullptr;
}

void* CullingKitInterface::CreateQueryContext(const void* block, uint32_t* objectBuffer, MemoryTag tag) {
  return ::CreateQueryContext(AsBlock(block), objectBuffer, tag);
}

// This wrapper keeps no record of the tag or of who owns the object buffer, so the caller has to
// supply both facts again when destroying the context.
void CullingKitInterface::DestroyQueryContext(void* context, uint8_t freeObjectBuffer, MemoryTag tag) {
  ::DestroyQueryContext(static_cast<VisibilityQueryContext*>(context), freeObjectBuffer, tag);
}

// ---- Portal states ----------------------------------------------------------------------------------

void CullingKitInterface::SetPortalOpen(const void* block, void* portalBits, int32_t portal, uint8_t open) {
  // Any non-zero byte counts as open, so 2 opens the portal just as 1 does.
  SetPortalStateBit(AsBlock(block), static_cast<uint32_t*>(portalBits), portal, open != 0);
}

void* CullingKitInterface::CreatePortalStates(const void* block) { return BuildPortalStateBits(AsBlock(block)); }

// ---- Queries ----------------------------------------------------------------------------------------

void CullingKitInterface::CullLights(void* jobRecord, JobRange* range) {
  ::CullLights(static_cast<const LightKitCullRecord*>(jobRecord), range);
}

// The record arrives untyped and must be a ShadowCasterKitJob; the light record that CullLights
// takes is a different type, and a mix-up would not be noticed here.
int32_t CullingKitInterface::CullShadowCasters(void* jobRecord, JobRange* range, int32_t jobIndex) {
  return ::CullShadowCasters(static_cast<const ShadowCasterKitJob*>(jobRecord), range, jobIndex);
}

// The pointers are converted one by one because an array of void pointers cannot be read as an
// array of typed ones. The clamp keeps the loop inside typed: contexts beyond kViewQueryMaxJobs
// are not merged, and a count of -1 becomes 0. A null array returns before output is touched.
void CullingKitInterface::MergeQueryContexts(CullingVisibleLists* output, const void* block, void* const* contexts,
                                             int32_t count) {
  VisibilityQueryContext* typed[kViewQueryMaxJobs];
  count = std::clamp(count, 0, kViewQueryMaxJobs);
  if (contexts == nullptr) return;
  for (int32_t j = 0; j < count; ++j) typed[j] = static_cast<VisibilityQueryContext*>(contexts[j]);
  MergeJobQueryContexts(output, AsBlock(block), typed, count);
}

// True only when the view lies outside the data: the caller then culls without the kit. Any other
// failure (status 2 included) answers false and leaves the partial result in the context.
uint8_t CullingKitInterface::QueryCameraVisibility(void* context, const CullingParameters& parameters, uint32_t flags,
                                                   int32_t jobIndex, int32_t jobCount) {
  ViewDescription description;
  // Reset has to come first, because the extra planes are set only when there are more than six;
  // otherwise the description keeps what Reset gave it.
  description.Reset();
  if (parameters.planeCount > 6) {
    float planes[kViewMaxExtraPlanes][4];
    // Planes 0 to 5 are not passed on; a planeCount of 8 gives 2 extra planes, numbers 6 and 7.
    // The two limits guard the local array and the source array.
    const int32_t count = std::min(parameters.planeCount - 6, std::min(kViewMaxExtraPlanes, kMaxCullingPlanes - 6));
    for (int32_t k = 0; k < count; ++k) {
      const Plane& plane = parameters.cullingPlanes[6 + k];
      planes[k][0] = plane.normal.x;
      planes[k][1] = plane.normal.y;
      planes[k][2] = plane.normal.z;
      planes[k][3] = plane.distance;
    }
    description.SetExtraPlanes(planes, count);
  }
  const float eye[3] = {parameters.position.x, parameters.position.y, parameters.position.z};
  description.SetTransform(parameters.worldToClip.m, eye, 0, 0);
  QueryWorkArea* area = CreateWorkArea(AsBlock(parameters.kitDataSet), parameters.portalStateBits,
                                       static_cast<DebugSink*>(parameters.debugSink));
  // Without a work area no query runs and the context is left as it was, yet the answer is 0, the
  // same as after a successful query.
  if (area == nullptr) return 0;
  const int32_t status = RunViewQuery(area, flags | kViewQueryNearPlaneStart, static_cast<VisibilityQueryContext*>(context),
                                      &description, parameters.boundsMargin, kViewQueryDistanceScale, jobIndex,
                                      jobCount, 0);
  DestroyWorkArea(area);
  return status == kCullingStatusOutsideData ? 1 : 0;
}

// The light record is the engine's LightCullingRecord; its parameters carry the block, the portal
// bits and the debug sink.
int32_t CullingKitInterface::PrepareShadowWorkspace(ShadowWorkspace* workspace, void* cameraContext, void* lightRecord,
                                                    const Float3& direction, const AABB* receivers,
                                                    int32_t receiverCount) {
  // A null light record is allowed here and is passed on as null parameters.
  const auto* record = static_cast<const LightCullingRecord*>(lightRecord);
  const float d[3] = {direction.x, direction.y, direction.z};
  return ::PrepareShadowWorkspace(workspace, static_cast<const VisibilityQueryContext*>(cameraContext),
                                  record != nullptr ? &record->parameters : nullptr, d, receivers, receiverCount);
}

uint32_t CullingKitInterface::FilterVisibleBoxes(const AABB* boxes, const OcclusionBuffer* buffer, VisibleIndexList* list) {
  return FilterBoxesAgainstBuffer(boxes, buffer, list);
}

void CullingKitInterface::MarkVisibleSpheres(const Sphere* spheres, const OcclusionBuffer* buffer, int32_t first,
                                             int32_t end, uint8_t* flags, uint8_t bit, uint8_t clearWhenHidden) {
  MarkSpheresAgainstBuffer(spheres, buffer, first, end, flags, bit, clearWhenHidden);
}

// ---- The module -------------------------------------------------------------------------------------

void CreateCullingKitInterface() {
  // The object is built by placement new in tagged memory, so it must be torn down by
  // DestroyCullingKitInterface and not by delete. When the allocation fails, null is published,
  // which callers must be ready for.
  void* block = AllocateAligned(sizeof(CullingKitInterface), kMemoryTagCullingData, 16, __FILE__, __LINE__);
  SetCullingModuleInterface(block != nullptr ? new (block) CullingKitInterface() : nullptr);
}

// Reverses the creation by hand: destructor first, then the memory under the same tag. Clearing
// the published pointer lets a later start build a new object, and calling this with nothing
// published does no harm.
void DestroyCullingKitInterface() {
  if (CullingModuleInterface* kit = GetCullingModuleInterface()) {
    kit->~CullingModuleInterface();
    FreeTagged(kit, kMemoryTagCullingData);
  }
  SetCullingModuleInterface(nullptr);
}

// Starting again keeps the interface already published. The result is 0 even when there was no
// memory for it; that case shows only in the log and in the null interface.
int32_t StartCullingKitModule(void*) {
  if (GetCullingModuleInterface() == nullptr) CreateCullingKitInterface();
  if (GetCullingModuleInterface() != nullptr) {
    LogFormatted("culling kit: module started, interface published\n");
  } else {
    LogFormatted("culling kit: module started without its interface (no memory); cameras cull without it\n");
  }
  return 0;
}

int32_t StopCullingKitModule(void*) {
  DestroyCullingKitInterface();
  LogFormatted("culling kit: module stopped, interface withdrawn\n");
  return 0;
}

void RegisterVisibilityCullingModule() {
  // Now, when the object model is registering its classes, and again whenever it does.
  RegisterSceneVisibilitySettingsClass();
  AddModuleClassRegistration(&RegisterSceneVisibilitySettingsClass);
  // The class registration above has taken place even if there is no registry; only the module's
  // hooks are skipped then.
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  // The kit caches no managed classes: its binding entry does nothing.
  registry->scriptBinding.Add(&DoNothing, &gCullingKitSlot);
  registry->moduleStart.Add(&StartCullingKitModule, &gCullingKitSlot);
  registry->moduleStop.Add(&StopCullingKitModule, &gCullingKitSlot);
}
