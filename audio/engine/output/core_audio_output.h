// The default device output (kOutputKindAlsa): the mix played through a PCM device of the system.
// Self-driven: a feeder thread paced by a timer copies frames of an internal ring into the device
// as its buffer frees, and a mixer thread fills the ring blocks the feeder has passed, never the one
// it reads. A device that fails while playing is recovered on the next update when the same device
// is still there. When the device plays at another rate than the engine mixes at, a resampling
// unit of the engine's adapts the mix and the block length is scaled by the rates' ratio (without an
// engine graph the engine takes the device's rate instead).
#pragma once

#include <cstdint>

#include "platform/audio_out/pcm_device.h"

struct OutputDescriptor;
class AudioThread;
class ResamplingReaderUnit;

constexpr uint32_t kCoreAudioExclusiveFlag = 0x100;
// The system event raised when the re-opened device no longer takes the format in use.
constexpr int32_t kAudioSystemEventOutputLost = 1;
// The gain of a mono mix on both channels of a stereo or larger device.
constexpr float kMonoToStereoGain = 0.70710678f;

struct CoreAudioFields {
  PcmDevice* device;
  int32_t driverCount;
  char driverNames[kPcmMaxDevices][kPcmNameLength];
  uint8_t idInUse[16];
  int32_t driverInUse;
  bool exclusive;
  bool initialised;
  bool running;
  // Set by the feeder when the device fails; read by update (atomic builtins).
  int32_t deviceError;
  uint32_t deviceBufferFrames;
  uint32_t deviceFrameBytes;
  int32_t deviceKind;
  int32_t deviceChannels;
  int32_t mixChannels;
  int timerFd;
  uint32_t waitMs;
  AudioThread* feeder;
  AudioThread* mixer;
  uint8_t* ring;
  uint32_t ringFrames;
  uint32_t blockLength;
  uint32_t blockCount;
  // Running frame counts (atomic builtins): the feeder moves only readCount, copying frames up to
  // mixedCount; the mixer moves only mixedCount, filling whole blocks up to the block being read one
  // ring later. Ring block k holds the frames whose count / L is k modulo B.
  uint64_t readCount;
  uint64_t mixedCount;
  float* staging;
  float* adapt;
  // Plays the engine's mix at the device's rate when the two differ (null otherwise), with the
  // pass count its reads are told.
  ResamplingReaderUnit* rateAdapter;
  uint32_t adapterTick;
  // What the output was initialised with, for the recovery.
  int32_t savedRate;
  int32_t savedFormat;
  int32_t savedChannels;
  uint32_t savedBlockLength;
  // The engine's block length as init got it (before scaling), and the device's rate.
  uint32_t adapterBlockLength;
  int32_t deviceRate;
  // Counted by a memory report already (cleared by a report query without report).
  bool memoryCounted;
  // The capture devices, listed once (the instance's recordDriversValid).
  int32_t captureCount;
  char captureNames[kPcmMaxDevices][kPcmNameLength];
};

const OutputDescriptor* GetCoreAudioOutputDescriptor();
// A device object of the output's factory (null when memory runs out); the caller deletes it.
PcmDevice* CreateCoreAudioDevice();

// The device object new instances use: the playback device (pcm_device.h) unless a test installs
// another (null: that device again).
void SetCoreAudioDeviceFactory(PcmDeviceFactory factory);

// The 16-byte identifier of a device name (a hash, stable across runs).
void CoreAudioDeviceId(const char* name, uint8_t id[16]);
