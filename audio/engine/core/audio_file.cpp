/*
 * Streams an audio source through a window of absolute file positions, bufferStart_ up to but not
 * including bufferEnd_, where the byte of position p lives at buffer_[p % bufferSize_]. Read clips
 * the request to the known length, has Refill bring position_ into the window, copies under
 * windowLock_, then swaps and descrambles the bytes. FillHalf loads one half per pass through
 * ReadRequest, either on the calling thread or after Refill has queued it for the reader. Without
 * a buffer, Read goes straight to the source. Init comes before Open, and Close must run while the
 * derived source still exists.
 */
#include "audio/engine/core/audio_file.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_file_hooks.h"
#include "audio/engine/core/audio_file_reader.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/network_file_maker.h"
#include "audio/engine/platform/audio_clock.h"
#include "foundation/text/utf8_conversion.h"

namespace {

// Sleep between two looks at the fill flags in WaitForFills, so a waiter may notice a finished
// fill this much late.
constexpr uint32_t kWaitMilliseconds = 10;

// Swaps nibbles, then bit pairs, then single bits. For 0x13 the steps give 0x31, 0xC4 and finally
// 0xC8.
unsigned char ReverseBits(unsigned char value) {
  value = static_cast<unsigned char>((value & 0xF0u) >> 4 | (value & 0x0Fu) << 4);
  value = static_cast<unsigned char>((value & 0xCCu) >> 2 | (value & 0x33u) << 2);
  return static_cast<unsigned char>((value & 0xAAu) >> 1 | (value & 0x55u) << 1);
}

// RoundDown(10000, 4096) is 8192. A step of 0 returns the value unchanged instead of dividing by
// zero.
uint32_t RoundDown(uint32_t value, uint32_t step) { return step == 0 ? value : value - value % step; }

}  // namespace

// Callbacks are taken as a whole or dropped as a whole: open and close are required, plus either
// asyncRead or the pair read and seek. An incomplete set also clears the one installed before. A
// negative alignment keeps the current block alignment.
void AudioFileHooks::Set(const AudioFileCallbacks& given, int32_t alignment) {
  const bool usable = given.open != nullptr && given.close != nullptr &&
                      (given.asyncRead != nullptr || (given.read != nullptr && given.seek != nullptr));
  callbacks = usable ? given : AudioFileCallbacks{};
  callbacksSet = usable;
  if (alignment >= 0) blockAlignment = static_cast<uint32_t>(alignment);
}

// The list node points back to its file, so code that walks the nodes can get from a node to the
// AudioFile.
AudioFile::AudioFile() { readerNode.owner = this; }

AudioFile::~AudioFile() {
  // A derived source is gone by now: only the base's share is released here.
  LeaveReader();
  // Freed after LeaveReader, so the reader no longer has this file in its list when the buffer
  // goes.
  GetAudioMemory().Free(buffer_, __FILE__, __LINE__);
}

// Puts the fields back to their starting values without allocating: bufferSize is just remembered,
// and Open allocates from it. The base offset is cleared here and not in Open, so one set between
// the two calls survives.
void AudioFile::Init(AudioEngine* engine, uint32_t blockSize, uint32_t bufferSize) {
  engine_ = engine;
  length_ = requestedLength_ = fileSize_ = kAudioFileUnknownLength;
  interrupted_.store(false);
  std::memset(name_, 0, sizeof name_);
  std::memset(key_, 0, sizeof key_);
  keyLength_ = 0;
  keyIndex_ = 0;
  halfSize_ = blockSize;
  initBufferSize_ = bufferSize;
  bufferSize_ = 0;
  position_ = bufferStart_ = bufferEnd_ = baseOffset_ = 0;
  fillPercent_ = 0;
  lastFill_ = 0;
  halfIndex_ = 0;
  requestState_ = 0;
  sourcePosition_ = 0;
  flags_.store(0);
}

// Null until Init has supplied an engine, which is why the callers test the result before using
// it.
const AudioFileHooks* AudioFile::Hooks() const { return engine_ == nullptr ? nullptr : &engine_->fileHooks; }

// Changes both masks in one atomic step, because the calling thread and the reader thread share
// this word. Clearing comes first, so a bit named in both masks ends up set.
void AudioFile::SetFlags(uint32_t set, uint32_t clear) {
  uint32_t value = flags_.load(std::memory_order_acquire);
  // A failed exchange reloads value with the current flags, so the next try builds on the other
  // thread's change instead of undoing it.
  while (!flags_.compare_exchange_weak(value, (value & ~clear) | set, std::memory_order_acq_rel)) {
  }
}

int32_t AudioFile::Open(const void* name, uint32_t blockSize, bool wideName, const unsigned char* key,
                        int32_t keyLength) {
  lastFill_ = 0;
  position_ = bufferStart_ = bufferEnd_ = 0;
  sourcePosition_ = 0;
  // A block size of 0 keeps the one given to Init.
  if (blockSize != 0) halfSize_ = blockSize;
  // A null key switches descrambling off, and a longer key is cut to what key_ can hold.
  keyLength_ = key == nullptr ? 0 : std::clamp(keyLength, 0, kAudioFileKeyLength);
  if (keyLength_ > 0) std::memcpy(key_, key, static_cast<size_t>(keyLength_));
  keyIndex_ = 0;
  if (buffer_ == nullptr && initBufferSize_ > 0) {
    buffer_ = static_cast<unsigned char*>(
        GetAudioMemory().Allocate(initBufferSize_ + 1u, __FILE__, __LINE__, kAudioMemorySecondKind, true));
    if (buffer_ == nullptr) return kAudioOutOfMemory;
  }
  bufferSize_ = buffer_ != nullptr ? initBufferSize_ : 0;
  // kAudioFileWideName is in the clear mask as well, so reopening with a narrow name removes the
  // bit left by an earlier wide one.
  SetFlags(kAudioFileSeekable | kAudioFileNotMemory | (wideName ? kAudioFileWideName : 0u), kAudioFileWideName);
  // Starts as unknown, so a source that reports no size is handled as a stream whose length is
  // learned when a fill reaches its end.
  uint64_t size = kAudioFileUnknownLength;
  uint32_t alignment = 0;
  const int32_t result = OpenSource(name, wideName, &size, &alignment);
  // Positions are 32-bit: a file of 4 GiB or more cannot be read whole, so it is not read at all.
  const int32_t refused = result == kAudioOk && size > 0xFFFFFFFFull
                              ? kAudioReadFailed
                              : result;
  if (refused != kAudioOk) {
    // Here the source did open and was refused for its size alone, so it has to be closed again.
    // When OpenSource itself failed there is nothing to close.
    if (result == kAudioOk) CloseSource();
    GetAudioMemory().Free(buffer_, __FILE__, __LINE__);
    buffer_ = nullptr;
    bufferSize_ = 0;
    return refused;
  }
  fileSize_ = length_ = requestedLength_ = static_cast<uint32_t>(size);
  if (name != nullptr) {
    if (wideName) {
      const char16_t* source = static_cast<const char16_t*>(name);
      const char16_t* end = source;
      while (*end != 0 && end - source < kAudioFileNameLength) ++end;
      uint8_t* target = reinterpret_cast<uint8_t*>(name_);
      // The limit passed here leaves room for the terminator: target stops at kAudioFileNameLength
      // at the latest, and the zero goes where it stopped.
      EncodeUtf16ToUtf8(&source, end, &target, reinterpret_cast<uint8_t*>(name_) + kAudioFileNameLength,
                        kUtf16ConversionLenient);
      *target = 0;
    } else {
      SetName(static_cast<const char*>(name));
    }
  }
  const AudioFileHooks* hooks = Hooks();
  if (hooks != nullptr && hooks->notifications.opened != nullptr) hooks->notifications.opened(name_, notifyData_);
  // The source's own alignment serves as block size when neither Init nor the caller gave one.
  if (halfSize_ == 0) halfSize_ = alignment;
  if (halfSize_ == 0 || halfSize_ > bufferSize_) {
    // Blocks of no size, or larger than the buffer, cannot be buffered: the file reads its source directly.
    GetAudioMemory().Free(buffer_, __FILE__, __LINE__);
    buffer_ = nullptr;
    bufferSize_ = 0;
  }
  open_ = true;
  return kAudioOk;
}

// Polls until no fill is running. With queuedToo it also waits for fills that are queued but not
// yet started, which is needed before the window is moved or the buffer is freed. Must not be
// called with windowLock_ held, since a fill needs that lock to finish.
void AudioFile::WaitForFills(bool queuedToo) {
  const uint32_t mask = kAudioFileFillRunning | (queuedToo ? kAudioFileFillQueued : 0u);
  while ((Flags() & mask) != 0 || (queuedToo && QueuedFills() > 0)) AudioSleep(kWaitMilliseconds);
}

// Takes the file off the reader's list before the reader may be destroyed. A reader made for this
// one file goes with it, while the shared one stays for the others. A second call returns at once
// because reader_ is null by then.
void AudioFile::LeaveReader() {
  if (reader_ == nullptr) return;
  AudioFileReader* reader = reader_;
  reader->Remove(this);
  reader_ = nullptr;
  if (reader->OwnedByOneFile()) AudioFileReader::Destroy(reader);
}

// The order matters. Interrupting and cancelling let a running fill end early, the wait makes sure
// none is left, and after that the source can be closed and the buffer freed without a fill still
// using them. Closing a file that is not open does nothing and reports success.
int32_t AudioFile::Close() {
  if (!open_) return kAudioOk;
  Interrupt();
  CancelSource();
  WaitForFills(true);
  LeaveReader();
  CloseSource();
  const AudioFileHooks* hooks = Hooks();
  if (hooks != nullptr && hooks->notifications.closed != nullptr) hooks->notifications.closed(notifyData_);
  GetAudioMemory().Free(buffer_, __FILE__, __LINE__);
  buffer_ = nullptr;
  bufferSize_ = 0;
  open_ = false;
  return kAudioOk;
}

void AudioFile::NotifyRead(uint32_t bytes) const {
  const AudioFileHooks* hooks = Hooks();
  if (hooks != nullptr && hooks->notifications.read != nullptr) hooks->notifications.read(bytes, notifyData_);
}

void AudioFile::NotifySeek(uint32_t position) const {
  const AudioFileHooks* hooks = Hooks();
  if (hooks != nullptr && hooks->notifications.sought != nullptr) hooks->notifications.sought(position, notifyData_);
}

// Serves a request synchronously. sourcePosition_ tracks where the source stands, so consecutive
// requests need no seek.
int32_t AudioFile::ReadRequest(AudioFileRequest* request, uint32_t* read, bool) {
  *read = 0;
  if (request->position != sourcePosition_) {
    const int32_t sought = SeekSource(request->position);
    // sourcePosition_ is left as it was on a failed seek, so the next request for this position
    // tries the seek again.
    if (sought != kAudioOk) return sought;
    sourcePosition_ = request->position;
  }
  const int32_t result = ReadSource(request->destination, request->size, read);
  sourcePosition_ += *read;
  // The byte count is stored before the result, because FillHalf takes a result other than
  // kAudioNotReady as the sign that the count can be read.
  request->done.store(*read);
  request->result.store(result);
  return result;
}

// Empties the window and moves it to the buffer-sized block that holds position. With a buffer of
// 8192, position 10000 gives a start of 8192, so the first fill lands at buffer offset 0 and
// filling the whole buffer is sure to reach the position.
int32_t AudioFile::RestartBuffer(uint32_t position) {
  WaitForFills(true);
  const uint32_t start = RoundDown(position, bufferSize_);
  {
    std::lock_guard<std::mutex> hold(windowLock_);
    bufferStart_ = bufferEnd_ = start;
    halfIndex_ = 0;
    lastFill_ = 0;
  }
  if (start != sourcePosition_) {
    const int32_t sought = SeekSource(start);
    if (sought != kAudioOk) return sought;
    sourcePosition_ = start;
  }
  NotifySeek(start);
  return kAudioOk;
}

// Extends the window to the next half boundary. windowLock_ is held while the window's bounds
// change but not during the source read, so Read can go on copying from the other half meanwhile.
int32_t AudioFile::FillHalf(bool blocking) {
  std::unique_lock<std::mutex> hold(windowLock_);
  // request_ is still in use by a read that has not finished, so it cannot be filled in again yet.
  if (requestState_ == kAudioNotReady && request_.result.load() == kAudioNotReady) return kAudioNotReady;
  SetFlags(kAudioFileFillRunning, 0);
  // length_ counts from the base offset, while the window works in absolute positions, so the end
  // is converted here.
  const uint32_t fileEnd = length_ == kAudioFileUnknownLength ? kAudioFileUnknownLength : baseOffset_ + length_;
  const uint32_t from = bufferEnd_;
  // Bytes up to the next half boundary. With halves of 4096 a fill starting at 5000 wants 3192, so
  // one that was cut short is topped up and the following fills are aligned again.
  const uint32_t want = halfSize_ - from % halfSize_;
  // The half about to be written leaves the window first.
  if (from + want > bufferStart_ + bufferSize_) bufferStart_ = from + want - bufferSize_;
  hold.unlock();
  uint32_t done = 0;
  int32_t result = kAudioOk;
  if (requestState_ == kAudioNotReady) {
    // The asynchronous request of an earlier pass has finished: take its bytes.
    done = request_.done.load();
    result = request_.result.load();
    requestState_ = 0;
  }
  while (done < want && result == kAudioOk) {
    if (fileEnd != kAudioFileUnknownLength && from + done >= fileEnd) {
      result = kAudioEndOfData;
      break;
    }
    uint32_t piece = want - done;
    if (fileEnd != kAudioFileUnknownLength) piece = std::min(piece, fileEnd - (from + done));
    request_.file = this;
    request_.position = from + done;
    request_.size = piece;
    request_.priority = blocking ? kAudioFileBlockingRead
                                 : ((Flags() & kAudioFileHighPriority) != 0 ? kAudioFileHighPriorityFill
                                                                            : kAudioFileQueuedFill);
    // A piece stays within one half, so in a buffer made of whole halves it does not wrap. With a
    // buffer of 8192, position 12288 goes to offset 4096.
    request_.destination = buffer_ + (from + done) % bufferSize_;
    request_.done.store(0);
    uint32_t got = 0;
    result = ReadRequest(&request_, &got, blocking);
    if (result == kAudioNotReady) {
      requestState_ = kAudioNotReady;
      hold.lock();
      bufferEnd_ = from + done;
      hold.unlock();
      SetFlags(0, kAudioFileFillRunning);
      return kAudioNotReady;
    }
    done += got;
    hold.lock();
    bufferEnd_ = from + done;
    // Progress within the current half: 1024 of 4096 bytes gives 25. The product is formed in 64
    // bits so that large halves do not overflow it.
    fillPercent_ = static_cast<uint32_t>(static_cast<uint64_t>(done) * 100u / want);
    hold.unlock();
    NotifyRead(got);
    // No bytes and no error counts as the end. Otherwise the loop would ask the source for the
    // same piece forever.
    if (got == 0 && result == kAudioOk) result = kAudioEndOfData;
    // An interrupted fill keeps what it has read: bufferEnd_ already covers those bytes, and a
    // later fill continues from there.
    if (IsInterrupted()) break;
  }
  hold.lock();
  // The end of a stream of unknown length has been found, so Read and Seek can clip to it from now
  // on.
  if (result == kAudioEndOfData && length_ == kAudioFileUnknownLength) {
    length_ = requestedLength_ = fileSize_ = from + done - baseOffset_;
  }
  halfIndex_ = bufferSize_ / halfSize_ > 1 ? (halfIndex_ + 1) % 2 : 0;
  lastFill_ = result;
  hold.unlock();
  SetFlags(halfIndex_ == 1 || bufferSize_ == halfSize_ ? kAudioFileFirstHalfFilled : kAudioFileSecondHalfFilled,
           (halfIndex_ == 1 || bufferSize_ == halfSize_ ? kAudioFileSecondHalfFilled : kAudioFileFirstHalfFilled) |
               kAudioFileFillRunning);
  return result;
}

// Counterpart of the increment in Refill. The queued flag drops when the last outstanding fill has
// been taken.
void AudioFile::FillTaken() {
  if (queuedFills_.fetch_sub(1, std::memory_order_acq_rel) == 1) SetFlags(0, kAudioFileFillQueued);
}

// Makes sure position_ lies in the window where possible, and with two halves keeps the next one
// coming. Reaching the end counts as success here: Read then finds the position outside the window
// and reports the end itself.
int32_t AudioFile::Refill() {
  {
    std::lock_guard<std::mutex> hold(windowLock_);
    // After a failed fill, bytes already loaded are still handed out. The error comes up once the
    // position leaves them and a fresh fill fails too.
    if (lastFill_ != kAudioOk && lastFill_ != kAudioEndOfData && position_ >= bufferStart_ && position_ < bufferEnd_)
      return kAudioOk;
  }
  for (;;) {
    std::unique_lock<std::mutex> hold(windowLock_);
    const bool inside = position_ >= bufferStart_ && position_ < bufferEnd_;
    const bool busy = (Flags() & (kAudioFileFillRunning | kAudioFileFillQueued)) != 0;
    if (!inside && busy && position_ >= bufferStart_ && position_ <= bufferEnd_ + halfSize_) {
      // The half being filled holds the position: wait for it rather than starting over.
      hold.unlock();
      // The flag is raised just for the time the caller is blocked on a fill.
      SetFlags(kAudioFileWaitingForFill, 0);
      WaitForFills(true);
      SetFlags(0, kAudioFileWaitingForFill);
      continue;
    }
    if (inside) {
      const uint32_t halfStart = RoundDown(position_, halfSize_);
      // Halves loaded from the one holding the position onward. With halves of 4096 and a window
      // ending at 8192, position 100 gives 2 and needs nothing, while position 5000 gives 1 and
      // calls for the next half.
      const uint32_t ahead = (bufferEnd_ - halfStart + halfSize_ - 1) / halfSize_;
      const uint32_t fileEnd = length_ == kAudioFileUnknownLength ? kAudioFileUnknownLength : baseOffset_ + length_;
      const bool atEnd = lastFill_ == kAudioEndOfData || (fileEnd != kAudioFileUnknownLength && bufferEnd_ >= fileEnd);
      const bool twoHalves = bufferSize_ / halfSize_ > 1;
      if (ahead >= 2 || !twoHalves || atEnd || busy || bufferEnd_ % halfSize_ != 0 || reader_ == nullptr) {
        // Without a reader thread nobody would take a queued fill, so the next half is loaded
        // right here.
        if (ahead < 2 && twoHalves && !atEnd && !busy && reader_ == nullptr) {
          hold.unlock();
          return FillHalf(true) == kAudioEndOfData ? kAudioOk : lastFill_;
        }
        return kAudioOk;
      }
      // One half ahead: the reader thread fills the other.
      queuedFills_.fetch_add(1, std::memory_order_acq_rel);
      SetFlags(kAudioFileFillQueued, 0);
      return kAudioOk;
    }
    hold.unlock();
    // The position is outside the window and no fill is about to reach it, so buffering starts
    // over and both halves are loaded before returning.
    const int32_t restarted = RestartBuffer(position_);
    if (restarted != kAudioOk) return restarted;
    int32_t result = FillHalf(true);
    if (result == kAudioOk && bufferSize_ / halfSize_ > 1) result = FillHalf(true);
    if (result != kAudioOk && result != kAudioEndOfData) return result;
    return kAudioOk;
  }
}

// Reads whole blocks from the source into the caller's memory, saving the copy through buffer_.
// The caller advances position_.
int32_t AudioFile::ReadDirect(unsigned char* destination, uint32_t size, uint32_t* read) {
  *read = 0;
  // A window that ends at the position needs no restart, which is the state the previous direct
  // read leaves behind.
  if (bufferEnd_ != position_) {
    const int32_t restarted = RestartBuffer(position_);
    if (restarted != kAudioOk) return restarted;
  }
  AudioFileRequest request;
  request.file = this;
  request.position = position_;
  request.size = size;
  request.priority = (Flags() & kAudioFileHighPriority) != 0 ? kAudioFileHighPriorityFill : kAudioFileBlockingRead;
  request.destination = destination;
  const int32_t result = ReadRequest(&request, read, true);
  {
    std::lock_guard<std::mutex> hold(windowLock_);
    // The window is left empty at the new position, since buffer_ holds none of these bytes. A
    // later buffered read therefore starts afresh.
    bufferStart_ = bufferEnd_ = position_ + *read;
  }
  NotifyRead(*read);
  return result;
}

int32_t AudioFile::Read(void* destination, uint32_t size, uint32_t count, uint32_t* elementsRead) {
  if (elementsRead != nullptr) *elementsRead = 0;
  const uint64_t wanted = static_cast<uint64_t>(size) * count;
  // Multiplied in 64 bits, so a size and count whose product overflows 32 bits are refused rather
  // than wrapped to a small read.
  if (destination == nullptr || wanted > 0x7FFFFFFFull) return kAudioInvalidArgument;
  // An interrupt applies to work already under way; a new read starts without it.
  interrupted_.store(false, std::memory_order_release);
  uint32_t total = static_cast<uint32_t>(wanted);
  bool shortened = false;
  uint32_t length = 0;
  {
    // A fill reaching the end of a stream of unknown length sets it.
    std::lock_guard<std::mutex> hold(windowLock_);
    length = length_;
  }
  if (length != kAudioFileUnknownLength) {
    const uint64_t end = static_cast<uint64_t>(baseOffset_) + length;
    if (position_ > end) return kAudioReadFailed;
    // Clips to the end but remembers having done so. With base 0, length 100 and position 90, a
    // request for 20 bytes delivers 10 and returns kAudioEndOfData.
    if (position_ + static_cast<uint64_t>(total) > end) {
      total = static_cast<uint32_t>(end - position_);
      shortened = true;
    }
  }
  unsigned char* out = static_cast<unsigned char*>(destination);
  uint32_t got = 0;
  int32_t result = kAudioOk;
  while (got < total) {
    const uint32_t remaining = total - got;
    if (bufferSize_ == 0) {
      AudioFileRequest request;
      request.file = this;
      request.position = position_;
      request.size = remaining;
      request.destination = out + got;
      uint32_t piece = 0;
      result = ReadRequest(&request, &piece, true);
      got += piece;
      position_ += piece;
      NotifyRead(piece);
      if (result == kAudioOk && piece == 0) result = kAudioEndOfData;
      if (result != kAudioOk) break;
      continue;
    }
    // With a single block there is no second half to read ahead, so a large request that starts on
    // a block boundary skips the buffer. Its remainder of less than a block goes through Refill.
    if (bufferSize_ == halfSize_ && remaining > halfSize_ && position_ % bufferSize_ == 0 &&
        (Flags() & kAudioFileSeekable) != 0) {
      uint32_t piece = 0;
      result = ReadDirect(out + got, RoundDown(remaining, halfSize_), &piece);
      got += piece;
      position_ += piece;
      if (result == kAudioOk && piece == 0) result = kAudioEndOfData;
      if (result != kAudioOk) break;
      continue;
    }
    result = Refill();
    if (result != kAudioOk) break;
    uint32_t piece = 0;
    {
      // The copy stays under the lock: a fill moves the window's start past the oldest half before
      // it writes over it, and must not do so while these bytes are being read.
      std::lock_guard<std::mutex> hold(windowLock_);
      if (position_ < bufferStart_ || position_ >= bufferEnd_) {
        result = kAudioEndOfData;
        break;
      }
      const uint32_t blockEnd = RoundDown(position_, halfSize_) + halfSize_;
      // Stops at the edge of the half, at the window's end or at the request's end, whichever is
      // nearest. With halves of 4096, position 5000 allows at most 3192 bytes. Stopping at the
      // edge also sends the loop back to Refill, which can then queue the next half.
      piece = std::min({remaining, blockEnd - position_, bufferEnd_ - position_});
      std::memcpy(out + got, buffer_ + position_ % bufferSize_, piece);
    }
    got += piece;
    position_ += piece;
  }
  // Swaps whole elements in place, so bytes 12 34 56 78 become 78 56 34 12. An incomplete element
  // at the end is left as read.
  if (size == 2 && (Flags() & kAudioFileBigEndian) != 0) {
    for (uint32_t i = 0; i + 1 < got; i += 2) std::swap(out[i], out[i + 1]);
  } else if (size == 4 && (Flags() & kAudioFileBigEndian) != 0) {
    for (uint32_t i = 0; i + 3 < got; i += 4) {
      std::swap(out[i], out[i + 3]);
      std::swap(out[i + 1], out[i + 2]);
    }
  }
  if (keyLength_ > 0) {
    const bool first = (Flags() & kAudioFileDescrambleFirst) != 0;
    const uint32_t covered = size == 0 ? 0 : got / size;
    for (uint32_t i = 0; i < covered; ++i) {
      const unsigned char k = key_[keyIndex_];
      // The order of the two steps changes the result. For byte 0x01 and key byte 0x03, XOR first
      // gives 0x40, while reversing first gives 0x83.
      out[i] = first ? ReverseBits(static_cast<unsigned char>(out[i] ^ k)) : static_cast<unsigned char>(ReverseBits(out[i]) ^ k);
      // The index wraps with the key and carries over into the next Read, so sequential reads
      // continue where the key stopped.
      keyIndex_ = (keyIndex_ + 1) % static_cast<uint32_t>(keyLength_);
    }
  }
  if (elementsRead != nullptr) *elementsRead = size == 0 ? 0 : got / size;
  if (result == kAudioOk && shortened) result = kAudioEndOfData;
  return result;
}

namespace {

// One stored value of type Stored, widened into out (0 when the read fails).
template <typename Stored, typename Out>
int32_t ReadWidened(AudioFile& file, Out* out) {
  Stored value = 0;
  // Asks for one element of the full stored size, not for single bytes, so that Read applies its
  // big-endian swap to 2 and 4 byte values.
  const int32_t result = file.Read(&value, sizeof(Stored), 1, nullptr);
  if (out != nullptr) *out = value;
  return result;
}

}  // namespace

int32_t AudioFile::ReadU8(uint8_t* out) { return ReadWidened<uint8_t>(*this, out); }

int32_t AudioFile::ReadU16(uint16_t* out) { return ReadWidened<uint16_t>(*this, out); }

int32_t AudioFile::ReadU32(uint32_t* out) { return ReadWidened<uint32_t>(*this, out); }

int32_t AudioFile::ReadU8As16(uint16_t* out) { return ReadWidened<uint8_t>(*this, out); }

int32_t AudioFile::ReadU8As32(uint32_t* out) { return ReadWidened<uint8_t>(*this, out); }

int32_t AudioFile::ReadU16As32(uint32_t* out) { return ReadWidened<uint16_t>(*this, out); }

// The signed stored type makes the widening extend the sign: byte 0xFF becomes -1 here but 255 in
// ReadU8As32.
int32_t AudioFile::ReadS8As32(int32_t* out) { return ReadWidened<int8_t>(*this, out); }

int32_t AudioFile::ReadS16As32(int32_t* out) { return ReadWidened<int16_t>(*this, out); }

// Origin 0 counts from the base offset, 1 from the current position and 2 from the end. With a
// buffer this just moves position_, and the next Read brings the window along.
int32_t AudioFile::Seek(int64_t offset, int32_t origin) {
  int64_t target = 0;
  if (origin == 0) target = static_cast<int64_t>(baseOffset_) + offset;
  else if (origin == 1) target = static_cast<int64_t>(position_) + offset;
  else if (origin == 2) target = static_cast<int64_t>(baseOffset_) + length_ + offset;
  else return kAudioInvalidArgument;
  interrupted_.store(false, std::memory_order_release);
  if (length_ != kAudioFileUnknownLength) {
    const int64_t end = static_cast<int64_t>(baseOffset_) + length_;
    // Out-of-range targets are clamped, not refused: a negative offset goes to the base, others to
    // the end. With base 0 and length 1000, seeking to 1200 lands on 1000.
    if (target > end || target < baseOffset_) target = offset < 0 ? baseOffset_ : end;
  } else if (target < baseOffset_ || target >= 0xFFFFFFFFll) {
    // Without a length there is no end to clamp to.
    return kAudioInvalidArgument;
  }
  const uint32_t at = static_cast<uint32_t>(target);
  if ((Flags() & kAudioFileSeekable) == 0) {
    std::lock_guard<std::mutex> hold(windowLock_);
    const bool nothingYet = bufferEnd_ == 0;
    // A stream that cannot seek and has loaded nothing yet can reach a target by reading only if
    // it lies in its first block.
    if (nothingYet && at - baseOffset_ >= halfSize_) return kAudioSeekOutOfRange;
    const bool singleFull = bufferSize_ != 0 && bufferSize_ == halfSize_ && bufferEnd_ - bufferStart_ == bufferSize_;
    // With one full block, targets up to a block before or after the window's end are accepted.
    // For a block of 4096 and an end at 8192 that is 4096 to 12288.
    if (singleFull && (at + halfSize_ < bufferEnd_ || at > bufferEnd_ + halfSize_)) return kAudioSeekOutOfRange;
  }
  position_ = at;
  // The key starts over at the base offset, so its index follows from the position: 70 bytes in,
  // an 8-byte key stands at index 6.
  keyIndex_ = keyLength_ > 0 ? (at - baseOffset_) % static_cast<uint32_t>(keyLength_) : 0;
  if (bufferSize_ != 0) return kAudioOk;
  const int32_t result = SeekSource(at);
  if (result != kAudioOk) return result;
  sourcePosition_ = at;
  NotifySeek(at);
  return kAudioOk;
}

int32_t AudioFile::Tell(uint32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  interrupted_.store(false, std::memory_order_release);
  *out = position_ - baseOffset_;
  return kAudioOk;
}

// Starts again from requestedLength_ rather than the current length, so moving the base back
// restores what an earlier offset cut off. For 1000 bytes, offset 200 leaves 800 and offset 0
// gives 1000 again. position_ is absolute and does not move.
int32_t AudioFile::SetBaseOffset(uint32_t offset) {
  baseOffset_ = offset;
  length_ = requestedLength_;
  if (fileSize_ != kAudioFileUnknownLength) {
    // An offset past the end leaves a length of 0 instead of wrapping around.
    const uint32_t left = offset > fileSize_ ? 0 : fileSize_ - offset;
    if (length_ == kAudioFileUnknownLength || length_ > left) length_ = left;
  }
  return kAudioOk;
}

int32_t AudioFile::GetBaseOffset(uint32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = baseOffset_;
  return kAudioOk;
}

int32_t AudioFile::SetName(const char* name) {
  if (name == nullptr) return kAudioInvalidArgument;
  std::strncpy(name_, name, kAudioFileNameLength);
  // strncpy writes no terminator when the name fills the whole limit.
  name_[kAudioFileNameLength] = '\0';
  return kAudioOk;
}

// Switches to a buffer of two halves and attaches a reader to keep them filled. The current block
// size is the unit, and a file with none is left as it is. With existing set, bytes already
// buffered are kept.
int32_t AudioFile::EnableBuffering(uint32_t halfSize, bool existing) {
  const uint32_t alignment = halfSize_;
  if (alignment == 0) return kAudioOk;
  uint32_t half = std::max({halfSize, kAudioFileMinimumHalf, alignment});
  // Halves stay a multiple of the block size: 5000 with blocks of 2048 becomes 4096 and a buffer
  // of 8192. The maximum above is at least one block, so the result is not 0.
  half = RoundDown(half, alignment);
  const uint32_t size = half * 2u;
  // A fill still running would write into the buffer that is about to be replaced.
  WaitForFills(true);
  if (existing && buffer_ != nullptr && bufferSize_ != 0) {
    unsigned char* fresh = static_cast<unsigned char*>(
        GetAudioMemory().Allocate(size + 1u, __FILE__, __LINE__, kAudioMemorySecondKind, false));
    if (fresh == nullptr) return kAudioOutOfMemory;
    // The window keeps its place: file position p lives at p % size from now on.
    for (uint32_t p = bufferStart_; p < bufferEnd_; ++p) fresh[p % size] = buffer_[p % bufferSize_];
    GetAudioMemory().Free(buffer_, __FILE__, __LINE__);
    buffer_ = fresh;
  } else {
    void* moved = GetAudioMemory().Reallocate(buffer_, size + 1u, __FILE__, __LINE__);
    if (moved == nullptr) return kAudioOutOfMemory;
    buffer_ = static_cast<unsigned char*>(moved);
    // The old contents are given up here, so the window is emptied and the Refill below loads it
    // anew.
    bufferStart_ = bufferEnd_ = RoundDown(position_, size);
    lastFill_ = 0;
  }
  AudioFileReader* reader = nullptr;
  // Network streams get a reader thread of their own.
  const int32_t made = IsNetworkSoundName(name_, false)
                           ? AudioFileReader::Create(kAudioFileReaderOwned, &reader)
                           : AudioFileReader::GetShared(&reader);
  if (made != kAudioOk) return made;
  {
    std::lock_guard<std::mutex> hold(windowLock_);
    bufferSize_ = size;
    halfSize_ = half;
  }
  reader_ = reader;
  // Added after the new sizes are in place, so the reader does not meet this file with the old
  // layout.
  reader->Add(this);
  const int32_t result = Refill();
  // A source short enough to end during this first fill is no failure.
  return result == kAudioEndOfData ? kAudioOk : result;
}

int32_t AudioFile::ReportMemory(MemoryReport* report) const {
  // Open and EnableBuffering allocate one byte more than bufferSize_, so the report counts it too.
  if (buffer_ != nullptr) MemoryReport::Add(report, false, kMemoryCategoryFiles, bufferSize_ + 1u);
  MemoryReport::Add(report, false, kMemoryCategoryFiles, ObjectSize());
  return kAudioOk;
}

// The base knows no tags, whatever is asked for.
int32_t AudioFile::GetTag(const char*, int32_t, void*) { return kAudioTagNotFound; }

// Takes the lock because a fill on another thread may be writing this value.
int32_t AudioFile::LastFillResult() const {
  std::lock_guard<std::mutex> hold(windowLock_);
  return lastFill_;
}

uint32_t AudioFile::FillPercent() const {
  std::lock_guard<std::mutex> hold(windowLock_);
  return fillPercent_;
}

// Begins like Close but waits for nothing and leaves the file open. The next Read, Seek or Tell
// clears the interrupt again.
void AudioFile::Stop() {
  Interrupt();
  CancelSource();
}

// Adapter for codecs that hold the file as an untyped pointer. An element size of 1 makes the
// count handed back a number of bytes.
int32_t AudioFileCodecRead(void* file, void* destination, uint32_t size, uint32_t* read) {
  if (file == nullptr) return kAudioInvalidArgument;
  return static_cast<AudioFile*>(file)->Read(destination, 1, size, read);
}

// The position counts from the base offset. It widens to 64 bits without a sign, so large
// positions do not turn negative.
int32_t AudioFileCodecSeek(void* file, uint32_t position) {
  if (file == nullptr) return kAudioInvalidArgument;
  return static_cast<AudioFile*>(file)->Seek(position, 0);
}

// Close runs first because it calls the derived source's own cancel and close, which are out of
// reach once the base destructor runs. The destructor is called by hand since the object's memory
// is returned to the audio allocator, so the file must have been created in memory from there.
void DestroyAudioFile(AudioFile* file) {
  if (file == nullptr) return;
  file->Close();
  file->~AudioFile();
  GetAudioMemory().Free(file, __FILE__, __LINE__);
}
