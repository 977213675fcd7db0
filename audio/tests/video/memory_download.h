// A download held in memory that grows as a test hands it more bytes: the stream provider a fed
// sound owns, and the buffer handler a movie reads.
#pragma once

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "objects/interfaces/download_sources.h"

class MemoryStreamProvider final : public DownloadStreamProvider {
 public:
  // Made under the tag the asset frees its provider with.
  static MemoryStreamProvider* Make(std::vector<uint8_t> bytes, uint32_t received) {
    void* memory = ENGINE_ALLOCATE(sizeof(MemoryStreamProvider), 26);
    auto* provider = new (memory) MemoryStreamProvider();
    provider->bytes = std::move(bytes);
    provider->received = received;
    return provider;
  }
  bool IsComplete() override { return received == bytes.size(); }
  void Lock() override { mutex.lock(); }
  void Unlock() override { mutex.unlock(); }
  uint32_t GetTotalSize() override { return static_cast<uint32_t>(bytes.size()); }
  const uint8_t* GetData() override { return bytes.data(); }
  uint32_t GetReceivedSize() override { return received; }

  std::vector<uint8_t> bytes;
  uint32_t received = 0;
  std::mutex mutex;
};

class MemoryDownload final : public DownloadBufferHandler {
 public:
  void AddReference() override { ++references; }
  void Release() override { --references; }
  void Lock() override { mutex.lock(); }
  void Unlock() override { mutex.unlock(); }
  const uint8_t* GetData() override { return bytes.data(); }
  uint32_t GetReceivedSize() override { return received; }
  bool IsComplete() override { return received == bytes.size(); }
  float GetProgress() override { return progress; }
  float GetEstimatedRemainingSeconds() override { return remainingSeconds; }

  std::vector<uint8_t> bytes;
  uint32_t received = 0;
  float progress = 0.0f;
  float remainingSeconds = 0.0f;
  int32_t references = 0;
  std::mutex mutex;
};
