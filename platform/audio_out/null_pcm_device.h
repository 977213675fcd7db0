// The device without sound: it takes frames at its own rate, channel count and kind as the
// monotonic clock plays them out of a buffer, keeps the first frames written for tests, copies every
// frame to a WAV file when asked to, and fails (-ENODEV) or changes its name on request, as a device
// that is unplugged or replaced. Opened for capture it records silence (zero bytes) at its own
// format as the monotonic clock runs; captureSide false makes it a device without a capture side.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/audio_out/pcm_device.h"

class NullPcmDevice final : public PcmDevice {
 public:
  NullPcmDevice(const PcmStreamFormat& format, const char* name);
  ~NullPcmDevice() override;

  int32_t ListPlayback(char (*names)[kPcmNameLength], int32_t capacity) override;
  int Open(const char* name, bool exclusive, const PcmStreamFormat& wished, uint32_t bufferFrames,
           uint32_t periodFrames, PcmStreamFormat* opened) override;
  int64_t Write(const void* frames, uint32_t count) override;
  int32_t ListCapture(char (*names)[kPcmNameLength], int32_t capacity) override;
  int OpenCapture(const char* name, const PcmStreamFormat& wished, uint32_t bufferFrames, uint32_t periodFrames,
                  PcmStreamFormat* opened) override;
  int64_t Read(void* frames, uint32_t count) override;
  int Delay(uint32_t* frames) override;
  uint32_t BufferFrames() const override { return bufferFrames_; }
  uint32_t PeriodFrames() const override { return periodFrames_; }
  // Ends the WAV copy of this opening (its header gets the final sizes).
  void Close() override;

  // From the next opening, the frames of each opening go to a WAV file at path (made anew). False
  // when the path is too long.
  // entry point for tests that keep what the null device played as a WAV file; game has no reader.
  bool CopyToWav(const char* path);

  // From now on every call fails with -ENODEV until the device is opened again.
  void Unplug() { unplugged_.store(true, std::memory_order_release); }
  // The device as a new one: a new name in the list, and (when rate is nonzero) a new rate.
  void Replace(const char* name, int32_t rate);
  // Changes the rate the device plays at from its next opening.
  void SetRate(int32_t rate) { format_.rate = rate; }
  // Bytes of the first frames written since the last opening (up to keepFrames frames).
  std::vector<uint8_t> Kept() const;
  uint32_t keepFrames = 4096;
  bool captureSide = true;
  std::atomic<uint64_t> framesWritten{0};

 private:
  uint64_t PlayedFrames() const;

  PcmStreamFormat format_;
  char name_[kPcmNameLength] = {};
  bool open_ = false;
  bool capture_ = false;
  std::atomic<bool> unplugged_{false};
  uint32_t bufferFrames_ = 0;
  uint32_t periodFrames_ = 0;
  uint64_t openedAt_ = 0;
  uint64_t written_ = 0;
  std::vector<uint8_t> kept_;
  char wavPath_[1024] = {};
  int wavFile_ = -1;
  uint32_t wavBytes_ = 0;
};
