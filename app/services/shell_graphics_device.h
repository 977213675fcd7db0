// ShellGraphicsDevice: what the application shell needs of the graphics device. The device layer
// sits above the shell: it makes, uses and drops the main device on the shell's behalf through this
// interface, which the program installs before start-up. Until then every answer is "no device":
// creation fails, frames present nothing, the renderer kind is the null kind and no capability is
// known.
#pragma once

#include <cstdint>

#include "app/window/renderer_kinds.h"
#include "foundation/text/core_string.h"

class RenderDevice;

// What start-up hands the device layer when it makes the main device: the shell's own answers to
// the device selection, and whether the run is a batch run (which forces the null device).
struct ShellDeviceRequest {
  bool batchMode = false;
  // Runs before any device exists (the device-creation event list).
  void (*beforeDeviceCreation)() = nullptr;
  void (*setGraphicsJobs)(bool enabled) = nullptr;
  // The text the fatal-error dialog shows.
  void (*appendErrorDetail)(const char* text) = nullptr;
  void (*installFrameHook)(int32_t slot, void (*hook)()) = nullptr;
};

// The capabilities the shell reports (system values, the system report), in the shell's own words.
struct ShellDeviceCapabilities {
  int32_t videoMemoryMegabytes = 0;
  int32_t shaderLevel = 0;
  // The flag bits of the three capability words, bit 0 and the shell's own bits left clear.
  uint32_t featureWordA = 0;
  uint32_t featureWordB = 0;
  uint32_t featureWordC = 0;
  bool vertexTextureFetch = false;
  bool timerQueries = false;
  CoreString rendererName;
  CoreString vendorName;
  CoreString versionText;
  CoreString driverText;
};

class ShellGraphicsDevice {
 public:
  virtual ~ShellGraphicsDevice() = default;

  // Makes the main device (with the threaded device when the options ask for it); false when none
  // could be made.
  virtual bool CreateMainDevice(const ShellDeviceRequest&) { return false; }
  // Before the objects go: the device finishes its work.
  virtual void PrepareShutdown() {}
  virtual void DestroyMainDevice() {}

  // Whether a main device exists; whether any device is registered at all.
  virtual bool HasMainDevice() { return false; }
  virtual bool HasAnyDevice() { return false; }
  // One step of the texture uploads that wait for the main thread.
  virtual void RunTextureUploadStep() {}
  // Hands the frame to presentation on the main device.
  virtual void PresentFrame(int32_t frameIndex) { (void)frameIndex; }
  // A frame begun and ended on the main device at once (batch runs render without displays).
  virtual void BeginAndEndFrame() {}
  // Clears colour, depth and stencil of the calling thread's current target to black.
  virtual void ClearCurrentTarget() {}

  // The main device's kind; the null kind without one.
  virtual int32_t MainRendererKind() { return kRendererNull; }
  // The kind of the calling thread's device, else of the main device; 0 without either.
  virtual int32_t CurrentRendererKind() { return 0; }
  // The native device of the main device; null without one.
  virtual void* MainNativeDevice() { return nullptr; }
  // The main device forgets the state it cached (someone changed it behind its back).
  virtual void InvalidateMainStateCache() {}
  // The calling thread takes the main device from the render worker; false without a device (then
  // there is nothing to release).
  virtual bool AcquireMainThreadOwnership() { return false; }
  virtual void ReleaseMainThreadOwnership() {}
  // The device that does the real work (the back-end device behind a recording device); null
  // without a main device.
  virtual RenderDevice* BackendDevice() { return nullptr; }
  // Whether the main device records for a render worker.
  virtual bool IsThreaded() { return false; }
  // False (and out untouched) when no capabilities are known.
  virtual bool GetCapabilities(ShellDeviceCapabilities* out) {
    (void)out;
    return false;
  }
};

// The installed device access; the "no device" answers until one is installed.
ShellGraphicsDevice& GetShellGraphicsDevice();
// Null restores the "no device" answers.
void SetShellGraphicsDevice(ShellGraphicsDevice* device);
