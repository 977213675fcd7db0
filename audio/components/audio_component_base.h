// AudioComponentBase (class 180): the abstract base of the audio components the audio system manager
// updates each frame and each fixed step (the listener and the emitter). It adds no field; the two
// update hooks are those of EnableableComponent.
#pragma once

#include "objects/entities/enableable_component.h"

constexpr ClassId kClassIdAudioComponentBase = 180;

class AudioComponentBase : public EnableableComponent {
 public:
  AudioComponentBase(MemoryTag memoryTag, int32_t creationMode) : EnableableComponent(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;

  // Gives back what the component holds of the running engine (before a stop or restart).
  virtual void ReleaseEngineObjects() = 0;
};

// Registers the base (abstract: no create function); the classes on it register after it.
void RegisterAudioComponentBaseClass();
