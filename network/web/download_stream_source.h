// DownloadStreamSource: a download lent to a sound that plays it while it arrives. It holds one
// reference to the download's stream and reads the stream's received bytes under the stream's own
// lock. The sound owns the source and destroys it (under kDownloadStreamProviderMemoryTag).
#pragma once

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
