/*
 * Builds a playing mixer from a definition: engine groups in a tree, effect units in their chains,
 * bus buffers and parameter arrays, and takes it all down again. Memory is taken before the engine
 * is touched, buses are handed out before the effects that use them, and units stay bypassed until
 * the chains are complete. The units work directly on the states, slots and buses held here, so
 * those blocks must outlive the units. A separate search walks a definition's group tree and needs
 * no instance.
 */
#include "audio/mixer/mixer_instance.h"

#include <cstring>
#include <new>

#include "audio/mixer/mixer_effect_definitions.h"
#include "audio/system/audio_api.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/effect_plugin_registry.h"
#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"

namespace {

// Engine failures while building are logged with the result's text; construction goes on.
bool Logged(int32_t result, const char* call) {
  if (result == kAudioOk) return true;
  LogFormatted("mixer: %s failed: %s (%d)\n", call, GetAudioResultText(result), static_cast<int>(result));
  return false;
}

// Zeroed blocks from the instance's allocator; a failure is remembered and reported once by Create.
class Blocks {
 public:
  explicit Blocks(BlobAllocator& allocator) : allocator_(allocator) {}
  template <class T>
  T* Take(size_t count, size_t alignment = 4) {
    // A count of 0 gives null without counting as a failure, so empty arrays are null pointers.
    // After the first failure the later calls return null at once, which lets the caller test
    // failed a single time after a row of calls.
    if (count == 0 || failed) return nullptr;
    void* memory = allocator_.Allocate(count * sizeof(T), alignment);
    if (memory == nullptr) {
      failed = true;
      return nullptr;
    }
    std::memset(memory, 0, count * sizeof(T));
    return static_cast<T*>(memory);
  }
  bool failed = false;

 private:
  BlobAllocator& allocator_;
};

// Entries may be null, either because the count was 0 or because an allocation failed. The
// instance itself is not among them; the callers free it afterwards, since the pointers are read
// from it.
void FreeArrays(MixerInstance& m, BlobAllocator& allocator) {
  void* blocks[] = {m.groups,          m.groupFaderUnits, m.effectFaderStates, m.groupStates,
                    m.effectSlots,     m.startValues,     m.currentValues,     m.previousValues,
                    m.changedFlags,    m.exposedOverrides, m.blendTargets,     m.groupFlags,
                    m.busBuffers};
  for (void* block : blocks) BlobAllocator::FreeIfPresent(block, allocator);
}

// One of the mixer's own effects through the plug-in bridge; the handle is dropped at once (the unit
// keeps its type).
EffectUnit* CreateMixerEffect(int32_t kind, AudioEngine* engine, void* userData, float* busBuffer) {
  const EffectPluginDefinition definition = BuildMixerEffectDefinition(kind);
  EffectPluginHandle* handle = EffectPluginHandle::Construct(definition);
  if (handle == nullptr) return nullptr;
  EffectUnit* unit = handle->CreateUnit(engine, userData, busBuffer, nullptr);
  handle->Release();
  return unit;
}

// Decides which effects get a bus of their own. A send gets none, as it borrows its target's. A
// plug-in counts only if it is registered and its definition carries the side-chain flag.
bool HasSideChainInput(const MixerDefinition& d, int32_t kind) {
  if (kind == kMixerKindReceive || kind == kMixerKindDuck) return true;
  if (kind < kMixerKindFirstPlugin) return false;
  const EffectPluginHandle* handle = FindEffectPluginByNameIndex(d.PluginNames(), d.pluginNamesSize, kind);
  return handle != nullptr && handle->type != nullptr &&
         (handle->type->definition.flags & EFFECT_PLUGIN_FLAG_SIDE_CHAIN_TARGET) != 0;
}

// The unit goes in bypassed, so a half-built chain does not process; Create lifts the bypass once
// the chains and dry paths are in place.
void AddToGroup(MixGroup* group, EffectUnit* unit) {
  Logged(AudioApi::EffectUnitSetBypass(unit, true), "EffectUnitSetBypass");
  Logged(AudioApi::MixGroupAddEffectUnit(group, unit, nullptr), "MixGroupAddEffectUnit");
}

// Makes the unit of effect e and adds it to its group. On failure the slot's unit stays null and
// the problem is reported, while the rest of the mixer is still built; later steps therefore test
// the unit before using it. The slot's address is handed to the mixer's own effects, so the slot
// array must not move.
void CreateEffect(MixerInstance& m, AudioEngine* engine, uint32_t e) {
  const MixerDefinition& d = *m.definition;
  const MixerEffectRecord& effect = d.Effects()[e];
  const uint32_t g = effect.groupIndex;
  MixerEffectSlot& slot = m.effectSlots[e];
  EffectUnit* unit = nullptr;
  switch (effect.kind) {
    case kMixerKindSend: {
      // The send writes into the bus of the effect it targets, which is why the buses are assigned
      // before any effect is created. If the target has no bus, the send gets no unit. The slot
      // only borrows this pointer; the memory belongs to busBuffers.
      float* target = effect.sendTarget != kMixerNoIndex ? m.effectSlots[effect.sendTarget].busBuffer : nullptr;
      if (target == nullptr) break;
      slot.busBuffer = target;
      unit = CreateMixerEffect(kMixerKindSend, engine, &slot, target);
      break;
    }
    case kMixerKindReceive:
    case kMixerKindDuck:
      unit = CreateMixerEffect(effect.kind, engine, &slot, slot.busBuffer);
      break;
    case kMixerKindFader: {
      MixerGroupState& state = m.effectFaderStates[g];
      unit = CreateMixerEffect(kMixerKindFader, engine, &state, nullptr);
      state.InitForSampleRate(static_cast<uint32_t>(m.sampleRate));
      // With the gain moved into the chain, a group whose head has no meters either gets no head
      // fader later. Group 0 keeps its head because its meter flag remains set.
      state.flags.fetch_or(kMixerApplyGain, std::memory_order_relaxed);
      // The gain is applied here in the chain rather than at its head.
      m.groupStates[g].flags.fetch_and(~kMixerApplyGain, std::memory_order_relaxed);
      break;
    }
    default:
      if (effect.kind >= kMixerKindFirstPlugin) {
        // The name table is indexed from 0 while the registry lookup takes the kind itself: kind
        // 1002 names entry 2.
        const char* name = FindNameTableEntry(d.PluginNames(), d.pluginNamesSize,
                                              static_cast<uint32_t>(effect.kind - kMixerKindFirstPlugin));
        EffectPluginHandle* handle = FindEffectPluginByNameIndex(d.PluginNames(), d.pluginNamesSize, effect.kind);
        if (handle == nullptr) {
          ENGINE_REPORT(kReportError, "The mixer's plug-in effect '%s' is not loaded", name != nullptr ? name : "");
        } else {
          unit = handle->CreateUnit(engine, nullptr, slot.busBuffer, nullptr);
          if (unit == nullptr) ENGINE_REPORT(kReportError, "The mixer's plug-in effect '%s' could not be created", name);
        }
      } else {
        // Kinds 1 to 999 are engine effect types as they stand; a kind of 0 or below that matched
        // no case above becomes type 1.
        const int32_t type = effect.kind > 0 ? effect.kind : 1;
        if (!Logged(AudioApi::EngineCreateEffectUnitByType(engine, type, &unit), "EngineCreateEffectUnitByType")) {
          // Makes sure the test below takes the failure path, whatever the call left in the
          // pointer.
          unit = nullptr;
          ENGINE_REPORT(kReportError, "The engine effect of type %d of a mixer could not be created",
                        static_cast<int>(type));
        }
      }
      break;
  }
  slot.unit = unit;
  if (unit != nullptr) {
    AddToGroup(m.groups[g], unit);
  } else {
    ENGINE_REPORT(kReportError, "Effect %u of the mixer (kind %d, group '%s') has no unit", e,
                  static_cast<int>(effect.kind), d.GroupName(g));
  }
}

}  // namespace

// Returns null for an invalid definition or a lack of memory; engine failures are logged and
// building goes on with null handles. The definition is kept by pointer and read again in Destroy,
// so it must outlive the instance. Destroy needs the same allocator.
MixerInstance* MixerInstance::Create(const MixerDefinition* definition, AudioEngine* engine, BlobAllocator& allocator,
                                     int32_t startSnapshot, bool trackLevel) {
  if (definition == nullptr || !definition->Validate()) {
    ENGINE_REPORT(kReportError, "No mixer is built from a damaged mixer definition");
    return nullptr;
  }
  const MixerDefinition& d = *definition;
  // 1. The start snapshot, inside the snapshots.
  int32_t start = startSnapshot < 0 ? 0 : startSnapshot;
  // The empty case is tested first because snapshotCount - 1 is unsigned and would wrap. With
  // three snapshots, a request for 7 becomes 2.
  if (d.snapshotCount == 0) {
    start = 0;
  } else if (static_cast<uint32_t>(start) > d.snapshotCount - 1) {
    start = static_cast<int32_t>(d.snapshotCount - 1);
  }
  // 2. The instance and its arrays (the parameter arrays too, so that a lack of memory is found
  // before the engine is touched).
  Blocks blocks(allocator);
  auto* m = blocks.Take<MixerInstance>(1, alignof(MixerInstance));
  if (m == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a mixer");
    return nullptr;
  }
  const uint32_t groupCount = d.groupCount;
  const uint32_t effectCount = d.effectCount;
  const uint32_t parameters = d.ParameterCount();
  m->definition = definition;
  m->groups = blocks.Take<MixGroup*>(groupCount, alignof(MixGroup*));
  m->groupFaderUnits = blocks.Take<EffectUnit*>(groupCount, alignof(EffectUnit*));
  m->effectFaderStates = blocks.Take<MixerGroupState>(groupCount, alignof(MixerGroupState));
  m->groupStates = blocks.Take<MixerGroupState>(groupCount, alignof(MixerGroupState));
  m->effectSlots = blocks.Take<MixerEffectSlot>(effectCount, alignof(MixerEffectSlot));
  m->groupFlags = blocks.Take<uint8_t>(groupCount, 1);
  m->startValues = blocks.Take<float>(parameters);
  m->currentValues = blocks.Take<float>(parameters);
  m->previousValues = blocks.Take<float>(parameters);
  m->changedFlags = blocks.Take<uint8_t>(parameters, 1);
  m->blendTargets = blocks.Take<float>(parameters);
  m->exposedOverrides = blocks.Take<float>(d.exposedParameterCount);
  // One test covers the allocations above. No engine object exists yet, so freeing the memory is
  // enough and Destroy is not needed.
  if (blocks.failed) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the arrays of a mixer of %u groups and %u effects", groupCount,
                  effectCount);
    FreeArrays(*m, allocator);
    allocator.Free(m);
    return nullptr;
  }
  // The blocks are already zero; Clear is still needed to construct the atomics inside them.
  for (uint32_t g = 0; g < groupCount; ++g) {
    m->effectFaderStates[g].Clear();
    m->groupStates[g].Clear();
  }
  for (uint32_t e = 0; e < effectCount; ++e) m->effectSlots[e].Clear();
  // 3. The root group, muted: a new mixer is silent until the runtime lets it sound.
  if (!Logged(AudioApi::EngineCreateMixGroup(engine, kMixerRootGroupName, &m->rootGroup), "EngineCreateMixGroup")) {
    m->rootGroup = nullptr;
  }
  Logged(AudioApi::MixGroupSetMute(m->rootGroup, true), "MixGroupSetMute");
  // 4. The engine's format.
  int32_t rate = 0;
  int32_t outputs = 0;
  if (!Logged(AudioApi::EngineGetMixFormat(engine, &rate, nullptr, &outputs, nullptr, nullptr, nullptr),
              "EngineGetMixFormat")) {
    rate = kMixerFallbackSampleRate;
    outputs = kMixerFallbackChannels;
  }
  uint32_t length = 0;
  // A length of 0 makes busFloats 0 further down, so no buses are allocated. Sends then find no
  // target bus and end up without a unit, while the other effects are still created.
  if (!Logged(AudioApi::EngineGetMixBufferSize(engine, &length, nullptr), "EngineGetMixBufferSize")) length = 0;
  m->sampleRate = rate;
  m->channels = outputs > 0 ? outputs : 0;
  m->bufferLength = length;
  // 5. The groups.
  const MixerGroupRecord* records = d.Groups();
  for (uint32_t g = 0; g < groupCount; ++g) {
    if (g == 0) {
      m->groupStates[0].InitForSampleRate(static_cast<uint32_t>(rate));
      m->groupStates[0].flags.fetch_or(kMixerMeters, std::memory_order_relaxed);
    }
    // Each group starts with its gain at the head. This has to happen before the effects are
    // created, because a fader effect takes the flag away again.
    m->groupStates[g].flags.fetch_or(kMixerApplyGain, std::memory_order_relaxed);
    if (!Logged(AudioApi::EngineCreateMixGroup(engine, d.GroupName(g), &m->groups[g]), "EngineCreateMixGroup")) {
      m->groups[g] = nullptr;
    }
  }
  // 6. The tree: group 0 and every other top group under the root.
  for (uint32_t g = 0; g < groupCount; ++g) {
    MixGroup* parent = records[g].parentIndex < 0 ? m->rootGroup : m->groups[records[g].parentIndex];
    Logged(AudioApi::MixGroupAddGroup(parent, m->groups[g]), "MixGroupAddGroup");
  }
  // 7. The bus buffers, handed out in effect order to the effects that read one.
  const size_t busFloats = size_t{length} * static_cast<size_t>(m->channels);
  // The factors are size_t so that the product is not formed in 32 bits. A block of 1024 frames in
  // stereo needs 2048 floats, and three buses 6144.
  const size_t totalFloats = size_t{d.busBufferCount} * busFloats;
  if (totalFloats != 0) {
    m->busBuffers = blocks.Take<float>(totalFloats);
    if (m->busBuffers == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No memory for the %u bus buffers of a mixer", d.busBufferCount);
      // Engine groups exist by now, so Destroy has to release them along with the memory.
      m->Destroy(allocator);
      return nullptr;
    }
  }
  // All buses are assigned before any effect is created, so a send also finds its target when that
  // comes later in the order.
  uint32_t nextBus = 0;
  for (uint32_t e = 0; e < effectCount; ++e) {
    if (!HasSideChainInput(d, d.Effects()[e].kind)) continue;
    if (nextBus < d.busBufferCount && busFloats != 0) {
      m->effectSlots[e].busBuffer = m->busBuffers + size_t{nextBus} * busFloats;
    } else if (busFloats != 0) {
      ENGINE_REPORT(kReportError, "Effect %u of the mixer needs a bus buffer beyond the %u the mixer has", e,
                    d.busBufferCount);
    }
    // Counts on past the last bus, so each further effect that needs one is reported and none
    // shares a bus by accident.
    ++nextBus;
  }
  // 8. The effects, in order.
  for (uint32_t e = 0; e < effectCount; ++e) CreateEffect(*m, engine, e);
  // 9. Head faders, added after every effect so that each becomes the head of its chain.
  for (uint32_t g = 0; g < groupCount; ++g) {
    // A head with neither gain nor meters would have nothing to do.
    if ((m->groupStates[g].flags.load(std::memory_order_relaxed) & (kMixerApplyGain | kMixerMeters)) == 0) continue;
    EffectUnit* unit = CreateMixerEffect(kMixerKindFader, engine, &m->groupStates[g], nullptr);
    m->groupFaderUnits[g] = unit;
    if (unit != nullptr) {
      AddToGroup(m->groups[g], unit);
    } else {
      ENGINE_REPORT(kReportError, "The fader of mixer group '%s' could not be created", d.GroupName(g));
    }
  }
  // 10. Send levels and the parallel dry paths of effects with a wet level.
  for (uint32_t e = 0; e < effectCount; ++e) {
    MixerEffectSlot& slot = m->effectSlots[e];
    const MixerEffectRecord& effect = d.Effects()[e];
    slot.wetConnection = nullptr;
    slot.dryConnection = nullptr;
    // Clear left currentSendLevel at 0, so a send that starts at level 1 ramps up over its first
    // block instead of jumping.
    slot.sendLevel.store(slot.unit != nullptr ? 1.0f : 0.0f, std::memory_order_relaxed);
    // The mixer's own send, receive and ducking effects pass or blend the signal themselves and
    // get no parallel path.
    if (slot.unit == nullptr || effect.wetLevelParameter == kMixerNoIndex || effect.kind == kMixerKindSend ||
        effect.kind == kMixerKindReceive || effect.kind == kMixerKindDuck) {
      continue;
    }
    EffectUnit* input = nullptr;
    EffectUnit* output = nullptr;
    // The neighbours can be looked up only now that the chains are complete. The new connection
    // leads from the unit's input straight to its output, beside the path through the unit. If a
    // lookup fails, dryConnection stays null.
    if (!Logged(AudioApi::EffectUnitGetInput(slot.unit, 0, &input, nullptr), "EffectUnitGetInput") ||
        !Logged(AudioApi::EffectUnitGetOutput(slot.unit, 0, &output, &slot.wetConnection), "EffectUnitGetOutput")) {
      continue;
    }
    Logged(AudioApi::EffectUnitAddInput(output, input, &slot.dryConnection), "EffectUnitAddInput");
  }
  // 11. The parameter arrays.
  m->snapshotIndex = start;
  m->parameterCount = parameters;
  for (uint32_t p = 0; p < parameters; ++p) m->previousValues[p] = kMixerUnsetValue;
  for (uint32_t i = 0; i < d.exposedParameterCount; ++i) m->exposedOverrides[i] = kMixerUnsetValue;
  m->transitionPosition = 1.0f;
  m->transitionDuration = 0.0f;
  m->blendActive = 0;
  if (parameters != 0) std::memcpy(m->startValues, d.Snapshots()[0].values.Get<float>(), parameters * sizeof(float));
  // 12. Everything sounds from here on: the chain first, then the heads.
  for (uint32_t e = 0; e < effectCount; ++e) {
    if (m->effectSlots[e].unit != nullptr) {
      Logged(AudioApi::EffectUnitSetBypass(m->effectSlots[e].unit, false), "EffectUnitSetBypass");
    }
  }
  for (uint32_t g = 0; g < groupCount; ++g) {
    if (m->groupFaderUnits[g] != nullptr) {
      Logged(AudioApi::EffectUnitSetBypass(m->groupFaderUnits[g], false), "EffectUnitSetBypass");
    }
  }
  // 13. Level tracking of the first group.
  if (trackLevel && groupCount != 0) m->groupStates[0].flags.fetch_or(kMixerTrackLevel, std::memory_order_relaxed);
  // 14. The first update.
  m->Update(0.0f);
  return m;
}

void MixerInstance::Update(float) {}

// Undoes Create, also after a partial build: null arrays and handles are skipped. Units go before
// groups, and the memory goes last because the units' callbacks use the states, slots and buses in
// it. The instance frees itself, so the caller must not touch it afterwards.
void MixerInstance::Destroy(BlobAllocator& allocator) {
  const uint32_t groupCount = definition != nullptr ? definition->groupCount : 0;
  const uint32_t effectCount = definition != nullptr ? definition->effectCount : 0;
  for (uint32_t e = 0; effectSlots != nullptr && e < effectCount; ++e) {
    if (effectSlots[e].unit != nullptr) Logged(AudioApi::EffectUnitRelease(effectSlots[e].unit), "EffectUnitRelease");
    effectSlots[e].unit = nullptr;
  }
  for (uint32_t g = 0; groupFaderUnits != nullptr && g < groupCount; ++g) {
    if (groupFaderUnits[g] != nullptr) Logged(AudioApi::EffectUnitRelease(groupFaderUnits[g]), "EffectUnitRelease");
  }
  // Groups are released from the last index down to 0; the decrement inside the test keeps the
  // unsigned counter from wrapping in the body. The root group follows once they are gone.
  for (uint32_t g = groupCount; groups != nullptr && g-- > 0;) {
    if (groups[g] != nullptr) Logged(AudioApi::MixGroupRelease(groups[g]), "MixGroupRelease");
  }
  if (rootGroup != nullptr) Logged(AudioApi::MixGroupRelease(rootGroup), "MixGroupRelease");
  FreeArrays(*this, allocator);
  allocator.Free(this);
}

namespace {

// Adds the group given as parent if its path contains the text, then visits its children, so a
// group comes before its descendants. The match runs over the whole path and is case-sensitive:
// searching for A finds A and also its child B, whose path contains A. A group has one
// parentIndex, so it is found at most once.
void VisitGroups(const MixerDefinition& d, int32_t parent, const CoreString& path, const char* text,
                 DynamicArray<MixerIdentifier>& found) {
  // The walk starts at -1, the level above the top groups, which has no identifier to add.
  if (parent >= 0 && (text[0] == '\0' || std::strstr(path.CStr(), text) != nullptr)) {
    found.PushBack(d.GroupIds()[parent]);
  }
  const MixerGroupRecord* records = d.Groups();
  for (uint32_t i = 0; i < d.groupCount; ++i) {
    if (records[i].parentIndex != parent) continue;
    // Each child extends its own copy, so siblings start from the same parent path.
    CoreString child(path);
    const char separator[2] = {kMixerPathSeparator, '\0'};
    child.Append(separator);
    child.Append(d.GroupName(i));
    VisitGroups(d, static_cast<int32_t>(i), child, text, found);
  }
}

}  // namespace

void MixerInstance::FindGroupsByPath(const MixerDefinition& definition, const char* text,
                                     DynamicArray<MixerIdentifier>& found) {
  // Clearing first means an invalid definition leaves an empty result rather than the caller's old
  // entries.
  found.Clear();
  if (!definition.Validate()) return;
  // A null text is treated like an empty one, which matches each group the walk reaches.
  VisitGroups(definition, -1, CoreString(), text != nullptr ? text : "", found);
}
