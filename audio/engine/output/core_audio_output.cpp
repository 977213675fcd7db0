/*
 * Plays the engine's mix through a PCM device, using two threads and a ring of blocks. MixerStep
 * fills free blocks from the output's mix callback, or through a resampling unit when the device
 * runs at another rate; FeederStep, paced by a timer, copies finished frames to the device and
 * wakes the mixer. While they run, mixedCount is written only by the mixer and readCount only by
 * the feeder, and these counters decide who may touch which frames. InitEx has to succeed before
 * Start. A lost device is only flagged by the feeder; Update then stops the threads and tries to
 * reopen it.
 */
#include "audio/engine/output/core_audio_output.h"
#include "audio/engine/output/core_audio_capture.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/audio_thread.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/effect_unit_creation.h"
#include "audio/engine/dsp/resampling_reader_unit.h"
#include "audio/engine/dsp/mix_matrix.h"
#include "audio/engine/dsp/sample_conversion.h"
#include "audio/engine/output/pcm_driver_list.h"
#include "audio/engine/output/single_driver.h"
#include "foundation/hashes/murmur_hash.h"
#include "foundation/text/utf8_conversion.h"

namespace {

using CoreAudioRecord = OutputRecord<CoreAudioFields>;

constexpr char kCoreAudioName[] = "Default device";
constexpr uint32_t kShortWaitMs = 3;
constexpr uint32_t kLongWaitMs = 500;
constexpr int32_t kFeederPriority = 0;
constexpr int32_t kMixerPriority = 2;

// Null selects the normal playback device in CreateCoreAudioDevice.
PcmDeviceFactory gFactory = nullptr;

CoreAudioFields& Own(OutputState* state) { return CoreAudioRecord::FromState(state)->fields; }

uint64_t Load64(const uint64_t* value) { return __atomic_load_n(value, __ATOMIC_ACQUIRE); }
void Store64(uint64_t* value, uint64_t v) { __atomic_store_n(value, v, __ATOMIC_RELEASE); }

// Creates the device object on first use and keeps it across Close, so the output can be set up
// again; only Release deletes it.
PcmDevice* Device(CoreAudioFields& own) {
  if (own.device == nullptr) own.device = CreateCoreAudioDevice();
  return own.device;
}

// Refreshes the list only when driversValid is clear, which Close and Update see to. The flag is
// set only once own.device exists, so GetCapsEx and InitEx may use the device after a successful
// call.
int32_t Enumerate(OutputState* state) {
  OutputInstance* instance = OutputInstance::FromState(state);
  CoreAudioFields& own = Own(state);
  if (instance->driversValid) return kAudioOk;
  PcmDevice* device = Device(own);
  if (device == nullptr) return kAudioOutOfMemory;
  own.driverCount = device->ListPlayback(own.driverNames, kPcmMaxDevices);
  instance->driversValid = true;
  return kAudioOk;
}

int32_t ListDrivers(OutputState* state, PcmDriverNames* out) {
  const int32_t result = Enumerate(state);
  if (result != kAudioOk) return result;
  out->count = Own(state).driverCount;
  out->names = Own(state).driverNames;
  return kAudioOk;
}

// Opens the device as it likes to play and reports what it took: every linear format, multichannel
// above two channels, its rate and the speaker mode of its channel count.
int32_t GetCapsEx(OutputState* state, int32_t driver, uint32_t* caps, int32_t* rate, int32_t* speakerMode) {
  if (caps == nullptr || rate == nullptr || speakerMode == nullptr) return kAudioInvalidArgument;
  int32_t result = Enumerate(state);
  if (result != kAudioOk) return result;
  CoreAudioFields& own = Own(state);
  if (driver < 0 || driver >= own.driverCount) return kAudioInvalidArgument;
  // The query opens and closes the same device object that playback uses, so it would cut off a
  // running stream.
  if (own.initialised) return kAudioAlreadyInitialised;
  PcmStreamFormat wished, opened;
  wished.rate = 48000;
  wished.channels = 2;
  wished.kind = kSampleFormatFloat;
  if (own.device->Open(own.driverNames[driver], false, wished, 4096, 1024, &opened) < 0) return kAudioFormatMismatch;
  own.device->Close();
  *caps = 0xF8u | (opened.channels > 2 ? kOutputCapsMultichannel : 0u);
  *rate = opened.rate;
  *speakerMode = opened.channels == 4 ? 3 : opened.channels == 6 ? 5 : opened.channels == 8 ? 6 : 2;
  return kAudioOk;
}

// The block of L frames at ring block index block.
uint8_t* RingBlock(CoreAudioFields& own, uint32_t block) {
  return own.ring + static_cast<size_t>(block) * own.blockLength * own.deviceFrameBytes;
}

// Mixes one block into ring block `block`: straight into the ring when it takes float frames of the
// mix's channel count, else through the channel-adapt and staging buffers.
void MixBlock(OutputState* state, CoreAudioFields& own, uint32_t block) {
  const uint32_t frames = own.blockLength;
  const int32_t device = own.deviceChannels;
  const bool floatDevice = own.deviceKind == kSampleFormatFloat;
  const bool adapted = own.mixChannels != device;
  // A stereo mix for a six-channel 16-bit device goes into adapt, is spread to six channels in
  // staging, then is converted into the ring. With equal channel counts and a float device, all
  // these pointers are the ring block itself and nothing is copied at the end.
  float* target = floatDevice ? reinterpret_cast<float*>(RingBlock(own, block)) : own.staging;
  float* mix = adapted ? own.adapt : target;
  bool mixed = false;
  if (own.rateAdapter != nullptr) {
    float* block = nullptr;
    int32_t channels = 0;
    // The tick changes for each block and skips 0 when it wraps. CreateRateAdapter sets it to 0,
    // so the first read passes 1.
    own.adapterTick = own.adapterTick + 1 == 0 ? 1 : own.adapterTick + 1;
    // The result is used only if its channel count matches, because the copy below is sized by
    // mixChannels.
    if (own.rateAdapter->Read(&block, &channels, frames, kSpeakerLayoutStereo, own.mixChannels, own.adapterTick) ==
            kAudioOk &&
        block != nullptr && channels == own.mixChannels) {
      std::memcpy(mix, block, static_cast<size_t>(frames) * own.mixChannels * sizeof(float));
      mixed = true;
    }
  } else {
    mixed = state->readMix != nullptr && state->readMix(state, mix, frames) == kAudioOk;
  }
  // A failed mix becomes silence; otherwise the ring block would play its samples from one round
  // earlier again.
  if (!mixed) std::memset(mix, 0, static_cast<size_t>(frames) * own.mixChannels * sizeof(float));
  if (adapted) {
    // The loop writes just the first two channels, so the others must be cleared here. InitEx lets
    // the counts differ only for a mono or stereo mix on a device with more channels, so out[1]
    // exists and two cases are enough.
    std::memset(target, 0, static_cast<size_t>(frames) * device * sizeof(float));
    for (uint32_t n = 0; n < frames; ++n) {
      float* out = target + static_cast<size_t>(n) * device;
      if (own.mixChannels == 1) {
        out[0] = out[1] = mix[n] * kMonoToStereoGain;
      } else {
        out[0] = mix[2 * n];
        out[1] = mix[2 * n + 1];
      }
    }
  }
  if (!floatDevice)
    AudioConvertSamples(RingBlock(own, block), target, own.deviceKind, kSampleFormatFloat,
                        frames * static_cast<uint32_t>(device), 1, 1, 1.0f);
}

void MixerStep(void* argument) {
  OutputState* state = static_cast<OutputState*>(argument);
  CoreAudioFields& own = Own(state);
  const uint64_t length = own.blockLength;
  // The mix may reach up to the start of the block being read, one ring later; that block itself
  // and the frames the feeder may still copy are never written.
  const uint64_t limit = Load64(&own.readCount) / length * length + own.ringFrames;
  uint64_t mixed = Load64(&own.mixedCount);
  // With four blocks of 256 frames the counters start at readCount 0 and mixedCount 768. The limit
  // is 1024, so one block is mixed, into block 768 / 256 % 4 = 3. When readCount reaches 300, the
  // limit becomes 256 + 1024 = 1280 and block 0 may be filled.
  while (mixed + length <= limit) {
    MixBlock(state, own, static_cast<uint32_t>(mixed / length % own.blockCount));
    mixed += length;
    // Stored after each block with release order, so the feeder sees the samples before the count
    // that covers them.
    Store64(&own.mixedCount, mixed);
  }
}

// These error codes mean the device is gone or unusable. After another error the feeder just tries
// again in its next step.
bool DeviceLost(int64_t result) { return result == -ENODEV || result == -EBADFD || result == -ENXIO || result == -EIO; }

void FeederStep(void* argument) {
  OutputState* state = static_cast<OutputState*>(argument);
  CoreAudioFields& own = Own(state);
  pollfd wait{own.timerFd, POLLIN, 0};
  const int ready = poll(&wait, 1, static_cast<int>(own.waitMs));
  if (ready > 0) {
    // Reading takes the pending expirations off the timer; without it poll would return at once
    // each time. The count itself is not used.
    uint64_t expirations = 0;
    if (read(own.timerFd, &expirations, sizeof(expirations)) < 0) expirations = 0;
  } else if (ready == 0 && own.waitMs != kShortWaitMs) {
    // No tick during the long wait is treated as a lost device. A timeout of the short wait is
    // normal and goes on to feed the device.
    __atomic_store_n(&own.deviceError, 1, __ATOMIC_RELEASE);
  }
  // Once the flag is set, the feeder leaves the device alone until Update has dealt with it.
  if (__atomic_load_n(&own.deviceError, __ATOMIC_ACQUIRE) != 0) return;
  uint32_t delay = 0;
  int result = own.device->Delay(&delay);
  if (result < 0) {
    if (DeviceLost(result)) __atomic_store_n(&own.deviceError, 1, __ATOMIC_RELEASE);
    return;
  }
  // With a device buffer of 2048 frames and a delay of 1500, 548 frames are free. A delay larger
  // than the buffer gives 0 rather than an unsigned wrap.
  const uint32_t free = own.deviceBufferFrames > delay ? own.deviceBufferFrames - delay : 0;
  // If the device has room for more than a whole ring, one pass cannot fill it, so the next step
  // waits at most 3 ms instead of for the timer.
  own.waitMs = free > own.ringFrames ? kShortWaitMs : kLongWaitMs;
  // Only frames the mixer has finished are copied.
  uint64_t readCount = Load64(&own.readCount);
  const uint64_t available = Load64(&own.mixedCount) - readCount;
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(free, available));
  while (n > 0) {
    // Frames that run over the ring's end go out in two pieces: with a ring of 1024, readCount
    // 1000 and n 100, first 24 frames from 1000, then 76 from 0.
    const uint32_t at = static_cast<uint32_t>(readCount % own.ringFrames);
    const uint32_t piece = std::min(n, own.ringFrames - at);
    const int64_t written = own.device->Write(own.ring + static_cast<size_t>(at) * own.deviceFrameBytes, piece);
    if (written < 0) {
      if (DeviceLost(written)) __atomic_store_n(&own.deviceError, 1, __ATOMIC_RELEASE);
      break;
    }
    readCount += static_cast<uint64_t>(written);
    // A short write means the device takes no more now; the rest stays in the ring for the next
    // step.
    if (static_cast<uint32_t>(written) < piece) break;
    n -= piece;
  }
  // Stored only after the copying, since a higher count lets the mixer overwrite those frames. It
  // is also stored after an error, so pieces already written are not sent twice.
  Store64(&own.readCount, readCount);
  own.mixer->Wake(1);
}

// The adapter's source: the engine's mix for the frames the resampler asks for.
int32_t AdapterProcess(EffectHandle handle, const float*, float* output, uint32_t frames, int32_t, int32_t) {
  // CreateRateAdapter puts the output state into userData, which is how this callback finds the
  // mix.
  OutputState* state = static_cast<OutputState*>(EffectUnit::FromHandle(handle)->descriptor.userData);
  if (state->readMix == nullptr) return kAudioInternal;
  return state->readMix(state, output, frames);
}

// A resampling unit of the engine's reading the mix at the engine's rate and giving it at the device's.
int32_t CreateRateAdapter(OutputState* state, CoreAudioFields& own, int32_t engineRate, int32_t deviceRate,
                          uint32_t blockLength) {
  AudioEngine* engine = OutputInstance::FromState(state)->engine;
  EffectDescriptor descriptor;
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  descriptor.unitKind = 6;
  descriptor.channels = own.mixChannels;
  descriptor.process = AdapterProcess;
  // Rounded down to a multiple of 16: 1000 becomes 992.
  descriptor.blockLength = blockLength / 16 * 16;
  descriptor.sampleFormat = kSampleFormatFloat;
  descriptor.userData = state;
  EffectUnit* unit = nullptr;
  int32_t result = CreateEffectUnitFromDescriptor(engine, &descriptor, &unit);
  if (result != kAudioOk) return result;
  ResamplingReaderUnit* reader = static_cast<ResamplingReaderUnit*>(unit);
  reader->flags |= kUnitActive;
  reader->SetStopped(false, false);
  // The unit takes input at the engine's rate and gives output at the device's, so an engine at
  // 48000 on a device at 44100 supplies 48000 mix frames for every 44100 played.
  reader->outputRate = deviceRate;
  result = reader->SetFrequency(static_cast<float>(engineRate));
  if (result != kAudioOk) {
    reader->Release(false);
    return result;
  }
  own.rateAdapter = reader;
  own.adapterTick = 0;
  return kAudioOk;
}

// Clears each pointer it frees, so a failed InitEx followed by Release does not free anything
// twice.
void FreeBuffers(CoreAudioFields& own) {
  if (own.rateAdapter != nullptr) own.rateAdapter->Release(false);
  own.rateAdapter = nullptr;
  for (void* block : {static_cast<void*>(own.ring), static_cast<void*>(own.staging), static_cast<void*>(own.adapt)})
    if (block != nullptr) GetAudioMemory().Free(block, __FILE__, __LINE__);
  own.ring = nullptr;
  own.staging = nullptr;
  own.adapt = nullptr;
}

// Ends the stream but keeps the device object. It does not stop the threads, which use the device
// and the ring, so Stop has to come first when they run.
int32_t Close(OutputState* state) {
  CoreAudioFields& own = Own(state);
  if (own.device != nullptr) own.device->Close();
  FreeBuffers(own);
  if (own.timerFd > 0) close(own.timerFd);
  own.timerFd = 0;
  own.initialised = false;
  OutputInstance::FromState(state)->driversValid = false;
  return kAudioOk;
}

void* AllocateFloats(size_t count) {
  return GetAudioMemory().Allocate(count * sizeof(float), __FILE__, __LINE__, 0, true);
}

int32_t InitEx(OutputState* state, int32_t driver, uint32_t flags, int32_t* rate, int32_t channels, int32_t* format,
               int32_t* speakerMode, uint32_t blockLength, int32_t blockCount, void**, void*) {
  if (rate == nullptr || format == nullptr || channels <= 0 || blockLength == 0 || blockCount <= 0)
    return kAudioInvalidArgument;
  CoreAudioFields& own = Own(state);
  int32_t result = Enumerate(state);
  if (result != kAudioOk) return result;
  if (own.driverCount == 0 || driver < 0 || driver >= own.driverCount) return kAudioFormatMismatch;
  if (*format == 14 || *format > 15) return kAudioUnsupported;
  // The flag is set but never cleared here, so the reopening in Update, which passes no flags,
  // stays exclusive.
  if ((flags & kCoreAudioExclusiveFlag) != 0) own.exclusive = true;
  PcmStreamFormat wished;
  wished.rate = *rate;
  wished.channels = channels;
  // A format outside the linear range is requested as float.
  wished.kind = *format >= kSampleFormatPcm8 && *format <= kSampleFormatFloat ? *format : kSampleFormatFloat;
  PcmStreamFormat opened;
  const uint32_t bufferFrames = blockLength * static_cast<uint32_t>(blockCount);
  if (own.device->Open(own.driverNames[driver], own.exclusive, wished, bufferFrames, blockLength, &opened) < 0)
    return kAudioFormatMismatch;
  // The mix keeps a mono or stereo wish on a larger device; otherwise it takes the device's count,
  // and the speaker mode follows it.
  own.mixChannels = (channels <= 2 && opened.channels > channels) ? channels : opened.channels;
  // The mode is left alone when it is 0 or the pointer is null, as in Update's call. For two
  // channels the modes 7 to 9 are kept and others become 2.
  if (speakerMode != nullptr && *speakerMode != 0) {
    switch (own.mixChannels) {
      case 1: *speakerMode = 1; break;
      case 2: if (*speakerMode < 7 || *speakerMode > 9) *speakerMode = 2; break;
      case 4: *speakerMode = 3; break;
      case 5: *speakerMode = 4; break;
      case 6: *speakerMode = 5; break;
      case 8: *speakerMode = 6; break;
      default: break;
    }
  }
  own.deviceChannels = opened.channels;
  own.deviceKind = opened.kind;
  own.deviceFrameBytes = static_cast<uint32_t>(PcmKindBytes(opened.kind) * opened.channels);
  own.deviceBufferFrames = own.device->BufferFrames();
  // Keeps the length at the engine's rate before it is scaled below. Update passes it to InitEx
  // again; the scaled one would be scaled twice.
  own.adapterBlockLength = blockLength;
  AudioEngine* engine = OutputInstance::FromState(state)->engine;
  // Exclusive devices too may settle on another rate than the engine's (one of the candidates).
  const bool adapt = opened.rate != *rate && opened.rate > 0 && engine != nullptr && engine->graphReady;
  if (adapt) {
    // The adapter gets the unscaled length, while the ring uses the scaled one: 1024 frames at
    // 48000 become 940 at 44100, the fraction dropped.
    result = CreateRateAdapter(state, own, *rate, opened.rate, blockLength);
    if (result != kAudioOk) {
      own.device->Close();
      return result;
    }
    // The same time per block at the device's rate.
    blockLength = static_cast<uint32_t>(static_cast<uint64_t>(blockLength) * static_cast<uint64_t>(opened.rate) /
                                        static_cast<uint64_t>(*rate));
  }
  own.blockLength = blockLength;
  own.blockCount = static_cast<uint32_t>(blockCount);
  own.ringFrames = blockLength * static_cast<uint32_t>(blockCount);
  // The silent ring counts as mixed but for one block, which the mixer fills first.
  own.readCount = 0;
  own.mixedCount = own.ringFrames - own.blockLength;
  own.ring = static_cast<uint8_t*>(
      GetAudioMemory().Allocate(static_cast<size_t>(own.ringFrames) * own.deviceFrameBytes, __FILE__, __LINE__, 0, true));
  if (own.mixChannels != own.deviceChannels) own.adapt = static_cast<float*>(AllocateFloats(static_cast<size_t>(blockLength) * own.mixChannels));
  if (opened.kind != kSampleFormatFloat)
    own.staging = static_cast<float*>(AllocateFloats(static_cast<size_t>(blockLength) * own.deviceChannels));
  if (own.ring == nullptr || (own.mixChannels != own.deviceChannels && own.adapt == nullptr) ||
      (opened.kind != kSampleFormatFloat && own.staging == nullptr)) {
    // Close frees whatever was allocated so far, including the rate adapter.
    Close(state);
    return kAudioOutOfMemory;
  }
  own.timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (own.timerFd < 0) {
    // In this field 0 stands for no timer, and Close tests for a value above 0.
    own.timerFd = 0;
    Close(state);
    return kAudioFormatMismatch;
  }
  CoreAudioDeviceId(own.driverNames[driver], own.idInUse);
  own.driverInUse = driver;
  own.waitMs = kLongWaitMs;
  // The mix comes as float frames; without an adapter at the device's rate, which the engine adopts.
  if (own.rateAdapter == nullptr) *rate = opened.rate;
  *format = kSampleFormatFloat;
  // These are the values as agreed with the engine, after the rate and format above were settled;
  // Update compares a reopened device with them.
  own.savedRate = *rate;
  own.savedBlockLength = own.adapterBlockLength;
  own.deviceRate = opened.rate;
  own.savedFormat = *format;
  own.savedChannels = channels;
  own.initialised = true;
  __atomic_store_n(&own.deviceError, 0, __ATOMIC_RELEASE);
  return kAudioOk;
}

int32_t Stop(OutputState* state) {
  CoreAudioFields& own = Own(state);
  // The feeder goes before the mixer, because FeederStep calls own.mixer->Wake. Start also uses
  // this to undo a partial start, hence the null checks.
  if (own.feeder != nullptr) AudioThread::Destroy(own.feeder, true);
  if (own.mixer != nullptr) AudioThread::Destroy(own.mixer, true);
  own.feeder = own.mixer = nullptr;
  own.running = false;
  return kAudioOk;
}

int32_t Start(OutputState* state) {
  CoreAudioFields& own = Own(state);
  if (!own.initialised) return kAudioInvalidArgument;
  if (own.running) return kAudioOk;
  own.feeder = new (std::nothrow) AudioThread();
  own.mixer = new (std::nothrow) AudioThread();
  if (own.feeder == nullptr || own.mixer == nullptr) {
    Stop(state);
    return kAudioOutOfMemory;
  }
  // The timer fires first after 1 ms, then every period.
  const uint32_t period = own.device->PeriodFrames() != 0 ? own.device->PeriodFrames() : own.blockLength;
  // A period of 480 frames at 48000 Hz gives 10000000 ns, or 10 ms.
  const uint64_t periodNs = static_cast<uint64_t>(period) * 1000000000u / static_cast<uint64_t>(own.deviceRate);
  itimerspec timer{};
  // The first expiry must not be zero, as that would disarm the timer. The interval is split
  // because tv_nsec has to stay below one second.
  timer.it_value.tv_nsec = 1000000;
  timer.it_interval.tv_sec = static_cast<time_t>(periodNs / 1000000000u);
  timer.it_interval.tv_nsec = static_cast<long>(periodNs % 1000000000u);
  if (timerfd_settime(own.timerFd, 0, &timer, nullptr) != 0) {
    Stop(state);
    return kAudioDeviceFailed;
  }
  // The mixer is started before the feeder, which wakes it at the end of its step.
  int32_t result = own.mixer->Start("audio device mixer", MixerStep, state, kMixerPriority, 0, 0, true, 0, nullptr);
  if (result == kAudioOk)
    result = own.feeder->Start("audio device feeder", FeederStep, state, kFeederPriority, 0, 0, false, 0, nullptr);
  if (result != kAudioOk) {
    Stop(state);
    return result;
  }
  own.running = true;
  return kAudioOk;
}

int32_t Update(OutputState* state) {
  CoreAudioFields& own = Own(state);
  if (__atomic_load_n(&own.deviceError, __ATOMIC_ACQUIRE) == 0) return kAudioOk;
  OutputInstance* instance = OutputInstance::FromState(state);
  // Copied to locals first, because Enumerate, Close and InitEx below change these fields and the
  // ring settings.
  const int32_t driver = own.driverInUse;
  const int32_t savedRate = own.savedRate, savedFormat = own.savedFormat;
  int32_t rate = savedRate, format = savedFormat;
  const int32_t channels = own.savedChannels;
  const uint32_t length = own.savedBlockLength;
  const int32_t deviceRate = own.deviceRate;
  const int32_t count = static_cast<int32_t>(own.blockCount);
  uint8_t inUse[16];
  std::memcpy(inUse, own.idInUse, sizeof(inUse));
  Stop(state);
  // The list as the system has it now.
  instance->driversValid = false;
  Enumerate(state);
  uint8_t id[16] = {};
  // The device is reopened only if the same index still holds the same name; the number alone
  // could now mean another device.
  if (driver >= 0 && driver < own.driverCount) CoreAudioDeviceId(own.driverNames[driver], id);
  if (std::memcmp(id, inUse, sizeof(id)) == 0) {
    Close(state);
    // Works on copies of rate and format, which InitEx may change, so they can be compared with
    // the saved values.
    const int32_t result = InitEx(state, driver, 0, &rate, channels, &format, nullptr, length, count, nullptr, nullptr);
    // A device back at another rate no longer plays what the engine was set up for.
    if (result != kAudioOk || rate != savedRate || format != savedFormat || own.deviceRate != deviceRate) {
      if (instance->systemCallback != nullptr) instance->systemCallback(instance->engine, kAudioSystemEventOutputLost);
    } else {
      Start(state);
    }
  }
  // Cleared whichever way the attempt went, so one loss is handled once and the next call returns
  // early.
  __atomic_store_n(&own.deviceError, 0, __ATOMIC_RELEASE);
  return kAudioOk;
}

int32_t GetHandle(OutputState* state, void** handle) {
  // Hands out the output's own device object, which Release deletes; it is null until the first
  // listing creates it.
  if (handle == nullptr) return kAudioInvalidArgument;
  *handle = Own(state).device;
  return kAudioOk;
}

int32_t Release(OutputState* state) {
  // The threads must end before the device and ring go away, and the device object is deleted
  // last, once its stream is closed.
  Stop(state);
  Close(state);
  CoreAudioFields& own = Own(state);
  delete own.device;
  own.device = nullptr;
  return kAudioOk;
}

// The instance (its device list inside) and the ring, staging and channel-adapt buffers as output
// objects, then the rate adapter's own report.
int32_t ReportMemoryUse(OutputState* state, MemoryReport* report) {
  CoreAudioFields& own = Own(state);
  // A null report starts a new count: it clears the mark that keeps this output from being added
  // twice, and passes the reset on to the adapter.
  if (report == nullptr) {
    own.memoryCounted = false;
    return own.rateAdapter != nullptr ? ReportOnce(own.rateAdapter, nullptr) : kAudioOk;
  }
  if (own.memoryCounted) return kAudioOk;
  MemoryReport::Add(report, false, kMemoryCategoryOutputObjects, sizeof(CoreAudioRecord));
  const uint32_t ringBytes = own.ring != nullptr ? own.ringFrames * own.deviceFrameBytes : 0;
  const uint32_t stagingBytes =
      own.staging != nullptr ? own.blockLength * static_cast<uint32_t>(own.deviceChannels) * sizeof(float) : 0;
  const uint32_t adaptBytes =
      own.adapt != nullptr ? own.blockLength * static_cast<uint32_t>(own.mixChannels) * sizeof(float) : 0;
  MemoryReport::Add(report, false, kMemoryCategoryOutputObjects, ringBytes + stagingBytes + adaptBytes);
  if (own.rateAdapter != nullptr) {
    const int32_t result = ReportOnce(own.rateAdapter, report);
    if (result != kAudioOk) return result;
  }
  own.memoryCounted = true;
  return kAudioOk;
}

OutputDescriptor gDescriptor;

}  // namespace

// Tests replace the device here; `game` plays through the playback device.
void SetCoreAudioDeviceFactory(PcmDeviceFactory factory) { gFactory = factory; }
// The capture code creates its devices here too, so a replaced factory covers both directions. The
// caller owns the object.
PcmDevice* CreateCoreAudioDevice() { return gFactory != nullptr ? gFactory() : CreatePlaybackPcmDevice(); }

// Hashes the name twice, the second time seeded with the first result, to fill 16 bytes. Equal
// names give equal ids, which Update relies on to recognise its device.
void CoreAudioDeviceId(const char* name, uint8_t id[16]) {
  const uint64_t first = MurmurHash64A(name, static_cast<int32_t>(std::strlen(name)), 0x5A17);
  const uint64_t second = MurmurHash64A(name, static_cast<int32_t>(std::strlen(name)), first);
  std::memcpy(id, &first, 8);
  std::memcpy(id + 8, &second, 8);
}

const OutputDescriptor* GetCoreAudioOutputDescriptor() {
  // Refills the one static descriptor on each call, so callers share the same object.
  BeginPcmOutputDescriptor<ListDrivers>(&gDescriptor, kCoreAudioName, 0);
  gDescriptor.getDriverCapsEx = GetCapsEx;
  gDescriptor.initEx = InitEx;
  gDescriptor.start = Start;
  gDescriptor.stop = Stop;
  // The descriptor's close slot gets Release, which also stops the threads and deletes the device;
  // the local Close is only a step of it.
  gDescriptor.close = Release;
  gDescriptor.update = Update;
  gDescriptor.getHandle = GetHandle;
  gDescriptor.getMemoryUsed = ReportMemoryUse;
  SetCoreAudioCaptureSlots(&gDescriptor);
  gDescriptor.type = kOutputKindAlsa;
  gDescriptor.instanceSize = sizeof(CoreAudioRecord);
  return &gDescriptor;
}
