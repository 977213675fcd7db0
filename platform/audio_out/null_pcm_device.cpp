/*
 * Imitates a sound card by arithmetic on the monotonic clock, with no thread or timer. Open or
 * OpenCapture notes the start time; from it Write, Read and Delay work out how many frames have
 * passed since, so progress shows only when one of them is called. Writes also feed the kept bytes
 * and, when a path was set, a WAV file whose header is written at opening and again with the final
 * size in Close. Just unplugged_ and framesWritten are atomic; other calls must not overlap.
 */
#include "platform/audio_out/null_pcm_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/os_files.h"
#include "platform/os/little_endian_store.h"
#include "platform/os/os_time.h"

namespace {

// The plain 44-byte form: RIFF, a 16-byte fmt chunk (PCM, or IEEE float for the float kind), data.
// 8-bit PCM in WAV files is unsigned; the copy keeps the device's signed bytes, as tests read them.
void WriteWavHeader(int file, const PcmStreamFormat& format, uint32_t dataBytes) {
  uint8_t header[44] = {};
  const uint32_t sampleBytes = static_cast<uint32_t>(PcmKindBytes(format.kind));
  const uint32_t channels = static_cast<uint32_t>(format.channels);
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 1000 data bytes give 44 - 8 + 1000 = 1036.
  StoreLittleEndian32(header + 4, dataBytes + 36);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  StoreLittleEndian32(header + 16, 16);
  StoreLittleEndian16(header + 20, format.kind == kPcmFloat ? 3 : 1);
  StoreLittleEndian16(header + 22, channels);
  StoreLittleEndian32(header + 24, static_cast<uint32_t>(format.rate));
  StoreLittleEndian32(header + 28, static_cast<uint32_t>(format.rate) * channels * sampleBytes);
  StoreLittleEndian16(header + 32, channels * sampleBytes);
  StoreLittleEndian16(header + 34, sampleBytes * 8);
  std::memcpy(header + 36, "data", 4);
  StoreLittleEndian32(header + 40, dataBytes);
  OsWriteFileAt(file, 0, header, sizeof(header), nullptr);
}

}  // namespace

NullPcmDevice::NullPcmDevice(const PcmStreamFormat& format, const char* name) : format_(format) {
  // The array starts zeroed and its last byte is never written here, so a long name is cut but
  // stays terminated.
  std::strncpy(name_, name, kPcmNameLength - 1);
}

NullPcmDevice::~NullPcmDevice() { Close(); }

bool NullPcmDevice::CopyToWav(const char* path) {
  if (std::strlen(path) >= sizeof(wavPath_)) return false;
  std::strcpy(wavPath_, path);
  return true;
}

void NullPcmDevice::Close() {
  open_ = false;
  capture_ = false;
  // Setting wavFile_ to -1 below keeps a second Close, such as the destructor's, from writing the
  // header again.
  if (wavFile_ >= 0) {
    WriteWavHeader(wavFile_, format_, wavBytes_);
    OsCloseFile(wavFile_, nullptr);
  }
  wavFile_ = -1;
}

int32_t NullPcmDevice::ListPlayback(char (*names)[kPcmNameLength], int32_t capacity) {
  if (capacity < 1) return 0;
  std::strcpy(names[0], name_);
  return 1;
}

void NullPcmDevice::Replace(const char* name, int32_t rate) {
  std::memset(name_, 0, sizeof(name_));
  std::strncpy(name_, name, kPcmNameLength - 1);
  if (rate != 0) format_.rate = rate;
}

int NullPcmDevice::Open(const char* name, bool, const PcmStreamFormat&, uint32_t bufferFrames,
                        uint32_t periodFrames, PcmStreamFormat* opened) {
  // Checked before Close, so a wrong name leaves the current stream running.
  if (std::strcmp(name, name_) != 0) return -ENODEV;
  Close();
  if (wavPath_[0] != 0) {
    wavFile_ = OsOpenFile(wavPath_, kOsOpenWrite, nullptr);
    if (wavFile_ < 0) return -EACCES;
    wavBytes_ = 0;
    WriteWavHeader(wavFile_, format_, 0);
    OsSeekFile(wavFile_, 44, SEEK_SET, nullptr, nullptr);
  }
  unplugged_.store(false, std::memory_order_release);
  open_ = true;
  bufferFrames_ = bufferFrames;
  periodFrames_ = periodFrames;
  openedAt_ = OsMonotonicNanoseconds();
  written_ = 0;
  kept_.clear();
  // Reserved up front so that Write need not reallocate: 4096 stereo 16-bit frames are 16384
  // bytes.
  kept_.reserve(static_cast<size_t>(keepFrames) * format_.channels * PcmKindBytes(format_.kind));
  *opened = format_;
  return 0;
}

uint64_t NullPcmDevice::PlayedFrames() const {
  const uint64_t elapsed = OsMonotonicNanoseconds() - openedAt_;
  // Nanoseconds become microseconds before the multiplication, which would otherwise overflow 64
  // bits after some four days at 48000. Ten milliseconds give 10000 * 48000 / 1000000 = 480
  // frames.
  const uint64_t played = elapsed / 1000u * static_cast<uint64_t>(format_.rate) / 1000000u;
  // Capping at written_ keeps written_ - PlayedFrames() from wrapping below zero in Write and
  // Delay.
  return played < written_ ? played : written_;
}

int32_t NullPcmDevice::ListCapture(char (*names)[kPcmNameLength], int32_t capacity) {
  return captureSide ? ListPlayback(names, capacity) : 0;
}

int NullPcmDevice::OpenCapture(const char* name, const PcmStreamFormat&, uint32_t bufferFrames, uint32_t periodFrames,
                               PcmStreamFormat* opened) {
  if (!captureSide || std::strcmp(name, name_) != 0) return -ENODEV;
  Close();
  unplugged_.store(false, std::memory_order_release);
  open_ = capture_ = true;
  bufferFrames_ = bufferFrames;
  periodFrames_ = periodFrames;
  openedAt_ = OsMonotonicNanoseconds();
  // While capturing, written_ counts the frames read or dropped.
  written_ = 0;
  *opened = format_;
  return 0;
}

// What the clock recorded since the opening and was not read yet; an overrun drops the oldest.
int64_t NullPcmDevice::Read(void* frames, uint32_t count) {
  if (!open_ || !capture_) return -EBADFD;
  if (unplugged_.load(std::memory_order_acquire)) return -ENODEV;
  const uint64_t elapsed = OsMonotonicNanoseconds() - openedAt_;
  const uint64_t recorded = elapsed / 1000u * static_cast<uint64_t>(format_.rate) / 1000000u;
  // With a buffer of 64, 1000 frames recorded and 100 read, written_ jumps to 936 and 64 frames
  // wait.
  if (recorded - written_ > bufferFrames_) written_ = recorded - bufferFrames_;
  const uint64_t waiting = recorded - written_;
  const uint32_t taken = static_cast<uint32_t>(count < waiting ? count : waiting);
  std::memset(frames, 0, static_cast<size_t>(taken) * static_cast<size_t>(format_.channels) * PcmKindBytes(format_.kind));
  written_ += taken;
  return taken;
}

int64_t NullPcmDevice::Write(const void* frames, uint32_t count) {
  if (!open_ || capture_ || unplugged_.load(std::memory_order_acquire)) return -ENODEV;
  // Never waits: the part that fits is taken. With a buffer of 4096, 5000 frames written and 2000
  // played, 3000 are queued and 1096 more go in.
  const uint64_t queued = written_ - PlayedFrames();
  const uint64_t room = bufferFrames_ > queued ? bufferFrames_ - queued : 0;
  const uint32_t taken = static_cast<uint32_t>(count < room ? count : room);
  const size_t frameBytes = static_cast<size_t>(format_.channels) * static_cast<size_t>(PcmKindBytes(format_.kind));
  const size_t capacity = static_cast<size_t>(keepFrames) * frameBytes;
  if (kept_.size() < capacity) {
    const size_t bytes = std::min(capacity - kept_.size(), static_cast<size_t>(taken) * frameBytes);
    const uint8_t* source = static_cast<const uint8_t*>(frames);
    kept_.insert(kept_.end(), source, source + bytes);
  }
  if (wavFile_ >= 0) {
    const int64_t copied = OsWriteFile(wavFile_, frames, static_cast<uint64_t>(taken) * frameBytes, nullptr);
    if (copied > 0) wavBytes_ += static_cast<uint32_t>(copied);
  }
  written_ += taken;
  // Runs on across openings, unlike written_; relaxed order will do, as the counter publishes no
  // other data.
  framesWritten.fetch_add(taken, std::memory_order_relaxed);
  return taken;
}

int NullPcmDevice::Delay(uint32_t* frames) {
  if (!open_ || unplugged_.load(std::memory_order_acquire)) return -ENODEV;
  *frames = static_cast<uint32_t>(written_ - PlayedFrames());
  return 0;
}

std::vector<uint8_t> NullPcmDevice::Kept() const { return kept_; }
