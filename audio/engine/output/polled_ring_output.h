// Output type 6: the engine's mix played from a looping ring of whole blocks that the engine's feeder
// thread fills through getPosition, lock and unlock, while a play thread of the output's hands the
// ring to a PCM device of the system from its write cursor on. The ring holds at least half a second
// (blocks beyond the engine's count are the instance's extraBlocks); 8-bit data is kept unsigned in
// the ring, as this output's format has it, and signed again for the device. A device that fails
// while playing marks the ring lost; the next lock opens it again and plays on.
//
// The output's generations differ in what the ring may hold: level 9 (the default) takes any linear
// format and channel count, levels 3 and 8 at most 16 bits and 2 channels; a setting chooses the
// level, so that a game (or a test) can ask for the older behaviour. A cooperative level and a
// desktop window have no meaning for PCM devices here and are not kept; the device's own mixer plays
// the ring at the engine's rate and format.
#pragma once

#include <cstdint>

#include "audio/engine/output/core_audio_output.h"
#include "audio/engine/output/wave_format_description.h"
#include "platform/audio_out/pcm_device.h"

struct OutputDescriptor;
class AudioThread;

constexpr int32_t kOutputKindPolledRing = 6;
// The ring holds at least this long.
constexpr uint32_t kPolledRingMinimumMs = 500;
constexpr int32_t kPolledRingMaxDrivers = 32;
constexpr int32_t kPolledRingDefaultApiLevel = 9;

struct PolledRingFields {
  bool memoryCounted;
  bool libraryBound;
  uint32_t initFlags;
  // Set by the play thread when the device fails, cleared by the lock that opens it again (atomic
  // builtins).
  int32_t bufferLost;
  int32_t apiLevel;
  PcmDevice* device;
  PolledRingFormat wave;
  uint32_t blockLength;
  uint32_t totalBlocks;
  uint32_t ringFrames;
  uint32_t ringBytes;
  uint8_t* ring;
  int32_t speakerMode;
  int32_t driverCount;
  char driverNames[kPolledRingMaxDrivers][kPcmNameLength];
  int32_t driverInUse;
  // The capture devices, listed once (the instance's recordDriversValid).
  int32_t captureCount;
  char captureNames[kPolledRingMaxDrivers][kPcmNameLength];
  uint32_t captureCaps[kPolledRingMaxDrivers];
  int32_t captureLowestRate[kPolledRingMaxDrivers];
  int32_t captureHighestRate[kPolledRingMaxDrivers];
  // The device's side: frames handed to it, and the cursors in ring bytes the feeder reads (atomic
  // builtins, written by the play thread only).
  uint64_t framesWritten;
  uint32_t playCursor;
  uint32_t writeCursor;
  uint8_t* staging;
  AudioThread* player;
  bool playing;
};

const OutputDescriptor* GetPolledRingOutputDescriptor();
// The generation new instances take (3, 8 or 9); process-wide.
// Tests replace the generation here to drive each ring layout; `game` uses kPolledRingDefaultApiLevel.
void SetPolledRingApiLevel(int32_t level);
// The device object new instances use (null: ALSA).
void SetPolledRingDeviceFactory(PcmDeviceFactory factory);
// A device object of that factory (null when memory runs out); the caller deletes it.
PcmDevice* CreatePolledRingDevice();
// T, the smallest block count of at least blockCount whose ring of blockLength frames each holds
// 500 ms at rate (integer milliseconds); 0 for a zero length or rate.
uint32_t PolledRingTotalBlocks(uint32_t blockLength, uint32_t blockCount, int32_t rate);
// The channel mask of a speaker mode: 1 0x4, 2 0x3, 3 0x33, 4 0x37, 5 0x3F, 6 0x63F, others 0.
uint32_t SpeakerModeChannelMask(int32_t speakerMode);
