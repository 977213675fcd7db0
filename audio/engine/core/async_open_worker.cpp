#include "audio/engine/core/async_open_worker.h"

#include <cstdio>
#include <new>
#include <type_traits>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_lock.h"

static_assert(std::is_standard_layout<AsyncOpenRequest>::value, "the sound frees the request through its record");

namespace {

constexpr int32_t kWorkerPriorityKind = 1;
constexpr uint32_t kWorkerStackSize = 65536;

void WorkerPass(void* argument) { static_cast<AsyncOpenWorker*>(argument)->Step(); }

AsyncOpenRequest* RequestOf(SoundResource* sound) {
  return sound->asyncOpen != nullptr ? reinterpret_cast<AsyncOpenRequest*>(sound->asyncOpen) : nullptr;
}

}  // namespace

AsyncOpenWorker::~AsyncOpenWorker() { Shutdown(); }

int32_t AsyncOpenWorker::Start(AudioEngine* engine, int32_t index) {
  engine_ = engine;
  index_ = index;
  int32_t result = AudioLock::Create(&lock_, false);
  if (result != kAudioOk) return result;
  char name[64];
  std::snprintf(name, sizeof name, "audio open worker %d", index);
  running_ = true;
  result = thread_.Start(name, WorkerPass, this, kWorkerPriorityKind, 0, kWorkerStackSize, true, 0, engine);
  if (result != kAudioOk) {
    running_ = false;
    AudioLock::Destroy(lock_, false);
    lock_ = nullptr;
  }
  return result;
}

int32_t AsyncOpenWorker::Queue(SoundResource* sound) {
  AsyncOpenRequest* request = RequestOf(sound);
  if (request == nullptr || !running_) return kAudioInvalidArgument;
  AudioLock::Enter(lock_);
  request->link.owner = sound;
  AudioList::InsertBefore(&request->link, &queue_);
  sound->openState = kSoundOpening;
  AudioLock::Leave(lock_);
  thread_.Wake(1);
  return kAudioOk;
}

int32_t AsyncOpenWorker::Step() {
  if (!running_) return kAudioOk;
  SoundResource* sound = nullptr;
  AudioLock::Enter(lock_);
  if (!AudioList::IsEmpty(&queue_)) {
    AudioListNode* first = queue_.next;
    sound = static_cast<SoundResource*>(first->owner);
    AudioList::Unlink(first);
    first->owner = nullptr;
    busy_ = true;
  }
  AudioLock::Leave(lock_);
  if (sound == nullptr) return kAudioOk;
  const int32_t result = CompleteAsyncSound(sound);
  busy_ = false;
  return result;
}

void AsyncOpenWorker::Shutdown() {
  if (!running_) return;
  running_ = false;
  thread_.Stop();
  // What never ran fails; the sounds stay the caller's to release.
  while (!AudioList::IsEmpty(&queue_)) {
    AudioListNode* first = queue_.next;
    SoundResource* sound = static_cast<SoundResource*>(first->owner);
    AudioList::Unlink(first);
    first->owner = nullptr;
    sound->asyncOpen->result = kAudioNotReady;
    sound->openState = kSoundOpenFailed;
  }
  AudioLock::Destroy(lock_, false);
  lock_ = nullptr;
}

int32_t GetAsyncOpenWorker(AudioEngine* engine, int32_t index, AsyncOpenWorker** out) {
  if (engine == nullptr || out == nullptr || index < 0 || index >= kAsyncOpenWorkerCount) return kAudioInvalidArgument;
  AsyncOpenWorker*& slot = engine->openWorkers[index];
  if (slot == nullptr) {
    void* block = GetAudioMemory().Allocate(sizeof(AsyncOpenWorker), __FILE__, __LINE__, 0, false);
    if (block == nullptr) return kAudioOutOfMemory;
    AsyncOpenWorker* worker = new (block) AsyncOpenWorker();
    const int32_t result = worker->Start(engine, index);
    if (result != kAudioOk) {
      worker->~AsyncOpenWorker();
      GetAudioMemory().Free(block, __FILE__, __LINE__);
      return result;
    }
    slot = worker;
  }
  *out = slot;
  return kAudioOk;
}

void ShutdownAsyncOpenWorkers(AudioEngine* engine) {
  for (AsyncOpenWorker*& worker : engine->openWorkers) {
    if (worker == nullptr) continue;
    worker->~AsyncOpenWorker();
    GetAudioMemory().Free(worker, __FILE__, __LINE__);
    worker = nullptr;
  }
}
