// Effect types made from plug-in effect definitions: the engine description whose callbacks bridge
// the engine's DSP calls to the definition's, the reference-counted handle the audio system keeps of
// each known type, and the units made from it. Effects the engine defines in code (the mix clock, the
// mixer's own effects) go through the same bridge with a definition built in place.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/system/effect_plugin_abi.h"
#include "foundation/memory/memory_manager.h"

struct AudioEngine;
class EffectUnit;

// Label of the bridge's records (types, handles, states, spatializer blocks).
constexpr MemoryTag kMemoryTagEffectPlugins = 26;
// The longest parameter description text a type keeps a copy of.
constexpr uint32_t kEffectPluginDescriptionLimit = 1024;

struct EffectPluginType {
  // The engine's description: the definition's name, the bridge callbacks, the parameter table and
  // (while a unit is made) the new unit's state as user data.
  EffectDescriptor description;
  // A copy of the definition whose parameterDefinitions is the type's private copy.
  EffectPluginDefinition definition;
  std::atomic<int32_t> referenceCount{0};

  // False (reported, nothing kept) when the definition cannot be taken or memory runs out.
  bool Construct(const EffectPluginDefinition& source);
  void Destroy();
  void AddReference() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last destroys and frees the type.
  void Release();
};

struct EffectPluginHandle {
  EffectPluginType* type;
  bool remove;
  bool seen;
  // 0 for plug-in types; else the engine's own effect type that CreateUnit makes instead.
  int32_t builtInType;

  // A new handle (seen) with a new type of reference count 1; null (reported) on failure.
  static EffectPluginHandle* Construct(const EffectPluginDefinition& definition);
  // A handle of an engine effect type number (no definition behind it).
  static EffectPluginHandle* ConstructBuiltIn(int32_t engineType);
  // Drops the type reference and frees the handle.
  void Release();
  // A unit of the type: effectData and sideChainBuffer go into the unit's state; *spatializerData
  // (when given) receives the spatializer block of a spatializer. Null when the engine refuses.
  EffectUnit* CreateUnit(AudioEngine* engine, void* effectData, float* sideChainBuffer,
                         SpatializerData** spatializerData) const;
  bool IsSpatializer() const;
  const char* Name() const;
};

// The record the bridge keeps per unit: the plug-in's view first, the bridge's words behind it.
struct EffectPluginBridgeState {
  plugin_abi::EffectPluginState state;
  EffectPluginType* effectType;
  EffectUnit* effectUnit;
};

// Copies n bytes of a fixed text field and terminates it within them (n - 1 characters at most).
void CopyTerminatedText(char* destination, const char* source, uint32_t n);
