/*
 * Plays back what entered a circular 16-bit line a set number of frames ago and writes the input
 * plus the scaled echo back into it. Process moves a write and a read position in step, so their
 * distance is the delay; a second read position serves only during a crossfade. SetParameter
 * stores a target and queues an update, and ApplyDeferred compares targets with applied values,
 * moves the tap and makes or grows the line. Until a line exists, Process gives the dry signal
 * alone. Create must run first, since it zeroes the state the callbacks share.
 */
#include "audio/engine/dsp/delay_line_echo_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/audio_text.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/dsp/dsp_effect_constants.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"

namespace {

using namespace dsp_constants;

// Row order is the index used below: 0 is the delay, 1 feedback, 3 dry and 4 wet. Row 2 only holds
// its place; its value is never stored.
const EffectParameterDescription kParameters[kEchoParameterCount] = {
    {10.0f, 5000.0f, 500.0f, "Delay", "ms", "Time between the signal and its echo"},
    {0.0f, 1.0f, 0.5f, "Feedback", "%", "Part of the echo fed back into the line"},
    {0.0f, 1.0f, 0.0f, "Unused", "", nullptr},
    {0.0f, 1.0f, 1.0f, "Dry", "%", "Level of the signal itself"},
    {0.0f, 1.0f, 1.0f, "Wet", "%", "Level of the echo"},
};

// The C++ remainder takes the sign of the position, so a negative one is lifted by one capacity:
// Wrap(-3, 10) goes from -3 to 7. Without a line the capacity is 0, and so is the result.
int32_t Wrap(int64_t position, int32_t capacity) {
  if (capacity <= 0) return 0;
  int64_t wrapped = position % capacity;
  return static_cast<int32_t>(wrapped < 0 ? wrapped + capacity : wrapped);
}

// Clamped in float first, so no value outside the 16-bit range (nor NaN) reaches the conversion.
int16_t ToLineSample(float v) {
  if (v > 1.0f) return 32767;
  if (v < -1.0f) return -32768;
  if (!(v == v)) return 0;
  const float scaled = v * kEchoSampleScale;
  return scaled >= 32767.0f ? static_cast<int16_t>(32767) : static_cast<int16_t>(static_cast<int32_t>(scaled));
}

// Rounds to the nearest frame, then up to a multiple of 8: 10 ms at 44100 Hz is 441 frames and
// becomes 448. NaN and negative results give 0, and the upper limit keeps the conversion in range.
int32_t DelayToFrames(float delayMs, float rate) {
  const double frames = std::floor(static_cast<double>(delayMs) / 1000.0 * rate + 0.5);
  const double limited = frames > 0.0 ? (frames < 1.0e8 ? frames : 1.0e8) : 0.0;
  return (static_cast<int32_t>(limited) + 7) / 8 * 8;
}

// Frees the line the state still owns, so a caller that needs the old contents must detach it
// first. A delay of 0 means that the length is derived from delayApplied. On failure the state is
// left with no line and capacity 0.
int32_t AllocateLine(DelayLineEchoState* state, int32_t delay, float rate) {
  state->delayFrames = delay != 0 ? delay : DelayToFrames(state->delayApplied, rate);
  const int32_t half = static_cast<int32_t>(rate) / 2;
  // Whole half-seconds, with at least the 128 frames beyond the delay that ApplyDeferred asks for.
  // At 48000 Hz a delay of 23872 gives 47999 / 24000 = 1 and 24000 frames; 23880 gives 48007 /
  // 24000 = 2 and 48000 frames.
  int64_t capacity = static_cast<int64_t>(half) * ((half + state->delayFrames + 127) / half);
  capacity = (capacity + 7) / 8 * 8;
  const int64_t bytes = 2 * static_cast<int64_t>(state->channels) * capacity;
  if (state->lineAllocation != nullptr) GetAudioMemory().Free(state->lineAllocation, __FILE__, __LINE__);
  state->lineAllocation = nullptr;
  state->line = nullptr;
  void* block = bytes + 16 <= INT32_MAX
                    ? GetAudioMemory().AllocateZeroed(static_cast<size_t>(bytes + 16), __FILE__, __LINE__, 0)
                    : nullptr;
  if (block == nullptr) {
    state->lineCapacity = 0;
    state->lineBytes = 0;
    return kAudioOutOfMemory;
  }
  state->lineAllocation = block;
  state->line = reinterpret_cast<int16_t*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15});
  state->lineCapacity = static_cast<int32_t>(capacity);
  state->lineBytes = static_cast<int32_t>(bytes);
  state->lineChannels = state->channels;
  return kAudioOk;
}

int32_t Reset(EffectHandle handle) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  DelayLineEchoState* state = EffectPluginState<DelayLineEchoState>(handle);
  if (state == nullptr) return kAudioInvalidArgument;
  if (state->delayFrames == 0) state->delayFrames = DelayToFrames(state->delayApplied, EffectUnitRate(unit));
  // The write position starts one delay ahead of the read position, so with the line cleared the
  // echo stays silent for delayFrames frames.
  state->writePosition = Wrap(state->delayFrames, state->lineCapacity);
  state->readPosition = 0;
  state->fadeReadPosition = 0;
  state->crossfadeRemaining = 0;
  if (state->line != nullptr) std::memset(state->line, 0, static_cast<size_t>(state->lineBytes));
  return kAudioOk;
}

int32_t SetParameter(EffectHandle handle, int32_t index, float value) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  DelayLineEchoState* state = EffectPluginState<DelayLineEchoState>(handle);
  if (state == nullptr || index < 0 || index >= kEchoParameterCount) return kAudioInvalidArgument;
  if (!AcceptParameter(handle, index, &value)) return kAudioInvalidArgument;
  if (index != 2) state->parameterValues[index] = value;
  return unit->QueueDeferredUpdate();
}

int32_t GetParameter(EffectHandle handle, int32_t index, float* value, char* text) {
  DelayLineEchoState* state = EffectPluginState<DelayLineEchoState>(handle);
  if (state == nullptr || index < 0 || index >= kEchoParameterCount) return kAudioOk;
  if (index == 2) {
    if (value != nullptr) *value = 0.0f;
    if (text != nullptr) text[0] = '\0';
    return kAudioOk;
  }
  const float stored = state->parameterValues[index];
  if (value != nullptr) *value = stored;
  FormatParameterText(text, index == 0 ? stored : stored * 100.0f);
  return kAudioOk;
}

int32_t Create(EffectHandle handle) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  DelayLineEchoState* state = EffectPluginState<DelayLineEchoState>(handle);
  if (state == nullptr) return kAudioInvalidArgument;
  std::memset(state, 0, sizeof *state);
  state->channels = state->lineChannels = 1;
  int32_t result = unit->ApplyParameterDefaults();
  if (result != kAudioOk) return result;
  state->delayApplied = state->parameterValues[0];
  state->feedbackScaled = state->parameterValues[1] * 100.0f;
  state->feedback = state->feedbackScaled * kEchoFeedbackScale;
  state->dryApplied = state->dry = state->parameterValues[3];
  state->wetApplied = state->wet = state->parameterValues[4];
  return Reset(handle);
}

int32_t Release(EffectHandle handle) {
  DelayLineEchoState* state = EffectPluginState<DelayLineEchoState>(handle);
  if (state == nullptr) return kAudioInvalidArgument;
  if (state->lineAllocation != nullptr) GetAudioMemory().Free(state->lineAllocation, __FILE__, __LINE__);
  state->lineAllocation = nullptr;
  state->line = nullptr;
  state->lineCapacity = state->lineBytes = 0;
  return kAudioOk;
}

int32_t ReportMemory(EffectHandle handle, MemoryReport* report) {
  DelayLineEchoState* state = EffectPluginState<DelayLineEchoState>(handle);
  if (state != nullptr && state->line != nullptr)
    MemoryReport::Add(report, false, kMemoryCategoryEffectUnits, static_cast<uint32_t>(state->lineBytes) + 16u);
  return kAudioOk;
}

float LineSample(const DelayLineEchoState* state, int32_t frame, int32_t channel) {
  // The stride is lineChannels, not the current channel count, because the line can be wider than
  // the signal. In a stereo line, frame 3 of channel 1 is sample 3 * 2 + 1 = 7.
  return static_cast<float>(state->line[static_cast<size_t>(frame) * static_cast<size_t>(state->lineChannels) +
                                        static_cast<size_t>(channel)]) *
         (1.0f / kEchoSampleScale);
}

int32_t Process(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels, int32_t) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  DelayLineEchoState* state = EffectPluginState<DelayLineEchoState>(handle);
  if (state == nullptr || input == nullptr) return kAudioOk;
  if (channels != state->channels) {
    state->channels = channels;
    if (channels > state->lineChannels) {
      int32_t result = AllocateLine(state, state->delayFrames, EffectUnitRate(unit));
      if (result != kAudioOk) return result;
    }
    Reset(handle);
  }
  const size_t width = static_cast<size_t>(channels);
  if (state->line == nullptr || state->lineCapacity <= 0) {
    for (size_t i = 0; i < frames * width; ++i) output[i] = state->dry * input[i];
    return kAudioOk;
  }
  const int32_t capacity = state->lineCapacity;
  const size_t lineWidth = static_cast<size_t>(state->lineChannels);
  for (size_t frame = 0; frame < frames; ++frame) {
    const bool fading = state->crossfadeRemaining > 0;
    // Weight of the old tap: 2048 / 2048 = 1 on the first frame of a fade, 0.5 with 1024 frames
    // left and 1 / 2048 on the last, so the output leaves the old tap without a jump.
    const float g = fading ? static_cast<float>(state->crossfadeRemaining) * kEchoCrossfadeStep : 0.0f;
    for (int32_t c = 0; c < channels; ++c) {
      const float x = input[frame * width + static_cast<size_t>(c)];
      float t = LineSample(state, state->readPosition, c);
      if (fading) t = g * LineSample(state, state->fadeReadPosition, c) + (1.0f - g) * t;
      output[frame * width + static_cast<size_t>(c)] = state->wet * t + state->dry * x;
      // The blended echo is what is fed back, so the line gets no jump from a delay change either.
      // Clamping to 16 bits also bounds the stored echo when feedback is 1.
      state->line[static_cast<size_t>(state->writePosition) * lineWidth + static_cast<size_t>(c)] =
          ToLineSample(x + state->feedback * t);
    }
    state->writePosition = state->writePosition + 1 == capacity ? 0 : state->writePosition + 1;
    state->readPosition = state->readPosition + 1 == capacity ? 0 : state->readPosition + 1;
    if (fading) {
      state->fadeReadPosition = state->fadeReadPosition + 1 == capacity ? 0 : state->fadeReadPosition + 1;
      --state->crossfadeRemaining;
    }
  }
  return kAudioOk;
}

// Carries the old line's frames, oldest first, into the new line so that they end just before the
// write position, and fades the first frames of the seam in.
void CarryOver(DelayLineEchoState* state, const int16_t* old, int32_t oldCapacity, int32_t oldWrite, int32_t delay) {
  const int32_t capacity = state->lineCapacity;
  const size_t width = static_cast<size_t>(state->lineChannels);
  // At 48000 Hz, going from 9600 to 33600 frames replaces a line of 24000 frames by one of 48000.
  // begin is 33600 - 24000 = 9600, so the old frames fill 9600 to 33599 and the next write goes to
  // 33600. A delay shorter than the old line makes the start negative, and it wraps to the end.
  const int32_t begin = Wrap(static_cast<int64_t>(delay) - oldCapacity, capacity);
  for (int32_t i = 0; i < oldCapacity; ++i) {
    const size_t from = static_cast<size_t>(Wrap(static_cast<int64_t>(oldWrite) + i, oldCapacity)) * width;
    const size_t to = static_cast<size_t>(Wrap(static_cast<int64_t>(begin) + i, capacity)) * width;
    std::memcpy(state->line + to, old + from, width * sizeof(int16_t));
  }
  for (int32_t k = 0; k < kEchoSeamFrames; ++k) {
    int16_t* frame = state->line + static_cast<size_t>(Wrap(static_cast<int64_t>(begin) + k, capacity)) * width;
    // Runs from 1 / 129 to 128 / 129, which spreads the step from the cleared frames to the oldest
    // carried one over the seam.
    const float weight = static_cast<float>(k + 1) / static_cast<float>(kEchoSeamFrames + 1);
    for (size_t c = 0; c < width; ++c)
      frame[c] = ToLineSample(static_cast<float>(frame[c]) / kEchoSampleScale * weight);
  }
}

int32_t ApplyDeferred(EffectHandle handle) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  DelayLineEchoState* state = EffectPluginState<DelayLineEchoState>(handle);
  if (state == nullptr) return kAudioInvalidArgument;
  const float rate = EffectUnitRate(unit);
  const float* p = state->parameterValues;
  if (p[1] * 100.0f != state->feedbackScaled) {
    state->feedbackScaled = p[1] * 100.0f;
    state->feedback = state->feedbackScaled * kEchoFeedbackScale;
  }
  if (p[3] != state->dryApplied) state->dryApplied = state->dry = p[3];
  if (p[4] != state->wetApplied) state->wetApplied = state->wet = p[4];
  // There is only one spare read position, so the tap is not moved while a fade is running.
  // delayApplied then keeps its old value, and a later call still sees the difference.
  if (p[0] != state->delayApplied && state->crossfadeRemaining == 0) {
    state->delayApplied = p[0];
    if (state->channels == state->lineChannels) {
      const int32_t delay = DelayToFrames(state->delayApplied, rate);
      const int32_t distance =
          state->line != nullptr
              ? Wrap(static_cast<int64_t>(state->writePosition) - state->readPosition, state->lineCapacity)
              : 0;
      if (state->lineCapacity < delay + kEchoSeamFrames) {
        void* oldAllocation = state->lineAllocation;
        const int16_t* old = state->line;
        const int32_t oldCapacity = state->lineCapacity;
        const int32_t oldWrite = state->writePosition;
        // Detached so that AllocateLine does not free the old line before CarryOver has copied it;
        // it is freed below whether or not the new one could be made.
        state->lineAllocation = nullptr;
        state->line = nullptr;
        const int32_t result = AllocateLine(state, delay, rate);
        if (result == kAudioOk && old != nullptr) CarryOver(state, old, oldCapacity, oldWrite, delay);
        if (oldAllocation != nullptr) GetAudioMemory().Free(oldAllocation, __FILE__, __LINE__);
        if (result != kAudioOk) return result;
        state->readPosition = 0;
        state->writePosition = Wrap(delay, state->lineCapacity);
        // Finds the old tap again at its old distance behind the new write position: 33600 - 9600
        // = 24000 in the example at CarryOver. With no old line the distance is 0, both taps sit
        // at 0 and no fade starts.
        state->fadeReadPosition = distance != 0 ? Wrap(static_cast<int64_t>(delay) - distance, state->lineCapacity) : 0;
      } else {
        state->delayFrames = delay;
        // The line is long enough, so nothing is copied: the old tap becomes the fading one and
        // the new tap is set behind the write position. With write 1000, delay 24000 and capacity
        // 48000 it lands at 25000.
        state->fadeReadPosition = state->readPosition;
        state->readPosition = Wrap(static_cast<int64_t>(state->writePosition) - delay, state->lineCapacity);
      }
      if (state->fadeReadPosition != state->readPosition) state->crossfadeRemaining = kEchoCrossfadeFrames;
    }
  }
  if (state->lineChannels != state->channels || state->line == nullptr) {
    state->channels = state->lineChannels;
    const int32_t result = AllocateLine(state, state->delayFrames, rate);
    if (result != kAudioOk) return result;
    return Reset(handle);
  }
  return kAudioOk;
}

}  // namespace

const EffectDescriptor* GetDelayLineEchoEffectDescriptor() {
  static const EffectDescriptor descriptor = MakeBuiltInEffectDescriptor(
      "Echo", kEffectTypeDelayLineEcho, static_cast<uint32_t>(kEffectStateOffset + sizeof(DelayLineEchoState)),
      kEchoParameterCount, kParameters,
      {.create = Create, .release = Release, .reset = Reset, .process = Process, .setParameter = SetParameter,
       .getParameter = GetParameter, .reportMemory = ReportMemory, .applyDeferred = ApplyDeferred});
  return &descriptor;
}

int64_t DelayLineEchoTailFrames(const DelayLineEchoState& state) {
  if (!(state.feedback < 1.0f)) return kDelayLineEchoTailUnbounded;
  int64_t repeats = 1;
  if (state.feedback > 0.0f) {
    // Feedback 0.5 loses about 6.02 decibels a repeat, 60 / 6.02 rounds up to 10 repeats, and a
    // delay of 24000 frames gives a tail of 240000. Zero feedback skips the logarithm and leaves a
    // single echo.
    const double perRepeat = -20.0 * std::log10(static_cast<double>(state.feedback));
    repeats = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(kDelayLineEchoDecayLevel / perRepeat)));
  }
  return repeats * static_cast<int64_t>(state.delayFrames);
}
