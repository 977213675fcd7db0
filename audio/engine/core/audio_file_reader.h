// The background thread that fills the queued halves of buffered audio files: every 10 ms it walks
// its files and fills each queued half. Network streams get one of their own; every other file
// shares the first shared reader of the process.
#pragma once

#include <cstdint>
#include <mutex>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/audio_thread.h"

class AudioFile;

constexpr int32_t kAudioFileReaderOwned = 3;
constexpr int32_t kAudioFileReaderShared = 5;
constexpr uint32_t kAudioFileReaderStack = 8192;
constexpr uint32_t kAudioFileReaderPassMilliseconds = 10;
constexpr char kAudioFileReaderName[] = "audio file reader";

class AudioFileReader {
 public:
  // A reader of kind 3 (owned by one file) or 5 (shared), started and linked into the process's
  // reader list; 43 (nothing left) when it cannot be made.
  static int32_t Create(int32_t kind, AudioFileReader** out);
  // The first shared reader, made when there is none (43).
  static int32_t GetShared(AudioFileReader** out);
  // Unlinks, stops its thread and frees it.
  static void Destroy(AudioFileReader* reader);
  // Every reader of the process (when the last engine closes).
  static void DestroyAll();

  void Add(AudioFile* file);
  void Remove(AudioFile* file);
  int32_t Kind() const { return kind_; }
  bool OwnedByOneFile() const { return kind_ == kAudioFileReaderOwned; }

 private:
  AudioFileReader() = default;
  static void Pass(void* reader);

  AudioListNode files_;
  std::recursive_mutex lock_;
  int32_t kind_ = kAudioFileReaderShared;
  AudioThread thread_;
  AudioListNode processNode_;
};
