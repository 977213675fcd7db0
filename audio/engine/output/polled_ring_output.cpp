/*
 * Plays the engine's mix through a looping ring in memory. InitEx picks the device and sizes the
 * ring in blocks; Start allocates it, opens the device and runs two threads, the instance's mixer
 * thread and the player, whose PlayStep hands the ring to the device. The feeding side reads
 * GetPosition and fills through Lock and Unlock, and both sides share the cursors and the
 * bufferLost flag as atomics. PlayStep raises that flag when the device fails, and Lock lowers it
 * after reopening. InitEx must come before Start, and Close drops the device binding that Start
 * needs.
 */
#include "audio/engine/output/polled_ring_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/audio_thread.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/output/output_ring.h"
#include "audio/engine/output/polled_ring_capture.h"
#include "audio/engine/output/pcm_driver_list.h"
#include "audio/engine/output/single_driver.h"

namespace {

using PolledRingRecord = OutputRecord<PolledRingFields>;

constexpr char kPolledRingName[] = "Ring buffer device";
constexpr uint32_t kFormatTagPcm = 1;
constexpr uint32_t kFormatTagExtensible = 0xFFFE;
constexpr int32_t kPlayerPriority = 2;
constexpr uint32_t kAllFormatBits = 0xFC;
constexpr int32_t kCapsRate = 48000;

int32_t gApiLevel = kPolledRingDefaultApiLevel;
PcmDeviceFactory gFactory = nullptr;

PolledRingFields& Own(OutputState* state) { return PolledRingRecord::FromState(state)->fields; }

uint32_t Load32(const uint32_t* value) { return __atomic_load_n(value, __ATOMIC_ACQUIRE); }
void Store32(uint32_t* value, uint32_t v) { __atomic_store_n(value, v, __ATOMIC_RELEASE); }
bool IsLost(const PolledRingFields& own) { return __atomic_load_n(&own.bufferLost, __ATOMIC_ACQUIRE) != 0; }
void SetLost(PolledRingFields& own, bool lost) { __atomic_store_n(&own.bufferLost, lost ? 1 : 0, __ATOMIC_RELEASE); }

// These errors send the ring through the reopen in Lock; any other failure just ends the current
// PlayStep, and the next one tries again. In ALSA -EPIPE is an underrun, so that too leads to a
// reopen when the device layer passes it on.
bool DeviceLost(int64_t result) { return result == -ENODEV || result == -EBADFD || result == -ENXIO || result == -EIO || result == -EPIPE; }

// Bits per sample of formats 0 to 5.
constexpr uint32_t kFormatBits[6] = {0, 8, 16, 24, 32, 32};

// The device layer, taken once per binding; its generation decides what the ring may hold.
int32_t Bind(PolledRingFields& own) {
  if (own.libraryBound) return kAudioOk;
  own.device = CreatePolledRingDevice();
  if (own.device == nullptr) return kAudioFormatMismatch;
  // The level is copied here, so SetPolledRingApiLevel reaches an instance only at its next
  // binding, after Close has cleared libraryBound.
  own.apiLevel = gApiLevel;
  own.libraryBound = true;
  return kAudioOk;
}

int32_t Enumerate(OutputState* state) {
  PolledRingFields& own = Own(state);
  int32_t result = Bind(own);
  if (result != kAudioOk) return result;
  OutputInstance* instance = OutputInstance::FromState(state);
  // The list is read once and kept until Close clears driversValid; a failed listing counts as an
  // empty one and is kept too.
  if (instance->driversValid) return kAudioOk;
  own.driverCount = own.device->ListPlayback(own.driverNames, kPolledRingMaxDrivers);
  if (own.driverCount < 0) own.driverCount = 0;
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

// Undoes Start from whatever stage it reached, since each resource is tested before it is
// released. The order matters: PlayStep reads the ring, staging and device, and the mixer thread
// fills the ring, so both threads go before the device is closed and the memory freed.
void StopPlaying(OutputState* state) {
  PolledRingFields& own = Own(state);
  if (own.player != nullptr) AudioThread::Destroy(own.player, true);
  own.player = nullptr;
  OutputInstance::FromState(state)->StopMixerThread();
  if (own.device != nullptr && own.playing) own.device->Close();
  own.playing = false;
  if (own.ring != nullptr) GetAudioMemory().Free(own.ring, __FILE__, __LINE__);
  if (own.staging != nullptr) GetAudioMemory().Free(own.staging, __FILE__, __LINE__);
  own.ring = own.staging = nullptr;
  own.ringBytes = 0;
}

int32_t Stop(OutputState* state) {
  StopPlaying(state);
  return kAudioOk;
}

// Everything goes: the ring, the device object with its binding, and both device lists.
int32_t Close(OutputState* state) {
  StopPlaying(state);
  PolledRingFields& own = Own(state);
  delete own.device;
  own.device = nullptr;
  own.libraryBound = false;
  own.driverCount = own.captureCount = 0;
  OutputInstance* instance = OutputInstance::FromState(state);
  instance->driversValid = false;
  instance->recordDriversValid = false;
  return kAudioOk;
}

// The device list read with the driver asked for on it: one it does not hold (or an empty list) is
// a format mismatch, and everything is closed again.
int32_t EnumerateWith(OutputState* state, int32_t driver) {
  const int32_t result = Enumerate(state);
  if (result != kAudioOk) return result;
  const PolledRingFields& own = Own(state);
  // Only the upper end is checked: a negative driver passes, and the callers take it as device 0.
  // With 2 devices, driver 1 passes and 2 is refused.
  if (own.driverCount == 0 || driver >= own.driverCount) {
    Close(state);
    return kAudioFormatMismatch;
  }
  return kAudioOk;
}

// A count without a mode of its own, such as 3 or 7, keeps the caller's mode. Six channels give
// mode 5, which SpeakerModeChannelMask turns into 0x3F.
int32_t SpeakerModeOfChannels(int32_t channels, int32_t current) {
  switch (channels) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    case 8: return 6;
    default: return current;
  }
}

// The device as it likes to play: the format bits of this generation, its speaker mode and 48 kHz.
// The query releases the device and its binding again.
int32_t GetCapsEx2(OutputState* state, int32_t driver, uint32_t* caps, int32_t* rate, int32_t* speakerMode, int32_t*) {
  if (caps == nullptr || rate == nullptr || speakerMode == nullptr) return kAudioInvalidArgument;
  const int32_t result = EnumerateWith(state, driver);
  if (result != kAudioOk) return result;
  PolledRingFields& own = Own(state);
  const int32_t index = driver < 0 ? 0 : driver;
  PcmStreamFormat wished, opened;
  wished.rate = kCapsRate;
  wished.channels = 2;
  wished.kind = kSampleFormatPcm16;
  if (own.device->Open(own.driverNames[index], false, wished, 4096, 1024, &opened) < 0) {
    Close(state);
    return kAudioFormatMismatch;
  }
  own.device->Close();
  // Levels up to 8 leave the caller's bits as they are; there Start refuses more than 16 bits or 2
  // channels.
  if (own.apiLevel > 8) *caps |= kAllFormatBits;
  *speakerMode = SpeakerModeOfChannels(opened.channels, *speakerMode);
  *rate = kCapsRate;
  Close(state);
  return kAudioOk;
}

int32_t InitEx(OutputState* state, int32_t driver, uint32_t flags, int32_t* rate, int32_t channels, int32_t* format,
               int32_t* speakerMode, uint32_t blockLength, int32_t blockCount, void**, void*) {
  if (rate == nullptr || format == nullptr || channels <= 0 || blockLength == 0 || blockCount <= 0 || *rate <= 0)
    return kAudioInvalidArgument;
  const int32_t result = EnumerateWith(state, driver);
  if (result != kAudioOk) return result;
  PolledRingFields& own = Own(state);
  own.initFlags = flags;
  own.driverInUse = driver < 0 ? 0 : driver;
  own.speakerMode = speakerMode != nullptr ? *speakerMode : 0;
  own.blockLength = blockLength;
  own.totalBlocks = PolledRingTotalBlocks(blockLength, static_cast<uint32_t>(blockCount), *rate);
  // The total starts at blockCount and only grows, so this cannot wrap below zero. With 4 blocks
  // of 1024 frames at 48000 Hz the total is 24 and 20 are extra, which makes GetPosition report
  // the write cursor.
  OutputInstance::FromState(state)->extraBlocks = own.totalBlocks - static_cast<uint32_t>(blockCount);
  return kAudioOk;
}

// The ring handed to the device from the write cursor on, as far as the device's buffer has room.
void PlayStep(void* argument) {
  OutputState* state = static_cast<OutputState*>(argument);
  PolledRingFields& own = Own(state);
  // Once the flag is up, further steps leave the device alone until Lock has reopened it.
  if (IsLost(own)) return;
  uint32_t delay = 0;
  const int status = own.device->Delay(&delay);
  if (status < 0) {
    if (DeviceLost(status)) {
      // Nothing was handed over, yet the position moves by one block: a feeder that waits for the
      // cursor to advance would otherwise not come to Lock, where the device is reopened.
      own.framesWritten += own.blockLength;
      Store32(&own.writeCursor, static_cast<uint32_t>(own.framesWritten % own.ringFrames) * own.wave.blockAlign);
      SetLost(own, true);
    }
    return;
  }
  const uint32_t bufferFrames = own.device->BufferFrames();
  // A delay beyond the buffer size gives no room instead of wrapping to a huge count. The cap
  // below keeps one step from handing over the same frames twice.
  uint32_t room = bufferFrames > delay ? bufferFrames - delay : 0;
  room = std::min(room, own.ringFrames);
  const uint32_t frameBytes = own.wave.blockAlign;
  while (room > 0) {
    const uint32_t at = static_cast<uint32_t>(own.framesWritten % own.ringFrames);
    // A piece stops at the ring's end and the loop goes on from its start. With a 24576-frame
    // ring, framesWritten 24000 and room 1096, the pieces are 576 frames at 24000 and 520 at 0.
    const uint32_t piece = std::min(room, own.ringFrames - at);
    const uint8_t* frames = own.ring + static_cast<size_t>(at) * frameBytes;
    if (own.wave.format == kSampleFormatPcm8) {
      // The ring's 8-bit data is unsigned; the device takes signed bytes.
      const size_t bytes = static_cast<size_t>(piece) * frameBytes;
      // Converted in staging so that the ring keeps its unsigned data; staging is as long as the
      // ring, so a piece always fits.
      for (size_t i = 0; i < bytes; ++i) own.staging[i] = static_cast<uint8_t>(frames[i] ^ 0x80u);
      frames = own.staging;
    }
    const int64_t written = own.device->Write(frames, piece);
    if (written < 0) {
      if (DeviceLost(written)) {
        // What the device could not take is gone: the cursor moves past it, so that the feeder's
        // next lock finds the ring lost and opens the device again.
        own.framesWritten += piece;
        SetLost(own, true);
      }
      break;
    }
    own.framesWritten += static_cast<uint64_t>(written);
    // A short write ends the step; the rest is offered from the new position next time.
    if (static_cast<uint32_t>(written) < piece) break;
    room -= piece;
  }
  if (own.device->Delay(&delay) < 0) delay = 0;
  // Playing lags writing by the device's delay. After 25096 frames written with a delay of 4096,
  // the play cursor stands at frame 21000 of a 24576-frame ring and the write cursor at frame 520,
  // byte 2080 for 4-byte frames.
  const uint64_t played = own.framesWritten > delay ? own.framesWritten - delay : 0;
  Store32(&own.writeCursor, static_cast<uint32_t>(own.framesWritten % own.ringFrames) * frameBytes);
  Store32(&own.playCursor, static_cast<uint32_t>(played % own.ringFrames) * frameBytes);
}

int32_t OpenDevice(PolledRingFields& own) {
  PcmStreamFormat wished, opened;
  wished.rate = own.wave.rate;
  wished.channels = own.wave.channels;
  wished.kind = own.wave.format;
  const uint32_t bufferFrames = own.blockLength * 4u;
  if (own.device->Open(own.driverNames[own.driverInUse], false, wished, bufferFrames, own.blockLength, &opened) < 0)
    return kAudioDevicePrepareFailed;
  // The device must take exactly the ring's format, because PlayStep passes frames on without
  // converting rate, channels or width.
  if (opened.rate != wished.rate || opened.channels != wished.channels || opened.kind != wished.kind) {
    own.device->Close();
    return kAudioDevicePrepareFailed;
  }
  return kAudioOk;
}

int32_t Start(OutputState* state) {
  PolledRingFields& own = Own(state);
  OutputInstance* instance = OutputInstance::FromState(state);
  if (!own.libraryBound || own.totalBlocks == 0) return kAudioInvalidArgument;
  if (own.playing) return kAudioOk;
  own.wave = PolledRingFormat{};
  own.wave.rate = instance->feedRate;
  own.wave.format = instance->feedFormat;
  own.wave.channels = instance->feedChannels;
  own.wave.ringFrames = own.totalBlocks * own.blockLength;
  if (own.wave.format < 0 || own.wave.format > 5 || own.wave.channels <= 0) return kAudioUnsupported;
  const uint32_t bits = kFormatBits[own.wave.format];
  if (own.apiLevel < 9 && (bits > 16 || own.wave.channels > 2)) return kAudioUnsupported;
  own.wave.bitsPerSample = bits;
  // Mono or stereo in 8 or 16 bits gets the plain PCM tag, other layouts the extensible one. Six
  // float channels in speaker mode 5 get mask 0x3F and 24-byte frames.
  const bool plain = own.apiLevel < 9 || (own.wave.channels <= 2 &&
                                          (own.wave.format == kSampleFormatPcm8 || own.wave.format == kSampleFormatPcm16));
  own.wave.formatTag = plain ? kFormatTagPcm : kFormatTagExtensible;
  if (!plain) {
    own.wave.validBits = bits;
    own.wave.floatSubFormat = own.wave.format == kSampleFormatFloat;
    own.wave.channelMask = SpeakerModeChannelMask(own.speakerMode);
  }
  own.wave.blockAlign = bits * static_cast<uint32_t>(own.wave.channels) / 8u;
  own.wave.bytesPerSecond = static_cast<uint32_t>(own.wave.rate) * own.wave.blockAlign;
  // Computed in 64 bits because ringBytes and the cursors are 32-bit byte counts; a ring they
  // could not address is refused. 24576 frames of 4 bytes make 98304.
  const uint64_t ringBytes = static_cast<uint64_t>(own.wave.ringFrames) * own.wave.blockAlign;
  if (ringBytes == 0 || ringBytes > UINT32_MAX) return kAudioDevicePrepareFailed;
  own.ring = static_cast<uint8_t*>(GetAudioMemory().AllocateZeroed(static_cast<uint32_t>(ringBytes), __FILE__, __LINE__, 0));
  if (own.wave.format == kSampleFormatPcm8)
    own.staging = static_cast<uint8_t*>(GetAudioMemory().Allocate(static_cast<uint32_t>(ringBytes), __FILE__, __LINE__, 0, false));
  if (own.ring == nullptr || (own.wave.format == kSampleFormatPcm8 && own.staging == nullptr)) {
    StopPlaying(state);
    return kAudioOutOfMemory;
  }
  own.ringBytes = static_cast<uint32_t>(ringBytes);
  own.ringFrames = own.wave.ringFrames;
  // The shared state is reset before either thread starts, so neither sees cursors or a lost mark
  // from an earlier run.
  own.framesWritten = 0;
  own.playCursor = own.writeCursor = 0;
  SetLost(own, false);
  int32_t result = OpenDevice(own);
  if (result != kAudioOk) {
    StopPlaying(state);
    return result;
  }
  // Set as soon as the device is open, because StopPlaying closes the device only when this is
  // true; the failure paths below rely on it.
  own.playing = true;
  result = instance->StartMixerThread(0);
  if (result != kAudioOk) {
    StopPlaying(state);
    return result;
  }
  own.player = new (std::nothrow) AudioThread();
  // The player sleeps about half a block: 1024 frames at 48000 Hz last 21 ms, so it sleeps 10. The
  // floor of 1 covers very short blocks.
  const uint32_t sleepMs = std::max<uint32_t>(1, own.blockLength * 1000u / static_cast<uint32_t>(own.wave.rate) / 2u);
  result = own.player == nullptr ? kAudioOutOfMemory
                                 : own.player->Start("audio ring player", PlayStep, state, kPlayerPriority, 0, 0, false,
                                                     sleepMs, nullptr);
  if (result != kAudioOk) {
    StopPlaying(state);
    return result == kAudioOutOfMemory ? result : kAudioDeviceFailed;
  }
  return kAudioOk;
}

// Turns a ring position back into frames: byte 2080 of 16-bit stereo is frame 520, and 16 bytes of
// mono format 6 are 28 frames. The 64-bit product keeps large positions from overflowing. The
// channel count must not be 0, which GetPosition checks first.
uint32_t BytesToFrames(int32_t format, uint32_t bytes, uint32_t channels, int32_t* result) {
  *result = kAudioOk;
  const uint64_t b = bytes;
  switch (format) {
    case 0: return 0;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: return static_cast<uint32_t>(b * 8u / kFormatBits[format] / channels);
    case 6: return static_cast<uint32_t>(b * 14u / 8u / channels);
    case 7: return static_cast<uint32_t>(b * 64u / 36u / channels);
    case 8:
    case 9: return static_cast<uint32_t>(b * 28u / 16u / channels);
    case 10:
    case 11:
    case 12:
    case 13:
    case 15: return bytes;
    default: *result = kAudioUnsupported; return 0;
  }
}

// The write cursor while the ring has blocks beyond the engine's count (what was handed to the
// device cannot change any more), else the play cursor.
int32_t GetPosition(OutputState* state, uint32_t* frames) {
  if (frames == nullptr) return kAudioInvalidArgument;
  PolledRingFields& own = Own(state);
  const uint32_t cursor = OutputInstance::FromState(state)->extraBlocks > 0 ? Load32(&own.writeCursor) : Load32(&own.playCursor);
  if (own.wave.channels <= 0) return kAudioInvalidArgument;
  int32_t result = kAudioOk;
  *frames = BytesToFrames(own.wave.format, cursor, static_cast<uint32_t>(own.wave.channels), &result);
  return result;
}

// A lost device is opened again and the ring plays on; that lock hands out nothing.
int32_t Lock(OutputState* state, uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
             uint32_t* secondLength) {
  PolledRingFields& own = Own(state);
  if (own.ring == nullptr) return kAudioInvalidArgument;
  if (IsLost(own)) {
    own.device->Close();
    // On failure the flag stays up, so the next lock tries again.
    if (OpenDevice(own) != kAudioOk) return kAudioDeviceFailed;
    if (first != nullptr) *first = nullptr;
    if (second != nullptr) *second = nullptr;
    if (firstLength != nullptr) *firstLength = 0;
    if (secondLength != nullptr) *secondLength = 0;
    // Lowered last, when the device is open again, since PlayStep uses it as soon as it sees the
    // flag clear. The cursors are kept, so playing goes on from the same place.
    SetLost(own, false);
    return kAudioOk;
  }
  return LockOutputRing(own.ring, own.ringBytes, offset, length, first, second, firstLength, secondLength);
}

int32_t Unlock(OutputState* state, void* first, void* second, uint32_t firstLength, uint32_t secondLength) {
  PolledRingFields& own = Own(state);
  if (own.ring == nullptr) return kAudioInvalidArgument;
  // Flipping the top bit maps signed silence 0x00 to unsigned 0x80. It must run once per lock over
  // exactly the locked bytes, as a second pass would undo it. Null pieces, as handed out for a
  // lost ring, are skipped.
  if (own.wave.format == kSampleFormatPcm8) {
    // The engine mixes signed bytes; the ring's 8-bit data is unsigned.
    for (uint32_t i = 0; first != nullptr && i < firstLength; ++i) static_cast<uint8_t*>(first)[i] ^= 0x80u;
    for (uint32_t i = 0; second != nullptr && i < secondLength; ++i) static_cast<uint8_t*>(second)[i] ^= 0x80u;
  }
  return kAudioOk;
}

int32_t GetHandle(OutputState* state, void** handle) {
  if (handle == nullptr) return kAudioInvalidArgument;
  *handle = Own(state).device;
  return kAudioOk;
}

// The instance, the names of the device list and the ring.
int32_t ReportMemoryUse(OutputState* state, MemoryReport* report) {
  PolledRingFields& own = Own(state);
  // A null report starts a new count; until the next one, a second real report adds nothing, so
  // the output is counted once per pass.
  if (report == nullptr) {
    own.memoryCounted = false;
    return kAudioOk;
  }
  if (own.memoryCounted) return kAudioOk;
  MemoryReport::Add(report, false, kMemoryCategoryOutputObjects, sizeof(PolledRingRecord));
  uint32_t names = 0;
  // Counted at two bytes per character with the terminator: a 4-character name adds 10.
  for (int32_t i = 0; i < own.driverCount; ++i) names += 2u * (static_cast<uint32_t>(std::strlen(own.driverNames[i])) + 1u);
  MemoryReport::Add(report, false, kMemoryCategoryNames, names);
  MemoryReport::Add(report, false, kMemoryCategoryOutputBuffers, own.ringBytes + (own.staging != nullptr ? own.ringBytes : 0u));
  own.memoryCounted = true;
  return kAudioOk;
}

OutputDescriptor gDescriptor;

}  // namespace

void SetPolledRingApiLevel(int32_t level) { gApiLevel = level; }
// Tests replace the device here; `game` uses ALSA.
void SetPolledRingDeviceFactory(PcmDeviceFactory factory) { gFactory = factory; }
PcmDevice* CreatePolledRingDevice() { return gFactory != nullptr ? gFactory() : CreatePlaybackPcmDevice(); }

uint32_t PolledRingTotalBlocks(uint32_t blockLength, uint32_t blockCount, int32_t rate) {
  if (blockLength == 0 || rate <= 0) return 0;
  // The division floors to whole milliseconds: 1024-frame blocks at 48000 Hz give 490 ms for 23
  // blocks and 512 for 24, so a blockCount of 4 ends at 24. A count that already suffices is
  // returned unchanged.
  uint32_t total = blockCount;
  while (static_cast<uint64_t>(blockLength) * total * 1000u / static_cast<uint64_t>(rate) < kPolledRingMinimumMs) ++total;
  return total;
}

// Each set bit is one speaker, so the bits add up to the mode's channels: 0x33 has four, 0x63F
// eight. Start uses the mask only for the extensible format.
uint32_t SpeakerModeChannelMask(int32_t speakerMode) {
  switch (speakerMode) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 3: return 0x33;
    case 4: return 0x37;
    case 5: return 0x3F;
    case 6: return 0x63F;
    default: return 0;
  }
}

const OutputDescriptor* GetPolledRingOutputDescriptor() {
  // The shared base goes first, so that the entries set after it replace whatever it put in their
  // place.
  BeginPcmOutputDescriptor<ListDrivers>(&gDescriptor, kPolledRingName, 1);
  gDescriptor.getDriverCapsEx2 = GetCapsEx2;
  gDescriptor.initEx = InitEx;
  gDescriptor.start = Start;
  gDescriptor.stop = Stop;
  gDescriptor.close = Close;
  gDescriptor.getHandle = GetHandle;
  gDescriptor.getPosition = GetPosition;
  gDescriptor.lock = Lock;
  gDescriptor.unlock = Unlock;
  gDescriptor.getMemoryUsed = ReportMemoryUse;
  SetPolledRingCaptureSlots(&gDescriptor);
  gDescriptor.type = kOutputKindPolledRing;
  gDescriptor.instanceSize = sizeof(PolledRingRecord);
  return &gDescriptor;
}
