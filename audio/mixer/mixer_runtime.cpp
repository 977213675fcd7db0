// The mixer runtime: what drives a built MixerInstance every frame on the audio update's thread
// (transitions, overrides, changed-only pushes to the engine, the top fader's suspension), and the
// lookups, mute and solo, and routing operations of the asset that owns it. Nothing here allocates.
#include <cmath>
#include <cstring>

#include "audio/mixer/mixer_conversions.h"
#include "audio/mixer/mixer_effect_definitions.h"
#include "audio/mixer/mixer_instance.h"
#include "audio/system/audio_api.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/effect_plugin_abi.h"
#include "audio/system/smoothing_coefficient.h"
#include "foundation/reporting/report.h"
#include "objects/geometry/geometry_types.h"

namespace {

// Relaxed order makes each load or store atomic on its own and orders nothing around it. A reader
// on another thread may see a new targetGain beside an old flag word, so no value here may serve
// as the signal that another one is ready.
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
// A parameter call the effect does not take answers this; it is expected and not logged.
constexpr int32_t kAudioUnknownParameter = 35;

bool SameIdentifier(const MixerIdentifier& a, const MixerIdentifier& b) {
  return a.first == b.first && a.second == b.second && a.third == b.third && a.fourth == b.fourth;
}

// The bypass rule: plug-in and engine effects are bypassed while their wet level is silent, their
// group bypasses its effects or they are marked bypassed; a send only while its level is silent.
bool ShouldBypass(const MixerDefinition& d, const MixerEffectRecord& effect, float level) {
  // Only an exact 0 counts as silent. With level 0.5 and a bypassing group, a plug-in or engine
  // effect (kind 0 or above) is bypassed, but a send is not, because its level still feeds a
  // receiver. Other negative kinds answer false even at level 0.
  const bool silent = level == 0.0f;
  const bool wanted = silent || d.Groups()[effect.groupIndex].bypassEffects || effect.bypass;
  return wanted && (effect.kind >= 0 || (silent && effect.kind == kMixerKindSend));
}

// Reads the unit's bypass first so that an unchanged one costs no set.
void ApplyBypass(EffectUnit* unit, bool bypass) {
  bool current = false;
  // Without a known current state nothing is set: a failed read is logged and the unit keeps the
  // bypass it has.
  if (!LogMixerResult(AudioApi::EffectUnitGetBypass(unit, &current), "EffectUnitGetBypass")) return;
  if (current != bypass) LogMixerResult(AudioApi::EffectUnitSetBypass(unit, bypass), "EffectUnitSetBypass");
}

// The engine's mix rate through the unit; 0 when it cannot be read.
int32_t UnitSampleRate(EffectUnit* unit) {
  AudioEngine* engine = nullptr;
  if (AudioApi::EffectUnitGetEngine(unit, &engine) != kAudioOk || engine == nullptr) return 0;
  int32_t rate = 0;
  // Only the rate is wanted, so the other five outputs are passed as null.
  if (AudioApi::EngineGetMixFormat(engine, &rate, nullptr, nullptr, nullptr, nullptr, nullptr) != kAudioOk) return 0;
  return rate;
}

// While the top fader runs, its countdown is re-armed to one second of frames.
void RearmIfActive(MixerInstance& m, EffectUnit* head) {
  // An inactive unit keeps its countdown, including the -1 that Update leaves when it puts the
  // fader to sleep.
  bool active = false;
  if (AudioApi::EffectUnitGetActive(head, &active) == kAudioOk && active) {
    m.groupStates[0].countdown.store(UnitSampleRate(head), kRelaxed);
  }
}

// Null covers a definition without groups, a top group that could not be built and a failed engine
// call. Callers treat all three alike and leave the fader alone.
EffectUnit* TopHeadUnit(const MixerInstance& m) {
  if (m.definition->groupCount == 0 || m.groups[0] == nullptr) return nullptr;
  EffectUnit* head = nullptr;
  if (AudioApi::MixGroupGetHeadUnit(m.groups[0], &head) != kAudioOk) return nullptr;
  return head;
}

}  // namespace

namespace {

// The curve of one kind over a whole range, the kind chosen once; every element keeps the rule that
// an equal start and target give the target.
template <class Curve>
void EvaluateRange(const float* start, const float* target, float* out, uint32_t n, Curve curve) {
  for (uint32_t p = 0; p < n; ++p) {
    const float a = start[p];
    const float b = target[p];
    const float value = curve(static_cast<double>(a), static_cast<double>(b) - static_cast<double>(a), a, b);
    // The equality test also covers equal infinities, where the span would be infinity minus
    // infinity, a NaN that the curve would pass on.
    out[p] = a == b ? b : value;
  }
}

// For a start of -80, a target of 0 and t = 0.25, kind 0 gives -60, kind 1 gives -67.5 (s =
// 0.15625), kind 2 gives -75 (s = 0.0625) and kind 3 gives -40 (s = 0.5). Kind 4 is at the target
// as soon as t passes kMixerJumpEpsilon, and kind 5 stays at the start until t reaches 1.
void EvaluateTransitionCurves(int32_t kind, const float* start, const float* target, float* out, uint32_t n, float t) {
  // At the end every known curve is exactly at its target (in double, a + (b - a) x 1 is b): a
  // settled mixer copies its targets.
  if (t == 1.0f && kind >= 0 && kind <= 5) {
    // The count is tested because memcpy must not be given null pointers, even for zero bytes, and
    // a mixer without parameters may have no arrays.
    if (n != 0) std::memcpy(out, target, n * sizeof(float));
    return;
  }
  const double position = t;
  switch (kind) {
    case 0:
      EvaluateRange(start, target, out, n,
                    [position](double from, double span, float, float) { return static_cast<float>(from + span * position); });
      return;
    case 1: {
      // The clamp matters because the cubic turns back outside 0 to 1: at 1.5 it would give 0
      // instead of staying at 1.
      const double u = position < 0.0 ? 0.0 : (position > 1.0 ? 1.0 : position);
      const double s = 3.0 * u * u - 2.0 * u * u * u;
      EvaluateRange(start, target, out, n,
                    [s](double from, double span, float, float) { return static_cast<float>(from + span * s); });
      return;
    }
    case 2: {
      const double s = position * position;
      EvaluateRange(start, target, out, n,
                    [s](double from, double span, float, float) { return static_cast<float>(from + span * s); });
      return;
    }
    case 3: {
      // Only the lower side is clamped, since the square root of a negative number is NaN.
      const double s = std::sqrt(position < 0.0 ? 0.0 : position);
      EvaluateRange(start, target, out, n,
                    [s](double from, double span, float, float) { return static_cast<float>(from + span * s); });
      return;
    }
    case 4: {
      const bool jumped = position > kMixerJumpEpsilon;
      EvaluateRange(start, target, out, n, [jumped](double, double, float a, float b) { return jumped ? b : a; });
      return;
    }
    case 5: {
      const bool ended = position >= 1.0;
      EvaluateRange(start, target, out, n, [ended](double, double, float a, float b) { return ended ? b : a; });
      return;
    }
    default:
      // An unknown kind yields 0 for each parameter whose start and target differ; equal ones
      // still keep their value through EvaluateRange.
      EvaluateRange(start, target, out, n, [](double, double, float, float) { return 0.0f; });
      return;
  }
}

}  // namespace

float EvaluateTransitionCurve(int32_t kind, float a, float b, float t) {
  float out = 0.0f;
  // Runs the range version on one element, so a parameter with its own curve follows the same end
  // and equality rules as the whole snapshot.
  EvaluateTransitionCurves(kind, &a, &b, &out, 1, t);
  return out;
}

int32_t FindSnapshotByName(const MixerDefinition& definition, const char* name) {
  const MixerSnapshotRecord* snapshots = definition.Snapshots();
  if (name == nullptr || snapshots == nullptr) return -1;
  // Names are compared by hash alone. Two names with the same CRC-32 cannot be told apart, and the
  // lower index wins.
  const uint32_t hash = ComputeCrc32String(name);
  for (uint32_t i = 0; i < definition.snapshotCount; ++i) {
    if (snapshots[i].nameHash == hash) return static_cast<int32_t>(i);
  }
  return -1;
}

// The result is a position in the exposed list, as SetExposedOverride and GetExposedParameterValue
// take it, not a parameter index; ExposedIndices maps one to the other. Callers must filter out -1
// first, because those methods index their arrays unchecked.
int32_t FindExposedParameter(const MixerDefinition& definition, const char* name) {
  const uint32_t* hashes = definition.exposedParameterNameHashes.Get<uint32_t>();
  if (name == nullptr || hashes == nullptr || definition.exposedParameterCount == 0) return -1;
  const uint32_t hash = ComputeCrc32String(name);
  for (uint32_t i = 0; i < definition.exposedParameterCount; ++i) {
    if (hashes[i] == hash) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t FindGroupById(const MixerDefinition& definition, const MixerIdentifier& id) {
  const MixerIdentifier* ids = definition.GroupIds();
  if (ids == nullptr) return -1;
  for (uint32_t i = 0; i < definition.groupCount; ++i) {
    if (SameIdentifier(ids[i], id)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Searches the group's own voices first, then each child group depth first, and stops at the first
// playing voice. A voice or child that cannot be read is skipped, and a failed voice count still
// lets the children be searched, so one bad handle does not hide a playing voice elsewhere.
bool AnyVoicePlaying(MixGroup* group) {
  int32_t voices = 0;
  if (AudioApi::MixGroupGetVoiceCount(group, &voices) == kAudioOk) {
    for (int32_t i = 0; i < voices; ++i) {
      VoiceHandle voice = 0;
      bool playing = false;
      if (AudioApi::MixGroupGetVoice(group, i, &voice) != kAudioOk) continue;
      if (AudioApi::VoiceIsPlaying(voice, &playing) != kAudioOk) continue;
      if (playing) return true;
    }
  }
  int32_t children = 0;
  if (AudioApi::MixGroupGetChildCount(group, &children) != kAudioOk) return false;
  for (int32_t i = 0; i < children; ++i) {
    MixGroup* child = nullptr;
    if (AudioApi::MixGroupGetChild(group, i, &child) != kAudioOk || child == nullptr) continue;
    if (AnyVoicePlaying(child)) return true;
  }
  return false;
}

void MixerGroupState::InitForSampleRate(uint32_t sampleRate) {
  const float r = static_cast<float>(sampleRate);
  meanSquareCoefficient = ComputeSmoothingCoefficient(kMixerMeterFraction, r * kMixerMeterTime);
  peakReleaseCoefficient = 1.0f - ComputeSmoothingCoefficient(kMixerReleaseFraction, r * kMixerReleaseTime);
  // Dividing the exponent by the rate spreads the decay over one second: multiplying by this
  // factor once per frame compounds to the base raised to the full exponent after r frames,
  // whatever the rate. The test for 0 avoids dividing by zero.
  holdDecayCoefficient =
      sampleRate != 0 ? mixer_detail::FastPower(kMixerDecibelBase, kMixerHoldDecayExponent / r) : 0.0f;
  holdFrames = static_cast<int32_t>(kMixerHoldSeconds * r);
}

void MixerInstance::Update(float elapsedSeconds, AudioEngine*, float silenceThreshold) {
  const MixerDefinition& d = *definition;
  // 1. The transition's position, in double so that short frames of a long transition still move it.
  if (transitionDuration <= 0.0f) {
    // A duration of zero or less finishes at once and keeps the division below away from zero.
    transitionPosition = 1.0f;
  } else {
    double position = static_cast<double>(transitionPosition) +
                      static_cast<double>(elapsedSeconds) / static_cast<double>(transitionDuration);
    // With a duration of 2 s, a frame of 0.02 s adds 0.01. A step past the end is cut to exactly
    // 1, the value that EvaluateTransitionCurves tests for to copy the targets.
    transitionPosition = static_cast<float>(position > 1.0 ? 1.0 : position);
  }
  // 2. Interpolation.
  const uint32_t n = parameterCount;
  const float t = transitionPosition;
  if (blendActive != 0) {
    // A weighted blend is linear for every parameter; the snapshots' transition kinds and
    // per-parameter curves play no part in it.
    for (uint32_t p = 0; p < n; ++p) {
      const float target = blendTargets[p];
      currentValues[p] = target == startValues[p] ? target : startValues[p] + (target - startValues[p]) * t;
    }
  } else if (static_cast<uint32_t>(snapshotIndex) < d.snapshotCount) {
    // The unsigned cast in the test turns a snapshotIndex of -1 into a huge number, so one
    // comparison rejects both ends. With no valid snapshot and no blend, currentValues keep what
    // they held.
    const MixerSnapshotRecord& s = d.Snapshots()[snapshotIndex];
    const float* values = s.values.Get<float>();
    EvaluateTransitionCurves(s.transitionKind, startValues, values, currentValues, n, t);
    const uint32_t* kinds = s.overrideKinds.Get<uint32_t>();
    const uint32_t* indices = s.overrideIndices.Get<uint32_t>();
    for (uint32_t j = 0; j < s.overrideCount; ++j) {
      const uint32_t p = indices[j];
      // Recomputed from startValues and the snapshot, not from the value the general curve has
      // just written, so this simply replaces that result. It has to run after the general pass,
      // which would otherwise overwrite it.
      currentValues[p] = EvaluateTransitionCurve(static_cast<int32_t>(kinds[j]), startValues[p], values[p], t);
    }
  }
  // 3. Script overrides.
  const uint32_t* exposed = d.ExposedIndices();
  for (uint32_t i = 0; i < d.exposedParameterCount; ++i) {
    // Running after the interpolation lets the script's value win. While a snapshot or blend is in
    // force, a cleared override gives way to the interpolated value on the next Update, which
    // computes it afresh.
    if (exposedOverrides[i] != kMixerUnsetValue) currentValues[exposed[i]] = exposedOverrides[i];
  }
  // 4. Changed flags; a NaN on either side compares unequal and so counts as changed.
  uint8_t anyChanged = 0;
  // The comparison is with the values last pushed, so a change too small to alter the float sets
  // no flag. A parameter that stays NaN is flagged, and pushed, on each Update.
  for (uint32_t p = 0; p < n; ++p) {
    const uint8_t changed = previousValues[p] == currentValues[p] ? 0 : 1;
    changedFlags[p] = changed;
    anyChanged |= changed;
  }
  // 5. The engine; a settled mixer has nothing to push and its pushed values are already current.
  if (anyChanged != 0) ApplyToEngine();
  // 6. The top fader sleeps once the mixer has been silent for a while.
  if (d.groupCount == 0 || groups[0] == nullptr) return;
  MixerGroupState& top = groupStates[0];
  if (AnyVoicePlaying(groups[0])) {
    EffectUnit* head = TopHeadUnit(*this);
    if (head != nullptr) {
      // Comes before the activation, so only a fader that was already running is re-armed. One
      // woken by the next line gets its second of frames on a later Update, if voices are still
      // playing then.
      RearmIfActive(*this, head);
      AudioApi::EffectUnitSetActive(head, true);
    }
  } else if ((top.flags.load(kRelaxed) & kMixerTrackLevel) != 0 && silenceThreshold > top.levelEnvelope &&
             top.countdown.load(kRelaxed) == 0) {
    // -1 marks the fader as put to sleep: the test for 0 fails from now on, so the engine is told
    // once and not on every silent frame.
    top.countdown.store(-1, kRelaxed);
    EffectUnit* head = TopHeadUnit(*this);
    if (head != nullptr) AudioApi::EffectUnitSetActive(head, false);
  }
}

// Reads changedFlags, so Update must have filled them for the current values first. Groups go
// before effects, and previousValues are brought up to date last. A push the engine refuses is not
// repeated until the parameter changes again.
void MixerInstance::ApplyToEngine() {
  const MixerDefinition& d = *definition;
  const MixerGroupRecord* records = d.Groups();
  for (uint32_t g = 0; g < d.groupCount; ++g) {
    const MixerGroupRecord& r = records[g];
    if (changedFlags[r.volumeParameter] != 0) {
      const float gain = DecibelsToLinear(currentValues[r.volumeParameter]);
      // Both faders may carry the gain; each gets its own set so that a changed flag on either
      // reaches the group.
      if ((groupStates[g].flags.load(kRelaxed) & kMixerApplyGain) != 0) {
        groupStates[g].targetGain.store(gain, kRelaxed);
        LogMixerResult(AudioApi::MixGroupSetGain(groups[g], gain), "MixGroupSetGain");
      }
      if ((effectFaderStates[g].flags.load(kRelaxed) & kMixerApplyGain) != 0) {
        effectFaderStates[g].targetGain.store(gain, kRelaxed);
        LogMixerResult(AudioApi::MixGroupSetGain(groups[g], gain), "MixGroupSetGain");
      }
    }
    if (changedFlags[r.pitchParameter] != 0) AudioApi::MixGroupSetPitch(groups[g], currentValues[r.pitchParameter]);
  }
  const MixerEffectRecord* effects = d.Effects();
  for (uint32_t e = 0; e < d.effectCount; ++e) {
    const MixerEffectRecord& effect = effects[e];
    MixerEffectSlot& slot = effectSlots[e];
    if (slot.unit == nullptr) continue;
    // The index test must stay in front: kMixerNoIndex is no position in changedFlags.
    if (effect.wetLevelParameter != kMixerNoIndex && changedFlags[effect.wetLevelParameter] != 0) {
      const float level = DecibelsToLinear(currentValues[effect.wetLevelParameter]);
      // Kept in the slot because RefreshEffectBypass later decides from it without converting the
      // level again.
      slot.sendLevel.store(level, kRelaxed);
      if (slot.wetConnection != nullptr) {
        AudioApi::ConnectionSetMix(slot.wetConnection, level);
        if (slot.dryConnection != nullptr) {
          float reference = 0.0f;
          if (effect.dryReference != kMixerNoIndex && effectSlots[effect.dryReference].dryConnection != nullptr) {
            reference = effectSlots[effect.dryReference].sendLevel.load(kRelaxed);
          }
          AudioApi::ConnectionSetMix(slot.dryConnection, DecibelsToLinear(reference) * (1.0f - level));
        }
      }
      // Runs only when the wet level has changed. A changed bypass mark on a group or effect is
      // not noticed here and needs RefreshEffectBypass.
      ApplyBypass(slot.unit, ShouldBypass(d, effect, level));
    }
    const uint32_t* indices = effect.parameterIndices.Get<uint32_t>();
    for (uint32_t i = 0; i < effect.parameterCount; ++i) {
      const uint32_t p = indices[i];
      if (changedFlags[p] == 0) continue;
      // Two numberings meet here: i is the parameter's place within this effect, which the engine
      // expects, while p is its place in the mixer-wide arrays.
      const int32_t result = AudioApi::EffectUnitSetParameter(slot.unit, static_cast<int32_t>(i), currentValues[p]);
      if (result != kAudioOk && result != kAudioUnknownParameter) LogMixerResult(result, "EffectUnitSetParameter");
    }
  }
  if (parameterCount != 0) std::memcpy(previousValues, currentValues, parameterCount * sizeof(float));
}

// Asking again for the snapshot already in force does not restart it; only the duration changes.
// At position 0.5 a new duration of 1 s leaves half a second to run. A different snapshot, or
// leaving a blend, starts from currentValues, so interrupting a transition halfway causes no jump.
void MixerInstance::StartSnapshotTransition(int32_t snapshot, float duration) {
  if (snapshot != snapshotIndex || blendActive != 0) {
    if (parameterCount != 0) std::memcpy(startValues, currentValues, parameterCount * sizeof(float));
    transitionPosition = 0.0f;
    blendActive = 0;
    snapshotIndex = snapshot;
  }
  transitionDuration = duration;
}

// The snapshot indices must be valid, as they are used unchecked. snapshotIndex stays as it was;
// blendActive is what makes a later StartSnapshotTransition to that same snapshot take effect.
void MixerInstance::StartWeightedTransition(const int32_t* snapshots, const float* weights, int32_t count,
                                            float duration) {
  const MixerDefinition& d = *definition;
  const uint32_t n = parameterCount;
  for (uint32_t p = 0; p < n; ++p) blendTargets[p] = 0.0f;
  float sum = 0.0f;
  for (int32_t j = 0; j < count; ++j) sum += weights[j] > 0.0f ? weights[j] : 0.0f;
  // Weights 1, 3 and -2 count as 1, 3 and 0, so the scale is 0.25 and the shares are 0.25, 0.75
  // and 0. Values of -20 and 0 in the first two snapshots then blend to -5. If no weight is
  // positive, the scale is 0 and every target becomes 0.
  const float scale = sum > 0.0f ? 1.0f / sum : 0.0f;
  for (int32_t j = 0; j < count; ++j) {
    const float w = (weights[j] > 0.0f ? weights[j] : 0.0f) * scale;
    const float* values = d.Snapshots()[snapshots[j]].values.Get<float>();
    for (uint32_t p = 0; p < n; ++p) blendTargets[p] += values[p] * w;
  }
  if (n != 0) std::memcpy(startValues, currentValues, n * sizeof(float));
  transitionPosition = 0.0f;
  blendActive = 1;
  transitionDuration = duration;
}

// Only stores the value; the next Update carries it to the engine. Passing kMixerUnsetValue itself
// is the same as clearing.
void MixerInstance::SetExposedOverride(int32_t exposed, float value) { exposedOverrides[exposed] = value; }
void MixerInstance::ClearExposedOverride(int32_t exposed) { exposedOverrides[exposed] = kMixerUnsetValue; }
void MixerInstance::ClearAllExposedOverrides() {
  for (uint32_t i = 0; i < definition->exposedParameterCount; ++i) exposedOverrides[i] = kMixerUnsetValue;
}

float MixerInstance::GetExposedParameterValue(int32_t exposed) const {
  // An override is returned as soon as it is set, even before an Update has copied it into
  // currentValues.
  const float value = exposedOverrides[exposed];
  return value != kMixerUnsetValue ? value : currentValues[definition->ExposedIndices()[exposed]];
}

MixGroup* MixerInstance::GetOutputGroup(const MixerIdentifier& id) const {
  const int32_t index = FindGroupById(*definition, id);
  if (index < 0) return nullptr;
  // A silenced group hands out the root group in its place. Since the choice is made at the time
  // of the call, a caller that keeps the pointer must ask again after SetGroupSilenced.
  return groupFlags[index] != 0 ? rootGroup : groups[index];
}

// Changes no gain: it sets the flag that GetOutputGroup reads and tells the group's plug-in and
// engine effects through their state word. Child groups are not visited, so the caller silences
// each of them itself.
void MixerInstance::SetGroupSilenced(uint32_t group, bool silenced) {
  const MixerDefinition& d = *definition;
  groupFlags[group] = silenced ? 1 : 0;
  for (uint32_t e = 0; e < d.effectCount; ++e) {
    const MixerEffectRecord& effect = d.Effects()[e];
    EffectUnit* unit = effectSlots[e].unit;
    if (effect.groupIndex != group || effect.kind < 0 || unit == nullptr) continue;
    void* data = nullptr;
    if (AudioApi::EffectUnitGetUserData(unit, &data) != kAudioOk || data == nullptr) continue;
    auto* state = static_cast<plugin_abi::EffectPluginState*>(data);
    // The user data arrives as a bare void pointer, so the stored size is compared before the flag
    // word is touched. State of another size is left alone.
    if (state->structSize != sizeof(plugin_abi::EffectPluginState)) continue;
    // The bridge rewrites the two host bits of the same word on the mixer thread.
    std::atomic_ref<uint32_t> flags(state->flags);
    if (silenced) {
      flags.fetch_or(EFFECT_PLUGIN_STATE_SILENCED, kRelaxed);
    } else {
      flags.fetch_and(~EFFECT_PLUGIN_STATE_SILENCED, kRelaxed);
    }
  }
}

void MixerInstance::RefreshEffectBypass() {
  const MixerDefinition& d = *definition;
  for (uint32_t e = 0; e < d.effectCount; ++e) {
    MixerEffectSlot& slot = effectSlots[e];
    if (slot.unit == nullptr) continue;
    // Uses the level last stored by ApplyToEngine, or the one from construction if none has been
    // pushed since. Call it after bypass marks change while the levels stay the same.
    ApplyBypass(slot.unit, ShouldBypass(d, d.Effects()[e], slot.sendLevel.load(kRelaxed)));
  }
}

void MixerInstance::AttachToParentGroup(MixGroup* parent) {
  if (definition->groupCount == 0) return;
  LogMixerResult(AudioApi::MixGroupAddGroup(parent, groups[0]), "MixGroupAddGroup");
}

void MixerInstance::SetSuspended(bool suspended) {
  EffectUnit* head = TopHeadUnit(*this);
  if (head == nullptr) return;
  // Has to precede the activation, because only a unit that is already active is re-armed.
  if (!suspended) RearmIfActive(*this, head);
  AudioApi::EffectUnitSetActive(head, !suspended);
}
