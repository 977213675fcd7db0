// The one reading interface over every source a sound's bytes come from (an operating-system file,
// a memory block, the game's callbacks, an empty source): a logical position over a base offset, an
// optional double buffer whose halves a background reader thread fills ahead of the reader, byte
// order swapping, descrambling with a key, and the engine's file notifications. Positions and
// lengths are 32-bit; 0xFFFFFFFF is an unknown length.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/audio_memory.h"

struct AudioEngine;
struct AudioFileHooks;
struct AudioSemaphore;
struct MemoryReport;
class AudioFileReader;

constexpr uint32_t kAudioFileUnknownLength = 0xFFFFFFFFu;
constexpr int32_t kAudioFileNameLength = 256;
constexpr int32_t kAudioFileKeyLength = 32;
constexpr uint32_t kAudioFileMinimumHalf = 2048;

// Source kinds.
constexpr int32_t kAudioFileCallbacks = 0;
constexpr int32_t kAudioFileMemory = 1;
constexpr int32_t kAudioFileOs = 2;
constexpr int32_t kAudioFileNetwork = 3;
constexpr int32_t kAudioFileEmpty = 5;

// Flags.
constexpr uint32_t kAudioFileSeekable = 0x1;
constexpr uint32_t kAudioFileNotMemory = 0x2;
constexpr uint32_t kAudioFileWideName = 0x4;
constexpr uint32_t kAudioFileBigEndian = 0x8;
constexpr uint32_t kAudioFileFillRunning = 0x10;
constexpr uint32_t kAudioFileWaitingForFill = 0x20;
constexpr uint32_t kAudioFileFillQueued = 0x80;
constexpr uint32_t kAudioFileFirstHalfFilled = 0x100;
constexpr uint32_t kAudioFileSecondHalfFilled = 0x200;
constexpr uint32_t kAudioFileDescrambleFirst = 0x400;
constexpr uint32_t kAudioFileHighPriority = 0x1000;

// Request priorities.
constexpr int32_t kAudioFileHighPriorityFill = 100;
constexpr int32_t kAudioFileQueuedFill = 50;
constexpr int32_t kAudioFileBlockingRead = 0;

struct AudioFileRequest {
  void* handle = nullptr;
  class AudioFile* file = nullptr;
  uint32_t position = 0;
  uint32_t size = 0;
  int32_t priority = 0;
  void* destination = nullptr;
  std::atomic<uint32_t> done{0};
  // 54 while pending.
  std::atomic<int32_t> result{0};
  void (*complete)(AudioFileRequest* request, int32_t result) = nullptr;
  void* userData = nullptr;
};

class AudioFile {
 public:
  AudioFile();
  virtual ~AudioFile();
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  // Clears the state, positions, name and key and stores the engine (may be null: no hooks), the
  // block size and the size of the read buffer.
  void Init(AudioEngine* engine, uint32_t blockSize, uint32_t bufferSize);
  // Keeps at most 32 key bytes, makes the read buffer (buffer size + 1, 43) when missing, opens the
  // source (its failure frees the buffer), copies the name (a 16-bit name narrowed to UTF-8) and
  // tells the engine. Without a block size the source's alignment is taken.
  int32_t Open(const void* name, uint32_t blockSize, bool wideName, const unsigned char* key, int32_t keyLength);
  // Stops the reader's fills, waits for queued ones, closes the source, tells the engine, frees the
  // buffer. Safe to call twice.
  int32_t Close();

  // count elements of size bytes; a read crossing the visible length returns what lies before it
  // and 22; a position past it 19; a null destination or a total above 2 GiB 37.
  int32_t Read(void* destination, uint32_t size, uint32_t count, uint32_t* elementsRead);
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t ReadU8(uint8_t* out);
  int32_t ReadU16(uint16_t* out);
  int32_t ReadU32(uint32_t* out);
  int32_t ReadU8As16(uint16_t* out);
  int32_t ReadU8As32(uint32_t* out);
  int32_t ReadU16As32(uint32_t* out);
  int32_t ReadS8As32(int32_t* out);
  int32_t ReadS16As32(int32_t* out);
  // Origin 0 from the base offset, 1 from the position, 2 from the end; others 37.
  int32_t Seek(int64_t offset, int32_t origin);
  int32_t Tell(uint32_t* out);
  int32_t SetBaseOffset(uint32_t offset);
  int32_t GetBaseOffset(uint32_t* out) const;
  int32_t SetName(const char* name);
  // Two halves of halfSize (at least 2048 and the alignment, a multiple of it) filled ahead; with
  // existing the bytes buffered so far are kept. A file without alignment stays unbuffered.
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t EnableBuffering(uint32_t halfSize, bool existing);
  // Makes a running fill stop after its current piece.
  void Interrupt() { interrupted_.store(true, std::memory_order_release); }
  int32_t ReportMemory(MemoryReport* report) const;
  // The source's tags (none here: 76), and the list of those not yet handed to the codec (null
  // without).
  virtual int32_t GetTag(const char* name, int32_t index, void* out);
  virtual class TagList* PendingTags() { return nullptr; }
  // Raises the interrupt and stops the source's asynchronous work.
  void Stop();

  // One half filled; the reader thread calls it for queued fills (blocking false).
  int32_t FillHalf(bool blocking);
  // What the reader thread owes this file.
  int32_t QueuedFills() const { return queuedFills_.load(std::memory_order_acquire); }
  void FillTaken();

  // The result of the last fill and how much of its half it filled (percent).
  int32_t LastFillResult() const;
  uint32_t FillPercent() const;
  uint32_t Length() const { return length_; }
  uint32_t FileSize() const { return fileSize_; }
  uint32_t Flags() const { return flags_.load(std::memory_order_acquire); }
  void SetFlags(uint32_t set, uint32_t clear);
  int32_t SourceKind() const { return sourceKind_; }
  const char* Name() const { return name_; }
  uint32_t BufferSize() const { return bufferSize_; }
  uint32_t HalfSize() const { return halfSize_; }
  AudioEngine* Engine() const { return engine_; }
  void SetNotificationData(void* handle, void* userData) { notifyHandle_ = handle, notifyData_ = userData; }

  AudioListNode readerNode;  // owner: the file

 protected:
  // The source's operations: open (records the size and the alignment), close, read at the source's
  // own position, seek it, cancel asynchronous work, and the request read (default: seek when the
  // request is elsewhere, then read).
  virtual int32_t OpenSource(const void* name, bool wideName, uint64_t* size, uint32_t* alignment) = 0;
  virtual int32_t CloseSource() = 0;
  virtual int32_t ReadSource(void* destination, uint32_t size, uint32_t* read) = 0;
  virtual int32_t SeekSource(uint32_t position) = 0;
  virtual void CancelSource() {}
  virtual int32_t ReadRequest(AudioFileRequest* request, uint32_t* read, bool blocking);
  // The object's own size for the memory report.
  virtual uint32_t ObjectSize() const = 0;

  bool IsInterrupted() const { return interrupted_.load(std::memory_order_acquire); }
  const AudioFileHooks* Hooks() const;

  int32_t sourceKind_ = kAudioFileMemory;
  uint32_t sourcePosition_ = 0;

 private:
  int32_t Refill();
  int32_t RestartBuffer(uint32_t position);
  int32_t ReadDirect(unsigned char* destination, uint32_t size, uint32_t* read);
  void WaitForFills(bool queuedToo);
  void NotifyRead(uint32_t bytes) const;
  void NotifySeek(uint32_t position) const;
  void LeaveReader();

  AudioEngine* engine_ = nullptr;
  void* notifyHandle_ = nullptr;
  void* notifyData_ = nullptr;
  uint32_t length_ = kAudioFileUnknownLength;
  uint32_t requestedLength_ = kAudioFileUnknownLength;
  uint32_t fileSize_ = kAudioFileUnknownLength;
  std::atomic<bool> interrupted_{false};
  char name_[kAudioFileNameLength + 1] = {};
  unsigned char key_[kAudioFileKeyLength] = {};
  int32_t keyLength_ = 0;
  uint32_t keyIndex_ = 0;
  // The buffer maps file position p to offset p % bufferSize_; the window [bufferStart_, bufferEnd_)
  // is what it holds, changed under windowLock_ (the reader thread moves bufferEnd_).
  uint32_t bufferSize_ = 0;
  uint32_t halfSize_ = 0;
  uint32_t initBufferSize_ = 0;
  uint32_t position_ = 0;
  uint32_t bufferStart_ = 0;
  uint32_t bufferEnd_ = 0;
  uint32_t baseOffset_ = 0;
  uint32_t fillPercent_ = 0;
  int32_t lastFill_ = 0;
  int32_t halfIndex_ = 0;
  mutable std::mutex windowLock_;
  AudioFileReader* reader_ = nullptr;
  std::atomic<int32_t> queuedFills_{0};
  std::atomic<uint32_t> flags_{0};
  AudioFileRequest request_;
  int32_t requestState_ = 0;
  unsigned char* buffer_ = nullptr;
  bool open_ = false;
};

// The codec file callbacks every codec instance gets: read = Read(destination, 1, size),
// seek = Seek(position, 0).
int32_t AudioFileCodecRead(void* file, void* destination, uint32_t size, uint32_t* read);
int32_t AudioFileCodecSeek(void* file, uint32_t position);

// A file of kind T in the audio memory (null when it cannot be had), and its end (closes it).
template <class T, class... Arguments>
T* MakeAudioFile(Arguments&&... arguments) {
  void* memory = GetAudioMemory().Allocate(sizeof(T), __FILE__, __LINE__, 0, false);
  return memory == nullptr ? nullptr : new (memory) T(std::forward<Arguments>(arguments)...);
}
void DestroyAudioFile(AudioFile* file);
