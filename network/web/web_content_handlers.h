// Download handlers that turn a response body into engine content: a texture decoded from image
// bytes, an asset archive streamed into an archive load as it arrives, and a sound clip that the
// audio module streams from the bytes received so far.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"
#include "foundation/threads/mutex.h"
#include "network/web/web_request_handlers.h"
#include "objects/core/object_ids.h"
#include "objects/interfaces/download_sources.h"

class StreamedArchiveLoad;
class Texture2D;

class TextureDownloadHandler final : public DownloadHandler {
 public:
  static TextureDownloadHandler* Create(bool nonReadable);

  size_t ReceiveData(const uint8_t* data, size_t length) override;
  void ReceiveContentLength(uint64_t length) override;
  // Decodes the bytes on a job of the global scheduler and waits for it.
  void CompleteContent() override;
  const uint8_t* GetData() const override { return bytes_.data; }
  uint64_t GetDataLength() const override { return bytes_.size; }
  uint64_t GetExpectedLength() const override { return bytes_.Capacity(); }
  float GetProgress() const override;
  // Null until decoded, and when the bytes are not an image.
  Texture2D* GetTexture() const { return texture_; }

 private:
  explicit TextureDownloadHandler(bool nonReadable) : nonReadable_(nonReadable ? 1 : 0) {
    bytes_.tag = kMemoryTagWebRequest;
  }
  ~TextureDownloadHandler() override { bytes_.FreeStorage(); }
  static void DecodeJob(void* handler);

  DynamicArray<uint8_t> bytes_;
  Texture2D* texture_ = nullptr;
  int32_t nonReadable_;
  std::atomic<uint64_t> size_{0};
};

constexpr int32_t kArchiveDownloadNew = 0;
constexpr int32_t kArchiveDownloadReceiving = 1;
constexpr int32_t kArchiveDownloadReceived = 2;
constexpr int32_t kArchiveDownloadLoaded = 3;
constexpr int32_t kArchiveDownloadFailed = -1;

class ArchiveDownloadHandler final : public DownloadHandler {
 public:
  // A zero hash: no cached copy is looked for.
  static ArchiveDownloadHandler* Create(const char* url, uint32_t expectedCrc, const Hash128& contentHash);

  // 1 when the archive load found a cached copy (no transfer then).
  WebRequestError CheckBeforeTransfer() override;
  size_t ReceiveData(const uint8_t* data, size_t length) override;
  void CompleteContent() override;
  float GetProgress() const override;
  bool IsDone() const override;
  WebRequestError GetResultCode() const override;
  // The loaded archive's object id (loaded on the first call once received); 0 when none.
  GlobalObjectId GetArchive();
  int32_t GetState() const { return state_.load(std::memory_order_acquire); }
  void Dispose();

 private:
  ArchiveDownloadHandler() = default;
  ~ArchiveDownloadHandler() override { Dispose(); }
  void Fail(const char* what);

  StreamedArchiveLoad* loader_ = nullptr;
  GlobalObjectId archive_ = 0;
  std::atomic<int32_t> state_{kArchiveDownloadNew};
};

class AudioDownloadHandler;

// The stream the audio module plays a downloaded clip from: the handler's bytes so far.
class DownloadAudioSource final : public DownloadStreamProvider {
 public:
  explicit DownloadAudioSource(AudioDownloadHandler* handler);
  ~DownloadAudioSource() override;
  bool IsComplete() override;
  void Lock() override;
  void Unlock() override;
  uint32_t GetTotalSize() override;
  const uint8_t* GetData() override;
  uint32_t GetReceivedSize() override;

 private:
  AudioDownloadHandler* handler_;
};

class AudioDownloadHandler final : public DownloadHandler {
 public:
  static AudioDownloadHandler* Create(const char* url, int32_t audioType);

  size_t ReceiveData(const uint8_t* data, size_t length) override;
  void ReceiveContentLength(uint64_t length) override;
  const uint8_t* GetData() const override { return bytes_.data; }
  uint64_t GetDataLength() const override { return size_.load(std::memory_order_acquire); }
  uint64_t GetExpectedLength() const override { return expected_.load(std::memory_order_acquire); }
  float GetProgress() const override;
  // Made on first use by the audio module from a new DownloadAudioSource; null without audio.
  void* GetClip();
  // Guards the bytes while the audio thread reads them and the transfer appends.
  Mutex& GetBytesMutex() { return mutex_; }

 private:
  AudioDownloadHandler() { bytes_.tag = kMemoryTagWebRequest; }
  ~AudioDownloadHandler() override { bytes_.FreeStorage(); }

  Mutex mutex_;
  DynamicArray<uint8_t> bytes_;
  std::atomic<uint64_t> size_{0};
  std::atomic<uint64_t> expected_{0};
  CoreString url_;
  int32_t audioType_ = 0;
  void* clip_ = nullptr;
};
