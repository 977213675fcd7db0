/*
 * Four kinds of source sit behind the operations AudioFile calls: an operating-system file, a
 * memory block, a source of a given length with no bytes, and callbacks supplied by the game. Each
 * open reports a size and an alignment of 0, or leaves the size alone when there is no open
 * callback; reads then continue from the source's own position, which a seek moves. Requests
 * normally take the base class's seek-then-read path. Operating-system files put a lock around it
 * for non-blocking requests, and callback files replace it when an asynchronous read callback
 * exists.
 */
#include "audio/engine/core/audio_file_sources.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_file.h"
#include "audio/engine/platform/audio_semaphore.h"

namespace {

// Counted in characters with room for the terminator, so 2047 is the longest name accepted.
constexpr uint32_t kOsNameLength = 2048;

// Reads of the reader threads take turns at the disc.
std::mutex& FileSection() {
  static std::mutex section;
  return section;
}

}  // namespace

int32_t OsAudioFile::OpenSource(const void* name, bool wideName, uint64_t* size, uint32_t* alignment) {
  if (name == nullptr) return kAudioInvalidArgument;
  size_t length = 0;
  if (wideName) {
    // Counts 16-bit units, not bytes, so both name forms meet the same limit.
    for (const char16_t* c = static_cast<const char16_t*>(name); *c != 0; ++c) ++length;
  } else {
    length = std::strlen(static_cast<const char*>(name));
  }
  if (length == 0) return kAudioFileNotFound;
  if (length >= kOsNameLength) return kAudioInvalidArgument;
  uint32_t bytes = 0;
  const int32_t result = AudioOpenFile(name, 0, wideName, &bytes, &handle_);
  if (result != kAudioOk) return result;
  *size = bytes;
  *alignment = 0;
  return kAudioOk;
}

int32_t OsAudioFile::CloseSource() {
  // -1 marks no open handle, which makes a second close a successful no-op.
  if (handle_ == -1) return kAudioOk;
  const int32_t result = AudioCloseFile(handle_);
  handle_ = -1;
  return result;
}

int32_t OsAudioFile::ReadSource(void* destination, uint32_t size, uint32_t* read) {
  return AudioReadFile(handle_, destination, size, read);
}

int32_t OsAudioFile::SeekSource(uint32_t position) { return AudioSeekFile(handle_, position); }

// The lock spans the seek and the read of a non-blocking request, so such requests from several
// files run one after another. Blocking requests skip it and do not wait behind them.
int32_t OsAudioFile::ReadRequest(AudioFileRequest* request, uint32_t* read, bool blocking) {
  if (blocking) return AudioFile::ReadRequest(request, read, blocking);
  std::lock_guard<std::mutex> hold(FileSection());
  return AudioFile::ReadRequest(request, read, blocking);
}

MemoryAudioFile::MemoryAudioFile(const void* data, uint32_t length)
    : data_(static_cast<const unsigned char*>(data)), length_(length) {
  sourceKind_ = kAudioFileMemory;
}

// The old source is closed before the fields change, because a queued fill may still be reading
// the old block. The bytes are not copied: the new block must stay valid while the file is open.
int32_t MemoryAudioFile::Reopen(const void* data, uint32_t length) {
  Close();
  data_ = static_cast<const unsigned char*>(data);
  length_ = length;
  at_ = 0;
  return Open(nullptr, 0, false, nullptr, 0);
}

int32_t MemoryAudioFile::OpenSource(const void*, bool, uint64_t* size, uint32_t* alignment) {
  // A null block is accepted only with length 0, as an empty file.
  if (data_ == nullptr && length_ != 0) return kAudioInvalidArgument;
  at_ = 0;
  *size = length_;
  *alignment = 0;
  SetFlags(0, kAudioFileNotMemory);
  return kAudioOk;
}

int32_t MemoryAudioFile::ReadSource(void* destination, uint32_t size, uint32_t* read) {
  // at_ never exceeds length_, so the subtraction cannot wrap. With length 100 and position 90, a
  // request for 32 copies 10 bytes, reports 10 and returns end of data.
  const uint32_t n = std::min(size, length_ - at_);
  if (n > 0) std::memcpy(destination, data_ + at_, n);
  at_ += n;
  *read = n;
  return n < size ? kAudioEndOfData : kAudioOk;
}

int32_t MemoryAudioFile::SeekSource(uint32_t position) {
  // Clamping keeps at_ within the length that ReadSource subtracts it from; a seek past the end
  // succeeds and lands on the end.
  at_ = std::min(position, length_);
  return kAudioOk;
}

EmptyAudioFile::EmptyAudioFile(uint32_t length) : length_(length) { sourceKind_ = kAudioFileEmpty; }

int32_t EmptyAudioFile::OpenSource(const void*, bool, uint64_t* size, uint32_t* alignment) {
  at_ = 0;
  *size = length_;
  *alignment = 0;
  return kAudioOk;
}

// The destination is never written; only the position and the reported count change.
int32_t EmptyAudioFile::ReadSource(void*, uint32_t size, uint32_t* read) {
  const uint32_t n = std::min(size, length_ - at_);
  at_ += n;
  *read = n;
  return n < size ? kAudioInvalidArgument : kAudioOk;
}

int32_t EmptyAudioFile::SeekSource(uint32_t position) {
  at_ = std::min(position, length_);
  return kAudioOk;
}

CallbackAudioFile::~CallbackAudioFile() {
  // Closing has to happen here: once the base destructor runs, virtual calls no longer reach this
  // class's CloseSource. The semaphore goes after it, since a completing request may still release
  // it.
  Close();
  if (semaphore_ != nullptr) AudioSemaphore::Destroy(semaphore_);
}

void CallbackAudioFile::SetUserCallbacks(const AudioFileCallbacks& callbacks) {
  // The four synchronous callbacks are taken as a set: with one missing, all four are dropped and
  // the engine's stand in. The asynchronous pair is stored as given.
  const bool all = callbacks.open != nullptr && callbacks.close != nullptr && callbacks.read != nullptr &&
                   callbacks.seek != nullptr;
  own_.open = all ? callbacks.open : nullptr;
  own_.close = all ? callbacks.close : nullptr;
  own_.read = all ? callbacks.read : nullptr;
  own_.seek = all ? callbacks.seek : nullptr;
  own_.asyncRead = callbacks.asyncRead;
  own_.asyncCancel = callbacks.asyncCancel;
}

// Worked out anew on each call, the file's own callback winning over the engine's one by one.
AudioFileCallbacks CallbackAudioFile::Effective() const {
  AudioFileCallbacks engine;
  if (Hooks() != nullptr && Hooks()->callbacksSet) engine = Hooks()->callbacks;
  AudioFileCallbacks out;
  out.open = own_.open != nullptr ? own_.open : engine.open;
  out.close = own_.close != nullptr ? own_.close : engine.close;
  out.read = own_.read != nullptr ? own_.read : engine.read;
  out.seek = own_.seek != nullptr ? own_.seek : engine.seek;
  out.asyncRead = own_.asyncRead != nullptr ? own_.asyncRead : engine.asyncRead;
  out.asyncCancel = own_.asyncCancel != nullptr ? own_.asyncCancel : engine.asyncCancel;
  return out;
}

int32_t CallbackAudioFile::OpenSource(const void* name, bool wideName, uint64_t* size, uint32_t* alignment) {
  const AudioFileCallbacks callbacks = Effective();
  *alignment = 0;
  if (callbacks.open == nullptr) {
    sourcePosition_ = 0;
    return kAudioOk;
  }
  *size = kAudioFileUnknownLength;
  // The size goes in as unknown, so a callback that does not write it leaves the length unknown.
  const int32_t result = callbacks.open(name, wideName, size, &handle_, &userData_);
  // This result from the open callback still counts as opened; the file just loses its seekable
  // flag.
  if (result == kAudioSeekOutOfRange) {
    SetFlags(0, kAudioFileSeekable);
  } else if (result != kAudioOk) {
    return result;
  }
  // The semaphore is made once and kept for later opens. If it cannot be made, the handle just
  // opened is closed again before the open fails.
  if (callbacks.asyncRead != nullptr && Engine() != nullptr && (Engine()->initFlags & kAudioInitFileSemaphores) != 0 &&
      semaphore_ == nullptr && AudioSemaphore::Create(&semaphore_) != kAudioOk) {
    if (callbacks.close != nullptr) callbacks.close(handle_, userData_);
    return kAudioOutOfMemory;
  }
  return kAudioOk;
}

int32_t CallbackAudioFile::CloseSource() {
  const AudioFileCallbacks callbacks = Effective();
  const int32_t result = callbacks.close != nullptr ? callbacks.close(handle_, userData_) : kAudioOk;
  handle_ = nullptr;
  return result;
}

int32_t CallbackAudioFile::ReadSource(void* destination, uint32_t size, uint32_t* read) {
  const AudioFileCallbacks callbacks = Effective();
  *read = 0;
  if (callbacks.read == nullptr) return kAudioReadFailed;
  return callbacks.read(handle_, destination, size, read, userData_);
}

int32_t CallbackAudioFile::SeekSource(uint32_t position) {
  const AudioFileCallbacks callbacks = Effective();
  if (callbacks.seek == nullptr) return kAudioSeekOutOfRange;
  return callbacks.seek(handle_, position, userData_);
}

void CallbackAudioFile::CancelSource() {
  const AudioFileCallbacks callbacks = Effective();
  // pending_ is set only while ReadRequest has a request outstanding.
  if (callbacks.asyncCancel != nullptr && pending_ != nullptr) callbacks.asyncCancel(pending_, userData_);
}

void CallbackAudioFile::Completed(AudioFileRequest* request, int32_t result) { request->result.store(result); }

void CallbackAudioFile::CompletedBlocking(AudioFileRequest* request, int32_t result) {
  CallbackAudioFile* file = static_cast<CallbackAudioFile*>(request->file);
  // The result is stored before the release, so the woken reader finds the final value.
  request->result.store(result);
  if (file->semaphore_ != nullptr) AudioSemaphore::Release(file->semaphore_);
}

int32_t CallbackAudioFile::ReadRequest(AudioFileRequest* request, uint32_t* read, bool blocking) {
  const AudioFileCallbacks callbacks = Effective();
  if (callbacks.asyncRead == nullptr) return AudioFile::ReadRequest(request, read, blocking);
  *read = 0;
  request->handle = handle_;
  request->file = this;
  request->done.store(0);
  // Set before the request is issued, because the callback may complete it before returning; a
  // later store would overwrite that result.
  request->result.store(kAudioNotReady);
  request->complete = blocking ? CompletedBlocking : Completed;
  pending_ = request;
  const int32_t issued = callbacks.asyncRead(request, userData_);
  if (issued != kAudioOk) {
    pending_ = nullptr;
    return issued;
  }
  // pending_ stays set here so that CancelSource can still reach the request.
  if (!blocking && request->result.load() == kAudioNotReady) return kAudioNotReady;
  if (semaphore_ != nullptr && blocking) {
    AudioSemaphore::Wait(semaphore_);
  } else {
    while (request->result.load() == kAudioNotReady && !IsInterrupted()) AudioSleep(10);
  }
  pending_ = nullptr;
  *read = request->done.load();
  // A request at 4096 that delivered 2048 bytes leaves the source at 6144.
  sourcePosition_ = request->position + *read;
  // Still pending here means an interrupt ended the polling, which is reported as end of data.
  return request->result.load() == kAudioNotReady ? kAudioEndOfData : request->result.load();
}
