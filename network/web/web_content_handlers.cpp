/*
 * Collects a response body as it arrives and turns it into a texture, an asset archive or a sound
 * clip. Texture and audio bytes gather in a growing buffer, while archive bytes go straight to a
 * streamed load and are not kept here. The texture is decoded when the content completes, the
 * archive id is fetched on the first request after receipt, and a clip can be made while bytes are
 * still arriving. Progress readers rely on atomic sizes and states; the audio buffer is also
 * guarded by a mutex, because its reader runs alongside the transfer.
 */
#include "network/web/web_content_handlers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/content/streamed_archive_load.h"
#include "app/queries/audio_module_interface.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/textures/texture_image_loading.h"

namespace {

// The audio module frees a stream source it refuses under its own objects' tag.
constexpr MemoryTag kMemoryTagDownloadAudioSource = 26;

void* AllocateContentHandler(size_t size) { return AllocateAligned(size, kMemoryTagWebRequest, 16, __FILE__, __LINE__); }

// An unknown whole of 0 gives 0 instead of a division by zero, and a part beyond the whole is held
// at 1: 512 of 2048 gives 0.25, 300 of 200 gives 1.
float RatioOf(uint64_t part, uint64_t whole) {
  if (whole == 0) return 0.0f;
  double ratio = static_cast<double>(part) / static_cast<double>(whole);
  return ratio > 1.0 ? 1.0f : static_cast<float>(ratio);
}

}  // namespace

// --- texture ---

TextureDownloadHandler* TextureDownloadHandler::Create(bool nonReadable) {
  void* memory = AllocateContentHandler(sizeof(TextureDownloadHandler));
  return memory == nullptr ? nullptr : new (memory) TextureDownloadHandler(nonReadable);
}

// Returning 0 tells the caller that the block was not taken. The size is published after the
// append, so GetProgress can read it without touching the array's own size.
size_t TextureDownloadHandler::ReceiveData(const uint8_t* data, size_t length) {
  if (!AppendWebDownloadBytes(bytes_, data, length)) return 0;
  size_.store(bytes_.size, std::memory_order_release);
  AddReceived(length);
  return length;
}

void TextureDownloadHandler::ReceiveContentLength(uint64_t length) { ReserveWebDownload(bytes_, length); }

// The ratio is taken against the buffer's capacity, not an announced length, so it can drop when
// the buffer grows: 900 of 1000 is 0.9, but 1100 of 2000 is 0.55.
float TextureDownloadHandler::GetProgress() const {
  return IsDone() ? 1.0f : RatioOf(size_.load(std::memory_order_acquire), bytes_.Capacity());
}

namespace {

// Lives on CompleteContent's stack and is lent to the job by address, so that function must not
// return before the semaphore is released.
struct TextureDecode {
  TextureDownloadHandler* handler;
  OsSemaphore done;
};

}  // namespace

void TextureDownloadHandler::DecodeJob(void* data) {
  TextureDecode* decode = static_cast<TextureDecode*>(data);
  TextureDownloadHandler* handler = decode->handler;
  Texture2D* texture = CreateTextureFromImageBytes(handler->bytes_.data, handler->bytes_.size, handler->nonReadable_ != 0);
  if (texture != nullptr) CompleteTextureFromImageBytes(*texture);
  handler->texture_ = texture;
  // Must stay the last step: the waiting thread may leave CompleteContent right after it, and the
  // record goes with that stack frame. The texture is already stored by then.
  OsSemaphoreRelease(&decode->done);
}

void TextureDownloadHandler::CompleteContent() {
  // A texture already made is kept, so a repeated call does not decode again; without bytes there
  // is nothing to decode.
  if (texture_ != nullptr || bytes_.size == 0) return;
  TextureDecode decode{this, {}};
  if (!OsSemaphoreInitialize(&decode.done, 0)) {
    ENGINE_ERROR("No semaphore for a downloaded texture's decoding");
    return;
  }
  // The transfer's worker is no thread of the global scheduler: it waits, the job runs there.
  JobScheduler* scheduler = GetJobScheduler();
  if (scheduler != nullptr) {
    scheduler->ScheduleSingle(&DecodeJob, &decode, JobHandle{}, kJobModeDeferred);
  } else {
    DecodeJob(&decode);
  }
  OsSemaphoreWait(&decode.done);
  OsSemaphoreDestroy(&decode.done);
  // Runs after the wait, so the texture pointer is already set when the base class completes.
  DownloadHandler::CompleteContent();
}

// --- archive ---

ArchiveDownloadHandler* ArchiveDownloadHandler::Create(const char* url, uint32_t expectedCrc, const Hash128& contentHash) {
  void* memory = AllocateContentHandler(sizeof(ArchiveDownloadHandler));
  if (memory == nullptr) return nullptr;
  ArchiveDownloadHandler* handler = new (memory) ArchiveDownloadHandler();
  bool useCache = !(contentHash == Hash128{});
  handler->loader_ = CreateStreamedArchiveLoad(url != nullptr ? url : "", contentHash, expectedCrc, useCache);
  // This reference is the handler's own, given back by Dispose. Without a load the handler is
  // still returned, and ReceiveData then refuses every block.
  if (handler->loader_ != nullptr) handler->loader_->AddReference();
  return handler;
}

void ArchiveDownloadHandler::Fail(const char* what) {
  CoreString text = loader_ != nullptr ? loader_->GetErrorText() : CoreString();
  ENGINE_ERROR("%s%s%s", what, text.Size() != 0 ? ": " : "", text.CStr());
  state_.store(kArchiveDownloadFailed, std::memory_order_release);
}

WebRequestError ArchiveDownloadHandler::CheckBeforeTransfer() {
  // A cached load that has failed does not count as a hit: the state becomes receiving and the
  // transfer goes ahead.
  if (loader_ != nullptr && loader_->HasCacheEntry() && loader_->IsDone() && !loader_->HasFailed()) {
    state_.store(kArchiveDownloadReceived, std::memory_order_release);
    return kWebRequestSatisfiedWithoutTransfer;
  }
  state_.store(kArchiveDownloadReceiving, std::memory_order_release);
  return kWebRequestOk;
}

size_t ArchiveDownloadHandler::ReceiveData(const uint8_t* data, size_t length) {
  int32_t state = GetState();
  if (loader_ == nullptr || archive_ != 0 || state == kArchiveDownloadFailed) return 0;
  // Outside the receiving state the block is reported as taken but not fed, so the transfer is not
  // stopped by it.
  if (state != kArchiveDownloadReceiving) return length;
  // The load takes pieces of at most 2 GiB.
  for (size_t done = 0; done < length;) {
    // Each piece is at most 1 GiB, which fits the signed 32-bit count: 2.5 GiB is fed as 1, 1 and
    // 0.5 GiB.
    int32_t piece = static_cast<int32_t>(std::min<size_t>(length - done, 0x40000000));
    loader_->Feed(data + done, piece, false);
    done += static_cast<size_t>(piece);
  }
  if (loader_->HasFailed()) {
    Fail("The downloaded archive could not be read");
    return 0;
  }
  AddReceived(length);
  return length;
}

void ArchiveDownloadHandler::CompleteContent() {
  if (GetState() != kArchiveDownloadReceiving || archive_ != 0 || loader_ == nullptr) return;
  if (GetReceivedBytes() == 0) {
    Fail("The archive download received nothing");
    return;
  }
  // An empty piece with the final flag tells the load that no more bytes follow. It may be sent
  // once: both outcomes below leave the receiving state, so a second call returns early.
  loader_->Feed(nullptr, 0, true);
  if (loader_->HasFailed()) {
    Fail("The downloaded archive could not be loaded");
    return;
  }
  state_.store(kArchiveDownloadReceived, std::memory_order_release);
}

// The first call after receipt asks the load for the id and moves the state to loaded or failed.
// Either way the state is no longer received, so later calls return the stored id without asking
// again.
GlobalObjectId ArchiveDownloadHandler::GetArchive() {
  if (GetState() == kArchiveDownloadReceived && archive_ == 0 && loader_ != nullptr) {
    archive_ = loader_->GetLoadedObjectId();
    if (archive_ != 0 && !loader_->HasFailed()) {
      state_.store(kArchiveDownloadLoaded, std::memory_order_release);
    } else {
      Fail("The downloaded archive could not be loaded");
    }
  }
  return archive_;
}

// A failure after bytes were counted still gives kWebRequestOk here; it shows in GetState instead.
WebRequestError ArchiveDownloadHandler::GetResultCode() const {
  return GetState() == kArchiveDownloadFailed && GetReceivedBytes() == 0 ? kWebRequestEmptyReply : kWebRequestOk;
}

float ArchiveDownloadHandler::GetProgress() const {
  if (loader_ == nullptr) return 0.0f;
  // A body of unannounced length leaves the expected size unknown: a finished load is all there.
  if (IsDone() && GetState() != kArchiveDownloadFailed) return 1.0f;
  uint64_t expected = loader_->GetExpectedSize();
  return RatioOf(static_cast<uint64_t>(loader_->GetBytesFed()), expected);
}

bool ArchiveDownloadHandler::IsDone() const {
  int32_t state = GetState();
  if (state == kArchiveDownloadReceived || state == kArchiveDownloadLoaded) return true;
  return loader_ != nullptr && loader_->IsDone();
}

// Clearing the pointer makes a second call harmless, which matters because the destructor calls
// this too.
void ArchiveDownloadHandler::Dispose() {
  if (loader_ != nullptr) loader_->Release();
  loader_ = nullptr;
}

// --- audio ---

DownloadAudioSource::DownloadAudioSource(AudioDownloadHandler* handler) : handler_(handler) { handler_->AddReference(); }
// Gives back the reference taken in the constructor, which keeps the handler and its bytes alive
// as long as the source exists.
DownloadAudioSource::~DownloadAudioSource() { handler_->Release(); }
bool DownloadAudioSource::IsComplete() { return handler_->IsDone(); }
// Hold this from GetData until the bytes have been read: an append under the same mutex may move
// the buffer.
void DownloadAudioSource::Lock() { handler_->GetBytesMutex().Lock(); }
void DownloadAudioSource::Unlock() { handler_->GetBytesMutex().Unlock(); }
uint32_t DownloadAudioSource::GetTotalSize() {
  // Lengths beyond 32 bits are capped, not wrapped: 5 GiB is reported as 4294967295.
  return static_cast<uint32_t>(std::min<uint64_t>(handler_->GetExpectedLength(), UINT32_MAX));
}
const uint8_t* DownloadAudioSource::GetData() { return handler_->GetData(); }
uint32_t DownloadAudioSource::GetReceivedSize() {
  return static_cast<uint32_t>(std::min<uint64_t>(handler_->GetDataLength(), UINT32_MAX));
}

AudioDownloadHandler* AudioDownloadHandler::Create(const char* url, int32_t audioType) {
  void* memory = AllocateContentHandler(sizeof(AudioDownloadHandler));
  if (memory == nullptr) return nullptr;
  AudioDownloadHandler* handler = new (memory) AudioDownloadHandler();
  handler->url_ = url != nullptr ? url : "";
  handler->audioType_ = audioType;
  return handler;
}

size_t AudioDownloadHandler::ReceiveData(const uint8_t* data, size_t length) {
  MutexLock lock(mutex_);
  if (!AppendWebDownloadBytes(bytes_, data, length)) return 0;
  size_.store(bytes_.size, std::memory_order_release);
  AddReceived(length);
  return length;
}

void AudioDownloadHandler::ReceiveContentLength(uint64_t length) {
  // Stored atomically ahead of the lock, so the total size can be read without the mutex; the lock
  // covers the reservation, which may move the buffer.
  expected_.store(length, std::memory_order_release);
  MutexLock lock(mutex_);
  ReserveWebDownload(bytes_, length);
}

// Measured against the announced length, unlike the texture handler: without one it stays 0 until
// the download is done.
float AudioDownloadHandler::GetProgress() const {
  return IsDone() ? 1.0f : RatioOf(size_.load(std::memory_order_acquire), expected_.load(std::memory_order_acquire));
}

// A clip is made once and then reused. When no clip results, nothing is remembered, so the next
// call tries again with a new source.
void* AudioDownloadHandler::GetClip() {
  if (clip_ != nullptr) return clip_;
  AudioModuleInterface* audio = GetAudioModuleInterface();
  if (audio == nullptr) return nullptr;
  void* memory = AllocateAligned(sizeof(DownloadAudioSource), kMemoryTagDownloadAudioSource, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  DownloadAudioSource* source = new (memory) DownloadAudioSource(this);
  // The module takes the source; a refused stream destroys it there.
  clip_ = audio->CreateSoundAssetFromStream(source, url_.CStr(), true, false, audioType_);
  return clip_;
}
