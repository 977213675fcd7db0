#include "audio/engine/core/audio_file_reader.h"

#include <mutex>
#include <new>

#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"

namespace {

// The process's readers; the first shared one serves every file that is not a network stream.
struct ReaderList {
  std::mutex lock;
  AudioListNode readers;
};

ReaderList& Readers() {
  static ReaderList list;
  return list;
}

}  // namespace

int32_t AudioFileReader::Create(int32_t kind, AudioFileReader** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  void* memory = GetAudioMemory().Allocate(sizeof(AudioFileReader), __FILE__, __LINE__, 0, false);
  if (memory == nullptr) return kAudioOutOfMemory;
  AudioFileReader* reader = new (memory) AudioFileReader();
  reader->kind_ = kind;
  reader->processNode_.owner = reader;
  // Asked for 8 KiB of stack; the thread layer raises it to what the system needs.
  const int32_t started = reader->thread_.Start(kAudioFileReaderName, Pass, reader, 1, 0, kAudioFileReaderStack, false,
                                                kAudioFileReaderPassMilliseconds, nullptr);
  if (started != kAudioOk) {
    reader->~AudioFileReader();
    GetAudioMemory().Free(memory, __FILE__, __LINE__);
    return started;
  }
  {
    std::lock_guard<std::mutex> hold(Readers().lock);
    AudioList::InsertBefore(&reader->processNode_, &Readers().readers);
  }
  *out = reader;
  return kAudioOk;
}

int32_t AudioFileReader::GetShared(AudioFileReader** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  {
    std::lock_guard<std::mutex> hold(Readers().lock);
    AudioListNode& list = Readers().readers;
    for (AudioListNode* node = list.next; node != &list; node = node->next) {
      AudioFileReader* reader = static_cast<AudioFileReader*>(node->owner);
      if (reader->kind_ == kAudioFileReaderShared) {
        *out = reader;
        return kAudioOk;
      }
    }
  }
  return Create(kAudioFileReaderShared, out);
}

void AudioFileReader::Destroy(AudioFileReader* reader) {
  if (reader == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(Readers().lock);
    AudioList::Unlink(&reader->processNode_);
  }
  reader->thread_.Stop();
  reader->~AudioFileReader();
  GetAudioMemory().Free(reader, __FILE__, __LINE__);
}

void AudioFileReader::DestroyAll() {
  for (;;) {
    AudioFileReader* reader = nullptr;
    {
      std::lock_guard<std::mutex> hold(Readers().lock);
      if (AudioList::IsEmpty(&Readers().readers)) return;
      reader = static_cast<AudioFileReader*>(Readers().readers.next->owner);
    }
    Destroy(reader);
  }
}

void AudioFileReader::Add(AudioFile* file) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  file->readerNode.owner = file;
  AudioList::InsertBefore(&file->readerNode, &files_);
}

void AudioFileReader::Remove(AudioFile* file) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  AudioList::Unlink(&file->readerNode);
}

void AudioFileReader::Pass(void* argument) {
  AudioFileReader* reader = static_cast<AudioFileReader*>(argument);
  std::unique_lock<std::recursive_mutex> hold(reader->lock_);
  for (AudioListNode* node = reader->files_.next; node != &reader->files_;) {
    AudioFile* file = static_cast<AudioFile*>(node->owner);
    if (file->QueuedFills() <= 0) {
      node = node->next;
      continue;
    }
    // The file cannot leave the list while it has fills queued (its close waits for them).
    hold.unlock();
    const int32_t result = file->FillHalf(false);
    hold.lock();
    node = node->next;
    // A request still pending is taken up again on the next pass. Counted off under the lock, so
    // that the file's close cannot unlink it before the walk has moved past it.
    if (result != kAudioNotReady) file->FillTaken();
  }
}
