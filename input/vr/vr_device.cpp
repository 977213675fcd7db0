/*
 * Drives one headset through its life: initialisation fills the callback table and installs global
 * frame hooks, activation brings up the runtime and the eye textures, and shutdown undoes both.
 * Each frame the hooks route to the installed device, which updates controllers, poses and cameras
 * before it tells the runtime that a frame begins. Render-thread work goes through the render
 * device's queue, with a fence where the caller must see it finished. Presence, focus and audio
 * are polled, and the members remember the last state so that only changes cause action. Engine
 * access goes mostly through a replaceable service table.
 */
#include "input/vr/vr_device.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/application_settings.h"
#include "app/queries/audio_module_interface.h"
#include "app/frame/frame_hooks.h"
#include "app/loop/shell_state.h"
#include "app/window/display_manager.h"
#include "foundation/math/gradient.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/lighting/settings/render_preset_table.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/thread.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "input/vr/vr_descriptor_registry.h"
#include "input/vr/vr_eye_texture_set.h"
#include "input/vr/vr_node_tracker.h"
#include "input/vr/vr_splash_screen.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"

namespace {

constexpr int32_t kSlotVrBeginFrame = 25;
constexpr int32_t kSlotVrFixedStep = 38;
constexpr int32_t kSlotVrFinishFrame = 83;
// Slot 63 calls this extension hook after the fixed steps.
constexpr int32_t kExtensionHookVrLateUpdate = 6;
constexpr double kPausedSleepSeconds = 0.01;

// The frame hooks are plain functions without a context argument, so they find their device
// through this pointer.
VrDevice* gInstalled = nullptr;
// The device render events reach; set from initialisation to the end of the shutdown.
std::atomic<VrDevice*> gRenderEventTarget{nullptr};

void SleepWhilePaused() { SleepSeconds(kPausedSleepSeconds); }
int32_t ProjectStereoPath() {
  const ApplicationSettings* settings = GetApplicationSettings();
  return settings != nullptr ? settings->stereoRenderingMode : 0;
}
int32_t NoSinglePassStereo() { return 0; }
bool NoInstancedStereo() { return false; }
bool ProjectIsLinear() { return GetColorSpaceSetting() == 1; }
// A missing preset counts as 1 sample and values below 1 are raised to 1. A preset of 4 gives 4 on
// most paths but 1 when the rendering path is 2 or 3.
int32_t QualityLevelSamples() {
  const auto* presets = static_cast<const RenderPresetTable*>(GetGlobalSlot(kSlotRenderPresetTable));
  const RenderPreset* preset = presets != nullptr ? presets->GetCurrent() : nullptr;
  const int32_t samples = preset != nullptr ? preset->antiAliasingSamples : 1;
  const int32_t path = GetCurrentTierRecord().renderingPath;
  return samples < 1 || path == 2 || path == 3 ? 1 : samples;
}
void DisplaySize(int32_t* width, int32_t* height) {
  DisplayManager* display = GetDisplayManager();
  *width = display != nullptr ? display->GetWidth() : 0;
  *height = display != nullptr ? display->GetHeight() : 0;
}

const VrDeviceServices kDefaultServices = {
    GetMainRenderDevice, SetPauseState,    IsRunInBackgroundEnabled, SleepWhilePaused,   nullptr,
    ProjectStereoPath,   NoSinglePassStereo, NoInstancedStereo,      ProjectIsLinear,    QualityLevelSamples,
    DisplaySize};
const VrDeviceServices* gServices = &kDefaultServices;

void Warn(const char* message) { ReportMessage(message, 0, __FILE__, __LINE__, kReportWarning, 0, 0, 0); }

void RenderEventHook(int32_t code, int32_t value) {
  // The pointer is loaded once, so the null test and the call use the same value even if another
  // thread clears the target in between.
  if (VrDevice* device = gRenderEventTarget.load()) device->OnRenderEvent(code, value);
}

void BeginFrameHook() {
  if (gInstalled != nullptr) gInstalled->BeginFrame();
}
void FixedStepHook() {}
void LateUpdateHook() {
  if (gInstalled != nullptr) gInstalled->LateUpdate();
}
void FinishFrameHook() {
  if (gInstalled != nullptr) gInstalled->FinishFrame();
}
void SubmitFrameHook() {
  if (gInstalled != nullptr) gInstalled->SubmitFrame();
}

}  // namespace

const VrDeviceServices& GetVrDeviceServices() { return *gServices; }
// Only the pointer is kept, so the caller's table must outlive its use here.
void SetVrDeviceServices(const VrDeviceServices* services) { gServices = services != nullptr ? services : &kDefaultServices; }

VrDevice::VrDevice(const VrDeviceDescriptor* descriptor) : descriptor_(descriptor) {
  // Zeroing makes every callback null until the descriptor fills it in, which is what the null
  // tests throughout this class rely on.
  std::memset(static_cast<void*>(&table_), 0, sizeof(table_));
}

VrDevice::~VrDevice() {
  // The hooks are global, so they are cleared only if they belong to this device; otherwise
  // destroying an old device would unhook its successor.
  if (gInstalled == this) InstallHooks(false);
  StopRenderEvents();
  DestroySplash();
  DestroyEyeTextures();
  DestroyNodeTracker();
}

bool VrDevice::HasStartupSplash() {
  if (!active_) return false;
  const VrSplashServices& services = GetVrSplashServices();
  return (services.showSplash != nullptr && services.showSplash()) || services.splashImage() != nullptr;
}

void VrDevice::BeginStartupSplash() {
  if (splash_ != nullptr) return;
  // A factory offered by the runtime's back-end during Initialize takes precedence over the
  // default splash.
  splash_ = splashFactory_ != nullptr ? splashFactory_() : CreateDefaultVrSplash();
  if (splash_ == nullptr) {
    // Without a splash the scene loads at once.
    ReportMessage("No memory for the VR splash; the first scene loads at once.", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    GetVrSplashServices().loadFirstScene();
  }
}

void VrDevice::UpdateSplash() {
  // A false result from the splash's update means it has ended, and it is destroyed at once.
  if (splash_ != nullptr && !splash_->Update(nullptr)) DestroySplash();
}

void VrDevice::DestroySplash() {
  if (splash_ == nullptr) return;
  // The splash lives in tagged memory, so its destructor is run by hand and the block goes back
  // under the same tag. A splash factory must therefore allocate with kMemoryTagVrDevice.
  splash_->~VrSplashScreen();
  FreeTagged(splash_, kMemoryTagVrDevice);
  splash_ = nullptr;
}

void VrDevice::StopRenderEvents() {
  // A failed exchange writes the current target into its first argument, hence the local copy. The
  // hook is removed only if this device was still the target, so a newer device keeps its events.
  VrDevice* self = this;
  if (gRenderEventTarget.compare_exchange_strong(self, nullptr)) SetVrRenderEventHook(nullptr);
}

void VrDevice::DestroyNodeTracker() {
  if (nodeTracker_ == nullptr) return;
  nodeTracker_->~VrNodeTracker();
  FreeTagged(nodeTracker_, kMemoryTagVrDevice);
  nodeTracker_ = nullptr;
}

Float3 VrDevice::GetNodeLocalPosition(const char* name) const {
  const VrNodePose* pose = active_ && nodeTracker_ != nullptr ? nodeTracker_->FindNode(name) : nullptr;
  return pose != nullptr ? pose->position : Float3{0.0f, 0.0f, 0.0f};
}

Quat VrDevice::GetNodeLocalRotation(const char* name) const {
  const VrNodePose* pose = active_ && nodeTracker_ != nullptr ? nodeTracker_->FindNode(name) : nullptr;
  return pose != nullptr ? pose->rotation : Quat{0.0f, 0.0f, 0.0f, 1.0f};
}

VrDevice* VrDevice::GetInstalled() { return gInstalled; }


void VrDevice::SendEvent(int32_t code, intptr_t value) {
  if (table_.event != nullptr) table_.event(code, value);
}

// Blocks the calling thread until the fence behind the event has passed, so callers can rely on
// the event's effects afterwards. Without a render device the event is dropped.
void VrDevice::RunRenderEvent(int32_t code, int32_t value) {
  RenderDevice* device = gServices->renderDevice();
  if (device == nullptr) return;
  device->IssueVrEvent(code, value);
  device->WaitForFence(device->InsertFence());
}

bool VrDevice::DescriptorPresent() const { return descriptor_->isPresent != nullptr && descriptor_->isPresent(); }

void VrDevice::InstallHooks(bool install) {
  SetFrameHook(kSlotVrBeginFrame, install ? BeginFrameHook : nullptr);
  SetFrameHook(kSlotVrFixedStep, install ? FixedStepHook : nullptr);
  SetFrameHook(kSlotVrFinishFrame, install ? FinishFrameHook : nullptr);
  SetFrameHook(kSlotVrEndOfFrame, install ? SubmitFrameHook : nullptr);
  GetFrameExtensionHooks().plain[kExtensionHookVrLateUpdate] = install ? LateUpdateHook : nullptr;
  gInstalled = install ? this : nullptr;
  hooksInstalled_ = install;
}

bool VrDevice::Initialize(bool enabled) {
  // Throws away any offer left from an earlier attempt, so that the one taken after initialise can
  // only come from this descriptor.
  TakeOfferedVrSplashFactory();
  const bool initialised = descriptor_->initialise != nullptr && descriptor_->initialise(&table_);
  // What the runtime's back-end offered while it initialised.
  const VrSplashFactoryFunction offered = TakeOfferedVrSplashFactory();
  if (!initialised) return false;
  if (offered != nullptr) splashFactory_ = offered;
  // The tracker is created before any hook is installed, so running out of memory here leaves no
  // global hook pointing at this device.
  if (table_.createNodeTracker && nodeTracker_ == nullptr) {
    void* block = AllocateAligned(sizeof(VrNodeTracker), kMemoryTagVrDevice, alignof(VrNodeTracker), __FILE__, __LINE__);
    if (block == nullptr) {
      ReportMessage("The VR device could not be initialised: no memory for its node tracker.", 0, __FILE__, __LINE__,
                    kReportError, 0, 0, 0);
      return false;
    }
    nodeTracker_ = new (block) VrNodeTracker(&table_);
  }
  enabled_ = enabled;
  InstallHooks(true);
  // The target is set before the hook, so the first event that arrives already finds its device.
  gRenderEventTarget.store(this);
  SetVrRenderEventHook(RenderEventHook);
  ApplyAudioDevices();
  return true;
}

// Resets cameras, presence, scales and the frame index even when the device is disabled or absent;
// only the part after that check needs a headset. The render event completes before refreshInfo
// and the activated event run.
void VrDevice::Activate() {
  RestoreCameras();
  present_ = DescriptorPresent();
  showDeviceView_ = true;
  SetRenderScale(1.0f);
  if (std::fabs(viewportScale_ - 1.0f) > kVrScaleEpsilon) {
    viewportScale_ = 1.0f;
    if (active_ && table_.setViewportScale != nullptr) table_.setViewportScale(1.0f);
  }
  frameIndex_ = 0;
  if (!enabled_ || !present_) return;
  if (descriptor_->start != nullptr && runtimeStartFailed_) Warn("The VR runtime failed to start; the headset is used without it.");
  RunRenderEvent(kVrRenderEventActivate, 0);
  if (table_.refreshInfo != nullptr) table_.refreshInfo(&table_);
  SendEvent(kVrEventActivated, 0);
  const bool created = CreateEyeTextures();
  // The flag is set even when the textures failed, because Deactivate sends the matching
  // deactivation events only while it is set.
  active_ = true;
  if (!created) Deactivate();
}

// May be called while inactive: cameras and textures are still restored and released, but the
// runtime gets no deactivation events. Textures go before the runtime is told, while it is still
// active.
void VrDevice::Deactivate() {
  RestoreCameras();
  DestroyEyeTextures();
  if (gServices->renderDevice() != nullptr && active_) {
    RunRenderEvent(kVrRenderEventDeactivate, 0);
    SendEvent(kVrEventDeactivated, 0);
    active_ = false;
  }
  backgroundSuspended_ = false;
}

void VrDevice::DeactivateIfActive() {
  if (active_) Deactivate();
}

void VrDevice::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  if (on) {
    Activate();
  } else {
    Deactivate();
  }
}

// The order matters: hooks go first so that no frame step runs during teardown, and the render
// event target stays set until the fence has passed, so the queued shutdown event still reaches
// this device. The main-thread shutdown event comes last.
void VrDevice::Shutdown() {
  if (hooksInstalled_) InstallHooks(false);
  DestroySplash();
  Deactivate();
  RenderDevice* device = gServices->renderDevice();
  if (device != nullptr) {
    if (table_.renderEvent != nullptr) device->IssueVrEvent(kVrRenderEventShutdown, 0);
    // The wait happens even when no shutdown event was queued, because earlier render events may
    // still be pending.
    device->WaitForFence(device->InsertFence());
  }
  DestroyNodeTracker();
  StopRenderEvents();
  SendEvent(kVrEventShutdown, 0);
  // The headset's audio devices go with it: the default output again.
  if (AudioModuleInterface* audio = GetAudioModuleInterface()) audio->SelectOutputDevice(nullptr);
}

// Polls the runtime and acts on changes in presence. Losing the headset clears the model name and
// deactivates; if the device was enabled, a flag is kept so that its return triggers one reload
// through the device manager instead of a direct activation.
void VrDevice::MonitorPresence() {
  if (table_.needsRestart != nullptr && table_.needsRestart()) {
    Deactivate();
    Activate();
  }
  const bool wasPresent = present_;
  present_ = DescriptorPresent();
  if (present_ != wasPresent) {
    if (!present_) {
      std::memset(table_.model, 0, sizeof(table_.model));
    } else if (table_.refreshInfo != nullptr) {
      table_.refreshInfo(&table_);
    }
  }
  if (!present_) {
    if (active_) Deactivate();
    if (enabled_) reloadWhenPresent_ = true;
    return;
  }
  if (reloadWhenPresent_) {
    // Cleared before the call, so that one return of the headset asks for one reload.
    reloadWhenPresent_ = false;
    if (gServices->reloadDevice != nullptr) gServices->reloadDevice(descriptor_->name, enabled_);
  }
}

bool VrDevice::IsQuitRequested() { return active_ && table_.quitRequested != nullptr && table_.quitRequested(); }

// Handles a runtime's pause request in one of two ways. If background running is not allowed, or
// the table asks for pausing, the whole player is paused; otherwise the engine keeps running and
// only the eye textures are given up until the request ends.
void VrDevice::UpdateFocus() {
  if (!RequiresRunInBackground()) return;
  const bool pause = table_.shouldPause != nullptr && table_.shouldPause();
  if (!gServices->runInBackgroundAllowed() || table_.pauseWhenAsked) {
    // The first request sets the pending pause state and falls through to idle in the same call.
    // Later calls only idle, and the first call without a request resumes the player; the flag
    // keeps each state change to one notification.
    if (!pausedByHeadset_) {
      if (!pause) return;
      pausedByHeadset_ = true;
      gServices->setPauseState(kPausePending, true);
    }
    if (pause) {
      if (table_.idleWhilePaused != nullptr) {
        table_.idleWhilePaused();
      } else {
        gServices->sleepWhilePaused();
      }
    } else {
      gServices->setPauseState(kPauseRunning, true);
      pausedByHeadset_ = false;
    }
    return;
  }
  if (pause && !backgroundSuspended_) {
    DestroyEyeTextures();
    backgroundSuspended_ = true;
  } else if (!pause && backgroundSuspended_) {
    CreateEyeTextures();
    backgroundSuspended_ = false;
  }
}

bool VrDevice::AllowPlayerState(int32_t state) {
  // Refuses only a switch to running, and only while the headset that paused the player still asks
  // for the pause.
  return !(active_ && RequiresRunInBackground() && pausedByHeadset_ && state == kPauseRunning &&
           table_.shouldPause != nullptr && table_.shouldPause());
}

void VrDevice::SetRenderScale(float scale) {
  if (std::fabs(renderScale_ - scale) <= kVrScaleEpsilon) return;
  // Existing eye textures can veto a scale; the old value then stays in force and no event is
  // sent.
  if (eyeTextures_ != nullptr && !eyeTextures_->AcceptsScale(scale)) {
    char text[160];
    std::snprintf(text, sizeof text, "The VR render scale %g cannot be applied to the eye textures; it stays %g.",
                  static_cast<double>(scale), static_cast<double>(renderScale_));
    Warn(text);
    return;
  }
  renderScale_ = scale;
  if (!active_) return;
  // The event argument is an integer, so the float travels as its bit pattern: 0.5 is sent as
  // 0x3F000000, where a plain conversion would give 0. The receiver must copy the bits back.
  uint32_t bits = 0;
  std::memcpy(&bits, &scale, sizeof(bits));
  SendEvent(kVrEventRenderScale, static_cast<intptr_t>(bits));
  // This only requests the rebuild; the current textures stay as they are in this call.
  rebuildEyeTextures_ = true;
}

void VrDevice::SetViewportScale(float scale) {
  // Clamping comes before the comparison, so asking for 1.3 while the scale is already 1.0 changes
  // nothing and makes no callback.
  scale = scale < 0.0f ? 0.0f : (scale > 1.0f ? 1.0f : scale);
  if (std::fabs(scale - viewportScale_) <= kVrScaleEpsilon) return;
  viewportScale_ = scale;
  if (active_ && table_.setViewportScale != nullptr) table_.setViewportScale(scale);
}

void VrDevice::SetShowDeviceView(bool on) {
  if (on == showDeviceView_) return;
  showDeviceView_ = on;
  mirrorChanged_ = true;
  if (active_) SendEvent(kVrEventShowDeviceView, on ? 1 : 0);
}

void VrDevice::Recenter() {
  if (active_) SendEvent(kVrEventRecenter, 0);
}

void VrDevice::NotifyQuit() {
  if (active_) SendEvent(kVrEventQuit, 0);
}

void VrDevice::OnPlayerStateChanged(bool stopped) {
  if (active_) {
    RenderDevice* device = gServices->renderDevice();
    // Queued without a fence, unlike RunRenderEvent, so the caller does not wait for the render
    // thread.
    if (device != nullptr) device->IssueVrEvent(kVrRenderEventPlayerState, stopped ? 1 : 0);
  }
}

void VrDevice::BeginStereoCamera(int32_t flag) {
  if (active_) SendEvent(kVrEventBeginStereoCamera, flag);
}

// A descriptor without a start function returns null but is not a failure. A null from an existing
// one sets the flag, which leads to a warning in Activate and does not block activation.
const uint32_t* VrDevice::StartRuntime() {
  runtimeStartFailed_ = false;
  if (descriptor_->start == nullptr) return nullptr;
  const uint32_t* luid = descriptor_->start();
  if (luid == nullptr) runtimeStartFailed_ = true;
  return luid;
}

bool VrDevice::RequestEyeTextureRebuild() {
  rebuildEyeTextures_ = true;
  return true;
}


namespace {
// Copies a provider's id (zeros for none) into the kept copy.
void KeepAudioId(const uint8_t* id, uint8_t (&kept)[kVrAudioIdSize]) {
  if (id != nullptr) {
    std::memcpy(kept, id, kVrAudioIdSize);
  } else {
    std::memset(kept, 0, kVrAudioIdSize);
  }
}
// A null id compares as all zeros, matching what KeepAudioId stores for it, so a provider that
// keeps answering null is not seen as a change.
bool DiffersFrom(const uint8_t* id, const uint8_t (&kept)[kVrAudioIdSize]) {
  static const uint8_t kNone[kVrAudioIdSize] = {};
  return std::memcmp(id != nullptr ? id : kNone, kept, kVrAudioIdSize) != 0;
}
}  // namespace

void VrDevice::ApplyAudioDevices() {
  AudioModuleInterface* audio = GetAudioModuleInterface();
  if (audio == nullptr || audio->IsAudioDisabled()) return;
  if (descriptor_->audioOutputId != nullptr) {
    const uint8_t* id = descriptor_->audioOutputId();
    // The id is kept only after a successful selection. A refused id that differs from the kept
    // one therefore still counts as changed, and BeginFrame tries it again on the next frame.
    if (audio->SelectOutputDevice(id)) {
      KeepAudioId(id, audioOutputId_);
    } else {
      Warn("The VR headset's audio output device could not be selected; audio stays on the current device.");
    }
  }
  if (descriptor_->audioInputId != nullptr) {
    const uint8_t* id = descriptor_->audioInputId();
    audio->SetCaptureDeviceIdentifier(id);
    KeepAudioId(id, audioInputId_);
  }
}

bool VrDevice::AudioDevicesChanged() const {
  if (descriptor_->audioOutputId != nullptr && DiffersFrom(descriptor_->audioOutputId(), audioOutputId_)) return true;
  return descriptor_->audioInputId != nullptr && DiffersFrom(descriptor_->audioInputId(), audioInputId_);
}

void VrDevice::BeginFrame() {
  // Audio is checked before the active test, so a new device id is picked up even while the
  // headset is inactive.
  if (AudioDevicesChanged()) ApplyAudioDevices();
  if (!active_) return;
  if (nodeTracker_ != nullptr) nodeTracker_->UpdateControllers();
  // Poses and cameras are brought up to date before the runtime hears of the new frame.
  UpdateHeadsetCameras();
  SendEvent(kVrEventBeginFrame, frameIndex_);
}

void VrDevice::RestoreCameras() {
  if (nodeTracker_ != nullptr) nodeTracker_->RestoreCameras();
}

void VrDevice::UpdateHeadsetCamera(Camera& camera) {
  if (nodeTracker_ == nullptr || !camera.RendersToStereoDisplay()) return;
  TransformComponent* transform = GetTransformOfEntity(camera.GetOwner());
  if (transform == nullptr) return;
  const GlobalObjectId id = transform->GetObjectId();
  // Tracking is requested before the transform is first written, while it still holds the camera's
  // own pose; RestoreCameras depends on that pose to put the camera back.
  nodeTracker_->TrackCamera(id);
  const char* centre = GetVrNodeName(kVrNodeKindCentreEye);
  transform->SetLocalPosition(nodeTracker_->GetNodePosition(centre, id));
  transform->SetLocalRotation(nodeTracker_->GetNodeRotation(centre, id));
}

void VrDevice::UpdateHeadsetCameras() {
  if (nodeTracker_ == nullptr) return;
  // Poses are read even when the world is not running, so node queries stay current while the
  // cameras stand still.
  nodeTracker_->UpdatePoses();
  CameraRegistry* registry = GetCameraRegistry();
  if (registry == nullptr || !IsWorldRunningThisFrame()) return;
  for (GlobalObjectId id : registry->onScreenCameras) {
    // The registry holds ids rather than pointers, so an id may no longer resolve to a camera;
    // such entries are skipped, as are cameras whose eye mask is 0.
    Camera* camera = ResolveCamera(id);
    if (camera != nullptr && camera->GetStereoEyeMask() != 0) UpdateHeadsetCamera(*camera);
  }
}
