// CullingOutput: what one cull of one camera found, for one render of that camera. It holds the
// scene's culling parameters and the camera's view record for the cull, the five visible index
// lists the culling jobs fill, the renderers that asked to be told before they render, the visible
// renderers of each renderer kind with callbacks, and the view's render nodes once asked for. All
// of it lives on the frame heap and goes with Destroy, which first waits for every job.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduling.h"
#include "objects/core/object_ids.h"
#include "render/lighting/cameras/culling/camera_detail_levels.h"
#include "render/pipeline/culling/camera_view_record.h"
#include "render/lighting/lights/visible_light_list.h"
#include "render/lighting/probes/probe_blending.h"
#include "render/pipeline/culling/culling_records.h"
#include "render/pipeline/culling/shadow_caster_culling.h"
#include "render/pipeline/culling/node_light_lists.h"
#include "render/pipeline/nodes/render_node_queue.h"

class Camera;
class Renderable;
class Shader;

// Cull flags.
constexpr uint32_t kCullEvenWhenInactive = 1u << 0;
constexpr uint32_t kCullWithVisibilityData = 1u << 1;
constexpr uint32_t kCullLightsAndShadowCasters = 1u << 2;
constexpr uint32_t kCullStereoCombined = 1u << 3;

constexpr int32_t kRendererKindListCount = 10;
constexpr int32_t kMinRenderersPerKindSortJob = 500;
constexpr int32_t kMinLightsPerCullJob = 16;

// What a caller asks of one cull; read only.
struct CullParameters {
  Camera* camera;
  Shader* overrideShader;  // null: the camera's own
  int32_t overrideTagId;   // -1 for none
  uint32_t flags;
  uint32_t occlusionWords[2];
  // The scene cull's filter over each range's kept entries, and its data (null: none).
  CullingCallback filter = nullptr;
  void* filterData = nullptr;
};

// The nodes of a culled view, made on first use and shared by reference count.
// Made with default initialisation: the queue's arena holds a large block table that its Construct
// makes ready without clearing, and clearing it for every view costs a small frame dearly.
struct ViewRenderData {
  // Taken and given back by the camera loop and by pass jobs on other threads.
  std::atomic<int32_t> referenceCount{0};
  RenderNodeQueue queue;  // made ready by its Construct
  JobHandle job{};
  // The nodes' per-object light lists, filled by their own jobs (lightListJob).
  NodeLightLists lightLists{};
  JobHandle lightListJob{};
  // The cube probes' packed data as the view was made, which its render jobs blend from.
  ProbeDataSnapshot probes{};

  ~ViewRenderData() {
    WaitForJob(&lightListJob);
    lightLists.Free();
    probes.cubeBoxes.FreeStorage();
    probes.cubeSamples.FreeStorage();
  }
};

struct RendererKindSortWork;

struct CullingOutput {
  JobHandle occlusionJob;
  JobHandle sceneCullingJob;
  CullingVisibleLists visible;
  JobHandle rendererKindJob;
  RendererKindSortWork* kindSortWork;
  DynamicArray<Renderable*> willRenderList;
  DynamicArray<Renderable*> kindLists[kRendererKindListCount];
  // The visible lights, and their main-light and directional-shadows bytes.
  VisibleLightList lights;
  uint8_t hasMainLight;
  uint8_t directionalShadows;
  // The shadow casters of each shadow-casting visible light.
  LightCullingRecords lightCulling;
  // The camera's rendering path, which decides the nodes that get per-object light lists.
  int32_t renderingPath;
  CullingParameters parameters;
  CameraViewRecord viewRecord;
  // The level masks the cull keeps group renderers by, and the fades their nodes are weighed by.
  CameraDetailLevels detailLevels;
  // Entries made for the one-frame renderers of the scene and of the camera (lists 2 and 3), and for
  // the terrains' tree renderables (list 4, with their bounds).
  RendererListEntry* temporaryEntries[3];
  AABB* terrainTreeBounds;
  JobHandle furtherJob;
  Shader* overrideShader;
  int32_t overrideTagId;
  uint8_t valid;
  uint8_t castersObserved;  // the shadow-caster observer has seen this output
  ViewRenderData* renderData;
  // The camera culled into this output (0 before its cull).
  GlobalObjectId cameraId;

  // Every array empty on the frame heap, no override, not valid.
  void Construct();
  // Waits for the jobs, then frees everything the cull made.
  void Destroy();
  void WaitForJobs();
  // Shows the output to the shadow-caster observer (after its light culls), once: before the
  // camera renders, while the one-frame drawables its lists name are alive; Destroy does it for an
  // output that was never rendered.
  void ObserveShadowCasters();
  // The view's render nodes, extracted from the visible lists on first call; null when the output
  // is not valid or there is no room.
  ViewRenderData* GetRenderData();

  // Visible list list (0 to 4) as scene-entry indices.
  const VisibleIndexList& GetVisibleList(int32_t list) const { return visible.lists[list]; }
};

// Sees a culled output once its shadow casters are known, before the camera renders it: each
// record of lightCulling with its five caster lists, as indices into parameters.lists (a record
// whose kitContext is set had its casters culled by the visibility culling kit). The program's log
// lists them. Null: none; main thread.
using ShadowCasterObserver = void (*)(const CullingOutput& output);
void SetShadowCasterObserver(ShadowCasterObserver observer);


// The per-list slots of the renderer-kind sort: every visible renderer that wants the will-render
// message or whose kind has callbacks, range by range.
struct RendererKindSortWork {
  JobRange ranges[kRendererListCount][kMaxJobRanges];
  int32_t jobCounts[kRendererListCount];
  uint32_t* kept[kRendererListCount];  // room for each visible list's capacity
  const CullingOutput* output;
  uint8_t kindHasCallbacks[kRendererKindListCount];
};

// Steps of the renderer-kind sort, exposed for the jobs: the preparation splits the filled lists
// into ranges, each item (list x kMaxJobRanges + range) keeps its range's renderers in place.
void PrepareRendererKindSort(void* work);
void RunRendererKindSortItem(void* work, uint32_t item);
