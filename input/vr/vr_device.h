// The engine-side object of the one selected headset device. It owns the device table that the
// descriptor's initialise function fills, forwards to the table's callbacks, sends numbered events to
// the runtime and keeps presence, focus, quit and render scale in step with what the runtime reports.
// Every runtime-facing operation checks IsActive first, and every callback may be null. Everything
// but OnRenderEvent runs on the main thread.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "input/vr/vr_device_layout.h"
#include "objects/interfaces/vr_module_interface.h"

class RenderDevice;
class RenderSurface;
class RenderTarget;
class VrEyeTextureSet;
struct VrEyeTextureRecord;
class VrNodeTracker;
class VrSplashScreen;

// Main-thread events sent through the table's event callback.
enum VrDeviceEvent : int32_t {
  kVrEventBeginFrame = 0,
  kVrEventQuit = 1,
  kVrEventLateUpdate = 2,
  kVrEventLateUpdateDone = 3,
  kVrEventBeginStereoCamera = 4,
  kVrEventFinishFrame = 5,
  kVrEventSubmitFrame = 6,
  kVrEventActivated = 7,
  kVrEventDeactivated = 8,
  kVrEventRenderScale = 9,
  kVrEventShowDeviceView = 10,
  kVrEventRecenter = 11,
  kVrEventShutdown = 12,
};
// Render-thread events queued through the render device.
enum VrRenderEvent : int32_t {
  kVrRenderEventActivate = 4,
  kVrRenderEventDeactivate = 5,
  kVrRenderEventPlayerState = 6,
  kVrRenderEventShutdown = 7,
};

// Scale values closer than this are the same scale.
constexpr float kVrScaleEpsilon = 1e-4f;

// What the device asks of the rest of the engine; the defaults use the landed services: the main
// render device, the shell's pause state, the run-in-background setting, the project's stereo path,
// colour space and anti-aliasing and the display's size. The device reports no single-pass or
// instanced stereo support yet, so those answer 0 and false; the reload through the device manager
// answers absent until the manager installs it.
struct VrDeviceServices {
  RenderDevice* (*renderDevice)();
  void (*setPauseState)(int32_t state, bool notify);
  bool (*runInBackgroundAllowed)();
  void (*sleepWhilePaused)();
  // Reloads the named device with the enabled state (the device manager).
  void (*reloadDevice)(const char* name, bool enabled);
  int32_t (*stereoPath)();
  int32_t (*singlePassStereoValue)();
  bool (*instancedStereo)();
  bool (*linearColourSpace)();
  // The current quality level's anti-aliasing, forced to 1 on the deferred paths.
  int32_t (*eyeTextureSamples)();
  void (*screenSize)(int32_t* width, int32_t* height);
};
const VrDeviceServices& GetVrDeviceServices();
// Null restores the defaults.
void SetVrDeviceServices(const VrDeviceServices* services);

class VrDevice : public VrModuleInterface {
 public:
  explicit VrDevice(const VrDeviceDescriptor* descriptor);
  ~VrDevice() override;
  VrDevice(const VrDevice&) = delete;
  VrDevice& operator=(const VrDevice&) = delete;

  // The device whose frame hooks are installed, or null.
  // entry point for tests' checks: which device's frame hooks are installed; game has no reader.
  static VrDevice* GetInstalled();

  // VrModuleInterface.
  bool IsActive() override { return active_; }
  Matrix44 GetEyeViewMatrix(Camera& camera, int32_t eye) override;
  Matrix44 GetEyeProjectionMatrix(Camera& camera, int32_t eye) override;
  bool GetEyeViewportRect(int32_t eye, FloatRect* out) override { return GetEyeViewport(eye, out); }
  bool GetFieldOfView(float*) override { return false; }
  bool GetAspect(float*) override { return false; }
  bool GetSeparation(float*) override { return false; }
  int32_t GetEyeTextureWidth() override;
  int32_t GetEyeTextureHeight() override;
  void RefreshDisplaySettings() override {}
  const uint32_t* StartRuntime() override;
  bool RequestEyeTextureRebuild() override;
  void BeginStereoCamera(Camera& camera, bool combined) override;
  void BeginEye(Camera& camera, int32_t eye, int32_t flags) override;
  void EndEyes(Camera& camera, int32_t value) override;
  void FinishStereoCamera(Camera& camera) override;
  void GetCombinedCullingMatrices(Camera& camera, Matrix44* view, Matrix44* projection) override;

  // Stereo rendering: the eye textures of the table's description (a count of 0 or less needs none),
  // the normalised rectangle of an eye inside one double-wide target, and the frame protocol's steps
  // after the fixed steps, after the cameras rendered and at the end of the frame.
  bool CreateEyeTextures();
  void DestroyEyeTextures();
  bool GetEyeViewport(int32_t eye, FloatRect* out);
  void DrawHiddenAreaMesh() override;
  // The culling view of both eyes and the separation it was widened by.
  void GetCullingMatrices(Camera& camera, Matrix44* view, Matrix44* projection, float* outSeparation);
  void LateUpdate();
  void FinishFrame();
  void SubmitFrame();
  VrEyeTextureSet* GetEyeTextures() const { return eyeTextures_; }
  int32_t GetCurrentEye() const { return currentEye_; }
  // The start-up splash: shown when the device is active and a splash image is configured; its
  // step each frame (it ends itself, loading the first scene).
  bool HasStartupSplash();
  void BeginStartupSplash();
  void UpdateSplash();
  VrSplashScreen* GetSplash() const { return splash_; }
  bool HasSplashFactory() const { return splashFactory_ != nullptr; }
  // The texture cameras draw the mirror from instead of the eye textures, or null.
  void SetMirrorSource(RenderTarget* source) { mirrorSource_ = source; }

  // On the render thread, from the graphics back-end, for a texture flagged as an eye texture: the
  // runtime's own resource for it (true, with outResource set) or false, when the back-end makes it
  // itself; the record is remembered with the ring entry. outFlag: the texture is the runtime's alone.
  // outResource null: the remembered record's handle is the place the runtime keeps.
  bool CreateEyeTextureResource(RenderDevice* device, const VrEyeTextureRecord& record, bool* outFlag,
                                void** outResource);
  // The remembered record's runtime resource goes; on the Direct3D kinds the back-end's handle is
  // cleared when the runtime released it itself. Always false.
  bool ReleaseEyeTextureResource(RenderDevice* device, VrEyeTextureRecord* record);
  // The back-end's surface-storage hooks over the two above, while eye textures exist.
  bool OfferEyeSurface(RenderSurface* surface);
  void ReleaseEyeSurface(RenderSurface* surface);

  // A render event on the thread that owns the graphics device: bracketed by direct access, the
  // GPU waited on or flushed as the table's wait mode asks, then handed to the runtime.
  void OnRenderEvent(int32_t code, int32_t value);

  void Shutdown();
  void NotifyQuit();
  void OnPlayerStateChanged(bool stopped);
  void BeginStereoCamera(int32_t flag);
  // entry point for the player-state switch of the neighbouring services (pause/stop asks it first); nothing in game
  // calls it.
  bool AllowPlayerState(int32_t state);
  // While true the engine treats running in the background as allowed.
  bool RequiresRunInBackground() const { return active_; }

  // Fills the table, creates the node tracker when asked for and installs the frame hooks; false
  // (nothing else changed) when the descriptor's initialise refuses.
  bool Initialize(bool enabled);
  void Activate();
  void Deactivate();
  void DeactivateIfActive();
  void SetEnabled(bool on);
  void MonitorPresence();
  void UpdateFocus();
  bool IsQuitRequested();
  void SetRenderScale(float scale);
  void SetViewportScale(float scale);
  void SetShowDeviceView(bool on);
  void Recenter();
  void BeginFrame();
  // The headset's audio output and input devices, handed to the audio module unless its audio is
  // disabled; the ids applied are kept. Changed: a provider now answers another id.
  void ApplyAudioDevices();
  bool AudioDevicesChanged() const;
  const uint8_t* GetAppliedAudioOutputId() const { return audioOutputId_; }
  const uint8_t* GetAppliedAudioInputId() const { return audioInputId_; }
  // Moves the camera's transform to the centre eye, relative to where it stood when tracking began;
  // only for a camera that renders stereo to the headset, and only with a node tracker.
  void UpdateHeadsetCamera(Camera& camera);
  // Reads the poses, then, while the world runs, updates every on-screen headset camera.
  void UpdateHeadsetCameras();
  // After a scene load that replaced the scenes: tracked cameras back to their own poses.
  void RestoreCameras();

  const VrDeviceDescriptor* GetDescriptor() const { return descriptor_; }
  VrDeviceTable& GetTable() { return table_; }
  bool IsEnabled() const { return enabled_; }
  bool IsPresent() const { return present_; }
  bool IsPausedByHeadset() const { return pausedByHeadset_; }
  bool GetShowDeviceView() const { return showDeviceView_; }
  bool IsEyeTextureRebuildRequested() const { return rebuildEyeTextures_; }
  bool IsRuntimeStartFailed() const { return runtimeStartFailed_; }
  float GetRenderScale() const { return renderScale_; }
  float GetViewportScale() const { return viewportScale_; }
  int32_t GetFrameIndex() const { return frameIndex_; }
  VrNodeTracker* GetNodeTracker() const { return nodeTracker_; }
  // The tracker's pose of the node; the origin and the identity without a tracker or while inactive.
  Float3 GetNodeLocalPosition(const char* name) const;
  Quat GetNodeLocalRotation(const char* name) const;
  void* GetNativeDevice() const { return active_ ? table_.nativeDevice : nullptr; }
  float GetScriptFloatA() const { return active_ ? table_.scriptFloatA : 0.0f; }
  float GetScriptFloatB() const { return active_ ? table_.scriptFloatB : 0.0f; }

 private:
  void SendEvent(int32_t code, intptr_t value);
  // Queues a render event and waits until the render thread has passed it.
  void RunRenderEvent(int32_t code, int32_t value);
  bool DescriptorPresent() const;
  void InstallHooks(bool install);
  void DestroyNodeTracker();
  void StopRenderEvents();
  void DestroySplash();
  int32_t StereoLayoutValue() const;
  void CopyIntoRing();
  void DrawMirror();
  void DrawEyeMask(RenderDevice& device, int32_t eye);

  const VrDeviceDescriptor* descriptor_;
  VrDeviceTable table_;
  VrNodeTracker* nodeTracker_ = nullptr;
  bool enabled_ = false;
  bool present_ = false;
  bool reloadWhenPresent_ = false;
  bool active_ = false;
  bool mirrorChanged_ = false;
  bool showDeviceView_ = true;
  bool rebuildEyeTextures_ = false;
  bool pausedByHeadset_ = false;
  bool backgroundSuspended_ = false;
  bool runtimeStartFailed_ = false;
  bool hooksInstalled_ = false;
  float renderScale_ = 1.0f;
  float viewportScale_ = 1.0f;
  int32_t currentEye_ = -1;
  VrEyeTextureSet* eyeTextures_ = nullptr;
  RenderTarget* mirrorSource_ = nullptr;
  VrSplashScreen* splash_ = nullptr;
  // The runtime back-end's creator of the start-up splash, or null for the default splash.
  VrSplashScreen* (*splashFactory_)() = nullptr;
  int32_t savedTargetTexture_ = 0;  // the camera's own target while an eye renders into its texture
  bool eyeTargetSaved_ = false;
  uint32_t pendingFence_ = 0;
  bool fencePending_ = false;
  int32_t frameIndex_ = 0;
  uint8_t audioOutputId_[kVrAudioIdSize] = {};
  uint8_t audioInputId_[kVrAudioIdSize] = {};
};
