/*
 * Runs the first two channels through separate float delay lines, each exactly as long as its
 * delay, so the slot about to be overwritten holds the echo that is due. Create fills the targets
 * and calls Update directly; later parameter changes reach Update through ApplyDeferred, and
 * Process reads just the values Update made current. The state owns the lines: Update replaces
 * them and Release gives them back. A missing line is an allowed state, in which its channel
 * passes through dry.
 */
#include "audio/engine/effects/echo_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"

using echo_effect::kPercentFactor;

namespace {

// Delays start at 1 ms so no line is ever empty.
const EffectParameterDescription kParameters[kEchoEffectParameterCount] = {
    {0.0f, 100.0f, 50.0f, "Wet Dry Mix", "%", "Share of the echo in the output"},
    {0.0f, 100.0f, 50.0f, "Feedback", "%", "Share of the echo fed back into the line"},
    {1.0f, 2000.0f, 500.0f, "Left Delay", "ms", "Delay of the left channel"},
    {1.0f, 2000.0f, 500.0f, "Right Delay", "ms", "Delay of the right channel"},
    {0.0f, 1.0f, 0.0f, "Pan Delay", "", "Stored and reported; it does not change the sound"},
};

// Clearing the pointer and the length makes a second call harmless, so Update and Release can both
// use this without checking first.
void FreeLine(EchoEffectState* s, int32_t channel) {
  if (s->line[channel] != nullptr) GetAudioMemory().Free(s->line[channel], __FILE__, __LINE__);
  s->line[channel] = nullptr;
  s->lineLength[channel] = 0;
}

// Rewinds both positions even where a line is missing, so a line allocated later starts at slot 0.
void ClearLines(EchoEffectState* s) {
  for (int32_t c = 0; c < 2; ++c) {
    s->position[c] = 0;
    if (s->line[c] != nullptr) std::memset(s->line[c], 0, sizeof(float) * static_cast<size_t>(s->lineLength[c]));
  }
}

// A failed allocation on one channel does not stop the other: the loop goes on and the error is
// returned at the end.
int32_t Update(EchoEffectState* s) {
  s->mix = s->mixTarget;
  s->feedback = s->feedbackTarget;
  int32_t result = kAudioOk;
  bool reallocated = false;
  for (int32_t c = 0; c < 2; ++c) {
    // The null test makes a channel whose allocation failed try again at the next update, even
    // with an unchanged delay.
    if (s->delayTarget[c] == s->delay[c] && s->line[c] != nullptr) continue;
    s->delay[c] = s->delayTarget[c];
    // At 48000 Hz, 500 ms gives 24000 frames. The floor of 1 matters: with an empty line
    // EchoChannel would get runs of 0 frames and its loop would never end.
    const int32_t length = std::max(1, static_cast<int32_t>(s->rate * s->delay[c] / 1000.0f));
    // The old line goes before the new one is requested, so the two are never held together; if
    // the request fails, the channel is left with a null line and length 0.
    FreeLine(s, c);
    reallocated = true;
    void* block =
        GetAudioMemory().AllocateZeroed(sizeof(float) * static_cast<size_t>(length), __FILE__, __LINE__, 0);
    if (block == nullptr) {
      result = kAudioOutOfMemory;
      continue;
    }
    s->line[c] = static_cast<float*>(block);
    s->lineLength[c] = length;
  }
  // A new delay on one channel silences and rewinds both lines, so the two echoes start again
  // together.
  if (reallocated) ClearLines(s);
  return result;
}

void Release(EchoEffectState* s) {
  FreeLine(s, 0);
  FreeLine(s, 1);
}

int32_t Create(EffectHandle handle) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  EchoEffectState* s = EffectPluginState<EchoEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  // The line pointers must be null before Update runs, because it frees whatever they hold before
  // allocating.
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->previousMask = 0xFFFF;
  s->rate = EffectUnitRate(unit);
  s->mixTarget = kParameters[0].defaultValue * kPercentFactor;
  s->feedbackTarget = kParameters[1].defaultValue * kPercentFactor;
  s->delayTarget[0] = kParameters[2].defaultValue;
  s->delayTarget[1] = kParameters[3].defaultValue;
  s->onTarget = kParameters[4].defaultValue >= 0.5f;
  // Update is called here rather than queued, so both lines exist by the time create reports
  // success.
  const int32_t result = Update(s);
  // A refused create is never released: what it made goes back here.
  if (result != kAudioOk) Release(s);
  return result;
}

int32_t ReleaseCallback(EffectHandle handle) {
  EchoEffectState* s = EffectPluginState<EchoEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  Release(s);
  return kAudioOk;
}

int32_t Reset(EffectHandle handle) {
  EchoEffectState* s = EffectPluginState<EchoEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  ClearLines(s);
  return kAudioOk;
}

int32_t SetParameter(EffectHandle handle, int32_t index, float value) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  EchoEffectState* s = EffectPluginState<EchoEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  // An index out of range is accepted and dropped here, while GetParameter refuses it.
  if (index < 0 || index >= kEchoEffectParameterCount) return kAudioOk;
  if (!AcceptParameter(handle, index, &value)) return kAudioInvalidArgument;
  switch (index) {
    case 0: s->mixTarget = value * kPercentFactor; break;
    case 1: s->feedbackTarget = value * kPercentFactor; break;
    case 2: s->delayTarget[0] = value; break;
    case 3: s->delayTarget[1] = value; break;
    default: s->onTarget = value >= 0.5f; break;
  }
  return unit->QueueDeferredUpdate();
}

int32_t GetParameter(EffectHandle handle, int32_t index, float* value, char* text) {
  EchoEffectState* s = EffectPluginState<EchoEffectState>(handle);
  if (s == nullptr || index < 0 || index >= kEchoEffectParameterCount) return kAudioInvalidArgument;
  float v = 0.0f;
  switch (index) {
    // Targets are reported, not current values, so a caller reads back what it set even before the
    // deferred update has run.
    case 0: v = s->mixTarget / kPercentFactor; break;
    case 1: v = s->feedbackTarget / kPercentFactor; break;
    case 2: v = s->delayTarget[0]; break;
    case 3: v = s->delayTarget[1]; break;
    default: v = s->onTarget ? 1.0f : 0.0f; break;
  }
  if (value != nullptr) *value = v;
  if (index == 4) {
    if (text != nullptr) std::snprintf(text, kEffectParameterTextLength, "%s", s->onTarget ? "On" : "Off");
  } else {
    FormatParameterText(text, v);
  }
  return kAudioOk;
}

int32_t ApplyDeferred(EffectHandle handle) {
  EchoEffectState* s = EffectPluginState<EchoEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  return Update(s);
}

// One channel of interleaved frames through its line; the walk is split at the wrap point.
void EchoChannel(EchoEffectState* s, int32_t c, const float* input, float* output, uint32_t frames,
                 size_t width) {
  // The slot at the position was written one full line length ago, so it is read as the echo
  // before the new sample replaces it.
  float* line = s->line[c];
  const int32_t length = s->lineLength[c];
  const float dry = 1.0f - s->mix;
  const float mix = s->mix;
  const float feedback = s->feedback;
  int32_t position = s->position[c];
  uint32_t frame = 0;
  while (frame < frames) {
    // A run ends at the wrap point or at the block's end: in a line of 24000 frames at position
    // 23900, a block of 256 splits into 100 and 156.
    const uint32_t run = std::min<uint32_t>(frames - frame, static_cast<uint32_t>(length - position));
    for (uint32_t i = 0; i < run; ++i) {
      const size_t at = (frame + i) * width + static_cast<size_t>(c);
      // The input is read before the output is stored, so both may be the same buffer.
      const float x = input[at];
      const float b = line[position + static_cast<int32_t>(i)];
      output[at] = x * dry + mix * b;
      // The line takes the input plus the fed-back echo, not the mixed output, so the mix does not
      // change the decay. With mix and feedback both 0.5, a single sample of 1 comes out as 0.5,
      // then 0.5, 0.25 and 0.125, one delay apart.
      line[position + static_cast<int32_t>(i)] = x + feedback * b;
    }
    frame += run;
    position += static_cast<int32_t>(run);
    if (position >= length) position = 0;
  }
  s->position[c] = position;
}

int32_t Process(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels, int32_t) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  EchoEffectState* s = EffectPluginState<EchoEffectState>(handle);
  if (s == nullptr || input == nullptr || output == nullptr || channels <= 0) return kAudioOk;
  const int32_t n = std::min(channels, 2);
  const uint16_t mask = unit->ProcessedChannels(input, output, frames, channels);
  // The exclusive or leaves the channels that were switched on or off: going from mask 3 to 1
  // gives 2, which clears channel 1's line. Without this, a channel switched back on would play
  // echoes from before the gap.
  const uint16_t changed = static_cast<uint16_t>(mask ^ s->previousMask);
  if (changed != 0) {
    for (int32_t c = 0; c < n; ++c) {
      if ((changed & (1u << c)) != 0 && s->line[c] != nullptr) {
        std::memset(s->line[c], 0, sizeof(float) * static_cast<size_t>(s->lineLength[c]));
      }
    }
    // Stored before the early return below, so a block with no channels on still counts as a
    // change.
    s->previousMask = mask;
  }
  if (mask == 0) return kAudioOk;
  const size_t width = static_cast<size_t>(channels);
  // Channels 2 and above come out as they went in.
  if (channels > 2 && input != output) std::memcpy(output, input, sizeof(float) * frames * width);
  for (int32_t c = 0; c < n; ++c) {
    if ((mask & (1u << c)) == 0) continue;
    // A line is null after a failed allocation; the channel then carries its input unchanged.
    if (s->line[c] == nullptr) {
      for (uint32_t f = 0; f < frames; ++f) output[f * width + static_cast<size_t>(c)] = input[f * width + static_cast<size_t>(c)];
      continue;
    }
    EchoChannel(s, c, input, output, frames, width);
  }
  return kAudioOk;
}

// Counts just the two lines, four bytes a frame: a line of 24000 frames adds 96000 bytes.
int32_t ReportMemory(EffectHandle handle, MemoryReport* report) {
  EchoEffectState* s = EffectPluginState<EchoEffectState>(handle);
  if (s == nullptr) return kAudioOk;
  for (int32_t c = 0; c < 2; ++c) {
    if (s->line[c] == nullptr) continue;
    MemoryReport::Add(report, false, kMemoryCategoryEffectUnits,
                      static_cast<uint32_t>(sizeof(float)) * static_cast<uint32_t>(s->lineLength[c]));
  }
  return kAudioOk;
}

}  // namespace

const EffectDescriptor* GetEchoEffectDescriptor() {
  static const EffectDescriptor descriptor = MakeBuiltInEffectDescriptor(
      "Echo", kEffectTypeEcho, static_cast<uint32_t>(kEffectStateOffset + sizeof(EchoEffectState)),
      kEchoEffectParameterCount, kParameters,
      {.create = Create, .release = ReleaseCallback, .reset = Reset, .process = Process,
       .setParameter = SetParameter, .getParameter = GetParameter, .reportMemory = ReportMemory,
       .applyDeferred = ApplyDeferred});
  return &descriptor;
}
