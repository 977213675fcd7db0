/*
 * Connects an output to the engine's mix and feeds polled outputs from a thread. An output calls
 * the state's mix reader with its state pointer; the instance is recovered from that pointer and
 * its mix callback fills the buffer. The feeder locks ring blocks through the descriptor, mixes
 * into them and unlocks them, either on a timer or once per wake. Descriptor and feed fields have
 * to be set before the feeder starts, because the thread reads them without a lock.
 */
#include "audio/engine/core/output_instance.h"

#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/output/sample_format_size.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_lock.h"
#include "audio/engine/platform/audio_os_thread.h"
#include "audio/engine/platform/audio_semaphore.h"

OutputInstance::OutputInstance() {
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  // A link that points at itself is the empty ring, which the zero fill above does not give.
  descriptor.registryLink.next = descriptor.registryLink.prev = &descriptor.registryLink;
  state.readMix = &OutputInstance::MixCallback;
  if (AudioLock::Create(&captureLock, false) != kAudioOk) captureLock = nullptr;
}

// The feeder goes first because its passes call through the descriptor, and the lock goes last
// because StopRecordings enters it.
OutputInstance::~OutputInstance() {
  StopMixerThread();
  StopRecordings(false);
  if (captureLock != nullptr) AudioLock::Destroy(captureLock, false);
}

OutputInstance* OutputInstance::FromState(OutputState* state) {
  // Steps back from the state member to the object around it, so the pointer has to be the state
  // inside an instance, not a copy of it.
  return reinterpret_cast<OutputInstance*>(reinterpret_cast<char*>(state) - offsetof(OutputInstance, state));
}

int32_t OutputInstance::MixCallback(OutputState* state, void* buffer, uint32_t frames) {
  if (state == nullptr) return kAudioInvalidArgument;
  OutputInstance* instance = FromState(state);
  if (instance->mixCallback == nullptr) return kAudioInternal;
  return instance->mixCallback(instance->engine, buffer, frames);
}

OutputState* OutputInstance::PrepareState() {
  // Written only when it changed: an output's threads read it while the engine calls in.
  if (state.readMix != &OutputInstance::MixCallback) state.readMix = &OutputInstance::MixCallback;
  return &state;
}

namespace {

// The feeder sleeps a quarter of a block, at least 1 ms and at most 10 ms (blocks longer than 40 ms).
constexpr uint32_t kFeederSleepDivisor = 4;
constexpr uint32_t kFeederLongestSleepMs = 10;

uint32_t MixerThreadBody(void* argument) {
  OutputInstance* instance = static_cast<OutputInstance*>(argument);
  // 1024 frames at 48000 Hz give 21 ms and a sleep of 5 ms; 64 frames give 1 ms, whose quarter is
  // 0 and is raised to 1. A zero rate also ends at 1 ms.
  const uint64_t blockMs = instance->feedRate > 0
                               ? static_cast<uint64_t>(instance->feedBlockLength) * 1000u /
                                     static_cast<uint64_t>(instance->feedRate)
                               : 0;
  uint32_t sleepMs = static_cast<uint32_t>(blockMs / kFeederSleepDivisor);
  if (sleepMs < 1) sleepMs = 1;
  if (sleepMs > kFeederLongestSleepMs) sleepMs = kFeederLongestSleepMs;
  while (!instance->mixerStop.load(std::memory_order_acquire)) {
    if (instance->mixerWake != nullptr) {
      AudioSemaphore::Wait(instance->mixerWake);
      // StopMixerThread releases the same semaphore, so a wake may mean stop and the flag is read
      // again before mixing.
      if (instance->mixerStop.load(std::memory_order_acquire)) break;
      instance->MixerThreadPass();
      AudioSemaphore::Release(instance->mixerDone);
      continue;
    }
    instance->MixerThreadPass();
    AudioSleep(sleepMs);
  }
  return 0;
}

}  // namespace

int32_t OutputInstance::MixerThreadPass() {
  if (feedBlockLength == 0 || feedBlockCount == 0) return kAudioInvalidArgument;
  const uint32_t bits = static_cast<uint32_t>(SampleFormatBits(feedFormat));
  uint32_t blockBytes = 0;
  int32_t result = SampleFormatBytes(feedFormat, feedBlockLength, feedChannels, &blockBytes);
  if (result != kAudioOk) return result;
  const uint32_t total = feedBlockCount + extraBlocks;
  // Without a play position the play block stays 0 and the cursor runs round to it, so a pass
  // that starts there fills the whole ring.
  uint32_t playBlock = 0;
  const bool positioned = descriptor.getPosition != nullptr;
  if (positioned) {
    uint32_t position = 0;
    result = descriptor.getPosition(PrepareState(), &position);
    if (result != kAudioOk) return result;
    playBlock = (position / feedBlockLength) % total;
  }
  fillBlock %= total;
  bool filledAny = false;
  while (fillBlock != playBlock || (!positioned && !filledAny)) {
    filledAny = true;
    // With 4 blocks and 2 extra, T is 6 and fillBlock 1 gives (1 + 6 - 2) mod 6 = 5; adding T
    // first keeps the unsigned subtraction from going below zero.
    const uint32_t ringBlock = (fillBlock + total - extraBlocks % total) % total;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    if (descriptor.lock != nullptr) {
      result = descriptor.lock(PrepareState(), ringBlock * blockBytes, blockBytes, &first, &second, &firstLength,
                               &secondLength);
      if (result != kAudioOk) return result;
    }
    // Frames back from bytes; the compressed kinds count in bytes.
    const uint32_t frames = bits != 0 && feedChannels > 0
                                ? static_cast<uint32_t>(static_cast<uint64_t>(firstLength) * 8u / bits /
                                                        static_cast<uint32_t>(feedChannels))
                                : firstLength;
    if (first != nullptr && frames > 0) PrepareState()->readMix(&state, first, frames);
    if (descriptor.unlock != nullptr) {
      result = descriptor.unlock(PrepareState(), first, second, firstLength, secondLength);
      if (result != kAudioOk) return result;
    }
    // Moves on only after a successful unlock, so a block whose lock or unlock failed is taken
    // again by the next pass.
    fillBlock = (fillBlock + 1) % total;
  }
  return kAudioOk;
}

int32_t OutputInstance::StartMixerThread(uint32_t stackSize) {
  if (descriptor.polled == 0 || feedBlockLength == 0 || feedBlockCount == 0) return kAudioInvalidArgument;
  if (mixerThread != nullptr) return kAudioOk;
  // An earlier stop leaves the flag set, and a new thread that saw it would leave at once.
  mixerStop.store(false, std::memory_order_release);
  // The semaphores have to exist before the thread starts, because its body chooses between
  // waiting and sleeping by whether mixerWake is null.
  if (engine != nullptr && (engine->initFlags & kAudioInitMixerWokenByUpdate) != 0) {
    if (AudioSemaphore::Create(&mixerWake) != kAudioOk) {
      mixerWake = nullptr;
      return kAudioOutOfMemory;
    }
    if (AudioSemaphore::Create(&mixerDone) != kAudioOk) {
      mixerDone = nullptr;
      DestroyMixerSemaphores();
      return kAudioOutOfMemory;
    }
  }
  const int32_t result = StartAudioOsThread("audio feeder", MixerThreadBody, this, kAudioThreadTimeCritical, 0,
                                            stackSize, &mixerThread);
  if (result != kAudioOk) {
    mixerThread = nullptr;
    DestroyMixerSemaphores();
  }
  return result;
}

void OutputInstance::DestroyMixerSemaphores() {
  if (mixerWake != nullptr) AudioSemaphore::Destroy(mixerWake);
  if (mixerDone != nullptr) AudioSemaphore::Destroy(mixerDone);
  mixerWake = mixerDone = nullptr;
}

int32_t OutputInstance::WakeMixerThread() {
  if (mixerThread == nullptr || mixerWake == nullptr) return kAudioOk;
  return AudioSemaphore::Release(mixerWake);
}

int32_t OutputInstance::WaitMixerPass() {
  if (mixerThread == nullptr || mixerDone == nullptr) return kAudioOk;
  return AudioSemaphore::Wait(mixerDone);
}

void OutputInstance::StopMixerThread() {
  if (mixerThread == nullptr) return;
  mixerStop.store(true, std::memory_order_release);
  // Frees a feeder blocked in its wait; the flag is stored first so that the woken thread finds it
  // set. The semaphores are destroyed only after the thread is closed, as it uses them until then.
  if (mixerWake != nullptr) AudioSemaphore::Release(mixerWake);
  CloseAudioOsThread(mixerThread);
  mixerThread = nullptr;
  DestroyMixerSemaphores();
}
