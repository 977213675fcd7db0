/*
 * Streams texture pixels from files to the graphics target without blocking the frame. Enqueue
 * puts a record on the pending queue; Update then moves it along by reserving ring memory and
 * issuing a file read, polling the read, starting a decode or derivation job where needed, and
 * finally uploading from the ready queue. Read slots are used in a circle, with readSlot_
 * following writeSlot_, so successful records become ready in the order they were issued. The
 * enqueued, issued and completed counts decide when the ring buffer may be replaced or freed. The
 * format services and the single queue instance are process-wide pointers that the methods use
 * without a lock.
 */
#include "files/textures/texture_upload_queue.h"

#include <new>

#include "files/textures/crunch/crunch_decoder.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/reporting/report.h"
#include "foundation/system/time_ticks.h"
#include "foundation/threads/lock_free_queue.h"
#include "foundation/threads/lock_free_stack.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

constexpr MemoryTag kQueueLabel = 5;
constexpr MemoryTag kPoolLabel = 23;
// The decoder allocates its output under this label, and Upload frees it with the same one.
constexpr MemoryTag kDecodedLabel = 2;
constexpr int kInitialPoolSize = 32;

TextureUploadQueue* gQueue = nullptr;
TextureFormatServices gDefaultFormatServices;
TextureFormatServices* gFormatServices = &gDefaultFormatServices;

// Queue nodes carry the record pointer as an integer in their first payload word, written by
// Enqueue and PollReadSlots.
UploadRecord* RecordOf(const LockFreeQueueNode* node) { return reinterpret_cast<UploadRecord*>(node->payload[0]); }

// Rounds up, so 5 gives 8, 8 stays 8 and 0 gives 1. The second loop condition stops at the top
// bit; without it a larger value would shift power to 0 and the loop would never end.
uint32_t NextPowerOfTwo(uint32_t value) {
  uint32_t power = 1;
  while (power < value && power < 0x80000000u) power <<= 1;
  return power;
}

// Runs on a job worker, or inside StartDecode when there are none. The record must stay out of the
// pool until the job ends, as the job writes its results straight into it.
void CrunchDecodeJob(void* userData) {
  UploadRecord* record = static_cast<UploadRecord*>(userData);
  const uint32_t kind = UploadKind(record->flags);
  const int32_t imageCount = kind == kUploadKindTwoDimensional ? 1 : 6;
  // Size and format are passed by address and overwritten by the decoder, so local copies keep the
  // record's own values unchanged when decoding fails.
  uint32_t size = record->bytesPerImage;
  int32_t format = record->format;
  uint8_t* pixels = DecodeCrunchedTexture(record->data, &size, &format, static_cast<int32_t>(UploadMipCount(record->flags)),
                                          record->width, record->height, imageCount, kDecodedLabel);
  if (pixels == nullptr) return;  // the decoder reported why
  record->decodedData = pixels;
  record->bytesPerImage = size;
  record->format = format;
  // The decoded size covers six faces here, so 49152 bytes give a face size of 8192.
  if (kind == kUploadKindVolume) record->faceSize = record->bytesPerImage / 6;
}

void DerivationJob(void* userData) {
  UploadRecord* record = static_cast<UploadRecord*>(userData);
  if (!gFormatServices->DeriveImages(*record)) {
    ENGINE_ERROR("Failed to build the derived images of the texture '%s'", record->name.CStr());
  }
}

}  // namespace

TextureUploadTarget::~TextureUploadTarget() = default;

TextureFormatServices::~TextureFormatServices() = default;
uint32_t TextureFormatServices::GetTailPadding(int32_t format) {
  // One pixel of an uncompressed format; block formats carry no tail.
  if (IsCompressedFormat(format)) return 0;
  return static_cast<uint32_t>(GetBytesPerPixel(format));
}
bool TextureFormatServices::IsCompressedFormat(int32_t format) { return IsCompressedTextureFormat(format); }
// The default derives nothing, so a record with the derive flag logs an error in DerivationJob
// unless other services are installed.
bool TextureFormatServices::DeriveImages(UploadRecord&) { return false; }
bool TextureFormatServices::SupportsRgbaHalf() { return false; }

// Stores the pointer without taking ownership, so the services must outlive their use here. Null
// brings back the defaults, which keeps gFormatServices non-null for the code that dereferences it
// unchecked.
void SetTextureFormatServices(TextureFormatServices* services) {
  gFormatServices = services != nullptr ? services : &gDefaultFormatServices;
}
TextureFormatServices& GetTextureFormatServices() { return *gFormatServices; }

int32_t GetDecompressedFormat(int32_t format) {
  return format == kTextureFormatBc6h && gFormatServices->SupportsRgbaHalf() ? kTextureFormatRgbaHalf
                                                                               : kTextureFormatRgba32;
}

// Fills each pool with 32 entries so that early uploads need no allocation. On the first failure
// valid_ turns false and the loop ends; whatever was already pushed is freed by the destructor.
// Check IsValid before using the queue, as the pools and queues may be null otherwise.
TextureUploadQueue::TextureUploadQueue() {
  for (AsyncFileRequest& slot : slots_) ResetSlot(slot);
  pendingQueue_ = LockFreeQueue::Create();
  readyQueue_ = LockFreeQueue::Create();
  pendingNodePool_ = LockFreeStack::Create();
  readyNodePool_ = LockFreeStack::Create();
  recordPool_ = LockFreeStack::Create();
  valid_ = pendingQueue_ && readyQueue_ && pendingNodePool_ && readyNodePool_ && recordPool_;
  if (!valid_) return;
  for (int i = 0; i < kInitialPoolSize && valid_; ++i) {
    void* pending = AllocateTagged(sizeof(LockFreeQueueNode), 16, kPoolLabel, 0, __FILE__, __LINE__);
    void* ready = AllocateTagged(sizeof(LockFreeQueueNode), 16, kPoolLabel, 0, __FILE__, __LINE__);
    void* record = AllocateTagged(sizeof(UploadRecord), 16, kPoolLabel, 0, __FILE__, __LINE__);
    if (pending) pendingNodePool_->Push(pending);
    if (ready) readyNodePool_->Push(ready);
    if (record) recordPool_->Push(new (record) UploadRecord());
    valid_ = pending && ready && record;
  }
}

// Each pointer is tested because the constructor may have stopped before everything existed.
TextureUploadQueue::~TextureUploadQueue() {
  auto freeNodes = [](LockFreeStack* pool) {
    if (pool == nullptr) return;
    while (void* node = pool->Pop()) FreeTagged(node, kPoolLabel);
    LockFreeStack::Destroy(pool);
  };
  auto freeQueue = [](LockFreeQueue* queue) {
    if (queue == nullptr) return;
    while (LockFreeQueueNode* node = queue->Pop()) FreeTagged(node, kPoolLabel);
    LockFreeQueue::Destroy(queue);
  };
  if (deferred_ != nullptr) FreeTagged(deferred_, kPoolLabel);
  freeQueue(pendingQueue_);
  freeQueue(readyQueue_);
  freeNodes(pendingNodePool_);
  freeNodes(readyNodePool_);
  if (recordPool_ != nullptr) {
    while (void* memory = recordPool_->Pop()) {
      UploadRecord* record = static_cast<UploadRecord*>(memory);
      // Records were built with placement new in tagged memory, so the destructor must be called
      // by hand before the bytes are freed.
      record->~UploadRecord();
      FreeTagged(record, kPoolLabel);
    }
    LockFreeStack::Destroy(recordPool_);
  }
  if (ring_ != nullptr) DeleteTagged(ring_, kPoolLabel);
}

// Makes a slot free again: IssueReads takes only slots whose status is kAsyncFileNotSubmitted.
// Path and offset are left alone because IssueReads overwrites them for the next read.
void TextureUploadQueue::ResetSlot(AsyncFileRequest& slot) {
  slot.status.store(kAsyncFileNotSubmitted, std::memory_order_relaxed);
  slot.kind = kAsyncFileRead;
  slot.waiter.store(0, std::memory_order_relaxed);
  slot.buffer = nullptr;
  slot.size = 0;
}

// An empty pool falls back to a fresh allocation, so the pools grow with demand. Null means memory
// ran out, and callers must handle it.
LockFreeQueueNode* TextureUploadQueue::TakeNode(LockFreeStack* pool) {
  void* node = pool->Pop();
  if (node == nullptr) node = AllocateTagged(sizeof(LockFreeQueueNode), 16, kPoolLabel, 0, __FILE__, __LINE__);
  return static_cast<LockFreeQueueNode*>(node);
}

// The completion count outlives reuse of the record. Someone still holding a count from an earlier
// upload would otherwise see it restart at zero and could mistake a finished upload for an open
// one.
UploadRecord* TextureUploadQueue::AcquireRecord() {
  void* memory = recordPool_->Pop();
  UploadRecord* record = nullptr;
  if (memory != nullptr) {
    record = static_cast<UploadRecord*>(memory);
    // The pool overwrote the first word; everything but the completion count starts empty again.
    uint32_t count = record->completionCount.load(std::memory_order_relaxed);
    record->~UploadRecord();
    record = new (memory) UploadRecord();
    record->completionCount.store(count, std::memory_order_relaxed);
    return record;
  }
  memory = AllocateTagged(sizeof(UploadRecord), 16, kPoolLabel, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("No memory for a texture upload record");
    return nullptr;
  }
  return new (memory) UploadRecord();
}

// Returns the completion count from before this upload; CompleteRecord adds one, so a returned 4
// is followed by 5 when the upload ends. On ~0u nothing was queued and the record is still the
// caller's.
uint32_t TextureUploadQueue::Enqueue(UploadRecord* record) {
  uint32_t count = record->completionCount.load(std::memory_order_acquire);
  LockFreeQueueNode* node = TakeNode(pendingNodePool_);
  if (node == nullptr) {
    ENGINE_ERROR("No memory to queue the upload of the texture '%s'", record->name.CStr());
    return ~0u;
  }
  node->payload[0] = reinterpret_cast<uintptr_t>(record);
  // Counted before the push. If the node were visible first, it could be issued and completed
  // while enqueued_ still lagged behind, and SizeRing's comparison of the counts would be wrong.
  enqueued_.fetch_add(1, std::memory_order_acq_rel);
  pendingQueue_->Push(node);
  return count;
}

// Clearing reservedBytes makes a second call for the same record harmless to the ring's
// accounting.
void TextureUploadQueue::ReleaseRecordBytes(UploadRecord* record) {
  if (ring_ != nullptr && record->reservedBytes != 0) ring_->Release(record->reservedBytes);
  record->reservedBytes = 0;
}

// Called for failed reads as well as uploads, so that waiters are released and issued_ and
// completed_ can meet again.
void TextureUploadQueue::CompleteRecord(UploadRecord* record) {
  ++completed_;
  record->completionCount.fetch_add(1, std::memory_order_acq_rel);
}

void TextureUploadQueue::StartDecode(UploadRecord* record) {
  const bool derive = (record->flags & kUploadFlagDeriveImages) != 0;
  // A nonzero state tells PollReadSlots that the work has been started, so polling the same slot
  // again does not start it twice. Derivation takes precedence: a crunched record with the derive
  // flag gets only the derivation job.
  record->decodeState = derive ? 1 : 2;
  JobFunction job = derive ? DerivationJob : CrunchDecodeJob;
  if (GetJobWorkerCount() > 0) {
    ScheduleJobDefaultDependency(&record->decodeJob, job, record, 0);
  } else {
    job(record);
  }
}

// Walks the slots from the oldest read and stops at the first unfinished one, even if later reads
// are done, which preserves the upload order. The visit limit ends the walk after one full circle.
void TextureUploadQueue::PollReadSlots() {
  for (int visited = 0; visited < kSlotCount; ++visited) {
    AsyncFileRequest& slot = slots_[readSlot_];
    int32_t status = slot.status.load(std::memory_order_acquire);
    if (status == kAsyncFileDone) {
      UploadRecord* record = slotRecords_[readSlot_];
      const bool crunched = record->format == kTextureFormatDxt1Crunched || record->format == kTextureFormatDxt5Crunched;
      if ((crunched || (record->flags & kUploadFlagDeriveImages) != 0) && record->decodeState == 0) StartDecode(record);
      // A null group means no job was scheduled, either because none was needed or because it ran
      // inline, so the record can move on at once.
      if (record->decodeState != 0 && record->decodeJob.group != nullptr && !IsJobComplete(&record->decodeJob)) {
        return;  // looked at again next frame
      }
      LockFreeQueueNode* node = TakeNode(readyNodePool_);
      if (node == nullptr) return;  // no memory now: the slot keeps the record until a later frame
      node->payload[0] = reinterpret_cast<uintptr_t>(record);
      // The record is handed on before its slot is cleared. From here the ready queue refers to
      // it, and the slot can take another read while the pixels stay in the ring.
      readyQueue_->Push(node);
      ResetSlot(slot);
      slotRecords_[readSlot_] = nullptr;
    } else if (status == kAsyncFileFailed) {
      UploadRecord* record = slotRecords_[readSlot_];
      ReleaseRecordBytes(record);
      if (record->decodeJob.group != nullptr) WaitForJob(&record->decodeJob);
      LogFormatted("Failed to read the pixels of the texture '%s' from '%s'\n", record->name.CStr(),
                   record->path.CStr());
      ResetSlot(slot);
      slotRecords_[readSlot_] = nullptr;
      CompleteRecord(record);
      recordPool_->Push(record);
    } else {
      return;
    }
    readSlot_ = (readSlot_ + 1) % kSlotCount;
  }
}

// Computes the ring space for one record in 64 bits, then rounds up to a multiple of 4: one image
// of 10 bytes with 4 bytes of tail makes 14, reserved as 16. Very large sums are capped at
// 0xFFFFFFF0 so that the result cannot wrap to a small number.
uint32_t TextureUploadQueue::BytesFor(const UploadRecord* record) const {
  uint64_t bytes = static_cast<uint64_t>(record->imageCount) * record->bytesPerImage +
                   gFormatServices->GetTailPadding(record->format);
  if ((record->flags & kUploadFlagDeriveImages) != 0) {
    for (const UploadImage* image : {&record->derivedImageB, &record->derivedImageA}) {
      bytes += static_cast<uint64_t>(image->imageCount) * image->imageSize + gFormatServices->GetTailPadding(image->format);
    }
  }
  bytes = (bytes + 3) & ~static_cast<uint64_t>(3);
  return bytes > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<uint32_t>(bytes);
}

void TextureUploadQueue::IssueReads() {
  if (ring_ == nullptr) return;
  // A node that could not be served last time goes first, since the queue offers no way to put it
  // back at the front.
  LockFreeQueueNode* node = deferred_ != nullptr ? deferred_ : pendingQueue_->Pop();
  deferred_ = nullptr;
  while (node != nullptr) {
    AsyncFileRequest& slot = slots_[writeSlot_];
    // A busy slot here means writeSlot_ has caught up with readSlot_ and the whole circle is in
    // use.
    if (slot.status.load(std::memory_order_acquire) != kAsyncFileNotSubmitted) {
      deferred_ = node;
      return;
    }
    UploadRecord* record = RecordOf(node);
    const uint32_t readSize = record->imageCount * record->bytesPerImage;
    const uint32_t bytes = BytesFor(record);
    // Records the demand of a request the present ring cannot hold, so that SizeRing can build a
    // larger one after the outstanding reads complete. With a 16 MB ring, a 20 MB record raises
    // neededCapacity_ to 20971520, and the next ring gets 32 MB.
    if (bytes >= ringCapacity_ && bytes > neededCapacity_) neededCapacity_ = bytes;
    uint8_t* memory = ring_->Allocate(bytes);
    if (memory == nullptr) {
      deferred_ = node;
      return;
    }
    record->reservedBytes = bytes;
    record->data = memory;
    if ((record->flags & kUploadFlagDeriveImages) != 0) {
      // The derived images follow the file's pixels, B before A, each after the previous image's
      // tail; BytesFor adds up the same parts. With 100 bytes read, 64 bytes for B and tails of 4,
      // B starts at 104 and A at 172. Only the first readSize bytes come from the file;
      // DeriveImages has to supply the rest.
      uint8_t* next = memory + readSize + gFormatServices->GetTailPadding(record->format);
      record->derivedImageB.pixels = next;
      next += record->derivedImageB.imageCount * record->derivedImageB.imageSize +
              gFormatServices->GetTailPadding(record->derivedImageB.format);
      record->derivedImageA.pixels = next;
    }
    slot.buffer = memory;
    slot.size = readSize;
    slot.offset = record->fileOffset;
    slot.path = record->path;
    slot.kind = kAsyncFileRead;
    slotRecords_[writeSlot_] = record;
    AsyncFileIO* io = GetAsyncFileIO();
    if (io != nullptr) {
      io->Enqueue(&slot);
    } else {
      // Without a file service the read fails like a missing file would.
      slot.status.store(kAsyncFileFailed, std::memory_order_release);
    }
    ++issued_;
    // The slot now holds the record pointer, so the node can already serve another Enqueue.
    pendingNodePool_->Push(node);
    writeSlot_ = (writeSlot_ + 1) % kSlotCount;
    node = pendingQueue_->Pop();
  }
}

void TextureUploadQueue::SizeRing(int32_t bufferSizeMb) {
  // Reads in flight and records awaiting upload point into the ring, so it may be replaced only
  // when everything issued has completed.
  if (completed_ != issued_) return;
  uint32_t expected = issued_;
  // Succeeds only when nothing is waiting to be issued, and then frees the idle ring. The atomic
  // exchange matters because another thread may enqueue at this moment: the count then differs,
  // the exchange fails and the ring is kept or built for the new record.
  if (enqueued_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
    if (ring_ != nullptr) {
      DeleteTagged(ring_, kPoolLabel);
      ring_ = nullptr;
    }
    ringCapacity_ = 0;
    neededCapacity_ = 0;
    issued_ = 0;
    completed_ = 0;
    return;
  }
  // Megabytes become bytes by the shift, so 3 gives 3145728, for which the ring is rounded up to
  // 4194304. The cap is the largest power of two that 32 bits can hold. The configured size is a
  // minimum; a larger recorded demand wins.
  uint64_t configured = static_cast<uint64_t>(bufferSizeMb < 0 ? 0 : bufferSizeMb) << 20;
  if (configured > 0x80000000u) configured = 0x80000000u;
  if (configured > neededCapacity_) neededCapacity_ = static_cast<uint32_t>(configured);
  if (neededCapacity_ <= ringCapacity_) return;
  if (ring_ != nullptr) {
    DeleteTagged(ring_, kPoolLabel);
    ring_ = nullptr;
  }
  ringCapacity_ = neededCapacity_;
  if (ringCapacity_ > peakCapacity_) peakCapacity_ = ringCapacity_;
  ring_ = NewTagged<UploadRingBuffer>(kPoolLabel, NextPowerOfTwo(ringCapacity_), kPoolLabel);
  if (ring_ != nullptr && !ring_->IsValid()) {
    DeleteTagged(ring_, kPoolLabel);
    ring_ = nullptr;
  }
  if (ring_ == nullptr) {
    ENGINE_ERROR("No memory for a texture upload buffer of %u bytes", ringCapacity_);
    // Zero makes the next Update try again. Until then IssueReads returns early and the records
    // stay queued.
    ringCapacity_ = 0;
  }
}

// Chooses the pixels and target textures from the record's flags. A failure is only logged, and
// Update completes the record regardless, so waiters do not hang on a bad texture.
void TextureUploadQueue::Upload(TextureUploadTarget& target, UploadRecord* record) {
  TextureUploadSettings settings;
  settings.filterMode = static_cast<int32_t>(UploadFilterMode(record->flags));
  settings.anisotropy = static_cast<int32_t>(UploadAnisotropy(record->flags));
  settings.wrapMode = static_cast<int32_t>(UploadWrapMode(record->flags));
  settings.samplerSettings = record->samplerSettings;
  settings.format = record->format;
  const int32_t mipCount = static_cast<int32_t>(UploadMipCount(record->flags));
  const uint32_t colorSpace = UploadColorSpace(record->flags);
  const bool derive = (record->flags & kUploadFlagDeriveImages) != 0;
  const bool second = (record->flags & kUploadFlagSecondTexture) != 0;
  bool uploaded = false;
  switch (UploadKind(record->flags)) {
    case kUploadKindTwoDimensional: {
      auto upload = [&](int32_t texture, const UploadImage& image) {
        TextureUploadSettings imageSettings = settings;
        imageSettings.format = image.format;
        return target.UploadTexture2D(imageSettings, texture, image.pixels, image.imageSize * image.imageCount,
                                      image.width, image.height, image.format, mipCount, colorSpace);
      };
      if (!derive) {
        const uint8_t* pixels = record->decodedData != nullptr ? record->decodedData : record->data;
        const uint32_t size = record->bytesPerImage * record->imageCount;
        uploaded = target.UploadTexture2D(settings, record->textureId, pixels, size, record->width, record->height,
                                          record->format, mipCount, colorSpace);
        // The same pixels go to both textures. The &= still makes the second call when the first
        // has failed, while the result reports either failure.
        if (second) {
          uploaded &= target.UploadTexture2D(settings, record->secondTextureId, pixels, size, record->width,
                                             record->height, record->format, mipCount, colorSpace);
        }
      } else if (UploadDerivedImageMode(record->flags) == kDerivedImageModeOnlyA) {
        uploaded = upload(record->textureId, record->derivedImageA);
      } else {
        uploaded = upload(record->textureId, record->derivedImageB);
        if (second) uploaded &= upload(record->secondTextureId, record->derivedImageA);
      }
      break;
    }
    case kUploadKindVolume: {
      const uint8_t* pixels = record->decodedData != nullptr ? record->decodedData : record->data;
      uploaded = target.UploadTexture3D(settings, record->textureId, pixels, record->bytesPerImage * record->imageCount,
                                        record->dataWidth, record->dataHeight, static_cast<int32_t>(record->imageCount),
                                        record->format, mipCount);
      break;
    }
    default:
      break;
  }
  // The target must be done with the pixels when its upload call returns: decoded memory is freed
  // here, and Update releases the ring bytes right afterwards.
  if (record->decodedData != nullptr) {
    FreeTagged(record->decodedData, kDecodedLabel);
    record->decodedData = nullptr;
  }
  if (!uploaded) ENGINE_ERROR("Failed to upload the texture '%s'", record->name.CStr());
  if (!record->name.Empty()) target.SetTextureDebugName(record->textureId, record->name.CStr());
}

// Meant to be called regularly from one thread, as the slot indices and deferred_ are changed
// without a lock. A time slice of zero or less uploads nothing but still polls and issues reads.
// The budget is tested before each upload, so a single long upload can exceed it.
void TextureUploadQueue::Update(TextureUploadTarget& target, int32_t timeSliceMs, int32_t bufferSizeMb,
                                int32_t stopTextureId) {
  const uint64_t budgetNanoseconds = static_cast<uint64_t>(timeSliceMs < 0 ? 0 : timeSliceMs) * 1000000u;
  const uint64_t start = GetTimeTicks();
  PollReadSlots();
  while (TicksToNanoseconds(GetTimeTicks() - start) < budgetNanoseconds) {
    LockFreeQueueNode* node = readyQueue_->Pop();
    if (node == nullptr) break;
    UploadRecord* record = RecordOf(node);
    if (record->decodeJob.group != nullptr) WaitForJob(&record->decodeJob);
    Upload(target, record);
    // Copied first because the record may be reused by another thread as soon as it is back in the
    // pool.
    const int32_t textureId = record->textureId;
    CompleteRecord(record);
    ReleaseRecordBytes(record);
    recordPool_->Push(record);
    readyNodePool_->Push(node);
    if (textureId == stopTextureId) break;
  }
  // Runs after the uploads, so completed_ is current, and before IssueReads, so that new reads get
  // their memory from the resized ring.
  SizeRing(bufferSizeMb);
  IssueReads();
}

// Waits on the oldest slot because PollReadSlots cannot get past it; finishing a later read would
// not bring any upload forward.
void TextureUploadQueue::WaitForFrontRead() {
  if (issued_ == 0) return;
  AsyncFileIO* io = GetAsyncFileIO();
  if (io != nullptr) io->Wait(&slots_[readSlot_]);
}

// Blocks until the record's upload has ended, handling earlier records on the way in slices of 2
// ms. Passing textureId as the stop texture returns control right after that upload instead of
// spending the rest of the slice on others.
void TextureUploadQueue::WaitForTexture(TextureUploadTarget& target, int32_t textureId, const UploadRecord* record,
                                        uint32_t completionCount, int32_t bufferSizeMb) {
  while (!IsRecordDone(record, completionCount)) {
    Update(target, 2, bufferSizeMb, textureId);
    WaitForFrontRead();
  }
}

// Calling this again returns the existing queue. The global is set only once the queue is valid,
// so GetTextureUploadQueue gives either null or a usable queue.
TextureUploadQueue* CreateTextureUploadQueue() {
  if (gQueue != nullptr) return gQueue;
  TextureUploadQueue* queue = NewTagged<TextureUploadQueue>(kQueueLabel);
  if (queue == nullptr || !queue->IsValid()) {
    ENGINE_ERROR("The texture upload queue could not be created");
    DeleteTagged(queue, kQueueLabel);
    return nullptr;
  }
  gQueue = queue;
  return queue;
}

void DestroyTextureUploadQueue() {
  DeleteTagged(gQueue, kQueueLabel);
  gQueue = nullptr;
}

TextureUploadQueue* GetTextureUploadQueue() { return gQueue; }
