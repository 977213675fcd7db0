/*
 * Shared helpers for the built-in filter plug-ins: parameter checks and texts, the per-frame
 * glide, block pass-through and descriptor building. A parameter value goes through
 * AcceptParameter before it is stored in the plug-in's state, and GlideOneFrame then moves the
 * running values towards their targets one frame at a time.
 */
#include "audio/engine/dsp/filter_effect_support.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_text.h"
#include "audio/engine/dsp/dsp_effect_constants.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effects.h"

// A mix rate of zero or below also falls back, so callers can divide by the result.
float EffectUnitRate(const EffectUnit* unit) {
  const AudioEngine* engine = unit != nullptr ? unit->GetEngine() : nullptr;
  return engine != nullptr && engine->mixRate > 0 ? static_cast<float>(engine->mixRate) : 48000.0f;
}

bool AcceptParameter(EffectHandle handle, int32_t index, float* value) {
  // Only NaN differs from itself. It must be caught here, because clamping would let it through.
  if (*value != *value) return false;
  const EffectUnit* unit = EffectUnit::FromHandle(handle);
  // Without a table entry for the index the value is accepted unclamped.
  if (unit != nullptr && unit->descriptor.parameters != nullptr && index >= 0 &&
      index < unit->descriptor.parameterCount) {
    const EffectParameterDescription& info = unit->descriptor.parameters[index];
    *value = std::clamp(*value, info.minimum, info.maximum);
  }
  return true;
}

void FormatParameterText(char* text, float value) {
  if (text != nullptr) AudioFormatString(text, kEffectParameterTextLength, "%.2f", static_cast<double>(value));
}

void PassOrSilenceFrames(const float* input, float* output, size_t first, size_t end, int32_t channels,
                         uint16_t mask, bool pass) {
  // Only the first channels are written, but the stride stays the full width: in a 2-channel
  // block, channel 1 of frame 3 is sample 3 * 2 + 1 = 7. Unmasked channels keep what the output
  // already holds.
  const int32_t used = channels < kFilterChannels ? channels : kFilterChannels;
  const size_t width = static_cast<size_t>(channels);
  for (size_t frame = first; frame < end; ++frame)
    for (int32_t c = 0; c < used; ++c)
      if ((mask >> c) & 1u) output[frame * width + c] = pass ? input[frame * width + c] : 0.0f;
}

namespace {
// Lands exactly on the target instead of overshooting, which the equality test in GlideOneFrame
// relies on. With a step of 0.5, 1.0 reaches 2.25 as 1.5, 2.0, 2.25.
void StepTowards(float* current, float target, float step) {
  if (*current < target)
    *current = target - *current <= step ? target : *current + step;
  else if (*current > target)
    *current = *current - target <= step ? target : *current - step;
}
}  // namespace

bool GlideOneFrame(float* q, float qTarget, float* cutoff, float cutoffTarget) {
  if (*q == qTarget && *cutoff == cutoffTarget) return false;
  StepTowards(q, qTarget, dsp_constants::kQStep);
  // The step is worked out from the cutoff before this frame's move, so it grows with the cutoff.
  StepTowards(cutoff, cutoffTarget, *cutoff * dsp_constants::kCutoffSmoothing + dsp_constants::kCutoffMargin);
  return true;
}

EffectDescriptor MakeBuiltInEffectDescriptor(const char* name, int32_t type, uint32_t instanceSize,
                                             int32_t parameterCount, const EffectParameterDescription* parameters,
                                             const BuiltInEffectCallbacks& callbacks) {
  EffectDescriptor descriptor;
  // Zeroing leaves the callbacks not set below null, and ends the name after strncpy, which adds
  // no terminator to a name that fills its limit.
  std::memset(static_cast<void*>(&descriptor), 0, sizeof descriptor);
  std::strncpy(descriptor.name, name, sizeof descriptor.name - 1);
  descriptor.version = kEffectPluginVersion;
  descriptor.parameterCount = parameterCount;
  // Only the pointer is kept, so the table must outlive the descriptor and its units.
  descriptor.parameters = parameters;
  descriptor.effectType = type;
  descriptor.instanceSize = instanceSize;
  descriptor.unitKind = kUnitKindPlugin;
  descriptor.create = callbacks.create;
  descriptor.release = callbacks.release;
  descriptor.reset = callbacks.reset;
  descriptor.process = callbacks.process;
  descriptor.setParameter = callbacks.setParameter;
  descriptor.getParameter = callbacks.getParameter;
  descriptor.reportMemory = callbacks.reportMemory;
  descriptor.applyDeferred = callbacks.applyDeferred;
  return descriptor;
}

int32_t ReportNothingToReport(EffectHandle, MemoryReport*) { return 0; }
