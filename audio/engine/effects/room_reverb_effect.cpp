/*
 * Drives a reverb kernel from a set of room parameters. SetParameter stores most values in pending
 * records and queues an update; ApplyDeferred later compares those with the current records and
 * runs only the steps whose values changed. Each step clamps its current values, derives gains,
 * delays or filter coefficients and passes them to the kernel. The steps depend on one another:
 * density sets the loop lengths, these set the feedback gains, and the late gain is computed from
 * those, so a step calls the ones that build on it. Process then hands the audio to the kernel
 * with the dry gain and the channel mask.
 */
#include "audio/engine/effects/room_reverb_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/dsp/dsp_effect_constants.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"

using namespace room_reverb;

namespace {

constexpr float kPi = 3.14159265358979f;

// The position is the parameter index used in the switches of SetParameter and GetParameter. The
// dry level is in dB, while the entries marked mB are in hundredths of a dB.
const EffectParameterDescription kParameters[kRoomReverbParameterCount] = {
    {-10000.0f, 20.0f, kDefaultDryLevel, "Dry Level", "dB", "Level of the signal itself"},
    {-10000.0f, 0.0f, -10000.0f, "Room", "mB", "Level of the room effect"},
    {-10000.0f, 0.0f, -10000.0f, "Room HF", "mB", "Level of the room effect's high frequencies"},
    {kDecayMin, kDecayMax, 1.0f, "Decay Time", "s", "Time of the late reverberation's 60 dB fall"},
    {kRatioMin, kRatioMax, 1.0f, "Decay HF Ratio", "ratio", "High-frequency decay time to decay time"},
    {-10000.0f, 1000.0f, -2602.0f, "Reflections", "mB", "Level of the early reflections"},
    {0.0f, kReflectionsDelayMax, kDefaultReflectionsDelay, "Reflect Delay", "s", "Delay of the first reflection"},
    {-10000.0f, 2000.0f, 200.0f, "Reverb", "mB", "Level of the late reverberation"},
    {0.0f, kLateDelayMax, kDefaultLateDelay, "Reverb Delay", "s", "Late reverberation after the first reflection"},
    {0.0f, 100.0f, 100.0f, "Diffusion", "%", "Echo density of the late reverberation"},
    {0.0f, 100.0f, 100.0f, "Density", "%", "Modal density of the late reverberation"},
    {kHfReferenceMin, kHfReferenceMax, kDefaultHfReference, "HF Reference", "Hz", "Reference high frequency"},
    {-10000.0f, 0.0f, 0.0f, "Room LF", "mB", "Level of the room effect's low frequencies"},
    {kLfReferenceMin, kLfReferenceMax, kDefaultLfReference, "LF Reference", "Hz", "Reference low frequency"},
};

// 2000 millibels are 20 dB, a factor of 10 in amplitude: -2000 gives 0.1 and -10000 gives 0.00001.
float Amplitude(int32_t millibels) { return std::pow(10.0f, static_cast<float>(millibels) / 2000.0f); }

// Line i's loop length in samples under the density's scale.
float LineSamples(const RoomReverbState& s, int32_t line) {
  // Base delay, scale and ratio must be the ones ApplyDensity gives the kernel, since ApplyDecay
  // computes each line's loss per pass from this length.
  return std::round(dsp_constants::kReverbDefaultNetworkDelay * s.lineScale *
                    std::pow(dsp_constants::kReverbDefaultNetworkRatio, static_cast<float>(line)) *
                    static_cast<float>(s.rate));
}

void ApplyEarlyGain(RoomReverbState& s) {
  s.current.reflections = std::clamp(s.current.reflections, -10000, 1000);
  // Levels in millibels add where amplitudes would multiply: room -1000 and reflections -1000 make
  // -2000, an amplitude of 0.1. The factor is a power, so its square root scales the amplitude.
  s.earlyGain = std::pow(10.0f, static_cast<float>(s.current.room + s.current.reflections) / 2000.0f) *
                std::sqrt(kEarlyPowerFactor);
  s.kernel.SetPreDelayGain(s.earlyGain);
}

// Keeps the late level steady when the decay changes, by dividing out the energy that the feedback
// loops build up. It reads the feedback gains, so it has to run again after they change.
void ApplyLateGain(RoomReverbState& s) {
  s.current.reverb = std::clamp(s.current.reverb, -10000, 2000);
  const float b = std::pow(10.0f, static_cast<float>(s.current.room + s.current.reverb) / 2000.0f);
  float m = 0.0f;
  for (float g : s.feedback) m += g * g;
  m /= static_cast<float>(kReverbNetworkLines);
  float gain = b;
  if (m != 1.0f) {
    // This equals 1 / (1 - m), the sum of 1 + m + m^2 and so on, where m is the mean power kept
    // per pass. With m = 0.75 it is 4, so the gain is halved. At m = 1 the sum has no value and
    // above 1 it turns negative; the plain level is used in both cases.
    const float f = m / (1.0f - m) + 1.0f;
    if (f > 0.0f) gain = b / std::sqrt(f);
  }
  s.lateGain = gain * std::sqrt(kLatePowerFactor);
  s.kernel.SetNetworkInputGain(s.lateGain);
}

// The room level is part of both the early and the late gain, so both are derived again.
void ApplyRoom(RoomReverbState& s) {
  s.current.room = std::clamp(s.current.room, -10000, 0);
  ApplyEarlyGain(s);
  ApplyLateGain(s);
}

void ApplyRoomDamping(RoomReverbState& s) {
  s.current.roomHf = std::clamp(s.current.roomHf, -10000, 0);
  const float pole = RoomReverbDampingPole(Amplitude(s.current.roomHf), s.current.hfReference, s.rate);
  // A level of 0 mB is an amplitude of 1, for which the pole is 0 and the coefficient 1.
  s.roomDamping = 1.0f - pole;
  s.kernel.SetInputFilter(s.roomDamping);
}

void ApplyDecay(RoomReverbState& s) {
  s.current.decayTime = std::clamp(s.current.decayTime, kDecayMin, kDecayMax);
  s.current.hfRatio = std::clamp(s.current.hfRatio, kRatioMin, kRatioMax);
  const float rate = static_cast<float>(s.rate);
  for (int32_t i = 0; i < kReverbNetworkLines; ++i) {
    const float seconds = LineSamples(s, i) / rate;
    // The fall per pass grows with the loop's length, so that lines of different lengths die away
    // together. A loop of 0.05 s with a decay of 1 s takes one twentieth of kDecayConstant, in dB,
    // on each pass.
    const float full = std::pow(10.0f, kDecayConstant * seconds / s.current.decayTime / 20.0f);
    const float high = std::pow(10.0f, kDecayConstant * seconds / (s.current.decayTime * s.current.hfRatio) / 20.0f);
    s.feedback[i] = full;
    // The feedback gain already applies the full-band loss, so the filter only has to supply the
    // rest, high / full. If high is not below full, the pole is 0 and the damping 1. A very short
    // decay can underflow full to 0, hence the test before dividing.
    s.damping[i] = 1.0f - RoomReverbDampingPole(full > 0.0f ? high / full : 1.0f, s.current.hfReference, s.rate);
    s.kernel.SetFeedbackGain(i, s.feedback[i]);
    s.kernel.SetDamping(i, s.damping[i]);
  }
  // The feedback gains have just changed, and the late gain is computed from them.
  ApplyLateGain(s);
}

void ApplyLateDelay(RoomReverbState& s) {
  s.current.reverbDelay = std::clamp(s.current.reverbDelay, 0.0f, kLateDelayMax);
  s.kernel.SetEarlyTaps(s.current.reflectionsDelay, dsp_constants::kReverbDefaultEarlySpan,
                        dsp_constants::kReverbDefaultEarlyRatio, s.rate);
  // The late part is placed after the first reflection, so the two delays add up: 0.02 s and 0.03
  // s start it at 0.05 s. This is why a new reflections delay also has to come through here.
  s.kernel.SetInputTaps(s.current.reflectionsDelay + s.current.reverbDelay, dsp_constants::kReverbInputTapRatio,
                        s.rate);
}

void ApplyReflectionsDelay(RoomReverbState& s) {
  s.current.reflectionsDelay = std::clamp(s.current.reflectionsDelay, 0.0f, kReflectionsDelayMax);
  // At least one frame, even when the delay is 0 or shorter than a sample.
  s.reflectionsFrames = std::max(1, static_cast<int32_t>(s.current.reflectionsDelay * static_cast<float>(s.rate)));
  ApplyLateDelay(s);
}

// Maps 0 to 100 percent onto an angle from 0 to kDiffusionAngle. At 0 the tangent is 0 and the
// cosine 1, so nothing is mixed and the normaliser is 1.
void ApplyDiffusion(RoomReverbState& s) {
  s.current.diffusion = std::clamp(s.current.diffusion, 0.0f, 100.0f);
  const float angle = s.current.diffusion / 100.0f * kDiffusionAngle;
  s.diffusionCoefficient = std::tan(angle);
  // cos^n by repeated squaring; a negative exponent gives the reciprocal.
  const float c = std::cos(angle);
  int32_t n = kDiffusionExponent < 0 ? -kDiffusionExponent : kDiffusionExponent;
  // An exponent of 3 takes two rounds: the result becomes c, the base c^2, and then the result
  // c^3.
  float result = 1.0f;
  float base = c;
  while (n > 0) {
    if ((n & 1) != 0) result *= base;
    base *= base;
    n >>= 1;
  }
  s.diffusionNormaliser = kDiffusionExponent < 0 ? 1.0f / result : result;
  s.kernel.SetMix(s.diffusionCoefficient);
  // The butterfly stages grow the loop by 1 / cos^3; the normaliser keeps it lossless.
  s.kernel.SetNetworkOutputGain(s.diffusionNormaliser);
}

void ApplyDensity(RoomReverbState& s) {
  s.current.density = std::clamp(s.current.density, 0.0f, 100.0f);
  const float d = s.current.density / 100.0f;
  // The cube makes the scale rise slowly at first: at 50 percent only an eighth of kDensityFactor
  // is added to the minimum. The cap at 1 keeps the lines from growing past their default lengths.
  s.lineScale = std::min(1.0f, d * d * d * kDensityFactor + kDensityMinimum);
  s.kernel.SetNetworkDelays(dsp_constants::kReverbDefaultNetworkDelay * s.lineScale,
                            dsp_constants::kReverbDefaultNetworkRatio,
                            dsp_constants::kReverbDefaultOutputDelay * s.lineScale,
                            dsp_constants::kReverbDefaultOutputRatio, s.rate);
  // The loops now have other lengths, so the old feedback gains would give a different decay time.
  // ApplyDecay also renews the late gain.
  ApplyDecay(s);
}

// Both the input filter and the damping in the lines are fitted at this frequency, so both are
// worked out again.
void ApplyHfReference(RoomReverbState& s) {
  s.current.hfReference = std::clamp(s.current.hfReference, kHfReferenceMin, kHfReferenceMax);
  ApplyRoomDamping(s);
  ApplyDecay(s);
}

// Derives the five biquad coefficients of the low shelf from its level and frequency.
void ApplyShelf(RoomReverbState& s) {
  s.currentLow.roomLf = std::clamp(s.currentLow.roomLf, -10000, 0);
  s.currentLow.lfReference = std::clamp(s.currentLow.lfReference, kLfReferenceMin, kLfReferenceMax);
  // Hundredths of a dB become dB: -600 gives -6, and e / f is then 10^(-6 / 40), about 0.708,
  // whose square is about 0.5.
  const float x = static_cast<float>(s.currentLow.roomLf) / 100.0f;
  // The tangent makes up for the frequency warping of the bilinear transform, so the reference
  // stays where it was asked for at any sample rate.
  const float e = std::tan(kPi * s.currentLow.lfReference / static_cast<float>(s.rate));
  // The shelf's gain at 0 Hz is (e / f)^2, the level itself.
  const float f = e / std::pow(10.0f, x / 40.0f);
  const float q = kShelfQ;
  // Divides every coefficient by the denominator's leading term. At level 0, f equals e and the
  // first coefficient comes out as 1.
  const float h = 1.0f / (f * (f + q) + 1.0f);
  s.shelf[0] = h * (e * (e + q) + 1.0f);
  s.shelf[1] = 2.0f * h * (e * e - 1.0f);
  s.shelf[2] = h * (e * (e - q) + 1.0f);
  s.shelf[3] = h * (f * f - 1.0f) * kShelfSign;
  s.shelf[4] = -h * (f * (f - q) + 1.0f);
  s.kernel.SetBiquad(s.shelf, 1);
}

RoomReverbRecord DefaultRecord() {
  // The values are matched to the record's fields by position, so a new field in the record must
  // be added here in the same place.
  return {-10000, -10000, 1.0f, 1.0f, -2602, kDefaultReflectionsDelay, 200, kDefaultLateDelay, 0.0f, 0.0f,
          kDefaultHfReference};
}

int32_t BlockLengthOf(const EffectUnit* unit) {
  const AudioEngine* engine = unit != nullptr ? unit->GetEngine() : nullptr;
  // Falls back to 1024 when there is no engine or its block length is not set.
  return engine != nullptr && engine->mixBlockLength > 0 ? engine->mixBlockLength : 1024;
}

// Reads the engine's block length afresh each time and then empties the kernel. Create, Reset and
// the all-channels-off path in Process share it. Any refusal by the kernel is reported as lack of
// memory.
int32_t PrepareKernel(EffectUnit* unit, RoomReverbState* s) {
  if (s->kernel.SetBlockLength(static_cast<uint32_t>(BlockLengthOf(unit))) != kAudioOk) return kAudioOutOfMemory;
  s->kernel.ClearAll();
  return kAudioOk;
}

int32_t Create(EffectHandle handle) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  RoomReverbState* s = EffectPluginState<RoomReverbState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  // The kernel is constructed after the memset; the other way round, the zeroing would wipe what
  // the constructor set up.
  new (&s->kernel) ReverbKernel();
  s->pending = s->current = DefaultRecord();
  s->pendingLow = s->currentLow = {0, kDefaultLfReference};
  s->dryLevel = kDefaultDryLevel;
  s->dryGain = 0.0f;
  // With all bits set, a first block that has every channel off still goes through the clearing in
  // Process.
  s->previousMask = 0xFFFF;
  s->rate = static_cast<int32_t>(EffectUnitRate(unit));
  s->lineScale = 1.0f;
  s->lineCount = kReverbNetworkLines;
  // A refused create is never released: what the kernel made goes back here.
  if (s->kernel.Init(s->rate) != kAudioOk) {
    s->kernel.Release();
    return kAudioOutOfMemory;
  }
  int32_t result = PrepareKernel(unit, s);
  if (result == kAudioOk) result = unit->ApplyParameterDefaults();
  if (result != kAudioOk) {
    s->kernel.Release();
    return result;
  }
  // Copied whole rather than through ApplyDeferred, which would skip every value that equals its
  // default and never send it to the kernel.
  s->current = s->pending;
  s->currentLow = s->pendingLow;
  // The feedback gains are still zero here, so this late gain is provisional. ApplyDensity below
  // sets the line scale and reruns the decay, which settles the feedback and the late gain.
  ApplyRoom(*s);
  ApplyEarlyGain(*s);
  ApplyLateGain(*s);
  ApplyRoomDamping(*s);
  ApplyDecay(*s);
  ApplyEarlyGain(*s);
  ApplyReflectionsDelay(*s);
  ApplyLateGain(*s);
  ApplyLateDelay(*s);
  ApplyDiffusion(*s);
  ApplyDensity(*s);
  ApplyHfReference(*s);
  ApplyShelf(*s);
  // Everything set before the first block is where the kernel starts, not a ramp.
  s->kernel.ClearAll();
  return kAudioOk;
}

int32_t Release(EffectHandle handle) {
  RoomReverbState* s = EffectPluginState<RoomReverbState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  s->kernel.Release();
  return kAudioOk;
}

// Empties the kernel but leaves the records and derived values in the state alone, so the settings
// survive a reset.
int32_t Reset(EffectHandle handle) {
  RoomReverbState* s = EffectPluginState<RoomReverbState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  return PrepareKernel(EffectUnit::FromHandle(handle), s);
}

int32_t SetParameter(EffectHandle handle, int32_t index, float value) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  RoomReverbState* s = EffectPluginState<RoomReverbState>(handle);
  if (s == nullptr || index < 0 || index >= kRoomReverbParameterCount) return kAudioInvalidArgument;
  if (!AcceptParameter(handle, index, &value)) return kAudioInvalidArgument;
  RoomReverbRecord& p = s->pending;
  // Truncates towards zero for the millibel parameters, which are held as integers: -2602.7 is
  // stored as -2602.
  const int32_t whole = static_cast<int32_t>(value);
  switch (index) {
    case 0:
      s->dryLevel = value;
      // The dry level bypasses the pending record and is used from the next block on. Its unit is
      // dB, hence the divisor 20, and at the lowest level of -10000 the power underflows to 0,
      // which mutes the dry signal.
      s->dryGain = std::pow(10.0f, value / 20.0f);
      return kAudioOk;
    case 1: p.room = whole; break;
    case 2: p.roomHf = whole; break;
    case 3: p.decayTime = value; break;
    case 4: p.hfRatio = value; break;
    case 5: p.reflections = whole; break;
    case 6: p.reflectionsDelay = value; break;
    case 7: p.reverb = whole; break;
    case 8: p.reverbDelay = value; break;
    case 9: p.diffusion = value; break;
    case 10: p.density = value; break;
    case 11: p.hfReference = value; break;
    case 12: s->pendingLow.roomLf = whole; break;
    default: s->pendingLow.lfReference = value; break;
  }
  // Nothing has reached the kernel yet; ApplyDeferred takes the pending values over.
  return unit->QueueDeferredUpdate();
}

// Reads the current records, so a value set a moment ago shows up only after ApplyDeferred has
// run. The dry level is the exception and reads back at once.
int32_t GetParameter(EffectHandle handle, int32_t index, float* value, char* text) {
  RoomReverbState* s = EffectPluginState<RoomReverbState>(handle);
  if (s == nullptr || index < 0 || index >= kRoomReverbParameterCount) return kAudioInvalidArgument;
  const RoomReverbRecord& c = s->current;
  bool integer = false;
  float v = 0.0f;
  switch (index) {
    case 0: v = s->dryLevel; break;
    case 1: v = static_cast<float>(c.room); integer = true; break;
    case 2: v = static_cast<float>(c.roomHf); integer = true; break;
    case 3: v = c.decayTime; break;
    case 4: v = c.hfRatio; break;
    case 5: v = static_cast<float>(c.reflections); integer = true; break;
    case 6: v = c.reflectionsDelay; break;
    case 7: v = static_cast<float>(c.reverb); integer = true; break;
    case 8: v = c.reverbDelay; break;
    case 9: v = c.diffusion; break;
    case 10: v = c.density; break;
    case 11: v = c.hfReference; break;
    case 12: v = static_cast<float>(s->currentLow.roomLf); integer = true; break;
    default: v = s->currentLow.lfReference; break;
  }
  if (value != nullptr) *value = v;
  if (text != nullptr) {
    if (integer) {
      std::snprintf(text, kEffectParameterTextLength, "%d", static_cast<int32_t>(v));
    } else {
      // Two decimals for everything that is not in millibels, so a delay of 0.007 s is shown as
      // 0.01 while the value returned keeps its precision.
      std::snprintf(text, kEffectParameterTextLength, "%.2f", static_cast<double>(v));
    }
  }
  return kAudioOk;
}

// In each line the current record is updated before the step runs, because the steps read only the
// current values. A step may cover more than its own parameter, as a new density also redoes the
// decay.
int32_t ApplyDeferred(EffectHandle handle) {
  RoomReverbState* s = EffectPluginState<RoomReverbState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  RoomReverbRecord& c = s->current;
  const RoomReverbRecord& p = s->pending;
  if (p.room != c.room) { c.room = p.room; ApplyRoom(*s); }
  if (p.roomHf != c.roomHf) { c.roomHf = p.roomHf; ApplyRoomDamping(*s); }
  if (p.decayTime != c.decayTime) { c.decayTime = p.decayTime; ApplyDecay(*s); }
  if (p.hfRatio != c.hfRatio) { c.hfRatio = p.hfRatio; ApplyDecay(*s); }
  if (p.reflections != c.reflections) { c.reflections = p.reflections; ApplyEarlyGain(*s); }
  if (p.reflectionsDelay != c.reflectionsDelay) { c.reflectionsDelay = p.reflectionsDelay; ApplyReflectionsDelay(*s); }
  if (p.reverb != c.reverb) { c.reverb = p.reverb; ApplyLateGain(*s); }
  if (p.reverbDelay != c.reverbDelay) { c.reverbDelay = p.reverbDelay; ApplyLateDelay(*s); }
  if (p.diffusion != c.diffusion) { c.diffusion = p.diffusion; ApplyDiffusion(*s); }
  if (p.density != c.density) { c.density = p.density; ApplyDensity(*s); }
  if (p.hfReference != c.hfReference) { c.hfReference = p.hfReference; ApplyHfReference(*s); }
  // Level and reference shape the same filter, so a change in either one takes both over and
  // computes the shelf once.
  if (s->pendingLow.roomLf != s->currentLow.roomLf || s->pendingLow.lfReference != s->currentLow.lfReference) {
    s->currentLow = s->pendingLow;
    ApplyShelf(*s);
  }
  return kAudioOk;
}

// The mask chooses between two paths: with any channel on, the kernel does the work; with none,
// the output is not written here and only the kernel's state is looked after.
int32_t Process(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels, int32_t) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  RoomReverbState* s = EffectPluginState<RoomReverbState>(handle);
  if (s == nullptr || input == nullptr) return kAudioOk;
  const uint16_t mask = unit->ProcessedChannels(input, output, frames, channels);
  if (mask != 0) {
    s->previousMask = mask;
    return s->kernel.Process(input, output, channels, frames, 1.0f, s->dryGain, mask);
  }
  // Every channel off: the tail is dropped so it cannot resume once channels come back.
  const uint16_t all = channels >= 16 ? 0xFFFF : static_cast<uint16_t>((1u << channels) - 1u);
  // Clears once on the change from on to off. With 2 channels the bits tested are 3; after the
  // clearing the stored mask is 0, so further blocks with everything off skip this.
  if ((s->previousMask & all) != 0) {
    s->previousMask = mask;
    return PrepareKernel(unit, s);
  }
  return kAudioOk;
}

int32_t ReportMemory(EffectHandle handle, MemoryReport* report) {
  RoomReverbState* s = EffectPluginState<RoomReverbState>(handle);
  if (s == nullptr) return kAudioOk;
  // Counts in floats first, covering the pre-delay line, one block and every network line, and
  // converts to bytes at the end.
  uint32_t floats = s->kernel.PreDelayLine().size + s->kernel.BlockLength();
  for (int32_t i = 0; i < kReverbNetworkLines; ++i) floats += s->kernel.NetworkLine(i).size;
  MemoryReport::Add(report, false, kMemoryCategoryEffectUnits, floats * static_cast<uint32_t>(sizeof(float)));
  return kAudioOk;
}

}  // namespace

// Finds the pole a of a one-pole low-pass (1 - a) / (1 - a z^-1) whose gain at the given frequency
// is the one asked for. Setting its squared magnitude equal to gain^2 gives a quadratic in a.
float RoomReverbDampingPole(float gain, float frequency, int32_t rate) {
  // A gain of 1 or more needs no damping, and exactly 1 would make the divisor d zero. The negated
  // test also catches NaN.
  if (!(gain < 1.0f) || rate <= 0) return 0.0f;
  const float g2 = gain * gain;
  const float c = std::cos(2.0f * kPi * frequency / static_cast<float>(rate));
  const float h = 1.0f - g2 * c;
  const float d = 1.0f - g2;
  // The two roots multiply to 1, and the minus sign picks the one inside the unit circle, which
  // keeps the filter stable. At a quarter of the rate c is near 0, so a gain of 0.5 gives h = 1, d
  // = 0.75 and a pole of about 0.45 before the clamp. Rounding could push the root's argument just
  // below 0, hence the max.
  const float a = (h - std::sqrt(std::max(0.0f, h * h - d * d))) / d;
  return std::clamp(a, 0.0f, kDampingPoleMax);
}

const EffectDescriptor* GetRoomReverbEffectDescriptor() {
  // The applyDeferred entry belongs with SetParameter: without it the pending values would never
  // become current.
  static const EffectDescriptor descriptor = MakeBuiltInEffectDescriptor(
      "Room Reverb", kEffectTypeRoomReverb, static_cast<uint32_t>(kEffectStateOffset + sizeof(RoomReverbState)),
      kRoomReverbParameterCount, kParameters,
      {.create = Create, .release = Release, .reset = Reset, .process = Process, .setParameter = SetParameter,
       .getParameter = GetParameter, .reportMemory = ReportMemory, .applyDeferred = ApplyDeferred});
  return &descriptor;
}
