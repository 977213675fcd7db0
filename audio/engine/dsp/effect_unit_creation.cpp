/*
 * Turns descriptors into live effect units through one core routine,
 * CreateEffectUnitFromDescriptor, which reads *out as well as writing it. The two description
 * routes check the engine first, then hand the core a null local pointer, so they get a freshly
 * allocated unit and publish it only on success. Creation by type builds the mix point from an
 * almost empty description and leaves every other type to the plug-in registry.
 */
#include "audio/engine/dsp/effect_unit_creation.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/audio_text.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/resampling_reader_unit.h"

namespace {

// Decides both the block size in ClassSize and the class constructed in it. The two must agree, or
// a reader unit would be built in a block sized for a plain one.
bool IsReaderKind(int32_t kind) { return kind == 1 || kind == 2 || kind == 6 || kind == 8 || kind == kUnitKindReader; }

uint32_t AllocationFlags(int32_t kind) {
  if (kind == 3 || kind == 4) return 0x300000;
  if (kind == 1 || kind == 2 || (kind >= 5 && kind <= 8)) return kAudioMemoryHousekeeping;
  return 0;
}

// The least instance size of a kind: its class, and for the kinds that keep their ring inside the
// unit the ring as well.
uint32_t ClassSize(AudioEngine* engine, const EffectDescriptor& descriptor) {
  // A plug-in's state starts at this offset, so a smaller block could not even hold the unit
  // class.
  if (!IsReaderKind(descriptor.unitKind)) return kEffectStateOffset;
  uint32_t size = kReaderStateOffset;
  if (ResamplingReaderUnit::KeepsRingInside(descriptor.unitKind)) size += ResamplingReaderUnit::RingBytes(engine, descriptor);
  return size;
}

// Argument errors win over a missing registry, and that over the software mixing flag.
int32_t CheckEngine(AudioEngine* engine, const EffectDescriptor* description, EffectUnit** out) {
  if (out == nullptr || description == nullptr) return kAudioInvalidArgument;
  if (engine == nullptr || engine->plugins == nullptr) return kAudioNotInitialised;
  if ((engine->initFlags & kAudioInitNoSoftwareMixing) != 0) return kAudioNeedsSoftware;
  return kAudioOk;
}

}  // namespace

int32_t CreateEffectUnitFromDescriptor(AudioEngine* engine, const EffectDescriptor* source, EffectUnit** out) {
  if (source == nullptr || out == nullptr) return kAudioInvalidArgument;
  const int32_t kind = source->unitKind;
  if (kind == 3 || kind == 4 || kind == 5 || kind == 7) return kAudioUnsupported;
  if (kind < 0 || kind > kUnitKindLast) return kAudioInvalidArgument;

  // A copy, because the instance size may be raised below while the source stays const.
  EffectDescriptor descriptor = *source;
  EffectUnit* unit = *out;
  const bool allocated = unit == nullptr;
  if (allocated) {
    // The descriptor's size counts from the start of the unit, hence the larger of the two and not
    // their sum: a size of 0 becomes kEffectStateOffset, which leaves no room for plug-in state.
    descriptor.instanceSize = std::max(descriptor.instanceSize, ClassSize(engine, descriptor));
    void* block = GetAudioMemory().Allocate(descriptor.instanceSize, __FILE__, __LINE__, AllocationFlags(kind), true);
    if (block == nullptr) return kAudioOutOfMemory;
    unit = IsReaderKind(kind) ? static_cast<EffectUnit*>(new (block) ResamplingReaderUnit())
                              : new (block) EffectUnit();
    unit->ownsMemory = true;
  }
  // Attaching comes before the create callback because callbacks may ask the unit for its engine,
  // as CreateFilterUnit does for the mix rate.
  unit->AttachToEngine(engine);
  int32_t result = unit->InitFromDescriptor(&descriptor);
  // The callback is taken from the unit's own descriptor, so initialisation has to succeed first.
  if (result == kAudioOk && unit->descriptor.create != nullptr) result = unit->descriptor.create(unit->Handle());
  if (result != kAudioOk) {
    if (allocated) {
      // Placement new needs an explicit destructor call before the block is freed; being virtual,
      // it also runs the reader class's part.
      unit->~EffectUnit();
      GetAudioMemory().Free(unit, __FILE__, __LINE__);
    } else {
      // The memory belongs to the embedding object, so the unit only leaves the engine's list.
      AudioList::Unlink(&unit->engineNode);
    }
    return result;
  }
  *out = unit;
  return kAudioOk;
}

int32_t CreateEffectUnitFromDescription(AudioEngine* engine, const EffectDescriptor* description, EffectUnit** out) {
  int32_t result = CheckEngine(engine, description, out);
  if (result != kAudioOk) return result;
  EffectDescriptor descriptor;
  // Fields not copied below stay zero, among them the unit kind, effect type and instance size.
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  AudioCopyStringN(descriptor.name, description->name, kEffectNameLength - 1);
  descriptor.version = description->version;
  descriptor.channels = description->channels;
  descriptor.create = description->create;
  descriptor.release = description->release;
  descriptor.reset = description->reset;
  descriptor.process = description->process;
  descriptor.setPosition = description->setPosition;
  descriptor.parameterCount = description->parameterCount;
  descriptor.parameters = description->parameters;
  descriptor.setParameter = description->setParameter;
  descriptor.getParameter = description->getParameter;
  descriptor.showDialog = description->showDialog;
  descriptor.dialogWidth = description->dialogWidth;
  descriptor.dialogHeight = description->dialogHeight;
  descriptor.userData = description->userData;
  descriptor.sampleFormat = kSampleFormatFloat;
  descriptor.clock = &engine->defaultClock;
  // Null forces an allocation; a leftover value in the caller's *out would otherwise be taken for
  // an embedded unit.
  EffectUnit* unit = nullptr;
  result = CreateEffectUnitFromDescriptor(engine, &descriptor, &unit);
  if (result == kAudioOk) *out = unit;
  return result;
}

int32_t CreateEffectUnitFromFullDescriptor(AudioEngine* engine, const EffectDescriptor* descriptor, EffectUnit** out) {
  int32_t result = CheckEngine(engine, descriptor, out);
  if (result != kAudioOk) return result;
  EffectUnit* unit = nullptr;
  result = CreateEffectUnitFromDescriptor(engine, descriptor, &unit);
  if (result == kAudioOk) *out = unit;
  return result;
}

int32_t CreateEffectUnitByType(AudioEngine* engine, int32_t type, EffectUnit** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  if (engine == nullptr || engine->plugins == nullptr) return kAudioNotInitialised;
  if (type == kEffectTypeMixPoint) {
    EffectDescriptor description;
    std::memset(static_cast<void*>(&description), 0, sizeof(description));
    AudioCopyStringN(description.name, kMixPointUnitName, kEffectNameLength - 1);
    int32_t result = CreateEffectUnitFromDescription(engine, &description, out);
    // Set afterwards, since the description route does not carry the type over.
    if (result == kAudioOk) (*out)->descriptor.effectType = kEffectTypeMixPoint;
    return result;
  }
  const EffectDescriptor* record = engine->plugins->FindEffectByType(type);
  if (record == nullptr) return kAudioNotFound;
  return engine->plugins->CreateEffectUnit(record, out);
}
