// What the audio system manager needs of an emitter waiting for its scheduled start: the time it was
// given, its main voice, and the two re-applications a start and a pause change make.
#pragma once

#include "objects/core/object_ids.h"

class VoiceProxy;

// The time that means "no schedule".
constexpr double kNoScheduledStart = 0.0;

class ScheduledAudioEmitter {
 public:
  virtual ~ScheduledAudioEmitter() = default;
  // Seconds: above 0 an absolute audio time, below 0 a delay from now (negated).
  virtual double GetScheduledStartTime() const = 0;
  virtual VoiceProxy* GetMainVoice() const = 0;
  virtual void SetScheduledStartFlag() = 0;
  virtual void UpdateVoices3D() = 0;
  virtual void UpdatePauseState() = 0;
  // The manager's per-frame and fixed-step calls of an active emitter.
  virtual void FrameUpdate() {}
  virtual void FixedStepUpdate() {}
  // The mix group asset the emitter's output goes into (0: none), and its routing made again.
  virtual GlobalObjectId GetOutputMixGroup() const { return 0; }
  virtual void RouteGroups() {}
};
