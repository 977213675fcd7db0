// The bodies of the sound asset, reverb volume and audio filter bindings. A filter's parameter slot
// is found from its kind's own fields (by name, never by offset from the common part), so a binding
// can never reach past a small kind's object.
#include "audio/components/audio_asset_bindings.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "audio/components/audio_filter_constants.h"
#include "audio/components/audio_filters.h"
#include "audio/system/sound_asset.h"
#include "audio/system/sound_resource_cache.h"
#include "audio_bindings.gen.h"
#include "foundation/reporting/report.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/strip_renderer_bindings.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/managed_strings.h"

namespace {

// Gives float and unsigned parameter fields one pointer type, so a single lookup serves them all.
// A field that is not exactly 32 bits wide stops the build. Float values should still move through
// memcpy, as ReadFilterSlot and WriteFilterSlot do, because the pointer's type is not the field's
// own.
template <class T>
uint32_t* AsSlot(T& field) {
  static_assert(sizeof(T) == sizeof(uint32_t), "a parameter slot is one 32-bit field");
  return reinterpret_cast<uint32_t*>(&field);
}

// The kinds, in the order of the report flags below.
constexpr ClassId kSlotKinds[] = {kClassIdDistortionFilter, kClassIdHighPassFilter, kClassIdEchoFilter,
                                  kClassIdChorusFilter,     kClassIdLowPassFilter,  kClassIdReverbFilter};
// The highest slot number, set by the reverb kind. Slots 0 to 15 take bits 0 to 15 of a report
// word, and bit 16 stands for every other number.
constexpr int32_t kMaxSlot = 15;
// One bit per kind (plus one for any other class) and slot: the first refusal of each is reported.
std::atomic<uint32_t> gReportedSlots[std::size(kSlotKinds) + 1];

// Reports a refused access once per filter kind and slot. A class outside kSlotKinds keeps the
// starting index and so shares the spare last word of gReportedSlots.
void ReportMissingSlot(const AudioFilterBase& filter, int32_t slot) {
  const ClassId classId = filter.GetTypeInfo()->classId;
  size_t kind = std::size(kSlotKinds);
  for (size_t i = 0; i < std::size(kSlotKinds); ++i) {
    if (kSlotKinds[i] == classId) kind = i;
  }
  // Slot 3 gives bit 3, while slot 40 or slot -2 gives bit 16. The range test comes before the
  // shift because shifting by a negative or too large count is undefined.
  const uint32_t bit = 1u << (slot >= 0 && slot <= kMaxSlot ? slot : kMaxSlot + 1);
  // fetch_or returns the word as it was before, so when two threads refuse the same slot together
  // only one finds the bit clear and reports.
  if ((gReportedSlots[kind].fetch_or(bit) & bit) != 0) return;
  ReportFormatted(kReportError, __FILE__, __LINE__, filter.GetObjectId(),
                  "The audio filter \"%s\" (%s) has no parameter %d: the value is not stored", filter.GetName(),
                  filter.GetTypeInfo()->className, slot);
}

}  // namespace

// Tests replace the once-per-process record here (none reported); `game` reports each kind and slot once.
void ForgetReportedFilterSlots() {
  for (std::atomic<uint32_t>& reported : gReportedSlots) reported.store(0);
}

// Slots count from 1, so 0 and negative numbers give null on each kind. The address points into
// the filter itself and must not outlive it. Callers that change the field have to call
// ApplyParameters afterwards, or the running effect keeps the old value.
uint32_t* FilterSlotAddress(AudioFilterBase& filter, int32_t slot) {
  const ClassId classId = filter.GetTypeInfo()->classId;
  if (classId == kClassIdDistortionFilter) {
    auto& f = static_cast<DistortionFilter&>(filter);
    return slot == 1 ? AsSlot(f.distortionLevel) : nullptr;
  }
  if (classId == kClassIdHighPassFilter) {
    auto& f = static_cast<HighPassFilter&>(filter);
    if (slot == 1) return AsSlot(f.highpassCutoff);
    return slot == 2 ? AsSlot(f.highpassResonance) : nullptr;
  }
  if (classId == kClassIdEchoFilter) {
    auto& f = static_cast<EchoFilter&>(filter);
    // Field order, which is not the effect's parameter order: slot 3 is wetMix, which
    // EchoFilter::ApplyParameters sends as parameter 4. The delay in slot 1 is an unsigned
    // integer, the other three are floats.
    uint32_t* slots[] = {AsSlot(f.delay), AsSlot(f.decayRatio), AsSlot(f.wetMix), AsSlot(f.dryMix)};
    return slot >= 1 && slot <= 4 ? slots[slot - 1] : nullptr;
  }
  if (classId == kClassIdChorusFilter) {
    auto& f = static_cast<ChorusFilter&>(filter);
    // Here slot k is the effect's parameter k - 1, the order ChorusFilter::ApplyParameters uses.
    uint32_t* slots[] = {AsSlot(f.dryMix), AsSlot(f.wetMix1), AsSlot(f.wetMix2), AsSlot(f.wetMix3),
                         AsSlot(f.delay),  AsSlot(f.rate),    AsSlot(f.depth)};
    return slot >= 1 && slot <= 7 ? slots[slot - 1] : nullptr;
  }
  if (classId == kClassIdReverbFilter) {
    auto& f = static_cast<ReverbFilter&>(filter);
    // The list must hold kMaxSlot entries, since the range test below relies on that count. Slot
    // 4, reverbUnused3, is stored but not sent to the effect, so from slot 5 on the slot numbers
    // and the effect's parameter numbers drift apart.
    uint32_t* slots[] = {AsSlot(f.reverbParam0),     AsSlot(f.roomLevel),
                         AsSlot(f.roomHighFrequencyLevel), AsSlot(f.reverbUnused3),
                         AsSlot(f.decayTime),        AsSlot(f.decayHighFrequencyRatio),
                         AsSlot(f.reflectionsLevel), AsSlot(f.reverbParam6),
                         AsSlot(f.reverbLevel),      AsSlot(f.reverbDelay),
                         AsSlot(f.diffusion),        AsSlot(f.density),
                         AsSlot(f.highFrequencyReference), AsSlot(f.roomLowFrequencyLevel),
                         AsSlot(f.lowFrequencyReference)};
    return slot >= 1 && slot <= kMaxSlot ? slots[slot - 1] : nullptr;
  }
  // The low-pass kind keeps a curve where the others keep their slots.
  return nullptr;
}

namespace {

// The slot's field, or null after the report that the kind lacks it.
uint32_t* SlotOrReport(AudioFilterBase& filter, int32_t slot) {
  uint32_t* address = FilterSlotAddress(filter, slot);
  if (address == nullptr) ReportMissingSlot(filter, slot);
  return address;
}

}  // namespace

// Copies the field's bits as a float, so it suits float slots only. An integer slot, the echo
// delay, needs ReadFilterSlotAsUnsigned. A missing slot reads as 0.
float ReadFilterSlot(AudioFilterBase& filter, int32_t slot) {
  float value = 0.0f;
  if (const uint32_t* address = SlotOrReport(filter, slot)) std::memcpy(&value, address, sizeof value);
  return value;
}

// Converts the number instead of copying its bits: an echo delay of 500 reads as 500.0. Above 2^24
// the float result is rounded.
float ReadFilterSlotAsUnsigned(AudioFilterBase& filter, int32_t slot) {
  const uint32_t* address = SlotOrReport(filter, slot);
  return address != nullptr ? static_cast<float>(*address) : 0.0f;
}

// Stores the value as given, without running ClampFields, so the range is the caller's concern. On
// a reverb filter whose index names a preset, ApplyParameters copies the preset's row back over
// the slots that row covers.
void WriteFilterSlot(AudioFilterBase& filter, int32_t slot, float value) {
  uint32_t* address = SlotOrReport(filter, slot);
  if (address == nullptr) return;
  std::memcpy(address, &value, sizeof value);
  filter.ApplyParameters();
}

void WriteFilterSlotFromFloat(AudioFilterBase& filter, int32_t slot, float value) {
  uint32_t* address = SlotOrReport(filter, slot);
  if (address == nullptr) return;
  // Truncated toward zero; what no 32-bit integer holds (NaN, out of range) becomes 0.
  const double whole = std::trunc(static_cast<double>(value));
  // The range is tested before the cast because casting a double that does not fit is undefined.
  // The bounds admit both signed and unsigned 32-bit values: 250.9 is stored as 250, -1.5 as
  // 4294967295 (the bits of -1), and 1e10 as 0.
  const int64_t integer = std::isfinite(whole) && whole >= -2147483648.0 && whole <= 4294967295.0
                              ? static_cast<int64_t>(whole)
                              : 0;
  *address = static_cast<uint32_t>(integer);
  filter.ApplyParameters();
}

void SetFilterPreset(AudioFilterBase& filter, int32_t preset) {
  if (filter.GetTypeInfo()->classId != kClassIdReverbFilter) {
    // No kind has a slot 0, so a refused preset gets a report bit of its own, apart from those of
    // the real parameters.
    ReportMissingSlot(filter, 0);
    return;
  }
  static_cast<ReverbFilter&>(filter).SetPreset(preset);
}

float ReadFilterCurveCutoff(AudioFilterBase& filter) {
  if (filter.GetTypeInfo()->classId != kClassIdLowPassFilter) {
    // The four cutoff functions all report slot 1, so on a wrong kind only the first refusal among
    // them is reported.
    ReportMissingSlot(filter, 1);
    return 0.0f;
  }
  return static_cast<LowPassFilter&>(filter).GetCutoffFrequency();
}

void WriteFilterCurveCutoff(AudioFilterBase& filter, float value) {
  if (filter.GetTypeInfo()->classId != kClassIdLowPassFilter) {
    ReportMissingSlot(filter, 1);
    return;
  }
  // The getter's mapping undone: the flat key holds the cutoff's place in the range, so that a cutoff
  // set reads back as itself.
  auto& lowPass = static_cast<LowPassFilter&>(filter);
  // Replaces the whole curve with one key, so a curve that varied with distance is lost. A
  // frequency outside 10 to 22000 Hz reads back as the nearer bound.
  lowPass.SetCutoffFrequency(value);
  // For the low-pass kind this sends the resonance only; the frequency reaches the effect through
  // ApplyCutoff.
  lowPass.ApplyParameters();
}

ManagedObject* ReadFilterCutoffCurve(AudioFilterBase& filter) {
  if (filter.GetTypeInfo()->classId != kClassIdLowPassFilter) {
    ReportMissingSlot(filter, 1);
    return nullptr;
  }
  return NewCurveHandle(static_cast<LowPassFilter&>(filter).cutoffCurve);
}

void WriteFilterCutoffCurve(AudioFilterBase& filter, ManagedObject* curve) {
  if (filter.GetTypeInfo()->classId != kClassIdLowPassFilter) {
    ReportMissingSlot(filter, 1);
    return;
  }
  auto& lowPass = static_cast<LowPassFilter&>(filter);
  if (const AnimationCurve* source = ReadWrapperRecord<AnimationCurve>(curve)) {
    lowPass.SetCutoffCurve(*source);
  } else {
    // The curve stays without keys until ClampFields puts the default key back. Until then its
    // cutoff reads as 10 Hz.
    lowPass.SetCutoffCurve(AnimationCurve());
  }
  lowPass.ApplyParameters();
}

// ---- Sound asset data ---------------------------------------------------------------------------

float SoundAssetLength(const SoundAsset& asset) {
  // Dividing by a float keeps the fraction: 1500 milliseconds give 1.5 seconds.
  if (const SoundResourceEntry* entry = asset.handle.GetEntry()) return entry->GetLengthMilliseconds() / 1000.0f;
  return asset.GetLengthSeconds();
}

int32_t SoundAssetSampleCount(const SoundAsset& asset) {
  if (const SoundResourceEntry* entry = asset.handle.GetEntry()) {
    const uint32_t frames = entry->GetLengthFrames();
    // A count above INT32_MAX is capped, because the plain cast would turn it negative and the
    // offset checks below would then refuse every offset.
    return frames > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(frames);
  }
  return asset.GetSampleFrames();
}

// The asset keeps its sound's channel count when the sound is made.
int32_t SoundAssetChannels(const SoundAsset& asset) { return asset.GetChannelCount(); }

// Hands out the float's bits, not a rounded number: a length of 1 second gives 0x3F800000.
int32_t SoundAssetLengthWord(const SoundAsset& asset) {
  int32_t word = 0;
  std::memcpy(&word, &asset.length, sizeof word);
  return word;
}

void SetSoundAssetLengthWord(SoundAsset& asset, int32_t word) {
  float seconds = 0.0f;
  std::memcpy(&seconds, &word, sizeof seconds);
  // The sample-frame count is the frequency times the length, kept in 32 bits.
  const double frames = static_cast<double>(seconds) * static_cast<double>(asset.GetFrequency());
  // The product is taken in double so that rounding does not blur the limit. At 48000 Hz the
  // longest accepted length is about 44739 seconds. NaN needs the isfinite test, since it passes
  // both comparisons.
  if (!std::isfinite(seconds) || seconds < 0.0f || frames > static_cast<double>(INT32_MAX)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, asset.GetObjectId(),
                    "The sound asset \"%s\" cannot take the length word 0x%08x: it is no length of 0 or more seconds "
                    "whose sample frames fit 32 bits",
                    asset.GetName(), static_cast<uint32_t>(word));
    return;
  }
  asset.length = seconds;
}

namespace {

// Whole frames of the array, never more than the asset holds.
uint32_t FramesOfArray(ManagedObject* samples, int32_t channels, int32_t sampleCount) {
  // Needs at least one channel, which callers ensure through HasChannels, or the division is by
  // zero. An incomplete last frame is dropped: 1001 values in 2 channels make 500 frames. The cap
  // is applied before the result is narrowed to 32 bits.
  const uintptr_t length = GetManagedArrayLength(samples);
  uintptr_t frames = length / static_cast<uintptr_t>(channels);
  if (sampleCount >= 0 && frames > static_cast<uintptr_t>(sampleCount)) frames = static_cast<uintptr_t>(sampleCount);
  return static_cast<uint32_t>(frames);
}

float* ArraySamples(ManagedObject* samples) {
  return reinterpret_cast<float*>(ManagedArrayElementAddress(samples, 0, sizeof(float)));
}

bool HasChannels(const SoundAsset& asset) {
  if (SoundAssetChannels(asset) >= 1) return true;
  ReportFormatted(kReportError, __FILE__, __LINE__, asset.GetObjectId(),
                  "The sound asset \"%s\" has no channels: its samples cannot be read or written", asset.GetName());
  return false;
}

}  // namespace

// A null array or an offset outside the sound is reported and gives false. A sound of 0 frames
// refuses each offset. An array too short for one frame gives false with no report.
bool Body_SoundAsset_GetData(SoundAsset& native, ManagedObject* samples, int32_t offset) {
  if (!HasChannels(native)) return false;
  const int32_t count = SoundAssetSampleCount(native);
  if (samples == nullptr || offset < 0 || offset >= count) {
    ReportFormatted(kReportError, __FILE__, __LINE__, native.GetObjectId(),
                    "The sound asset \"%s\" holds %d sample frames: no frames can be read from %d", native.GetName(),
                    count, offset);
    return false;
  }
  const uint32_t frames = FramesOfArray(samples, SoundAssetChannels(native), count);
  if (frames == 0) return false;
  return native.GetData(ArraySamples(samples), frames, offset);
}

// Unlike reading, a bad offset or too short an array raises an argument exception in the script,
// besides returning false. The channel check comes first because FramesOfArray divides by the
// channel count.
bool Body_SoundAsset_SetData(SoundAsset& native, ManagedObject* samples, int32_t offset) {
  if (!HasChannels(native)) return false;
  const int32_t count = SoundAssetSampleCount(native);
  if (offset < 0 || offset >= count) {
    SetPendingBindingException(kBindingRaiseArgument, "The offset %d lies outside the sound's %d sample frames", offset,
                               count);
    return false;
  }
  const uint32_t frames = FramesOfArray(samples, SoundAssetChannels(native), count);
  if (frames == 0) {
    SetPendingBindingException(kBindingRaiseArgument, "The sample array holds less than one frame of %d channels",
                               SoundAssetChannels(native));
    return false;
  }
  return native.SetData(ArraySamples(samples), frames, offset);
}

void Body_SoundAsset_Create(SoundAsset& native, const CoreString& name, int32_t samples, int32_t channels,
                            int32_t frequency, bool stream) {
  native.CreateUserSound(name.CStr(), samples, channels, frequency, stream);
}
