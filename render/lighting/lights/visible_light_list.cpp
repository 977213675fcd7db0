/*
 * Turns the scene's lights into the records one camera renders with. CollectLightsByType splits
 * the light list into directional and local arrays, the culling jobs test the local ones, and the
 * two Add functions append records. The list is ordered by group: directional with the main light
 * first, visible spots, visible points, fading spots, fading points; the counts mark where each
 * group ends. Directional records therefore have to be added first, to an empty list. Each filled
 * record holds a reference on its light's data until Release.
 */
#include "render/lighting/lights/visible_light_list.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/geometry/bounds/frustum_clipping.h"
#include "render/lighting/lights/light_constants.h"
#include "render/lighting/lights/light_list.h"
#include "render/lighting/lights/lighting_services.h"
#include "render/textures/texture.h"

namespace {

constexpr FloatRect kFullRect = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr FloatRect kNoRect = {0.0f, 0.0f, 0.0f, 0.0f};

// A signed distance when the plane's normal has unit length; negative values lie behind the plane.
float DepthAlong(const Float4& plane, const Float3& point) {
  return plane.x * point.x + plane.y * point.y + plane.z * point.z + plane.w;
}

// The fields every record takes from the light alone.
void FillCommonFields(const LightRenderData& light, VisibleLightRecord& record) {
  // The count changes on data that is otherwise only read, hence the cast. Release gives back one
  // reference for each record, so a record is to be filled only once.
  const_cast<LightRenderData&>(light).AddReference();
  record.lightData = const_cast<LightRenderData*>(&light);
  record.shadowRecordIndex = -1;
  record.bakeState = ComputeLightBakeState(light);
  record.cullingMask = light.cullingMask;
  record.hasCookie = light.hasCookie;
  record.cookie = FillCookieBinding(light.cookie);
  record.renderMode = light.renderMode;
  record.type = light.type;
  record.brightness = ComputeLightBrightness(light);
}

}  // namespace

// For raw or already released memory only: on a filled list the memset would lose the storage and
// the light references.
void VisibleLightList::Construct() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  records.tag = kMemoryTagFrame;
}

void VisibleLightList::Release() {
  // The references go back before the storage is freed, since the records hold the pointers to
  // them.
  for (VisibleLightRecord& record : records) {
    if (record.lightData != nullptr) record.lightData->ReleaseReference();
    record.lightData = nullptr;
  }
  records.FreeStorage();
  records.size = 0;
  hasMainLight = 0;
  directionalCount = visibleSpotCount = visiblePointCount = fadingSpotCount = fadingPointCount = 0;
  directionalShadows = 0;
}

// The pointer holds only until the next append, which may move the records. Callers have to check
// for null and go on without the light.
VisibleLightRecord* VisibleLightList::AppendRecord() {
  VisibleLightRecord* record = records.PushBack(VisibleLightRecord{});
  if (record == nullptr) ENGINE_ERROR("No memory for one more visible light of a camera; the light is left out");
  return record;
}

// The order of the tests matters: an area light counts as baked even with a negative bakeIndex.
// For other types a bakeIndex of -1 gives realtime, while 0 or more gives mixed or baked by the
// baking mode.
int32_t ComputeLightBakeState(const LightRenderData& light) {
  if (light.type == kLightTypeArea) return kLightBakeStateBaked;
  if (light.bakeIndex < 0) return kLightBakeStateRealtime;
  return light.bakingMode == kLightBakingRealtimeAndBaked ? kLightBakeStateMixed : kLightBakeStateBaked;
}

// An id of 0, an object that cannot be resolved and an object that is no texture all give the same
// empty binding.
LightCookieBinding FillCookieBinding(GlobalObjectId cookie) {
  LightCookieBinding binding{};
  Object* object = cookie != 0 ? ResolveObjectReference(&cookie) : nullptr;
  if (object == nullptr || !IsA(object, &Texture::typeInfo)) return binding;
  return MakeCookieBinding(static_cast<const Texture*>(object));
}

LightCookieBinding MakeCookieBinding(const Texture* texture) {
  LightCookieBinding binding{};
  if (texture == nullptr) return binding;
  binding.textureId = texture->GetUnscaledTextureId();
  binding.dimension = texture->GetDimension();
  texture->GetTexelSize(&binding.texelWidth, &binding.texelHeight);
  binding.width = static_cast<float>(texture->GetDataWidth());
  binding.height = static_cast<float>(texture->GetDataHeight());
  return binding;
}

// The caller's arrays need room for every light that may pass. Entry i of local, spheres and
// shadowFlags belongs to the same light, and the culling results use that i as the light's number.
// The pointers take no reference; that happens only when a record is filled.
void CollectLightsByType(const LightRenderData** directional, int32_t* directionalCount, const LightRenderData** local,
                         Sphere* spheres, uint8_t* shadowFlags, int32_t* localCount, uint32_t cullingMask) {
  *directionalCount = 0;
  *localCount = 0;
  LightListNode& sentinel = GetLightList();
  for (LightListNode* node = sentinel.next; node != &sentinel; node = node->next) {
    const LightRenderData& light = *node->light->GetRenderData();
    if (!IsLightRelevant(light, cullingMask)) continue;
    if (light.type == kLightTypeDirectional) {
      directional[(*directionalCount)++] = &light;
    } else if (light.type == kLightTypeSpot || light.type == kLightTypePoint) {
      float radius = light.GetRange();
      // The sphere has to reach past the range for a spot: range 8 with a factor of 1.25 gives
      // radius 10.
      if (light.type == kLightTypeSpot) radius *= light.spotInverseCosine;
      spheres[*localCount] = {light.lightToWorld.GetTranslation(), radius};
      shadowFlags[*localCount] = light.shadows.type != 0 ? 1 : 0;
      local[(*localCount)++] = &light;
    } else {
      const Object* owner = node->light->GetOwner();
      ReportFormatted(kReportError, __FILE__, __LINE__, GetGlobalObjectIdOf(owner),
                      "A light of unknown type %d is left out of the view's lights", light.type);
    }
  }
}

void FillDirectionalLightRecord(const LightRenderData& light, VisibleLightRecord& record) {
  FillCommonFields(light, record);
  record.shadowCandidate = 1;
  record.activeInView = 1;
  // A directional light has no place or reach to test, so it gets default bounds and the whole
  // screen for both eyes.
  record.bounds = {kDefaultLightBoundsCentre, kDefaultLightBoundsExtent};
  record.screenRects[0] = record.screenRects[1] = kFullRect;
  record.fading = 0;
  record.fade = kLightUnit;
}

void AddDirectionalLightRecords(const LightRenderData* const* lights, int32_t count, VisibleLightList& list) {
  list.directionalShadows = 0;
  // The brightest light goes first and the rest keep their order: with light 2 of four the
  // brightest, the records are 2, 0, 1, 3. A negative result means no main light.
  const int32_t main = FindBrightestLight(lights, count);
  list.hasMainLight = 0;
  if (main >= 0) {
    if (VisibleLightRecord* record = list.AppendRecord()) {
      FillDirectionalLightRecord(*lights[main], *record);
      list.hasMainLight = 1;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    // Tested before the main light is skipped, so that its shadows count too.
    if (lights[i]->shadows.type != 0) list.directionalShadows = 1;
    if (i == main) continue;
    if (VisibleLightRecord* record = list.AppendRecord()) FillDirectionalLightRecord(*lights[i], *record);
  }
  // Takes the size of the whole list, so records added earlier by others would be counted as
  // directional.
  list.directionalCount = static_cast<int32_t>(list.records.size);
}

void ComputeLightScreenRects(const LightScreenProjection& projection, const LightRenderData& light,
                             FloatRect rectangles[2], uint32_t* mask) {
  *mask = 0;
  // Cleared first, so an unhandled type or a fully clipped volume leaves no rectangle and a mask
  // of 0.
  rectangles[0] = rectangles[1] = kNoRect;
  Float3 vertices[24];
  uint8_t counts[6];
  uint8_t polygonCount = 0;
  if (light.type == kLightTypeSpot) {
    Float3 p[5];
    CalculateSpotPyramidPoints(light.GetRange(), light.spotCotangent, light.lightToWorld, p);
    // The base p[1] to p[4] as one quad, then four triangles that share p[0]: 4 + 4 * 3 = 16
    // vertices. The counts below have to follow this order.
    const Float3 faces[] = {p[1], p[2], p[3], p[4], p[0], p[1], p[2], p[0], p[2], p[3],
                            p[0], p[3], p[4], p[0], p[4], p[1]};
    std::copy(std::begin(faces), std::end(faces), vertices);
    counts[0] = 4;
    counts[1] = counts[2] = counts[3] = counts[4] = 3;
    polygonCount = 5;
  } else if (light.type == kLightTypePoint) {
    const Float3 c = light.lightToWorld.GetTranslation();
    const float r = light.GetRange();
    Float3 corner[8];
    // A point light is bounded by a cube with half side r; its 6 faces of 4 corners fill all 24
    // vertices.
    AABB{c, {r, r, r}}.GetCorners(corner);
    // Corner bits: x 1, y 2, z 4. Each face as a loop of four corners.
    static constexpr uint8_t kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                             {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (int f = 0; f < 6; ++f) {
      for (int v = 0; v < 4; ++v) vertices[f * 4 + v] = corner[kFaces[f][v]];
      counts[f] = 4;
    }
    polygonCount = 6;
  } else {
    return;
  }
  uint32_t bit = 1;
  for (int32_t eye = 0; eye < projection.eyeCount && eye < 2; ++eye) {
    MinMaxBox box = EmptyMinMaxBox();
    CalculateClippedPolygonsProjectedBounds(vertices, counts, polygonCount, projection.clipPlane,
                                            projection.eyeWorldToClip[eye], &box);
    // A volume clipped away, or one without width or height, fails this test and leaves its eye's
    // bit clear. Eye 0 sets bit 1 and eye 1 bit 2, so a light seen by both has mask 3.
    if (box.minimum.x < box.maximum.x && box.minimum.y < box.maximum.y) {
      // Maps clip coordinates to the 0 to 1 screen range: with a unit of 1 and a half of 0.5, x
      // from -0.5 to 0.5 becomes x 0.25 with width 0.5.
      rectangles[eye] = {(box.minimum.x + kLightUnit) * kLightHalf, (box.minimum.y + kLightUnit) * kLightHalf,
                         (box.maximum.x - box.minimum.x) * kLightHalf, (box.maximum.y - box.minimum.y) * kLightHalf};
      *mask |= bit;
    }
    bit = (bit << 1) | (bit >> 31);
  }
}

// Serves both groups: visible lights come with rectangles and inView 1, fading ones with null
// rectangles and inView 0. The depth tests further down may still switch a visible light off.
void FillLocalLightRecord(const LightCullView& view, const LightRenderData& light, const Sphere& sphere,
                          const FloatRect* rectangles, uint8_t eyeFlag, uint8_t inView, float fade,
                          VisibleLightRecord& record) {
  FillCommonFields(light, record);
  record.activeInView = inView;
  record.eyeFlag = eyeFlag;
  record.screenRects[0] = rectangles != nullptr ? rectangles[0] : kNoRect;
  record.screenRects[1] = rectangles != nullptr && eyeFlag != 0 ? rectangles[1] : kNoRect;
  record.sphere = sphere;
  const Float3 position = light.lightToWorld.GetTranslation();
  record.positionAndRange = {position.x, position.y, position.z, light.GetRange()};
  record.fading = inView == 0 ? 1 : 0;
  record.fade = fade;

  const float centreDepth = DepthAlong(view.cameraPlane, sphere.center);
  float minDepth;
  float maxDepth;
  float m;
  if (light.type == kLightTypeSpot) {
    Float3 p[5];
    CalculateSpotPyramidPoints(light.GetRange(), light.spotCotangent, light.lightToWorld, p);
    MinMaxBox box = EmptyMinMaxBox();
    minDepth = kFloatInfinity;
    maxDepth = -kFloatInfinity;
    for (const Float3& point : p) {
      box.Encapsulate(point);
      const float depth = DepthAlong(view.cameraPlane, point);
      minDepth = std::min(minDepth, depth);
      maxDepth = std::max(maxDepth, depth);
    }
    record.bounds = ToAABB(box);
    // Both values are lower bounds of the spot's nearest depth, so the greater is the tighter one.
    // With centre depth 10 and radius 4, a spot that points away from the camera starts at 10, not
    // at 6.
    m = std::max(minDepth, centreDepth - sphere.radius);
  } else {
    record.bounds = {sphere.center, {sphere.radius, sphere.radius, sphere.radius}};
    // The scale changes only the depths for the near and far flags; m keeps the plain radius.
    minDepth = centreDepth - sphere.radius * kPointVolumeScale;
    maxDepth = centreDepth + sphere.radius * kPointVolumeScale;
    m = centreDepth - sphere.radius;
  }
  // Each flag tests one end only, so a volume that lies wholly before the near distance sets
  // crossesNear too.
  record.crossesNear = view.nearDistance * kNearScale >= minDepth ? 1 : 0;
  record.crossesFar = maxDepth >= view.farDistance * kFarScale ? 1 : 0;
  // The record is switched off but stays in the list, so the group counts still match the records.
  if (light.type == kLightTypeSpot && m > view.farLimit) {
    record.activeInView = 0;
    record.screenRects[0] = record.screenRects[1] = kNoRect;
  }

  // The light has to begin within the shadow distance: at 50, an m of 40 passes and an m of 50
  // does not.
  bool candidate = view.shadowDistance > m && view.nearPlaneShadows != 0;
  LightingServices& services = GetLightingServices();
  if (!services.HasShadowRegion()) {
    candidate = false;
  } else if (candidate && services.UsesShadowCullingSphere()) {
    const Float4 s = services.GetShadowCullingSphere();
    const Float3 d = sphere.center - Float3{s.x, s.y, s.z};
    // Squared lengths spare a square root: radii 3 and 5 reach 8, so centres 9 apart fail with 81
    // > 64. The costlier region test runs only after this one passes.
    const float reach = sphere.radius + s.w;
    if (Dot(d, d) > reach * reach || !services.IntersectsShadowRegion(record.bounds)) candidate = false;
  }
  record.shadowCandidate = candidate ? 1 : 0;
  // A mixed light stays active only as a shadow candidate. The default services report no shadow
  // region, so with them every mixed local light ends up inactive.
  if (record.bakeState == kLightBakeStateMixed && !candidate) {
    record.activeInView = 0;
    record.screenRects[0] = record.screenRects[1] = kNoRect;
  }
}

void AddLocalLightRecords(const LightCullView& view, const LightRenderData* const* local, const Sphere* spheres,
                          LocalLightCullResult& result, void* cullingOutput, VisibleLightList& list) {
  CallbackList& gathering = GetEngineEventList(kEventListCameraCullingLights);
  int32_t visibleCounts[2] = {0, 0};
  const int32_t types[2] = {kLightTypeSpot, kLightTypePoint};
  // One pass per type keeps spots and points in separate runs, whatever order the culling left
  // them in.
  for (int32_t t = 0; t < 2; ++t) {
    for (int32_t i = 0; i < result.visibleCount; ++i) {
      const int32_t index = result.visible[i];
      if (local[index]->type != types[t]) continue;
      if (result.masks[index] != 0) {
        if (VisibleLightRecord* record = list.AppendRecord()) {
          FillLocalLightRecord(view, *local[index], spheres[index], &result.rectangles[index * 2], view.stereo, 1,
                               kLightUnit, *record);
          ++visibleCounts[t];
        }
      } else {
        // Inside the planes but without a screen rectangle: the light joins the fading list at
        // full strength. A light is in one of the two lists only, so arrays with room for every
        // light suffice.
        result.fading[result.fadingCount] = index;
        result.fades[result.fadingCount] = kLightUnit;
        ++result.fadingCount;
      }
    }
    // Runs once per type, even with no visible light, and before the next type begins: records
    // that a callback appends then stay within this type's run, provided it raises the count it is
    // given.
    gathering.InvokeAllWith<void>(&view, cullingOutput, &list, &visibleCounts[t], types[t]);
  }
  list.visibleSpotCount = visibleCounts[0];
  list.visiblePointCount = visibleCounts[1];
  int32_t fadingCounts[2] = {0, 0};
  // Starts only after both visible passes, because they add to the fading list.
  for (int32_t t = 0; t < 2; ++t) {
    for (int32_t i = 0; i < result.fadingCount; ++i) {
      const int32_t index = result.fading[i];
      if (local[index]->type != types[t]) continue;
      if (VisibleLightRecord* record = list.AppendRecord()) {
        FillLocalLightRecord(view, *local[index], spheres[index], nullptr, 0, 0, result.fades[i], *record);
        ++fadingCounts[t];
      }
    }
  }
  list.fadingSpotCount = fadingCounts[0];
  list.fadingPointCount = fadingCounts[1];
}
