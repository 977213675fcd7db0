// Output type 7: the engine's mix played from one looping ring over a PCM device of the system. The
// engine's feeder fills the ring behind the device's byte position, and a play thread of the
// output's loops the ring into the device, as a device looping over one buffer would. The play
// thread copies only as far as the feeder has mixed (the mark its unlock moves), so it never reads a
// block the feeder is writing or has not written yet for this lap. Capabilities
// come from probing six formats on the device. Recording (one at a time) keeps 99 of 100 blocks of
// 5 ms queued: the device side fills the queued blocks in order and hands each back, and a
// time-critical record thread queues the block before it again, so that the block most recently
// handed back stays out of the queue until the next one arrives.
#pragma once

#include <cstdint>

#include "audio/engine/core/output_record_channel.h"
#include "audio/engine/output/core_audio_output.h"
#include "audio/engine/output/polled_ring_output.h"
#include "platform/audio_out/pcm_device.h"

struct OutputDescriptor;
class AudioThread;

constexpr int32_t kOutputKindWaveDevice = 7;
constexpr uint32_t kWaveRecordBlocks = 100;
constexpr uint32_t kWaveRecordQueued = 99;
constexpr uint32_t kWaveRecordBlockMs = 5;

struct WaveDeviceFields {
  bool memoryCounted;
  PcmDevice* device;
  bool deviceOpen;
  // Read by the feeder while the play thread runs (atomic builtins).
  bool playing;
  uint8_t* ring;
  uint32_t ringBytes;
  uint32_t ringFrames;
  PolledRingFormat wave;
  int32_t driverInUse;
  int32_t driverCount;
  char driverNames[kPcmMaxDevices][kPcmNameLength];
  int32_t recordDriverCount;
  char recordDriverNames[kPcmMaxDevices][kPcmNameLength];
  // The play side: frames handed to the device (play thread only) and the device's position in
  // ring bytes (atomic builtins).
  uint64_t framesWritten;
  uint32_t positionBytes;
  // Frames of the ring, counted from start, that are ready to be played: the feeder moves it on
  // (release) once it has written a block, and the play thread copies no further (acquire).
  uint64_t mixedFrames;
  AudioThread* player;
  // Recording: the capture device, the device side that fills queued blocks, the record thread.
  PcmDevice* recorder;
  AudioThread* deviceSide;
  AudioThread* recordThread;
  OutputRecordChannel* recordChannel;
  // atomic builtins: set by recordStart, cleared by recordStop, read by both threads.
  bool recording;
  // Written only by the record thread, and only by the device side (atomic builtins).
  uint32_t requeued;
  uint32_t handedBack;
  // Frames of the block being filled (device side only).
  uint32_t blockFilled;
  PolledRingFormat recordWave;
  uint8_t* blocks;
  uint32_t blockBytes;
  uint32_t blockFrames;
  uint32_t frameBytes;
};

const OutputDescriptor* GetWaveDeviceOutputDescriptor();
// The device objects new instances use, for playback and for each recording (null: ALSA).
void SetWaveDeviceFactory(PcmDeviceFactory factory);
