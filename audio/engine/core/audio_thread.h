// Every thread of the audio engine (stream thread, file readers, mixer threads, profiling) is an
// AudioThread: a system thread that calls a procedure in a loop until it is stopped, with a start and
// a stop handshake and an optional wake signal, announced to the notification callback as kinds 3
// (created) and 6 (ended).
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine/core/audio_list.h"

struct AudioOsThread;
struct AudioSemaphore;

using AudioThreadProcedure = void (*)(void* argument);

constexpr int32_t kAudioThreadNameLength = 256;
constexpr char kAudioThreadDefaultName[] = "audio engine thread";

class AudioThread {
 public:
  AudioThread();
  // Stops a running thread first.
  virtual ~AudioThread();
  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

  // Runs procedure(argument), or Run when there is no procedure, in a loop on a new system thread:
  // after each pass it sleeps sleepMilliseconds (0: not at all); with withWakeSignal each pass first
  // waits for a Wake. Returns once the thread runs. 37 for a priority kind outside -2..3 or a thread
  // that runs already, 43 when a semaphore or the thread cannot be made; a failure leaves nothing.
  int32_t Start(const char* name, AudioThreadProcedure procedure, void* argument, int32_t priorityKind,
                uint32_t reserved, uint32_t stackSize, bool withWakeSignal, uint32_t sleepMilliseconds,
                void* notificationContext);
  // Ends the loop (the current pass finishes first) and waits for the thread; 0 also when it is not
  // running. Frees the owner's allocation.
  int32_t Stop();
  // Lets a wake-driven thread run count passes; 0 for a thread without wake signal.
  int32_t Wake(int32_t count);
  // Stops the thread and, with deleteObject, frees the object (made with new).
  static void Destroy(AudioThread* thread, bool deleteObject);
  // Stops every running engine thread of the process (when the last engine closes).
  static void StopAll();

  bool IsRunning() const { return running_.load(std::memory_order_acquire) != 0; }
  const char* Name() const { return name_; }
  AudioOsThread* Handle() const { return handle_; }
  // Memory of the owner's (from the audio memory) that Stop frees.
  void SetOwnerAllocation(void* block) { ownerAllocation_ = block; }

 protected:
  // The pass of a thread started without procedure.
  virtual void Run() {}

 private:
  static uint32_t Body(void* thread);
  void DestroySemaphores();

  char name_[kAudioThreadNameLength + 1];
  AudioOsThread* handle_ = nullptr;
  // Written by the owner and the thread, read by the loop.
  std::atomic<int32_t> running_{0};
  AudioThreadProcedure procedure_ = nullptr;
  void* argument_ = nullptr;
  void* ownerAllocation_ = nullptr;
  AudioSemaphore* wakeSemaphore_ = nullptr;
  AudioSemaphore* handshakeSemaphore_ = nullptr;
  void* notificationContext_ = nullptr;
  uint32_t sleepMilliseconds_ = 0;
  // Membership in the process-wide list of running threads (owner: the thread).
  AudioListNode processNode_;
};
