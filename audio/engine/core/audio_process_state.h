// What all audio engines of the process share: the list of live engines, the memory type mask, the
// notification callback and the spectrum analyser of the mix groups. One record, reached through
// GetAudioProcessState.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine/core/audio_list.h"

class ProfilingServer;
class SpectrumAnalyzer;
struct AudioLock;

// Called as (engine or null, kind, first, second). Kinds: 0 the device list changed, 2 an
// allocation failed (first: the report text, second: the size as a word), 3 an engine thread was
// created and 6 one ended (first: the thread handle, second: its name), 7 around a sound creation.
using AudioNotificationCallback = int32_t (*)(void* engine, int32_t kind, void* first, void* second);

constexpr int32_t kAudioNotifyDevicesChanged = 0;
constexpr int32_t kAudioNotifyAllocationFailed = 2;
constexpr int32_t kAudioNotifyThreadCreated = 3;
constexpr int32_t kAudioNotifyThreadEnded = 6;
constexpr int32_t kAudioNotifySoundCreation = 7;

// Added to every mask the memory set-up is given.
constexpr uint32_t kAudioMemoryMaskAlwaysSet = 0x100000;

struct AudioProcessState {
  // Sentinel of the live-engine list; each engine links its own node, newest first.
  AudioListNode liveEngines;
  // And-ed with every call site's type flags before they reach the memory callbacks; all bits pass
  // until the memory set-up gives a mask.
  uint32_t memoryTypeMask = 0xFFFFFFFFu;
  // Set by the engine's thread, read by every engine thread.
  std::atomic<AudioNotificationCallback> notificationCallback{nullptr};
  // Made by the first mix group that reads frequency bands; freed when the last engine closes.
  SpectrumAnalyzer* spectrumAnalyzer = nullptr;
  // The process-wide audio lock, made by the first engine initialisation that finds it missing.
  AudioLock* processLock = nullptr;
  std::atomic<bool> processLockHeld{false};
  // The second process-wide lock and the lock of every engine's sound limit group lists.
  AudioLock* secondProcessLock = nullptr;
  AudioLock* limitGroupLock = nullptr;
  // Present while an engine initialised with the profiling flag runs.
  ProfilingServer* profilingServer = nullptr;
  // Engines initialised and not yet closed.
  int32_t initialisedEngines = 0;
  // The play variations' pseudo-random state (the game's thread only).
  uint32_t randomState = 0;
};

AudioProcessState& GetAudioProcessState();

// With take, enters the process-wide audio lock and marks it held; without, clears the mark and
// leaves it. 79 while no engine initialisation has made the lock.
int32_t AudioProcessLock(bool take);

// Raises a notification through the process-wide callback when one is set; 0 otherwise.
int32_t NotifyAudio(void* engine, int32_t kind, void* first, void* second);
