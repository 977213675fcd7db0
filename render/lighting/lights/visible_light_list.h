// The visible lights of one camera cull: one record per light that can affect the view, directional
// lights first (the main light leading), then the spot and point lights inside the view, then those
// just outside it that fade. A record holds a counted reference to the light's render data and what
// the render loops need of it for this view, so they never go back to the Light. Records and the
// list live on the frame heap and go with the culling output; releasing the list drops every
// reference.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/pipeline/shadows/light_render_data.h"

class Texture;

class Light;
struct CullingParameters;

// The bounds a directional record carries: everywhere.
constexpr Float3 kDefaultLightBoundsCentre = {0.0f, 0.0f, 0.0f};
constexpr Float3 kDefaultLightBoundsExtent = {kFloatInfinity, kFloatInfinity, kFloatInfinity};

// A light's cookie as the render loops bind it; texture id 0 when there is none.
struct LightCookieBinding {
  int32_t textureId;
  int32_t dimension;
  float texelWidth;
  float texelHeight;
  float width;
  float height;
};

// Bake states of a record: not baked, baked but lit at run time too, baked only (and area lights).
constexpr int32_t kLightBakeStateRealtime = 0;
constexpr int32_t kLightBakeStateMixed = 1;
constexpr int32_t kLightBakeStateBaked = 2;

struct VisibleLightRecord {
  LightRenderData* lightData;  // one counted reference
  int32_t shadowRecordIndex;
  uint8_t shadowCandidate;
  uint8_t activeInView;
  int32_t bakeState;
  uint32_t cullingMask;
  uint8_t crossesNear;
  uint8_t crossesFar;
  AABB bounds;
  FloatRect screenRects[2];  // in 0..1 of the viewport, one per eye
  uint8_t eyeFlag;
  uint8_t hasCookie;
  LightCookieBinding cookie;
  int32_t renderMode;
  int32_t type;
  Sphere sphere;
  Float4 positionAndRange;
  float brightness;
  uint8_t fading;
  float fade;
};

struct VisibleLightList {
  DynamicArray<VisibleLightRecord> records;
  uint8_t hasMainLight;
  int32_t directionalCount;  // the main light included
  int32_t visibleSpotCount;
  int32_t visiblePointCount;
  int32_t fadingSpotCount;
  int32_t fadingPointCount;
  uint8_t directionalShadows;

  // Empty, on the frame heap.
  void Construct();
  // Drops every record's reference and frees the records.
  void Release();
  // Grows the records by one (capacity doubles, at least 1); null, reported, when memory runs out.
  VisibleLightRecord* AppendRecord();
};

// What the local records need of the view being culled.
struct LightCullView {
  Float4 cameraPlane;  // forward direction and -dot(forward, camera position)
  float farLimit;
  uint8_t nearPlaneShadows;  // the shadow distance exceeds the near distance
  uint32_t cullingMask;
  float nearDistance;
  float farDistance;
  float shadowDistance;
  uint8_t stereo;
};

// The view matrices the screen rectangles are projected with, one per eye, and the plane the hulls
// are clipped to before projection (the near plane, facing into the view).
struct LightScreenProjection {
  Matrix44 eyeWorldToClip[2];
  int32_t eyeCount;
  Plane clipPlane;
};

int32_t ComputeLightBakeState(const LightRenderData& light);
LightCookieBinding FillCookieBinding(GlobalObjectId cookie);
// The binding of a texture (all zero, texture id 0, for null).
LightCookieBinding MakeCookieBinding(const Texture* texture);
// Local lights (spot and point) get a bounding sphere and a shadow flag; directional ones go to
// their own array; a relevant light of another type is reported and skipped. Arrays hold the
// relevant lights in list order; counts are returned through the out parameters. Each array has
// room for LightList::Count() entries.
void CollectLightsByType(const LightRenderData** directional, int32_t* directionalCount, const LightRenderData** local,
                         Sphere* spheres, uint8_t* shadowFlags, int32_t* localCount, uint32_t cullingMask);
void FillDirectionalLightRecord(const LightRenderData& light, VisibleLightRecord& record);
// Main light first, then every other directional light in order.
void AddDirectionalLightRecords(const LightRenderData* const* lights, int32_t count, VisibleLightList& list);
// The rectangles per eye of a spot or point light and their bit mask (bit 0 the first eye, bit 1 the
// second); mask 0 for other types and for lights that cover nothing on screen.
void ComputeLightScreenRects(const LightScreenProjection& projection, const LightRenderData& light,
                             FloatRect rectangles[2], uint32_t* mask);
void FillLocalLightRecord(const LightCullView& view, const LightRenderData& light, const Sphere& sphere,
                          const FloatRect* rectangles, uint8_t eyeFlag, uint8_t inView, float fade,
                          VisibleLightRecord& record);

// What the local-light range tests found, compacted: indices into the local arrays.
struct LocalLightCullResult {
  int32_t* visible;
  int32_t visibleCount;
  int32_t* fading;
  float* fades;
  int32_t fadingCount;
  FloatRect* rectangles;  // two per local light
  uint32_t* masks;        // one per local light
};

// The light-gathering callback list's entries: (view, culling output, list, the type's record count
// to raise, light type).
using LightGatheringCallback = void (*)(const LightCullView* view, void* cullingOutput, VisibleLightList* list,
                                        int32_t* count, int32_t type);

// The records of the visible spot and then point lights (callback list 48 after each type), then
// those of the fading ones. A visible light with no screen rectangle fades with fade 1.
void AddLocalLightRecords(const LightCullView& view, const LightRenderData* const* local, const Sphere* spheres,
                          LocalLightCullResult& result, void* cullingOutput, VisibleLightList& list);
