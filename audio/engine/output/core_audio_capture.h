// The capture side of the default device output (kOutputKindAlsa): the system's capture devices,
// and per record channel a capture stream of the device with a ring of 100 ms of the target sound's
// frames, which a reader thread fills from the write position on and wraps. A mono sound on a
// device that only records stereo keeps the first channel of each frame; a device that records at
// another rate than the sound's reports the rate it records at.
#pragma once

#include <cstdint>

#include "platform/audio_out/pcm_device.h"

struct OutputDescriptor;
class AudioThread;

// One record channel's recording (in the record channel's outputState).
struct CoreAudioRecordState {
  PcmDevice* device;
  // Set when the device records two channels for a mono sound.
  bool downmix;
  int32_t rate;
  uint8_t* ring;
  uint32_t ringFrames;
  // Bytes of one frame of the sound and of the device.
  uint32_t frameBytes;
  uint32_t deviceFrameBytes;
  // The ring's write position in frames (atomic builtins; written by the reader only).
  uint32_t position;
  // Frames read since the start (atomic builtins; written by the reader only) and when it started
  // (ms): a device is never read ahead of its clock.
  uint64_t captured;
  uint32_t startMs;
  // Device frames of one read for the down-mix.
  uint8_t* staging;
  uint32_t stagingFrames;
  AudioThread* reader;
};

// The record slots of the output's descriptor.
void SetCoreAudioCaptureSlots(OutputDescriptor* descriptor);
