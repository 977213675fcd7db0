// Effect definitions made from arbitrary bytes (names without terminators, parameter counts up to
// 4096, callbacks missing or present) handed to the refresh through the test table; every handle the
// refresh keeps makes a unit that processes a block and is released.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/system/audio_system_manager.h"
#include "audio/system/effect_plugin_registry.h"
#include "audio/tests/support/recording_audio_engine.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/core/object_system_lifecycle.h"


namespace {

std::vector<EffectPluginDefinition*> gDefinitions;
uint32_t Count() { return 1; }
int32_t Effects(uint32_t, void** definitions) {
  *definitions = gDefinitions.data();
  return static_cast<int32_t>(gDefinitions.size());
}
const EffectPluginSource kSource = {&Count, &Effects};

int32_t Pass(plugin_abi::EffectPluginState*, float* in, float* out, uint32_t frames, int32_t channels, int32_t) {
  std::memmove(out, in, frames * static_cast<size_t>(channels) * sizeof(float));
  return 0;
}
int32_t Fail(plugin_abi::EffectPluginState*) { return 1; }
int32_t Succeed(plugin_abi::EffectPluginState*) { return 0; }

void Drop(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

// The list of effect types is the audio system manager's: one lives in its slot for the run.
bool StartManagerOnce() {
  static const bool started = [] {
    SetReportHandler(&Drop);
    if (!StartObjectSystem(&RegisterAudioSystemManagerClass)) return false;
    Object* manager = CreateObjectOfType(&AudioSystemManager::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
    SetGlobalSlot(kSlotAudioSystemManager, manager);
    return manager != nullptr;
  }();
  return started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartManagerOnce()) return 0;
  SetReportHandler(&Drop);
  RecordingAudioEngine engine;
  AudioEngine* audio = nullptr;
  AudioApi::AudioEngineCreate(&audio);
  SetEffectPluginSource(&kSource);
  // Each definition takes 40 bytes: a name, a parameter count, flags and the callbacks present.
  std::vector<EffectPluginDefinition> definitions(size / 40);
  std::vector<std::vector<EffectPluginParameterDefinition>> parameters(definitions.size());
  std::vector<std::vector<char>> texts(definitions.size());
  gDefinitions.clear();
  for (size_t i = 0; i < definitions.size(); ++i) {
    const uint8_t* bytes = data + i * 40;
    EffectPluginDefinition& d = definitions[i];
    std::memset(&d, 0, sizeof d);
    d.structSize = bytes[34] & 1 ? sizeof d : 104;
    d.parameterStructSize = sizeof(EffectPluginParameterDefinition);
    std::memcpy(d.name, bytes, 32);  // not necessarily terminated
    const uint32_t count = (bytes[32] | (bytes[33] << 8)) % 4097;
    d.parameterCount = count;
    d.flags = bytes[34] >> 1;
    const uint8_t callbacks = bytes[35];
    d.create = callbacks & 1 ? (callbacks & 2 ? &Fail : &Succeed) : nullptr;
    d.release = callbacks & 4 ? &Succeed : nullptr;
    d.reset = callbacks & 8 ? &Succeed : nullptr;
    d.process = callbacks & 16 ? &Pass : nullptr;
    if (count != 0 && (callbacks & 32) == 0) {
      // Descriptions are C texts by the plug-in contract: arbitrary bytes, then a terminator.
      texts[i].assign(bytes + 36, bytes + 40);
      texts[i].push_back('\0');
      parameters[i].resize(count);
      std::memset(parameters[i].data(), bytes[36], parameters[i].size() * sizeof(EffectPluginParameterDefinition));
      for (EffectPluginParameterDefinition& p : parameters[i]) p.description = (callbacks & 64) ? nullptr : texts[i].data();
      d.parameterDefinitions = parameters[i].data();
    }
    gDefinitions.push_back((callbacks & 128) ? nullptr : &d);
  }
  uint32_t count = 0;
  EffectPluginHandle** handles = RefreshEffectPluginTypes(&count);
  std::vector<EffectUnit*> units;
  float block[64] = {};
  for (uint32_t i = 0; i < count; ++i) {
    SpatializerData* spatializer = nullptr;
    EffectUnit* unit = handles[i]->CreateUnit(audio, nullptr, block, &spatializer);
    if (unit == nullptr) continue;
    units.push_back(unit);
    const EffectDescriptor* description = engine.DescriptorOf(unit);
    description->process(engine.HandleOf(unit), block, block, 8, 2, 2);
    description->reset(engine.HandleOf(unit));
    description->setParameter(engine.HandleOf(unit), 0, 1.0f);
  }
  // A second refresh with half the plug-in's definitions gone, while the units live.
  gDefinitions.resize(gDefinitions.size() / 2);
  RefreshEffectPluginTypes(&count);
  for (EffectUnit* unit : units) AudioApi::EffectUnitRelease(unit);
  ReleaseEffectPluginHandles(GetAudioSystemManager()->GetEffectDefinitions());
  SetEffectPluginSource(nullptr);
  gDefinitions.clear();
  return 0;
}
