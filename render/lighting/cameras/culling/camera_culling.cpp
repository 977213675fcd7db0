// Camera::Cull and its steps: the guard, the validity and activity checks, the parameters, the
// scene arrays, the culling and renderer-kind jobs, and the notifications of the visible renderers.
#include <algorithm>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/camera_culling_hooks.h"
#include "render/lighting/cameras/culling/camera_kit_culls.h"
#include "render/lighting/cameras/culling/camera_view_adapter.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lights/light_gathering.h"
#include "render/pipeline/culling/culling_kit_jobs.h"
#include "render/pipeline/culling/culling_module_interface.h"
#include "render/pipeline/culling/renderer_culling.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/pipeline/culling/sphere_visibility_group.h"

namespace {

CameraKitCull gKitCulls[kCameraKitCullSlots];

}  // namespace

const CameraKitCull* GetCameraKitCulls() { return gKitCulls; }

void RecordCameraKitCull(GlobalObjectId camera, uint8_t state) {
  for (CameraKitCull& slot : gKitCulls) {
    if (slot.camera == camera || slot.camera == 0) {
      slot = CameraKitCull{camera, state};
      return;
    }
  }
}

void ClearCameraKitCulls() {
  for (CameraKitCull& slot : gKitCulls) slot = CameraKitCull{0, 0};
}

namespace {

uint32_t* AllocateIndices(uint32_t count) {
  if (count == 0) return nullptr;
  return static_cast<uint32_t*>(
      AllocateTagged(sizeof(uint32_t) * count, 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
}

// A list of one-frame renderers as renderer-list entries (frame heap); the entries stay with the output.
RendererList CaptureTemporaryList(const TemporaryRendererList* temporary, RendererListEntry** entriesOut) {
  *entriesOut = nullptr;
  if (temporary == nullptr || temporary->renderers.size == 0) return RendererList{nullptr, nullptr, 0};
  const size_t count = temporary->renderers.size;
  auto* entries = static_cast<RendererListEntry*>(
      AllocateTagged(sizeof(RendererListEntry) * count, 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (entries == nullptr) return RendererList{nullptr, nullptr, 0};
  for (size_t i = 0; i < count; ++i) {
    Renderable* renderer = temporary->renderers[i];
    entries[i] = RendererListEntry{renderer, renderer != nullptr ? renderer->GetLayer() : 0, -1, 0, 0, 0, 0};
  }
  *entriesOut = entries;
  return RendererList{temporary->bounds.data, entries, static_cast<uint32_t>(count)};
}

// The renderables of the terrains' tree passes as list 4 (entries and bounds on the frame heap): the
// tree passes' own cull entries first (they carry their detail-level selection), then the others.
RendererList CaptureTerrainTreeList(Camera& camera, CullingOutput& output) {
  TerrainModuleInterface* terrain = GetTerrainModuleInterface();
  if (terrain == nullptr) return RendererList{nullptr, nullptr, 0};
  const AABB* treeBounds = nullptr;
  size_t treeCount = 0;
  const SceneRendererEntry* treeEntries = terrain->CollectTreeEntries(&camera, &treeBounds, &treeCount);
  if (treeEntries == nullptr || treeBounds == nullptr) treeCount = 0;
  DynamicArray<Renderable*> nodes;
  DynamicArray<Renderable*> extras;
  nodes.tag = kMemoryTagFrame;
  extras.tag = kMemoryTagFrame;
  terrain->CollectTreeRenderers(&camera, nodes, extras);
  RendererList list{nullptr, nullptr, 0};
  const size_t count = treeCount + nodes.size + extras.size;
  if (count != 0) {
    auto* entries = static_cast<RendererListEntry*>(
        AllocateTagged(sizeof(RendererListEntry) * count, 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
    auto* bounds = static_cast<AABB*>(AllocateTagged(sizeof(AABB) * count, 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
    if (entries != nullptr && bounds != nullptr) {
      for (size_t i = 0; i < treeCount; ++i) {
        entries[i] = treeEntries[i];
        bounds[i] = treeBounds[i];
      }
      for (size_t i = treeCount; i < count; ++i) {
        const size_t k = i - treeCount;
        Renderable* renderer = k < nodes.size ? nodes[k] : extras[k - nodes.size];
        entries[i] = RendererListEntry{renderer, renderer->GetLayer(), -1, 0, 0, 0, 0};
        GetCachedBounds(*renderer, bounds[i]);
      }
      output.temporaryEntries[2] = entries;
      output.terrainTreeBounds = bounds;
      list = RendererList{bounds, entries, static_cast<uint32_t>(count)};
    } else {
      if (entries != nullptr) FreeTagged(entries, kMemoryTagFrame);
      if (bounds != nullptr) FreeTagged(bounds, kMemoryTagFrame);
    }
  }
  nodes.FreeStorage();
  extras.FreeStorage();
  return list;
}

void CaptureSceneArrays(Camera& camera, CullingOutput& output) {
  CullingParameters& p = output.parameters;
  SceneRendererSet* scene = GetSceneRendererSetInstance();
  // Without the visibility kit the held renderers are culled by the planes like the others.
  if (scene != nullptr) {
    p.lists[0] = scene->GetStaticList();
    p.lists[1] = scene->GetDynamicList();
    p.lists[2] = CaptureTemporaryList(&scene->GetTemporaryRenderers(), &output.temporaryEntries[0]);
  }
  p.lists[3] = CaptureTemporaryList(camera.temporaryRenderers, &output.temporaryEntries[1]);
  p.lists[4] = CaptureTerrainTreeList(camera, output);
  for (int32_t list = 0; list < kRendererListCount; ++list) {
    // With the kit, list 0 is the kit's object buffer, made with the camera's query context.
    if (list == 0 && output.visible.kitUse != 0) continue;
    VisibleIndexList& visible = output.visible.lists[list];
    visible.indices = AllocateIndices(p.lists[list].count);
    visible.count = 0;
    visible.capacity = visible.indices != nullptr ? p.lists[list].count : 0;
    if (visible.indices == nullptr) p.lists[list].count = 0;
  }
}

// With the scene set's data block and the kit: visible list 0 with room for the kit's objects
// (frame heap), the camera's query context on it, and the kit's inputs of the parameters.
void StartKitQueryContext(CullingOutput& output, uint32_t flags) {
  CullingParameters& p = output.parameters;
  p.kitDataSet = nullptr;
  p.portalStateBits = nullptr;
  p.debugSink = nullptr;
  SceneRendererSet* scene = GetSceneRendererSetInstance();
  CullingModuleInterface* kit = GetCullingModuleInterface();
  if ((flags & kCullWithVisibilityData) == 0 || scene == nullptr || kit == nullptr) return;
  // Visibility data that changed since the last cull is bound now, between culls.
  scene->RebuildIfNeeded();
  const void* block = scene->GetCullingHandle();
  if (block == nullptr) return;
  const int32_t objects = kit->GetStaticObjectCount(block);
  if (objects <= 0 || objects != scene->GetStaticCount()) return;
  uint32_t* indices = AllocateIndices(static_cast<uint32_t>(objects));
  if (indices == nullptr) return;
  void* context = kit->CreateQueryContext(block, indices, kMemoryTagFrame);
  if (context == nullptr) {
    FreeTagged(indices, kMemoryTagFrame);
    return;
  }
  output.visible.lists[0] = VisibleIndexList{indices, 0, static_cast<uint32_t>(objects)};
  output.visible.kitUse = 1;
  output.visible.kitContext = context;
  p.kitDataSet = block;
  p.portalStateBits = scene->GetPortalStateBits();
  p.debugSink = GetCameraCullingHooks().KitDebugSink();
}

void StartRendererKindSort(CullingOutput& output) {
  auto* work = static_cast<RendererKindSortWork*>(
      AllocateTagged(sizeof(RendererKindSortWork), 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (work == nullptr) return;
  std::memset(static_cast<void*>(work), 0, sizeof *work);
  work->output = &output;
  CameraCullingHooks& hooks = GetCameraCullingHooks();
  for (int32_t kind = 0; kind < kRendererKindListCount; ++kind) work->kindHasCallbacks[kind] = hooks.KindHasCallbacks(kind) ? 1 : 0;
  for (int32_t list = 0; list < kRendererListCount; ++list) {
    work->kept[list] = AllocateIndices(output.visible.lists[list].capacity);
  }
  output.kindSortWork = work;
  // The visible renderers are needed right after (NotifyVisibleRenderers waits for this sort), so
  // the cull is waited for here and a sort of one range at most runs on this thread: for a few
  // renderers the workers' hand-over costs more than the sort.
  WaitForJob(&output.sceneCullingJob);
  PrepareRendererKindSort(work);
  int32_t ranges = 0;
  for (int32_t list = 0; list < kRendererListCount; ++list) ranges += work->jobCounts[list];
  if (ranges <= 1) {
    for (int32_t list = 0; list < kRendererListCount; ++list) {
      if (work->jobCounts[list] != 0) RunRendererKindSortItem(work, static_cast<uint32_t>(list * kMaxJobRanges));
    }
    return;
  }
  ScheduleParallelJob(&output.rendererKindJob, &RunRendererKindSortItem, work, kRendererListCount * kMaxJobRanges,
                      nullptr, 0);
}

void NotifyVisibleRenderers(CullingOutput& output, Camera& camera) {
  WaitForJob(&output.sceneCullingJob);
  // The query has finished with the list culling: whether the kit culled this camera is known.
  if (output.visible.kitContext != nullptr) {
    RecordCameraKitCull(camera.GetObjectId(), output.visible.kitUse != 0 ? kCameraKitCullUsed : kCameraKitCullFellBack);
  }
  // The kind sort reads each drawable's flags word, which the visibility notifications write.
  WaitForJob(&output.rendererKindJob);
  CameraCullingHooks& hooks = GetCameraCullingHooks();
  hooks.CullingFinished(output.visible.lists);
  RendererKindSortWork* work = output.kindSortWork;
  if (work == nullptr) return;
  for (int32_t list = 0; list < kRendererListCount; ++list) {
    const RendererListEntry* entries = output.parameters.lists[list].entries;
    for (int32_t r = 0; r < work->jobCounts[list]; ++r) {
      const JobRange& range = work->ranges[list][r];
      for (int32_t i = 0; i < range.count; ++i) {
        const RendererListEntry& entry = entries[work->kept[list][range.start + i]];
        if ((entry.flags & kSceneEntryOwnerFlag) != 0) output.willRenderList.PushBack(entry.drawable);
        const uint32_t kind = entry.drawable->GetKind() & 0x3Fu;
        if (kind < kRendererKindListCount && work->kindHasCallbacks[kind] != 0) output.kindLists[kind].PushBack(entry.drawable);
      }
    }
  }
  SceneRendererSet* scene = GetSceneRendererSetInstance();
  if (scene != nullptr) scene->SetRenderingLock(true);
  for (Renderable* renderer : output.willRenderList) hooks.SendWillRender(*renderer, camera);
  if (scene != nullptr) scene->SetRenderingLock(false);
  const Matrix44 worldToCamera = camera.GetWorldToCameraMatrix();
  for (int32_t kind = 0; kind < kRendererKindListCount; ++kind) {
    const auto& list = output.kindLists[kind];
    if (list.size != 0) hooks.RunKindCallbacks(kind, list.data, list.size, camera, worldToCamera);
  }
}

}  // namespace

void Camera::Cull(CullingOutput& output, uint32_t flags) {
  uint32_t cullFlags = flags | kCullLightsAndShadowCasters;
  if (settings.occlusionCulling) cullFlags |= kCullWithVisibilityData | kCullLightsAndShadowCasters;
  const CullParameters parameters{this, nullptr, -1, cullFlags, {0, 0}};
  CullImpl(parameters, output);
}

void Camera::CullWithOverrideShader(Shader* shader, const char* tag, CullingOutput& output) {
  uint32_t cullFlags = kCullEvenWhenInactive | kCullLightsAndShadowCasters;
  if (settings.occlusionCulling) cullFlags |= kCullWithVisibilityData;
  const int32_t tagId = tag != nullptr && tag[0] != '\0' ? NameToIdMap::Lookup(CoreString(tag)) : -1;
  const CullParameters parameters{this, shader, tagId, cullFlags, {0, 0}};
  CullImpl(parameters, output);
}

void Camera::FillSceneCullParameters(CullingParameters& p) {
  p.cullingMatrix = GetCullingMatrix();
  p.worldToClip = GetWorldToClipMatrix();
  const Matrix44 cameraToWorld = GetCameraToWorldMatrix();
  p.position = cameraToWorld.GetTranslation();
  FrustumPlanes frustum;
  const float offset = GetFrustumPlanes(frustum, p.cullingMatrix, settings.farClip, false);
  p.SetCullingPlanes(frustum.planes, kFrustumPlaneCount, GetCullingMask());
  p.farPlaneNormal = frustum.planes[kFrustumPlaneFar].normal;
  if (settings.layerCullByRadius) {
    std::memcpy(p.layerCullDistances, settings.layerCullDistances, sizeof p.layerCullDistances);
    p.layerDistanceMode = kLayerDistanceSpherical;
  } else {
    for (int32_t layer = 0; layer < kLayerCount; ++layer) {
      const float distance = settings.layerCullDistances[layer];
      p.layerCullDistances[layer] = (distance != 0.0f ? distance : settings.farClip) + offset;
    }
    p.layerDistanceMode = kLayerDistancePlanar;
  }
}

void Camera::CullImpl(const CullParameters& parameters, CullingOutput& output) {
  if (cullGuard != 0) {
    ENGINE_ERROR("Camera '%s' is already being culled: a cull cannot start inside its own cull", GetName());
    return;
  }
  if (!IsValidForRendering()) return;
  GetCameraCullingHooks().SendPreCull(*this);
  if ((parameters.flags & kCullEvenWhenInactive) == 0) {
    Entity* entity = GetOwner();
    if (entity == nullptr || !entity->IsEffectivelyActive() || !GetEnabled()) return;
  }
  cullGuard = 1;

  CullingParameters& p = output.parameters;
  output.hasMainLight = 0;
  output.directionalShadows = 0;
  // The path in effect: a camera that follows the configuration, or cannot take its own path, draws
  // along another, and the nodes that get per-object light lists follow that one.
  output.renderingPath = GetEffectiveRenderingPath();
  output.visible.kitUse = 0;
  output.visible.kitContext = nullptr;
  output.cameraId = GetObjectId();
  FillSceneCullParameters(p);
  p.callback = parameters.filter;
  p.callbackUserData = parameters.filterData;
  CaptureCameraDetailLevels(*this, output.detailLevels);
  p.groupTables = output.detailLevels.tables;
  p.outputLists = output.visible.lists;
  p.stereo = (parameters.flags & kCullStereoCombined) != 0 ? 1 : 0;
  p.sceneHasLights = (parameters.flags & kCullLightsAndShadowCasters) != 0 ? 1 : 0;
  p.shadowCasting = p.sceneHasLights;
  StartKitQueryContext(output, parameters.flags);

  // The terrains add their patch draws to the camera's one-frame renderers before those are captured.
  if (GetCullingMask() != 0) {
    if (TerrainModuleInterface* terrain = GetTerrainModuleInterface()) terrain->PrepareCamera(this, &output);
  }
  ProcessPendingSceneRegistrations(false);
  if (SceneRendererSet* scene = GetSceneRendererSetInstance()) scene->UpdateDirtyBounds();
  CaptureSceneArrays(*this, output);

  CameraViewAdapter view(*this);
  const ReplacementShaderRecord replacement{parameters.overrideShader, parameters.overrideTagId};
  FillCameraViewRecord(view, &replacement, p, &output.viewRecord);
  output.overrideShader = output.viewRecord.view.replacementShader;
  output.overrideTagId = output.viewRecord.view.replacementTagId;

  // The kit's query jobs come first; the list culling and the sphere groups wait for them, and list
  // 0 is culled by the planes after all when a job finds the camera outside the data.
  if (output.visible.kitUse != 0) CreateCullingJobContext(&output.occlusionJob, p, &output.visible);
  CullRendererLists(&output.sceneCullingJob, output.occlusionJob, p, &output.visible);
  // Scripts' own spheres, against this camera: through the kit's occlusion buffer while it culls.
  // Their pass waits for the query anyway; waiting here tells whether the kit still culls.
  const OcclusionBuffer* kitBuffer = nullptr;
  if (output.visible.kitUse != 0) {
    WaitForJobKeepHandle(&output.occlusionJob);
    CullingModuleInterface* kit = GetCullingModuleInterface();
    if (output.visible.kitUse != 0 && kit != nullptr) kitBuffer = kit->GetOcclusionBuffer(output.visible.kitContext);
  }
  RunCameraCullingCallbacks(GetSphereVisibilityGroups(), p, this, kitBuffer, output.occlusionJob);
  StartRendererKindSort(output);
  NotifyVisibleRenderers(output, *this);
  if ((parameters.flags & kCullLightsAndShadowCasters) != 0) {
    GatherVisibleLights(BuildCameraLightGatherInput(*this, output, p.stereo != 0), output.lights);
    output.hasMainLight = output.lights.hasMainLight;
    output.directionalShadows = output.lights.directionalShadows;
    CullLightShadowCasters(static_cast<int32_t>(output.lights.records.size), p, output);
  }

  output.valid = 1;
  cullGuard = 0;
}
