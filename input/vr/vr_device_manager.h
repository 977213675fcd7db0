// The VR module's object: chooses which headset device the program drives among the registered
// descriptors, makes the one VrDevice for it and ties it into start-up, the frame and shutdown. The
// chosen device is published as the VR module interface; null means no VR. Main thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "foundation/text/core_string.h"

class VrDevice;

// The name of the device that stands for "no VR device"; different from every real device name.
extern const char kVrEmptyDeviceName[];
// The command-line option whose comma-separated value replaces a non-empty project device list.
extern const char kVrDevicesOption[];

class VrDeviceManager {
 public:
  VrDeviceManager();
  ~VrDeviceManager();
  VrDeviceManager(const VrDeviceManager&) = delete;
  VrDeviceManager& operator=(const VrDeviceManager&) = delete;

  static VrDeviceManager* Get();

  // The project's names, replaced by the option's, or the empty device's name alone.
  static void GetConfiguredDeviceNames(std::vector<CoreString>& names);
  static CoreString GetFirstConfiguredDeviceName();

  // Replaces the current device by the first usable one of names; startEnabled initialises it.
  void SelectDevice(const std::vector<CoreString>& names, bool startEnabled);
  // Asks for a reselection at the next frame update. Nothing without a manager.
  static void RequestDevices(const std::vector<CoreString>& names, bool enable);
  void DestroyDevice();
  void Update();
  void ApplyConfiguration();
  // The quit check and the focus handling of the device.
  void UpdateFocusAndQuit();

  VrDevice* GetDevice() const { return device_; }
  const char* GetCurrentDeviceName() const { return currentDeviceName_; }
  bool IsReloadRequested() const { return reloadRequested_; }
  bool IsEnableAfterReloadPending() const { return enableAfterReload_; }

 private:
  bool InitialEnabledState() const { return reloadRequested_ ? enableAfterReload_ : true; }

  bool reloadRequested_ = false;
  bool enableAfterReload_ = false;
  std::vector<CoreString> requestedNames_;
  const char* currentDeviceName_;
  bool enabledAtLoad_ = false;
  VrDevice* device_ = nullptr;
};

// Registers the devices built into the program, then the empty device, through the plug-in
// interface; a built-in naming a plug-in library has it found or loaded first.
void RegisterBuiltInVrDevices();
// Calls the provider (which registers its descriptor) and finds or loads the descriptor's plug-in.
CoreString EnsureVrDevicePlugin(const char* (*provider)());
void SetVrEnabled(bool enable);
// Hands the module's start and stop the making and destruction of the manager.
void InstallVrModuleServices();
