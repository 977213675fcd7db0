#include "network/telemetry/batch_uploader.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/files/path_operations.h"
#include "foundation/hashes/spooky_hash.h"
#include "foundation/reporting/report.h"
#include "foundation/text/guid_text.h"
#include "foundation/text/path_text.h"
#include "network/telemetry/channel_worker.h"

namespace {

uint32_t WallSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

constexpr const char* kAcceptHeader = "Accept";
constexpr const char* kAcceptValue = "*/*";
constexpr const char* kContentTypeHeader = "Content-Type";
constexpr const char* kContentTypeValue = "application/json";

bool IsTooOld(uint32_t now, uint32_t created, uint32_t maximumAge) {
  return maximumAge > 0 && created > 0 && now >= created && now - created >= maximumAge;
}

void AppendMember(CoreString& body, const CoreString& name, const CoreString& value) {
  body.PushBack('"');
  body.Append(name);
  body.Append("\":");
  body.Append(value);
}

// The destination of a kind-3 key: what follows its separator, else the whole key.
CoreString KeyAddress(const CoreString& key) {
  const size_t separator = key.Find(kEventKeySeparator);
  if (separator == static_cast<size_t>(-1) || separator + 1 >= key.Size()) return key;
  CoreString address;
  address.AssignSubstring(key, separator + 1, key.Size() - separator - 1);
  return address;
}

uint32_t KeyMode(const EventBatch& batch, uint32_t fallback) {
  if (batch.key.Empty()) return fallback;
  return static_cast<uint32_t>(std::strtoul(batch.key.CStr(), nullptr, 10));
}

}  // namespace

BatchUploader::BatchUploader() : sink_(this), clock_(&WallSeconds) {}

BatchUploader::~BatchUploader() {
  if (request_ != nullptr) request_->SetSink(nullptr);
}

bool BatchUploader::Init(const CoreString& folder, char* readBuffer, uint32_t readBufferSize, ChannelWorker* worker,
                         HttpRequest* request) {
  if (state_.load() != kUploaderClosed) return false;
  folder_ = folder;
  readBuffer_ = readBuffer;
  readBufferSize_ = readBufferSize;
  worker_ = worker;
  request_ = request;
  current_ = nullptr;
  own_.Clear();
  own_.folder = folder;
  liveBatchName_.Reset();
  request_->SetSink(&sink_);
  state_.store(kUploaderStopped);
  return true;
}

bool BatchUploader::Configure(const UploadConfig* config) {
  const uint32_t state = state_.load();
  if (state == kUploaderClosed) return false;
  if (state == kUploaderRunning) return true;
  config_ = config;
  request_->SetRequestHeader(kAcceptHeader, kAcceptValue);
  request_->SetRequestHeader(kContentTypeHeader, kContentTypeValue);
  state_.store(kUploaderRunning);
  if (current_ == nullptr && worker_ != nullptr) worker_->Schedule(&ScanAndSendJob, this);
  return true;
}

void BatchUploader::OnBatchStarted(EventBatch& batch) { liveBatchName_ = batch.idText; }

void BatchUploader::OnBatchReady(EventBatch& batch) {
  liveBatchName_.Reset();
  if (idle_.load() != 0) UploadBatch(batch);
}

bool BatchUploader::HasAddress(const EventBatch& batch) const {
  if (config_ == nullptr) return false;
  const uint32_t mode = KeyMode(batch, config_->mode);
  if (mode == 3) return !KeyAddress(batch.key).Empty();
  return mode == 1 ? !config_->documentAddress.Empty() : !config_->linesAddress.Empty();
}

void BatchUploader::FinishBatch(EventBatch& batch) {
  batch.Clear();
  current_ = nullptr;
  idle_.store(1);
}

bool BatchUploader::UploadBatch(EventBatch& batch) {
  const uint32_t state = state_.load();
  if (state != kUploaderRunning && state != kUploaderPaused) return false;
  // Without an address the batch stays on disk for a later configuration.
  if (!HasAddress(batch)) return false;
  idle_.store(0);
  batch.inUse = 1;
  batch.keep = 1;
  current_ = &batch;
  if (BuildAndSend(batch) != 0) return true;
  batch.Remove(batch.idText);
  FinishBatch(batch);
  return false;
}

void BatchUploader::ScanAndSendJob(void* uploader) { static_cast<BatchUploader*>(uploader)->ScanAndSend(); }

void BatchUploader::ScanAndSend() {
  if (current_ != nullptr) return;
  auto running = [this] {
    const uint32_t state = state_.load();
    return state == kUploaderRunning || state == kUploaderPaused;
  };
  while (running()) {
    EventBatch* batch = ScanFolder();
    if (batch == nullptr) break;
    if (!running()) break;
    if (!HasAddress(*batch)) {
      batch->Clear();
      break;
    }
    idle_.store(0);
    batch->inUse = 1;
    batch->keep = 1;
    current_ = batch;
    if (BuildAndSend(*batch) == 0) {
      batch->Remove(batch->idText);
      FinishBatch(*batch);
    }
    if (current_ != nullptr) return;
  }
  idle_.store(1);
  requestsInWindow_ = 0;
}

EventBatch* BatchUploader::ScanFolder() {
  const uint32_t start = clock_();
  for (int pass = 0; pass < 2; ++pass) {
    CoreStringSet entries;
    ListDirectoryEntriesDefault(folder_, entries);
    if (entries.empty()) return nullptr;
    for (const CoreString& entry : entries) {
      const uint32_t state = state_.load();
      if (state != kUploaderRunning && state != kUploaderPaused) return nullptr;
      const char* slash = std::strrchr(entry.CStr(), '/');
      const CoreString name(slash != nullptr ? slash + 1 : entry.CStr());
      // Not a batch of ours: neither read nor removed.
      if (!EventBatch::IsBatchEntryName(name.CStr())) continue;
      if (!liveBatchName_.Empty() && std::strcmp(name.CStr(), liveBatchName_.CStr()) == 0) return nullptr;
      auto attempt = attempts_.find(name);
      if (attempt == attempts_.end()) {
        const BatchName parsed = EventBatch::ParseBatchName(name.CStr());
        if (config_ != nullptr && IsTooOld(start, parsed.time, config_->maximumAge)) {
          ++droppedBatches_;
        } else if (!own_.HasMarker(name) && own_.Load(name, readBuffer_, readBufferSize_)) {
          return &own_;
        }
        own_.Clear();
      }
      if (own_.Remove(name)) {
        if (attempt != attempts_.end()) attempts_.erase(attempt);
      } else if (attempt == attempts_.end()) {
        attempts_[name] = 1;
      } else {
        ++attempt->second;
      }
    }
  }
  return nullptr;
}

uint32_t BatchUploader::BuildAndSend(EventBatch& batch) {
  uint32_t count = static_cast<uint32_t>(batch.events.size());
  if (config_->eventsPerRequest > 0 && config_->eventsPerRequest < count) count = config_->eventsPerRequest;
  eventsInRequest_ = count;
  if (count == 0) return 0;
  const uint32_t mode = KeyMode(batch, config_->mode);
  if (mode == 3) {
    request_->SetUrl(KeyAddress(batch.key).CStr());
    body_ = batch.events[0]->text;
    eventsInRequest_ = 1;
    flaggedInRequest_ = (batch.events[0]->flags & kUploadEventCloseBatch) != 0 ? 1 : 0;
  } else if (mode == 1) {
    request_->SetUrl(config_->documentAddress.CStr());
    BuildDocumentBody(batch, count);
  } else {
    request_->SetUrl(config_->linesAddress.CStr());
    BuildLinesBody(batch, count);
  }
  SetBodyAndHeaders();
  const uint32_t sent = requestsInWindow_;
  requestsInWindow_ = sent + 1;
  if (config_->requestsPerWindow > 0 && config_->windowPause > 0 && config_->requestsPerWindow < sent + 1) {
    requestsInWindow_ = 1;
    retryStart_.store(clock_());
    retryDelay_.store(config_->windowPause);
    return eventsInRequest_;
  }
  Resend();
  return eventsInRequest_;
}

void BatchUploader::BuildDocumentBody(const EventBatch& batch, uint32_t count) {
  flaggedInRequest_ = 0;
  body_ = "{";
  if (!batch.context.Empty()) AppendMember(body_, config_->contextMemberName, batch.context);
  bool first = true;
  for (uint32_t i = 0; i < count; ++i) {
    const UploadEvent* event = batch.events[i];
    if ((event->flags & kUploadEventCloseBatch) != 0) ++flaggedInRequest_;
    if (event->text.Empty()) continue;
    if (first) {
      if (!batch.context.Empty()) body_.PushBack(',');
      body_.PushBack('"');
      body_.Append(config_->eventsMemberName);
      body_.Append("\":[");
      first = false;
    } else {
      body_.PushBack(',');
    }
    body_.Append(event->text);
  }
  if (!first) body_.PushBack(']');
  body_.PushBack('}');
}

void BatchUploader::BuildLinesBody(const EventBatch& batch, uint32_t count) {
  flaggedInRequest_ = 0;
  body_.Reset();
  if (!batch.context.Empty()) {
    body_.PushBack('{');
    AppendMember(body_, config_->lineContextMemberName, batch.context);
    body_.Append("}\n");
  }
  for (uint32_t i = 0; i < count; ++i) {
    const UploadEvent* event = batch.events[i];
    if ((event->flags & kUploadEventCloseBatch) != 0) ++flaggedInRequest_;
    if (event->text.Empty()) continue;
    body_.Append(event->text);
    body_.PushBack('\n');
  }
}

void BatchUploader::BuildReportBody(const EventBatch& batch) {
  body_ = "{";
  if (!batch.context.Empty()) {
    AppendMember(body_, config_->contextMemberName, batch.context);
    body_.PushBack(',');
  }
  // Paths and names are ours (decimal ids, fixed file names), but the folder is escaped for JSON.
  CoreString folder;
  for (size_t i = 0; i < batch.folder.Size(); ++i) {
    const char c = batch.folder[i];
    if (c == '"' || c == '\\') folder.PushBack('\\');
    if (static_cast<unsigned char>(c) >= 0x20) folder.PushBack(c);
  }
  char numbers[256];
  std::snprintf(numbers, sizeof(numbers),
                "\",\"batch\":\"%s\",\"%s\":{\"removable\":%u,\"attribute\":%u},\"%s\":{\"removable\":%u,"
                "\"attribute\":%u}}}",
                batch.idText.CStr(), kBatchEventsFileName, batch.eventsFileRemovable, batch.eventsFileAttribute,
                kBatchContextFileName, batch.contextFileRemovable, batch.contextFileAttribute);
  body_.PushBack('"');
  body_.Append(config_->eventsMemberName);
  body_.Append("\":{\"folder\":\"");
  body_.Append(folder);
  body_.Append(numbers);
}

void BatchUploader::SetNumberHeader(const char* name, uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "%" PRIu64, value);
  request_->SetRequestHeader(name, text);
}

void BatchUploader::SetBodyAndHeaders() {
  attempt_ = 0;
  SetNumberHeader(kUploadEventCountHeader, eventsInRequest_);
  request_->SetBody(body_.CStr(), static_cast<int32_t>(body_.Size()));
  uint64_t hash[2] = {0, 0};
  SpookyHash128(body_.CStr(), body_.Size(), &hash[0], &hash[1]);
  uint8_t bytes[16];
  std::memcpy(bytes, hash, sizeof(bytes));
  request_->SetRequestHeader(kUploadBodyHashHeader, GuidToHexString(bytes).CStr());
  SetNumberHeader(kUploadDroppedBatchesHeader, droppedBatches_);
  droppedBatches_ = 0;
}

bool BatchUploader::Resend() {
  ++attempt_;
  SetNumberHeader(kUploadAttemptHeader, attempt_);
  SetNumberHeader(kUploadWindowHeader, requestsInWindow_);
  if (!request_->Send()) {
    // Never started, so it will not end either: tried again after the back-off.
    BackOff();
    return false;
  }
  requestActive_.store(1, std::memory_order_release);
  return true;
}

void BatchUploader::Update() {
  if (state_.load() != kUploaderRunning) return;
  if (requestActive_.load(std::memory_order_acquire) != 0) request_->Update();
  const uint32_t delay = retryDelay_.load();
  if (delay != 0 && clock_() - retryStart_.load() >= delay) {
    retryDelay_.store(0);
    if (worker_ != nullptr) worker_->Schedule(&RetryJob, this);
  }
}

void BatchUploader::OnRequestComplete(HttpResponseSink* sink) {
  const uint32_t state = state_.load();
  if (state != kUploaderRunning && state != kUploaderPaused) return;
  const uint32_t status = request_->GetStatus();
  requestActive_.store(0, std::memory_order_release);
  if (sink->HasFailed() && (status < 400 || status > 499)) {
    BackOff();
    return;
  }
  retryDelay_.store(0);
  backoffIndex_.store(0);
  if (worker_ != nullptr) worker_->Schedule(&UploadDoneJob, this);
}

void BatchUploader::BackOff() {
  uint32_t delay = kUploadDefaultRetryDelay;
  if (config_ != nullptr && !config_->retryDelays.empty()) {
    // The delay of this failure, then the next entry for a further one: the table starts with its
    // first entry and stays on its last.
    const uint32_t index = backoffIndex_.load();
    delay = config_->retryDelays[index];
    if (index + 1 < config_->retryDelays.size()) backoffIndex_.store(index + 1);
  }
  retryStart_.store(clock_());
  retryDelay_.store(delay);
}

void BatchUploader::ResetBackoff() {
  backoffIndex_.store(0);
  if (retryDelay_.load() != 0) {
    const bool table = config_ != nullptr && !config_->retryDelays.empty();
    retryDelay_.store(table ? config_->retryDelays[0] : kUploadDefaultRetryDelay);
  }
}

void BatchUploader::UploadDoneJob(void* uploader) { static_cast<BatchUploader*>(uploader)->UploadDone(); }

void BatchUploader::UploadDone() {
  if (current_ != nullptr) {
    EventBatch& batch = *current_;
    batch.DropFirstEvents(eventsInRequest_);
    const uint32_t state = state_.load();
    if (state != kUploaderRunning && state != kUploaderPaused) {
      if (batch.dirty != 0) {
        if (batch.events.empty()) {
          batch.Remove(batch.idText);
        } else {
          batch.Save();
        }
      }
      FinishBatch(batch);
      return;
    }
    if (BuildAndSend(batch) != 0) return;
    if (!batch.Remove(batch.idText)) {
      batch.TouchMarker(batch.idText);
      SendReport(batch);
      return;
    }
    FinishBatch(batch);
  }
  ScanAndSend();
}

void BatchUploader::RetryJob(void* uploader) { static_cast<BatchUploader*>(uploader)->Retry(); }

void BatchUploader::Retry() {
  const uint32_t state = state_.load();
  if (current_ == nullptr || (state != kUploaderRunning && state != kUploaderPaused)) return;
  EventBatch& batch = *current_;
  if (config_ != nullptr && IsTooOld(clock_(), batch.time, config_->maximumAge)) {
    ++droppedBatches_;
    if (batch.Remove(batch.idText)) {
      FinishBatch(batch);
      ScanAndSend();
    } else {
      batch.TouchMarker(batch.idText);
      SendReport(batch);
    }
    return;
  }
  Resend();
}

bool BatchUploader::SendReport(EventBatch& batch) {
  attempts_[batch.idText] = 1;
  BuildReportBody(batch);
  FinishBatch(batch);
  eventsInRequest_ = 0;
  SetBodyAndHeaders();
  return Resend();
}
