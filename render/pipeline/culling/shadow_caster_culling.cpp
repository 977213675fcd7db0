/*
 * Finds, for each shadow-casting light, the renderers that can throw a shadow into the camera's
 * shadow frustum, and assigns casters to cascades. CullLightRange appends one record per casting
 * light, BuildLightCullingParameters gives it its own planes and index lists, and range jobs fill
 * those lists after the camera's own culling. Directional lights of a camera culled by the kit can
 * first get a workspace prepared from the visible receivers; the rest use planes. Jobs point into
 * the record array, so it may be moved or freed only once they have finished, which is why the
 * code waits on each record's handle first.
 */
#include "render/pipeline/culling/shadow_caster_culling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/rendering/renderable.h"
#include "graphics/device/view/frustum_planes.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lights/visible_light_list.h"
#include "render/pipeline/culling/culling_module_interface.h"
#include "render/pipeline/culling/renderer_culling.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/pipeline/shadows/shadow_map_data.h"

namespace {

// The side planes in cyclic order around the frustum.
constexpr int32_t kSideCycle[4] = {kCasterPlaneLeft, kCasterPlaneBottom, kCasterPlaneRight, kCasterPlaneTop};

// The clip-space unit vector of each plane.
constexpr Float3 kPlaneAxes[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

// Treats m as column-major, with the translation in elements 12 to 14, and divides by w. A w of
// exactly zero skips the divide, which would give infinities.
Float3 Unproject(const Matrix44& m, const Float3& p) {
  const float x = m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12];
  const float y = m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13];
  const float z = m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14];
  const float w = m.m[3] * p.x + m.m[7] * p.y + m.m[11] * p.z + m.m[15];
  const float inverse = w != 0.0f ? 1.0f / w : 1.0f;
  return {x * inverse, y * inverse, z * inverse};
}

// The cycle wraps from its last side to its first; a plane that is not a side gives left.
int32_t NextSide(int32_t plane) {
  for (int32_t i = 0; i < 4; ++i) {
    if (kSideCycle[i] == plane) return kSideCycle[(i + 1) & 3];
  }
  return kCasterPlaneLeft;
}

bool Skipped(uint32_t mask, int32_t plane) { return (mask & (1u << plane)) != 0; }

}  // namespace

// ---- The caster volume -------------------------------------------------------------------------------

bool ComputeSilhouettePlane(int32_t plane1, int32_t plane2, bool orthographic, const Plane frustumPlanes[6],
                            const Matrix44& inverseViewProjection, const Float3& cameraPosition, float nearFraction,
                            float farFraction, int32_t plane3, int32_t lightType, const Float3& lightVector,
                            Plane* planeOut) {
  // The sum of two plane axes is the middle of their shared edge in clip space, and adding or
  // subtracting the third axis gives its two corners. Planes 0 and 2 with third plane 5 give the
  // base (-1, -1, 0) and the corners (-1, -1, 1) and (-1, -1, -1).
  const Float3 base = kPlaneAxes[plane1] + kPlaneAxes[plane2];
  const Float3 clip[2] = {base + kPlaneAxes[plane3], base - kPlaneAxes[plane3]};
  Float3 ends[2];
  for (int32_t i = 0; i < 2; ++i) {
    ends[i] = Unproject(inverseViewProjection, clip[i]);
    if (!orthographic) {
      // Perspective corners slide along their ray from the camera, so one inverse matrix serves a
      // shortened frustum: with a far fraction of 0.4, a far corner at depth 100 ends at depth 40.
      // Orthographic corners share no such origin and stay where they are.
      const float fraction = clip[i].z < 0.0f ? nearFraction : farFraction;
      ends[i] = cameraPosition + (ends[i] - cameraPosition) * fraction;
    }
  }
  Float3 edge = ends[1] - ends[0];
  const float length = edge.Magnitude();
  // Corners that coincide have no direction to normalise, so a fixed one takes its place and the
  // division by zero is avoided.
  edge = length > kSilhouetteEdgeEpsilon ? edge * (1.0f / length) : kSilhouetteFallbackDirection;
  Float3 normal;
  // For a directional light lightVector is a direction, and the plane holds that direction and the
  // edge. For other lights it is a position, and the plane runs through the edge and the light.
  if (lightType == kLightTypeDirectional) {
    normal = Cross(lightVector, edge);
  } else {
    normal = Cross(edge, lightVector - ends[0]);
  }
  const float crossLength = normal.Magnitude();
  // An edge in line with the light spans no plane, and its cross product is close to zero. The
  // negated comparison also turns away NaN. On false, planeOut is not written, so the caller must
  // not use it.
  if (!(crossLength >= kSilhouetteCrossEpsilon)) return false;
  normal = normal * (1.0f / crossLength);
  Plane plane{normal, -Dot(normal, ends[0])};
  // The order of the corners decides which way the cross product points. Flipping it towards the
  // sum of the two frustum normals keeps the positive side inside, as the box tests expect.
  if (Dot(normal, frustumPlanes[plane1].normal + frustumPlanes[plane2].normal) < 0.0f) {
    plane.normal = -plane.normal;
    plane.distance = -plane.distance;
  }
  *planeOut = plane;
  return true;
}

int32_t BuildCasterCullingPlanes(bool orthographic, const Plane frustumPlanes[6], const Matrix44& inverseViewProjection,
                                 const Float3& cameraPosition, float nearFraction, float farFraction,
                                 int32_t lightType, const Float3& lightVector, Plane* planesOut, uint32_t skipMask) {
  int32_t count = 0;
  // Records which frustum planes bound the casters as they are. It is filled for skipped planes
  // too, because the silhouette steps below compare neighbours and need the answer for each.
  bool used[6];
  for (int32_t i = 0; i < 6; ++i) {
    Plane plane = frustumPlanes[i];
    if (lightType == kLightTypeDirectional) {
      // A plane holds only where light leaves the frustum, since a caster beyond it throws its
      // shadow further away. With inward normals and light travelling along (0, -1, 0), a bottom
      // plane with normal (0, 1, 0) gives -1 and is used; a top plane with normal (0, -1, 0) gives
      // 1 and is dropped, so casters above the view are kept.
      used[i] = Dot(plane.normal, lightVector) < 0.0f;
    } else {
      // t is the signed distance of the light from the plane, positive on the inner side. With the
      // light inside, a caster outside the plane can only shade what lies further out.
      const float t = Dot(plane.normal, lightVector) + plane.distance;
      used[i] = t > kCasterPlaneUseThreshold;
      // The light just outside: the plane through the light still holds every caster back.
      if (t < 0.0f) plane.distance -= t;
    }
    if (used[i] && !Skipped(skipMask, i) && count < kMaxCullingPlanes) planesOut[count++] = plane;
  }
  // Adds a silhouette plane if there is room and the edge yields one. A plane left out makes the
  // volume larger, so it costs extra casters but loses none.
  auto append = [&](int32_t a, int32_t b, int32_t third) {
    Plane plane;
    if (count < kMaxCullingPlanes &&
        ComputeSilhouettePlane(a, b, orthographic, frustumPlanes, inverseViewProjection, cameraPosition, nearFraction,
                               farFraction, third, lightType, lightVector, &plane)) {
      planesOut[count++] = plane;
    }
  };
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t side = kSideCycle[i];
    const int32_t next = kSideCycle[(i + 1) & 3];
    // An edge between a used and an unused side is on the outline as the light sees it, and the
    // plane through it closes the gap the unused side leaves. Two used sides already bound the
    // volume, and two unused ones have no outline between them.
    if (used[side] != used[next] && !Skipped(skipMask, side)) append(next, side, kCasterPlaneFar);
  }
  for (int32_t cap : {kCasterPlaneNear, kCasterPlaneFar}) {
    if (Skipped(skipMask, cap)) continue;
    for (int32_t side : kSideCycle) {
      // The same rule for the edges where near or far meets a side. The next side in the cycle is
      // the third plane, so the edge runs between the two corners that this side shares with its
      // neighbours.
      if (!Skipped(skipMask, side) && used[cap] != used[side]) append(side, cap, NextSide(side));
    }
  }
  return count;
}

// ---- The caster tests --------------------------------------------------------------------------------

int32_t GetLightLightmapUsage(const LightRenderData& light) {
  if (light.type == kLightTypeArea) return 2;
  if (light.renderMode < 0) return 0;
  return light.bakingMode == kLightBakingRealtimeAndBaked ? 1 : 2;
}

bool TestShadowCaster(const RendererListEntry& entry, const ShadowCasterTest& test, const AABB& box) {
  const Renderable* drawable = entry.drawable;
  if (drawable == nullptr) return false;
  // Shadow casting is a two-bit mode in the flags, and zero means the renderer casts none.
  if (((drawable->block.flags >> kRenderableShadowCastingShift) & 3u) == 0) return false;
  // For a light marked as baked, renderers that have a lightmap are left out.
  if (test.bakedLight != 0 && drawable->block.lightmapIndices[0] != kNoLightmap) return false;
  const uint32_t layer = static_cast<uint32_t>(entry.layer) & 31u;
  if ((test.layerMask & (1u << layer)) == 0) return false;
  const CameraViewBlock& view = test.viewRecord->view;
  const float distance = view.layerCullDistances[layer];
  // Zero means the layer has no limit. Distances are measured from the camera, not the light, so a
  // caster hidden by its layer's distance throws no shadow either.
  if (distance == 0.0f) return true;
  if (view.sphericalCulling != 0) {
    const Float3 d = box.center - view.position;
    return Dot(d, d) <= distance * distance;
  }
  // The layer's distance is added to farPlaneOffset here, unlike in PassesLayerDistance, where the
  // stored value is the full offset.
  const Plane plane{view.frustumPlanes[kCasterPlaneFar].normal, view.farPlaneOffset + distance};
  return IntersectAABBPlanes(box, &plane, 1);
}

void FilterShadowCasters(VisibleIndexList* list, const RendererListEntry* entries, const AABB* boxes,
                         const ShadowCasterTest& test) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list->count; ++i) {
    const uint32_t index = list->indices[i];
    list->indices[kept] = index;
    kept += TestShadowCaster(entries[index], test, boxes[index]) ? 1u : 0u;
  }
  list->count = kept;
}

Matrix44 ComputeSpotViewProjection(const LightRenderData& light) {
  Matrix44 projection;
  projection.SetPerspectiveFromCotangent(light.spotCotangent, kSpotCasterNear, light.GetRange());
  Matrix44 flip;
  // Negates z between the light's space and the projection: a point 5 in front of the light at z =
  // 5 reaches the projection at z = -5.
  flip.SetScale({1.0f, 1.0f, -1.0f});
  Matrix44 m;
  MultiplyMatrices44(projection, flip, m);
  MultiplyMatrices44(m, light.worldToLight, m);
  return m;
}

void FilterShadowCastersInSphere(VisibleIndexList* list, const RendererListEntry* entries, const AABB* boxes,
                                 const ShadowCasterTest& test, const Sphere& sphere) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list->count; ++i) {
    const uint32_t index = list->indices[i];
    list->indices[kept] = index;
    // The caster rules come first, so the sphere is tested only for renderers that can cast at
    // all.
    kept += TestShadowCaster(entries[index], test, boxes[index]) && IntersectSphereAABB(boxes[index], sphere) ? 1u : 0u;
  }
  list->count = kept;
}

void FilterShadowCastersInSpotFrustum(VisibleIndexList* list, const RendererListEntry* entries, const AABB* boxes,
                                      const ShadowCasterTest& test, const LightRenderData& light) {
  const Matrix44 viewProjection = ComputeSpotViewProjection(light);
  FrustumPlanes world;
  // These planes are in world space and are shared by all entries; the loop derives a second set
  // per object only for those that pass the first.
  ExtractFrustumPlanes(viewProjection, world);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list->count; ++i) {
    const uint32_t index = list->indices[i];
    list->indices[kept] = index;
    const RendererListEntry& entry = entries[index];
    bool caster = TestShadowCaster(entry, test, boxes[index]) && IntersectAABBFrustum(boxes[index], world.planes);
    // The world box of a rotated object is loose: a 10 by 1 bar turned by 45 degrees fills a
    // square of about 7.8 a side. Folding the world matrix into the projection gives planes in the
    // object's own space, where its local box fits closely. The drawable can be read here because
    // TestShadowCaster has rejected null.
    if (caster) {
      Matrix44 local;
      MultiplyMatrices44(viewProjection, entry.drawable->block.worldMatrix, local);
      FrustumPlanes planes;
      ExtractFrustumPlanes(local, planes);
      caster = IntersectAABBFrustum(entry.drawable->block.localBounds, planes.planes);
    }
    kept += caster ? 1u : 0u;
  }
  list->count = kept;
}

// ---- The jobs ----------------------------------------------------------------------------------------

namespace {

// The planes and the entry rules over one range, then the caster rules of the path.
void CullCasterRange(CasterCullJob& job, uint32_t index, bool added) {
  JobRange& range = job.ranges[index];
  const CullingParameters& parameters = *job.parameters;
  // The lists come from the light's own copy of the parameters, where a list without index memory
  // has been set to zero.
  const RendererList& input = parameters.lists[job.listNumber];
  VisibleIndexList slice{job.output->indices + range.start, 0, static_cast<uint32_t>(range.count)};
  const uint32_t first = static_cast<uint32_t>(range.start);
  CullingModuleInterface* kit = job.kitContext != nullptr ? GetCullingModuleInterface() : nullptr;
  if (kit != nullptr) {
    // The kit's caster volume and receiver raster in place of the planes.
    ShadowCasterKitJob kitJob{&parameters, nullptr, static_cast<ShadowWorkspace*>(job.kitContext), job.light,
                              job.layerMask, job.listNumber, job.output->indices};
    JobRange kitRange{range.start, range.count, job.jobCount};
    // The clamp keeps the returned count within the range, so the filters below stay inside the
    // slice. They read from the slice's start, so that is where the kit's survivors have to be.
    slice.count = static_cast<uint32_t>(
        std::clamp(kit->CullShadowCasters(&kitJob, &kitRange, static_cast<int32_t>(index)), 0, range.count));
  } else {
    CullRangeByFrustum(&slice, parameters, input.bounds, first, first + static_cast<uint32_t>(range.count));
  }
  // Only the entry test has an effect here: SetCullingPlanes turned the layer distance mode off
  // for the light, and TestShadowCaster applies the camera's distances instead.
  FilterVisibleIndices(parameters, input.entries, input.bounds, &slice);
  const ShadowCasterTest test{job.viewRecord, job.bakedLight, job.layerMask};
  // Lights of the camera's first pass get the caster rules and then the callback. Added point and
  // spot lights get a tighter test against their own shape, and no callback.
  if (!added) {
    FilterShadowCasters(&slice, input.entries, input.bounds, test);
    if (parameters.callback != nullptr) parameters.callback(input.entries, input.bounds, &slice, parameters.callbackUserData);
  } else if (job.light->type == kLightTypePoint) {
    FilterShadowCastersInSphere(&slice, input.entries, input.bounds, test, job.lightSphere);
  } else if (job.light->type == kLightTypeSpot) {
    FilterShadowCastersInSpotFrustum(&slice, input.entries, input.bounds, test, *job.light);
  }
  range.count = static_cast<int32_t>(slice.count);
}

}  // namespace

void CullCasterRangeJob(void* data, uint32_t index) { CullCasterRange(*static_cast<CasterCullJob*>(data), index, false); }

void CullAddedLightRangeJob(void* data, uint32_t index) {
  CullCasterRange(*static_cast<CasterCullJob*>(data), index, true);
}

void FinishCasterListCulling(void* data) {
  CasterCullJob* job = static_cast<CasterCullJob*>(data);
  // The ranges now hold survivor counts. The compacted list stays with the light's record; only
  // the job is freed here.
  CompactJobRangeResults(job->ranges, job->jobCount, job->output);
  FreeTagged(job, kMemoryTagFrame);
}

bool BuildLightCullingParameters(const VisibleLightRecord& light, const CameraViewRecord& viewRecord,
                                 CullingParameters& p, LightCullingRecord& record) {
  for (int32_t list = 0; list < kRendererListCount; ++list) {
    const uint32_t capacity = p.lists[list].count;
    VisibleIndexList& out = record.lists[list];
    // Cleared before the early exits, so an empty or failed list reads as having no casters and
    // holds no stale pointer.
    out = VisibleIndexList{};
    if (capacity == 0) continue;
    out.indices = static_cast<uint32_t*>(AllocateTagged(sizeof(uint32_t) * capacity, 16, kMemoryTagFrame,
                                                        kAllocateNoFailureReport, __FILE__, __LINE__));
    if (out.indices == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No frame memory for the shadow casters of a light");
      // Changes only the light's copy of the lists: CullLightRange then schedules nothing for this
      // one, and the light's other lists carry on.
      p.lists[list].count = 0;
      continue;
    }
    // One slot per input renderer, since each may survive and each range writes from its own
    // start.
    out.capacity = capacity;
  }
  const LightRenderData& data = *light.lightData;
  const CameraViewBlock& view = viewRecord.view;
  const bool directional = data.type == kLightTypeDirectional;
  // Column 2 is the way the light travels and column 3 its position; BuildCasterCullingPlanes
  // reads the vector according to the type.
  const Float3 lightVector = directional ? data.lightToWorld.GetColumn3(2) : data.lightToWorld.GetColumn3(3);
  // Shrinks the far corners to the shadow distance: 40 out of an effective far of 100 gives 0.4. A
  // far of zero leaves them in place.
  const float farFraction = view.effectiveFar != 0.0f ? view.shadowDistance / view.effectiveFar : 1.0f;
  Plane planes[kMaxCullingPlanes];
  const int32_t count = BuildCasterCullingPlanes(view.orthographic != 0, view.shadowFrustumPlanes,
                                                 view.inverseShadowViewProjection, view.position, 1.0f, farFraction,
                                                 data.type, lightVector, planes, kWholeLightSkipMask);
  p.cullingMatrix = view.cullingMatrix;
  p.position = view.position;
  p.SetCullingPlanes(planes, count, view.cullingMask);
  // Stored pointing towards the light, the reverse of the vector used for the planes above. Other
  // light types keep the value copied from the camera.
  if (directional) p.lightDirection = -data.lightToWorld.GetColumn3(2);
  return true;
}

LightCullingRecord* FindLightCullingRecord(CullingOutput& output, int32_t index) {
  LightCullingRecords& records = output.lightCulling;
  // Lights without a record carry the index -1 and end here with null. The returned pointer holds
  // only until CullLightRange moves the array or the records are released.
  if (index < 0 || index >= records.count) return nullptr;
  return &records.records[index];
}

void ReleaseLightCullingRecords(LightCullingRecords& records) {
  for (int32_t i = 0; i < records.count; ++i) {
    LightCullingRecord& record = records.records[i];
    // The jobs write into this record's lists and use its workspace, so both can go only after the
    // wait.
    WaitForJob(&record.handle);
    for (VisibleIndexList& list : record.lists) FreeTagged(list.indices, kMemoryTagFrame);
    if (record.kitContext != nullptr) {
      if (CullingModuleInterface* kit = GetCullingModuleInterface()) {
        kit->DestroyShadowWorkspace(static_cast<ShadowWorkspace*>(record.kitContext));
      } else {
        FreeTagged(record.kitContext, kMemoryTagThreadTemp);  // the tag the kit's workspaces come from
      }
      record.kitContext = nullptr;
    }
  }
  FreeTagged(records.records, kMemoryTagFrame);
  // With the count back at zero, FindLightCullingRecord finds nothing and new lights start a fresh
  // array.
  records = LightCullingRecords{};
}

namespace {

// The preparation of one light's shadow workspace once the camera's visible renderers are known:
// their boxes are the receivers.
struct WorkspacePreparation {
  // Owned by the light's record, not by this job: PrepareWorkspaceJob frees only its own block,
  // and ReleaseLightCullingRecords destroys the workspace.
  ShadowWorkspace* workspace;
  void* cameraContext;
  // Points into the record array, so the array must stay put until the light's jobs are done.
  LightCullingRecord* record;
  const CullingParameters* camera;
  const CullingVisibleLists* visible;
  Float3 direction;
};

void PrepareWorkspaceJob(void* data) {
  auto* job = static_cast<WorkspacePreparation*>(data);
  CullingModuleInterface* kit = GetCullingModuleInterface();
  // The job runs after the camera's culling, so the visible counts are final and give an upper
  // bound for the receivers.
  size_t count = 0;
  for (const VisibleIndexList& list : job->visible->lists) count += list.count;
  // Asking for at least one box keeps a camera with no visible renderers from requesting zero
  // bytes, so null here means a failed allocation.
  auto* receivers = static_cast<AABB*>(AllocateTagged(sizeof(AABB) * std::max<size_t>(count, 1), 16, kMemoryTagFrame,
                                                      kAllocateNoFailureReport, __FILE__, __LINE__));
  int32_t written = 0;
  if (receivers != nullptr) {
    for (int32_t list = 0; list < kRendererListCount; ++list) {
      const VisibleIndexList& visible = job->visible->lists[list];
      const RendererList& input = job->camera->lists[list];
      for (uint32_t k = 0; k < visible.count; ++k) {
        // Lists without boxes and indices past the input are left out, so written can end below
        // count.
        if (input.bounds != nullptr && visible.indices[k] < input.count) receivers[written++] = input.bounds[visible.indices[k]];
      }
    }
  }
  // Without room for the receivers the workspace stays unprepared: every caster in the light view is kept.
  if (kit != nullptr && receivers != nullptr) {
    kit->PrepareShadowWorkspace(job->workspace, job->cameraContext, job->record, job->direction, receivers, written);
  }
  FreeTagged(receivers, kMemoryTagFrame);
  FreeTagged(job, kMemoryTagFrame);
}

// The workspace job of a directional light of a camera the kit culls; false (the planes then cull
// its casters) when there is no kit, no memory or the light is not directional.
bool ScheduleWorkspacePreparation(LightCullingRecord& record, const LightRenderData& light, CullingOutput& output,
                                  JobHandle* prepared) {
  CullingModuleInterface* kit = GetCullingModuleInterface();
  if (kit == nullptr || output.visible.kitUse == 0 || output.visible.kitContext == nullptr ||
      light.type != kLightTypeDirectional) {
    return false;
  }
  auto* job = static_cast<WorkspacePreparation*>(AllocateTagged(sizeof(WorkspacePreparation), 16, kMemoryTagFrame,
                                                                kAllocateNoFailureReport, __FILE__, __LINE__));
  // The workspace is created only once the job has memory, so the failure path below has just the
  // job to give back.
  ShadowWorkspace* workspace = job != nullptr ? kit->CreateShadowWorkspace() : nullptr;
  if (workspace == nullptr) {
    FreeTagged(job, kMemoryTagFrame);
    ENGINE_REPORT(kReportMemoryError, "No memory for a light's shadow workspace; its casters are culled by planes");
    return false;
  }
  // Stored before scheduling, so the record owns the workspace from the moment a job can use it.
  record.kitContext = workspace;
  // The light's copy holds its direction towards the light; the kit takes the way it travels.
  *job = WorkspacePreparation{workspace, output.visible.kitContext, &record, &output.parameters, &output.visible,
                              -record.parameters.lightDirection};
  // Waits for the camera's culling, whose visible lists are the receivers. Caster jobs that use
  // the kit wait on this job in turn.
  ScheduleJob(prepared, &PrepareWorkspaceJob, job, output.sceneCullingJob, 0);
  return true;
}

// Used both to count the lights and to fill the records, so the two passes agree and the array has
// exactly the room needed. The type is read only after lightData is known not to be null.
bool CastsShadows(const VisibleLightRecord& light) {
  return light.shadowCandidate != 0 && light.lightData != nullptr && light.lightData->shadows.type != 0;
}

// Appends a record for every shadow-casting light of [first, end) and schedules its list jobs.
void CullLightRange(int32_t first, int32_t end, const CullingParameters& camera, CullingOutput& output, bool added) {
  VisibleLightList& lights = output.lights;
  // The caller's end may lie past the list, so it is cut to the number of lights present.
  end = std::min(end, static_cast<int32_t>(lights.records.size));
  int32_t casting = 0;
  for (int32_t i = first; i < end; ++i) casting += CastsShadows(lights.records[static_cast<size_t>(i)]) ? 1 : 0;
  if (casting == 0) return;
  LightCullingRecords& existing = output.lightCulling;
  const size_t total = static_cast<size_t>(existing.count) + static_cast<size_t>(casting);
  auto* records = static_cast<LightCullingRecord*>(AllocateTagged(sizeof(LightCullingRecord) * total, 16, kMemoryTagFrame,
                                                                  kAllocateNoFailureReport, __FILE__, __LINE__));
  // Nothing has been touched yet, so on failure the earlier records stay as they are.
  if (records == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No frame memory to cull the shadow casters of %d lights", casting);
    return;
  }
  // Running jobs point into the old records: they finish before the records move.
  for (int32_t i = 0; i < existing.count; ++i) {
    WaitForJob(&existing.records[i].handle);
    // A bytewise move: handles, index lists and workspaces now belong to the new copy, and the old
    // array is freed without releasing them.
    std::memcpy(static_cast<void*>(&records[i]), &existing.records[i], sizeof(LightCullingRecord));
  }
  FreeTagged(existing.records, kMemoryTagFrame);
  existing.records = records;
  for (int32_t i = first; i < end; ++i) {
    VisibleLightRecord& light = lights.records[static_cast<size_t>(i)];
    light.shadowRecordIndex = -1;
    if (!CastsShadows(light)) continue;
    const int32_t recordIndex = existing.count++;
    LightCullingRecord& record = records[recordIndex];
    // A record must be valid even if the light ends up with no job, because
    // ReleaseLightCullingRecords waits on its handle and checks its workspace.
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.visibleLightIndex = i;
    light.shadowRecordIndex = recordIndex;
    CullingParameters& p = record.parameters;
    // The light starts from the camera's parameters and then replaces the planes, the position and
    // the culling matrix. Its jobs point at this copy, so it lives in the record and not on the
    // stack.
    p = camera;
    BuildLightCullingParameters(light, output.viewRecord, p, record);
    const int32_t nonEmpty = CountNonEmptyRendererLists(p.lists);
    if (nonEmpty == 0) continue;
    const LightRenderData& data = *light.lightData;
    const uint8_t bakedLight = camera.bakedLighting != 0 && GetLightLightmapUsage(data) == 1 ? 1 : 0;
    JobHandle prepared{};
    // Added lights skip the kit. When no workspace can be set up, the planes already stored in p
    // do the culling.
    const bool kitCasters = !added && ScheduleWorkspacePreparation(record, data, output, &prepared);
    JobHandleList::Allocate(&record.handle, static_cast<uint32_t>(nonEmpty));
    for (int32_t list = 0; list < kRendererListCount; ++list) {
      const RendererList& input = p.lists[list];
      if (input.count == 0) continue;
      auto* job = static_cast<CasterCullJob*>(
          AllocateTagged(sizeof(CasterCullJob), 16, kMemoryTagFrame, kAllocateNoFailureReport, __FILE__, __LINE__));
      if (job == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "No frame memory to cull the shadow casters of list %d", list);
        // The list's count is still zero from BuildLightCullingParameters, so it reads as having
        // no casters.
        continue;
      }
      job->parameters = &p;
      job->kitContext = kitCasters ? record.kitContext : nullptr;
      job->viewRecord = &output.viewRecord;
      job->light = &data;
      // A caster's layer must be in both masks: a light mask of 6 and a camera mask of 3 leave
      // only 2.
      job->layerMask = data.cullingMask & camera.cullingMask;
      job->listNumber = list;
      job->output = &record.lists[list];
      job->bakedLight = bakedLight;
      job->lightSphere = light.sphere;
      // The kit splits the static objects among its jobs itself: one range holds them all.
      job->jobCount = kitCasters && list == 0
                          ? FillJobRanges(job->ranges, static_cast<int32_t>(input.count), 1)
                          : SplitJobRanges(job->ranges, static_cast<int32_t>(input.count), kMinRenderersPerCasterJob);
      // Either way the casters wait for the camera's culling, since the workspace job itself
      // depends on it.
      JobHandleList::ScheduleParallelAndAdd(&record.handle, added ? &CullAddedLightRangeJob : &CullCasterRangeJob, job,
                                            job->jobCount, kitCasters ? prepared : output.sceneCullingJob,
                                            &FinishCasterListCulling, 0);
    }
    JobHandleList::ScheduleCombined(&record.handle, 0);
  }
}

}  // namespace

void CullLightShadowCasters(int32_t lightCount, const CullingParameters& camera, CullingOutput& output) {
  if (lightCount == 0 || camera.shadowCasting == 0) return;
  CullLightRange(0, lightCount, camera, output, false);
}

void CullCastersOfAddedLights(int32_t first, int32_t end, const CullingParameters& camera, CullingOutput& output) {
  if (camera.shadowCasting == 0 || first >= end) return;
  CullLightRange(first, end, camera, output, true);
}

// ---- Cascades ----------------------------------------------------------------------------------------

void AssignCastersToCascades(ShadowCasterNode* nodes, int32_t nodeCount, const ShadowCascadeRecord* cascades,
                             int32_t cascadeCount, const Matrix44& lightBasis, const Float3& lightDirection,
                             const CameraViewRecord& viewRecord, int32_t projectionMode) {
  // One cascade without the circle test has nothing to decide, and the nodes keep the masks they
  // came with.
  if (cascadeCount == 1 && projectionMode == 0) return;
  // One bit per cascade, so four cascades give 15. The loops below only clear bits.
  const uint32_t all = (1u << cascadeCount) - 1u;
  for (int32_t n = 0; n < nodeCount; ++n) nodes[n].cascadeMask = all;
  const CameraViewBlock& view = viewRecord.view;
  // Right and up span the plane across the light, in which casters and cascade spheres are
  // compared.
  const Float3 right = Normalize(lightBasis.GetColumn3(0));
  const Float3 up = Normalize(lightBasis.GetColumn3(1));
  Plane sets[kMaxShadowCascades][kMaxCullingPlanes];
  int32_t counts[kMaxShadowCascades] = {};
  float projected[kMaxShadowCascades][2] = {};
  for (int32_t k = 0; k < cascadeCount; ++k) {
    const ShadowCascadeRecord& cascade = cascades[k];
    if (cascade.enabled == 0) continue;
    if (cascadeCount > 1) {
      Plane planes[6];
      std::memcpy(planes, view.shadowFrustumPlanes, sizeof planes);
      // Moves the near and far planes to the cascade's own slice. With a camera near of 0.3, a
      // shadow distance of 100 and a cascade from 10 to 40, near goes 9.7 forward and far comes
      // back by 60.
      planes[kCasterPlaneNear].distance -= cascade.nearDistance - view.cameraNear;
      planes[kCasterPlaneFar].distance += cascade.farDistance - view.shadowDistance;
      // The sides are the same for every cascade and cannot tell them apart. Skipping them also
      // drops every silhouette plane, so at most a near and a far plane are left per cascade.
      uint32_t skip = (1u << kCasterPlaneLeft) | (1u << kCasterPlaneRight) | (1u << kCasterPlaneBottom) |
                      (1u << kCasterPlaneTop);
      // The first cascade gets no near limit and the last no far limit, so casters beyond either
      // end keep that cascade's bit.
      if (k == 0) skip |= 1u << kCasterPlaneNear;
      if (k == cascadeCount - 1) skip |= 1u << kCasterPlaneFar;
      const float nearFraction = view.effectiveNear != 0.0f ? cascade.nearDistance / view.effectiveNear : 1.0f;
      const float farFraction = view.effectiveFar != 0.0f ? cascade.farDistance / view.effectiveFar : 1.0f;
      // The sign test inside needs lightDirection to be the way the light travels. With light
      // going away from the camera, the far plane holds and casters behind the slice are dropped,
      // while those in front of it stay.
      counts[k] = BuildCasterCullingPlanes(view.orthographic != 0, planes, view.inverseShadowViewProjection,
                                           view.position, nearFraction, farFraction, kLightTypeDirectional,
                                           lightDirection, sets[k], skip);
    }
    projected[k][0] = Dot(cascade.sphereCentre, right);
    projected[k][1] = Dot(cascade.sphereCentre, up);
  }
  for (int32_t n = 0; n < nodeCount; ++n) {
    ShadowCasterNode& node = nodes[n];
    const AABB& box = *node.box;
    for (int32_t k = 0; k < cascadeCount; ++k) {
      const uint32_t bit = 1u << k;
      if (projectionMode == 1) {
        const float dx = Dot(box.center, right) - projected[k][0];
        const float dy = Dot(box.center, up) - projected[k][1];
        const float reach = cascades[k].sphereRadius + box.extent.Magnitude();
        // Compares circles across the light and ignores depth, so a caster far up towards the
        // light still counts. A sphere radius of 10 and an extent of (2, 2, 1), magnitude 3, reach
        // 13; offsets of 12 and 5 give 169, not more than 169, so the bit stays.
        if (dx * dx + dy * dy > reach * reach) node.cascadeMask &= ~bit;
      }
      // The planes are tried only where the bit survived the circle test, and a disabled cascade
      // is passed over because no planes were built for it.
      if (cascadeCount > 1 && (node.cascadeMask & bit) != 0 && cascades[k].enabled != 0 &&
          !IntersectAABBPlanes(box, sets[k], counts[k])) {
        node.cascadeMask &= ~bit;
      }
    }
  }
}
