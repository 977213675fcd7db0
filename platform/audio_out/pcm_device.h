// One interface to a playback or capture device: list the devices, open one with a format (the
// device may change it to what it takes), write interleaved frames, ask how many frames wait to be
// played; or open a capture stream and read what it recorded. One object carries one stream at a
// time. Two devices implement it: ALSA, and a null device that plays frames on the monotonic clock
// and records silence on it. Results are 0 or a negative errno value (-ENODEV when the device is
// gone).
#pragma once

#include <cerrno>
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

  // Whether the named device takes exactly this format (0) without keeping it open; capture asks
  // for the capture side. The plain answer opens the stream and closes it again.
  virtual int Probe(const char* name, bool capture, const PcmStreamFormat& format) {
    PcmStreamFormat opened;
    const int result = capture ? OpenCapture(name, format, 4096, 1024, &opened) : Open(name, false, format, 4096, 1024, &opened);
    if (result < 0) return result;
    Close();
    return opened.rate == format.rate && opened.channels == format.channels && opened.kind == format.kind ? 0 : -EINVAL;
  }
  // Capture device names as ListPlayback; none for a device without a capture side.
  virtual int32_t ListCapture(char (*)[kPcmNameLength], int32_t) { return 0; }
  // Opens the named device for capture with the wished format (the opened one may differ); reading
  // never blocks.
  virtual int OpenCapture(const char*, const PcmStreamFormat&, uint32_t, uint32_t, PcmStreamFormat*) { return -ENODEV; }
  // Frames recorded since the last read, at most count (0 when none waits), or a negative errno.
  virtual int64_t Read(void*, uint32_t) { return -EBADFD; }
};


// Bytes of one sample of the kind (0 for others).
int32_t PcmKindBytes(int32_t kind);
// An ALSA device object (null when memory runs out); the caller deletes it.
PcmDevice* CreateAlsaPcmDevice();

using PcmDeviceFactory = PcmDevice* (*)();
// The playback device the audio outputs open when they were given no factory of their own: ALSA,
// or the process-wide factory installed here (the managed binding tests install the null device,
// so that sound plays silently on the clock). Null restores ALSA. Main thread, before an output
// opens its device.
void SetPlaybackPcmDeviceFactory(PcmDeviceFactory factory);
PcmDeviceFactory GetPlaybackPcmDeviceFactory();
PcmDevice* CreatePlaybackPcmDevice();
