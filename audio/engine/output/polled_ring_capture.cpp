#include "audio/engine/output/polled_ring_capture.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/audio_thread.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/output/capture_reader.h"
#include "audio/engine/output/output_ring.h"
#include "audio/engine/output/pcm_driver_list.h"

namespace {


PolledRingFields& Own(OutputState* state) { return OutputRecord<PolledRingFields>::FromState(state)->fields; }

// Each device's capture side is tried with the sixteen formats of the format word; a device that
// has none (or no capture side) keeps capability 0 and the empty rate range.
void ProbeCaptureDevice(PcmDevice* device, PolledRingFields& own, int32_t index) {
  uint32_t formats = 0;
  for (const CaptureFormatPair& pair : kCaptureFormatPairs) {
    for (int32_t channels = 1; channels <= 2; ++channels) {
      PcmStreamFormat format;
      format.rate = pair.rate;
      format.channels = channels;
      format.kind = pair.sampleBits == 8 ? kPcmSigned8 : kPcmSigned16;
      // The lower bit of a pair is mono, the upper stereo.
      const uint32_t mono = pair.bits & (~pair.bits + 1u);
      const uint32_t bit = channels == 1 ? mono : pair.bits ^ mono;
      if (device->Probe(own.captureNames[index], true, format) == 0) formats |= bit;
    }
  }
  CaptureFormatsToCaps(formats, &own.captureCaps[index], &own.captureLowestRate[index], &own.captureHighestRate[index]);
}

// The list is made once: names, then what each device's capture side takes.
int32_t EnumerateCaptureDevices(OutputState* state, PcmDriverNames* out) {
  PolledRingFields& own = Own(state);
  OutputInstance* instance = OutputInstance::FromState(state);
  if (!instance->recordDriversValid) {
    PcmDevice* device = CreatePolledRingDevice();
    if (device == nullptr) return kAudioOutOfMemory;
    own.captureCount = std::clamp(device->ListCapture(own.captureNames, kPolledRingMaxDrivers), 0, kPolledRingMaxDrivers);
    for (int32_t i = 0; i < own.captureCount; ++i) ProbeCaptureDevice(device, own, i);
    delete device;
    instance->recordDriversValid = true;
  }
  out->count = own.captureCount;
  out->names = own.captureNames;
  return kAudioOk;
}

int32_t GetRecordDriverCaps(OutputState* state, int32_t driver, uint32_t* caps, int32_t* lowestRate, int32_t* highestRate) {
  PcmDriverNames list{};
  int32_t result = EnumerateCaptureDevices(state, &list);
  if (result != kAudioOk) return result;
  if (PcmDriverName(list, driver, nullptr, &result) == nullptr) return result;
  const PolledRingFields& own = Own(state);
  if (caps != nullptr) *caps = own.captureCaps[driver];
  if (lowestRate != nullptr) *lowestRate = own.captureLowestRate[driver];
  if (highestRate != nullptr) *highestRate = own.captureHighestRate[driver];
  return kAudioOk;
}

// Fills the ring from the read position; without the loop flag recording ends at the ring's end.
void ReadCaptured(void* argument) {
  PolledRingCapture& capture = *static_cast<PolledRingCapture*>(argument);
  const uint32_t frameBytes = capture.wave.blockAlign;
  const uint32_t ringFrames = capture.ringBytes / frameBytes;
  uint32_t at = __atomic_load_n(&capture.position, __ATOMIC_ACQUIRE) / frameBytes;
  // A device takes no read larger than its buffer.
  const uint32_t most = capture.device->BufferFrames() > 0 ? capture.device->BufferFrames() : ringFrames;
  // One ring's worth a pass at most, so that a device that never runs dry still lets the thread see
  // its stop between passes.
  for (uint32_t taken = 0; taken < ringFrames;) {
    if (!capture.loop && at == ringFrames) return;
    const int64_t read =
        capture.device->Read(capture.ring + static_cast<size_t>(at) * frameBytes, std::min(ringFrames - at, most));
    if (read <= 0) return;
    at += static_cast<uint32_t>(read);
    taken += static_cast<uint32_t>(read);
    if (capture.loop && at == ringFrames) at = 0;
    __atomic_store_n(&capture.position, at * frameBytes, __ATOMIC_RELEASE);
  }
}

int32_t RecordStop(OutputState*, void* channelPointer) {
  OutputRecordChannel* channel = static_cast<OutputRecordChannel*>(channelPointer);
  if (channel == nullptr || channel->outputState == nullptr) return kAudioOk;
  PolledRingCapture* capture = static_cast<PolledRingCapture*>(channel->outputState);
  if (capture->reader != nullptr) AudioThread::Destroy(capture->reader, true);
  if (capture->device != nullptr) capture->device->Close();
  delete capture->device;
  if (capture->ring != nullptr) GetAudioMemory().Free(capture->ring, __FILE__, __LINE__);
  GetAudioMemory().Free(capture, __FILE__, __LINE__);
  channel->outputState = nullptr;
  return kAudioOk;
}

// A failure after the record state is made leaves it in the channel; recordStop frees it.
int32_t RecordStart(OutputState* state, void* channelPointer, void* soundPointer, int32_t loop) {
  OutputRecordChannel* channel = static_cast<OutputRecordChannel*>(channelPointer);
  const SoundResource* sound = static_cast<const SoundResource*>(soundPointer);
  if (channel == nullptr || sound == nullptr || channel->outputState != nullptr) return kAudioInvalidArgument;
  PcmDriverNames list{};
  int32_t result = EnumerateCaptureDevices(state, &list);
  if (result != kAudioOk) return result;
  const char* name = PcmDriverName(list, channel->driver < 0 ? 0 : channel->driver, nullptr, &result);
  if (name == nullptr) return result;
  auto* capture = static_cast<PolledRingCapture*>(
      GetAudioMemory().AllocateZeroed(sizeof(PolledRingCapture), __FILE__, __LINE__, 0));
  if (capture == nullptr) return kAudioOutOfMemory;
  channel->outputState = capture;
  capture->device = CreatePolledRingDevice();
  if (capture->device == nullptr) return kAudioDeviceFailed;
  channel->format = sound->format;
  channel->channels = sound->channels;
  channel->rate = static_cast<int32_t>(sound->defaultFrequency);
  capture->loop = loop != 0;
  if (sound->length == 0 || sound->length == kSoundUnknownLength || channel->rate <= 0) return kAudioUnsupported;
  PcmStreamFormat wished, opened;
  wished.rate = channel->rate;
  wished.channels = channel->channels;
  wished.kind = channel->format;
  const uint32_t bufferFrames = std::max<uint32_t>(1, static_cast<uint32_t>(channel->rate) / 10u);
  if (capture->device->OpenCapture(name, wished, bufferFrames, std::max<uint32_t>(1, bufferFrames / 4u), &opened) < 0)
    return kAudioUnsupported;
  if (opened.rate <= 0 || opened.channels != wished.channels || opened.kind != wished.kind) {
    capture->device->Close();
    return kAudioUnsupported;
  }
  // A device at another rate keeps its own; the engine's rate adapter brings it to the sound's. Its
  // ring holds the sound's length at the device's rate, and one frame more for the adapter's.
  uint64_t ringFrames = sound->length;
  if (opened.rate != wished.rate) {
    channel->rate = opened.rate;
    ringFrames = (ringFrames * static_cast<uint64_t>(opened.rate) + static_cast<uint64_t>(wished.rate) - 1u) /
                     static_cast<uint64_t>(wished.rate) +
                 1u;
  }
  capture->wave = DescribeWaveFormat(channel->format, channel->channels, channel->rate, true);
  const uint64_t bytes = static_cast<uint64_t>(capture->wave.blockAlign) * ringFrames;
  if (bytes == 0 || bytes > UINT32_MAX) {
    capture->device->Close();
    return kAudioUnsupported;
  }
  channel->ringFrames = static_cast<uint32_t>(ringFrames);
  capture->ring = static_cast<uint8_t*>(GetAudioMemory().AllocateZeroed(static_cast<uint32_t>(bytes), __FILE__, __LINE__, 0));
  if (capture->ring == nullptr) return kAudioOutOfMemory;
  capture->ringBytes = static_cast<uint32_t>(bytes);
  return StartCaptureReader(&capture->reader, "audio ring capture", ReadCaptured, capture);
}

int32_t RecordGetPosition(OutputState*, void* channelPointer, uint32_t* frames) {
  const OutputRecordChannel* channel = static_cast<const OutputRecordChannel*>(channelPointer);
  if (channel == nullptr || frames == nullptr) return kAudioInvalidArgument;
  const PolledRingCapture* capture = static_cast<const PolledRingCapture*>(channel->outputState);
  if (capture == nullptr || capture->reader == nullptr) return kAudioDeviceFailed;
  // A capture without the loop flag that filled its ring reports the ring's length.
  const uint32_t position = __atomic_load_n(&capture->position, __ATOMIC_ACQUIRE);
  if (position > capture->ringBytes) {
    *frames = 0;
    return kAudioDeviceFailed;
  }
  *frames = static_cast<uint32_t>(static_cast<uint64_t>(position) * 8u / capture->wave.bitsPerSample /
                                  static_cast<uint32_t>(capture->wave.channels));
  return kAudioOk;
}

int32_t RecordLock(OutputState*, void* channelPointer, uint32_t offset, uint32_t length, void** first, void** second,
                   uint32_t* firstLength, uint32_t* secondLength) {
  const OutputRecordChannel* channel = static_cast<const OutputRecordChannel*>(channelPointer);
  const PolledRingCapture* capture = channel != nullptr ? static_cast<const PolledRingCapture*>(channel->outputState) : nullptr;
  if (capture == nullptr || capture->ring == nullptr) return kAudioInvalidArgument;
  LockOutputRing(capture->ring, capture->ringBytes, offset, length, first, second, firstLength, secondLength);
  return kAudioOk;
}

int32_t RecordUnlock(OutputState*, void*, void*, void*, uint32_t, uint32_t) { return kAudioOk; }

}  // namespace

void CaptureFormatsToCaps(uint32_t formats, uint32_t* caps, int32_t* lowestRate, int32_t* highestRate) {
  *caps = 0;
  *lowestRate = INT_MAX;
  *highestRate = 0;
  for (const CaptureFormatPair& pair : kCaptureFormatPairs) {
    if ((formats & pair.bits) == 0) continue;
    *caps |= pair.sampleBits == 8 ? kOutputCapsPcm8 : kOutputCapsPcm16;
    *lowestRate = std::min(*lowestRate, pair.rate);
    *highestRate = std::max(*highestRate, pair.rate);
  }
}

void SetPolledRingCaptureSlots(OutputDescriptor* descriptor) {
  descriptor->getRecordNumDrivers = GetPcmDriverCount<EnumerateCaptureDevices>;
  descriptor->getRecordDriverInfo = GetPcmDriverInfoEx<EnumerateCaptureDevices>;
  descriptor->getRecordDriverInfoW = GetPcmDriverInfoWide<EnumerateCaptureDevices>;
  descriptor->getRecordDriverCaps = GetRecordDriverCaps;
  descriptor->recordStart = RecordStart;
  descriptor->recordStop = RecordStop;
  descriptor->recordGetPosition = RecordGetPosition;
  descriptor->recordLock = RecordLock;
  descriptor->recordUnlock = RecordUnlock;
}
