// The threads that finish non-blocking sound creations and carry out the seeks of non-blocking
// streams: up to five per engine, each made on the first request for its index. A request waits in
// its worker's queue with the sound in open state 1 (open), 5 (sub-sound change) or 7 (seek); one is
// handled per wake, and the sound ends in open state 0 or, with the failure kept in its record, 2.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/audio_thread.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"

struct AudioEngine;
struct AudioLock;

constexpr int32_t kAsyncOpenWorkerCount = 5;
constexpr int32_t kAsyncOpenNameLength = 1024;

// What a queued creation needs: the sound's open record (first, so the sound frees the whole block
// through it), the queue link while queued, the name and the copied info.
struct AsyncOpenRequest {
  AsyncOpenRecord record;
  AudioListNode link;  // owner: the sound
  // A narrow or 16-bit copy of the name, or the caller's block for memory opens.
  const void* name = nullptr;
  uint16_t nameCopy[kAsyncOpenNameLength + 1] = {};
  uint32_t mode = 0;
  bool hasInfo = false;
  SoundCreateInfo info;
  // The worker the request was queued on.
  class AsyncOpenWorker* worker = nullptr;
};

// Run after every step with the worker's index; a non-zero answer is the step's result.
using AsyncOpenStepCallback = int32_t (*)(int32_t workerIndex, void* data);

class AsyncOpenWorker {
 public:
  AsyncOpenWorker() {
    queue_.owner = nullptr;
    stepCallbacks_.owner = nullptr;
  }
  ~AsyncOpenWorker();
  AsyncOpenWorker(const AsyncOpenWorker&) = delete;
  AsyncOpenWorker& operator=(const AsyncOpenWorker&) = delete;

  // Appends the sound's request to the queue with the sound (and its parent) in openState (1, 5 or
  // 7) and wakes the thread.
  int32_t Queue(SoundResource* sound, int32_t openState = kSoundOpening);
  // One request per pass: completes its sound in place, or carries out its seek or sub-sound change.
  int32_t Step();
  // Stops the thread; the sounds still queued end in open state 2 with 54, and their completion
  // callbacks hear it.
  void Shutdown();
  bool Busy() const { return busy_.load(std::memory_order_acquire); }
  // Cleared as the shutdown begins.
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }
  // 43 when the node cannot be made.
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t AddStepCallback(AsyncOpenStepCallback callback, void* data);

 private:
  friend int32_t GetAsyncOpenWorker(AudioEngine* engine, int32_t index, AsyncOpenWorker** out);
  int32_t Start(AudioEngine* engine, int32_t index);
  int32_t Seek(SoundResource* sound);
  int32_t ChangeSubSound(SoundResource* sound);
  int32_t RunStepCallbacks();

  AudioEngine* engine_ = nullptr;
  AudioThread thread_;
  AudioLock* lock_ = nullptr;
  AudioListNode queue_;
  std::atomic<bool> running_{false};
  std::atomic<bool> busy_{false};
  int32_t index_ = 0;
  AudioListNode stepCallbacks_;
};

// The worker a sound's request was queued on (null: none yet).
AsyncOpenWorker* AsyncOpenWorkerOf(SoundResource* sound);

// The engine's worker of index 0..4 (else 37), made and started on first use (43; a start failure is
// returned and leaves no worker behind).
int32_t GetAsyncOpenWorker(AudioEngine* engine, int32_t index, AsyncOpenWorker** out);
// Stops and frees every worker of the engine.
void ShutdownAsyncOpenWorkers(AudioEngine* engine);
// Runs the creation of a queued sound on the worker: open states 3 and 4 while it works, then 0, or 2
// with the failure in the sound's record; the info's completion callback hears the result.
int32_t CompleteAsyncSound(SoundResource* sound);
