/*
 * Runs a background thread that takes queued sounds one at a time and completes their creation,
 * seek or sub-sound change. GetAsyncOpenWorker creates and starts a worker, Queue appends a sound
 * and wakes the thread, and Step removes the first sound and acts on its open state. Finish
 * publishes the outcome of seeks and sub-sound changes. The worker's own lock guards its queue and
 * callback list, while the engine's graphLock guards the state of sounds and channels. Shutdown
 * stops the thread before it empties the lists, so nothing else is walking them by then.
 */
#include "audio/engine/core/async_open_worker.h"

#include <cstdio>
#include <new>
#include <type_traits>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/held_lock.h"
#include "audio/engine/core/stream_channel.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_lock.h"

// RequestOf casts the sound's record pointer back to the request, which is valid only while the
// record is the first member of a standard-layout type and so shares its address.
static_assert(std::is_standard_layout<AsyncOpenRequest>::value, "the sound frees the request through its record");

namespace {

constexpr int32_t kWorkerPriorityKind = 1;
constexpr uint32_t kWorkerStackSize = 65536;
// How often a handed-over seek looks whether the stream thread has let go of the ring.
constexpr uint32_t kSeekPollMs = 10;

struct StepCallbackNode {
  AudioListNode link;  // owner: the node
  AsyncOpenStepCallback callback;
  void* data;
};

void WorkerPass(void* argument) { static_cast<AsyncOpenWorker*>(argument)->Step(); }

AsyncOpenRequest* RequestOf(SoundResource* sound) {
  return sound->asyncOpen != nullptr ? reinterpret_cast<AsyncOpenRequest*>(sound->asyncOpen) : nullptr;
}

// The outcome of a seek or sub-sound change: kept in the record, open state 0 or 2 on the sound, its
// parent and a single sub-sound, and handed to the completion callback.
void Finish(SoundResource* sound, AsyncOpenRequest* request, int32_t result) {
  request->record.result = result;
  const int32_t state = result == kAudioOk ? kSoundReady : kSoundOpenFailed;
  AudioLock* engineLock = sound->engine != nullptr ? sound->engine->graphLock : nullptr;
  {
    // All the states change under one hold, so code that takes the lock never sees the sound
    // finished and its parent still pending.
    HeldLock held(engineLock);
    sound->openState = state;
    if (sound->parent != nullptr) sound->parent->openState = state;
    if (sound->IsStream() && sound->partCount == 1 && sound->parts != nullptr && sound->parts[0] != nullptr)
      sound->parts[0]->openState = state;
  }
  // Called after the lock is released, so the callback does not run under graphLock. It runs on
  // the worker thread, or on the thread that calls Shutdown for sounds that never got their turn.
  if (request->hasInfo && request->info.opened != nullptr) request->info.opened(sound, result);
}

}  // namespace

AsyncOpenWorker* AsyncOpenWorkerOf(SoundResource* sound) {
  AsyncOpenRequest* request = sound != nullptr ? RequestOf(sound) : nullptr;
  return request != nullptr ? request->worker : nullptr;
}

// After an explicit Shutdown this does nothing more, because running_ is already false.
AsyncOpenWorker::~AsyncOpenWorker() { Shutdown(); }

int32_t AsyncOpenWorker::AddStepCallback(AsyncOpenStepCallback callback, void* data) {
  // The lock exists only between a successful Start and Shutdown, so null also means that the
  // worker is not running.
  if (callback == nullptr || lock_ == nullptr) return kAudioInvalidArgument;
  void* block = GetAudioMemory().Allocate(sizeof(StepCallbackNode), __FILE__, __LINE__, 0, false);
  if (block == nullptr) return kAudioOutOfMemory;
  StepCallbackNode* node = new (block) StepCallbackNode{};
  node->link.owner = node;
  node->callback = callback;
  node->data = data;
  HeldLock held(lock_);
  // Inserting before the list head appends at the tail, so callbacks run in the order they were
  // added.
  AudioList::InsertBefore(&node->link, &stepCallbacks_);
  return kAudioOk;
}

int32_t AsyncOpenWorker::RunStepCallbacks() {
  AudioLock::Enter(lock_);
  AudioListNode* node = stepCallbacks_.next;
  while (node != &stepCallbacks_) {
    StepCallbackNode* entry = static_cast<StepCallbackNode*>(node->owner);
    // The lock is released during the call, so a callback may add another one. The node stays
    // valid meanwhile because nodes are freed only in Shutdown, after the thread has stopped.
    AudioLock::Leave(lock_);
    const int32_t result = entry->callback(index_, entry->data);
    // Returns without the lock held; the remaining callbacks are skipped for this pass.
    if (result != kAudioOk) return result;
    AudioLock::Enter(lock_);
    // Read only after the call and under the lock, so a callback appended meanwhile still runs in
    // this pass.
    node = node->next;
  }
  AudioLock::Leave(lock_);
  return kAudioOk;
}

int32_t AsyncOpenWorker::Start(AudioEngine* engine, int32_t index) {
  engine_ = engine;
  index_ = index;
  int32_t result = AudioLock::Create(&lock_, false);
  if (result != kAudioOk) return result;
  char name[64];
  std::snprintf(name, sizeof name, "audio open worker %d", index);
  // Set before the thread starts, since a Step that finds it false returns at once.
  running_ = true;
  result = thread_.Start(name, WorkerPass, this, kWorkerPriorityKind, 0, kWorkerStackSize, true, 0, engine);
  if (result != kAudioOk) {
    // With running_ false again, the destructor's Shutdown returns early, so the lock has to be
    // destroyed here.
    running_ = false;
    AudioLock::Destroy(lock_, false);
    lock_ = nullptr;
  }
  return result;
}

int32_t AsyncOpenWorker::Queue(SoundResource* sound, int32_t openState) {
  AsyncOpenRequest* request = sound != nullptr ? RequestOf(sound) : nullptr;
  if (request == nullptr || !running_) return kAudioInvalidArgument;
  // Held until the open state is set: Step cannot remove the sound earlier and read a stale state.
  // The order is this lock first, then graphLock.
  AudioLock::Enter(lock_);
  request->worker = this;
  request->link.owner = sound;
  AudioList::InsertBefore(&request->link, &queue_);
  {
    HeldLock held(sound->engine != nullptr ? sound->engine->graphLock : nullptr);
    sound->openState = openState;
    // A plain open leaves the parent's state alone; only a seek or sub-sound change marks the
    // parent as well.
    if (sound->parent != nullptr && openState != kSoundOpening) sound->parent->openState = openState;
  }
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
    // Set under the same hold that empties the link, so a sound taken from the queue already shows
    // as busy to anyone who checks under this lock.
    busy_ = true;
  }
  AudioLock::Leave(lock_);
  if (sound != nullptr) {
    int32_t state = 0;
    {
      HeldLock held(engine_ != nullptr ? engine_->graphLock : nullptr);
      state = sound->openState;
    }
    // A failed open or seek lives in the sound's record and open state, never in the step's result.
    if (state == kSoundOpening) {
      CompleteAsyncSound(sound);
    } else if (state == kSoundSeekPending) {
      // The seek is carried out while the arguments are evaluated, so Finish starts only once its
      // result is known.
      Finish(sound, RequestOf(sound), Seek(sound));
    } else if (state == kSoundMovingPart) {
      Finish(sound, RequestOf(sound), ChangeSubSound(sound));
    }
    // Cleared before the step callbacks run, so Busy covers only the work on a sound.
    busy_ = false;
  }
  return RunStepCallbacks();
}

int32_t AsyncOpenWorker::Seek(SoundResource* sound) {
  if (!sound->IsStream()) return kAudioOk;
  StreamSound* stream = static_cast<StreamSound*>(sound);
  AudioLock* engineLock = engine_ != nullptr ? engine_->graphLock : nullptr;
  // The stream thread must have stopped refilling the ring (or nothing plays the stream any more).
  for (;;) {
    uint32_t streamFlags = 0;
    {
      HeldLock held(engineLock);
      streamFlags = stream->stateFlags;
    }
    // An idle stream has nothing to move, so the seek counts as done and only the channel's
    // pending mark is taken back.
    if ((streamFlags & kStreamIdle) != 0) {
      HeldLock held(engineLock);
      if (stream->playingChannel != nullptr) stream->playingChannel->flags &= ~kChannelSeekPending;
      return kAudioOk;
    }
    if ((streamFlags & kStreamSeekSeen) != 0) break;
    // Shutdown clears running_ before it stops the thread, which ends this wait even if the stream
    // thread never answers.
    if (!running_) return kAudioNotReady;
    AudioSleep(kSeekPollMs);
  }
  StreamChannel* channel = stream->playingChannel;
  if (channel == nullptr) return kAudioOk;
  int32_t result = channel->SetPositionAsync(sound->asyncOpen->seekTarget, sound->asyncOpen->seekUnit, true);
  {
    HeldLock held(engineLock);
    // Cleared whether or not the seek succeeded, so a failure does not leave the channel pending.
    channel->flags &= ~kChannelSeekPending;
    // The pause state the game set meanwhile now reaches the sub-voices.
    if (result == kAudioOk && channel->subVoices[0] != nullptr)
      channel->SetPaused((channel->flags & kChannelPaused) != 0);
  }
  if (result == kAudioInvalidHandle) result = kAudioOk;
  return result;
}

int32_t AsyncOpenWorker::ChangeSubSound(SoundResource* sound) {
  if (!sound->IsStream()) return kAudioOk;
  StreamSound* stream = static_cast<StreamSound*>(sound);
  int32_t result = kAudioOk;
  // A stream without a sentence stands its codec on the current sub-sound first.
  if (stream->playlist == nullptr && stream->codec != nullptr)
    result = stream->OpenPart(stream->openedPart < 0 ? 0 : stream->openedPart, true);
  // Each step depends on the one before: the ring is filled only after the stream stands at the
  // start of its sub-sound, and the first failure skips the rest.
  if (result == kAudioOk) result = stream->SeekStream(0);
  if (result == kAudioOk) result = stream->FillRing();
  return result;
}

void AsyncOpenWorker::Shutdown() {
  if (!running_) return;
  // From here Queue refuses new sounds and a polling Seek gives up, so the thread can come to its
  // end.
  running_ = false;
  // Everything below relies on the thread being gone, as the lists are emptied without the lock.
  thread_.Stop();
  // What never ran fails before any sound is released, so that no release waits for it; the sounds
  // stay the caller's to release.
  while (!AudioList::IsEmpty(&queue_)) {
    AudioListNode* first = queue_.next;
    SoundResource* sound = static_cast<SoundResource*>(first->owner);
    AudioList::Unlink(first);
    first->owner = nullptr;
    Finish(sound, RequestOf(sound), kAudioNotReady);
  }
  while (!AudioList::IsEmpty(&stepCallbacks_)) {
    AudioListNode* node = stepCallbacks_.next;
    StepCallbackNode* entry = static_cast<StepCallbackNode*>(node->owner);
    AudioList::Unlink(node);
    GetAudioMemory().Free(entry, __FILE__, __LINE__);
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
      // The worker was built by placement new in this block, so it is destroyed by hand before the
      // memory goes back. The slot is still null, so a later call can try again.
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
  // By reference, so that the engine's slot itself is cleared; a later GetAsyncOpenWorker then
  // makes a new worker instead of returning a freed one.
  for (AsyncOpenWorker*& worker : engine->openWorkers) {
    if (worker == nullptr) continue;
    worker->~AsyncOpenWorker();
    GetAudioMemory().Free(worker, __FILE__, __LINE__);
    worker = nullptr;
  }
}
