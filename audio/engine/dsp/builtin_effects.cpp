/*
 * Hands the descriptor of each built-in effect to a plug-in registry, one at a time in table
 * order. The first refusal ends the run and its result goes back to the caller; effects registered
 * before it are not taken out again.
 */
#include "audio/engine/dsp/builtin_effects.h"

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/dsp/delay_line_echo_effect.h"
#include "audio/engine/dsp/filter_effects.h"
#include "audio/engine/effects/chorus_effect.h"
#include "audio/engine/effects/distortion_effect.h"
#include "audio/engine/effects/echo_effect.h"
#include "audio/engine/effects/flange_effect.h"
#include "audio/engine/effects/limiter_effect.h"
#include "audio/engine/effects/multi_delay_effect.h"
#include "audio/engine/effects/normalize_effect.h"
#include "audio/engine/effects/parametric_eq_effect.h"
#include "audio/engine/effects/pitch_shift_effect.h"
#include "audio/engine/effects/room_reverb_effect.h"

int32_t RegisterBuiltInEffects(PluginRegistry* registry) {
  if (registry == nullptr) return kAudioInvalidArgument;
  using Getter = const EffectDescriptor* (*)();
  // The table holds getters, not descriptors, so a descriptor is fetched when its turn comes and
  // those after a failure are not fetched at all. The position in the table is the order of
  // registration.
  const Getter getters[] = {GetFourPoleLowPassEffectDescriptor, GetResonantLowPassEffectDescriptor,
                            GetTwoPoleLowPassEffectDescriptor,  GetBiquadHighPassEffectDescriptor,
                            GetOnePoleHighPassEffectDescriptor, GetDelayLineEchoEffectDescriptor,
                            GetMultiDelayEffectDescriptor,      GetFlangeEffectDescriptor,
                            GetDistortionEffectDescriptor,      GetNormalizeEffectDescriptor,
                            GetParametricEqEffectDescriptor,
                            GetPitchShiftEffectDescriptor,      GetChorusEffectDescriptor,
                            GetEchoEffectDescriptor,            GetLimiterEffectDescriptor,
                            GetRoomReverbEffectDescriptor};
  for (Getter getter : getters) {
    const int32_t result = registry->RegisterEffect(getter(), nullptr);
    // Success needs every entry accepted, so kAudioOk is returned only after the whole table.
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}
