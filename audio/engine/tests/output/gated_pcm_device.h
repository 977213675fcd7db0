// The shared part of the tests' PCM devices: frames are written and read only as far as the test
// grants them, written bytes are kept, and read frames are a running byte count. The device side of
// an output runs exactly as far as the test lets it.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio_out/pcm_device.h"

class GatedPcmDevice : public PcmDevice {
 public:
  // One playback device, "gated".
  int32_t ListPlayback(char (*names)[kPcmNameLength], int32_t capacity) override {
    if (capacity < 1) return 0;
    std::strcpy(names[0], "gated");
    return 1;
  }
  int64_t Write(const void* frames, uint32_t count) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (failing_) return -ENODEV;
    const uint32_t taken = std::min(count, granted_);
    const uint8_t* bytes = static_cast<const uint8_t*>(frames);
    taken_.insert(taken_.end(), bytes, bytes + static_cast<size_t>(taken) * frameBytes_);
    granted_ -= taken;
    return taken;
  }
  int64_t Read(void* frames, uint32_t count) override {
    std::lock_guard<std::mutex> hold(lock_);
    const uint32_t taken = std::min(count, granted_);
    uint8_t* bytes = static_cast<uint8_t*>(frames);
    for (size_t i = 0; i < static_cast<size_t>(taken) * frameBytes_; ++i) bytes[i] = static_cast<uint8_t>(recorded_++);
    granted_ -= taken;
    return taken;
  }
  uint32_t BufferFrames() const override { return buffer_; }
  uint32_t PeriodFrames() const override { return 0; }

  void Grant(uint32_t frames) {
    std::lock_guard<std::mutex> hold(lock_);
    granted_ += frames;
  }
  void Fail() {
    std::lock_guard<std::mutex> hold(lock_);
    failing_ = true;
  }
  std::vector<uint8_t> Taken() {
    std::lock_guard<std::mutex> hold(lock_);
    return taken_;
  }

 protected:
  // An opening of the format; the lock is held.
  void Opened(const PcmStreamFormat& format, uint32_t bufferFrames) {
    buffer_ = bufferFrames;
    frameBytes_ = static_cast<uint32_t>(PcmKindBytes(format.kind) * format.channels);
    failing_ = false;
  }

  std::mutex lock_;
  uint32_t buffer_ = 0;
  uint32_t granted_ = 0;
  uint32_t frameBytes_ = 0;
  uint32_t recorded_ = 0;
  bool failing_ = false;
  std::vector<uint8_t> taken_;
};
