// What the camera render loop and the forward path ask of the parts built beside or after them:
// command-buffer event tables, the sky, motion vectors, the camera code's image effects, the
// per-object light lists and light selection, the light set-up of passes, the forward shadow set-up,
// screen copies, the VR runtime's forward hook, the view's reflection-probe blending and realtime-
// lightmap records, and the scene's lighting sources. Each part installs
// its answers; until then the defaults answer "absent": events, motion vectors and image effects do
// nothing, light lists are empty, no shadow is prepared, every object gets the environment's ambient
// SH and no lights, the VR hook draws the headset's hidden-area mask (none without a VR module), no
// object has reflection probes or a realtime-lightmap volume, and the scene has no ambient light and
// no probes. The sky and screen copies are the pipeline's own: the camera's sky material is drawn,
// and screen-copy passes are prepared and released.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/spherical_harmonics.h"
#include "render/pipeline/loop/environment_record.h"
#include "render/pipeline/loop/probe_blend_record.h"
#include "render/pipeline/loop/realtime_lightmap_records.h"

class LightmapSharedState;

class Camera;
class RenderTarget;
class RenderNodeQueue;
class ShaderPass;
struct CullingOutput;
struct RenderNode;
struct ShaderRenderState;
struct ViewRenderData;
struct VisibleLight;
struct VisibleLightList;
struct ScreenCopyMap;
struct CameraRenderLoop;
struct RenderLoopContext;
struct ForwardListData;

// One entry of a node's per-object light list: the visible light and its importance, in decreasing
// importance.
struct NodeLightEntry {
  int32_t visibleLightIndex;
  float importance;
};

// A node's range in the view's per-node light lists; bit 31 of the stored start is the flag handed
// to the light selection.
struct NodeLightRange {
  const NodeLightEntry* entries;
  int32_t count;
  bool flag;
  // The view's visible-light table the entries index; null: the object gets no lights.
  const VisibleLightList* visibleLights = nullptr;
};

// Entry flags of the light selection template.
constexpr uint32_t kLightEntryLightmapped = 1u << 0;
constexpr uint32_t kLightEntryVertexLit = 1u << 1;
constexpr uint32_t kLightEntryNoAdditionalPass = 1u << 2;
constexpr uint32_t kLightEntryBasePassFlag = 1u << 3;

struct ObjectLightTemplate {
  uint32_t entryFlags;
  int32_t maxAdditionalLights;  // the render preset's forward light limit; 0 on rendering path 0
  EnvironmentRecord environment;
};

// One object of a list whose lights are selected: its range in the view's light lists, its node and
// its entry flags (the template's for this object).
struct ObjectLightRequest {
  NodeLightRange lights;
  const RenderNode* node;
  uint32_t entryFlags;
};

// The lights of one object, as the light selection appends it to a byte array: this head, then the
// additional-light and vertex-light record pointers.
struct ObjectLightSet {
  SphericalHarmonicsL2 ambientSh;
  const VisibleLight* mainLight;
  int32_t additionalLightCount;
  int32_t vertexLightCount;
  float additionalLightFade;
  float vertexLightFade;
  float probeOcclusion;

  const VisibleLight* const* Lights() const {
    return reinterpret_cast<const VisibleLight* const*>(reinterpret_cast<const uint8_t*>(this) + HeadSize());
  }
  static constexpr size_t HeadSize() { return (sizeof(ObjectLightSet) + 7) & ~size_t{7}; }
  size_t ByteSize() const {
    return HeadSize() + sizeof(const VisibleLight*) * static_cast<size_t>(additionalLightCount + vertexLightCount);
  }
};

// Appends an ObjectLightSet without lights: the environment's ambient SH (cleared for vertex-lit
// sub-shaders), fades 1, occlusion 1. False (nothing appended, reported) when memory runs out.
bool AppendAmbientOnlyLightSet(DynamicArray<uint8_t>& lightSets, const ObjectLightTemplate& lightTemplate);

// The two per-object light setups equal: same main light, counts and light pointers, and fades
// within kLightFadeTolerance.
constexpr float kLightFadeTolerance = 1e-4f;
bool LightSetupEquals(const ObjectLightSet& a, const ObjectLightSet& b);

// The shadow record of one shadow-casting light of a forward list.
struct ForwardShadowLight {
  const VisibleLight* light;
  RenderTarget* shadowMap;
  Matrix44 shadowMatrix;
  AABB receiverBox;  // starts empty: zero extent, receiverCount 0
  int32_t receiverCount;
  RenderTarget* screenShadowTexture;
  uint8_t ownsScreenTexture;  // the screen texture goes back to the pool when the list ends (stereo)
  uint8_t applied;
  uint8_t ownsShadowMap;  // the map goes back when the list ends (the camera's table did not take it)
};

// The image effects of a camera by stage.
struct ImageEffectStages {
  int32_t opaqueCount;
  int32_t finalCount;
  bool mayRun;
};

// The VR runtime's forward hook, run before an opaque forward list draws.
using VrForwardHook = void (*)();

class RenderLoopHooks {
 public:
  virtual ~RenderLoopHooks() = default;

  // Command-buffer event tables: the event's buffers are prepared (their nodes into commandNodes)
  // and then executed.
  virtual void FireCameraEvent(Camera& camera, int32_t event, RenderNodeQueue* commandNodes);
  // Draws the camera's sky (only asked while the clear mode is 1).
  virtual void DrawSky(Camera& camera);
  virtual void RenderMotionVectors(RenderLoopContext& context);
  // The camera code's image effects: how many each stage has and whether they may run now; the
  // target a stage's effects read the camera's picture from (null: none); running a stage (true when
  // an effect ran); and the target the camera draws on into after an opaque stage that ran none.
  virtual ImageEffectStages GetImageEffectStages(CameraRenderLoop& loop);
  virtual RenderTarget* GetImageEffectSource(CameraRenderLoop& loop, bool opaqueStage);
  virtual bool RunImageEffects(CameraRenderLoop& loop, RenderTarget* cameraTarget, bool opaqueStage);
  virtual RenderTarget* SelectTargetAfterOpaqueStage(CameraRenderLoop& loop, RenderTarget* current);

  // Per-object light lists of the view: waiting for their jobs, and a node's range.
  virtual void WaitForNodeLightLists(ViewRenderData& renderData);
  virtual NodeLightRange GetNodeLightRange(ViewRenderData& renderData, int32_t nodeIndex);
  // Appends the object's ObjectLightSet to lightSets; false when none could be appended.
  virtual bool SelectObjectLights(DynamicArray<uint8_t>& lightSets, const NodeLightRange& lights,
                                  const RenderNode& node, const ObjectLightTemplate& lightTemplate);
  // The sets of every object of a list, in request order, as SelectObjectLights appends them one
  // after another (which the default does); offsets[i] receives the offset of request i's set. The
  // number of requests whose set was appended: count, unless memory ran out (reported).
  virtual int32_t SelectListObjectLights(DynamicArray<uint8_t>& lightSets, int32_t* offsets,
                                         const ObjectLightRequest* requests, int32_t count,
                                         const ObjectLightTemplate& lightTemplate);
  // The light set-up of a pass of light mode 0 to 4, or of additional light lightIndex for mode 5.
  virtual void SetUpPassLights(int32_t lightMode, const ObjectLightSet& lights, int32_t lightIndex,
                               ShaderRenderState& state);
  // The device scissor of additional light lightIndex's pass: its screen rectangle within viewport
  // (pixels). False, with the scissor untouched, for a light whose pass needs none (directional).
  virtual bool SetAdditionalLightScissor(const ObjectLightSet& lights, int32_t lightIndex, const FloatRect& viewport);

  // The forward shadow set-up of a list: whether shadows are on, receivers, resolving and preparing
  // the maps, the shadow of a draw, and their release.
  virtual bool AreShadowsEnabled();
  virtual bool LightCastsShadows(const VisibleLight* light);
  virtual void AddShadowReceiverBounds(ForwardListData& data, const VisibleLight* light, const AABB& bounds);
  virtual void AddObjectShadowReceivers(ForwardListData& data, const ObjectLightSet& lights, const AABB& bounds);
  virtual ForwardShadowLight* ResolveForwardShadowMaps(ForwardListData& data, const VisibleLight* mainShadowLight,
                                                       CullingOutput& output);
  virtual void PrepareForwardShadows(ForwardListData& data, ForwardShadowLight* mainShadowLight, bool clearsCamera,
                                     uint32_t flags, ShaderRenderState* globalState);
  virtual void ReleaseForwardShadowMaps(ForwardListData& data);
  // The shadow keywords and constants of a draw that receives the light's shadow (null: clear them).
  virtual void ApplyForwardShadow(const ForwardShadowLight* light, ShaderRenderState& state);
  // The shadow keywords and constants of a draw lit by an additional shadow light (or by a main light
  // whose record is among them), with the list's shadow preset and soft-shadow switch.
  virtual void ApplyAdditionalLightShadow(const ForwardListData& data, const ForwardShadowLight& light,
                                          ShaderRenderState& state);

  // Screen copies: prepared before a list's draws (true when the pass's copy was prepared ahead),
  // released at the end of the camera.
  virtual bool PrepareScreenCopy(ScreenCopyMap* copies, ShaderPass* pass, Camera& camera);
  virtual void ReleaseScreenCopies(CameraRenderLoop& loop);

  virtual VrForwardHook GetVrForwardHook();

  // The view's reflection-probe blending: the record of the node's two probes (cleared: none).
  virtual void BlendReflectionProbes(const ViewRenderData* renderData, const RenderNode& node, ProbeBlendRecord* out);
  // The view's realtime-lightmap records (an empty table: none).
  virtual const RealtimeLightmapRecords& GetRealtimeLightmapRecords(const ViewRenderData* renderData);
  // The scene's lightmap textures for a draw loop, retained (the caller releases it): the active
  // lighting data holder's state, null without one.
  virtual LightmapSharedState* AcquireLightmapState();

  // The scene's ambient SH and lighting data that environment records are filled from.
  virtual const EnvironmentSources& GetEnvironmentSources();
  // The tetrahedral interpolation at position from the hint: the found tetrahedron's index (weights
  // and the written word filled), or -1.
  virtual int32_t InterpolateTetrahedra(const ProbeTetrahedra& tetrahedra, const Float3& position, int32_t hint,
                                        float weights[4], uint32_t* value);
};

// The installed hooks, else the defaults; null installs the defaults again.
RenderLoopHooks& GetRenderLoopHooks();
void SetRenderLoopHooks(RenderLoopHooks* hooks);
