// What the application asks of the audio module: the interface it publishes when it starts. No
// audio module is part of this build yet, so the getter answers null until one publishes itself.
#pragma once

#include <cstdint>

class AudioModuleInterface {
 public:
  virtual ~AudioModuleInterface() = default;
  // The module's output flag; its meaning belongs to the audio module.
  virtual int32_t GetOutputFlag() = 0;
  // The application is quitting.
  virtual void OnApplicationQuit() {}
};

// The published interface, or null. Publishing null withdraws it.
AudioModuleInterface* GetAudioModuleInterface();
void PublishAudioModuleInterface(AudioModuleInterface* module);
