// What the application asks of the audio module: the interface it publishes through its
// module-interface slot (GetAudioModuleInterface / SetAudioModuleInterface) when it starts; null
// while no audio module runs.
#pragma once

#include <cstdint>

#include "objects/interfaces/module_interfaces.h"

class AudioModuleInterface {
 public:
  virtual ~AudioModuleInterface() = default;
  // The module's output flag; its meaning belongs to the audio module.
  virtual int32_t GetOutputFlag() = 0;
  // The application is quitting.
  virtual void OnApplicationQuit() {}
};
