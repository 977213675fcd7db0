// Camera: the component that turns a scene into an image. It lives on an Entity (its pose is the
// Entity's transform), holds every setting of one view (projection, viewport, target, clear, masks,
// stereo), caches the matrices derived from them, and while it is live it takes part in the frame
// through the camera registry. The settings are one block that CopyFrom copies whole; what follows
// the block is run-time state. Its stored form (version 2) holds nineteen of the settings.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "foundation/text/core_string.h"
#include "foundation/containers/dynamic_array.h"
#include "graphics/device/view/device_view.h"
#include "graphics/device/view/frustum_planes.h"
#include "objects/entities/enableable_component.h"
#include "objects/queries/entity_queries.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "render/lighting/cameras/camera_services.h"
#include "render/pipeline/culling/culling_records.h"

constexpr int32_t kMaxCameraColorSurfaces = 8;

// Clear flags.
constexpr int32_t kCameraClearSky = 1;
constexpr int32_t kCameraClearSolidColor = 2;
constexpr int32_t kCameraClearDepthOnly = 3;
constexpr int32_t kCameraClearNothing = 4;
// Auxiliary texture flags: the frame history needs the depth texture.
constexpr uint32_t kCameraDepthTexture = 0x1;
constexpr uint32_t kCameraDepthNormalsTexture = 0x2;
constexpr uint32_t kCameraFrameHistory = 0x4;
// Rendering paths a camera may name: -1 (the graphics configuration's) up to 3.
constexpr int32_t kCameraRenderingPathFromConfig = -1;
constexpr int32_t kCameraLastRenderingPath = 3;
// The stored names of the orthographic flag, now and before.
extern const char* const kCameraOrthographicFieldName;
extern const char* const kCameraOrthographicFormerFieldName;

// The user-visible settings, fields 1 to 47 in declaration order, plus the one word of the block
// that no operation reads.
struct CameraSettings {
  Matrix44 worldToCameraMatrix;
  Matrix44 projectionMatrix;
  Matrix44 worldToClipMatrix;
  Matrix44 nonObliqueProjectionMatrix;
  float fieldOfView;
  Matrix44 stereoViewMatrices[2];
  Matrix44 stereoProjectionMatrices[2];
  Matrix44 stereoWorldToClipMatrices[2];  // computed on request
  Matrix44 cullingMatrix;
  GlobalObjectId targetTexture;
  RenderSurface* colorSurfaces[kMaxCameraColorSurfaces];
  int32_t colorSurfaceCount;
  RenderSurface* depthSurface;
  RenderTarget* colorSurfaceTextures[kMaxCameraColorSurfaces];
  int32_t targetDisplay;
  uint32_t stereoEyeMask;
  GlobalObjectId overrideShader;
  CoreString overrideShaderTag;
  int32_t clearFlags;
  FloatColor backgroundColor;
  FloatRect normalizedViewportRect;
  BitMask32 cullingMask;
  uint32_t secondaryLayerMask;
  float depth;
  Float3 velocity;
  Float3 previousPosition;
  float orthographicSize;
  float nearClip;
  float farClip;
  int32_t renderingPath;
  float layerCullDistances[kLayerCount];
  float aspect;
  int32_t renderOptionOverride;
  int32_t objectSortMode;
  uint32_t auxiliaryTextureFlags;
  uint8_t worldToCameraDirty;
  uint8_t projectionDirty;
  uint8_t worldToClipDirty;
  uint8_t nonObliqueProjectionDirty;
  uint8_t implicitWorldToCamera;
  uint8_t implicitProjection;
  uint8_t implicitNonObliqueProjection;
  uint8_t implicitStereoView;
  uint8_t implicitStereoProjection;
  uint8_t implicitCullingMatrix;
  uint8_t implicitAspect;
  uint8_t implicitFieldOfView;
  bool orthographic;
  bool occlusionCulling;
  bool layerCullByRadius;
  bool hdrRequested;
  bool hdrActive;
  bool clearStencilAfterLighting;
  float stereoSeparation;
  float stereoConvergence;
  uint32_t cameraKind;
  bool stereoSingleEye;
  uint32_t unusedWord;

  // The construction values: identity matrices, every flag set, the values that only Reset gives
  // left zero.
  CameraSettings();
};

// One colour or depth buffer named by a script: a render texture (0 for the display) and a surface
// of it (null for the back buffer's).
struct CameraBufferRecord {
  GlobalObjectId renderTexture;
  RenderSurface* surface;
};

// What a render step is given of a camera's view.
struct CameraViewSummary {
  Matrix44 worldToCamera;
  Matrix44 projection;
  Float3 position;
};

// Saved and restored around a temporary change of view.
struct ProjectionSettingsRecord {
  int32_t renderingPath;
  float fieldOfView;
  float aspect;
  uint8_t implicitAspect;
  uint8_t implicitFieldOfView;
};

struct MatrixStateRecord {
  Matrix44 worldToCameraMatrix;
  Matrix44 projectionMatrix;
  Matrix44 nonObliqueProjectionMatrix;
  uint8_t implicitWorldToCamera;
  uint8_t implicitProjection;
  uint8_t implicitNonObliqueProjection;
};

struct CameraRay {
  Float3 origin;
  Float3 direction;
};

// Called in order after the scene of every render that sends notifications.
struct CameraPostRenderCallback {
  void (*function)(Camera& camera, void* userData);
  void* userData;
};

struct ShaderRenderState;
struct ViewRenderData;
struct CullingOutput;
struct CullParameters;
struct CullingParameters;
class Shader;

// Render flags of the stereo modes, and the global keywords that they switch on.
constexpr uint32_t kRenderFlagStereoPacked = 1u << 1;
constexpr uint32_t kRenderFlagStereoInstanced = 1u << 8;
constexpr int32_t kStereoPackedKeyword = 25;
constexpr int32_t kStereoInstancedKeyword = 27;
// The other bits of a camera render's flag word.
constexpr uint32_t kRenderFlagForce = 1u << 0;           // even when disabled or inactive
constexpr uint32_t kRenderFlagApplyTarget = 1u << 2;     // bind target and viewport with the matrices
constexpr uint32_t kRenderFlagPrepareEffects = 1u << 3;  // prepare the image-effect chain with them
constexpr uint32_t kRenderFlagOnDemand = 1u << 4;        // the previous camera context is not kept
constexpr uint32_t kRenderFlagEntryTarget = 1u << 5;     // into the chain's entry target
constexpr uint32_t kRenderFlagQuiet = 1u << 6;           // no notifications, callbacks or screen elements
constexpr uint32_t kRenderFlagNoTargetCopy = 1u << 7;    // the target texture is not copied into the chain
// Global keywords of a camera render: the depth texture may be read, and high dynamic range.
constexpr int32_t kCameraDepthTextureKeyword = 20;
constexpr int32_t kCameraHdrKeyword = 21;
// Names of the depth passes' textures, with the global properties they are published under.
extern const char* const kCameraDepthTextureName;
extern const char* const kCameraDepthNormalsTextureName;

// A note on the camera's settings for the inspector: the text and a word (0).
struct CameraNote {
  const char* text;
  uint32_t word;
};
// At most one note of each kind.
constexpr int32_t kMaxCameraNotes = 3;

class Camera : public EnableableComponent {
 public:
  static constexpr int16_t kTransferVersion = 2;

  Camera(MemoryTag memoryTag, int32_t creationMode);
  ~Camera() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  // The class callbacks: the transform-changed handler and the orthographic rename.
  static void InitializeClass();
  static void CleanupClass();

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void CleanupBeforeDestroy() override;
  void CompleteSetup(int32_t mode) override;
  void CheckConsistency() override;
  void ResetToDefaults() override;
  void BecameActive() override;
  void BecameInactive() override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Property operations. Setters of projection values mark the projection, world-to-clip and
  // non-oblique caches dirty.
  // The field of view and aspect in force: a VR runtime's while it drives the camera.
  float GetFieldOfView();
  void SetFieldOfView(float value);
  // Back to the default; the cached projection stays until something else marks it dirty.
  void ResetFieldOfView();
  float GetNearClip() const { return settings.nearClip; }
  void SetNearClip(float value);
  float GetFarClip() const { return settings.farClip; }
  void SetFarClip(float value);
  float GetOrthographicSize() const { return settings.orthographicSize; }
  void SetOrthographicSize(float value);
  bool IsOrthographic() const { return settings.orthographic; }
  void SetOrthographic(bool value);
  float GetAspect();
  void SetAspect(float value);
  // The aspect of the pixel rectangle (1 for a rectangle of no height), derived again from now on.
  void ResetAspect();
  float GetDepth() const { return settings.depth; }
  // A live camera moves to its new place in the registry at once.
  void SetDepth(float value);
  uint32_t GetCullingMask() const { return settings.cullingMask.bits; }
  void SetCullingMask(uint32_t value) { settings.cullingMask.bits = value; }
  uint32_t GetSecondaryLayerMask() const { return settings.secondaryLayerMask; }
  void SetSecondaryLayerMask(uint32_t value) { settings.secondaryLayerMask = value; }
  int32_t GetClearFlags() const { return settings.clearFlags; }
  void SetClearFlags(int32_t value) { settings.clearFlags = value; }
  const FloatColor& GetBackgroundColor() const { return settings.backgroundColor; }
  void SetBackgroundColor(const FloatColor& value) { settings.backgroundColor = value; }
  const FloatRect& GetNormalizedViewportRect() const { return settings.normalizedViewportRect; }
  void SetNormalizedViewportRect(const FloatRect& value);
  int32_t GetTargetDisplay() const { return settings.targetDisplay; }
  void SetTargetDisplay(int32_t value);
  int32_t GetRenderingPath() const { return settings.renderingPath; }
  void SetRenderingPath(int32_t value) { settings.renderingPath = value; }
  bool IsHdrRequested() const { return settings.hdrRequested; }
  void SetHdrRequested(bool value) { settings.hdrRequested = value; }
  int32_t GetRenderOptionOverride() const { return settings.renderOptionOverride; }
  void SetRenderOptionOverride(int32_t value) { settings.renderOptionOverride = value; }
  int32_t GetObjectSortMode() const { return settings.objectSortMode; }
  void SetObjectSortMode(int32_t value) { settings.objectSortMode = value; }
  uint32_t GetAuxiliaryTextureFlags() const { return settings.auxiliaryTextureFlags; }
  // The frame history needs the depth texture: asked for without it, it is added with a warning.
  void SetAuxiliaryTextureFlags(uint32_t value);
  bool GetOcclusionCulling() const { return settings.occlusionCulling; }
  void SetOcclusionCulling(bool value) { settings.occlusionCulling = value; }
  bool GetLayerCullByRadius() const { return settings.layerCullByRadius; }
  void SetLayerCullByRadius(bool value) { settings.layerCullByRadius = value; }
  bool GetClearStencilAfterLighting() const { return settings.clearStencilAfterLighting; }
  void SetClearStencilAfterLighting(bool value) { settings.clearStencilAfterLighting = value; }
  bool GetRawProjectionInRenderLoop() const { return rawProjectionInRenderLoop != 0; }
  void SetRawProjectionInRenderLoop(bool value) { rawProjectionInRenderLoop = value ? 1 : 0; }
  bool GetStereoSingleEye() const { return settings.stereoSingleEye; }
  void SetStereoSingleEye(bool value) { settings.stereoSingleEye = value; }
  float GetStereoConvergence() const { return settings.stereoConvergence; }
  void SetStereoConvergence(float value) { settings.stereoConvergence = value; }
  void SetStereoSeparation(float value) { settings.stereoSeparation = value; }
  uint32_t GetStereoEyeMask() const { return settings.stereoEyeMask; }
  void SetStereoEyeMask(uint32_t value) { settings.stereoEyeMask = value; }
  uint32_t GetCameraKind() const { return settings.cameraKind; }
  void SetCameraKind(uint32_t value) { settings.cameraKind = value; }
  void GetLayerCullDistances(float out[kLayerCount]) const;
  // The shader that replaces the materials' shaders (null for none), with the tag that picks its passes.
  void SetOverrideShader(Object* shader, const char* tag);
  void ResetOverrideShader();
  const Float3& GetVelocity() const { return settings.velocity; }
  // From the movement of the transform since the last update, over the frame's duration.
  void UpdateVelocity();

  // Targets. The render texture, or null while the camera draws to a display.
  Object* GetTargetTexture() const;
  void SetTargetTexture(Object* renderTexture);
  // count colour surfaces (1 to 8) with their owners, and a depth surface; a camera that draws into
  // a texture and is given the same texture again keeps its surfaces.
  void SetTargetBuffers(GlobalObjectId texture, int32_t count, RenderSurface* const* colorSurfaces,
                        RenderSurface* depthSurface, RenderTarget* const* owners);
  // Buffers named by scripts: all on the display or all in render textures, of one size; anything
  // else is refused with an error and changes nothing. False when refused.
  bool SetTargetBuffersFromRecords(int32_t count, const CameraBufferRecord* colorBuffers,
                                   const CameraBufferRecord& depthBuffer);
  // The registry's calls: a render texture going away, and a surface being released.
  void OnTargetTextureDestroyed(GlobalObjectId texture);
  void OnSurfaceReleased(const RenderSurface* surface, GlobalObjectId texture);
  // The rectangle of what the camera draws into (the render texture, its first colour surface, or
  // the display), and the viewport in pixels of it.
  FloatRect GetTargetSize() const;
  FloatRect ComputePixelRect() const;
  // The pixel rectangle rounded to whole pixels.
  RectInt ComputePixelRectForTarget() const;
  // An intermediate target's whole rectangle while one is active, else the pixel rectangle.
  FloatRect GetRenderTargetRect() const;
  // The viewport from a rectangle in pixels of the target (the zero viewport on a target of no size).
  void SetPixelRect(const FloatRect& pixels);
  bool IsValidForRendering() const;

  // Matrices. The getters rebuild a dirty cache from the settings (the view from the transform's
  // pose without scale, looking down -z); a user matrix stays in force until its reset.
  const Matrix44& GetWorldToCameraMatrix();
  Matrix44 GetCameraToWorldMatrix();
  const Matrix44& GetProjectionMatrix();
  const Matrix44& GetWorldToClipMatrix();
  void SetWorldToCameraMatrix(const Matrix44& matrix);
  void ResetWorldToCameraMatrix();
  // A user projection without oblique terms also serves as the non-oblique projection.
  void SetProjectionMatrix(const Matrix44& matrix);
  void ResetProjectionMatrix();
  Matrix44 GetNonObliqueProjectionForNear(float nearPlane);
  // The clip distances the projection in force really has.
  float GetProjectionNear();
  float GetProjectionFar();
  // The one-frame override (until the next previous-frame store) and the previous-frame matrix.
  const Matrix44& GetEffectiveProjectionMatrix();
  void SetOverrideProjectionMatrix(const Matrix44& matrix);
  void StorePreviousWorldToClip();
  const Matrix44& GetCullingMatrix();
  void SetCullingMatrix(const Matrix44& matrix);
  void ResetCullingMatrix();

  // Stereo (eye 0 or 1): a VR runtime's eye matrices while the implicit flags are set.
  bool RendersToStereoDisplay() const;
  int32_t GetStereoPackingMode() const;
  const Matrix44& GetStereoViewMatrix(int32_t eye);
  const Matrix44& GetStereoProjectionMatrix(int32_t eye);
  const Matrix44& GetStereoWorldToClipMatrix(int32_t eye);
  Matrix44 GetStereoProjectionForNear(int32_t eye, float nearPlane);
  void SetStereoViewMatrix(int32_t eye, const Matrix44& matrix);
  void ResetStereoViewMatrices();
  void SetStereoProjectionMatrix(int32_t eye, const Matrix44& matrix);
  void ResetStereoProjectionMatrices();
  float GetStereoSeparation() const;
  // The device's stereo mode, keyword and per-eye matrices (and the VR runtime's eye viewports) for
  // a render with flag kRenderFlagStereoPacked or kRenderFlagStereoInstanced; nothing otherwise.
  void SetPerEyeDeviceMatrices(RenderDevice& device, ShaderRenderState& renderState, uint32_t renderFlags);

  // Records for the render steps.
  CameraViewSummary GetViewRecord();
  Matrix44 BuildProjection(float nearPlane, float farPlane, float fieldOfView, float aspect) const;
  ProjectionSettingsRecord SaveProjectionSettings() const;
  // The record's path, field of view, aspect and implicit flags back, every matrix dirty.
  void RestoreProjectionSettings(const ProjectionSettingsRecord& record);
  MatrixStateRecord SaveMatrixState() const;
  void RestoreMatrixState(const MatrixStateRecord& state);

  // Derived values. The planes of m, with near and far rebuilt from the pose unless a user view is
  // in force and fromTransform is false; the base value is returned.
  float GetFrustumPlanes(FrustumPlanes& planes, const Matrix44& m, float distance, bool fromTransform);
  float GetFarPlaneWidth();
  // Camera-space corners at depth of the viewport rectangle (eye 2 is the mono projection).
  void CalculateFrustumCorners(const FloatRect& viewport, float depth, int32_t eye, Float3 corners[4]);
  float GetShadowDistance() const;
  int32_t GetEffectiveRenderingPath();

  // Point conversions. Screen y grows upward; a screen point's z is a distance in front of the
  // camera. False (and the zero point) where no point results.
  bool WorldToScreenPoint(const Float3& world, Float3& out);
  bool ScreenToWorldPoint(const Float3& screen, Float3& out);
  CameraRay ScreenPointToRay(const Float2& screen);
  Float3 ScreenToViewportPoint(const Float3& screen) const;
  Float3 ViewportToScreenPoint(const Float3& viewport) const;
  bool WorldToViewportPoint(const Float3& world, Float3& out);
  bool ViewportToWorldPoint(const Float3& viewport, Float3& out);
  CameraRay ViewportPointToRay(const Float2& viewport);
  Float3 ViewportToCameraSpacePoint(const Float3& viewport);

  // Copies the other camera's settings block and its transform's pose and layer; the run-time state
  // stays. A null camera is reported and changes nothing.
  void CopyFrom(const Camera* other);
  void ReleaseCommandBuffers();
  void ClearTemporaryRenderers(int32_t index);
  bool IsRendering() const { return renderGuard != 0; }
  void AddImageEffect(const ImageEffectEntry& entry);
  void RemoveImageEffect(const ImageEffectEntry& entry);

  // Culling: the scene's renderers this camera sees into output (valid once complete). Cull adds
  // light gathering to the caller's flags, and the visibility data with occlusion culling on.
  void Cull(CullingOutput& output, uint32_t flags);
  // For an override-shader render; an empty tag gives tag id -1.
  void CullWithOverrideShader(Shader* shader, const char* tag, CullingOutput& output);
  void CullImpl(const CullParameters& parameters, CullingOutput& output);
  // The planes, mask, distances and matrices of the camera's culling parameters.
  void FillSceneCullParameters(CullingParameters& parameters);
  bool IsCulling() const { return cullGuard != 0; }

  // Render support: the intermediate-target and anti-aliasing questions, the surfaces the camera
  // binds, the clear of the pixel rectangle through the current device, the per-camera values of the
  // device's built-in block, and the camera's own draws (sky, flares and halos, screen elements).
  bool NeedsIntermediateTarget();
  int32_t GetAntiAliasingSamples();
  bool RendersStraightToTarget(bool needsIntermediate);
  // True when the bound colour surface is a back buffer.
  bool BindTargetSurfaces();
  void ClearWithFlags(int32_t clearMode, const FloatRect& pixelRect, const FloatColor& color, bool skyDrawn,
                      bool colorOnly);
  void ClearPixelRect(uint32_t mask, const FloatRect& pixelRect, const FloatColor& color);
  // From the camera's view record; the flipped view goes into state's global values when given.
  void SetShaderValues(ShaderRenderState* state = nullptr);
  // Only with clear mode 1 and a sky material.
  void DrawSky();
  // For scripts: the sky of camera (nothing for null) with its non-oblique projection, after clearing
  // depth and stencil when clearFirst is set.
  static void DrawSkyNow(bool clearFirst, Camera* camera);
  // Once per eye with render flag kRenderFlagStereoPacked (the eye mask ends at 3), else once.
  void RenderFlaresAndHalos(ViewRenderData* data, ShaderRenderState& state, uint32_t renderFlags);
  void RenderScreenElements();
  // kCameraManagedHookPreCull, ...PreRender or ...PostRender.
  void InvokeManagedHook(int32_t hook);
  // The render pipeline's shadow switch; the camera itself is not consulted.
  bool AreShadowsEnabled();

  // Rendering one culled view (a valid CullingOutput): Render is RenderImpl with the camera's own
  // view record. A camera that is already rendering, or that its pre-render handlers made invalid,
  // is reported and draws nothing.
  void Render(CullingOutput& output, ShaderRenderState& renderState, uint32_t flags);
  // Renders now, outside the frame's walk (even when disabled): kRenderFlagApplyTarget (4) puts the
  // device state back afterwards, kRenderFlagOnDemand (16) leaves it as the render left it; an
  // override shader (with its tag) replaces the camera's shaders for the render.
  void RenderNow(uint32_t flags, Shader* overrideShader = nullptr, const char* overrideTag = nullptr);
  // The faces of faceMask (bit i: face i) into a readable cube texture of an uncompressed 8-bit
  // colour format or a render texture of cube dimension; false (reported) for any other target, or
  // when the device cannot render. The camera keeps its settings. The filter and its data narrow
  // every face's scene cull (called on job threads).
  bool RenderToCubemap(Object* target, uint32_t faceMask, CullingCallback filter = nullptr, void* filterData = nullptr);
  // Both eyes of a stereo display through the VR module's eye matrices, rendered by renderFunction
  // (RenderImpl for the registry's walks); nothing without a VR module. The camera keeps its
  // matrices and viewport.
  using StereoRenderFunction = void (Camera::*)(CullingOutput& output, ShaderRenderState& renderState,
                                                const CameraViewSummary* viewRecord, uint32_t flags, void* extra);
  void RenderStereo(uint32_t renderFlags, uint32_t cullFlags, StereoRenderFunction renderFunction, void* extra);
  // Settings the device or the preset cannot honour, in order: anti-aliasing on the forward path,
  // no high-dynamic-range target, deferred shading the device lacks. The count written to notes.
  int32_t GetConfigurationNotes(CameraNote notes[kMaxCameraNotes]);
  void RenderImpl(CullingOutput& output, ShaderRenderState& renderState, const CameraViewSummary* viewRecord,
                  uint32_t flags, void* extra);
  // The depth and depth-normals textures the camera needs before its scene.
  void PrepareRenderState(CullingOutput& output, ViewRenderData* renderData, uint32_t flags);
  void RenderDepthTexture(CullingOutput& output, ViewRenderData* renderData, ShaderRenderState& renderState,
                          uint32_t flags);
  void RenderDepthNormalsTexture(CullingOutput& output, ViewRenderData* renderData, ShaderRenderState& renderState,
                                 uint32_t flags);
  // The active target, viewport (with kRenderFlagApplyTarget), matrices and per-camera values.
  void SetupRenderMatrices(ShaderRenderState& renderState, const CameraViewSummary& viewRecord, uint32_t flags);
  void ApplyMatricesForViewport(ShaderRenderState& renderState, uint32_t flags);
  void SetupAsCurrent(ShaderRenderState& renderState);
  using RenderSceneCallback = void (*)(Camera& camera, CameraRenderLoop* loop, void* userData);
  void RenderScene(CullingOutput& output, ViewRenderData* renderData, uint32_t flags, RenderSceneCallback callback,
                   void* userData);
  void EndRender(CullingOutput& output);
  // The pixel rectangle of the current target cleared as the clear mode says, with the background
  // colour (decoded from sRGB in a linear project) or black under a sky.
  void Clear(bool colorOnly);
  bool IsHdrInEffect();

  // The transform-changed message: the view caches are dirty.
  void OnTransformChanged();

  static TypeInfo typeInfo;

  CameraSettings settings;
  uint8_t renderGuard = 0;
  uint8_t stereoIntoTargetTexture = 0;
  uint8_t cullGuard = 0;
  uint8_t overrideProjectionActive = 0;
  uint8_t rawProjectionInRenderLoop = 1;
  CameraRenderLoop* renderLoop = nullptr;
  LightShadowTable* lightShadowTable = nullptr;
  TemporaryRendererList* temporaryRenderers = nullptr;
  CommandBufferEventTable* commandBufferEvents = nullptr;
  RenderTarget* activeRenderTarget = nullptr;
  RenderTarget* temporaryTargets[2] = {nullptr, nullptr};
  DynamicArray<CameraPostRenderCallback> postRenderCallbacks;
  Matrix44 previousWorldToClipMatrix;  // not initialised
  Matrix44 overrideProjectionMatrix;   // not initialised

 private:
  // The inverse of the view matrix, kept with the matrix it was taken from: asked for many times a
  // frame (culling, lights, view records), it is inverted again only when the view matrix changes.
  Matrix44 cameraToWorldCache_;
  Matrix44 cameraToWorldCacheSource_;
  uint8_t cameraToWorldCacheValid_ = 0;

  void RenderDepthPass(CullingOutput& output, ViewRenderData* renderData, ShaderRenderState& renderState,
                       uint32_t flags, bool depthNormals, const float clearColor[4]);
  void MarkProjectionDirty();
  // Leaves the registry and joins it again at its place for its depth and target.
  void Reregister();
  // Live: its Entity is active in the hierarchy and it is enabled.
  bool IsLive() const { return IsActiveAndEnabled(); }
  bool HasTarget() const;
  void RegisterScriptImageEffects();
};

// Adds the Camera's definition to the core class registration (before RegisterCoreClasses).
bool DefineCameraClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineCameraClass();
