/*
 * Collects the descriptor getters of six outputs in one static table and passes it to the
 * registry, so the table's order is the order handed over for registration.
 */
#include "audio/engine/output/builtin_outputs.h"

#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/output/core_audio_output.h"
#include "audio/engine/output/no_sound_output.h"
#include "audio/engine/output/polled_ring_output.h"
#include "audio/engine/output/wav_writer_output.h"
#include "audio/engine/output/wave_device_output.h"

int32_t RegisterBuiltInOutputs(PluginRegistry* registry) {
  // The count passed below comes from the array's size, so a new output needs just its getter
  // here.
  static const OutputDescriptorGetter kGetters[] = {GetCoreAudioOutputDescriptor, GetPolledRingOutputDescriptor,
                                                    GetWaveDeviceOutputDescriptor,
                                                    GetWavWriterOutputDescriptor,
                                                    GetNoSoundRealtimeOutputDescriptor, GetNoSoundOutputDescriptor};
  return RegisterDefaultOutputs(registry, kGetters, static_cast<int32_t>(sizeof kGetters / sizeof kGetters[0]));
}
