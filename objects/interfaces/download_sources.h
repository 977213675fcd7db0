// What the web download layer lends to sound and movie playback while a download is still arriving:
// a stream provider that a fed sound owns and reads as a file, and a reference-counted buffer
// handler that a movie reads from. The networking layer implements both; until it lands only the
// tests make them (growing in-memory downloads).
#pragma once

#include <cstdint>

// The label a provider is allocated under; the sound that owns it frees it under the same label.
constexpr int32_t kDownloadStreamProviderMemoryTag = 26;

// A download a sound reads as its file; owned by the sound asset that reads it.
class DownloadStreamProvider {
 public:
  virtual ~DownloadStreamProvider() = default;
  virtual bool IsComplete() = 0;
  // Guards the received bytes against the download thread.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // The size the whole download will have.
  virtual uint32_t GetTotalSize() = 0;
  virtual const uint8_t* GetData() = 0;
  virtual uint32_t GetReceivedSize() = 0;
};

// A download a movie is played from; shared by counted references.
class DownloadBufferHandler {
 public:
  virtual void AddReference() = 0;
  virtual void Release() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual const uint8_t* GetData() = 0;
  virtual uint32_t GetReceivedSize() = 0;
  virtual bool IsComplete() = 0;
  // 0..1; 0 while the total is unknown.
  virtual float GetProgress() = 0;
  // Seconds the rest of the download is expected to take.
  virtual float GetEstimatedRemainingSeconds() = 0;

 protected:
  ~DownloadBufferHandler() = default;
};
