// The engine part of an output object: the engine it feeds, the state handed to every callback, how
// the mix reaches it (a mixer thread of the engine's for polled outputs, the output's own pulls
// otherwise), the mix callback it calls and a copy of its descriptor. An output's own fields follow
// in the same block (OutputRecord).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/output_descriptor.h"

struct AudioEngine;
struct AudioLock;
struct CaptureRecord;
struct AudioOsThread;
struct AudioSemaphore;

// Mixes frames of the engine's output into buffer, in the output's sample format.
using OutputMixCallback = int32_t (*)(AudioEngine* engine, void* buffer, uint32_t frames);
using OutputReadMix = int32_t (*)(OutputState* state, void* buffer, uint32_t frames);
// The engine's system callback: event 1, the output's device was lost and could not be re-opened as it was.
using OutputSystemCallback = void (*)(AudioEngine* engine, int32_t event);

// The first argument of every output callback.
struct OutputState {
  void* reserved = nullptr;
  // Runs the engine's mix into the buffer; stored again before every callback.
  OutputReadMix readMix = nullptr;
};

class OutputInstance {
 public:
  OutputInstance();
  ~OutputInstance();
  OutputInstance(const OutputInstance&) = delete;
  OutputInstance& operator=(const OutputInstance&) = delete;

  // The instance whose state this is.
  static OutputInstance* FromState(OutputState* state);
  // The state's mix reader: the instance's mix callback for its engine (33 when it has none).
  static int32_t MixCallback(OutputState* state, void* buffer, uint32_t frames);
  // Stores the mix reader into the state; the engine does so before each callback.
  OutputState* PrepareState();

  // The feeder of a polled output. One pass: from the play position, every block from fillBlock up
  // to the play block is locked at ring block (fillBlock - extraBlocks) mod T, T = blockCount +
  // extraBlocks, mixed and unlocked, so that the mix stays blockCount - 1 blocks ahead of the play
  // block. An output without a play position is filled by the cursor alone: each pass fills from
  // fillBlock to the end of the ring and wraps to block 0 (the whole ring from block 0). Without a
  // lock callback nothing is mixed. A position, lock or unlock failure ends the pass with its
  // result. Needs the feed fields set.
  int32_t MixerThreadPass();
  // Starts the feeder thread (time-critical kind), which runs a pass and sleeps a period derived
  // from the block duration until stopped. 37 without a polled descriptor or feed fields; 43.
  int32_t StartMixerThread(uint32_t stackSize);
  // Stops and joins the feeder thread (nothing when none runs).
  void StopMixerThread();
  // Update-driven feeders (engine flag 0x400000) run one pass per wake and release the completion
  // semaphore after it; 0 for a periodic or missing feeder.
  int32_t WakeMixerThread();
  // Waits for one completed update-driven pass (0 at once for a periodic feeder).
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t WaitMixerPass();

  // ---- Captures into sounds (changed only under captureLock) --------------------------------------
  // The record whose identifier is the capture device's (null and 0 when none; 37 null out).
  int32_t FindRecording(const unsigned char identifier[16], CaptureRecord** out);
  // Joins a started record to the capture list (43 when the output has no capture lock).
  int32_t AddRecording(CaptureRecord* record);
  // The mix's pass over the captures: every record not done takes the frames its device captured
  // since the last pass into its sound.
  void UpdateRecordings();
  // Takes frames frames of the output's ring into the record's sound, from the write position on;
  // a looping record wraps at the sound's end, another is marked done there.
  int32_t RecordInto(CaptureRecord* record, uint32_t frames);
  // Writes frames of float data at the record's position into its sound, wrapping a looping record
  // and marking a full one done.
  int32_t WriteIntoSound(CaptureRecord* record, const float* data, uint32_t frames);
  // frames frames of the output's ring as float samples into destination, from the read position.
  int32_t ReadCaptureRing(CaptureRecord* record, float* destination, uint32_t frames);
  // Unlinks the record under the lock, tells the output's record side to stop (its result) and
  // frees the record. 37 for null.
  int32_t StopRecording(CaptureRecord* record);
  // Every record, or only the ones marked done (each freed, whatever its output answers).
  void StopRecordings(bool onlyFinished);

  AudioEngine* engine = nullptr;
  OutputState state;
  // Set by an output once it has listed its playback or record devices; cleared when the system's
  // device list changes.
  bool driversValid = false;
  bool recordDriversValid = false;
  OutputMixCallback mixCallback = nullptr;
  OutputSystemCallback systemCallback = nullptr;
  // Polled outputs are fed by a mixer thread of the engine's.
  bool fedByMixerThread = false;
  OutputDescriptor descriptor{};
  // Blocks a polled output's ring holds beyond the engine's block count (set by the output's init).
  uint32_t extraBlocks = 0;
  // What the feeder mixes: the software format and mix channel count, the block length in frames
  // and the block count, and the rate its sleep is measured by; set by whoever initialises the output.
  int32_t feedFormat = 0;
  int32_t feedChannels = 0;
  uint32_t feedBlockLength = 0;
  uint32_t feedBlockCount = 0;
  int32_t feedRate = 0;
  // The running index of the next block the feeder fills.
  uint32_t fillBlock = 0;
  AudioOsThread* mixerThread = nullptr;
  std::atomic<bool> mixerStop{false};
  // Present only while an update-driven feeder runs.
  AudioSemaphore* mixerWake = nullptr;
  AudioSemaphore* mixerDone = nullptr;
  // Allocated by the registry (freed with the instance).
  bool ownsMemory = false;
  // The captures into sounds, their count and the lock the mix takes to walk them (made with the
  // instance; null when the memory refused it, and then no capture starts).
  AudioListNode captures;
  int32_t captureCount = 0;
  AudioLock* captureLock = nullptr;

 private:
  void DestroyMixerSemaphores();
};

static_assert(std::is_standard_layout_v<OutputInstance>, "outputs recover the instance from its state");

// An output's instance type: the engine part, then the output's own fields (zero-filled by the
// registry, which constructs only the engine part; Fields must be trivial). The descriptor's
// instanceSize is sizeof(OutputRecord<Fields>).
template <typename Fields>
struct OutputRecord {
  static_assert(std::is_trivially_default_constructible_v<Fields> && std::is_trivially_destructible_v<Fields>);
  OutputInstance instance;
  Fields fields;

  static OutputRecord* FromState(OutputState* state) {
    return reinterpret_cast<OutputRecord*>(OutputInstance::FromState(state));
  }
};
