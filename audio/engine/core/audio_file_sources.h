// The sources an AudioFile reads: an operating-system file, a memory block, an empty source of a
// given length and the game's file callbacks (falling back to the engine's).
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_hooks.h"

class OsAudioFile : public AudioFile {
 public:
  OsAudioFile() { sourceKind_ = kAudioFileOs; }
  ~OsAudioFile() override { Close(); }

 protected:
  int32_t OpenSource(const void* name, bool wideName, uint64_t* size, uint32_t* alignment) override;
  int32_t CloseSource() override;
  int32_t ReadSource(void* destination, uint32_t size, uint32_t* read) override;
  int32_t SeekSource(uint32_t position) override;
  int32_t ReadRequest(AudioFileRequest* request, uint32_t* read, bool blocking) override;
  uint32_t ObjectSize() const override { return sizeof(OsAudioFile); }

 private:
  int handle_ = -1;
};

// Bytes the caller keeps alive while the file is open.
class MemoryAudioFile : public AudioFile {
 public:
  MemoryAudioFile(const void* data, uint32_t length);
  ~MemoryAudioFile() override { Close(); }
  // Closes the view and opens it again over other bytes, at their start.
  int32_t Reopen(const void* data, uint32_t length);

 protected:
  int32_t OpenSource(const void* name, bool wideName, uint64_t* size, uint32_t* alignment) override;
  int32_t CloseSource() override { return 0; }
  int32_t ReadSource(void* destination, uint32_t size, uint32_t* read) override;
  int32_t SeekSource(uint32_t position) override;
  uint32_t ObjectSize() const override { return sizeof(MemoryAudioFile); }

 private:
  const unsigned char* data_;
  uint32_t length_;
  uint32_t at_ = 0;
};

// A source that only has a length: reads advance and copy nothing.
class EmptyAudioFile : public AudioFile {
 public:
  explicit EmptyAudioFile(uint32_t length);
  ~EmptyAudioFile() override { Close(); }

 protected:
  int32_t OpenSource(const void* name, bool wideName, uint64_t* size, uint32_t* alignment) override;
  int32_t CloseSource() override { return 0; }
  int32_t ReadSource(void* destination, uint32_t size, uint32_t* read) override;
  int32_t SeekSource(uint32_t position) override;
  uint32_t ObjectSize() const override { return sizeof(EmptyAudioFile); }

 private:
  uint32_t length_;
  uint32_t at_ = 0;
};

// Flag of the engine's initialisation that gives callback files with asynchronous reads a semaphore
// to wait on.
constexpr uint32_t kAudioInitFileSemaphores = 0x80000000u;

class CallbackAudioFile : public AudioFile {
 public:
  CallbackAudioFile() { sourceKind_ = kAudioFileCallbacks; }
  ~CallbackAudioFile() override;
  // The four plain callbacks only all together (otherwise none); the asynchronous pair as given.
  void SetUserCallbacks(const AudioFileCallbacks& callbacks);

 protected:
  int32_t OpenSource(const void* name, bool wideName, uint64_t* size, uint32_t* alignment) override;
  int32_t CloseSource() override;
  int32_t ReadSource(void* destination, uint32_t size, uint32_t* read) override;
  int32_t SeekSource(uint32_t position) override;
  void CancelSource() override;
  int32_t ReadRequest(AudioFileRequest* request, uint32_t* read, bool blocking) override;
  uint32_t ObjectSize() const override { return sizeof(CallbackAudioFile); }

 private:
  // The file's own callback, else the engine's.
  AudioFileCallbacks Effective() const;
  static void Completed(AudioFileRequest* request, int32_t result);
  static void CompletedBlocking(AudioFileRequest* request, int32_t result);

  AudioFileCallbacks own_;
  void* handle_ = nullptr;
  void* userData_ = nullptr;
  AudioSemaphore* semaphore_ = nullptr;
  AudioFileRequest* pending_ = nullptr;
};
