// The light gathering of a camera cull: the global light list turned into the view's visible-light
// list (directional records, then the local lights the range test jobs find inside or just outside
// the view). The camera's cull calls it after starting its scene culling.
#pragma once

#include <cstdint>

#include "foundation/jobs/job_scheduling.h"
#include "render/lighting/lights/visible_light_list.h"
#include "render/pipeline/culling/culling_records.h"

class Camera;
struct CullingOutput;

struct LightGatherInput {
  const Plane* planes;  // the view's culling planes
  int32_t planeCount;
  LightCullView view;
  LightScreenProjection projection;
  JobHandle dependency;  // the local-light tests run after it (the occlusion job)
  int32_t minLightsPerJob;
  void* cullingOutput;  // handed to the light-gathering callbacks
  // A camera's parameters and kit record (null: the lights are culled by the planes alone).
  const CullingParameters* kitParameters;
  const CullingVisibleLists* kitLists;
};

// Fills list from the global light list (the list must be constructed and empty). Waits for its own
// jobs before it returns. With no lights and no gathering callbacks the list stays empty.
void GatherVisibleLights(const LightGatherInput& input, VisibleLightList& list);

// The input of a camera's view, from its settings and the culling parameters of output.
LightGatherInput BuildCameraLightGatherInput(Camera& camera, CullingOutput& output, bool stereo);
