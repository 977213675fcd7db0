// One interface to a playback device: list the devices, open one with a format (the device may
// change it to what it takes), write interleaved frames, ask how many frames wait to be played.
// Two devices implement it: ALSA, and a null device that plays frames on the monotonic clock.
// Results are 0 or a negative errno value (-ENODEV when the device is gone).
#pragma once

#include <cstdint>

constexpr int32_t kPcmMaxDevices = 32;
constexpr int32_t kPcmNameLength = 128;

// Sample kinds, numbered as the audio engine's linear formats: signed 8, 16, packed 24 and 32 bits,
// 32-bit float.
constexpr int32_t kPcmSigned8 = 1;
constexpr int32_t kPcmSigned16 = 2;
constexpr int32_t kPcmSigned24 = 3;
constexpr int32_t kPcmSigned32 = 4;
constexpr int32_t kPcmFloat = 5;

struct PcmStreamFormat {
  int32_t rate = 0;
  int32_t channels = 0;
  int32_t kind = 0;
};

class PcmDevice {
 public:
  virtual ~PcmDevice() = default;
  // Playback device names, the default device first and none twice; the count (at most capacity).
  virtual int32_t ListPlayback(char (*names)[kPcmNameLength], int32_t capacity) = 0;
  // Opens the named device. Exclusive: the kinds from float down and the rates wished, 48000, 44100
  // are tried in that order and the first the device takes is used; shared: the wished kind (16-bit
  // when refused) at the rate the device gives for the wished one. *opened receives the format in
  // use, which may differ from the wish in every field.
  virtual int Open(const char* name, bool exclusive, const PcmStreamFormat& wished, uint32_t bufferFrames,
                   uint32_t periodFrames, PcmStreamFormat* opened) = 0;
  // Frames taken (at most count, fewer when the device's buffer is full), or a negative errno.
  virtual int64_t Write(const void* frames, uint32_t count) = 0;
  // Frames written and not yet played.
  virtual int Delay(uint32_t* frames) = 0;
  virtual uint32_t BufferFrames() const = 0;
  virtual uint32_t PeriodFrames() const = 0;
  virtual void Close() = 0;
};

// Bytes of one sample of the kind (0 for others).
int32_t PcmKindBytes(int32_t kind);
// An ALSA device object (null when memory runs out); the caller deletes it.
PcmDevice* CreateAlsaPcmDevice();
