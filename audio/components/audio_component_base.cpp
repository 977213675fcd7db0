/*
 * Registers the abstract audio component base under EnableableComponent, once only: nothing
 * happens without a registry, after it is finalized, or when the class id is already known.
 */
#include "audio/components/audio_component_base.h"

#include "objects/core/type_registry.h"

TypeInfo AudioComponentBase::typeInfo;

void RegisterAudioComponentBaseClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdAudioComponentBase) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<AudioComponentBase>(kClassIdAudioComponentBase, "AudioComponentBase",
                                                        &EnableableComponent::typeInfo, &AudioComponentBase::typeInfo));
}
