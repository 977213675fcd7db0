// TextureUploadQueue: streams texture pixels from stream files to the graphics device without
// stalling the frame. A texture hands the queue an UploadRecord; the queue reads the bytes into one
// shared ring through the asynchronous file service (at most 32 reads in flight), decodes crunched
// data on jobs, and uploads a few records per frame within a time slice. Uploads therefore finish in
// the order the textures were queued. Enqueue and AcquireRecord work on any thread; everything else
// runs on the thread where the device's upload step runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "files/textures/upload_ring_buffer.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/text/core_string.h"
#include "serialization/streams/async_file_io.h"

class LockFreeQueue;
class LockFreeStack;
struct LockFreeQueueNode;

// Texture formats the queue itself tells apart.
constexpr int32_t kTextureFormatDxt1 = 10;
constexpr int32_t kTextureFormatDxt3 = 11;
constexpr int32_t kTextureFormatDxt5 = 12;
constexpr int32_t kTextureFormatRgba32 = 4;
constexpr int32_t kTextureFormatRgbaHalf = 17;
constexpr int32_t kTextureFormatBc6h = 24;
constexpr int32_t kTextureFormatDxt1Crunched = 28;
constexpr int32_t kTextureFormatDxt5Crunched = 29;

// Upload kinds (flag bits 14-17).
constexpr uint32_t kUploadKindTwoDimensional = 2;
constexpr uint32_t kUploadKindVolume = 4;
constexpr uint32_t kUploadFlagDeriveImages = 1u << 29;
constexpr uint32_t kUploadFlagSecondTexture = 1u << 30;
constexpr uint32_t kUploadFlagManyImages = 1u << 31;
constexpr uint32_t kDerivedImageModeOnlyA = 6;

inline uint32_t UploadMipCount(uint32_t flags) { return flags & 0xFF; }
inline uint32_t UploadAnisotropy(uint32_t flags) { return (flags >> 8) & 0x3F; }
inline uint32_t UploadKind(uint32_t flags) { return (flags >> 14) & 0xF; }
inline uint32_t UploadDerivedImageMode(uint32_t flags) { return (flags >> 18) & 0xF; }
inline uint32_t UploadFilterMode(uint32_t flags) { return (flags >> 22) & 0x7; }
inline uint32_t UploadWrapMode(uint32_t flags) { return (flags >> 25) & 0x3; }
inline uint32_t UploadColorSpace(uint32_t flags) { return (flags >> 27) & 0x3; }

struct UploadImage {
  uint8_t* pixels = nullptr;
  uint32_t imageSize = 0;  // bytes of one image
  int32_t format = 0;
  uint32_t imageCount = 0;
  int32_t width = 0, height = 0;
};

struct UploadRecord {
  int32_t textureId = 0;
  int32_t secondTextureId = 0;
  uint32_t bytesPerImage = 0;
  uint32_t faceSize = 0;
  uint32_t imageCount = 0;
  int32_t width = 0, height = 0;
  int32_t dataWidth = 0, dataHeight = 0;
  uint32_t reserved1 = 1;
  uint32_t samplerSettings = 0;
  int32_t format = 0;
  uint32_t flags = 0;
  uint8_t* data = nullptr;
  uint8_t* decodedData = nullptr;  // memory label 2
  UploadImage derivedImageA;
  UploadImage derivedImageB;
  void* texture = nullptr;
  uint64_t fileOffset = 0;
  std::atomic<uint32_t> completionCount{0};
  uint32_t reservedBytes = 0;
  JobHandle decodeJob;
  CoreString path;
  CoreString name;
  uint8_t decodeState = 0;  // 0 none, 1 conversion job started, 2 crunch decode job started
};

// The settings an upload applies to the device texture.
struct TextureUploadSettings {
  int32_t filterMode = 1;
  int32_t anisotropy = 1;
  int32_t wrapMode = 0;
  uint32_t samplerSettings = 0;
  int32_t format = 0;
};

// Where the pixels go: the two-dimensional and volume upload services over a device. False when
// nothing could be uploaded.
class TextureUploadTarget {
 public:
  virtual ~TextureUploadTarget();
  virtual bool UploadTexture2D(const TextureUploadSettings& settings, int32_t textureId, const uint8_t* data,
                               uint32_t dataSize, int32_t width, int32_t height, int32_t format, int32_t mipCount,
                               uint32_t colorSpace) = 0;
  virtual bool UploadTexture3D(const TextureUploadSettings& settings, int32_t textureId, const uint8_t* data,
                               uint32_t dataSize, int32_t width, int32_t height, int32_t depth, int32_t format,
                               int32_t mipCount) = 0;
  virtual void SetTextureDebugName(int32_t textureId, const char* name) = 0;
};

// What the queue needs of the texture code: the tail padding of a format (the bytes per pixel of an
// uncompressed one, 0 for a block-compressed one), and the derivation of the two extra images. The
// defaults answer from the pixel-format rules and derive nothing (the derivation fails with a report).
class TextureFormatServices {
 public:
  virtual ~TextureFormatServices();
  virtual uint32_t GetTailPadding(int32_t format);
  virtual bool IsCompressedFormat(int32_t format);
  virtual bool DeriveImages(UploadRecord& record);
  // Whether the capabilities allow half-float RGBA textures.
  virtual bool SupportsRgbaHalf();
};
void SetTextureFormatServices(TextureFormatServices* services);
// entry point for tests' checks: which format services are installed; game has no reader.
TextureFormatServices& GetTextureFormatServices();

// 17 for format 24 when half-float RGBA is allowed, otherwise 4.
// entry point for callers outside the engine that pick an upload format: nothing in game calls it; the upload queue
// decodes through the installed format services.
int32_t GetDecompressedFormat(int32_t format);

class TextureUploadQueue {
 public:
  static constexpr int kSlotCount = 32;

  TextureUploadQueue();
  ~TextureUploadQueue();
  TextureUploadQueue(const TextureUploadQueue&) = delete;
  TextureUploadQueue& operator=(const TextureUploadQueue&) = delete;
  bool IsValid() const { return valid_; }

  // A spare record, or a new empty one; null (reported) when none can be had.
  UploadRecord* AcquireRecord();
  // Queues the record; answers the record's completion count at this moment (for IsRecordDone). On
  // a failed node allocation nothing is queued and the answer is ~0u.
  uint32_t Enqueue(UploadRecord* record);
  void Update(TextureUploadTarget& target, int32_t timeSliceMs, int32_t bufferSizeMb, int32_t stopTextureId);
  static bool IsRecordDone(const UploadRecord* record, uint32_t completionCount) {
    return record->completionCount.load(std::memory_order_acquire) != completionCount;
  }
  void WaitForFrontRead();
  // entry point for callers outside the engine that must have one texture uploaded now: nothing in game calls it.
  void WaitForTexture(TextureUploadTarget& target, int32_t textureId, const UploadRecord* record,
                      uint32_t completionCount, int32_t bufferSizeMb);

  uint32_t GetIssued() const { return issued_; }
  uint32_t GetCompleted() const { return completed_; }
  uint32_t GetEnqueued() const { return enqueued_.load(std::memory_order_relaxed); }
  uint32_t GetRingCapacity() const { return ringCapacity_; }
  uint32_t GetPeakCapacity() const { return peakCapacity_; }
  bool HasRing() const { return ring_ != nullptr; }

 private:
  void PollReadSlots();
  void IssueReads();
  void SizeRing(int32_t bufferSizeMb);
  void Upload(TextureUploadTarget& target, UploadRecord* record);
  void StartDecode(UploadRecord* record);
  void ReleaseRecordBytes(UploadRecord* record);
  void CompleteRecord(UploadRecord* record);
  void ResetSlot(AsyncFileRequest& slot);
  LockFreeQueueNode* TakeNode(LockFreeStack* pool);
  uint32_t BytesFor(const UploadRecord* record) const;

  uint32_t issued_ = 0;
  uint32_t completed_ = 0;
  std::atomic<uint32_t> enqueued_{0};
  uint32_t ringCapacity_ = 0;
  uint32_t neededCapacity_ = 0;
  uint32_t readSlot_ = 0;
  uint32_t writeSlot_ = 0;
  uint32_t peakCapacity_ = 0;
  LockFreeQueue* pendingQueue_ = nullptr;
  LockFreeQueue* readyQueue_ = nullptr;
  LockFreeQueueNode* deferred_ = nullptr;
  AsyncFileRequest slots_[kSlotCount];
  // The record of each slot's read (the request itself carries no user data).
  UploadRecord* slotRecords_[kSlotCount] = {};
  UploadRingBuffer* ring_ = nullptr;
  LockFreeStack* pendingNodePool_ = nullptr;
  LockFreeStack* readyNodePool_ = nullptr;
  LockFreeStack* recordPool_ = nullptr;
  bool valid_ = false;
};

TextureUploadQueue* CreateTextureUploadQueue();
void DestroyTextureUploadQueue();
TextureUploadQueue* GetTextureUploadQueue();
