#include "audio/engine/output/output_selection.h"

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/plugin_registry.h"

int32_t SelectRegisteredOutput(PluginRegistry* registry, int32_t type, bool engineInitialised,
                               OutputInstance** current) {
  if (registry == nullptr || current == nullptr) return kAudioInvalidArgument;
  if (engineInitialised) return kAudioAlreadyInitialised;
  if (type == kOutputKindDefault) GetDefaultOutputKind(&type);
  if (*current != nullptr) {
    if ((*current)->descriptor.type == type) return kAudioOk;
    PluginRegistry::DestroyOutputInstance(*current);
    *current = nullptr;
  }
  int32_t count = 0;
  registry->GetOutputCount(&count);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t handle = 0;
    OutputDescriptor* record = nullptr;
    if (registry->GetOutput(i, &handle) != kAudioOk || registry->FindOutput(handle, &record) != kAudioOk) continue;
    if (record->type == type) return registry->CreateOutputInstance(record, current);
  }
  return kAudioNotFound;
}
