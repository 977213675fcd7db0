/*
 * Changes the pitch of interleaved audio one channel at a time, through callbacks gathered in a
 * static descriptor. Process picks the channels, ProcessChannel feeds samples into a channel's
 * input buffer while playing back finished ones, and RunFrame turns a full buffer into the next
 * quarter frame of output. The channels have their own history but share one set of tables and
 * scratch, so their frames must run one after another. Window, twiddles and read positions all
 * follow from the transform size, so a size change rebuilds the tables and clears the channels
 * together, under the engine's graph lock.
 */
#include "audio/engine/effects/pitch_shift_effect.h"

#include <cmath>
#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/held_lock.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"
#include "audio/engine/effects/radix4_fft.h"

using namespace pitch_shift;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The position in this table is the parameter index that SetParameter and GetParameter use, and
// Create reads entry 1 for the starting size. The size range goes up to 8192, while PitchShiftSize
// stops at 4096.
const EffectParameterDescription kParameters[kPitchShiftParameterCount] = {
    {0.0f, 2.0f, 1.0f, "Pitch", "x", "Pitch ratio (0 is taken as 1)"},
    {kMinSize, 8192.0f, 1024.0f, "FFT Size", "", "Transform size"},
    {1.0f, 32.0f, 4.0f, "Overlap", "", "Overlap of the frames (always 4)"},
    {0.0f, 16.0f, 0.0f, "Max Channels", "", "Channels to process (0: the engine's output channels)"},
};

// Nulls the pointer it is given, so a second call on the same variable does nothing.
void FreeBlock(void** block) {
  if (*block != nullptr) GetAudioMemory().Free(*block, __FILE__, __LINE__);
  *block = nullptr;
}

// Needs size and overlap set first. The raised cosine is computed at 513 points and stretched to
// the transform size by linear interpolation: at size 1024, k = 3 falls at 1.5, halfway between
// points 1 and 2.
void BuildWindow(PitchShiftState* s) {
  PitchShiftTables* t = s->tables;
  BuildFftTwiddles(t->twiddles, s->size);
  float shape[kWindowPoints];
  for (int32_t i = 0; i < kWindowPoints; ++i) {
    shape[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * i / (kWindowPoints - 1)));
  }
  // The window is applied before the forward transform and after the unscaled backward one, so its
  // square has to cancel the factor of size as well as the overlap gain. At size 1024 the scale is
  // 1 / sqrt(1024 * 4 * 0.375), about 0.0255.
  const float scale = 1.0f / std::sqrt(static_cast<float>(s->size) * static_cast<float>(s->overlap) * kWindowFactor);
  for (int32_t k = 0; k < s->size; ++k) {
    const float at = static_cast<float>(k) * static_cast<float>(kWindowPoints - 1) / static_cast<float>(s->size);
    // k stays below size, so the position stays below 512 and i + 1 never passes the last of the
    // 513 points.
    const int32_t i = static_cast<int32_t>(at);
    const float f = at - static_cast<float>(i);
    t->window[k] = (shape[i] + (shape[i + 1] - shape[i]) * f) * scale;
  }
}

void ClearChannel(PitchShiftChannel* c, int32_t size) {
  std::memset(static_cast<void*>(c), 0, sizeof(*c));
  // The write position starts three quarters in, at 768 for size 1024. ProcessChannel subtracts
  // the same amount to index the output, so a rover left at 0 would read before the array.
  c->rover = size - size / kOverlap;
}

int32_t EngineChannels(EffectUnit* unit) {
  const AudioEngine* engine = unit != nullptr ? unit->GetEngine() : nullptr;
  return engine != nullptr ? engine->outputChannels : 2;
}

// Reallocates the channel states for the parameter's count; on failure the old ones stay.
int32_t SetChannelCount(EffectUnit* unit, PitchShiftState* s) {
  // The fraction is dropped, so 2.7 asks for 2 channels. Zero takes the engine's output count, or
  // 2 without an engine, and the result is held between 1 and 16.
  int32_t count = static_cast<int32_t>(s->channelsParameter);
  if (count <= 0) count = EngineChannels(unit);
  if (count > kMaxChannels) count = kMaxChannels;
  if (count < 1) count = 1;
  void* block = GetAudioMemory().AllocateZeroed(sizeof(PitchShiftChannel) * static_cast<size_t>(count), __FILE__,
                                                __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  void* old = s->channels;
  // The new block is already in hand here, which is why a failed allocation can leave the running
  // channels alone.
  FreeBlock(&old);
  s->channels = static_cast<PitchShiftChannel*>(block);
  s->channelCount = count;
  // Zeroed memory is not enough, since the rover must begin at its offset for the current size.
  for (int32_t c = 0; c < count; ++c) ClearChannel(&s->channels[c], s->size);
  return kAudioOk;
}

void Release(PitchShiftState* s) {
  void* channels = s->channels;
  void* tables = s->tables;
  FreeBlock(&channels);
  FreeBlock(&tables);
  s->channels = nullptr;
  s->tables = nullptr;
  s->channelCount = 0;
}

// The order matters: the size is needed by BuildWindow and by the channel clearing inside
// SetChannelCount, and both come before the parameter defaults are applied.
int32_t Create(EffectHandle handle) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  PitchShiftState* s = EffectPluginState<PitchShiftState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  // Zeroing first leaves both pointers null, so Release can run after a failure at any later step.
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->overlap = kOverlap;
  s->pitch = 1.0f;
  s->size = PitchShiftSize(kParameters[1].defaultValue);
  s->sizeParameter = kParameters[1].defaultValue;
  s->tables = static_cast<PitchShiftTables*>(
      GetAudioMemory().AllocateZeroed(sizeof(PitchShiftTables), __FILE__, __LINE__, 0));
  if (s->tables == nullptr) return kAudioOutOfMemory;
  BuildWindow(s);
  int32_t result = SetChannelCount(unit, s);
  if (result == kAudioOk) result = unit->ApplyParameterDefaults();
  // A refused create is never released: what it made goes back here.
  if (result != kAudioOk) Release(s);
  return result;
}

int32_t ReleaseCallback(EffectHandle handle) {
  PitchShiftState* s = EffectPluginState<PitchShiftState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  Release(s);
  return kAudioOk;
}

int32_t Reset(EffectHandle handle) {
  PitchShiftState* s = EffectPluginState<PitchShiftState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  for (int32_t c = 0; c < s->channelCount; ++c) ClearChannel(&s->channels[c], s->size);
  return kAudioOk;
}

// An index outside the table is ignored with a success code, while a value that AcceptParameter
// refuses is an error. Pitch is changed without the lock; the other parameters take it.
int32_t SetParameter(EffectHandle handle, int32_t index, float value) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  PitchShiftState* s = EffectPluginState<PitchShiftState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  if (index < 0 || index >= kPitchShiftParameterCount) return kAudioOk;
  if (!AcceptParameter(handle, index, &value)) return kAudioInvalidArgument;
  if (index == 0) {
    const float pitch = value == 0.0f ? 1.0f : value;
    if (pitch != s->pitch) {
      s->pitch = pitch;
      // Only a flag is raised here. ProcessChannel wipes the phases itself at its next block that
      // is not silent, so the old ratio's accumulated phases do not carry over.
      for (int32_t c = 0; c < s->channelCount; ++c) s->channels[c].clearPhases = true;
    }
    return kAudioOk;
  }
  // The mixer may be inside a frame of this unit: size and channel changes wait for it.
  HeldLock held(unit->GetEngine() != nullptr ? unit->GetEngine()->graphLock : nullptr);
  if (index == 1) {
    s->sizeParameter = value;
    const int32_t size = PitchShiftSize(value);
    // Different values can give the same size, such as 1000 and 1024, and then the tables and the
    // channels' history are kept.
    if (size != s->size) {
      s->size = size;
      BuildWindow(s);
      for (int32_t c = 0; c < s->channelCount; ++c) ClearChannel(&s->channels[c], s->size);
    }
    return kAudioOk;
  }
  if (index == 2) {
    // The requested overlap is dropped, because the frame step and the phase arithmetic are built
    // on kOverlap.
    s->overlap = kOverlap;
    return kAudioOk;
  }
  const float previous = s->channelsParameter;
  s->channelsParameter = value;
  const int32_t result = SetChannelCount(unit, s);
  // Puts the old request back so that it still matches the channels that stayed in place.
  if (result != kAudioOk) s->channelsParameter = previous;
  return result;
}

int32_t GetParameter(EffectHandle handle, int32_t index, float* value, char* text) {
  PitchShiftState* s = EffectPluginState<PitchShiftState>(handle);
  if (s == nullptr || index < 0 || index >= kPitchShiftParameterCount) return kAudioInvalidArgument;
  // These are the values in effect, not the ones requested: a size of 1000 reads back as 1024, and
  // a channel count of 0 as the number really allocated.
  const float values[] = {s->pitch, static_cast<float>(s->size), static_cast<float>(s->overlap),
                          static_cast<float>(s->channelCount)};
  if (value != nullptr) *value = values[index];
  FormatParameterText(text, values[index]);
  return kAudioOk;
}

// Brings an angle into the range from -pi up to pi. fmod keeps the sign of its argument, hence the
// added turn for negatives: 3 pi / 2 becomes 5 pi / 2, then pi / 2, and returns -pi / 2.
float WrapPhase(double phase) {
  phase = std::fmod(phase + kPi, 2.0 * kPi);
  if (phase < 0.0) phase += 2.0 * kPi;
  return static_cast<float>(phase - kPi);
}

// One analysis and synthesis frame over the channel's full input buffer.
void RunFrame(PitchShiftState* s, PitchShiftChannel* c) {
  PitchShiftTables* t = s->tables;
  const int32_t size = s->size;
  const int32_t half = size / 2;
  const int32_t step = size / kOverlap;
  // The phase a tone exactly on bin 1 gains over one step. With four steps to a frame it is pi /
  // 2, and bin k gains k times that.
  const double expected = 2.0 * kPi * step / size;
  for (int32_t k = 0; k < size; ++k) {
    t->transform[2 * k] = c->input[k] * t->window[k];
    t->transform[2 * k + 1] = 0.0f;
  }
  Radix4Fft(t->transform, t->twiddles, size, false);
  for (int32_t k = 0; k <= half; ++k) {
    const float re = t->transform[2 * k];
    const float im = t->transform[2 * k + 1];
    const float phase = re == 0.0f && im == 0.0f ? 0.0f : std::atan2(im, re);
    // What remains after the bin's expected advance tells how far the tone lies from the bin's
    // centre. A remainder of pi / 4 is half a bin, and the wrap limits the distance to two bins
    // either way.
    const double change = WrapPhase(static_cast<double>(phase) - c->lastPhase[k] - k * expected);
    c->lastPhase[k] = phase;
    // Doubled to stand in for the mirrored upper half of the spectrum, which is zeroed before the
    // backward transform.
    t->analysisMagnitude[k] = 2.0f * std::sqrt(re * re + im * im);
    // The bin's true frequency, in bins.
    t->analysisFrequency[k] = static_cast<float>(k + change * kOverlap / (2.0 * kPi));
  }
  std::memset(t->synthesisMagnitude, 0, sizeof(float) * static_cast<size_t>(half + 1));
  std::memset(t->synthesisFrequency, 0, sizeof(float) * static_cast<size_t>(half + 1));
  for (int32_t k = 0; k <= half; ++k) {
    // Truncation can send several bins to one place: at ratio 0.5, bins 2 and 3 both land on 1.
    // Their magnitudes add up and the last one's frequency wins. At ratios above 1 some targets
    // stay empty, and bins pushed past the half are dropped.
    const int32_t to = static_cast<int32_t>(static_cast<float>(k) * s->pitch);
    if (to > half) break;
    t->synthesisMagnitude[to] += t->analysisMagnitude[k];
    t->synthesisFrequency[to] = t->analysisFrequency[k] * s->pitch;
  }
  for (int32_t k = 0; k <= half; ++k) {
    // Works out to the frequency times pi / 2. An empty bin has frequency 0, so the two terms
    // cancel and its phase stands still.
    const double advance = (t->synthesisFrequency[k] - k) * 2.0 * kPi / kOverlap + k * expected;
    c->sumPhase[k] = WrapPhase(static_cast<double>(c->sumPhase[k]) + advance);
    t->transform[2 * k] = t->synthesisMagnitude[k] * std::cos(c->sumPhase[k]);
    t->transform[2 * k + 1] = t->synthesisMagnitude[k] * std::sin(c->sumPhase[k]);
  }
  for (int32_t k = half + 1; k < size; ++k) t->transform[2 * k] = t->transform[2 * k + 1] = 0.0f;
  Radix4Fft(t->transform, t->twiddles, size, true);
  for (int32_t k = 0; k < size; ++k) c->accumulator[k] += t->window[k] * t->transform[2 * k];
  // The first quarter has now received its share from four successive frames and is finished. The
  // accumulator moves down by one step, and the cleared quarter behind it supplies zeros for the
  // next shift.
  std::memcpy(c->output, c->accumulator, sizeof(float) * static_cast<size_t>(step));
  std::memmove(c->accumulator, c->accumulator + step, sizeof(float) * static_cast<size_t>(size));
  std::memset(c->accumulator + size, 0, sizeof(float) * static_cast<size_t>(step));
  // Keeps the newest three quarters, so ProcessChannel refills only the last quarter before the
  // next frame.
  std::memmove(c->input, c->input + step, sizeof(float) * static_cast<size_t>(size - step));
}

void ProcessChannel(PitchShiftState* s, PitchShiftChannel* c, const float* input, float* output, uint32_t frames,
                    size_t width) {
  double sum = 0.0;
  for (size_t f = 0; f < frames; ++f) sum += std::fabs(input[f * width]);
  // Returning here leaves the rover in place, so buffered audio waits for the next louder block. A
  // block of no frames also ends here.
  if (sum < kSilence) {
    for (size_t f = 0; f < frames; ++f) output[f * width] = 0.0f;
    return;
  }
  if (c->clearPhases) {
    std::memset(c->lastPhase, 0, sizeof(c->lastPhase));
    std::memset(c->sumPhase, 0, sizeof(c->sumPhase));
    c->clearPhases = false;
  }
  // At size 1024 the rover runs from 768 to 1023 and the output is read from 0 to 255. A sample
  // stored at 768 moves down 256 per frame and reaches the output 1024 samples after it came in.
  const int32_t latency = s->size - s->size / kOverlap;
  for (size_t f = 0; f < frames; ++f) {
    // The input is read before the output is written, so both may be the same buffer.
    c->input[c->rover] = input[f * width];
    output[f * width] = c->output[c->rover - latency];
    if (++c->rover >= s->size) {
      c->rover = latency;
      RunFrame(s, c);
    }
  }
}

int32_t Process(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels, int32_t) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  PitchShiftState* s = EffectPluginState<PitchShiftState>(handle);
  if (s == nullptr) return kAudioOk;
  const uint16_t mask = unit->ProcessedChannels(input, output, frames, channels);
  if (mask == 0) return kAudioOk;
  const size_t width = static_cast<size_t>(channels);
  for (int32_t c = 0; c < channels; ++c) {
    // The mask has 16 bits, so higher channels are never tested against it. A selected channel
    // without state, and any channel from 16 up, is copied through; an unselected lower one is not
    // written by this loop.
    const bool processed = c < 16 && (mask & (1u << c)) != 0 && c < s->channelCount && s->tables != nullptr;
    if (processed) {
      ProcessChannel(s, &s->channels[c], input + c, output + c, frames, width);
    } else if (c >= 16 || (mask & (1u << c)) != 0) {
      for (size_t f = 0; f < frames; ++f) output[f * width + static_cast<size_t>(c)] = input[f * width + static_cast<size_t>(c)];
    }
  }
  return kAudioOk;
}

int32_t ReportMemory(EffectHandle handle, MemoryReport* report) {
  PitchShiftState* s = EffectPluginState<PitchShiftState>(handle);
  if (s == nullptr) return kAudioOk;
  uint32_t bytes = s->tables != nullptr ? static_cast<uint32_t>(sizeof(PitchShiftTables)) : 0u;
  // The arrays are sized for the largest transform, so the figure depends on the channel count and
  // not on the FFT size.
  bytes += static_cast<uint32_t>(sizeof(PitchShiftChannel)) * static_cast<uint32_t>(s->channelCount);
  MemoryReport::Add(report, false, kMemoryCategoryEffectUnits, bytes);
  return kAudioOk;
}

}  // namespace

int32_t PitchShiftSize(float value) {
  // Written as a negation so that NaN also ends here and cannot reach the loop. Examples: 100
  // gives 256, 1025 gives 2048 and 5000 gives 4096.
  if (!(value <= static_cast<float>(kMaxSize))) return kMaxSize;
  int32_t size = kMinSize;
  while (static_cast<float>(size) < value) size *= 2;
  return size;
}

const EffectDescriptor* GetPitchShiftEffectDescriptor() {
  // Built on the first call and kept for the life of the program, so the returned pointer stays
  // valid.
  static const EffectDescriptor descriptor = MakeBuiltInEffectDescriptor(
      "Pitch Shifter", kEffectTypePitchShift, static_cast<uint32_t>(kEffectStateOffset + sizeof(PitchShiftState)),
      kPitchShiftParameterCount, kParameters,
      {.create = Create, .release = ReleaseCallback, .reset = Reset, .process = Process,
       .setParameter = SetParameter, .getParameter = GetParameter, .reportMemory = ReportMemory});
  return &descriptor;
}
