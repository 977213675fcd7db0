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
  // The rate adapter of a device that captures at another rate than the sound's (sourceRate 0: none):
  // linear interpolation with an exact phase, in units of 1/targetRate of a device frame, from the
  // frame before the block (kept at the start of the source block) into the buffer above.
  int32_t sourceRate = 0;
  int32_t targetRate = 0;
  uint64_t phase = 0;
  float* source = nullptr;
  // Device frames captured and not yet taken (the adapter takes whole blocks).
  uint32_t waitingFrames = 0;
  // What the record moved in all: device frames read from the ring and sound frames written.
  uint64_t deviceFramesRead = 0;
  uint64_t soundFramesWritten = 0;
};

// The frames the sound buffer of an adapted record holds: what one block of device frames becomes
// at the sound's rate, and one more for the rounding.
inline uint32_t AdaptedBlockFrames(uint32_t blockLength, int32_t sourceRate, int32_t targetRate) {
  if (sourceRate <= 0 || targetRate <= 0) return blockLength;
  return static_cast<uint32_t>((static_cast<uint64_t>(blockLength) * static_cast<uint64_t>(targetRate) +
                                static_cast<uint64_t>(sourceRate) - 1u) /
                               static_cast<uint64_t>(sourceRate)) +
         1u;
}
