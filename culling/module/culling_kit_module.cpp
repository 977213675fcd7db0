#include "culling/module/culling_kit_module.h"

#include <algorithm>
#include <new>

#include "app/modules/module_registry.h"
#include "culling/data/visibility_data_block.h"
#include "culling/query/query_handles.h"
#include "culling/query/query_work_area.h"
#include "culling/query/view_query.h"
#include "foundation/reporting/report.h"
#include "render/lighting/visibility/visibility_data.h"

namespace {

ModuleSlot gCullingKitSlot{"CullingKit"};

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

void CullingKitInterface::DestroyShadowWorkspace(ShadowWorkspace* workspace) { ::DestroyShadowWorkspace(workspace); }

OcclusionBuffer* CullingKitInterface::GetOcclusionBuffer(void* context) {
  return context != nullptr ? static_cast<VisibilityQueryContext*>(context)->buffer : nullptr;
}

void* CullingKitInterface::CreateQueryContext(const void* block, uint32_t* objectBuffer, MemoryTag tag) {
  return ::CreateQueryContext(AsBlock(block), objectBuffer, tag);
}

void CullingKitInterface::DestroyQueryContext(void* context, uint8_t freeObjectBuffer, MemoryTag tag) {
  ::DestroyQueryContext(static_cast<VisibilityQueryContext*>(context), freeObjectBuffer, tag);
}

// ---- Portal states ----------------------------------------------------------------------------------

void CullingKitInterface::SetPortalOpen(const void* block, void* portalBits, int32_t portal, uint8_t open) {
  if (block == nullptr) return;
  if (portal < 0 || portal >= GetBlockPortalCount(AsBlock(block))) {
    ENGINE_REPORT(kReportError, "Portal index %d is out of range of the visibility data", portal);
    return;
  }
  if (portalBits == nullptr) return;
  uint32_t& word = static_cast<uint32_t*>(portalBits)[portal / 32];
  const uint32_t bit = 1u << (portal % 32);
  word = open != 0 ? word | bit : word & ~bit;
}

// Bits built from the live portal components come with the portal states of the scene objects;
// until then no bits stand for every portal open.
void* CullingKitInterface::CreatePortalStates(const void*) { return nullptr; }

// ---- Queries ----------------------------------------------------------------------------------------
// The camera query, the merge, light and shadow-caster culling and the shadow preparation build on
// these handles; until they do, a camera query answers "outside the data" so that the camera culls
// without the kit, and the other operations leave their outputs as they are.

// Lights and casters stay as they are: every light of the range and every caster is kept.
void CullingKitInterface::CullLights(void*, JobRange*) {}

int32_t CullingKitInterface::CullShadowCasters(void*, JobRange* range, int32_t) {
  return range != nullptr ? range->count : 0;
}

void CullingKitInterface::MergeQueryContexts(CullingVisibleLists*, const void*, void* const*, int32_t) {}

// True only when the view lies outside the data: the caller then culls without the kit. Any other
// failure (status 2 included) answers false and leaves the partial result in the context.
uint8_t CullingKitInterface::QueryCameraVisibility(void* context, const CullingParameters& parameters, uint32_t flags,
                                                   int32_t jobIndex, int32_t jobCount) {
  ViewDescription description;
  description.Reset();
  if (parameters.planeCount > 6) {
    float planes[kViewMaxExtraPlanes][4];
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
  if (area == nullptr) return 0;
  const int32_t status = RunViewQuery(area, flags | kViewQueryNearPlaneStart, static_cast<VisibilityQueryContext*>(context),
                                      &description, parameters.boundsMargin, kViewQueryDistanceScale, jobIndex,
                                      jobCount, 0);
  DestroyWorkArea(area);
  return status == kCullingStatusOutsideData ? 1 : 0;
}

int32_t CullingKitInterface::PrepareShadowWorkspace(ShadowWorkspace*, void*, void*, const Float3&, const AABB*, int32_t) {
  return kCullingStatusNotSupported;
}

// A buffer no query has filled keeps every volume visible.
uint32_t CullingKitInterface::FilterVisibleBoxes(const AABB*, const OcclusionBuffer*, VisibleIndexList* list) {
  return list != nullptr ? list->count : 0;
}

void CullingKitInterface::MarkVisibleSpheres(const Sphere*, const OcclusionBuffer*, int32_t first, int32_t end,
                                             uint8_t* flags, uint8_t bit, uint8_t) {
  if (flags == nullptr) return;
  for (int32_t i = first; i < end; ++i) flags[i] = static_cast<uint8_t>(flags[i] | bit);
}

// ---- The module -------------------------------------------------------------------------------------

void CreateCullingKitInterface() {
  void* block = AllocateAligned(sizeof(CullingKitInterface), kMemoryTagCullingData, 16, __FILE__, __LINE__);
  SetCullingModuleInterface(block != nullptr ? new (block) CullingKitInterface() : nullptr);
}

void DestroyCullingKitInterface() {
  if (CullingModuleInterface* kit = GetCullingModuleInterface()) {
    kit->~CullingModuleInterface();
    FreeTagged(kit, kMemoryTagCullingData);
  }
  SetCullingModuleInterface(nullptr);
}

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
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  // The kit caches no managed classes: its binding entry does nothing.
  registry->scriptBinding.Add(&DoNothing, &gCullingKitSlot);
  registry->moduleStart.Add(&StartCullingKitModule, &gCullingKitSlot);
  registry->moduleStop.Add(&StopCullingKitModule, &gCullingKitSlot);
}
