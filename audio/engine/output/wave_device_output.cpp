/*
 * Plays the engine's mix from a looping ring into a PCM device and records from a capture device
 * into a second ring of blocks. Init opens the playback device and allocates the ring; Start runs
 * the mixer thread, which writes through Lock and Unlock, and a play thread that runs PlayStep.
 * These two meet in mixedFrames, which Unlock moves on, and positionBytes, which PlayStep
 * publishes and GetPosition reads. RecordStart opens a device of its own with two threads that
 * meet in handedBack and requeued. Stop closes the playback device but keeps the ring; Close ends
 * both sides and frees what they hold.
 */
#include "audio/engine/output/wave_device_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/audio_thread.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/output/output_ring.h"
#include "audio/engine/output/pcm_driver_list.h"

namespace {

using WaveDeviceRecord = OutputRecord<WaveDeviceFields>;

constexpr char kWaveDeviceName[] = "Wave device";
constexpr int32_t kPlayerPriority = 2;
constexpr int32_t kRecordPriority = 3;
constexpr int32_t kProbeRate = 44100;

PcmDeviceFactory gFactory = nullptr;

WaveDeviceFields& Own(OutputState* state) { return WaveDeviceRecord::FromState(state)->fields; }

// Acquire here pairs with release in Store: a thread that sees a new mixedFrames or handedBack
// also sees the samples written before it.
template <typename T>
T Load(const T* value) {
  return __atomic_load_n(value, __ATOMIC_ACQUIRE);
}
template <typename T>
void Store(T* value, T v) {
  __atomic_store_n(value, v, __ATOMIC_RELEASE);
}

PcmDevice* MakeDevice() { return gFactory != nullptr ? gFactory() : CreatePlaybackPcmDevice(); }

bool Bind(WaveDeviceFields& own) {
  if (own.device == nullptr) own.device = MakeDevice();
  return own.device != nullptr;
}

int32_t ListPlayback(OutputState* state, PcmDriverNames* out) {
  WaveDeviceFields& own = Own(state);
  if (!Bind(own)) return kAudioOutOfMemory;
  OutputInstance* instance = OutputInstance::FromState(state);
  // The device is scanned once, even when it finds nothing; Close clears the flag. A negative
  // count is stored as 0. The names handed out point into the instance's own array and are not
  // copied.
  if (!instance->driversValid) {
    own.driverCount = std::max(0, own.device->ListPlayback(own.driverNames, kPcmMaxDevices));
    instance->driversValid = true;
  }
  out->count = own.driverCount;
  out->names = own.driverNames;
  return kAudioOk;
}

int32_t ListCapture(OutputState* state, PcmDriverNames* out) {
  WaveDeviceFields& own = Own(state);
  if (!Bind(own)) return kAudioOutOfMemory;
  OutputInstance* instance = OutputInstance::FromState(state);
  if (!instance->recordDriversValid) {
    own.recordDriverCount = std::max(0, own.device->ListCapture(own.recordDriverNames, kPcmMaxDevices));
    instance->recordDriversValid = true;
  }
  out->count = own.recordDriverCount;
  out->names = own.recordDriverNames;
  return kAudioOk;
}

// Each format is tried on the device, which is left closed after every attempt.
int32_t GetCaps(OutputState* state, int32_t driver, uint32_t* caps) {
  if (caps == nullptr) return kAudioInvalidArgument;
  PcmDriverNames list{};
  int32_t result = ListPlayback(state, &list);
  if (result != kAudioOk) return result;
  const char* name = PcmDriverName(list, driver < 0 ? 0 : driver, nullptr, &result);
  if (name == nullptr) return result;
  struct Probe {
    uint32_t bit;
    int32_t channels;
    int32_t kind;
  };
  static constexpr Probe kProbes[] = {{kOutputCapsMultichannel, 8, kPcmSigned16}, {kOutputCapsPcm8, 2, kPcmSigned8},
                                      {kOutputCapsPcm16, 2, kPcmSigned16},        {kOutputCapsPcm24, 2, kPcmSigned24},
                                      {kOutputCapsPcm32, 2, kPcmSigned32},        {kOutputCapsFloat, 2, kPcmFloat}};
  *caps = 0;
  // A Probe result of 0 adds the format's bit: a device that takes just stereo 16-bit and float
  // ends with kOutputCapsPcm16 | kOutputCapsFloat. Every probe uses 44100 Hz, so other rates are
  // not tested.
  for (const Probe& probe : kProbes) {
    PcmStreamFormat format;
    format.rate = kProbeRate;
    format.channels = probe.channels;
    format.kind = probe.kind;
    if (Own(state).device->Probe(name, false, format) == 0) *caps |= probe.bit;
  }
  return kAudioOk;
}

// A refused format is 25, a device in use 55, anything else 60.
int32_t OpenResult(int error) {
  if (error == -EINVAL) return kAudioUnsupported;
  if (error == -EBUSY) return kAudioDeviceInUse;
  return kAudioFormatMismatch;
}

int32_t OpenPlayback(WaveDeviceFields& own) {
  PcmStreamFormat wished, opened;
  wished.rate = own.wave.rate;
  wished.channels = own.wave.channels;
  wished.kind = own.wave.format;
  const int result = own.device->Open(own.driverNames[own.driverInUse], false, wished, own.ringFrames,
                                      std::max<uint32_t>(1, own.ringFrames / 8u), &opened);
  if (result < 0) return OpenResult(result);
  // Ring bytes are copied to the device unconverted, so a device that opens with another rate,
  // channel count or format is closed again and refused.
  if (opened.rate != wished.rate || opened.channels != wished.channels || opened.kind != wished.kind) {
    own.device->Close();
    return kAudioUnsupported;
  }
  own.deviceOpen = true;
  return kAudioOk;
}

// The play thread goes first because PlayStep uses the device. Each part is checked, so this also
// serves a half-finished start and repeated calls.
void ClosePlayback(WaveDeviceFields& own) {
  if (own.player != nullptr) AudioThread::Destroy(own.player, true);
  own.player = nullptr;
  Store(&own.playing, false);
  if (own.device != nullptr && own.deviceOpen) own.device->Close();
  own.deviceOpen = false;
}

int32_t Init(OutputState* state, int32_t driver, uint32_t, int32_t* rate, int32_t channels, int32_t* format,
             uint32_t blockLength, int32_t blockCount, void*) {
  if (rate == nullptr || format == nullptr || *rate <= 0 || channels <= 0 || blockLength == 0 || blockCount <= 0)
    return kAudioInvalidArgument;
  PcmDriverNames list{};
  int32_t result = ListPlayback(state, &list);
  if (result != kAudioOk) return result;
  WaveDeviceFields& own = Own(state);
  if (PcmDriverName(list, driver < 0 ? 0 : driver, nullptr, &result) == nullptr) return result;
  if (own.ring != nullptr) return kAudioInvalidArgument;
  own.driverInUse = driver < 0 ? 0 : driver;
  own.wave = DescribeWaveFormat(*format, channels, *rate, false);
  if (own.wave.bitsPerSample == 0) return kAudioUnsupported;
  // Counted in 64 bits, since ringBytes and positionBytes hold only 32. Four blocks of 1024 frames
  // at 4 bytes a frame make 4096 frames and 16384 bytes.
  const uint64_t frames = static_cast<uint64_t>(blockLength) * static_cast<uint64_t>(blockCount);
  const uint64_t bytes = frames * own.wave.blockAlign;
  if (bytes > UINT32_MAX) return kAudioInvalidArgument;
  own.ringFrames = static_cast<uint32_t>(frames);
  own.wave.ringFrames = own.ringFrames;
  // The device is opened before the ring is allocated, so a refused format leaves ring null and
  // Init can be called again.
  result = OpenPlayback(own);
  if (result != kAudioOk) return result;
  own.ring = static_cast<uint8_t*>(GetAudioMemory().AllocateZeroed(static_cast<uint32_t>(bytes), __FILE__, __LINE__, 0));
  if (own.ring == nullptr) {
    ClosePlayback(own);
    return kAudioOutOfMemory;
  }
  own.ringBytes = static_cast<uint32_t>(bytes);
  return kAudioOk;
}

// The ring looped into the device as far as its buffer has room and the feeder has mixed; the
// position follows what it played.
void PlayStep(void* argument) {
  WaveDeviceFields& own = Own(static_cast<OutputState*>(argument));
  uint32_t delay = 0;
  if (own.device->Delay(&delay) < 0) return;
  const uint64_t mixed = Load(&own.mixedFrames);
  const uint32_t buffer = own.device->BufferFrames();
  // The room is the least of the device's free space, one ring length and the frames mixed but not
  // yet written. With a buffer of 4096, a delay of 3000 and 500 frames ready, 500 are copied.
  const uint64_t ready = mixed > own.framesWritten ? mixed - own.framesWritten : 0;
  const uint32_t space = std::min(buffer > delay ? buffer - delay : 0u, own.ringFrames);
  uint32_t room = static_cast<uint32_t>(std::min<uint64_t>(space, ready));
  while (room > 0) {
    const uint32_t at = static_cast<uint32_t>(own.framesWritten % own.ringFrames);
    // A copy stops at the ring's end and the next turn goes on at its start: with 4096 frames,
    // 4000 written and room for 200, it copies 96 frames and then 104.
    const uint32_t span = std::min(room, own.ringFrames - at);
    const int64_t written = own.device->Write(own.ring + static_cast<size_t>(at) * own.wave.blockAlign, span);
    if (written <= 0) break;
    own.framesWritten += static_cast<uint64_t>(written);
    if (static_cast<uint32_t>(written) < span) break;
    room -= span;
  }
  // Frames still in the device's buffer have not been played, so they are taken off. If the delay
  // cannot be read, all written frames count as played.
  if (own.device->Delay(&delay) < 0) delay = 0;
  uint64_t played = own.framesWritten > delay ? own.framesWritten - delay : 0;
  // A device that has played all that was mixed shows one frame short of it: at the mark itself
  // the feeder would take the play block for the one it fills next and mix nothing, and the ring
  // would stand still. One frame short, it fills every block but the one at the mark, all of them
  // already copied.
  if (mixed > 0 && played >= mixed) played = mixed - 1;
  // framesWritten counts on over all laps and the modulo brings it into the ring: 5000 frames
  // played in a ring of 4096 give frame 904, byte 3616 at 4 bytes a frame.
  Store(&own.positionBytes, static_cast<uint32_t>(played % own.ringFrames) * own.wave.blockAlign);
}

// The feeder writes the ring in order, one block a lock, so each unlock moves the mark on by what
// it wrote.
int32_t Unlock(OutputState* state, void*, void*, uint32_t firstLength, uint32_t secondLength) {
  WaveDeviceFields& own = Own(state);
  if (own.wave.blockAlign == 0) return kAudioInvalidArgument;
  const uint64_t frames = (static_cast<uint64_t>(firstLength) + secondLength) / own.wave.blockAlign;
  // A separate load and store are enough because only the feeder's unlock changes the mark while
  // the mixer thread runs. The mark moves after the samples are written, so PlayStep cannot see it
  // before them.
  Store(&own.mixedFrames, Load(&own.mixedFrames) + frames);
  return kAudioOk;
}

// What is ready when playback starts from the ring's start: the blocks before the feeder's next
// one, which it will not write before playback has left them, or the whole ring (the silence it was
// made with, or the last mix) when the feeder starts at block 0.
uint64_t ReadyAtStart(const OutputInstance& instance, uint32_t ringFrames) {
  const uint32_t total = instance.feedBlockCount + instance.extraBlocks;
  if (total == 0 || instance.feedBlockLength == 0) return ringFrames;
  // total is added before the subtraction so that the unsigned value does not drop below zero:
  // with 4 + 1 blocks, fillBlock 0 and one extra block give (0 + 5 - 1) % 5 = 4, so four blocks
  // are ready.
  const uint32_t next = (instance.fillBlock + total - instance.extraBlocks % total) % total;
  return next == 0 ? ringFrames : static_cast<uint64_t>(next) * instance.feedBlockLength;
}

int32_t Start(OutputState* state) {
  WaveDeviceFields& own = Own(state);
  if (own.ring == nullptr) return kAudioInvalidArgument;
  if (Load(&own.playing)) return kAudioOk;
  if (!own.deviceOpen) {
    const int32_t reopened = OpenPlayback(own);
    if (reopened != kAudioOk) return reopened;
  }
  // Set before the mixer thread starts: Unlock adds to this value, and a later assignment would
  // wipe out a block already mixed.
  own.mixedFrames = ReadyAtStart(*OutputInstance::FromState(state), own.ringFrames);
  int32_t result = OutputInstance::FromState(state)->StartMixerThread(0);
  if (result != kAudioOk) return result;
  own.framesWritten = 0;
  Store(&own.positionBytes, 0u);
  Store(&own.playing, true);
  own.player = new (std::nothrow) AudioThread();
  // The play thread sleeps for a sixteenth of the ring's duration, at least 1 ms: 4096 frames at
  // 48000 Hz last 85 ms, which gives 5.
  const uint32_t ringMs = static_cast<uint32_t>(static_cast<uint64_t>(own.ringFrames) * 1000u / static_cast<uint32_t>(own.wave.rate));
  result = own.player == nullptr ? kAudioOutOfMemory
                                 : own.player->Start("audio wave player", PlayStep, state, kPlayerPriority, 0, 0, false,
                                                     std::max<uint32_t>(1, ringMs / 16u), nullptr);
  // The mixer thread is already running and must be stopped too. The ring is kept, so Start can be
  // tried again.
  if (result != kAudioOk) {
    OutputInstance::FromState(state)->StopMixerThread();
    ClosePlayback(own);
    return kAudioDeviceFailed;
  }
  return kAudioOk;
}

// The device is reset (closed; start opens it again) so that the ring plays from its start.
int32_t Stop(OutputState* state) {
  OutputInstance::FromState(state)->StopMixerThread();
  ClosePlayback(Own(state));
  return kAudioOk;
}

int32_t RecordStop(OutputState* state, void* channel);

int32_t Close(OutputState* state) {
  WaveDeviceFields& own = Own(state);
  // Both sides are stopped before the ring and devices they use are freed. RecordStop is passed
  // the channel in use, as it ignores any other.
  if (own.recordChannel != nullptr) RecordStop(state, own.recordChannel);
  Stop(state);
  if (own.ring != nullptr) GetAudioMemory().Free(own.ring, __FILE__, __LINE__);
  own.ring = nullptr;
  own.ringBytes = own.ringFrames = 0;
  delete own.device;
  own.device = nullptr;
  own.driverCount = own.recordDriverCount = 0;
  OutputInstance* instance = OutputInstance::FromState(state);
  instance->driversValid = false;
  instance->recordDriversValid = false;
  return kAudioOk;
}

int32_t GetHandle(OutputState* state, void** handle) {
  if (handle == nullptr) return kAudioInvalidArgument;
  *handle = Own(state).device;
  return kAudioOk;
}

// The position lies within the ring, from 0 to ringFrames - 1; it is not a running total. A zero
// blockAlign, as before Init, is refused because it is the divisor.
int32_t GetPosition(OutputState* state, uint32_t* frames) {
  if (frames == nullptr) return kAudioInvalidArgument;
  const WaveDeviceFields& own = Own(state);
  if (own.wave.blockAlign == 0) return kAudioInvalidArgument;
  *frames = Load(&own.positionBytes) / own.wave.blockAlign;
  return kAudioOk;
}

int32_t Lock(OutputState* state, uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
             uint32_t* secondLength) {
  WaveDeviceFields& own = Own(state);
  if (own.ring == nullptr) return kAudioInvalidArgument;
  return LockOutputRing(own.ring, own.ringBytes, offset, length, first, second, firstLength, secondLength);
}

// The device side of a recording: fills the queued blocks in order and hands each full one back.
void FillQueuedBlocks(void* argument) {
  OutputState* state = static_cast<OutputState*>(argument);
  WaveDeviceFields& own = Own(state);
  while (Load(&own.recording)) {
    const uint32_t handed = own.handedBack;
    // requeued trails handedBack by the blocks not yet queued again. At 99 the queue is empty and
    // the run ends until RequeueBlocks catches up.
    if (handed - Load(&own.requeued) >= kWaveRecordQueued) return;
    // Block 205 goes into slot 5. A partly filled block is continued after its last frame, also in
    // a later run: at 240 frames with 100 filled, the read asks for 140.
    uint8_t* block = own.blocks + static_cast<size_t>(handed % kWaveRecordBlocks) * own.blockBytes;
    const int64_t read = own.recorder->Read(block + static_cast<size_t>(own.blockFilled) * own.frameBytes,
                                            own.blockFrames - own.blockFilled);
    if (read <= 0) return;
    own.blockFilled += static_cast<uint32_t>(read);
    if (own.blockFilled < own.blockFrames) continue;
    own.blockFilled = 0;
    // Stored only when the block is full, so its samples are visible to a thread that loads the
    // new count; the wake then lets RequeueBlocks move on.
    Store(&own.handedBack, handed + 1u);
    own.recordThread->Wake(1);
  }
}

// The block handed back stays out; the one before it goes back into the queue.
void RequeueBlocks(void* argument) {
  // Runs until both counters agree, so one wake can cover several blocks: with requeued at 1 and
  // handedBack at 3, it ends with both at 3.
  WaveDeviceFields& own = Own(static_cast<OutputState*>(argument));
  while (Load(&own.requeued) != Load(&own.handedBack)) Store(&own.requeued, Load(&own.requeued) + 1u);
}

void FreeRecording(WaveDeviceFields& own) {
  // The device side goes first: it reads from the recorder and wakes the record thread, so both
  // must outlive it. Null parts are skipped, which lets RecordStart call this after a failed step.
  if (own.deviceSide != nullptr) AudioThread::Destroy(own.deviceSide, true);
  if (own.recordThread != nullptr) AudioThread::Destroy(own.recordThread, true);
  own.deviceSide = own.recordThread = nullptr;
  delete own.recorder;
  own.recorder = nullptr;
  if (own.blocks != nullptr) GetAudioMemory().Free(own.blocks, __FILE__, __LINE__);
  own.blocks = nullptr;
  if (own.recordChannel != nullptr) own.recordChannel->outputState = nullptr;
  own.recordChannel = nullptr;
}

int32_t RecordStart(OutputState* state, void* channelPointer, void* soundPointer, int32_t) {
  OutputRecordChannel* channel = static_cast<OutputRecordChannel*>(channelPointer);
  const SoundResource* sound = static_cast<const SoundResource*>(soundPointer);
  if (channel == nullptr || sound == nullptr || sound->length == 0) return kAudioInvalidArgument;
  WaveDeviceFields& own = Own(state);
  if (own.recordChannel != nullptr) return kAudioNotSupported;
  PcmDriverNames list{};
  int32_t result = ListCapture(state, &list);
  if (result != kAudioOk) return result;
  const char* name = PcmDriverName(list, channel->driver < 0 ? 0 : channel->driver, nullptr, &result);
  if (name == nullptr) return result;
  channel->format = sound->format;
  channel->channels = sound->channels;
  channel->rate = static_cast<int32_t>(sound->defaultFrequency);
  own.recordWave = DescribeWaveFormat(channel->format, channel->channels, channel->rate, true);
  own.frameBytes = own.recordWave.blockAlign;
  // 5 ms of frames, rounded down: 44100 Hz gives 220, 48000 gives 240. Rates under 200 Hz give 0
  // and are refused.
  own.blockFrames = static_cast<uint32_t>(std::max(0, channel->rate)) * kWaveRecordBlockMs / 1000u;
  if (own.frameBytes == 0 || own.blockFrames == 0) return kAudioDeviceRefusesFormat;
  own.blockBytes = own.blockFrames * own.frameBytes;
  channel->ringFrames = own.blockFrames * kWaveRecordBlocks;
  own.recorder = MakeDevice();
  own.blocks = static_cast<uint8_t*>(
      GetAudioMemory().AllocateZeroed(own.blockBytes * kWaveRecordBlocks, __FILE__, __LINE__, 0));
  own.deviceSide = new (std::nothrow) AudioThread();
  own.recordThread = new (std::nothrow) AudioThread();
  // Linked before the checks so that FreeRecording also clears the channel's outputState on
  // failure.
  own.recordChannel = channel;
  channel->outputState = state;
  if (own.recorder == nullptr || own.blocks == nullptr || own.deviceSide == nullptr || own.recordThread == nullptr) {
    FreeRecording(own);
    return kAudioOutOfMemory;
  }
  PcmStreamFormat wished, opened;
  wished.rate = channel->rate;
  wished.channels = channel->channels;
  wished.kind = channel->format;
  const int opening = own.recorder->OpenCapture(name, wished, channel->ringFrames, own.blockFrames, &opened);
  // A device that opens with another format is refused like -EINVAL, since the blocks are laid out
  // for the wished one.
  if (opening < 0 || opened.rate != wished.rate || opened.channels != wished.channels || opened.kind != wished.kind) {
    FreeRecording(own);
    return opening == -EBUSY ? kAudioDeviceInUse
           : opening >= 0 || opening == -EINVAL ? kAudioDeviceRefusesFormat
                                                : kAudioDevicePrepareFailed;
  }
  // The counters are reset while neither recording thread runs. The record thread starts before
  // the device side, which wakes it after the first full block.
  own.handedBack = own.requeued = own.blockFilled = 0;
  Store(&own.recording, true);
  result = own.recordThread->Start("audio wave recorder", RequeueBlocks, state, kRecordPriority, 0, 0, true, 0, nullptr);
  if (result != kAudioOk) {
    Store(&own.recording, false);
    FreeRecording(own);
    return result;
  }
  // Half a block, 5 / 2 = 2 ms, so that the device is read more than once per block.
  const uint32_t sleepMs = std::max<uint32_t>(1, kWaveRecordBlockMs / 2u);
  if (own.deviceSide->Start("audio wave capture", FillQueuedBlocks, state, kPlayerPriority, 0, 0, false, sleepMs,
                            nullptr) != kAudioOk) {
    Store(&own.recording, false);
    FreeRecording(own);
    return kAudioRecordingFailed;
  }
  return kAudioOk;
}

// Null or a channel that is not recording is ignored with success. Clearing the flag first lets
// the loop in FillQueuedBlocks end before its thread is destroyed.
int32_t RecordStop(OutputState* state, void* channel) {
  WaveDeviceFields& own = Own(state);
  if (channel == nullptr || own.recordChannel != channel) return kAudioOk;
  Store(&own.recording, false);
  FreeRecording(own);
  return kAudioOk;
}

// Moves in whole blocks as the record thread requeues them: after 103 blocks of 240 frames it
// gives 3 * 240 = 720.
int32_t RecordGetPosition(OutputState* state, void*, uint32_t* frames) {
  if (frames == nullptr) return kAudioInvalidArgument;
  const WaveDeviceFields& own = Own(state);
  if (own.frameBytes == 0) return kAudioInternal;
  *frames = Load(&own.requeued) % kWaveRecordBlocks * own.blockBytes / own.frameBytes;
  return kAudioOk;
}

int32_t RecordLock(OutputState* state, void*, uint32_t offset, uint32_t length, void** first, void** second,
                   uint32_t* firstLength, uint32_t* secondLength) {
  WaveDeviceFields& own = Own(state);
  const uint32_t size = own.blockBytes * kWaveRecordBlocks;
  if (own.blocks == nullptr || offset >= size) return kAudioInvalidArgument;
  return LockOutputRing(own.blocks, size, offset, length, first, second, firstLength, secondLength);
}

// Nothing to publish: the capture side moves its own counters and does not wait for the reader.
int32_t RecordUnlock(OutputState*, void*, void*, void*, uint32_t, uint32_t) { return kAudioOk; }

int32_t ReportMemoryUse(OutputState* state, MemoryReport* report) {
  WaveDeviceFields& own = Own(state);
  // A null report starts a new count; with one, the instance adds itself only once until the next
  // null call.
  if (report == nullptr) {
    own.memoryCounted = false;
    return kAudioOk;
  }
  if (own.memoryCounted) return kAudioOk;
  MemoryReport::Add(report, false, kMemoryCategoryOutputObjects, sizeof(WaveDeviceRecord));
  MemoryReport::Add(report, false, kMemoryCategoryOutputBuffers,
                    own.ringBytes + (own.blocks != nullptr ? own.blockBytes * kWaveRecordBlocks : 0u));
  own.memoryCounted = true;
  return kAudioOk;
}

OutputDescriptor gDescriptor;

}  // namespace

// Tests replace the devices here; `game` uses ALSA.
void SetWaveDeviceFactory(PcmDeviceFactory factory) { gFactory = factory; }

const OutputDescriptor* GetWaveDeviceOutputDescriptor() {
  BeginPcmOutputDescriptor<ListPlayback>(&gDescriptor, kWaveDeviceName, 1);
  gDescriptor.getDriverCaps = GetCaps;
  gDescriptor.init = Init;
  gDescriptor.start = Start;
  gDescriptor.stop = Stop;
  gDescriptor.close = Close;
  gDescriptor.getHandle = GetHandle;
  gDescriptor.getPosition = GetPosition;
  gDescriptor.lock = Lock;
  gDescriptor.unlock = Unlock;
  // The three capture entries go through ListCapture, so they share one cached scan.
  gDescriptor.getRecordNumDrivers = GetPcmDriverCount<ListCapture>;
  gDescriptor.getRecordDriverInfo = GetPcmDriverInfoEx<ListCapture>;
  gDescriptor.getRecordDriverInfoW = GetPcmDriverInfoWide<ListCapture>;
  gDescriptor.recordStart = RecordStart;
  gDescriptor.recordStop = RecordStop;
  gDescriptor.recordGetPosition = RecordGetPosition;
  gDescriptor.recordLock = RecordLock;
  gDescriptor.recordUnlock = RecordUnlock;
  gDescriptor.getMemoryUsed = ReportMemoryUse;
  gDescriptor.type = kOutputKindWaveDevice;
  gDescriptor.instanceSize = sizeof(WaveDeviceRecord);
  return &gDescriptor;
}
