/*
 * Runs a caller's function on a system thread with one of the engine's priority kinds. The starter
 * fills a handle from the engine's memory, and the new thread reads its priority, body and
 * argument from there. The handle therefore has to live as long as the thread, and closing joins
 * before it frees.
 */
#include "audio/engine/platform/audio_os_thread.h"

#include <pthread.h>
#include <sched.h>

#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "foundation/threads/thread.h"
#include "platform/os/os_thread.h"

struct AudioOsThread {
  Thread thread;
  AudioOsThreadBody body = nullptr;
  void* argument = nullptr;
  int32_t priorityKind = 0;
};

namespace {

constexpr int32_t kLowestKind = -2;
constexpr int32_t kTimeCriticalKind = kAudioThreadTimeCritical;
// Nice values of kinds -2..2.
constexpr int kNiceOfKind[] = {10, 5, 0, -5, -10};

// Applied by the thread itself; refusals are expected without privileges and change nothing.
void ApplyPriorityKind(int32_t kind) {
  // Real-time scheduling is tried at its lowest level; when refused, the thread falls back to nice
  // -10, the same as kind 2.
  if (kind == kTimeCriticalKind) {
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0) return;
    OsSetThreadNice(OsCurrentThreadId(), kNiceOfKind[4]);
    return;
  }
  if (kind < kLowestKind || kind > 2) return;
  // Shifts the kind to a table index: kind 1 gives 1 - (-2) = 3, nice -5.
  OsSetThreadNice(OsCurrentThreadId(), kNiceOfKind[kind - kLowestKind]);
}

uint32_t AudioOsThreadEntry(void* parameter) {
  AudioOsThread* handle = static_cast<AudioOsThread*>(parameter);
  ApplyPriorityKind(handle->priorityKind);
  return handle->body(handle->argument);
}

}  // namespace

int32_t StartAudioOsThread(const char* name, AudioOsThreadBody body, void* argument, int32_t priorityKind,
                           uint32_t reserved, uint32_t stackSize, AudioOsThread** out) {
  (void)reserved;
  if (out == nullptr || body == nullptr) return kAudioInvalidArgument;
  void* memory = GetAudioMemory().Allocate(sizeof(AudioOsThread), __FILE__, __LINE__, kAudioMemoryHousekeeping, false);
  if (memory == nullptr) return kAudioOutOfMemory;
  AudioOsThread* handle = new (memory) AudioOsThread();
  handle->body = body;
  handle->argument = argument;
  handle->priorityKind = priorityKind;
  handle->thread.name = name;
  // The minimum applies before the factor: 16384 bytes asked become 65536, and 262144 in an
  // address-sanitizer build.
  const size_t stack = size_t{stackSize < kAudioMinimumThreadStack ? kAudioMinimumThreadStack : stackSize} *
                       kAudioThreadStackFactor;
  // The fields above must be set by now, as the thread may read them at once. The body can also
  // run before *out is written, so it must not count on the caller's handle.
  if (!handle->thread.Run(AudioOsThreadEntry, handle, stack)) {
    handle->~AudioOsThread();
    GetAudioMemory().Free(memory, __FILE__, __LINE__);
    return kAudioOutOfMemory;
  }
  *out = handle;
  return kAudioOk;
}

int32_t CloseAudioOsThread(AudioOsThread* handle) {
  if (handle == nullptr) return kAudioInvalidArgument;
  // Blocks until the body returns; a thread closing its own handle would wait for itself.
  handle->thread.Join();
  handle->~AudioOsThread();
  GetAudioMemory().Free(handle, __FILE__, __LINE__);
  return kAudioOk;
}

int32_t GetCurrentThreadIdentity(uint32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = OsCurrentThreadId();
  return kAudioOk;
}

uint32_t GetAudioOsThreadIdentity(const AudioOsThread* handle) {
  return handle != nullptr ? handle->thread.threadId : 0;
}
