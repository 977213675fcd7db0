// A download lent to playback while it arrives. DownloadStreamSource serves a sound, which owns it
// and destroys it (under kDownloadStreamProviderMemoryTag); DownloadBufferSource serves a movie and
// is shared by counted references. Each holds one reference to the download's stream and reads the
// stream's received bytes under the stream's own lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "objects/interfaces/download_sources.h"
#include "objects/interfaces/web_request_interface.h"

// The total a download will have, estimated from what arrived and its progress: received / progress
// truncated, or the bytes received when the progress is not above 0 or the quotient is not finite or
// above 2^32 - 1 (a tiny progress would otherwise give a size no download has); never less than the
// bytes received.
uint32_t EstimateDownloadTotalSize(uint64_t received, float progress);

class DownloadStreamSource final : public DownloadStreamProvider {
 public:
  // Takes a reference of its own.
  explicit DownloadStreamSource(StreamBase* stream);
  ~DownloadStreamSource() override;
  DownloadStreamSource(const DownloadStreamSource&) = delete;
  DownloadStreamSource& operator=(const DownloadStreamSource&) = delete;

  bool IsComplete() override { return stream_->IsDone(); }
  void Lock() override { stream_->LockReceived(); }
  void Unlock() override { stream_->UnlockReceived(); }
  // These three are read between Lock and Unlock.
  uint32_t GetTotalSize() override;
  const uint8_t* GetData() override { return stream_->GetReceivedData(); }
  uint32_t GetReceivedSize() override;

 private:
  StreamBase* stream_;
};

// A source for the stream in tagged memory, for a sound to own; null when memory runs out.
DownloadStreamSource* NewDownloadStreamSource(StreamBase* stream);

class DownloadBufferSource final : public DownloadBufferHandler {
 public:
  // The creator holds the first reference; the source takes one of the stream's.
  static DownloadBufferSource* Create(StreamBase* stream);
  void AddReference() override { references_.fetch_add(1, std::memory_order_relaxed); }
  void Release() override;
  void Lock() override { stream_->LockReceived(); }
  void Unlock() override { stream_->UnlockReceived(); }
  const uint8_t* GetData() override { return stream_->GetReceivedData(); }
  uint32_t GetReceivedSize() override;
  bool IsComplete() override { return stream_->IsDone(); }
  float GetProgress() override { return stream_->GetProgress(); }
  float GetEstimatedRemainingSeconds() override { return static_cast<float>(stream_->GetRemainingSeconds()); }

 private:
  explicit DownloadBufferSource(StreamBase* stream);
  ~DownloadBufferSource();
  StreamBase* stream_;
  std::atomic<int32_t> references_{1};
};
