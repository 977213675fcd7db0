/*
 * Runs a ring buffer whose frames hold one float per channel, reading each channel back at its own
 * distance behind the shared write position. SetParameter stores targets and touches nothing else;
 * Process compares them with the values in force at the start of a block and rebuilds the line or
 * moves read positions there. Create must have the defaults, the maximum and the delays in samples
 * before it allocates and resets the line, since each step uses the one before.
 */
#include "audio/engine/effects/multi_delay_effect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"

namespace {

// Names are filled in below; the maximum starts at 1 ms so the line always has room for a delay.
EffectParameterDescription MakeParameter(int32_t index) {
  EffectParameterDescription p{};
  if (index < kMultiDelayChannels) {
    p = {0.0f, 5000.0f, 0.0f, {}, "ms", "Delay of this channel"};
    std::snprintf(p.name, sizeof p.name, "Delay %d", static_cast<int>(index % kMultiDelayChannels));
  } else {
    p = {1.0f, 5000.0f, 1000.0f, "Max Delay", "ms", "Longest delay any channel can have"};
  }
  return p;
}

// The table is built once, on first use, and lives as long as the program, so the descriptor can
// keep the pointer.
const EffectParameterDescription* Parameters() {
  static const struct Table {
    EffectParameterDescription values[kMultiDelayParameterCount];
    Table() {
      for (int32_t i = 0; i < kMultiDelayParameterCount; ++i) values[i] = MakeParameter(i);
    }
  } table;
  return table.values;
}

// In C++ the remainder takes the sign of the dividend, so a read position behind frame 0 needs the
// length added: write 100 less delay 480 is -380, which on a line of 48001 becomes 47621. A length
// of zero gives 0 instead of a division by zero.
int32_t Wrap(int64_t position, int32_t length) {
  if (length <= 0) return 0;
  const int64_t wrapped = position % length;
  return static_cast<int32_t>(wrapped < 0 ? wrapped + length : wrapped);
}

// The fraction of a frame is cut off: 10.01 ms at 48000 Hz is 480.48 and gives 480.
int32_t Samples(const MultiDelayEffectState* s, float milliseconds) {
  return static_cast<int32_t>(milliseconds * s->rate / 1000.0f);
}

// The unlimited target is what gets recorded as applied, so a delay above the maximum does not
// look changed again at every block. When the maximum later rises, the reallocation reapplies
// every channel and the longer delay takes effect.
void ApplyChannelDelay(MultiDelayEffectState* s, int32_t c) {
  s->delayApplied[c] = s->delayTarget[c];
  s->delaySamples[c] = Samples(s, std::min(s->delayTarget[c], s->maximum));
}

// With writing at frame 0, a delay of 480 on a line of 48001 starts reading at 47521; after 480
// frames the reader wraps to 0 and meets the first sample written. A zero delay must start at 0,
// because the line length itself is one past the last frame. Needs delaySamples and lineLength to
// be current; a missing line is allowed.
void ResetLine(MultiDelayEffectState* s) {
  s->writePosition = 0;
  for (int32_t c = 0; c < kMultiDelayChannels; ++c) {
    s->readPosition[c] = s->delaySamples[c] == 0 ? 0 : s->lineLength - s->delaySamples[c];
  }
  if (s->line != nullptr) {
    std::memset(s->line, 0, sizeof(float) * static_cast<size_t>(s->lineLength) * static_cast<size_t>(s->channels));
  }
}

void FreeLine(MultiDelayEffectState* s) {
  if (s->line != nullptr) GetAudioMemory().Free(s->line, __FILE__, __LINE__);
  s->line = nullptr;
}

// A line of the current maximum for that many channels; on failure the unit has none.
int32_t AllocateLine(MultiDelayEffectState* s, int32_t channels) {
  FreeLine(s);
  s->channels = channels;
  s->maximum = s->maximumTarget;
  // The extra frame keeps the longest delay apart from zero: on a line exactly as long as the
  // delay, the reader would stand on the write position. 1000 ms at 48000 Hz takes 48001 frames.
  s->lineLength = Samples(s, s->maximum) + 1;
  const size_t count = static_cast<size_t>(s->lineLength) * static_cast<size_t>(std::max(channels, 1));
  s->line = static_cast<float*>(GetAudioMemory().AllocateZeroed(sizeof(float) * count, __FILE__, __LINE__, 0));
  return s->line != nullptr ? kAudioOk : kAudioOutOfMemory;
}

int32_t Create(EffectHandle handle) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  MultiDelayEffectState* s = EffectPluginState<MultiDelayEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  // Clearing makes the line pointer null, which FreeLine relies on when AllocateLine first calls
  // it.
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->rate = EffectUnitRate(unit);
  s->previousMask = 0xFFFF;
  int32_t result = unit->ApplyParameterDefaults();
  if (result != kAudioOk) return result;
  const AudioEngine* engine = unit->GetEngine();
  // ApplyChannelDelay limits to this field, so it has to be set before the loop; left at zero it
  // would cut every delay to nothing.
  s->maximum = s->maximumTarget;
  for (int32_t c = 0; c < kMultiDelayChannels; ++c) ApplyChannelDelay(s, c);
  result = AllocateLine(s, engine != nullptr ? std::min(engine->outputChannels, kMultiDelayChannels) : 2);
  if (result != kAudioOk) return result;
  ResetLine(s);
  return kAudioOk;
}

int32_t Release(EffectHandle handle) {
  MultiDelayEffectState* s = EffectPluginState<MultiDelayEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  FreeLine(s);
  return kAudioOk;
}

int32_t Reset(EffectHandle handle) {
  MultiDelayEffectState* s = EffectPluginState<MultiDelayEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  ResetLine(s);
  return kAudioOk;
}

// An index out of range is ignored with success here, while GetParameter reports it as an invalid
// argument.
int32_t SetParameter(EffectHandle handle, int32_t index, float value) {
  MultiDelayEffectState* s = EffectPluginState<MultiDelayEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  if (index < 0 || index >= kMultiDelayParameterCount) return kAudioOk;
  if (!AcceptParameter(handle, index, &value)) return kAudioInvalidArgument;
  if (index < kMultiDelayChannels) {
    s->delayTarget[index] = value;
  } else {
    s->maximumTarget = value;
  }
  return kAudioOk;
}

int32_t GetParameter(EffectHandle handle, int32_t index, float* value, char* text) {
  MultiDelayEffectState* s = EffectPluginState<MultiDelayEffectState>(handle);
  if (s == nullptr || index < 0 || index >= kMultiDelayParameterCount) return kAudioInvalidArgument;
  const float v = index < kMultiDelayChannels ? s->delayTarget[index] : s->maximumTarget;
  if (value != nullptr) *value = v;
  FormatParameterText(text, v);
  return kAudioOk;
}

int32_t Process(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels, int32_t) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  MultiDelayEffectState* s = EffectPluginState<MultiDelayEffectState>(handle);
  if (s == nullptr || input == nullptr || output == nullptr || channels <= 0) return kAudioOk;
  const int32_t width = std::min(channels, kMultiDelayChannels);
  int32_t result = kAudioOk;
  bool reallocated = false;
  // A missing line also leads here, so after a failed allocation every later block tries again.
  // Past this point the line's channel count equals width, which the indexing below depends on.
  if (width != s->channels || s->maximumTarget != s->maximum || s->line == nullptr) {
    result = AllocateLine(s, width);
    reallocated = true;
  }
  for (int32_t c = 0; c < width; ++c) {
    if (s->delayTarget[c] == s->delayApplied[c] && !reallocated) continue;
    ApplyChannelDelay(s, c);
    s->readPosition[c] = Wrap(static_cast<int64_t>(s->writePosition) - s->delaySamples[c], s->lineLength);
  }
  // Has to follow the loop, which refreshes delaySamples; it replaces the positions just computed
  // from the old write position with ones that fit a line written from frame 0.
  if (reallocated) ResetLine(s);
  const uint16_t mask = unit->ProcessedChannels(input, output, frames, channels);
  // Without a line the signal passes through undelayed and the allocation error is returned. The
  // copy is skipped when both buffers are the same.
  if (s->line == nullptr) {
    if (mask != 0 && input != output) std::memcpy(output, input, sizeof(float) * frames * static_cast<size_t>(channels));
    return result;
  }
  // A channel that enters or leaves the mask loses its history, so old sound does not return with
  // it. Going from 0x0003 to 0x0001 gives 0x0002, and channel 1 is zeroed along the whole line.
  const uint16_t changed = static_cast<uint16_t>(mask ^ s->previousMask);
  for (int32_t c = 0; c < width; ++c) {
    if ((changed & (1u << c)) == 0) continue;
    for (int32_t i = 0; i < s->lineLength; ++i) s->line[static_cast<size_t>(i) * width + c] = 0.0f;
  }
  s->previousMask = mask;
  if (mask == 0) return result;
  const size_t stride = static_cast<size_t>(channels);
  for (size_t f = 0; f < frames; ++f) {
    float* row = s->line + static_cast<size_t>(s->writePosition) * static_cast<size_t>(width);
    for (int32_t c = 0; c < width; ++c) {
      if ((mask & (1u << c)) != 0) {
        // Writing comes before reading so that a zero delay returns this very sample, and so that
        // the input is stored before an in-place output overwrites it.
        row[c] = input[f * stride + c];
        output[f * stride + c] = s->line[static_cast<size_t>(s->readPosition[c]) * width + c];
      }
      // Advances for masked-out channels too; otherwise their distance to the write position would
      // drift.
      if (++s->readPosition[c] >= s->lineLength) s->readPosition[c] = 0;
    }
    for (int32_t c = width; c < channels; ++c) output[f * stride + c] = input[f * stride + c];
    if (++s->writePosition >= s->lineLength) s->writePosition = 0;
  }
  return result;
}

// The size is that of the line alone: 48001 frames of 2 channels come to 384008 bytes.
int32_t ReportMemory(EffectHandle handle, MemoryReport* report) {
  MultiDelayEffectState* s = EffectPluginState<MultiDelayEffectState>(handle);
  if (s == nullptr || s->line == nullptr) return kAudioOk;
  MemoryReport::Add(report, false, kMemoryCategoryEffectUnits,
                    static_cast<uint32_t>(sizeof(float) * static_cast<size_t>(s->lineLength) *
                                          static_cast<size_t>(s->channels)));
  return kAudioOk;
}

}  // namespace

const EffectDescriptor* GetMultiDelayEffectDescriptor() {
  static const EffectDescriptor descriptor = MakeBuiltInEffectDescriptor(
      "Multi Delay", kEffectTypeMultiDelay,
      static_cast<uint32_t>(kEffectStateOffset + sizeof(MultiDelayEffectState)), kMultiDelayParameterCount,
      Parameters(),
      {.create = Create, .release = Release, .reset = Reset, .process = Process, .setParameter = SetParameter,
       .getParameter = GetParameter, .reportMemory = ReportMemory});
  return &descriptor;
}
