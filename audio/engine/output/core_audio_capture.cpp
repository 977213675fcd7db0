/*
 * Records from a capture device into a ring that callers follow by position and lock by byte
 * offset. RecordStart opens the device, sizes the ring and starts a thread that runs ReadCaptured,
 * which publishes the write position RecordGetPosition returns. A recording's state hangs on its
 * channel's outputState, while the device list is cached in the output's own fields and shared by
 * the driver queries and RecordStart. RecordStop frees the state, also after a start that failed
 * halfway.
 */
#include "audio/engine/output/core_audio_capture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/audio_thread.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/output_record_channel.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/output/capture_reader.h"
#include "audio/engine/output/core_audio_output.h"
#include "audio/engine/output/output_ring.h"
#include "audio/engine/output/pcm_driver_list.h"
#include "audio/engine/platform/audio_clock.h"

namespace {

constexpr uint32_t kRingMs = 100;
// Rate a capture device is asked to describe itself at.
constexpr int32_t kProbeRate = 48000;

CoreAudioFields& Own(OutputState* state) { return OutputRecord<CoreAudioFields>::FromState(state)->fields; }

// Lists the capture devices once, through a temporary device object, and serves later calls from
// the output's fields until recordDriversValid is cleared.
int32_t EnumerateCapture(OutputState* state, PcmDriverNames* out) {
  CoreAudioFields& own = Own(state);
  OutputInstance* instance = OutputInstance::FromState(state);
  if (!instance->recordDriversValid) {
    PcmDevice* device = CreateCoreAudioDevice();
    if (device == nullptr) return kAudioOutOfMemory;
    // The clamp turns a negative result into an empty list and keeps the count within the name
    // array.
    own.captureCount = std::clamp(device->ListCapture(own.captureNames, kPcmMaxDevices), 0, kPcmMaxDevices);
    delete device;
    instance->recordDriversValid = true;
  }
  out->count = own.captureCount;
  out->names = own.captureNames;
  return kAudioOk;
}

// The widths the device records at the probe rate; both rates are the rate it opens at.
int32_t GetRecordDriverCaps(OutputState* state, int32_t driver, uint32_t* caps, int32_t* minimumRate,
                            int32_t* maximumRate) {
  PcmDriverNames list{};
  int32_t result = EnumerateCapture(state, &list);
  if (result != kAudioOk) return result;
  const char* name = PcmDriverName(list, driver, nullptr, &result);
  if (name == nullptr) return result;
  PcmDevice* device = CreateCoreAudioDevice();
  if (device == nullptr) return kAudioOutOfMemory;
  const struct {
    int32_t kind;
    uint32_t bit;
  } widths[] = {{kPcmSigned8, kOutputCapsPcm8},   {kPcmSigned16, kOutputCapsPcm16}, {kPcmSigned24, kOutputCapsPcm24},
                {kPcmSigned32, kOutputCapsPcm32}, {kPcmFloat, kOutputCapsFloat}};
  // Each width is probed on its own in stereo, and its bit is set only when the probe returns 0.
  uint32_t bits = 0;
  for (const auto& width : widths) {
    PcmStreamFormat format;
    format.rate = kProbeRate;
    format.channels = 2;
    format.kind = width.kind;
    if (device->Probe(name, true, format) == 0) bits |= width.bit;
  }
  PcmStreamFormat wished, opened;
  wished.rate = kProbeRate;
  wished.channels = 2;
  wished.kind = kPcmSigned16;
  // Stays 0 when the device cannot be opened; the call still succeeds and reports 0 as both rates.
  int32_t rate = 0;
  if (device->OpenCapture(name, wished, 4096, 1024, &opened) >= 0) {
    rate = opened.rate;
    device->Close();
  }
  delete device;
  if (caps != nullptr) *caps = bits;
  if (minimumRate != nullptr) *minimumRate = rate;
  if (maximumRate != nullptr) *maximumRate = rate;
  return kAudioOk;
}

// Reads what the device holds, never ahead of its clock, into the ring from the write position.
void ReadCaptured(void* argument) {
  CoreAudioRecordState& record = *static_cast<CoreAudioRecordState*>(argument);
  uint32_t now = 0;
  GetAudioClockMs(&now);
  // Frames the device should have recorded by now: 250 ms after the start at 48000 Hz gives 250 *
  // 48000 / 1000 = 12000. The loop reads until captured reaches this count.
  const uint64_t due = static_cast<uint64_t>(now - record.startMs) * static_cast<uint64_t>(record.rate) / 1000u;
  uint32_t at = __atomic_load_n(&record.position, __ATOMIC_ACQUIRE);
  const uint32_t most = std::max<uint32_t>(record.device->BufferFrames(), 1u);
  while (record.captured < due) {
    // One read stops at the due count, the device buffer or the ring's end, whichever is nearest.
    // In a ring of 4800 frames with the position at 4700, at most 100 frames are read, then the
    // position wraps to 0.
    uint32_t frames = std::min({static_cast<uint32_t>(std::min<uint64_t>(due - record.captured, UINT32_MAX)), most,
                                record.ringFrames - at});
    uint8_t* target = record.ring + static_cast<size_t>(at) * record.frameBytes;
    // A stereo read lands in the staging buffer first, so it may not exceed that buffer's size.
    if (record.downmix) frames = std::min(frames, record.stagingFrames);
    const int64_t read = record.device->Read(record.downmix ? record.staging : target, frames);
    // Nothing to read or an error ends this pass; the counters keep what was already stored, and
    // the thread's next pass goes on from there.
    if (read <= 0) return;
    if (record.downmix) {
      // The first channel of each device frame.
      const uint32_t sampleBytes = record.frameBytes;
      for (int64_t f = 0; f < read; ++f)
        std::memcpy(target + static_cast<size_t>(f) * sampleBytes,
                    record.staging + static_cast<size_t>(f) * record.deviceFrameBytes, sampleBytes);
    }
    at = (at + static_cast<uint32_t>(read)) % record.ringFrames;
    // Both counters are stored after the samples are in the ring. The release store of the
    // position pairs with the acquire load in RecordGetPosition, so a caller that sees the new
    // position also sees the frames before it.
    __atomic_store_n(&record.captured, record.captured + static_cast<uint64_t>(read), __ATOMIC_RELEASE);
    __atomic_store_n(&record.position, at, __ATOMIC_RELEASE);
  }
}

int32_t RecordStop(OutputState*, void* channelPointer) {
  OutputRecordChannel* channel = static_cast<OutputRecordChannel*>(channelPointer);
  if (channel == nullptr || channel->outputState == nullptr) return kAudioOk;
  CoreAudioRecordState* record = static_cast<CoreAudioRecordState*>(channel->outputState);
  // The reader goes first, because ReadCaptured uses the device, the ring and the staging buffer
  // released below. Each pointer is tested, since a failed RecordStart may have set only some of
  // them.
  if (record->reader != nullptr) AudioThread::Destroy(record->reader, true);
  if (record->device != nullptr) record->device->Close();
  delete record->device;
  AudioMemory& memory = GetAudioMemory();
  if (record->ring != nullptr) memory.Free(record->ring, __FILE__, __LINE__);
  if (record->staging != nullptr) memory.Free(record->staging, __FILE__, __LINE__);
  memory.Free(record, __FILE__, __LINE__);
  // Makes a second stop do nothing and lets RecordStart accept the channel again, as it refuses
  // one that still has a state.
  channel->outputState = nullptr;
  return kAudioOk;
}

// A failure after the record state is made leaves it in the channel; recordStop frees it.
int32_t RecordStart(OutputState* state, void* channelPointer, void* soundPointer, int32_t) {
  OutputRecordChannel* channel = static_cast<OutputRecordChannel*>(channelPointer);
  const SoundResource* sound = static_cast<const SoundResource*>(soundPointer);
  if (channel == nullptr || sound == nullptr || sound->length == 0 || channel->outputState != nullptr)
    return kAudioInvalidArgument;
  PcmDriverNames list{};
  int32_t result = EnumerateCapture(state, &list);
  if (result != kAudioOk) return result;
  if (list.count == 0) return kAudioFormatMismatch;
  // A negative driver number selects the first device.
  const char* name = PcmDriverName(list, channel->driver < 0 ? 0 : channel->driver, nullptr, &result);
  if (name == nullptr) return result;
  AudioMemory& memory = GetAudioMemory();
  auto* record = static_cast<CoreAudioRecordState*>(memory.AllocateZeroed(sizeof(CoreAudioRecordState), __FILE__, __LINE__, 0));
  if (record == nullptr) return kAudioOutOfMemory;
  channel->outputState = record;
  // Linear formats only: the device records what the sound holds.
  if (sound->format < kSampleFormatPcm8 || sound->format > kSampleFormatFloat || sound->channels < 1)
    return kAudioUnsupported;
  record->device = CreateCoreAudioDevice();
  if (record->device == nullptr) return kAudioOutOfMemory;
  PcmStreamFormat wished, opened;
  wished.rate = static_cast<int32_t>(sound->defaultFrequency);
  wished.channels = sound->channels;
  wished.kind = sound->format;
  // Asks for a tenth of a second of buffer in four periods: at 48000 Hz, 4800 frames with periods
  // of 1200.
  const uint32_t bufferFrames = std::max<uint32_t>(1, static_cast<uint32_t>(wished.rate) / 10u);
  if (record->device->OpenCapture(name, wished, bufferFrames, std::max<uint32_t>(1, bufferFrames / 4u), &opened) < 0)
    return kAudioFormatMismatch;
  if (opened.kind != wished.kind) return kAudioUnsupported;
  const int32_t sampleBytes = PcmKindBytes(wished.kind);
  // The sample kind must match exactly, and the one channel difference accepted is a mono sound on
  // a stereo device, because ReadCaptured can only drop the second channel and converts nothing
  // else.
  record->downmix = wished.channels == 1 && opened.channels == 2;
  if (opened.channels != wished.channels && !record->downmix) return kAudioUnsupported;
  record->rate = opened.rate > 0 ? opened.rate : wished.rate;
  record->frameBytes = static_cast<uint32_t>(sampleBytes * wished.channels);
  record->deviceFrameBytes = static_cast<uint32_t>(sampleBytes * opened.channels);
  // At 48000 Hz the ring holds 4800 frames. The reader does not check what has been consumed, so a
  // caller has to take frames within about 100 ms, before they are overwritten.
  record->ringFrames = std::max<uint32_t>(1, static_cast<uint32_t>(record->rate) * kRingMs / 1000u);
  record->ring = static_cast<uint8_t*>(memory.AllocateZeroed(record->ringFrames * record->frameBytes, __FILE__, __LINE__, 0));
  if (record->ring == nullptr) return kAudioOutOfMemory;
  if (record->downmix) {
    // The same buffer size that limits one read in ReadCaptured, so a full read fits.
    record->stagingFrames = std::max<uint32_t>(record->device->BufferFrames(), 1u);
    record->staging = static_cast<uint8_t*>(
        memory.AllocateZeroed(static_cast<size_t>(record->stagingFrames) * record->deviceFrameBytes, __FILE__, __LINE__, 0));
    if (record->staging == nullptr) return kAudioOutOfMemory;
  }
  // The channel is told the rate the device really records at, which may differ from the sound's,
  // and the ring length that positions wrap at.
  channel->format = sound->format;
  channel->channels = sound->channels;
  channel->rate = record->rate;
  channel->ringFrames = record->ringFrames;
  // Taken last, just before the thread starts, because the due count in ReadCaptured is measured
  // from here.
  GetAudioClockMs(&record->startMs);
  return StartCaptureReader(&record->reader, "audio capture", ReadCaptured, record);
}

int32_t RecordGetPosition(OutputState*, void* channelPointer, uint32_t* frames) {
  const OutputRecordChannel* channel = static_cast<const OutputRecordChannel*>(channelPointer);
  if (channel == nullptr || frames == nullptr) return kAudioInvalidArgument;
  const CoreAudioRecordState* record = static_cast<const CoreAudioRecordState*>(channel->outputState);
  // The position means nothing without a reader, so a channel that never got one reports a device
  // failure.
  if (record == nullptr || record->reader == nullptr) return kAudioDeviceFailed;
  *frames = __atomic_load_n(&record->position, __ATOMIC_ACQUIRE);
  return kAudioOk;
}

int32_t RecordLock(OutputState*, void* channelPointer, uint32_t offset, uint32_t length, void** first, void** second,
                   uint32_t* firstLength, uint32_t* secondLength) {
  const OutputRecordChannel* channel = static_cast<const OutputRecordChannel*>(channelPointer);
  const CoreAudioRecordState* record =
      channel != nullptr ? static_cast<const CoreAudioRecordState*>(channel->outputState) : nullptr;
  if (record == nullptr || record->ring == nullptr) return kAudioInvalidArgument;
  // The offset is in bytes, while RecordGetPosition counts frames: with 2-byte mono frames, frame
  // 100 lies at offset 200. An offset at or beyond the ring's end is refused, not wrapped.
  const uint32_t bytes = record->ringFrames * record->frameBytes;
  if (offset >= bytes) return kAudioInvalidArgument;
  LockOutputRing(record->ring, bytes, offset, length, first, second, firstLength, secondLength);
  return kAudioOk;
}

}  // namespace

// The three driver list slots are built on EnumerateCapture, so they number the devices as
// RecordStart and GetRecordDriverCaps do.
void SetCoreAudioCaptureSlots(OutputDescriptor* descriptor) {
  descriptor->getRecordNumDrivers = GetPcmDriverCount<EnumerateCapture>;
  descriptor->getRecordDriverInfo = GetPcmDriverInfoEx<EnumerateCapture>;
  descriptor->getRecordDriverInfoW = GetPcmDriverInfoWide<EnumerateCapture>;
  descriptor->getRecordDriverCaps = GetRecordDriverCaps;
  descriptor->recordStart = RecordStart;
  descriptor->recordStop = RecordStop;
  descriptor->recordGetPosition = RecordGetPosition;
  descriptor->recordLock = RecordLock;
}
