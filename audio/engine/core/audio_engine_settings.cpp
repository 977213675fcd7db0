// The engine object's settings, its output and device selection and the speaker layout.
#include <cstring>
#include <new>

#include "audio/engine/codecs/banks/fixed_header_bank_codec.h"
#include "audio/engine/codecs/banks/sound_bank_codec.h"
#include "audio/engine/codecs/mpeg/mpeg_audio_codec.h"
#include "audio/engine/codecs/net_audio_file.h"
#include "audio/engine/codecs/ogg_vorbis_codec.h"
#include "audio/engine/codecs/raw_data_codec.h"
#include "audio/engine/codecs/trackers/mod_module.h"
#include "audio/engine/codecs/trackers/it_module.h"
#include "audio/engine/codecs/trackers/s3m_module.h"
#include "audio/engine/codecs/trackers/xm_module.h"
#include "audio/engine/codecs/tag_pre_reader.h"
#include "audio/engine/codecs/aiff_codec.h"
#include "audio/engine/codecs/vag_codec.h"
#include "audio/engine/codecs/wav_codec.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/output_convert_unit.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/dsp/builtin_effects.h"
#include "audio/engine/dsp/six_to_two_filter.h"
#include "audio/engine/output/builtin_outputs.h"
#include "audio/engine/output/output_selection.h"

namespace {
// Where the built-in Ogg Vorbis codec stands among the codecs a game registers (lower goes first).
constexpr uint32_t kOggCodecPriority = 1200;
}  // namespace

// The registry stays local until every registration has succeeded. The first failure skips the
// remaining ones and takes the whole registry down, so plugins never points at a half-filled one
// and a later call can start again. Once it has succeeded, further calls return at once.
int32_t AudioEngine::RegisterBuiltInPlugins() {
  if (pluginsRegistered) return kAudioOk;
  void* block = GetAudioMemory().AllocateZeroed(sizeof(PluginRegistry), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  PluginRegistry* registry = new (block) PluginRegistry();
  registry->SetEngine(this);
  int32_t result = RegisterBuiltInOutputs(registry);
  if (result == kAudioOk) result = registry->RegisterCodec(GetOggVorbisCodecDescriptor(), nullptr, kOggCodecPriority);
  if (result == kAudioOk)
    result = registry->RegisterCodec(SoundBankCodec::GetDescriptor(), nullptr, kSoundBankCodecPriority);
  if (result == kAudioOk)
    result = registry->RegisterCodec(FixedHeaderBankCodec::GetDescriptor(), nullptr, kFixedHeaderBankCodecPriority);
  if (result == kAudioOk) result = registry->RegisterCodec(GetWavCodecDescriptor(), nullptr, kWavCodecPriority);
  if (result == kAudioOk) result = registry->RegisterCodec(GetVagCodecDescriptor(), nullptr, kVagCodecPriority);
  if (result == kAudioOk) result = registry->RegisterCodec(GetAiffCodecDescriptor(), nullptr, kAiffCodecPriority);
  if (result == kAudioOk) result = registry->RegisterCodec(GetModCodecDescriptor(), nullptr, kModCodecPriority);
  if (result == kAudioOk) result = registry->RegisterCodec(GetXmCodecDescriptor(), nullptr, kXmCodecPriority);
  if (result == kAudioOk) result = registry->RegisterCodec(GetItCodecDescriptor(), nullptr, kItCodecPriority);
  if (result == kAudioOk) result = registry->RegisterCodec(GetS3mCodecDescriptor(), nullptr, kS3mCodecPriority);
  if (result == kAudioOk) result = registry->RegisterCodec(GetTagPreReaderDescriptor(), nullptr, kTagPreReaderPriority);
  if (result == kAudioOk) result = registry->RegisterCodec(GetMpegAudioCodecDescriptor(), nullptr, kMpegCodecPriority);
  if (result == kAudioOk) result = registry->RegisterCodec(GetRawDataCodecDescriptor(), nullptr, kRawCodecPriority);
  if (result == kAudioOk) result = registry->RegisterCodec(GetUserSoundCodecDescriptor(), nullptr, kUserCodecPriority);
  if (result == kAudioOk) result = RegisterBuiltInEffects(registry);
  if (result != kAudioOk) {
    registry->Release();
    registry->~PluginRegistry();
    GetAudioMemory().Free(registry, __FILE__, __LINE__);
    return result;
  }
  plugins = registry;
  // Network names open as network files (the stream source is one of the engine's file sources).
  EnableNetworkStreams(true);
  pluginsRegistered = true;
  return kAudioOk;
}

// Makes the plugins available first, then binds the chosen output to this engine: the output pulls
// its blocks through MixIntoOutput. Refused after initialisation.
int32_t AudioEngine::SelectOutputKind(int32_t kind) {
  if (initialised) return kAudioAlreadyInitialised;
  int32_t result = RegisterBuiltInPlugins();
  if (result != kAudioOk) return result;
  result = SelectRegisteredOutput(plugins, kind, false, &output);
  if (result != kAudioOk) return result;
  // Taken from the selected output instead of the argument, so outputKind names the output really
  // in use.
  outputKind = output->descriptor.type;
  output->engine = this;
  output->mixCallback = &AudioEngine::MixIntoOutput;
  return kAudioOk;
}

// Before initialisation this may select an output as a side effect, since only an output can count
// devices. An output without a driver count call reports 0 devices and success.
int32_t AudioEngine::GetDeviceCount(int32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = 0;
  if (!initialised && output == nullptr) {
    int32_t result = SelectOutputKind(outputKind);
    if (result != kAudioOk) return result;
  }
  PollDeviceChange(false);
  if (output == nullptr || output->descriptor.getNumDrivers == nullptr) return kAudioOk;
  return output->descriptor.getNumDrivers(output->PrepareState(), out);
}

// Asks through the richest capability call the output offers. The caller's variables are written
// only on success.
int32_t AudioEngine::GetDeviceCaps(int32_t index, uint32_t* caps, int32_t* rate, int32_t* layout) {
  if (initialised) return kAudioAlreadyInitialised;
  // A passed check also proves that output is set: without one the count is 0 and every index is
  // refused.
  int32_t result = CheckDeviceIndex(index, false);
  if (result != kAudioOk) return result;
  uint32_t c = 0;
  // These stand where the output cannot say: one that offers only getDriverCaps still yields 48000
  // and stereo.
  int32_t r = 48000, l = kSpeakerLayoutStereo;
  const OutputDescriptor& descriptor = output->descriptor;
  if (descriptor.getDriverCapsEx2 != nullptr) {
    int32_t voices = 0;
    result = descriptor.getDriverCapsEx2(output->PrepareState(), index, &c, &r, &l, &voices);
  } else if (descriptor.getDriverCapsEx != nullptr) {
    result = descriptor.getDriverCapsEx(output->PrepareState(), index, &c, &r, &l);
  } else if (descriptor.getDriverCaps != nullptr) {
    result = descriptor.getDriverCaps(output->PrepareState(), index, &c);
  }
  if (result != kAudioOk) return result;
  if (caps != nullptr) *caps = c;
  if (rate != nullptr) *rate = r;
  if (layout != nullptr) *layout = l;
  return kAudioOk;
}

// Counts the devices anew on each call, so an index that was valid before can be refused after a
// device has gone. With 2 devices, 0 and 1 pass while -1 and 2 do not; -1 has a meaning in
// SelectDevice only.
int32_t AudioEngine::CheckDeviceIndex(int32_t index, bool capture) {
  int32_t count = 0;
  const int32_t result = capture ? GetCaptureDeviceCount(&count) : GetDeviceCount(&count);
  if (result != kAudioOk) return result;
  return index < 0 || index >= count ? kAudioInvalidArgument : kAudioOk;
}

int32_t AudioEngine::GetDeviceInfo(int32_t index, char* name, int32_t length, unsigned char identifier[16]) {
  int32_t result = CheckDeviceIndex(index, false);
  if (result != kAudioOk) return result;
  // Cleared up front, so an output with neither info call leaves an empty name and a zero
  // identifier.
  if (name != nullptr && length > 0) name[0] = '\0';
  if (identifier != nullptr) std::memset(identifier, 0, 16);
  const OutputDescriptor& descriptor = output->descriptor;
  // Stands in when the caller passes no identifier, so the driver call gets 16 writable bytes
  // either way.
  unsigned char own[16] = {};
  if (descriptor.getDriverInfoEx != nullptr)
    result = descriptor.getDriverInfoEx(output->PrepareState(), index, name, length, identifier != nullptr ? identifier : own);
  else if (descriptor.getDriverInfo != nullptr)
    result = descriptor.getDriverInfo(output->PrepareState(), index, name, length);
  // Ends the name inside the caller's buffer even if the driver filled it to the last byte.
  if (name != nullptr && length > 0) name[length - 1] = '\0';
  return result;
}

// Unlike GetDeviceCount this does not select an output, so one must have been chosen before. An
// output that cannot record counts 0 capture devices, which makes CheckDeviceIndex refuse every
// capture index.
int32_t AudioEngine::GetCaptureDeviceCount(int32_t* out) {
  if (output == nullptr) return kAudioNotInitialised;
  if (out == nullptr) return kAudioInvalidArgument;
  *out = 0;
  PollDeviceChange(false);
  if (output->descriptor.getRecordNumDrivers == nullptr) return kAudioOk;
  return output->descriptor.getRecordNumDrivers(output->PrepareState(), out);
}

int32_t AudioEngine::GetCaptureDeviceInfo(int32_t index, char* name, int32_t length, unsigned char identifier[16]) {
  int32_t result = CheckDeviceIndex(index, true);
  if (result != kAudioOk) return result;
  if (name != nullptr && length > 0) name[0] = '\0';
  unsigned char own[16] = {};
  if (output->descriptor.getRecordDriverInfo != nullptr)
    result = output->descriptor.getRecordDriverInfo(output->PrepareState(), index, name, length,
                                                    identifier != nullptr ? identifier : own);
  if (name != nullptr && length > 0) name[length - 1] = '\0';
  return result;
}

// A refused index leaves the caller's variables alone. Past that check they are written even when
// the driver's query fails, and hold 0 where there is no query to ask.
int32_t AudioEngine::GetCaptureDeviceCaps(int32_t index, uint32_t* caps, int32_t* minimumRate, int32_t* maximumRate) {
  int32_t result = CheckDeviceIndex(index, true);
  if (result != kAudioOk) return result;
  uint32_t c = 0;
  int32_t low = 0, high = 0;
  if (output->descriptor.getRecordDriverCaps != nullptr)
    result = output->descriptor.getRecordDriverCaps(output->PrepareState(), index, &c, &low, &high);
  if (caps != nullptr) *caps = c;
  if (minimumRate != nullptr) *minimumRate = low;
  if (maximumRate != nullptr) *maximumRate = high;
  return result;
}

// Before initialisation the index is only checked and remembered. On an initialised engine the
// output is stopped, closed, opened for the new device and started again, so recordings end and
// sound is interrupted.
int32_t AudioEngine::SelectDevice(int32_t index) {
  int32_t count = 0;
  int32_t result = GetDeviceCount(&count);
  if (result != kAudioOk) return result;
  if (index < -1 || index >= count) return kAudioInvalidArgument;
  // Index -1 stands for device 0 and is accepted even when the count is 0, whereas a plain 0 is
  // refused then.
  if (index == -1) index = 0;
  if (initialised && output != nullptr) {
    // Recordings and output are stopped before the close, so neither is still running on the
    // device when it goes.
    output->StopRecordings(false);
    StopOutput();
    if (output->descriptor.close != nullptr) output->descriptor.close(output->PrepareState());
    // Kept because opening the new device may change these members; the comparison below needs the
    // old values.
    const int32_t rate = mixRate, format = mixFormat, layout = speakerLayout;
    const int32_t previous = selectedDevice;
    selectedDevice = index;
    // The output re-initialises for the new device; the engine is initialised, so the layout check
    // of SetSpeakerLayout would refuse: compare what the output reports instead.
    const bool wasInitialised = initialised;
    initialised = false;
    result = InitOutput(nullptr);
    initialised = wasInitialised;
    // A running engine keeps its mix format: a device that comes up at 44100 where 48000 was in
    // use is refused with kAudioFormatMismatch.
    if (result == kAudioOk && (mixRate != rate || mixFormat != format || speakerLayout != layout)) {
      if (output->descriptor.close != nullptr) output->descriptor.close(output->PrepareState());
      mixRate = rate;
      mixFormat = format;
      selectedDevice = previous;
      return kAudioFormatMismatch;
    }
    if (result == kAudioOk) result = StartOutput();
    if (result != kAudioOk) return result;
  }
  selectedDevice = index;
  return kAudioOk;
}

int32_t AudioEngine::GetSelectedDevice(int32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = selectedDevice;
  return kAudioOk;
}

// All arguments are checked before the first member is written, so a refused call changes nothing.
// Zero or less for outputs or maxInputs means keeping the current value.
int32_t AudioEngine::SetMixFormat(int32_t rate, int32_t format, int32_t outputs, int32_t maxInputs,
                                  int32_t resamplerKind) {
  if (initialised) return kAudioAlreadyInitialised;
  if (rate < kAudioMinMixRate || rate > kAudioMaxMixRate) return kAudioInvalidArgument;
  if (outputs > kAudioMaxSettingChannels || maxInputs > kAudioMaxSettingChannels) return kAudioTooManyChannels;
  mixRate = rate;
  mixFormat = format;
  resampler = resamplerKind;
  // An explicit output count replaces the named layout by the raw one, as the count then no longer
  // follows from a layout.
  if (outputs > 0) {
    outputChannels = outputs;
    speakerLayout = kSpeakerLayoutRaw;
  }
  if (maxInputs > 0) maxInputChannels = maxInputs;
  // Applied again even if the layout stays the same: the downmix filter is initialised with
  // mixRate and has to be rebuilt for a new rate.
  return SetSpeakerLayout(speakerLayout);
}

int32_t AudioEngine::GetMixFormat(int32_t* rate, int32_t* format, int32_t* outputs, int32_t* maxInputs,
                                  int32_t* resamplerKind, int32_t* bits) const {
  if (rate != nullptr) *rate = mixRate;
  if (format != nullptr) *format = mixFormat;
  if (outputs != nullptr) *outputs = outputChannels;
  if (maxInputs != nullptr) *maxInputs = maxInputChannels;
  if (resamplerKind != nullptr) *resamplerKind = resampler;
  if (bits != nullptr) {
    // Formats 4 and 5 both report 32 bits. Anything outside 1 to 5 reports 0, so callers must
    // check before dividing by it.
    switch (mixFormat) {
      case 1: *bits = 8; break;
      case 2: *bits = 16; break;
      case 3: *bits = 24; break;
      case 4:
      case 5: *bits = 32; break;
      default: *bits = 0; break;
    }
  }
  return kAudioOk;
}

// Zero is accepted; the reverb send buffers are then still made for one channel.
int32_t AudioEngine::SetMixerChannelCount(int32_t count) {
  if (count < 0) return kAudioInvalidArgument;
  if (initialised) return kAudioAlreadyInitialised;
  mixerChannelCount = count;
  return kAudioOk;
}

int32_t AudioEngine::SetMixBufferSize(uint32_t length, int32_t count) {
  if (initialised) return kAudioAlreadyInitialised;
  // The order of the tests matters: count is known to be at least 2 before it is cast and divided
  // by. Dividing keeps the product within int32_t without computing it first: a length of
  // 1073741824 with 2 buffers is refused, because 2147483647 / 2 is 1073741823.
  if (length == 0 || count < 2 || length > static_cast<uint32_t>(INT32_MAX) / static_cast<uint32_t>(count))
    return kAudioInvalidArgument;
  mixBlockLength = static_cast<int32_t>(length);
  mixBufferTotal = length * static_cast<uint32_t>(count);
  return kAudioOk;
}

int32_t AudioEngine::GetMixBufferSize(uint32_t* length, int32_t* count) const {
  if (length != nullptr) *length = static_cast<uint32_t>(mixBlockLength);
  // The count is not stored but worked out from the total: 4096 frames in blocks of 1024 give 4.
  // This needs a mixBlockLength other than 0, which SetMixBufferSize ensures for what it stores.
  if (count != nullptr) *count = static_cast<int32_t>(mixBufferTotal / static_cast<uint32_t>(mixBlockLength));
  return kAudioOk;
}

// A layout that cannot be used is replaced by stereo, and the error is still returned. A failing
// result can therefore come with a changed speakerLayout and outputChannels, and callers should
// read those back. Afterwards downmix is set only if the folded layout is in force.
int32_t AudioEngine::SetSpeakerLayout(int32_t layout) {
  if (initialised) return kAudioAlreadyInitialised;
  // The old filter goes first whatever layout follows, since it belongs to the previous layout and
  // rate.
  if (downmix != nullptr) {
    downmix->~SixToTwoFilter();
    GetAudioMemory().Free(downmix, __FILE__, __LINE__);
    downmix = nullptr;
  }
  int32_t channels = outputChannels;
  int32_t result = kAudioOk;
  if (!SpeakerLayoutChannels(layout, outputChannels, &channels)) {
    layout = kSpeakerLayoutStereo;
    SpeakerLayoutChannels(layout, outputChannels, &channels);
    result = kAudioNotSupported;
  }
  if (layout == kSpeakerLayoutFoldedFiveOne) {
    void* block = GetAudioMemory().AllocateZeroed(sizeof(SixToTwoFilter), __FILE__, __LINE__, 0);
    int32_t made = block != nullptr ? kAudioOk : kAudioOutOfMemory;
    if (block != nullptr) {
      downmix = new (block) SixToTwoFilter();
      made = downmix->Init(mixRate);
      if (made != kAudioOk) {
        downmix->~SixToTwoFilter();
        GetAudioMemory().Free(downmix, __FILE__, __LINE__);
        downmix = nullptr;
      }
    }
    // Without a working filter the folded layout cannot be mixed down, so stereo takes its place
    // and the channel count is looked up again to match.
    if (made != kAudioOk) {
      layout = kSpeakerLayoutStereo;
      SpeakerLayoutChannels(layout, outputChannels, &channels);
      result = made;
    }
  }
  // Stored only after both fallbacks, so layout and channel count agree with each other and with
  // the placement applied next.
  speakerLayout = layout;
  outputChannels = channels;
  speakerPlacement.ApplyLayout(layout);
  // The raw layout is left unsorted.
  if (layout != kSpeakerLayoutRaw) speakerPlacement.Sort(layout, outputChannels);
  return result;
}

// Has no initialisation check, so it may be called at any time. The unit must be 1, 2, 4 or 8 and
// the size nonzero, otherwise both old values stay.
int32_t AudioEngine::SetStreamReadSize(uint32_t size, uint32_t unit) {
  if (size == 0 || (unit != 1 && unit != 2 && unit != 4 && unit != 8)) return kAudioInvalidArgument;
  streamReadSize = size;
  streamReadUnit = unit;
  return kAudioOk;
}

// Announces the object as a created sound; null is ignored and counts as success.
int32_t AudioEngine::NotifyObject(void* object) {
  if (object == nullptr) return kAudioOk;
  return NotifyAudio(nullptr, kAudioNotifySoundCreation, object, nullptr);
}

int32_t AudioEngine::SetFileCallbacks(const AudioFileCallbacks& callbacks, int32_t blockAlignment) {
  fileHooks.Set(callbacks, blockAlignment);
  return kAudioOk;
}

int32_t AudioEngine::SetNotificationCallback(AudioNotificationCallback callback) {
  notificationCallback = callback;
  // Also kept in the state shared by the whole process, so with several engines the callback set
  // last is the one found there.
  GetAudioProcessState().notificationCallback.store(callback);
  return kAudioOk;
}

int32_t AudioEngine::GetVersion(uint32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = kAudioEngineVersion;
  return kAudioOk;
}

int32_t AudioEngine::GetMasterMixGroup(MixGroup** out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = masterGroup;
  // The pointer is written in either case: before the master group exists the caller gets null
  // together with kAudioNotInitialised.
  return masterGroup != nullptr ? kAudioOk : kAudioNotInitialised;
}

// Splits the 64-bit frame count that MixIntoOutput advances, silent blocks included. A clock of
// 4294967298 gives high 1 and low 2. At 48000 frames a second the low half alone wraps after about
// 24.9 hours, so long measurements need both halves.
int32_t AudioEngine::GetMixClock(uint32_t* high, uint32_t* low) const {
  if (high != nullptr) *high = static_cast<uint32_t>(mixClock >> 32);
  if (low != nullptr) *low = static_cast<uint32_t>(mixClock);
  return kAudioOk;
}

int32_t AudioEngine::GetOutputUnit(EffectUnit** out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = outputUnit;
  return outputUnit != nullptr ? kAudioOk : kAudioInternal;
}

int32_t AudioEngine::CreateMixGroup(const char* name, MixGroup** out) { return MixGroup::Create(this, name, out); }
