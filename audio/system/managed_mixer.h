// What the audio system manager needs of a mixer asset it updates every frame: the frame step, the
// teardown of its live mixer, whether its output feeds a given mixer and which clock it follows.
#pragma once

class ManagedMixer {
 public:
  virtual ~ManagedMixer() = default;
  virtual void UpdateMixer(float elapsedSeconds) = 0;
  // Destroys the live mixer only (the constant definition stays).
  virtual void DestroyMixerInstance() = 0;
  // Whether this mixer's output group belongs to mixer.
  virtual bool OutputsInto(const ManagedMixer* mixer) const = 0;
  // False: game time; true: unscaled time.
  virtual bool FollowsUnscaledTime() const = 0;
};
