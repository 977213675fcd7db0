/*
 * Turns the configured device names into one live VrDevice and drives it from engine events. The
 * constructor hooks plain functions into the event lists and a frame slot; they reach the manager
 * through gManager and do nothing while that is null. When the main render device is created, a
 * device is chosen but left uninitialised; ApplyConfiguration later initialises and activates it,
 * or searches the list again. A request to change devices is only noted, and Update carries it out
 * in a later frame step.
 */
#include "input/vr/vr_device_manager.h"

#include <cstring>
#include <new>

#include "app/input/input_config.h"
#include "app/modules/vr_module.h"
#include "app/plugins/native_plugin_loader.h"
#include "app/frame/frame_hooks.h"
#include "foundation/containers/callback_list.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/text/string_utilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "input/vr/built_in_vr_devices.h"
#include "input/vr/vr_descriptor_registry.h"
#include "app/startup/engine_startup.h"
#include "input/vr/signature_checked_vr_backend.h"
#include "input/vr/vr_device.h"
#include "input/vr/vr_runtime_loader.h"
#include "input/vr/vr_session.h"
#include "input/vr/vr_script_bindings.h"
#include "input/vr/vr_plugin_interface.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/manifest/content_manifest.h"

const char kVrEmptyDeviceName[] = "none";
const char kVrDevicesOption[] = "vr-devices";

class LoadActivationQueue;

namespace {

constexpr int32_t kSlotVrManagerUpdate = 4;
constexpr int32_t kNullRendererKind = 4;

VrDeviceManager* gManager = nullptr;

// The device shuts down while it is still published, the module interface is cleared before the
// object dies, and the memory goes back under the tag it was taken with. Placement new made the
// object, so its destructor is called by hand.
void DestroyDeviceObject(VrDevice* device) {
  if (device == nullptr) return;
  device->Shutdown();
  SetVrModuleInterface(nullptr);
  device->~VrDevice();
  FreeTagged(device, kMemoryTagVrDevice);
}

// Registration has to come before the search, because SelectDevice finds devices by their
// registered descriptors. Passing false leaves the chosen device uninitialised until
// ApplyConfiguration.
int32_t OnMainRenderDeviceCreation() {
  if (gManager == nullptr) return 0;
  RegisterBuiltInVrDevices();
  std::vector<CoreString> names;
  VrDeviceManager::GetConfiguredDeviceNames(names);
  gManager->SelectDevice(names, false);
  return 0;
}
int32_t OnQuitRequested() {
  VrDevice* device = gManager != nullptr ? gManager->GetDevice() : nullptr;
  if (device == nullptr) return 0;
  // The device hears of the quit first and is then asked for its own state, so its answer can
  // already reflect the notice.
  device->NotifyQuit();
  return device->IsQuitRequested() ? 1 : 0;
}
int32_t OnApplyConfiguration() {
  if (gManager != nullptr) gManager->ApplyConfiguration();
  return 0;
}
int32_t OnTeardown() {
  if (gManager != nullptr) gManager->DestroyDevice();
  return 0;
}
int32_t OnAudioConfiguration() {
  VrDevice* device = gManager != nullptr ? gManager->GetDevice() : nullptr;
  if (device != nullptr) device->ApplyAudioDevices();
  return 0;
}
int32_t OnIdlePass() {
  if (gManager != nullptr) gManager->UpdateFocusAndQuit();
  return 0;
}
void UpdateHook() {
  if (gManager != nullptr) gManager->Update();
}
// A load that replaced the scenes (mode 0) leaves no camera the tracker knew as it was.
constexpr int32_t kSceneLoadReplacing = 0;
void OnSceneActivating(int32_t, LoadActivationQueue*, int32_t mode) {
  VrDevice* device = gManager != nullptr ? gManager->GetDevice() : nullptr;
  if (mode == kSceneLoadReplacing && device != nullptr) device->RestoreCameras();
}

struct Subscription {
  uint32_t list;
  PlainCallback callback;
};
// The constructor and the destructor both walk this table, so an entry added here is also removed.
// OnApplyConfiguration stands in two lists and may run twice; the second run finds the device
// initialised and, if its name still comes first, merely activates it.
const Subscription kSubscriptions[] = {
    {kEventListMainRenderDeviceCreated, OnMainRenderDeviceCreation},
    {kEventListQuitRequested, OnQuitRequested},
    {kEventListSubscriptionOnlyA, OnApplyConfiguration},
    {kEventListRuntimeStarted, OnApplyConfiguration},
    {kEventListSubscriptionOnlyB, OnTeardown},
    {kEventListRunFrame, OnIdlePass},
    {kEventListAudioIntegration, OnAudioConfiguration},
};

void ReloadDevice(const char* name, bool enabled) { VrDeviceManager::RequestDevices({CoreString(name)}, enabled); }

void ConstructManager(void* block) { new (block) VrDeviceManager(); }
void DestroyManager(void* block) { static_cast<VrDeviceManager*>(block)->~VrDeviceManager(); }

}  // namespace

VrDeviceManager::VrDeviceManager() : currentDeviceName_(kVrEmptyDeviceName) {
  gManager = this;
  for (const Subscription& subscription : kSubscriptions) GetEngineEventList(subscription.list).Add(subscription.callback);
  SetFrameHook(kSlotVrManagerUpdate, UpdateHook);
  GetEngineEventList(kEventListSceneActivating).Add(ToCallbackFunction(&OnSceneActivating), nullptr, nullptr);
  // The reload service is filled in only if nobody supplied one. The copy is static because its
  // address is handed over and has to outlive this constructor.
  VrDeviceServices services = GetVrDeviceServices();
  if (services.reloadDevice == nullptr) {
    static VrDeviceServices withReload;
    withReload = services;
    withReload.reloadDevice = ReloadDevice;
    SetVrDeviceServices(&withReload);
  }
}

// The device goes first, while gManager is still set. The frame slot is cleared only if it still
// holds this file's hook, so a hook installed since then stays.
VrDeviceManager::~VrDeviceManager() {
  DestroyDevice();
  for (const Subscription& subscription : kSubscriptions) GetEngineEventList(subscription.list).Remove(subscription.callback);
  if (GetFrameHook(kSlotVrManagerUpdate) == UpdateHook) SetFrameHook(kSlotVrManagerUpdate, nullptr);
  GetEngineEventList(kEventListSceneActivating).Remove(ToCallbackFunction(&OnSceneActivating));
  if (gManager == this) gManager = nullptr;
}

VrDeviceManager* VrDeviceManager::Get() { return gManager; }

// The result is never empty, which GetFirstConfiguredDeviceName relies on when it takes the front.
// With manifest names A and B, the option value "X,Y" gives X and Y; with no manifest names the
// option is not looked at and the result is the empty device's name.
void VrDeviceManager::GetConfiguredDeviceNames(std::vector<CoreString>& names) {
  names.clear();
  ContentManifest* manifest = GetContentManifest();
  if (manifest != nullptr) {
    for (const CoreString& name : manifest->NamedEntries()) names.push_back(name);
  }
  if (names.empty()) {
    names.emplace_back(kVrEmptyDeviceName);
    return;
  }
  if (!HasCommandLineOption(kVrDevicesOption)) return;
  const CoreString value = GetCommandLineOptionValue(kVrDevicesOption);
  if (value.Empty()) return;
  DynamicArray<CoreString> parts{nullptr, kMemoryTagString, 0, 0};
  if (SplitString(value.CStr(), ',', parts, 0) && parts.size > 0) {
    names.clear();
    for (const CoreString& part : parts) names.push_back(part);
  }
  FreeCommandLineValues(parts);
}

CoreString VrDeviceManager::GetFirstConfiguredDeviceName() {
  std::vector<CoreString> names;
  GetConfiguredDeviceNames(names);
  return names.front();
}

// device_ is cleared before the object is taken down, so a callback that runs during the shutdown
// finds no device through GetDevice.
void VrDeviceManager::DestroyDevice() {
  VrDevice* device = device_;
  device_ = nullptr;
  DestroyDeviceObject(device);
  currentDeviceName_ = kVrEmptyDeviceName;
  enabledAtLoad_ = false;
}

// The current device is destroyed before the search, so no match leaves the manager without one.
// Unknown names and devices that fail to initialise are passed over, but the empty device's name
// ends the search: in "A,none,B", B is never tried.
void VrDeviceManager::SelectDevice(const std::vector<CoreString>& names, bool startEnabled) {
  DestroyDevice();
  for (const CoreString& name : names) {
    const VrDeviceDescriptor* descriptor = FindVrDescriptor(name.CStr());
    if (descriptor == nullptr) continue;
    if (std::strncmp(descriptor->name, kVrEmptyDeviceName, kVrNameCapacity) == 0) return;
    void* block = AllocateAligned(sizeof(VrDevice), kMemoryTagVrDevice, alignof(VrDevice), __FILE__, __LINE__);
    VrDevice* device = block != nullptr ? new (block) VrDevice(descriptor) : nullptr;
    SetVrModuleInterface(device);
    if (device == nullptr) continue;
    // InitialEnabledState reads reloadRequested_, so that flag may be cleared only after this
    // call. A pending request passes on its own enable value; without one the device starts with
    // true.
    if (startEnabled && !device->Initialize(InitialEnabledState())) {
      DestroyDeviceObject(device);
      continue;
    }
    device_ = device;
    // This points into the descriptor's own text and is no copy, so the descriptor has to stay in
    // place while the device is current.
    currentDeviceName_ = descriptor->name;
    enabledAtLoad_ = startEnabled;
    reloadRequested_ = false;
    if (startEnabled) LogFormatted("Loaded VR device '%s'.\n", descriptor->name);
    return;
  }
}

// A second request before the next reload replaces the first, names and enable value alike.
void VrDeviceManager::RequestDevices(const std::vector<CoreString>& names, bool enable) {
  if (gManager == nullptr) return;
  gManager->requestedNames_ = names;
  gManager->reloadRequested_ = true;
  gManager->enableAfterReload_ = enable;
}

void VrDeviceManager::UpdateFocusAndQuit() {
  if (device_ == nullptr) return;
  if (device_->IsQuitRequested()) {
    InputConfig* input = GetInputConfig();
    if (input != nullptr) input->RequestQuit();
  } else {
    device_->UpdateFocus();
  }
}

void VrDeviceManager::Update() {
  UpdateFocusAndQuit();
  if (device_ != nullptr) device_->MonitorPresence();
  if (device_ != nullptr) device_->UpdateSplash();
  RenderDevice* renderer = GetCurrentRenderDevice();
  if (reloadRequested_ && renderer != nullptr && renderer->GetRendererKind() != kNullRendererKind) {
    // Working from a copy keeps the loop in SelectDevice valid if a device's shutdown or start
    // makes a new request, which overwrites requestedNames_.
    const std::vector<CoreString> names = requestedNames_;
    SelectDevice(names, true);
  }
  // The flag falls only once the device reports itself active, so a failed activation is tried
  // again at the next update.
  if (enableAfterReload_ && device_ != nullptr) {
    device_->Activate();
    if (device_->IsActive()) enableAfterReload_ = false;
  }
}

// Three cases: an initialised device that is still first in the configuration is just activated; a
// chosen but uninitialised one is initialised now; anything else starts a fresh search. If A of
// "A,B" fails to initialise here, the search tries A once more and then B.
void VrDeviceManager::ApplyConfiguration() {
  if (device_ != nullptr && enabledAtLoad_ &&
      SameVrDeviceName(device_->GetDescriptor()->name, GetFirstConfiguredDeviceName().CStr())) {
    device_->Activate();
    return;
  }
  if (!enabledAtLoad_ && device_ != nullptr && device_->Initialize(InitialEnabledState())) {
    enabledAtLoad_ = true;
    LogFormatted("Loaded VR device '%s'.\n", device_->GetDescriptor()->name);
    device_->Activate();
    return;
  }
  std::vector<CoreString> names;
  GetConfiguredDeviceNames(names);
  SelectDevice(names, true);
  if (device_ != nullptr) device_->Activate();
}

// The provider runs before the lookup because it registers the descriptor looked for. The name is
// returned whether or not a plug-in library was named or loaded.
CoreString EnsureVrDevicePlugin(const char* (*provider)()) {
  const char* name = provider();
  const VrDeviceDescriptor* descriptor = FindVrDescriptor(name);
  if (descriptor != nullptr && descriptor->pluginLibrary[0] != '\0') FindOrLoadNativePlugin(descriptor->pluginLibrary, nullptr);
  return CoreString(name);
}

void RegisterBuiltInVrDevices() {
  LoadVrRuntimeTrustFromCommandLine();
  EnsureVrDevicePlugin(ProvideSignatureCheckedRuntime);
  EnsureVrDevicePlugin(ProvideFirstBuiltInDevice);
  EnsureVrDevicePlugin(ProvideSecondBuiltInDevice);
  EnsureVrDevicePlugin(ProvideSecondRuntime);
  VrDeviceDescriptor empty;
  // Zeroing leaves the callbacks null and the unused texts terminated, so this descriptor offers
  // no features.
  std::memset(static_cast<void*>(&empty), 0, sizeof(empty));
  std::strcpy(empty.name, kVrEmptyDeviceName);
  std::strcpy(empty.familyName, kVrEmptyDeviceName);
  VrPluginInterface* vr = FindVrPluginInterface();
  if (vr != nullptr) vr->registerDescriptor(empty);
}

void SetVrEnabled(bool enable) {
  if (gManager != nullptr && gManager->GetDevice() != nullptr) gManager->GetDevice()->SetEnabled(enable);
}

// Both tables are static because their addresses are handed over. The splash functions look up
// gManager at each call, so they can be installed before a manager exists.
void InstallVrModuleServices() {
  static VrModuleServices services;
  services.construct = ConstructManager;
  services.destroy = DestroyManager;
  services.objectSize = sizeof(VrDeviceManager);
  services.registerBindings = &RegisterHeadsetBindings;
  SetVrModuleServices(&services);
  static StartupSplashHooks splash;
  splash.hasSplash = [] {
    VrDevice* device = gManager != nullptr ? gManager->GetDevice() : nullptr;
    return device != nullptr && device->HasStartupSplash();
  };
  splash.begin = [] {
    if (gManager != nullptr && gManager->GetDevice() != nullptr) gManager->GetDevice()->BeginStartupSplash();
  };
  SetStartupSplashHooks(&splash);
}
