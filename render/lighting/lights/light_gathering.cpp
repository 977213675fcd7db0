/*
 * Turns the global light list into one view's visible-light records, and builds the input of that
 * step from a camera. The gathering sorts the lights into directional and local ones, appends the
 * directional records at once, then has jobs test the local ones and waits before appending
 * theirs. Scratch memory comes from frame-heap blocks held together in one struct, which must stay
 * alive until the job results have been read. A view with neither lights nor callbacks, or without
 * memory for the arrays, ends with no main light and no records.
 */
#include "render/lighting/lights/light_gathering.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lights/light_list.h"
#include "render/lighting/lights/local_light_culling.h"

namespace {

template <class T>
T* AllocateFrameArray(int32_t count) {
  return static_cast<T*>(AllocateTagged(sizeof(T) * static_cast<size_t>(count), 16, kMemoryTagFrame, 0, __FILE__,
                                        __LINE__));
}

// The per-cull arrays, one frame-heap block each.
struct GatherArrays {
  const LightRenderData** directional = nullptr;
  const LightRenderData** local = nullptr;
  Sphere* spheres = nullptr;
  uint8_t* shadowFlags = nullptr;
  int32_t* visible = nullptr;
  // Shares its count in the cull result with fades, while visible has a count of its own.
  int32_t* fading = nullptr;
  float* fades = nullptr;
  FloatRect* rectangles = nullptr;
  uint32_t* masks = nullptr;

  // Requests every block before testing them, so after a failure Free still finds the ones that
  // succeeded.
  bool Allocate(int32_t n) {
    directional = AllocateFrameArray<const LightRenderData*>(n);
    local = AllocateFrameArray<const LightRenderData*>(n);
    spheres = AllocateFrameArray<Sphere>(n);
    shadowFlags = AllocateFrameArray<uint8_t>(n);
    visible = AllocateFrameArray<int32_t>(n);
    fading = AllocateFrameArray<int32_t>(n);
    fades = AllocateFrameArray<float>(n);
    // Two rectangles per light, one for each eye: 5 lights take 10.
    rectangles = AllocateFrameArray<FloatRect>(2 * n);
    masks = AllocateFrameArray<uint32_t>(n);
    return directional != nullptr && local != nullptr && spheres != nullptr && shadowFlags != nullptr &&
           visible != nullptr && fading != nullptr && fades != nullptr && rectangles != nullptr && masks != nullptr;
  }
  void Free() {
    void* blocks[] = {directional, local, spheres, shadowFlags, visible, fading, fades, rectangles, masks};
    for (void* block : blocks) FreeTagged(block, kMemoryTagFrame);
  }
};

}  // namespace

void GatherVisibleLights(const LightGatherInput& input, VisibleLightList& list) {
  const int32_t lightCount = LightList::Count();
  CallbackList& gathering = GetEngineEventList(kEventListCameraCullingLights);
  // Reset ahead of the early returns, so each way out leaves both values defined.
  list.hasMainLight = 0;
  list.directionalShadows = 0;
  if (lightCount == 0 && gathering.count == 0) return;
  // Callbacks can be registered although no light exists; one element then keeps the requests from
  // being zero-sized.
  const int32_t n = lightCount > 0 ? lightCount : 1;
  GatherArrays arrays;
  if (!arrays.Allocate(n) || !list.records.ReserveElements(static_cast<size_t>(n))) {
    ENGINE_ERROR("No memory to gather the %d lights of a view; the view has no lights", lightCount);
    arrays.Free();
    return;
  }
  int32_t directionalCount = 0;
  int32_t localCount = 0;
  CollectLightsByType(arrays.directional, &directionalCount, arrays.local, arrays.spheres, arrays.shadowFlags,
                      &localCount, input.view.cullingMask);
  AddDirectionalLightRecords(arrays.directional, directionalCount, list);

  // Both counts start at 0 and the arrays are only borrowed, so Free has to come after the wait
  // and after the records are added.
  LocalLightCullResult result{arrays.visible, 0, arrays.fading, arrays.fades, 0, arrays.rectangles, arrays.masks};
  JobHandle job{};
  ScheduleLocalLightCulling(&job, input.dependency, arrays.local, arrays.spheres, localCount, input.planes,
                            input.planeCount, input.projection, input.minLightsPerJob, &result, input.kitParameters,
                            input.kitLists);
  WaitForJob(&job);
  AddLocalLightRecords(input.view, arrays.local, arrays.spheres, result, input.cullingOutput, list);
  arrays.Free();
}

// The input keeps pointers into output (planes, parameters, visible lists), so output must outlive
// the gathering that uses it.
LightGatherInput BuildCameraLightGatherInput(Camera& camera, CullingOutput& output, bool stereo) {
  const CullingParameters& p = output.parameters;
  LightGatherInput input{};
  input.planes = p.cullingPlanes;
  input.planeCount = p.planeCount;
  const Matrix44 cameraToWorld = camera.GetCameraToWorldMatrix();
  // The camera looks down its negative z axis, so the third column points backwards and is
  // negated.
  const Float3 back = cameraToWorld.GetColumn3(2);
  const Float3 forward{-back.x, -back.y, -back.z};
  const Float3 position = cameraToWorld.GetTranslation();
  LightCullView& view = input.view;
  // Gives signed depth along the view: a camera at z = 5 facing +z gets (0, 0, 1, -5), and a point
  // at z = 12 evaluates to 7.
  view.cameraPlane = {forward.x, forward.y, forward.z, -Dot(forward, position)};
  view.nearDistance = camera.GetNearClip();
  view.farDistance = camera.GetFarClip();
  view.farLimit = view.farDistance;
  view.shadowDistance = camera.GetShadowDistance();
  view.nearPlaneShadows = view.shadowDistance > view.nearDistance ? 1 : 0;
  view.cullingMask = camera.GetCullingMask();
  view.stereo = stereo ? 1 : 0;
  LightScreenProjection& projection = input.projection;
  if (stereo) {
    projection.eyeWorldToClip[0] = camera.GetStereoWorldToClipMatrix(0);
    projection.eyeWorldToClip[1] = camera.GetStereoWorldToClipMatrix(1);
    projection.eyeCount = 2;
  } else {
    projection.eyeWorldToClip[0] = p.worldToClip;
    projection.eyeCount = 1;
  }
  projection.clipPlane = p.cullingPlanes[kFrustumPlaneNear];
  input.dependency = output.occlusionJob;
  input.minLightsPerJob = kMinLightsPerCullJob;
  input.cullingOutput = &output;
  input.kitParameters = &output.parameters;
  input.kitLists = &output.visible;
  return input;
}
