// A bank codec opened on bytes through an in-memory engine file (opened with a key when given), with
// the file's reads counted, and the 16-bit samples of one sub-sound read through the engine's read.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/sound_create_info.h"

namespace bank_test {

class BankOnBytes {
 public:
  BankOnBytes(const CodecDescriptor* descriptor, const std::vector<unsigned char>& bytes, const char* key = nullptr)
      : bytes_(bytes) {
    if (registry_.CreateCodecInstance(descriptor, &instance_) != kAudioOk) return;
    MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    file->Init(nullptr, 0, 0);
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key);
    if (file->Open(nullptr, 0, false, keyBytes, key != nullptr ? static_cast<int32_t>(std::strlen(key)) : 0) != kAudioOk)
      return;
    instance_->AttachFile(file);
    // Every read of the codec passes the counter first.
    inner_ = instance_->state.readFile;
    innerHandle_ = instance_->state.fileHandle;
    instance_->state.readFile = CountedRead;
    instance_->state.fileHandle = this;
    innerSeek_ = instance_->state.seekFile;
    instance_->state.seekFile = CountedSeek;
  }
  ~BankOnBytes() {
    if (instance_ == nullptr) return;
    instance_->state.fileHandle = innerHandle_;
    CodecInstance::Release(instance_);
  }
  BankOnBytes(const BankOnBytes&) = delete;
  BankOnBytes& operator=(const BankOnBytes&) = delete;

  int32_t Open(uint32_t mode = 0, SoundCreateInfo* info = nullptr) {
    return instance_->descriptor.open(&instance_->state, mode, info);
  }
  CodecInstance* operator->() const { return instance_; }
  CodecState* State() const { return &instance_->state; }
  WaveFormatRecord Format(int32_t row) const {
    WaveFormatRecord format{};
    instance_->descriptor.getWaveFormat(&instance_->state, row, &format);
    return format;
  }
  // The sub-sound's 16-bit samples from position (frames) on, at most limit samples.
  std::vector<int16_t> Samples(int32_t row, uint32_t position = 0, size_t limit = 1u << 22, int32_t* result = nullptr) {
    std::vector<int16_t> out;
    int32_t r = instance_->Seek(row, position, kAudioUnitSamples);
    std::vector<unsigned char> buffer(4096);
    while (r == kAudioOk && out.size() < limit) {
      uint32_t got = 0;
      r = instance_->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
      for (uint32_t i = 0; i + 1 < got; i += 2)
        out.push_back(static_cast<int16_t>(buffer[i] | buffer[i + 1] << 8));
      if (got == 0) break;
    }
    if (result != nullptr) *result = r;
    if (out.size() > limit) out.resize(limit);
    return out;
  }

  // Reads the codec asked of the file, and the bytes they asked for.
  int reads = 0;
  uint64_t bytesRead = 0;

 private:
  static int32_t CountedRead(void* handle, void* buffer, uint32_t bytes, uint32_t* read) {
    auto* self = static_cast<BankOnBytes*>(handle);
    ++self->reads;
    self->bytesRead += bytes;
    return self->inner_(self->innerHandle_, buffer, bytes, read);
  }
  static int32_t CountedSeek(void* handle, uint32_t position) {
    auto* self = static_cast<BankOnBytes*>(handle);
    return self->innerSeek_(self->innerHandle_, position);
  }

  std::vector<unsigned char> bytes_;
  PluginRegistry registry_;
  CodecInstance* instance_ = nullptr;
  CodecFileRead inner_ = nullptr;
  CodecFileSeek innerSeek_ = nullptr;
  void* innerHandle_ = nullptr;
};

}  // namespace bank_test
