// Which renderers can cast a shadow into the visible part of the scene, per shadow-casting light:
// the camera's culling parameters are copied, their planes replaced by a caster volume (the camera
// frustum cut at the shadow distance, extended towards the light with silhouette planes), and the
// five renderer lists culled against it in jobs with the caster rules (cast-shadows bits,
// lightmapped renderers under baked lights, per-layer shadow distance). The same plane builder
// assigns a directional light's casters to the cascades they reach. For a directional light of a
// camera the visibility culling kit culls, the kit's shadow workspace (prepared once the camera's
// visible renderers are known) replaces the plane volume.
#pragma once

#include <cstdint>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/plane.h"
#include "render/pipeline/culling/camera_view_record.h"
#include "render/pipeline/culling/culling_records.h"

class LightRenderData;
struct CullingOutput;
struct ShadowCasterNode;
struct ShadowCascadeRecord;
struct VisibleLightRecord;

constexpr int32_t kMinRenderersPerCasterJob = 4096;
// Frustum plane order of the builder.
constexpr int32_t kCasterPlaneLeft = 0;
constexpr int32_t kCasterPlaneRight = 1;
constexpr int32_t kCasterPlaneBottom = 2;
constexpr int32_t kCasterPlaneTop = 3;
constexpr int32_t kCasterPlaneNear = 4;
constexpr int32_t kCasterPlaneFar = 5;
// Casters in front of the camera's near plane still throw shadows into the view.
constexpr uint32_t kWholeLightSkipMask = 1u << kCasterPlaneNear;
// A local light's plane is used when the light is farther inside it than this (negative: slightly
// outside, the plane then moved to pass through the light).
constexpr float kCasterPlaneUseThreshold = -1.0f;
constexpr float kCasterPlaneWholeThreshold = 0.0f;
// Silhouette planes: shorter edges take the fallback direction; thinner cross products give none.
constexpr float kSilhouetteEdgeEpsilon = 1e-6f;
constexpr float kSilhouetteCrossEpsilon = 1e-4f;
constexpr Float3 kSilhouetteFallbackDirection = {0.0f, 0.0f, 1.0f};

// One shadow-casting visible light's caster culling in a camera's culling output.
struct LightCullingRecord {
  int32_t visibleLightIndex;
  VisibleIndexList lists[kRendererListCount];
  JobHandle handle;
  CullingParameters parameters;
  void* kitContext;
};

// The records of a culling output (frame heap).
struct LightCullingRecords {
  LightCullingRecord* records;
  int32_t count;
};

// What the caster test needs besides the entry.
struct ShadowCasterTest {
  const CameraViewRecord* viewRecord;
  uint8_t bakedLight;  // the light's lightmap usage is 1: lightmapped renderers are not casters
  uint32_t layerMask;  // light mask AND camera mask
};

// One non-empty list of one light (frame memory, freed by its completion).
struct CasterCullJob {
  const CullingParameters* parameters;
  void* kitContext;
  const CameraViewRecord* viewRecord;
  const LightRenderData* light;
  uint32_t layerMask;
  int32_t listNumber;
  VisibleIndexList* output;
  JobRange ranges[kMaxJobRanges];
  int32_t jobCount;
  uint8_t bakedLight;
  // The added-lights path: the light's bounding sphere.
  Sphere lightSphere;
};

// Up to kMaxCullingPlanes planes; frustum planes in the order left, right, bottom, top, near, far.
// skipMask bit i: plane i and its edges give no plane.
int32_t BuildCasterCullingPlanes(bool orthographic, const Plane frustumPlanes[6], const Matrix44& inverseViewProjection,
                                 const Float3& cameraPosition, float nearFraction, float farFraction,
                                 int32_t lightType, const Float3& lightVector, Plane* planesOut, uint32_t skipMask);
bool ComputeSilhouettePlane(int32_t plane1, int32_t plane2, bool orthographic, const Plane frustumPlanes[6],
                            const Matrix44& inverseViewProjection, const Float3& cameraPosition, float nearFraction,
                            float farFraction, int32_t plane3, int32_t lightType, const Float3& lightVector,
                            Plane* planeOut);

// The caster culling of every shadow-casting light of the output's visible lights; nothing when
// lightCount is 0 or the camera's shadow word is 0.
void CullLightShadowCasters(int32_t lightCount, const CullingParameters& cameraParameters, CullingOutput& output);
// The light's copy of the camera parameters with the caster planes, and its five visible lists.
bool BuildLightCullingParameters(const VisibleLightRecord& light, const CameraViewRecord& viewRecord,
                                 CullingParameters& lightParameters, LightCullingRecord& lightRecord);
// The record of a visible light's caster culling; null for -1 or an unknown index.
LightCullingRecord* FindLightCullingRecord(CullingOutput& output, int32_t index);
// Waits for every light's jobs and frees the records and their lists.
void ReleaseLightCullingRecords(LightCullingRecords& records);

// The same for the visible lights [first, end) added to the output after its cull, without the kit;
// the records made so far are kept (their jobs finish first).
// Entry point for callers outside the engine: nothing in game calls it.
void CullCastersOfAddedLights(int32_t first, int32_t end, const CullingParameters& cameraParameters,
                              CullingOutput& output);
void CullCasterRangeJob(void* job, uint32_t index);
void CullAddedLightRangeJob(void* job, uint32_t index);
void FinishCasterListCulling(void* job);
// The lightmap usage of a light: 2 for area lights, 0 for a negative render mode, else 1 for bake
// mode 1 and 2 otherwise.
int32_t GetLightLightmapUsage(const LightRenderData& light);

bool TestShadowCaster(const RendererListEntry& entry, const ShadowCasterTest& test, const AABB& box);
void FilterShadowCasters(VisibleIndexList* list, const RendererListEntry* entries, const AABB* boxes,
                         const ShadowCasterTest& test);
// The caster rules and the box against the light's sphere.
void FilterShadowCastersInSphere(VisibleIndexList* list, const RendererListEntry* entries, const AABB* boxes,
                                 const ShadowCasterTest& test, const Sphere& sphere);
// The caster rules, the box against the spot light's frustum, and the renderer's local bounds
// against that frustum in the renderer's space.
void FilterShadowCastersInSpotFrustum(VisibleIndexList* list, const RendererListEntry* entries, const AABB* boxes,
                                      const ShadowCasterTest& test, const LightRenderData& light);
// A spot light's view-projection: perspective from its cotangent, near kSpotCasterNear, far its
// range, times scale(1, 1, -1) times its world-to-local matrix.
Matrix44 ComputeSpotViewProjection(const LightRenderData& light);
constexpr float kSpotCasterNear = 0.01f;

// A directional light's casters against its cascades: each node's mask gets a bit per cascade it
// can reach.
void AssignCastersToCascades(ShadowCasterNode* nodes, int32_t nodeCount, const ShadowCascadeRecord* cascades,
                             int32_t cascadeCount, const Matrix44& lightBasis, const Float3& lightDirection,
                             const CameraViewRecord& viewRecord, int32_t projectionMode);
