/*
 * Runs a procedure, or the object's own Run, in a loop on a system thread and keeps a process-wide
 * list of running threads. Start and Stop both wait on one handshake semaphore, which the body
 * releases before its first pass and again after its last. The running flag ends the loop, and the
 * optional wake semaphore holds back each pass. Start enters the thread in the list, Stop takes it
 * out, and StopAll works through the list by calling Stop.
 */
#include "audio/engine/core/audio_thread.h"

#include <mutex>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_os_thread.h"
#include "audio/engine/platform/audio_semaphore.h"
#include "audio/engine/core/audio_text.h"
#include "foundation/reporting/report.h"

namespace {

constexpr int32_t kLowestPriorityKind = -2;
constexpr int32_t kHighestPriorityKind = 3;

// The running threads of the process, guarded by their own lock (engine threads start before and
// end after any engine lock).
std::mutex& RunningLock() {
  // A function-local static is made at its first use, so a thread started during static
  // initialisation finds the lock ready.
  static std::mutex lock;
  return lock;
}
AudioListNode& RunningThreads() {
  static AudioListNode list;
  return list;
}

}  // namespace

AudioThread::AudioThread() {
  AudioCopyString(name_, kAudioThreadDefaultName);
  processNode_.owner = this;
}

// The newest thread stops first: a thread started after another may wake it (an output's feeder
// wakes its mixer), and stopping the older one first freed the semaphore the newer one still woke.
void AudioThread::StopAll() {
  for (;;) {
    AudioThread* thread = nullptr;
    {
      // Held only while the newest entry is looked up: Stop takes the same lock, and a std::mutex
      // may not be locked twice by one thread.
      std::lock_guard<std::mutex> hold(RunningLock());
      AudioListNode& list = RunningThreads();
      if (!AudioList::IsEmpty(&list)) thread = static_cast<AudioThread*>(list.prev->owner);
    }
    if (thread == nullptr) return;
    thread->Stop();
  }
}

// A derived part is already gone when this runs, so a class whose Run uses its own members must be
// stopped earlier, as Destroy does before its delete.
AudioThread::~AudioThread() { Stop(); }

void AudioThread::DestroySemaphores() {
  if (wakeSemaphore_ != nullptr) AudioSemaphore::Destroy(wakeSemaphore_);
  if (handshakeSemaphore_ != nullptr) AudioSemaphore::Destroy(handshakeSemaphore_);
  wakeSemaphore_ = nullptr;
  handshakeSemaphore_ = nullptr;
}

int32_t AudioThread::Start(const char* name, AudioThreadProcedure procedure, void* argument, int32_t priorityKind,
                           uint32_t reserved, uint32_t stackSize, bool withWakeSignal, uint32_t sleepMilliseconds,
                           void* notificationContext) {
  if (priorityKind < kLowestPriorityKind || priorityKind > kHighestPriorityKind) {
    ENGINE_ERROR("audio thread: priority kind %d is not one of -2..3", priorityKind);
    return kAudioInvalidArgument;
  }
  if (handle_ != nullptr) {
    ENGINE_ERROR("audio thread '%s' runs already", name_);
    return kAudioInvalidArgument;
  }
  procedure_ = procedure;
  argument_ = argument;
  sleepMilliseconds_ = sleepMilliseconds;
  notificationContext_ = notificationContext;
  running_.store(0, std::memory_order_release);
  // The semaphores come before the thread, because Body uses them as soon as it runs.
  int32_t result = AudioSemaphore::Create(&handshakeSemaphore_);
  if (result == kAudioOk && withWakeSignal) result = AudioSemaphore::Create(&wakeSemaphore_);
  if (result != kAudioOk) {
    DestroySemaphores();
    return result;
  }
  AudioCopyStringN(name_, name != nullptr ? name : kAudioThreadDefaultName, kAudioThreadNameLength);
  // AudioCopyStringN adds no terminator to a name of 256 characters or more; name_ has one extra
  // byte for it.
  name_[kAudioThreadNameLength] = 0;
  result = StartAudioOsThread(name_, Body, this, priorityKind, reserved, stackSize, &handle_);
  // Waits until Body has set running_ to 1. Otherwise an early Stop could store 0 first and have
  // it overwritten by that 1.
  if (result == kAudioOk) result = AudioSemaphore::Wait(handshakeSemaphore_);
  if (result != kAudioOk) {
    if (handle_ != nullptr) CloseAudioOsThread(handle_);
    handle_ = nullptr;
    DestroySemaphores();
    return result;
  }
  {
    std::lock_guard<std::mutex> hold(RunningLock());
    AudioList::InsertBefore(&processNode_, &RunningThreads());
    processNode_.owner = this;
  }
  // Sent with the running lock released, so a callback that starts another engine thread does not
  // lock it twice.
  NotifyAudio(notificationContext_, kAudioNotifyThreadCreated, handle_, name_);
  return kAudioOk;
}

uint32_t AudioThread::Body(void* parameter) {
  AudioThread* thread = static_cast<AudioThread*>(parameter);
  thread->running_.store(1, std::memory_order_release);
  AudioSemaphore::Release(thread->handshakeSemaphore_);
  while (thread->IsRunning()) {
    if (thread->wakeSemaphore_ != nullptr) AudioSemaphore::Wait(thread->wakeSemaphore_);
    // Stop's wake signal ends the wait above only to leave the loop, so it must not cause another
    // pass.
    if (!thread->IsRunning()) break;
    if (thread->procedure_ != nullptr) {
      thread->procedure_(thread->argument_);
    } else {
      thread->Run();
    }
    // A Stop that arrives during the sleep has to wait until it is over.
    if (thread->sleepMilliseconds_ != 0) AudioSleep(thread->sleepMilliseconds_);
  }
  // The body's last use of the object: after this signal Stop destroys the semaphores and the
  // owner may free the thread.
  AudioSemaphore::Release(thread->handshakeSemaphore_);
  return 0;
}

int32_t AudioThread::Stop() {
  if (handle_ == nullptr) return kAudioOk;
  {
    std::lock_guard<std::mutex> hold(RunningLock());
    AudioList::Unlink(&processNode_);
    processNode_.owner = this;
  }
  // Cleared before the wake signal. In the other order the thread could wake, still see 1, run a
  // pass and wait again with no signal left to come.
  running_.store(0, std::memory_order_release);
  int32_t result = kAudioOk;
  if (wakeSemaphore_ != nullptr) result = AudioSemaphore::Release(wakeSemaphore_);
  // A wake count at its ceiling wakes the thread as surely as one more signal would; returning
  // there left the thread running while its owner went on to free it.
  if (result == kAudioReadFailed) result = kAudioOk;
  // Must be reached from another thread: the signal comes at the end of Body, which a procedure
  // that stops its own thread never gets to.
  if (result == kAudioOk) result = AudioSemaphore::Wait(handshakeSemaphore_);
  // The handle and semaphores stay, since the thread may still be using them.
  if (result != kAudioOk) return result;
  AudioOsThread* handle = handle_;
  DestroySemaphores();
  // Announced while the handle is still valid: the thread has left its loop already.
  NotifyAudio(notificationContext_, kAudioNotifyThreadEnded, handle, name_);
  CloseAudioOsThread(handle);
  // Freed only after the loop has ended, since a pass may use the block until then.
  if (ownerAllocation_ != nullptr) GetAudioMemory().Free(ownerAllocation_, __FILE__, __LINE__);
  ownerAllocation_ = nullptr;
  handle_ = nullptr;
  return kAudioOk;
}

// One signal per pass. The first failure ends the call, but signals already given still count; a
// count of 0 or below gives none.
int32_t AudioThread::Wake(int32_t count) {
  if (wakeSemaphore_ == nullptr) return kAudioOk;
  for (int32_t i = 0; i < count; ++i) {
    int32_t result = AudioSemaphore::Release(wakeSemaphore_);
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}

void AudioThread::Destroy(AudioThread* thread, bool deleteObject) {
  if (thread == nullptr) return;
  thread->Stop();
  if (deleteObject) delete thread;
}
