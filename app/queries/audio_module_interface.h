// What the rest of the program asks of the audio module: the interface it publishes through its
// module-interface slot (GetAudioModuleInterface / SetAudioModuleInterface) when it starts; null
// while no audio module runs. The 22 operations keep their table order; each answers as an absent
// module would unless the module overrides it.
#pragma once

#include <cstdint>

#include "objects/interfaces/module_interfaces.h"

class AudioModuleInterface {
 public:
  virtual ~AudioModuleInterface() = default;
  // 1-4: pauses, and the per-step and per-frame updates of the audio manager and its sound cache.
  virtual void SetPaused(bool) {}
  virtual void SetApplicationPaused(bool) {}
  virtual void FixedStepUpdate() {}
  virtual void FrameUpdate() {}
  // 5: the application is quitting (the video textures stop).
  virtual void OnApplicationQuit() {}
  // 6-9: the video textures.
  virtual void UpdateVideoTextures() {}
  virtual void ResumeVideoTexturesAfterLoad() {}
  virtual void NotifyVideoTexturesA() {}
  virtual void NotifyVideoTexturesB() {}
  // 10-11: objects made from downloads; null when they cannot be made.
  virtual void* CreateVideoTextureFromDownload(void*) { return nullptr; }
  virtual void* CreateSoundAssetFromStream(void*, const char*, bool, bool, int32_t) { return nullptr; }
  // 12: no caller in this program.
  virtual void Reserved() {}
  // 13-17: script audio filters.
  virtual void* GetScriptFilterUnit(void*) { return nullptr; }
  virtual void* CreateScriptFilterWrapper(void*) { return nullptr; }
  virtual void DestroyScriptFilterWrapper(void*) {}
  virtual void* PeekScriptFilterUnit(void*) { return nullptr; }
  virtual void SetEffectUnitBypass(void*, bool) {}
  // 18: the manager's activation, with the caller's mode.
  virtual void ActivateManager(int32_t) {}
  // 19-20: device selection; false without a manager.
  virtual bool SelectOutputDevice(const unsigned char*) { return false; }
  virtual void SetCaptureDeviceIdentifier(const unsigned char*) {}
  // 21: the number of output devices; non-zero means audio output is available.
  virtual int32_t GetOutputFlag() { return 0; }
  // 22: the manager's disable-audio setting; true without a manager.
  virtual bool IsAudioDisabled() { return true; }
};
