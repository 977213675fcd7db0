/*
 * Lets the engine run plug-in effects as its own effect units. A type holds a copied plug-in
 * definition beside an engine description whose callbacks are the bridge functions. Creating a
 * unit attaches a fresh state record as the unit's user data; each bridge function gets that
 * record back from the unit, calls the plug-in with it and translates the result. The handle and
 * every unit hold a reference to the type, so its tables last until the final one is released.
 */
#include "audio/system/effect_plugin_type.h"

#include <cstring>
#include <new>

#include "audio/system/audio_api.h"
#include "audio/system/audio_system_manager.h"
#include "foundation/reporting/report.h"

// The source need not be terminated: a 16-byte field filled to the brim is cut to 15 characters
// and a zero. At least one zero is always written when n is not 0.
void CopyTerminatedText(char* destination, const char* source, uint32_t n) {
  if (n == 0) return;
  // Up to the terminator or n - 1 bytes, whichever comes first; the rest of the field is zeros.
  const size_t length = strnlen(source, n - 1);
  std::memcpy(destination, source, length);
  std::memset(destination + length, 0, n - length);
}

namespace {

void* AllocateBridgeRecord(size_t size, const char* what) {
  void* memory = AllocateTagged(size, 16, kMemoryTagEffectPlugins, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for %s of an effect plug-in", what);
    return nullptr;
  }
  // Callers rely on the zeros: null pointers mark what has not been allocated yet, flags start
  // clear, and copied texts get their terminator from here.
  std::memset(memory, 0, size);
  return memory;
}
void FreeBridgeRecord(void* memory) {
  if (memory != nullptr) FreeTagged(memory, kMemoryTagEffectPlugins);
}

// Null means the unit has no state, which is also the case once BridgeRelease has cleared the user
// data; the bridge functions then answer with an invalid handle.
EffectPluginBridgeState* StateOf(EffectHandle handle) {
  EffectUnit* unit = handle != nullptr ? *handle : nullptr;
  if (unit == nullptr) return nullptr;
  void* data = nullptr;
  if (AudioApi::EffectUnitGetUserData(unit, &data) != kAudioOk) return nullptr;
  return static_cast<EffectPluginBridgeState*>(data);
}

// The host's running and update bits, clock, rate and block length, taken before each call. Bit 2
// belongs to the mixer runtime on the main thread, so the two host bits are replaced in one atomic
// step that leaves the others alone.
void RefreshFromHost(plugin_abi::EffectPluginState& state) {
  // Only BridgeCreate and BridgeProcess call this. The other callbacks see the values that the
  // last of those calls left in the state.
  const AudioMixStatus& status = GetAudioMixStatus();
  std::atomic_ref<uint32_t> flags(state.flags);
  // The main thread writes the host record's words whole; they are read whole here.
  const uint32_t host = __atomic_load_n(&status.flags, __ATOMIC_RELAXED) & EFFECT_PLUGIN_STATE_HOST_BITS;
  uint32_t old = flags.load(std::memory_order_relaxed);
  // A failed exchange reloads old, so a bit changed meanwhile by the main thread is kept on the
  // next try. With old 0xC and host bits 0x1 the result is 0xD: silenced and side-chain survive.
  while (!flags.compare_exchange_weak(old, (old & ~EFFECT_PLUGIN_STATE_HOST_BITS) | host,
                                      std::memory_order_relaxed)) {
  }
  state.currentTick = status.sampleClock.load(std::memory_order_relaxed);
  state.sampleRate = static_cast<uint32_t>(__atomic_load_n(&status.outputSampleRate, __ATOMIC_RELAXED));
  state.blockLength = static_cast<uint32_t>(__atomic_load_n(&status.mixBufferLength, __ATOMIC_RELAXED));
}

// The plug-in's own error number is dropped; any nonzero result becomes the same engine error.
int32_t PluginResult(int32_t result) { return result == 0 ? kAudioOk : kAudioNotSupported; }

void SetIdentity(float* matrix) {
  // Indices 0, 5, 10 and 15 are the diagonal of the 4 by 4 matrix.
  for (int32_t i = 0; i < 16; ++i) matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

int32_t BridgeCreate(EffectHandle handle) {
  EffectPluginBridgeState* bridge = StateOf(handle);
  if (bridge == nullptr) return kAudioInvalidHandle;
  RefreshFromHost(bridge->state);
  const EffectPluginDefinition& definition = bridge->effectType->definition;
  // The block is attached before the plug-in's create runs, so that callback can already read it,
  // with both matrices at identity. An existing block is kept rather than replaced.
  if ((definition.flags & EFFECT_PLUGIN_FLAG_SPATIALIZER) != 0 && bridge->state.spatializerData == nullptr) {
    auto* data = static_cast<SpatializerData*>(AllocateBridgeRecord(sizeof(SpatializerData), "the spatializer data"));
    if (data == nullptr) return kAudioOutOfMemory;
    SetIdentity(data->listenerMatrix);
    SetIdentity(data->sourceMatrix);
    bridge->state.spatializerData = data;
  }
  bridge->effectUnit = *handle;
  if (definition.create == nullptr) return kAudioOk;
  return PluginResult(definition.create(&bridge->state));
}

// The order matters: the plug-in's release still needs the state and the spatializer block, and
// the callback is read from the type, so the type's reference is dropped only afterwards. The
// state goes last because it holds the other pointers. A failing plug-in release does not stop the
// cleanup; its result is only passed on.
int32_t BridgeRelease(EffectHandle handle) {
  EffectPluginBridgeState* bridge = StateOf(handle);
  if (bridge == nullptr) return kAudioInvalidHandle;
  AudioApi::EffectUnitSetUserData(*handle, nullptr);
  EffectPluginType* type = bridge->effectType;
  int32_t result = kAudioOk;
  if (type->definition.release != nullptr) result = PluginResult(type->definition.release(&bridge->state));
  FreeBridgeRecord(bridge->state.spatializerData);
  type->Release();
  FreeBridgeRecord(bridge);
  return result;
}

int32_t BridgeReset(EffectHandle handle) {
  EffectPluginBridgeState* bridge = StateOf(handle);
  if (bridge == nullptr) return kAudioInvalidHandle;
  EffectPluginCallback reset = bridge->effectType->definition.reset;
  return reset != nullptr ? PluginResult(reset(&bridge->state)) : kAudioOk;
}

int32_t BridgeProcess(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t inputChannels,
                      int32_t outputChannels) {
  EffectPluginBridgeState* bridge = StateOf(handle);
  if (bridge == nullptr) return kAudioInvalidHandle;
  plugin_abi::EffectPluginState& state = bridge->state;
  RefreshFromHost(state);
  const EffectPluginDefinition& definition = bridge->effectType->definition;
  // The bus is touched only for effects that declare themselves side-chain targets, even if a
  // buffer was supplied.
  float* sideChain = (definition.flags & EFFECT_PLUGIN_FLAG_SIDE_CHAIN_TARGET) != 0 ? state.sideChainBuffer : nullptr;
  // The buffer must hold at least this much: 1024 frames of 2 channels take 8192 bytes. A negative
  // channel count gives 0 bytes instead of a huge size.
  const size_t sideChainBytes =
      static_cast<size_t>(frames) * static_cast<size_t>(inputChannels > 0 ? inputChannels : 0) * sizeof(float);
  // A block that does not follow the previous one has a stale bus: what was sent to it belongs to
  // another block.
  const bool contiguous = state.currentTick - state.previousTick == frames;
  if (sideChain != nullptr && !contiguous) std::memset(sideChain, 0, sideChainBytes);
  int32_t result = kAudioOk;
  if (definition.process != nullptr) {
    result = PluginResult(definition.process(&state, const_cast<float*>(input), output, frames, inputChannels,
                                             outputChannels));
  } else if (input != nullptr && output != nullptr && input != output) {
    const int32_t channels = inputChannels < outputChannels ? inputChannels : outputChannels;
    if (channels > 0) std::memcpy(output, input, static_cast<size_t>(frames) * static_cast<size_t>(channels) * 4);
  }
  // The plug-in has now consumed the bus, so it is emptied for the sends of the next block to add
  // up from silence. In the other case it was already cleared before processing.
  if (sideChain != nullptr && contiguous) std::memset(sideChain, 0, sideChainBytes);
  // Updated even when the plug-in fails, so one bad block does not make the next look like a gap.
  state.previousTick = state.currentTick;
  return result;
}

int32_t BridgeSetPosition(EffectHandle handle, uint32_t position) {
  EffectPluginBridgeState* bridge = StateOf(handle);
  if (bridge == nullptr) return kAudioInvalidHandle;
  EffectPluginSetPositionCallback call = bridge->effectType->definition.setPosition;
  return call != nullptr ? PluginResult(call(&bridge->state, position)) : kAudioOk;
}

int32_t BridgeSetParameter(EffectHandle handle, int32_t index, float value) {
  EffectPluginBridgeState* bridge = StateOf(handle);
  if (bridge == nullptr) return kAudioInvalidHandle;
  EffectPluginSetFloatCallback call = bridge->effectType->definition.setFloatParameter;
  return call != nullptr ? PluginResult(call(&bridge->state, index, value)) : kAudioOk;
}

// Without a callback the call succeeds and leaves value and text as they were.
int32_t BridgeGetParameter(EffectHandle handle, int32_t index, float* value, char* text) {
  EffectPluginBridgeState* bridge = StateOf(handle);
  if (bridge == nullptr) return kAudioInvalidHandle;
  EffectPluginGetFloatCallback call = bridge->effectType->definition.getFloatParameter;
  return call != nullptr ? PluginResult(call(&bridge->state, index, value, text)) : kAudioOk;
}

}  // namespace

bool EffectPluginType::Construct(const EffectPluginDefinition& source) {
  // Zeroed before any check, so the pointers are null whichever way construction fails.
  std::memset(static_cast<void*>(&description), 0, sizeof description);
  std::memset(static_cast<void*>(&definition), 0, sizeof definition);
  // A larger definition is accepted, as only the known leading part is copied. The parameter size
  // must match exactly because it is the stride of the plug-in's table. The count limit is
  // INT32_MAX / 64 = 33554431, which also keeps it within the signed count of the engine
  // description.
  if (source.structSize < sizeof(EffectPluginDefinition) ||
      (source.parameterCount != 0 && (source.parameterStructSize != sizeof(EffectPluginParameterDefinition) ||
                                      source.parameterDefinitions == nullptr)) ||
      source.parameterCount > static_cast<uint32_t>(INT32_MAX) / sizeof(EffectPluginParameterDefinition)) {
    char name[EFFECT_PLUGIN_NAME_LENGTH];
    CopyTerminatedText(name, source.name, sizeof name);
    ENGINE_REPORT(kReportError,
                  "The effect definition '%s' is not of this engine's form (size %u, parameter size %u, %u "
                  "parameters)",
                  name, source.structSize, source.parameterStructSize, source.parameterCount);
    return false;
  }
  definition = source;
  // The copied pointer still refers to the plug-in's table; it is cleared so that Destroy can
  // never free memory the plug-in owns. The callbacks stay pointers into the plug-in's code, which
  // must remain loaded while the type is in use.
  definition.parameterDefinitions = nullptr;
  CopyTerminatedText(description.name, source.name, kEffectNameLength);
  CopyTerminatedText(definition.name, source.name, EFFECT_PLUGIN_NAME_LENGTH);
  const uint32_t count = source.parameterCount;
  if (count != 0) {
    auto* parameters = static_cast<EffectParameterDescription*>(
        AllocateBridgeRecord(sizeof(EffectParameterDescription) * count, "the parameter table"));
    auto* copies = static_cast<EffectPluginParameterDefinition*>(
        parameters != nullptr ? AllocateBridgeRecord(sizeof(EffectPluginParameterDefinition) * count,
                                                     "the parameter definitions")
                              : nullptr);
    if (copies == nullptr) {
      FreeBridgeRecord(parameters);
      return false;
    }
    // Both tables are attached before the loop fills them, so Destroy can undo a half-finished
    // one: descriptions not reached yet are still null and are skipped.
    description.parameters = parameters;
    description.parameterCount = static_cast<int32_t>(count);
    definition.parameterDefinitions = copies;
    for (uint32_t i = 0; i < count; ++i) {
      const EffectPluginParameterDefinition& from = source.parameterDefinitions[i];
      EffectPluginParameterDefinition& copy = copies[i];
      copy = from;
      copy.description = nullptr;
      CopyTerminatedText(copy.name, from.name, EFFECT_PLUGIN_PARAMETER_TEXT_LENGTH);
      CopyTerminatedText(copy.unit, from.unit, EFFECT_PLUGIN_PARAMETER_TEXT_LENGTH);
      EffectParameterDescription& engine = parameters[i];
      engine.minimum = from.minimum;
      engine.maximum = from.maximum;
      engine.defaultValue = from.defaultValue;
      CopyTerminatedText(engine.name, from.name, sizeof engine.name);
      CopyTerminatedText(engine.label, from.unit, sizeof engine.label);
      if (from.description != nullptr) {
        const size_t length = strnlen(from.description, kEffectPluginDescriptionLimit - 1);
        // The extra byte is already zero and terminates the text, which is cut at the limit if
        // longer.
        auto* text = static_cast<char*>(AllocateBridgeRecord(length + 1, "a parameter description"));
        if (text == nullptr) {
          Destroy();
          return false;
        }
        std::memcpy(text, from.description, length);
        // Both tables share one text. Destroy frees it through the engine table alone, so the
        // plug-in copy must not be freed separately.
        engine.description = text;
        copy.description = text;
      }
    }
  }
  description.version = source.pluginVersion;
  description.channels = static_cast<int32_t>(source.channels);
  description.create = &BridgeCreate;
  description.release = &BridgeRelease;
  description.reset = &BridgeReset;
  description.process = &BridgeProcess;
  description.setPosition = &BridgeSetPosition;
  description.setParameter = &BridgeSetParameter;
  description.getParameter = &BridgeGetParameter;
  return true;
}

// The texts go before the table that points to them. Pointers and counts are reset at the end, so
// a second call finds nothing to free.
void EffectPluginType::Destroy() {
  auto* parameters = const_cast<EffectParameterDescription*>(description.parameters);
  if (parameters != nullptr) {
    for (int32_t i = 0; i < description.parameterCount; ++i) FreeBridgeRecord(const_cast<char*>(parameters[i].description));
  }
  FreeBridgeRecord(parameters);
  FreeBridgeRecord(definition.parameterDefinitions);
  description.parameters = nullptr;
  description.parameterCount = 0;
  definition.parameterDefinitions = nullptr;
  definition.parameterCount = 0;
}

void EffectPluginType::Release() {
  // The old value is returned, so 1 means this was the last reference. A handle with two units
  // holds three, and only the third release gets past this line. Acquire and release ordering
  // makes the other holders' writes visible before the memory is freed.
  if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  Destroy();
  this->~EffectPluginType();
  // The object frees its own memory, so it must come from EffectPluginHandle::Construct, and a
  // caller must not touch it after giving up its reference.
  FreeBridgeRecord(this);
}

EffectPluginHandle* EffectPluginHandle::Construct(const EffectPluginDefinition& definition) {
  void* typeMemory = AllocateBridgeRecord(sizeof(EffectPluginType), "the effect type");
  if (typeMemory == nullptr) return nullptr;
  auto* type = new (typeMemory) EffectPluginType();
  // A failed construction has already freed its tables, so only the object is left to remove; the
  // later failure for the handle has to call Destroy as well.
  if (!type->Construct(definition)) {
    type->~EffectPluginType();
    FreeBridgeRecord(typeMemory);
    return nullptr;
  }
  auto* handle = static_cast<EffectPluginHandle*>(AllocateBridgeRecord(sizeof(EffectPluginHandle), "the handle"));
  if (handle == nullptr) {
    type->Destroy();
    type->~EffectPluginType();
    FreeBridgeRecord(typeMemory);
    return nullptr;
  }
  // This first reference belongs to the handle and is dropped by the handle's Release.
  type->referenceCount.store(1, std::memory_order_relaxed);
  handle->type = type;
  handle->seen = true;
  return handle;
}

// The type stays null, so the name is empty and the handle is never a spatializer. engineType must
// not be 0, since that value marks a plug-in handle and CreateUnit would then return null.
EffectPluginHandle* EffectPluginHandle::ConstructBuiltIn(int32_t engineType) {
  auto* handle = static_cast<EffectPluginHandle*>(AllocateBridgeRecord(sizeof(EffectPluginHandle), "the handle"));
  if (handle == nullptr) return nullptr;
  handle->seen = true;
  handle->builtInType = engineType;
  return handle;
}

// Ends the handle itself but only one reference to the type, which existing units keep alive.
void EffectPluginHandle::Release() {
  if (type != nullptr) type->Release();
  type = nullptr;
  FreeBridgeRecord(this);
}

bool EffectPluginHandle::IsSpatializer() const {
  return type != nullptr && (type->definition.flags & EFFECT_PLUGIN_FLAG_SPATIALIZER) != 0;
}

const char* EffectPluginHandle::Name() const { return type != nullptr ? type->definition.name : ""; }

EffectUnit* EffectPluginHandle::CreateUnit(AudioEngine* engine, void* effectData, float* sideChainBuffer,
                                           SpatializerData** spatializerData) const {
  EffectUnit* unit = nullptr;
  // Built-in effects need no bridge state: the data, side-chain and spatializer arguments are
  // ignored and *spatializerData is not written.
  if (builtInType != 0) {
    if (AudioApi::EngineCreateEffectUnitByType(engine, builtInType, &unit) != kAudioOk) return nullptr;
    return unit;
  }
  if (type == nullptr) return nullptr;
  auto* bridge =
      static_cast<EffectPluginBridgeState*>(AllocateBridgeRecord(sizeof(EffectPluginBridgeState), "the unit state"));
  if (bridge == nullptr) return nullptr;
  plugin_abi::EffectPluginState& state = bridge->state;
  state.structSize = sizeof(plugin_abi::EffectPluginState);
  // Both pointers are merely stored; the bridge never frees them, so the caller has to keep them
  // valid for the life of the unit.
  state.effectData = effectData;
  state.sideChainBuffer = sideChainBuffer;
  state.hostData = &GetAudioMixStatus();
  state.hostApiVersion = EFFECT_PLUGIN_HOST_API_VERSION;
  if ((type->definition.flags & EFFECT_PLUGIN_FLAG_SIDE_CHAIN_TARGET) != 0) state.flags |= EFFECT_PLUGIN_STATE_SIDE_CHAIN;
  bridge->effectType = type;
  // The unit's own reference, returned by BridgeRelease or by the failure path below.
  type->AddReference();
  // The engine copies the description (user data included) into the unit it makes; units are made
  // on the main thread only, so the shared description carries one state at a time.
  type->description.userData = bridge;
  const int32_t result = AudioApi::EngineCreateEffectUnit(engine, &type->description, &unit);
  // Cleared at once so the shared description does not keep pointing at a state that belongs to
  // one unit.
  type->description.userData = nullptr;
  if (result != kAudioOk || unit == nullptr) {
    // Undoes the steps above, including a spatializer block that BridgeCreate may have attached.
    // It relies on the engine not having run BridgeRelease for a unit it failed to make, as that
    // frees the same records.
    FreeBridgeRecord(state.spatializerData);
    type->Release();
    FreeBridgeRecord(bridge);
    return nullptr;
  }
  bridge->effectUnit = unit;
  // Written only when the effect has a block, so the caller should set its pointer beforehand. The
  // block stays the property of the state and disappears with the unit.
  if (spatializerData != nullptr && state.spatializerData != nullptr) *spatializerData = state.spatializerData;
  return unit;
}
