// The capture side of output type 6: the system's capture devices (at most 32, listed once, each
// with the 8- and 16-bit capabilities and the rate range its capture side takes) and one capture
// ring per record channel, which a reader thread fills from a PCM device opened for capture. The
// ring is the target sound's length in frames of its format and, with the loop flag, wraps.
#pragma once

#include <cstdint>

#include "audio/engine/core/output_record_channel.h"
#include "audio/engine/output/polled_ring_output.h"

struct OutputDescriptor;
struct OutputState;
class AudioThread;

// Rate and width pairs of the capture format word: mono and stereo bits of 11025, 22050, 44100 and
// 96000 Hz, 8- and 16-bit.
struct CaptureFormatPair {
  uint32_t bits;
  int32_t rate;
  int32_t sampleBits;
};
constexpr CaptureFormatPair kCaptureFormatPairs[8] = {
    {0x3, 11025, 8},      {0xC, 11025, 16},     {0x30, 22050, 8},     {0xC0, 22050, 16},
    {0x300, 44100, 8},    {0xC00, 44100, 16},   {0x30000, 96000, 8},  {0xC0000, 96000, 16}};

// Capability 0x8 for any 8-bit pair present, 0x10 for any 16-bit one; the lowest and highest rates
// present (lowest the largest integer and highest 0 when no bit is set).
void CaptureFormatsToCaps(uint32_t formats, uint32_t* caps, int32_t* lowestRate, int32_t* highestRate);

// One record channel's recording (in the record channel's outputState).
struct PolledRingCapture {
  PcmDevice* device;
  PolledRingFormat wave;
  uint8_t* ring;
  uint32_t ringBytes;
  bool loop;
  // The read position in ring bytes (atomic builtins; written by the reader only).
  uint32_t position;
  AudioThread* reader;
};

// The record slots of the output's descriptor.
void SetPolledRingCaptureSlots(OutputDescriptor* descriptor);
