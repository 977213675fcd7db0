/*
 * Keeps the reverb records and per-voice sends of an area and passes record changes on to the room
 * reverb units. SetProperties is the centre: it clamps and stores a record, then sends the unit
 * just the fields that differ from the previous one, so Init and CreateInstanceUnit spoil the
 * stored record first when everything must count as new. A record can be stored before its unit
 * exists; CreateInstanceUnit replays it. The static functions at the end mix several records by
 * weight, and GetWeights supplies weights from the listener's distance. Init comes before
 * CreateInstanceUnit, which needs the engine pointer.
 */
#include "audio/engine/core/reverb_area.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_unit.h"

namespace {

constexpr uint32_t kInstanceBitMask = 0xF0u;

// Instances 0 to 3 map to 0x10, 0x20, 0x40 and 0x80, which together make kInstanceBitMask. The
// caller checks the range first.
uint32_t InstanceBit(int32_t instance) { return 16u << instance; }

template <typename T>
T ClampTo(T value, T low, T high) {
  return value < low ? low : (value > high ? high : value);
}

// NaN is kept out of the stored record: it takes the lower bound.
float ClampFloat(float value, float low, float high) {
  if (!(value >= low)) return low;
  return value > high ? high : value;
}

// Levels are hundredths of a decibel: 0 gives 1.0, -2000 gives 0.1, and the floor of -10000 gives
// 0.00001 rather than zero.
float LevelToAmplitude(int32_t millibels) { return std::pow(10.0f, static_cast<float>(millibels) / 2000.0f); }

// Inverse of LevelToAmplitude, rounded to the nearest step. Zero, negative and NaN amplitudes take
// the floor, as they have no logarithm; a tiny positive one may land below it (0.000001 gives
// -12000) until ClampReverbProperties raises it.
int32_t AmplitudeToLevel(float amplitude) {
  if (!(amplitude > 0.0f)) return -10000;
  return static_cast<int32_t>(std::lround(2000.0f * std::log10(amplitude)));
}

float LogOrZero(float value) { return value > 0.0f ? std::log(value) : 0.0f; }

// Indexes into ReverbAccumulator::values, so the number of entries has to match
// kReverbBlendFields, and both accumulating and reading back go through these names.
enum BlendField : int32_t {
  kBlendRoom,
  kBlendRoomHf,
  kBlendRoomLf,
  kBlendDecay,
  kBlendDecayHfRatio,
  kBlendReflections,
  kBlendReflectionsDelay,
  kBlendReverb,
  kBlendReverbDelay,
  kBlendHfReference,
  kBlendLfReference,
  kBlendDiffusion,
  kBlendDensity,
};

}  // namespace

// Environment -1 is the mark SetProperties tests on engine-owned areas to switch a unit off, and
// the room level sits at its floor, so the other values matter only once a caller raises it.
ReverbProperties DefaultReverbProperties(int32_t instance) {
  ReverbProperties record{};
  record.instance = instance;
  record.environment = -1;
  record.environmentSize = 1.0f;
  record.roomLevel = -10000;
  record.roomHighFrequencyLevel = -10000;
  record.roomLowFrequencyLevel = 0;
  record.decayTime = 1.0f;
  record.decayHighFrequencyRatio = 1.0f;
  record.decayLowFrequencyRatio = 1.0f;
  record.reflectionsLevel = -2602;
  record.reflectionsDelay = kDefaultReflectionsDelay;
  record.reverbLevel = 200;
  record.reverbDelay = kDefaultReverbDelay;
  record.word13 = kDefaultField13;
  record.word14 = 0.0f;
  record.highFrequencyReference = kDefaultHfReference;
  record.lowFrequencyReference = kDefaultLfReference;
  record.diffusion = 0.0f;
  record.density = 0.0f;
  record.flags = kDefaultReverbFlags;
  return record;
}

// Some bounds are shared between unrelated fields: kDecayTimeMin is also the lower bound of both
// ratios and the upper bound of the reverb delay, and kDecayTimeMax is the lowest low-frequency
// reference. Changing one of these constants moves the other limits too. The flags pass through
// unclamped.
ReverbProperties ClampReverbProperties(const ReverbProperties& in) {
  ReverbProperties out = in;
  out.environment = ClampTo(in.environment, -1, 25);
  out.environmentSize = ClampFloat(in.environmentSize, 0.0f, 1.0f);
  out.roomLevel = ClampTo(in.roomLevel, -10000, 0);
  out.roomHighFrequencyLevel = ClampTo(in.roomHighFrequencyLevel, -10000, 0);
  out.roomLowFrequencyLevel = ClampTo(in.roomLowFrequencyLevel, -10000, 0);
  out.decayTime = ClampFloat(in.decayTime, kDecayTimeMin, kDecayTimeMax);
  out.decayHighFrequencyRatio = ClampFloat(in.decayHighFrequencyRatio, kDecayTimeMin, kRatioMax);
  out.decayLowFrequencyRatio = ClampFloat(in.decayLowFrequencyRatio, kDecayTimeMin, kRatioMax);
  out.reflectionsLevel = ClampTo(in.reflectionsLevel, -10000, 1000);
  out.reflectionsDelay = ClampFloat(in.reflectionsDelay, 0.0f, kReflectionsDelayMax);
  out.reverbLevel = ClampTo(in.reverbLevel, -10000, 2000);
  out.reverbDelay = ClampFloat(in.reverbDelay, 0.0f, kDecayTimeMin);
  out.word13 = ClampFloat(in.word13, kField13Min, kField13Max);
  out.word14 = ClampFloat(in.word14, 0.0f, 1.0f);
  out.highFrequencyReference = ClampFloat(in.highFrequencyReference, kMaxVoiceVolume, kHfReferenceMax);
  out.lowFrequencyReference = ClampFloat(in.lowFrequencyReference, kDecayTimeMax, kMaxVoiceVolume);
  out.diffusion = ClampFloat(in.diffusion, 0.0f, kPercentMax);
  out.density = ClampFloat(in.density, 0.0f, kPercentMax);
  return out;
}

ReverbArea::~ReverbArea() { ReleaseInstances(); }

int32_t ReverbArea::VoiceSlots() const { return engine != nullptr ? engine->voiceCount : 0; }

// The unit goes before the send array because ReleaseInstanceUnit still walks the sends. Pointers
// and counts are cleared, so a second call, such as the destructor's after Release, finds nothing
// to do.
void ReverbArea::ReleaseInstances() {
  for (int32_t i = 0; i < kReverbSetInstances; ++i) {
    ReleaseInstanceUnit(i);
    if (instances[i].sends != nullptr) GetAudioMemory().Free(instances[i].sends, __FILE__, __LINE__);
    instances[i].sends = nullptr;
    instances[i].sendCount = 0;
  }
}

// Ensures one send per voice slot, at least one even without an engine, and resets every entry,
// also when the existing array is kept. Levels, gains and connections set before the call are
// therefore lost. If the allocation fails, the slot is left with no array and a count of 0.
int32_t ReverbArea::MakeSends(int32_t instance) {
  Instance& slot = instances[instance];
  const int32_t count = std::max(1, VoiceSlots());
  // The array follows the engine's voice count, which a new voice array may have changed.
  if (slot.sends != nullptr && slot.sendCount != count) {
    GetAudioMemory().Free(slot.sends, __FILE__, __LINE__);
    slot.sends = nullptr;
    slot.sendCount = 0;
  }
  if (slot.sends == nullptr) {
    void* block =
        GetAudioMemory().AllocateZeroed(sizeof(ReverbSendRecord) * static_cast<size_t>(count), __FILE__, __LINE__, 0);
    if (block == nullptr) return kAudioOutOfMemory;
    slot.sends = static_cast<ReverbSendRecord*>(block);
    slot.sendCount = count;
  }
  for (int32_t v = 0; v < count; ++v) {
    // ResetSend rejects a slot without an array or beyond sendCount, so both are set before this
    // loop.
    new (&slot.sends[v]) ReverbSendRecord();
    ResetSend(instance, v);
  }
  return kAudioOk;
}

int32_t ReverbArea::Init(AudioEngine* owner, bool positionedArea, int32_t areaKind) {
  ReleaseInstances();
  engine = owner;
  positioned = positionedArea;
  kind = areaKind;
  for (float& p : position) p = 0.0f;
  minimum = maximum = range = 0.0f;
  // Ownership is recognised by address, so the engine has to store its pointer to this area before
  // calling Init; otherwise SetEngineOwned must set the flag later.
  engineOwned = owner != nullptr && (owner->globalReverb == this || owner->reverb3D == this);
  for (int32_t i = 0; i < kReverbSetInstances; ++i) {
    // Every field counts as changed against the filler, so a later unit hears the whole record.
    std::memset(static_cast<void*>(&instances[i].stored), 0xCC, sizeof(ReverbProperties));
    const ReverbProperties record = DefaultReverbProperties(i);
    SetProperties(&record);
  }
  return MakeSends(0);
}

int32_t ReverbArea::SetProperties(const ReverbProperties* record) {
  if (record == nullptr) return kAudioInvalidArgument;
  if (record->instance < 0 || record->instance >= kReverbSetInstances) return kAudioBadReverbInstance;
  Instance& slot = instances[record->instance];
  // The old record is copied before it is overwritten, as the change list below compares the two.
  // Both sides were clamped, so a request beyond a bound that is already reached sends nothing.
  const ReverbProperties old = slot.stored;
  slot.stored = ClampReverbProperties(*record);
  const ReverbProperties& now = slot.stored;
  int32_t result = kAudioOk;
  if (slot.unit != nullptr) {
    // On an engine-owned area, environment -1 means no reverb of its own, yet the unit must keep
    // running while areas are present to be blended into it. Any other record, or any area the
    // engine does not own, activates the unit.
    if (engineOwned && now.environment == -1) {
      const bool present = engine != nullptr && engine->reverbAreasPresent;
      if (present) {
        slot.unit->flags |= kUnitActive;
      } else {
        slot.unit->flags &= ~kUnitActive;
        slot.unit->Reset();
      }
    } else {
      slot.unit->flags |= kUnitActive;
    }
    struct Change {
      int32_t index;
      bool changed;
      float value;
    };
    // Index is the unit's parameter number. Parameter 0, the dry level, is absent because
    // CreateInstanceUnit sets it. Environment, environment size, the low-frequency decay ratio,
    // word13, word14 and the flags are stored but not sent.
    const Change changes[] = {
        {1, old.roomLevel != now.roomLevel, static_cast<float>(now.roomLevel)},
        {2, old.roomHighFrequencyLevel != now.roomHighFrequencyLevel, static_cast<float>(now.roomHighFrequencyLevel)},
        {3, old.decayTime != now.decayTime, now.decayTime},
        {4, old.decayHighFrequencyRatio != now.decayHighFrequencyRatio, now.decayHighFrequencyRatio},
        {5, old.reflectionsLevel != now.reflectionsLevel, static_cast<float>(now.reflectionsLevel)},
        {6, old.reflectionsDelay != now.reflectionsDelay, now.reflectionsDelay},
        {7, old.reverbLevel != now.reverbLevel, static_cast<float>(now.reverbLevel)},
        {8, old.reverbDelay != now.reverbDelay, now.reverbDelay},
        {9, old.diffusion != now.diffusion, now.diffusion},
        {10, old.density != now.density, now.density},
        {11, old.highFrequencyReference != now.highFrequencyReference, now.highFrequencyReference},
        {12, old.roomLowFrequencyLevel != now.roomLowFrequencyLevel, static_cast<float>(now.roomLowFrequencyLevel)},
        {13, old.lowFrequencyReference != now.lowFrequencyReference, now.lowFrequencyReference},
    };
    for (const Change& change : changes) {
      if (!change.changed) continue;
      const int32_t sent = slot.unit->SetParameterFloat(change.index, change.value);
      // The first error is kept and the remaining fields are still sent. Since the record is
      // already stored, repeating the same call finds no difference and does not retry the failed
      // field.
      if (sent != kAudioOk && result == kAudioOk) result = sent;
    }
  }
  return result;
}

int32_t ReverbArea::GetProperties(ReverbProperties* record) const {
  if (record == nullptr) return kAudioInvalidArgument;
  if (record->instance < 0 || record->instance >= kReverbSetInstances) return kAudioBadReverbInstance;
  *record = instances[record->instance].stored;
  return kAudioOk;
}

// A null position keeps the previous coordinates but still marks the area as positioned. A minimum
// of 50 with a maximum of 20 becomes 20 and 20 with range 0, which GetWeights treats as full
// weight everywhere.
int32_t ReverbArea::Set3DPosition(const float* where, float minimumDistance, float maximumDistance) {
  if (where != nullptr) {
    for (int32_t i = 0; i < 3; ++i) position[i] = where[i];
  }
  positioned = true;
  maximum = maximumDistance;
  minimum = minimumDistance > maximumDistance ? maximumDistance : minimumDistance;
  range = maximum - minimum;
  return kAudioOk;
}

int32_t ReverbArea::SetActive(bool value) {
  active = value;
  return kAudioOk;
}

int32_t ReverbArea::GetActive(bool* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = active;
  return kAudioOk;
}

// Reapplies each stored record because the ownership flag decides whether environment -1 silences
// a unit. The fields equal the stored ones, so just the active flag, and possibly a reset, reaches
// the units.
int32_t ReverbArea::SetEngineOwned(bool value) {
  engineOwned = value;
  int32_t result = kAudioOk;
  for (Instance& slot : instances) {
    const ReverbProperties record = slot.stored;
    const int32_t applied = SetProperties(&record);
    if (applied != kAudioOk && result == kAudioOk) result = applied;
  }
  return result;
}

// Yields two falloffs from one distance: first drops exponentially, second linearly. Areas without
// a position, and calls without a listener, weigh 1 in both.
int32_t ReverbArea::GetWeights(const float* listenerPosition, float* first, float* second) const {
  if (first == nullptr || second == nullptr) return kAudioInvalidArgument;
  *first = *second = 1.0f;
  if (!positioned || listenerPosition == nullptr) return kAudioOk;
  float squared = 0.0f;
  for (int32_t i = 0; i < 3; ++i) {
    const float d = listenerPosition[i] - position[i];
    squared += d * d;
  }
  const float distance = std::sqrt(squared);
  // A range of 0 or less (the minimum lowered to the maximum) weighs fully at every distance, so it
  // is tested before the bounds.
  if (!(range > 0.0f) || distance <= minimum) return kAudioOk;
  if (distance >= maximum) {
    *first = *second = 0.0f;
    return kAudioOk;
  }
  // With a minimum of 10 and a maximum of 30, distance 20 gives t = 0.5, so first is 10^-1.5,
  // about 0.032, and second is 0.5. The range test above keeps this division from dividing by
  // zero.
  const float t = (distance - minimum) / range;
  *first = std::pow(kAreaCurveBase, t * kAreaCurveScale);
  *second = 1.0f - t;
  return kAudioOk;
}

int32_t ReverbArea::CreateInstanceUnit(int32_t instance) {
  if (instance < 0 || instance >= kReverbSetInstances) return kAudioBadReverbInstance;
  if (engine == nullptr) return kAudioNotAttached;
  // This runs before the check for an existing unit, so calling again for a live instance adapts
  // its sends to the current voice count and resets them.
  int32_t result = MakeSends(instance);
  if (result != kAudioOk) return result;
  Instance& slot = instances[instance];
  if (slot.unit != nullptr) return kAudioOk;
  EffectUnit* unit = nullptr;
  result = engine->CreateEffectUnitByType(kEffectTypeRoomReverb, &unit);
  if (result != kAudioOk) return result;
  // The slot must hold the unit before SetProperties runs, as that function forwards parameters
  // only through slot.unit.
  slot.unit = unit;
  // The unit hears every field of the stored record once.
  const ReverbProperties record = slot.stored;
  // The filler bytes lie outside every clamped range, both as integers and as floats, so each
  // comparison in SetProperties reports a change.
  std::memset(static_cast<void*>(&slot.stored), 0xCC, sizeof(ReverbProperties));
  slot.stored.instance = instance;
  SetProperties(&record);
  return unit->SetParameterFloat(0, kInstanceDryLevel);
}

int32_t ReverbArea::ReleaseInstanceUnit(int32_t instance) {
  if (instance < 0 || instance >= kReverbSetInstances) return kAudioBadReverbInstance;
  Instance& slot = instances[instance];
  if (slot.unit == nullptr) return kAudioOk;
  // The sends drop their connection pointers before DisconnectAll takes the connections apart, so
  // no entry keeps naming one. Levels, flags and gains stay in the array.
  if (slot.sends != nullptr) {
    for (int32_t v = 0; v < slot.sendCount; ++v) slot.sends[v].connection = nullptr;
  }
  EffectUnit* unit = slot.unit;
  slot.unit = nullptr;
  unit->DisconnectAll(true, true, true);
  return unit->Release(false);
}

// Either pointer may be null to leave that part as it is, so a connection cannot be cleared here;
// Store and ClearConnection do that. The gain and the connection inside the passed record are
// ignored.
int32_t ReverbArea::SetSend(int32_t instance, int32_t voiceSlot, const ReverbSendRecord* send, Connection* connection) {
  if (instance < 0 || instance >= kReverbSetInstances || instances[instance].sends == nullptr)
    return kAudioBadReverbInstance;
  if (voiceSlot < 0 || voiceSlot >= instances[instance].sendCount) return kAudioInvalidArgument;
  ReverbSendRecord& entry = instances[instance].sends[voiceSlot];
  if (send != nullptr) {
    entry.level = send->level;
    entry.direct = send->direct;
    // The caller's instance bits are replaced by the slot's own: flags 0x31 sent to instance 2 are
    // stored as 0x41.
    entry.flags = (send->flags & ~kInstanceBitMask) | InstanceBit(instance);
  }
  if (connection != nullptr) entry.connection = connection;
  return kAudioOk;
}

// Copies the entire entry, gain and connection included. A bad voice slot also nulls the
// connection output, whereas a bad instance leaves both outputs untouched.
int32_t ReverbArea::GetSend(int32_t instance, int32_t voiceSlot, ReverbSendRecord* send, Connection** connection) {
  if (instance < 0 || instance >= kReverbSetInstances || instances[instance].sends == nullptr)
    return kAudioBadReverbInstance;
  if (voiceSlot < 0 || voiceSlot >= instances[instance].sendCount) {
    if (connection != nullptr) *connection = nullptr;
    return kAudioInvalidArgument;
  }
  const ReverbSendRecord& entry = instances[instance].sends[voiceSlot];
  if (send != nullptr) *send = entry;
  if (connection != nullptr) *connection = entry.connection;
  return kAudioOk;
}

// A bad instance returns kAudioInvalidArgument here, not the kAudioBadReverbInstance that SetSend
// returns.
int32_t ReverbArea::ResetSend(int32_t instance, int32_t voiceSlot) {
  if (instance < 0 || instance >= kReverbSetInstances || instances[instance].sends == nullptr)
    return kAudioInvalidArgument;
  if (voiceSlot < 0 || voiceSlot >= instances[instance].sendCount) return kAudioInvalidArgument;
  ReverbSendRecord& entry = instances[instance].sends[voiceSlot];
  entry.level = 0;
  entry.flags = InstanceBit(instance);
  entry.direct = 0;
  entry.connection = nullptr;
  entry.gain = 0.0f;
  return kAudioOk;
}

// The gain has its own setter because SetSend does not copy it. A missing send array counts as an
// invalid argument here, not as a bad instance.
int32_t ReverbArea::SetSendGain(int32_t instance, int32_t voiceSlot, float gain) {
  if (instance < 0 || instance >= kReverbSetInstances) return kAudioBadReverbInstance;
  if (instances[instance].sends == nullptr || voiceSlot < 0 || voiceSlot >= instances[instance].sendCount)
    return kAudioInvalidArgument;
  instances[instance].sends[voiceSlot].gain = gain;
  return kAudioOk;
}

int32_t ReverbArea::GetSendGain(int32_t instance, int32_t voiceSlot, float* gain) const {
  if (instance < 0 || instance >= kReverbSetInstances) return kAudioBadReverbInstance;
  if (gain == nullptr || instances[instance].sends == nullptr || voiceSlot < 0 ||
      voiceSlot >= instances[instance].sendCount)
    return kAudioInvalidArgument;
  *gain = instances[instance].sends[voiceSlot].gain;
  return kAudioOk;
}

int32_t ReverbArea::ReportMemory(MemoryReport* report) {
  for (Instance& slot : instances) {
    if (slot.unit != nullptr) ReportOnce(slot.unit, report);
    if (slot.sends != nullptr)
      MemoryReport::Add(report, true, kMemoryCategoryReverbAreas,
                        static_cast<uint32_t>(sizeof(ReverbSendRecord) * static_cast<size_t>(slot.sendCount)));
  }
  return kAudioOk;
}

// Null stands both for an instance out of range and for one whose unit has not been created.
EffectUnit* ReverbArea::InstanceUnit(int32_t instance) {
  if (instance < 0 || instance >= kReverbSetInstances) return nullptr;
  return instances[instance].unit;
}

// Hands out a pointer into the send array itself, so writes through it take effect directly. It
// becomes invalid when MakeSends replaces the array for a new voice count or ReleaseInstances
// frees it.
int32_t ReverbArea::Find(int32_t instance, int32_t voiceIndex, ReverbSendRecord** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  if (instance < 0 || instance >= kReverbSetInstances || instances[instance].sends == nullptr)
    return kAudioBadReverbInstance;
  if (voiceIndex < 0 || voiceIndex >= instances[instance].sendCount) return kAudioInvalidArgument;
  *out = &instances[instance].sends[voiceIndex];
  return kAudioOk;
}

int32_t ReverbArea::Store(int32_t instance, int32_t voiceIndex, const ReverbSendRecord* record, Connection* connection) {
  const int32_t result = SetSend(instance, voiceIndex, record, nullptr);
  if (result != kAudioOk) return result;
  // Written outside SetSend so that a null connection overwrites the old one instead of being
  // skipped. The indexes were checked by SetSend above.
  instances[instance].sends[voiceIndex].connection = connection;
  return kAudioOk;
}

int32_t ReverbArea::ClearConnection(int32_t instance, int32_t voiceIndex) {
  if (instance < 0 || instance >= kReverbSetInstances || instances[instance].sends == nullptr)
    return kAudioInvalidArgument;
  if (voiceIndex < 0 || voiceIndex >= instances[instance].sendCount) return kAudioInvalidArgument;
  instances[instance].sends[voiceIndex].connection = nullptr;
  return kAudioOk;
}

void ReverbArea::AccumulateRoomOnly(ReverbAccumulator* accumulator, float w, const ReverbProperties& record) {
  accumulator->values[kBlendRoom] += w * LevelToAmplitude(record.roomLevel);
}

// Adds to what the accumulator holds, so it must start at zero for each blend. Levels are summed
// as amplitudes: weights of 0.5 on 0 and -2000 give 0.55, which reads back as -519, not the -1000
// of a plain average.
void ReverbArea::AccumulateProperties(ReverbAccumulator* accumulator, float w, const ReverbProperties& record) {
  float* v = accumulator->values;
  v[kBlendRoom] += w * LevelToAmplitude(record.roomLevel);
  v[kBlendRoomHf] += w * LevelToAmplitude(record.roomHighFrequencyLevel);
  v[kBlendRoomLf] += w * LevelToAmplitude(record.roomLowFrequencyLevel);
  v[kBlendReflections] += w * LevelToAmplitude(record.reflectionsLevel);
  v[kBlendReverb] += w * LevelToAmplitude(record.reverbLevel);
  v[kBlendDecay] += w * record.decayTime;
  v[kBlendDecayHfRatio] += w * record.decayHighFrequencyRatio;
  v[kBlendReflectionsDelay] += w * record.reflectionsDelay;
  v[kBlendReverbDelay] += w * record.reverbDelay;
  v[kBlendDiffusion] += w * record.diffusion;
  v[kBlendDensity] += w * record.density;
  // Summing logarithms makes a weighted geometric mean: 1000 and 4000 at weight 0.5 each come back
  // as 2000.
  v[kBlendHfReference] += w * LogOrZero(record.highFrequencyReference);
  v[kBlendLfReference] += w * LogOrZero(record.lowFrequencyReference);
}

// The scale is applied to the sums before levels and logarithms are converted back. For an average
// it is 1 over the total weight: decay times 1 and 4 at weights 0.5 and 1 sum to 4.5, and a scale
// of 1/1.5 gives 3.
void ReverbArea::PropertiesFromAccumulator(ReverbProperties* out, const ReverbAccumulator& accumulator, float s) {
  // Fields outside the blend stay 0. That makes the environment 0 rather than -1, so SetProperties
  // keeps the unit active for a blended record.
  std::memset(static_cast<void*>(out), 0, sizeof(ReverbProperties));
  const float* v = accumulator.values;
  out->roomLevel = AmplitudeToLevel(v[kBlendRoom] * s);
  out->roomHighFrequencyLevel = AmplitudeToLevel(v[kBlendRoomHf] * s);
  out->roomLowFrequencyLevel = AmplitudeToLevel(v[kBlendRoomLf] * s);
  out->reflectionsLevel = AmplitudeToLevel(v[kBlendReflections] * s);
  out->reverbLevel = AmplitudeToLevel(v[kBlendReverb] * s);
  out->decayTime = v[kBlendDecay] * s;
  out->decayHighFrequencyRatio = v[kBlendDecayHfRatio] * s;
  out->reflectionsDelay = v[kBlendReflectionsDelay] * s;
  out->reverbDelay = v[kBlendReverbDelay] * s;
  out->diffusion = v[kBlendDiffusion] * s;
  out->density = v[kBlendDensity] * s;
  out->highFrequencyReference = std::exp(v[kBlendHfReference] * s);
  out->lowFrequencyReference = std::exp(v[kBlendLfReference] * s);
}

int32_t ReverbArea::Release(bool freeSelf) {
  ReleaseInstances();
  AudioEngine* owner = engine;
  // A node that points to itself is in no list. This is read before Unlink, and the engine is told
  // afterwards, when its list no longer contains this area.
  const bool listed = link.next != &link;
  if (listed) AudioList::Unlink(&link);
  if (owner != nullptr && listed) owner->ReverbAreaReleased();
  engine = nullptr;
  if (freeSelf) {
    // The object must have come from GetAudioMemory when freeSelf is set, and the caller may not
    // touch it afterwards.
    this->~ReverbArea();
    GetAudioMemory().Free(this, __FILE__, __LINE__);
  }
  return kAudioOk;
}
