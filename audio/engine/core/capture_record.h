// One running capture of an output into a sound: the record channel the output's record side
// fills, which device it reads and into which sound, how far the engine has read the output's
// capture ring and written the sound, and the float block the ring is read through.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/output_record_channel.h"

class SoundResource;

// Frames of the float block a capture is read through (a block of 32-bit samples per channel).
constexpr uint32_t kCaptureBlockFrames = 2048;

struct CaptureRecord {
  // In the output's capture list (owner: the record).
  AudioListNode link;
  // What the output's record side sees; its driver is the capture device's index.
  OutputRecordChannel channel;
  unsigned char identifier[16] = {};
  // Set when a capture that does not loop has filled its sound; the engine's update stops it.
  bool done = false;
  // Frames of the sound written so far.
  uint32_t writePosition = 0;
  bool loop = false;
  // The output's capture position at the last pass and the frames its ring holds.
  uint32_t lastPosition = 0;
  uint32_t bufferLength = 0;
  SoundResource* sound = nullptr;
  // Frames of the output's ring the engine has read (modulo its length).
  uint32_t readPosition = 0;
  float* buffer = nullptr;
  uint32_t blockLength = kCaptureBlockFrames;
};
