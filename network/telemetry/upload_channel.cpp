/*
 * Runs a channel's client calls partly on the calling thread and partly as jobs on its worker.
 * Open builds the folders, starts the worker and joins the queue to the uploader, so the kind and
 * root folder must be set before it. A submitted event goes through a worker job into the batch
 * queue, whose receiver is the uploader. Downloads stay off that path: Update steps them, one at a
 * time. Whoever schedules a job gives its data away only when the worker accepts it, and takes it
 * back otherwise.
 */
#include "network/telemetry/upload_channel.h"

#include <cstdio>

#include "files/application_folders.h"
#include "foundation/files/path_operations.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"

namespace {

const char* const kKindNames[kUploadChannelKindCount] = {"None", "Telemetry", "Transient", kBatchEventsFileName};

// Freed by ReadFileJob, or by ReadFileAsync when the worker refuses the job.
struct ReadFileRequest {
  CoreString name;
  UploadChannel* channel;
  std::atomic<int32_t> references{1};
};

}  // namespace

// A kind past the table, such as 4, gives an empty name instead of a read beyond its end.
const char* UploadChannelKindName(uint32_t kind) { return kind < kUploadChannelKindCount ? kKindNames[kind] : ""; }

// Close comes first so the worker has ended before any member goes. The list keeps closed channels
// too, so it must be told to drop this one before the pointer dies.
UploadChannel::~UploadChannel() {
  Close();
  if (activeList_ != nullptr) activeList_->ForgetChannel(this);
}

void UploadChannel::SetKind(uint32_t kind) {
  kindName_ = UploadChannelKindName(kind);
  kind_ = kind;
}

// With root /data, name game and kind 1, the channel folder becomes
// /data/UploadChannels/game/Telemetry and the queue folder is Queue beneath it.
void UploadChannel::BuildPaths(uint32_t flags) {
  CoreString root = root_;
  if (root.Empty()) root = GetPersistentDataFolder();
  if (root.Empty()) root = GetTemporaryFolder();
  channelFolder_ = root;
  channelFolder_.PushBack('/');
  channelFolder_.Append(kUploadChannelsFolderName);
  channelFolder_.PushBack('/');
  channelFolder_.Append(name_);
  channelFolder_.PushBack('/');
  channelFolder_.Append(kindName_);
  // This reset takes the queue and the client's own files with it, while the queue reset below
  // spares those files. Both come before the folder is created, so the queue folder is there again
  // afterwards.
  if ((flags & kChannelResetFolder) != 0) DeletePathIfPresent(channelFolder_.CStr(), true);
  queueFolder_ = AppendPathName(channelFolder_, kUploadQueueFolderName);
  if ((flags & kChannelResetQueue) != 0) DeletePathIfPresent(queueFolder_.CStr(), true);
  if (!IsDirectoryPath(queueFolder_)) CreateDirectoryRecursive(queueFolder_);
}

bool UploadChannel::Open(const CoreString& name, uint32_t flags) {
  if (open_ != 0) return false;
  char* buffer = static_cast<char*>(ENGINE_ALLOCATE(kUploadReadBufferSize, kMemoryTagUploadChannel));
  if (buffer == nullptr) {
    ENGINE_ERROR("No memory to open the upload channel %s", name.CStr());
    return false;
  }
  name_ = name;
  BuildPaths(flags);
  if (!worker_.Start()) {
    // Close does nothing on a channel that never opened, so the buffer has to be freed here.
    ENGINE_FREE(buffer, kMemoryTagUploadChannel);
    return false;
  }
  readBuffer_ = buffer;
  queue_.Init(queueFolder_, &worker_);
  uploader_.Init(queueFolder_, readBuffer_, kUploadReadBufferSize, &worker_, &request_);
  queue_.SetReceiver(&uploader_);
  if (activeList_ != nullptr) activeList_->AddActive(this);
  // Set last, so that calls checking it are refused until the queue and uploader are joined.
  open_ = 1;
  return true;
}

namespace {

// hasHeaders tells no headers given, which keeps the present ones, from an empty map, which
// replaces them.
struct ConfigureRequest {
  UploadChannel* channel;
  UploadConfig config;
  StreamDownloadHeaderMap headers;
  bool hasHeaders;
};

}  // namespace

void UploadChannel::ConfigureUpload(const UploadConfig& config, const StreamDownloadHeaderMap* headers) {
  // The uploader reads its configuration and headers on the worker: once the worker runs, a new
  // one is taken there, between two jobs, in the order it was given.
  if (open_ != 0) {
    ConfigureRequest* request = NewTagged<ConfigureRequest>(kMemoryTagUploadChannel);
    if (request == nullptr) {
      ENGINE_ERROR("No memory to configure the upload of %s", name_.CStr());
      return;
    }
    request->channel = this;
    request->config = config;
    request->hasHeaders = headers != nullptr;
    if (headers != nullptr) request->headers = *headers;
    // ConfigureJob frees an accepted request. A refused one is freed here and the configuration is
    // applied on the calling thread instead.
    if (worker_.Schedule(&ConfigureJob, request)) return;
    DeleteTagged(request, kMemoryTagUploadChannel);
  }
  ApplyUploadConfig(config, headers);
}

void UploadChannel::ConfigureJob(void* data) {
  auto* request = static_cast<ConfigureRequest*>(data);
  request->channel->ApplyUploadConfig(request->config, request->hasHeaders ? &request->headers : nullptr);
  DeleteTagged(request, kMemoryTagUploadChannel);
}

void UploadChannel::ApplyUploadConfig(const UploadConfig& config, const StreamDownloadHeaderMap* headers) {
  config_ = config;
  if (headers != nullptr && headers != &request_.RequestHeaders()) request_.RequestHeaders() = *headers;
  // The uploader gets the address of the member, not of the parameter, because ConfigureJob
  // deletes its request right after this returns.
  uploader_.Configure(&config_);
}

bool UploadChannel::StartQueue(const CoreString& context, uint32_t eventsPerBatch, int32_t flushInterval) {
  return queue_.Start(context, eventsPerBatch, flushInterval);
}

bool UploadChannel::StopUploader() {
  const uint32_t state = uploader_.GetState();
  if (state != kUploaderRunning && state != kUploaderPaused) return false;
  uploader_.SetState(kUploaderStopped);
  return true;
}

bool UploadChannel::SubmitEvent(UploadEvent* event) {
  const uint32_t state = queue_.GetState();
  if (state != kQueueStarted && state != kQueuePaused) return false;
  // The in-flight count and the extra reference are taken before scheduling, since the job may run
  // and drop both before Schedule returns. A refusal undoes them, and the caller keeps its own
  // reference either way.
  queue_.BeginInFlight();
  event->queue = &queue_;
  event->AddReference();
  if (!worker_.Schedule(&AddEventJob, event)) {
    event->Release();
    queue_.EndInFlight();
    return false;
  }
  return true;
}

void UploadChannel::AddEventJob(void* data) {
  UploadEvent* event = static_cast<UploadEvent*>(data);
  // Read before Release, which may free the event. The in-flight count ends last, so it covers the
  // whole job.
  EventBatchQueue* queue = event->queue;
  queue->AddEvent(event);
  event->Release();
  queue->EndInFlight();
}

bool UploadChannel::Kick() {
  if (open_ == 0) return false;
  worker_.Schedule(&BatchUploader::ScanAndSendJob, &uploader_);
  worker_.Schedule(&EventBatchQueue::FlushCurrentJob, &queue_);
  return true;
}

bool UploadChannel::ReadFile(const CoreString& name, CoreString& out) {
  if (open_ == 0) return false;
  const CoreString path = AppendPathName(channelFolder_, name);
  // A file of zero bytes is answered like a missing one: false, with out untouched.
  if (!IsFilePath(path) || GetFileSizeAtPath(path) == 0) return false;
  return ReadFileToString(out, path);
}

bool UploadChannel::ReadFileAsync(const CoreString& name) {
  if (open_ == 0) return false;
  ReadFileRequest* request = NewTagged<ReadFileRequest>(kMemoryTagUploadChannel);
  if (request == nullptr) {
    ENGINE_ERROR("No memory to read %s of an upload channel", name.CStr());
    return false;
  }
  request->name = name;
  request->channel = this;
  if (!worker_.Schedule(&ReadFileJob, request)) {
    DeleteTagged(request, kMemoryTagUploadChannel);
    return false;
  }
  return true;
}

void UploadChannel::ReadFileJob(void* data) {
  ReadFileRequest* request = static_cast<ReadFileRequest*>(data);
  CoreString text;
  const bool read = request->channel->ReadFile(request->name, text);
  {
    // Held through the call, so SetListener waits for a running callback. The listener must not
    // call SetListener from OnFileRead, as this mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> hold(request->channel->listenerLock_);
    UploadChannelListener* listener = request->channel->listener_;
    if (listener != nullptr) listener->OnFileRead(request->name, text, read ? 1 : 0);
  }
  if (request->references.fetch_sub(1) == 1) DeleteTagged(request, kMemoryTagUploadChannel);
}

bool UploadChannel::WriteFile(const CoreString& name, const CoreString& text) {
  if (open_ == 0) return false;
  ResponseFileWriter writer;
  if (!writer.Prepare(AppendPathName(channelFolder_, name))) return false;
  const bool written = text.Empty() ? writer.OpenFile()
                                    : writer.Write(reinterpret_cast<const uint8_t*>(text.CStr()), text.Size()) == text.Size();
  writer.OnSucceeded();
  return written;
}

bool UploadChannel::Download(const CoreString& name, const CoreString& address, const StreamDownloadHeaderMap* headers) {
  if (open_ == 0) return false;
  FileDownload* download = NewTagged<FileDownload>(kMemoryTagUploadChannel);
  if (download == nullptr) {
    ENGINE_ERROR("No memory to download %s", name.CStr());
    return false;
  }
  if (!download->Setup(channelFolder_, name, address)) {
    DeleteTagged(download, kMemoryTagUploadChannel);
    return false;
  }
  if (headers != nullptr) download->GetRequest().RequestHeaders() = *headers;
  downloads_.push_back(download);
  // A size of one means nothing else is under way. Of three downloads asked for in a row, the
  // first starts here and the others start from StepDownloads as their turn comes.
  if (downloads_.size() == 1) download->GetRequest().Start();
  return true;
}

void UploadChannel::StepDownloads() {
  if (downloads_.empty()) return;
  FileDownload* download = downloads_.front();
  download->GetRequest().Update();
  if (!download->IsFinished()) return;
  download->CheckEntityTag();
  // The finished download is still at the front during this call. If the listener asks for
  // another, Download sees a size of at least two and leaves the start to the last line here.
  if (listener_ != nullptr)
    listener_->OnDownloadFinished(download->GetName(), download->GetEntityTag(), download->IsChanged() ? 1 : 0,
                                  download->GetRequest().GetStatus());
  downloads_.erase(downloads_.begin());
  DeleteTagged(download, kMemoryTagUploadChannel);
  if (!downloads_.empty()) downloads_.front()->GetRequest().Start();
}

bool UploadChannel::Update() {
  // True makes the registry drop the channel from its stepping list, so a channel of kind 2 is not
  // stepped beyond its first Update.
  if (open_ == 0 || kind_ == 2) return true;
  StepDownloads();
  queue_.Update();
  uploader_.Update();
  return false;
}

void UploadChannel::DestroyDownloads() {
  for (FileDownload* download : downloads_) DeleteTagged(download, kMemoryTagUploadChannel);
  downloads_.clear();
}

bool UploadChannel::Close() {
  if (open_ == 0) return false;
  open_ = 0;
  if (activeList_ != nullptr) activeList_->RemoveActive(this);
  queue_.Close();
  uploader_.SetState(kUploaderClosed);
  // The worker must stop before the buffer goes, because the uploader was given that buffer along
  // with the worker. Downloads still waiting are then deleted without a call to the listener.
  worker_.Stop();
  ENGINE_FREE(readBuffer_, kMemoryTagUploadChannel);
  readBuffer_ = nullptr;
  DestroyDownloads();
  return true;
}

void UploadChannel::Release() {
  // fetch_sub gives the count before the drop, so 1 marks the last holder.
  if (references_.fetch_sub(1) == 1) {
    Close();
    DeleteTagged(this, kMemoryTagUploadChannel);
  }
}
