// UploadChannel: one named, disk-backed connection to a web service. It owns a worker thread, a
// folder under the user's data folder, the batch queue that stores submitted events in batches,
// the uploader that sends them, a queue of file downloads, and reads and writes small files in its
// folder for its client. Results come back through the listener.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/text/core_string.h"
#include "network/telemetry/batch_uploader.h"
#include "network/telemetry/channel_worker.h"
#include "network/telemetry/event_batch_queue.h"
#include "network/web/http_request.h"
#include "network/web/response_file_writer.h"

class UploadChannelListener {
 public:
  virtual void OnDownloadFinished(const CoreString& name, const CoreString& entityTag, uint8_t changed,
                                  uint32_t status) = 0;
  virtual void OnFileRead(const CoreString& name, const CoreString& contents, uint8_t succeeded) = 0;

 protected:
  ~UploadChannelListener() = default;
};

// Where open channels are stepped every frame; the registry sets it.
class UploadChannel;
class UploadChannelActiveList {
 public:
  virtual void AddActive(UploadChannel* channel) = 0;
  virtual void RemoveActive(UploadChannel* channel) = 0;
  virtual void ForgetChannel(UploadChannel* channel) = 0;

 protected:
  ~UploadChannelActiveList() = default;
};

// Channel kinds: entries 1 and 2 are channels (their folder names); entry 3 names a batch's events file.
constexpr uint32_t kUploadChannelKindCount = 4;
const char* UploadChannelKindName(uint32_t kind);
constexpr const char* kUploadChannelsFolderName = "UploadChannels";
constexpr const char* kUploadQueueFolderName = "Queue";
constexpr uint32_t kUploadReadBufferSize = 2048;
constexpr uint32_t kChannelResetQueue = 1;
constexpr uint32_t kChannelResetFolder = 2;

class UploadChannel {
 public:
  UploadChannel() = default;
  ~UploadChannel();
  UploadChannel(const UploadChannel&) = delete;
  UploadChannel& operator=(const UploadChannel&) = delete;

  void SetKind(uint32_t kind);
  bool Open(const CoreString& name, uint32_t flags);
  // Once this returns, the worker no longer calls the listener it replaced (a core may end at once).
  void SetListener(UploadChannelListener* listener) {
    std::lock_guard<std::mutex> hold(listenerLock_);
    listener_ = listener;
  }
  void ConfigureUpload(const UploadConfig& config, const StreamDownloadHeaderMap* headers);
  bool StartQueue(const CoreString& context, uint32_t eventsPerBatch, int32_t flushInterval);
  bool PauseQueue(bool flushNow) { return queue_.Pause(flushNow); }
  bool StopQueue() { return queue_.Stop(); }
  bool StopUploader();
  void ResetBackoff() { uploader_.ResetBackoff(); }
  // False (the reference count untouched) unless the queue is started or paused.
  bool SubmitEvent(UploadEvent* event);
  bool Kick();
  bool ReadFile(const CoreString& name, CoreString& out);
  bool ReadFileAsync(const CoreString& name);
  bool WriteFile(const CoreString& name, const CoreString& text);
  bool Download(const CoreString& name, const CoreString& address, const StreamDownloadHeaderMap* headers);
  // Main thread, every frame; true when the channel no longer needs stepping.
  bool Update();
  bool Close();
  void AddReference() { references_.fetch_add(1); }
  void Release();

  // The root folder for this channel's files; empty: the persistent data folder, else the temporary.
  void SetRootFolder(const CoreString& root) { root_ = root; }
  void SetActiveList(UploadChannelActiveList* list) { activeList_ = list; }
  bool IsOpen() const { return open_ != 0; }
  uint32_t GetKind() const { return kind_; }
  const CoreString& GetChannelFolder() const { return channelFolder_; }
  const CoreString& GetQueueFolder() const { return queueFolder_; }
  EventBatchQueue& GetQueue() { return queue_; }
  BatchUploader& GetUploader() { return uploader_; }
  ChannelWorker& GetWorker() { return worker_; }
  int32_t GetReferenceCount() const { return references_.load(); }

 private:
  void BuildPaths(uint32_t flags);
  void StepDownloads();
  void DestroyDownloads();
  static void AddEventJob(void* event);
  static void ConfigureJob(void* data);
  void ApplyUploadConfig(const UploadConfig& config, const StreamDownloadHeaderMap* headers);
  static void ReadFileJob(void* request);

  uint32_t kind_ = 0;
  CoreString name_;
  CoreString kindName_;
  CoreString root_;
  CoreString channelFolder_;
  CoreString queueFolder_;
  UploadConfig config_;
  ChannelWorker worker_;
  HttpRequest request_;  // outlives the uploader, which detaches from it
  EventBatchQueue queue_;
  BatchUploader uploader_;
  char* readBuffer_ = nullptr;
  // Read by the worker's jobs while the main thread closes the channel.
  std::atomic<uint32_t> open_{0};
  std::atomic<int32_t> references_{1};
  std::vector<FileDownload*> downloads_;
  std::mutex listenerLock_;  // the worker's file reads call the listener under it
  UploadChannelListener* listener_ = nullptr;
  UploadChannelActiveList* activeList_ = nullptr;
};
